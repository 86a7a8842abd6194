#pragma once
// The pieces that more than one datagram layout uses, kept here so that no
// sender includes a sibling: Capture's 6-byte point, which wysiwyg sends too,
// and the per-packet multicast groups of Depence, Vistrel and LightConverse.
#include "DatagramLayout.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// 6 bytes: top 12 bits of x and of y, then r, g, b.
inline void encodeCapturePoint(const VisualizationPoint& p, uint8_t* out) {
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

// "239.255." + stream + "." + packet.
inline std::string streamPacketGroup(uint8_t stream, uint32_t packet) {
    char text[24];
    std::snprintf(text, sizeof text, "239.255.%u.%u", static_cast<unsigned>(stream),
                  static_cast<unsigned>(packet));
    return text;
}
