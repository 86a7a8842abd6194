#pragma once
#include <array>
#include <cstdint>

// Reflected CRC-32 of IEEE 802.3 / zlib (polynomial 0xEDB88320), carried by
// every visualizer datagram.
namespace crc32_detail {
constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : (c >> 1);
        t[i] = c;
    }
    return t;
}
} // namespace crc32_detail

// One entry per byte value.
inline constexpr std::array<uint32_t, 256> CRC32Table = crc32_detail::makeTable();

class CRC32 {
  public:
    static uint32_t init() { return 0xFFFFFFFFu; }
    static uint32_t update(uint32_t reg, uint8_t byte) {
        return (reg >> 8) ^ CRC32Table[(reg ^ byte) & 0xFFu];
    }
    static uint32_t finalize(uint32_t reg) { return ~reg; }
    // 0 for a length of 0 or less. Folds with the processor's carry-less
    // multiply where it has one, else slices by 8; the same value either way.
    static uint32_t compute(const uint8_t* data, int32_t length);
    // The table forms compute falls back on: sliced by 8, and one byte at a
    // time (the reference the others must match).
    static uint32_t computeSliced(const uint8_t* data, int32_t length);
    static uint32_t computeBytewise(const uint8_t* data, int32_t length);
    // Whether compute folds with carry-less multiplication on this machine.
    static bool hasCarrylessMultiply();
};
