/*
 * Helpers for the sender tests: they build the sender for a protocol, pack points with a seeded
 * key source, make varied input points, and give what a receiver should see for them. A test takes
 * a protocol from kAllProtocols, builds its sender with makeSender, packs somePoints through pack,
 * and checks the datagrams against expectedPoints, expectedDestination and expectedPort. Depence
 * and Vistrel share one sender class and differ only in its boolean flag.
 */
#pragma once
// Packs a point list with any of the five protocol senders, without sending.
#include "CaptureSender.h"
#include "DepenceSender.h"
#include "LightConverseSender.h"
#include "VisualizerDecoder.h"
#include "WQPreviewSender.h"
#include "WYSIWYGSender.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace sender_test {

using lt_peer::Protocol;

// Every protocol except Unknown, the one value for which makeSender gives null.
constexpr Protocol kAllProtocols[] = {Protocol::Capture,       Protocol::Depence,
                                      Protocol::Vistrel,       Protocol::Preview,
                                      Protocol::LightConverse, Protocol::Wysiwyg};

inline std::unique_ptr<VisualizationSender> makeSender(Protocol p, const std::string& name) {
    switch (p) {
    case Protocol::Capture:
        return std::make_unique<CaptureSender>(name);
    case Protocol::Depence:
        return std::make_unique<DepenceSender>(name, false);
    case Protocol::Vistrel:
        return std::make_unique<DepenceSender>(name, true);
    case Protocol::Preview:
        return std::make_unique<WQPreviewSender>(name);
    case Protocol::LightConverse:
        return std::make_unique<LightConverseSender>(name);
    case Protocol::Wysiwyg:
        return std::make_unique<WYSIWYGSender>(name);
    case Protocol::Unknown:
        break;
    }
    // Reached for Unknown, so a caller must check for null before packing.
    return nullptr;
}

// Packs with a seeded key source, so a test can name the keys it expects.
inline std::vector<Datagram> pack(const VisualizationSender& s,
                                  const std::vector<VisualizationPoint>& points, uint8_t rate,
                                  uint8_t stream, uint32_t seed) {
    // The keys follow std::mt19937 from the seed, as the DatagramKeys test checks, so equal seeds
    // give equal key bytes.
    DatagramKeys keys(seed);
    return s.pack(points, rate, stream, keys);
}

// Points that differ in every field and cover both signs.
inline std::vector<VisualizationPoint> somePoints(size_t n) {
    std::vector<VisualizationPoint> v;
    v.reserve(n);
    // Taken modulo 65534, x stays within -32767..32766 and y within -32766..32767, so -32768 never
    // occurs; colours wrap modulo 256. For i = 1: x = 2741 - 32767 = -30026, y = 32767 - 1553 =
    // 31214, colour 8, 15, 32.
    for (size_t i = 0; i < n; ++i)
        v.emplace_back(static_cast<int16_t>(int(i * 2741 % 65534) - 32767),
                       static_cast<int16_t>(32767 - int(i * 1553 % 65534)),
                       static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(i * 13 + 2),
                       static_cast<uint8_t>(i * 29 + 3));
    return v;
}

// The points a receiver should see, in order, for a list handed to a sender.
inline std::vector<lt_peer::PeerPoint> expectedPoints(Protocol p,
                                                      const std::vector<VisualizationPoint>& in) {
    std::vector<VisualizationPoint> sent = in;
    // Preview expects 20 black points at the first point's position before the list and 20 at the
    // last point's position after it, so 3 points give 43; an empty list gets no padding.
    if (p == Protocol::Preview && !in.empty()) {
        sent.assign(20, VisualizationPoint(in.front().x, in.front().y, 0, 0, 0));
        sent.insert(sent.end(), in.begin(), in.end());
        sent.insert(sent.end(), 20, VisualizationPoint(in.back().x, in.back().y, 0, 0, 0));
    }
    std::vector<lt_peer::PeerPoint> out;
    for (const auto& q : sent)
        out.push_back(lt_peer::expectedAfterEncoding(p, q.x, q.y, q.r, q.g, q.b));
    return out;
}

inline std::string expectedDestination(Protocol p, unsigned stream, unsigned packet) {
    switch (p) {
    case Protocol::Capture:
        return "239.255.0.1";
    case Protocol::Wysiwyg:
        return "239.255.1.1";
    case Protocol::Preview:
        return "127.0.0.1";
    default:
        // Other protocols address by stream and packet: stream 2, packet 5 gives 239.255.2.5.
        return "239.255." + std::to_string(stream) + "." + std::to_string(packet);
    }
}

inline uint16_t expectedPort(Protocol p) {
    return p == Protocol::Preview ? 8300 : 5568;
}

} // namespace sender_test
