#include "WQPreviewSender.h"

#include "ScrambleAddends.h"

#include <algorithm>
#include <cstring>

namespace {
std::string previewDestination(uint8_t, uint32_t) {
    return "127.0.0.1";
}
} // namespace

constexpr DatagramLayout WQPreviewSender::LAYOUT = {
    "WQ.preview",
    /*size*/ 1470,
    /*maxPoints*/ 204,
    /*pointSize*/ 7,
    /*pointOffset*/ 42,
    /*keyOffset*/ 12,
    /*keyMask*/ 0xFFFFFFFFu,
    /*crcOffset*/ 16,
    /*crcStart*/ 20,
    /*scrambleStart*/ 16,
    ScrambleAddends::WQPREVIEW,
    /*nameOffset*/ 20,
    /*nameWidth*/ 16,
    /*streamOffset*/ 36,
    /*counterOffset*/ 37,
    /*packetOffset*/ 38,
    /*packetCountOffset*/ 39,
    /*pointCountOffset*/ 40,
    /*rateOffset*/ 41,
    {{11, 1}, {0, 0}},
    &WQPreviewSender::encodePoint,
    &encodeRun<&WQPreviewSender::encodePoint, 7>,
    /*port*/ 8300,
    &previewDestination,
};

static_assert(pointsFit(WQPreviewSender::LAYOUT), "a full datagram's points overrun it");

WQPreviewSender::WQPreviewSender(const std::string& name) : VisualizationSender(name, LAYOUT) {}

WQPreviewSender::~WQPreviewSender() = default;

void WQPreviewSender::encodePoint(const VisualizationPoint& p, uint8_t* out) {
    // Read the point whole before writing: byte stores may alias it otherwise.
    const uint16_t x = bits16(p.x), y = bits16(p.y);
    const uint8_t bytes[7] = {static_cast<uint8_t>(x & 0xF0),
                              static_cast<uint8_t>(x >> 8),
                              static_cast<uint8_t>(y & 0xF0),
                              static_cast<uint8_t>(y >> 8),
                              p.r,
                              p.g,
                              p.b};
    std::memcpy(out, bytes, sizeof bytes);
}

void WQPreviewSender::packEach(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                               uint8_t stream, DatagramKeys& keys, std::vector<uint8_t>& buffer,
                               const DatagramSink& sink) const {
    if (points.empty()) return packDatagrams(nullptr, 0, rateKpps, stream, keys, buffer, sink);

    const VisualizationPoint& first = points.front();
    const VisualizationPoint& last = points.back();
    // Points past what 254 datagrams carry after the lead-in are never sent:
    // copy no more than that (the lead-out then also stays past the end).
    const size_t carried = std::min(points.size(), MAX_PACKETS * LAYOUT.maxPoints - LEAD_POINTS);
    std::vector<VisualizationPoint> framed;
    framed.reserve(carried + 2 * LEAD_POINTS);
    framed.insert(framed.end(), LEAD_POINTS, VisualizationPoint(first.x, first.y, 0, 0, 0));
    framed.insert(framed.end(), points.begin(), points.begin() + carried);
    framed.insert(framed.end(), LEAD_POINTS, VisualizationPoint(last.x, last.y, 0, 0, 0));
    packDatagrams(framed.data(), framed.size(), rateKpps, stream, keys, buffer, sink);
}
