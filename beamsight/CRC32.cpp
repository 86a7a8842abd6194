#include "CRC32.h"

#include <array>
#include <cstddef>

namespace {
// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so
// eight bytes take eight lookups and no serial dependency per byte. The
// result is the same as CRC32::update byte by byte.
constexpr std::array<std::array<uint32_t, 256>, 8> makeSlices() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (size_t i = 0; i < 256; ++i)
        t[0][i] = CRC32Table[i];
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ CRC32Table[t[k - 1][i] & 0xFFu];
    return t;
}
constexpr auto kSlices = makeSlices();
} // namespace

uint32_t CRC32::compute(const uint8_t* data, int32_t length) {
    if (length <= 0 || data == nullptr) return 0;
    uint32_t reg = init();
    const uint8_t* p = data;
    size_t left = static_cast<size_t>(length);
    for (; left >= 8; left -= 8, p += 8) {
        uint32_t lo = reg ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                             uint32_t(p[3]) << 24);
        uint32_t hi =
            uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        reg = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
              kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
              kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
    }
    for (; left > 0; --left, ++p)
        reg = update(reg, *p);
    return finalize(reg);
}
