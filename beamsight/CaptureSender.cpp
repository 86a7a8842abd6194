#include "CaptureSender.h"

#include "ScrambleAddends.h"

#include <cstring>

namespace {
std::string captureDestination(uint8_t, uint32_t) {
    return "239.255.0.1";
}
} // namespace

constexpr DatagramLayout CaptureSender::LAYOUT = {
    "Phosvantix DSP - Capture Polar",
    /*size*/ 1472,
    /*maxPoints*/ 235,
    /*pointSize*/ 6,
    /*pointOffset*/ 58,
    /*keyOffset*/ 32,
    /*keyMask*/ 0xFFFFFFFFu,
    /*crcOffset*/ 36,
    /*crcStart*/ 40,
    /*scrambleStart*/ 36,
    ScrambleAddends::CAPTURE,
    /*nameOffset*/ 40,
    /*nameWidth*/ 12,
    /*streamOffset*/ 52,
    /*counterOffset*/ 53,
    /*packetOffset*/ 54,
    /*packetCountOffset*/ 55,
    /*pointCountOffset*/ 56,
    /*rateOffset*/ 57,
    {{31, 1}, {0, 0}},
    &CaptureSender::encodePoint,
    &CaptureSender::encodePoints,
    /*port*/ 5568,
    &captureDestination,
};

static_assert(pointsFit(CaptureSender::LAYOUT), "a full datagram's points overrun it");

CaptureSender::CaptureSender(const std::string& name) : VisualizationSender(name, LAYOUT) {}

CaptureSender::~CaptureSender() = default;

void CaptureSender::encodePoint(const VisualizationPoint& p, uint8_t* out) {
    // Read the point whole before writing: byte stores may alias it otherwise.
    const uint16_t x = bits16(p.x), y = bits16(p.y);
    const uint8_t bytes[6] = {static_cast<uint8_t>(x >> 8),
                              static_cast<uint8_t>(y >> 8),
                              static_cast<uint8_t>((x & 0xF0) | ((y >> 4) & 0x0F)),
                              p.r,
                              p.g,
                              p.b};
    std::memcpy(out, bytes, sizeof bytes);
}

void CaptureSender::encodePoints(const VisualizationPoint* p, size_t count, uint8_t* out) {
    encodeRun<&CaptureSender::encodePoint, 6>(p, count, out);
}
