/*
 * Defines the Depence and Vistrel datagram layouts as compile-time constants that differ only in
 * their header text, and checks that each one's points fit inside its datagram. The constructor
 * hands one of the two layouts to the base VisualizationSender according to the mode, and
 * encodePoint packs each point into 7 bytes for that layout.
 */
#include "DepenceSender.h"

#include "ScrambleAddends.h"
#include "SharedEncodings.h"

#include <cstring>

namespace {
// The two modes differ only in their header text.
constexpr DatagramLayout depenceLayout(const char* headerText) {
    // 202 points of 7 bytes from offset 52 end at byte 1466, inside the 1472-byte datagram; offset
    // 22 holds the fixed byte 1.
    return DatagramLayout{
        headerText,
        /*size*/ 1472,
        /*maxPoints*/ 202,
        /*pointSize*/ 7,
        /*pointOffset*/ 52,
        /*keyOffset*/ 24,
        /*keyMask*/ 0x7FFFFFFFu,
        /*crcOffset*/ 28,
        /*crcStart*/ 32,
        /*scrambleStart*/ 28,
        ScrambleAddends::DEPENCE,
        /*nameOffset*/ 32,
        /*nameWidth*/ 12,
        /*streamOffset*/ 44,
        /*counterOffset*/ 45,
        /*packetOffset*/ 46,
        /*packetCountOffset*/ 47,
        /*pointCountOffset*/ 49,
        /*rateOffset*/ 48,
        {{22, 1}, {0, 0}},
        &DepenceSender::encodePoint,
        &encodeRun<&DepenceSender::encodePoint, 7>,
        /*port*/ 5568,
        &streamPacketGroup,
    };
}
} // namespace

constexpr DatagramLayout DepenceSender::DEPENCE_LAYOUT = depenceLayout("Phosvantix DSP - V:3D");
constexpr DatagramLayout DepenceSender::VISTREL_LAYOUT = depenceLayout("Phosvantix DSP - Real");
static_assert(pointsFit(DepenceSender::DEPENCE_LAYOUT) && pointsFit(DepenceSender::VISTREL_LAYOUT),
              "a full datagram's points overrun it");

DepenceSender::DepenceSender(const std::string& name, bool vistrelMode)
    : VisualizationSender(name, vistrelMode ? VISTREL_LAYOUT : DEPENCE_LAYOUT),
      vistrelMode(vistrelMode) {}

DepenceSender::~DepenceSender() = default;

void DepenceSender::encodePoint(const VisualizationPoint& p, uint8_t* out) {
    // Read the point whole before writing: byte stores may alias it otherwise.
    const uint16_t x = bits16(p.x), y = bits16(p.y);
    // An x of 0x1234 gives the bytes 0x30 and 0x12; a colour of 0x80 gives 0x82, and 0xFF stays
    // 0xFF, so full scale is kept.
    const uint8_t bytes[7] = {static_cast<uint8_t>(x & 0xF0),
                              static_cast<uint8_t>(x >> 8),
                              static_cast<uint8_t>(y & 0xF0),
                              static_cast<uint8_t>(y >> 8),
                              static_cast<uint8_t>((p.r & 0xFC) | (p.r >> 6)),
                              static_cast<uint8_t>((p.g & 0xFC) | (p.g >> 6)),
                              static_cast<uint8_t>((p.b & 0xFC) | (p.b >> 6))};
    std::memcpy(out, bytes, sizeof bytes);
}
