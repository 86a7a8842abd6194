#pragma once
// Test-side decoder of the five visualizer datagram layouts. It is written
// from the layout tables on its own (own CRC-32, own offsets, own addends) so
// that tests never check the senders against their own code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lt_peer {

enum class Protocol { Unknown, Capture, Depence, Vistrel, Preview, LightConverse, Wysiwyg };

const char* protocolName(Protocol p);

// Bitwise CRC-32 (reflected, 0xEDB88320, init and final complement).
uint32_t crc32(const uint8_t* data, size_t length);

// The scramble addends the receivers expect, one per protocol.
uint32_t expectedAddend(Protocol p);

struct PeerPoint {
    int16_t x = 0, y = 0; // as the receiver reconstructs them
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const PeerPoint& o) const {
        return x == o.x && y == o.y && r == o.r && g == o.g && b == o.b;
    }
};

struct Layout {
    Protocol protocol;
    const char* header;
    size_t size, maxPoints, pointSize, pointOffset;
    size_t keyAt, crcAt, crcFrom, scrambleFrom;
    size_t nameAt, nameWidth;
    size_t streamAt, counterAt, packetAt, countAt, pointsAt;
    int rateAt; // -1: none
    std::vector<std::pair<size_t, uint8_t>> fixed;
};

// Layout of a protocol, or nullptr for Unknown.
const Layout* layoutOf(Protocol p);

// Classifies by header text (groups overlap on port 5568, so the address
// alone cannot tell the protocols apart).
Protocol classify(const uint8_t* data, size_t length);

struct Decoded {
    Protocol protocol = Protocol::Unknown;
    std::string error;          // empty when the datagram decoded
    std::vector<uint8_t> clear; // unscrambled bytes
    uint32_t key = 0;
    uint32_t crcStored = 0, crcComputed = 0;
    std::string name; // name field up to its first zero byte
    uint8_t stream = 0, counter = 0, packet = 0, packetCount = 0, pointCount = 0;
    int rate = -1;
    std::vector<PeerPoint> points;
    bool crcOk() const { return crcStored == crcComputed; }
};

Decoded decode(const uint8_t* data, size_t length);
inline Decoded decode(const std::vector<uint8_t>& bytes) {
    return decode(bytes.data(), bytes.size());
}

// Offset of the first byte that the layout leaves zero but is not zero in
// the clear datagram, or -1 when all such bytes are zero. Point slots past
// the datagram's point count count as unused.
long firstStrayByte(const Decoded& d);

// What a point looks like after a protocol's encoding and decoding.
PeerPoint expectedAfterEncoding(Protocol p, int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b);

} // namespace lt_peer
