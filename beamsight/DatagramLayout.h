#pragma once
#include "VisualizationPoint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One packed datagram, ready for UDPSender::sendDatagram.
struct Datagram {
    std::string destination;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
};

// Where a protocol puts each field of its datagram. Offsets count from the
// datagram's first byte; every byte not named here stays 0.
struct DatagramLayout {
    static constexpr int NO_FIELD = -1;

    const char* headerText; // written at offset 0, without its terminating zero
    size_t size;
    size_t maxPoints; // M
    size_t pointSize;
    size_t pointOffset;
    size_t keyOffset;
    uint32_t keyMask;
    size_t crcOffset;
    size_t crcStart; // CRC covers crcStart to the end
    size_t scrambleStart;
    uint32_t scrambleAddend;
    size_t nameOffset;
    int32_t nameWidth;
    size_t streamOffset;
    size_t counterOffset;
    size_t packetOffset;
    size_t packetCountOffset;
    size_t pointCountOffset;
    int rateOffset; // NO_FIELD when the protocol carries no rate
    // Fixed non-zero header bytes after the text (offset, value); offset 0 ends the list.
    struct Fixed {
        size_t offset;
        uint8_t value;
    } fixed[2];
    void (*encodePoint)(const VisualizationPoint& p, uint8_t* out);
    // The same for a run of points, one after another (encodeRun below).
    void (*encodePoints)(const VisualizationPoint* p, size_t count, uint8_t* out);
    uint16_t port;
    // Destination of packet k (1-based) of a stream.
    std::string (*destination)(uint8_t stream, uint32_t packet);
};

// A run of points through one encoder, inlined: no call per point.
template <void (*Encode)(const VisualizationPoint&, uint8_t*), size_t PointSize>
void encodeRun(const VisualizationPoint* p, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i, out += PointSize)
        Encode(p[i], out);
}

// Whether a full datagram's points end inside the datagram; every layout
// asserts it where it is defined.
constexpr bool pointsFit(const DatagramLayout& layout) {
    return layout.pointOffset + layout.maxPoints * layout.pointSize <= layout.size;
}

// Little-endian field writer; the datagram layouts are all little-endian.
inline void putUInt32LE(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

// Points' positions as 16-bit patterns.
inline uint16_t bits16(int16_t v) {
    return static_cast<uint16_t>(v);
}
