/*
 * Defines the Capture sender's datagram layout and binds it to the shared VisualizationSender
 * through the constructor. The table gives the sizes and byte offsets of header fields, points and
 * checksum, the point encoders, the port, and a destination function that ignores its arguments
 * and returns one fixed group.
 */
#include "CaptureSender.h"

#include "ScrambleAddends.h"
#include "SharedEncodings.h"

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
    &encodeCapturePoint,
    &encodeRun<&encodeCapturePoint, 6>,
    /*port*/ 5568,
    &captureDestination,
};

// Checked at compile time, so an edited point count or offset that overruns the datagram breaks
// the build.
static_assert(pointsFit(CaptureSender::LAYOUT), "a full datagram's points overrun it");

CaptureSender::CaptureSender(const std::string& name) : VisualizationSender(name, LAYOUT) {}

CaptureSender::~CaptureSender() = default;
