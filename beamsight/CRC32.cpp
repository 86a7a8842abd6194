#include "CRC32.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BEAMSIGHT_CRC_CLMUL 1
#include <immintrin.h>
#endif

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

uint32_t slicedUpdate(uint32_t reg, const uint8_t* p, size_t left) {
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
        reg = CRC32::update(reg, *p);
    return reg;
}

#ifdef BEAMSIGHT_CRC_CLMUL
// Folding with carry-less multiplication: four 128-bit lanes are carried
// forward 64 bytes at a time, folded into one, then reduced to 32 bits
// (Barrett). The constants are powers of x modulo the bit-reflected
// polynomial: x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32), x^64, and
// the polynomial with its Barrett quotient. Takes the running register and
// a whole number of 16-byte blocks, at least 64 bytes.
__attribute__((target("pclmul,sse4.1"))) uint32_t foldUpdate(uint32_t reg, const uint8_t* buf,
                                                             size_t len) {
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    len -= 64;
    while (len >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30)));
        buf += 64;
        len -= 64;
    }

    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);

    // The remaining 16-byte blocks, one at a time.
    while (len >= 16) {
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        buf += 16;
        len -= 16;
    }

    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x00), x2);

    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, low32);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, low32);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool processorHasClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
#endif

// Below this the folding's set-up costs more than it saves.
constexpr size_t kFoldMinimum = 64;
} // namespace

bool CRC32::hasCarrylessMultiply() {
#ifdef BEAMSIGHT_CRC_CLMUL
    static const bool has = processorHasClmul();
    return has;
#else
    return false;
#endif
}

uint32_t CRC32::compute(const uint8_t* data, int32_t length) {
    if (length <= 0 || data == nullptr) return 0;
    size_t left = static_cast<size_t>(length);
    uint32_t reg = init();
#ifdef BEAMSIGHT_CRC_CLMUL
    if (left >= kFoldMinimum && hasCarrylessMultiply()) {
        const size_t folded = left & ~size_t(15);
        reg = foldUpdate(reg, data, folded);
        data += folded;
        left -= folded;
    }
#endif
    return finalize(slicedUpdate(reg, data, left));
}

uint32_t CRC32::computeSliced(const uint8_t* data, int32_t length) {
    if (length <= 0 || data == nullptr) return 0;
    return finalize(slicedUpdate(init(), data, static_cast<size_t>(length)));
}

uint32_t CRC32::computeBytewise(const uint8_t* data, int32_t length) {
    if (length <= 0 || data == nullptr) return 0;
    uint32_t reg = init();
    for (int32_t i = 0; i < length; ++i)
        reg = update(reg, data[i]);
    return finalize(reg);
}
