/*
 * Gives one visualizer's datagram layout as a constant table and its 6-byte point encoder;
 * VisualizationSender does all packing, checksumming, scrambling and sending from LAYOUT. With 234
 * points of 6 bytes from offset 68, the points end exactly at byte 1472, the datagram size. The
 * all-ones key mask keeps the whole key, and addend 0 XORs every 4-byte step with that same key.
 */
#include "LightConverseSender.h"

#include "ScrambleAddends.h"
#include "SharedEncodings.h"

#include <cstring>

constexpr DatagramLayout LightConverseSender::LAYOUT = {
    "DSP-LIGHTCONVERSE V1.0",
    /*size*/ 1472,
    /*maxPoints*/ 234,
    /*pointSize*/ 6,
    /*pointOffset*/ 68,
    /*keyOffset*/ 32,
    /*keyMask*/ 0xFFFFFFFFu,
    /*crcOffset*/ 59,
    /*crcStart*/ 64,
    /*scrambleStart*/ 36,
    ScrambleAddends::LIGHTCONVERSE,
    /*nameOffset*/ 40,
    /*nameWidth*/ 15,
    /*streamOffset*/ 55,
    /*counterOffset*/ 56,
    /*packetOffset*/ 57,
    /*packetCountOffset*/ 58,
    /*pointCountOffset*/ 67,
    /*rateOffset*/ DatagramLayout::NO_FIELD,
    {{63, 0x6F}, {0, 0}},
    &LightConverseSender::encodePoint,
    &encodeRun<&LightConverseSender::encodePoint, 6>,
    /*port*/ 5568,
    &streamPacketGroup,
};

static_assert(pointsFit(LightConverseSender::LAYOUT), "a full datagram's points overrun it");

LightConverseSender::LightConverseSender(const std::string& name)
    : VisualizationSender(name, LAYOUT) {}

LightConverseSender::~LightConverseSender() = default;

void LightConverseSender::encodePoint(const VisualizationPoint& p, uint8_t* out) {
    // Read the point whole before writing: byte stores may alias it otherwise.
    const uint16_t nx = static_cast<uint16_t>(~bits16(p.x));
    const uint16_t y = bits16(p.y);
    // White gives 0xFFFF; full red alone gives 0xF800, sent as 0x00, then 0xF8.
    const uint16_t rgb565 =
        static_cast<uint16_t>(((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
    const uint8_t bytes[6] = {static_cast<uint8_t>((nx & 0xFF) | 0x0F),
                              static_cast<uint8_t>(nx >> 8),
                              static_cast<uint8_t>(y & 0xF0),
                              static_cast<uint8_t>(y >> 8),
                              static_cast<uint8_t>(rgb565),
                              static_cast<uint8_t>(rgb565 >> 8)};
    std::memcpy(out, bytes, sizeof bytes);
}
