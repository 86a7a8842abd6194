// Builds PIC picture files byte by byte for the tests, independently of the
// reader: every field is written big-endian exactly where the format puts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fileimport_test {

class PicWriter {
  public:
    // version, flags, reserved, n, mask, L (chunk bytes that follow)
    PicWriter& header(uint16_t version, uint16_t n, uint32_t chunkBytes, uint16_t mask = 0) {
        return u16(version).u16(0).u16(0).u16(n).u16(mask).u32(chunkBytes);
    }
    PicWriter& chunk(uint32_t type, uint32_t len) { return u32(type).u32(len); }
    // One HSV colour record: unused byte, hue, saturation, value.
    PicWriter& hsv(uint8_t h, uint8_t s, uint8_t v) { return u8(0).u8(h).u8(s).u8(v); }
    // One point record: control word, x, y, z.
    PicWriter& point(uint16_t control, int16_t x, int16_t y, int16_t z) {
        return u16(control)
            .u16(static_cast<uint16_t>(x))
            .u16(static_cast<uint16_t>(y))
            .u16(static_cast<uint16_t>(z));
    }
    PicWriter& fill(size_t n, uint8_t value = 0) {
        bytes.insert(bytes.end(), n, value);
        return *this;
    }
    PicWriter& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    PicWriter& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    PicWriter& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }

    std::vector<uint8_t> bytes;
};

} // namespace fileimport_test
