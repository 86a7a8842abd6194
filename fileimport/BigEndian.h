// Big-endian field access for the picture file formats (PIC and ILDA both
// store every number most significant byte first).
#pragma once

#include <cstdint>

namespace fileimport_be {

inline uint16_t u16(const unsigned char* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline int16_t i16(const unsigned char* p) {
    return static_cast<int16_t>(u16(p));
}

inline uint32_t u32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

} // namespace fileimport_be
