/*
 * Converts IEEE floats and doubles to and from the controller's exponent/mantissa pair and its
 * 24-bit fixed-point fraction, working on bit patterns from FloatBits.h. The encoders split sign,
 * biased exponent and fraction, normalize subnormals and form a 24-bit significand. They then pass
 * to round_and_sign, which rounds to the pair's width and applies the two's-complement sign. The
 * decoders take the magnitude, renormalize it and rebuild IEEE bits, giving a subnormal, zero or
 * infinity at the ends of the range. dspf and fdsp convert the fixed-point fraction on their own.
 */
#include "DspFloat.h"

#include "FloatBits.h"

#include <cstdint>

namespace {

// Exponent offsets between the IEEE biased exponents and the pair's word.
constexpr long kFloatToDspOffset = 32642;
constexpr long kDoubleToDspOffset = 31746;
constexpr long kDspToFloatOffset = 32641;
constexpr long kDspToDoubleOffset = 31745;

constexpr uint32_t kMant24 = 0xFFFFFF;
constexpr uint32_t kBit23 = 0x800000;
constexpr uint32_t kMantTwo = 0x1000000; // 2^24, for two's-complement negation

// Rounds the 24-bit significand M (bit 23 set) to the pair's 23
// significant bits, carrying into the exponent when it overflows, and
// applies the sign as the mantissa's two's complement. Both widths end here.
void round_and_sign(uint32_t M, long e0, long offset, bool negative, long& e, long& m) {
    long carry = 0;
    uint32_t mm;
    // (M + 1) >> 1 rounds half up. Only M = 0xFFFFFF would round to 0x800000, outside the positive
    // range, so it becomes 0x400000 with one more exponent. Example: 1.0f gives M = 0x800000, so
    // the mantissa is 0x400000 and e = 127 + 32642 = 32769.
    if (M < kMant24) {
        mm = (M + 1) >> 1;
    } else {
        mm = DSPF_MANT_PLUS_HALF;
        carry = 1;
    }
    long ee = e0 + offset + carry;
    if (negative) {
        // A mantissa of 0x400000..0x7FFFFF becomes 0x800001..0xC00000. Only 0xC00000 falls outside
        // the normal negative range; for −1.0f it becomes (32768, 0x800000).
        mm = kMantTwo - mm;
        // -0.5 * 2^k is written as -1.0 * 2^(k-1).
        if (mm == 0xC00000) {
            mm = DSPF_MANT_MINUS_ONE;
            ee -= 1;
        }
    }
    e = ee;
    m = static_cast<long>(mm);
}

// Magnitude of a 24-bit two's-complement mantissa.
uint32_t magnitude24(uint32_t bits) {
    // Example: 0xC00000 gives 0x400000.
    return (bits & kBit23) ? kMantTwo - bits : bits;
}

// The pair for an IEEE exponent of all ones: NaN reads as zero, infinities
// keep their sign.
void nan_or_infinity(bool nan, bool negative, long& e, long& m) {
    if (nan) {
        e = DSPF_EXP_ZERO;
        m = 0;
    } else if (negative) {
        e = DSPF_EXP_MINUS_INF;
        m = DSPF_MANT_MINUS_ONE;
    } else {
        e = DSPF_EXP_PLUS_INF;
        m = DSPF_MANT_PLUS_HALF;
    }
}

} // namespace

void DspFloat::dsp_float_of_float(float f, long& e, long& m) {
    const uint32_t u = bits_of(f);
    const bool negative = (u >> 31) != 0;
    const uint32_t E = (u >> 23) & 0xFF;
    uint32_t F = u & 0x7FFFFF;
    if (E == 0 && F == 0) {
        e = DSPF_EXP_ZERO;
        m = 0;
        return;
    }
    if (E == 0xFF) {
        nan_or_infinity(F != 0, negative, e, m);
        return;
    }
    long e0;
    uint32_t M;
    if (E != 0) {
        e0 = static_cast<long>(E);
        M = kBit23 | F;
    } else {
        // The fraction is shifted until its top bit reaches the hidden-bit place, and the exponent
        // drops one per shift below the subnormal exponent 1.
        int shifts = 0;
        while (!(F & kBit23)) {
            F <<= 1;
            ++shifts;
        }
        e0 = 1 - shifts;
        M = F;
    }
    round_and_sign(M, e0, kFloatToDspOffset, negative, e, m);
}

void DspFloat::dsp_float_of_double(double d, long& e, long& m) {
    const uint64_t u = bits_of(d);
    const bool negative = (u >> 63) != 0;
    const uint32_t E = static_cast<uint32_t>((u >> 52) & 0x7FF);
    uint64_t F = u & 0xFFFFFFFFFFFFFull;
    if (E == 0 && F == 0) {
        e = DSPF_EXP_ZERO;
        m = 0;
        return;
    }
    if (E == 0x7FF) {
        // Any fraction bit makes a NaN, also when only the low bits that the
        // pair drops hold the payload.
        nan_or_infinity(F != 0, negative, e, m);
        return;
    }
    long e0;
    uint32_t M;
    const uint64_t bit51 = 1ull << 51;
    if (E != 0) {
        e0 = static_cast<long>(E);
        // The low 29 fraction bits are dropped without rounding; only the top 23 bits reach
        // round_and_sign.
        M = kBit23 | static_cast<uint32_t>(F >> 29);
    } else {
        int shifts = 0;
        while (!(F & bit51)) {
            F <<= 1;
            ++shifts;
        }
        // After the loop, bit 51 holds the leading 1. Shifting right by 28 moves that bit to bit
        // 23, the place where normal values keep it, with E = 0 as the base.
        e0 = -shifts;
        M = static_cast<uint32_t>(F >> 28) & kMant24;
    }
    round_and_sign(M, e0, kDoubleToDspOffset, negative, e, m);
}

float DspFloat::float_of_dsp_float(long e, long m) {
    const uint32_t bits = static_cast<uint32_t>(m) & kMant24;
    if (bits == 0) return 0.0f;
    const uint32_t sign = (bits & kBit23) ? 0x80000000u : 0;
    // Trace for 1.0: the pair (32769, 0x400000) gives E = 128, and one normalizing shift brings it
    // to 127. For the infinity pairs, E lands above 254.
    long E = (e & 0xFFFF) - kDspToFloatOffset;
    uint32_t A = magnitude24(bits);
    while (!(A & kBit23)) {
        A <<= 1;
        --E;
    }
    if (E <= 0) {
        // Below the normal range, the result is shifted into a subnormal, truncating; if every bit
        // is shifted out, it becomes 0.
        const long shift = 1 - E;
        if (shift > 23 || (A >> shift) == 0) return 0.0f;
        return float_of_bits(sign | (A >> shift));
    }
    if (E >= 255) return float_of_bits(sign | 0x7F800000u);
    // The mask drops the leading 1, which the IEEE format leaves implicit.
    return float_of_bits(sign | (static_cast<uint32_t>(E) << 23) | (A & 0x7FFFFF));
}

double DspFloat::double_of_dsp_float(long e, long m) {
    const uint32_t bits = static_cast<uint32_t>(m) & kMant24;
    if (bits == 0) return 0.0;
    const uint64_t sign = (bits & kBit23) ? (1ull << 63) : 0;
    long E = (e & 0xFFFF) - kDspToDoubleOffset;
    uint32_t A = magnitude24(bits);
    while (!(A & kBit23)) {
        A <<= 1;
        --E;
    }
    // Moves bit 23 up to bit 52, the double's hidden-bit place.
    const uint64_t frac = static_cast<uint64_t>(A) << 29;
    if (E <= 0) {
        const long shift = 1 - E;
        if (shift >= 53 || (frac >> shift) == 0) return 0.0;
        return double_of_bits(sign | (frac >> shift));
    }
    if (E >= 2047) return double_of_bits(sign | 0x7FF0000000000000ull);
    return double_of_bits(sign | (static_cast<uint64_t>(E) << 52) | (frac & 0xFFFFFFFFFFFFFull));
}

long dspf(float f) {
    const uint32_t u = bits_of(f);
    const bool negative = (u >> 31) != 0;
    const uint32_t E = (u >> 23) & 0xFF;
    const uint32_t F = u & 0x7FFFFF;
    if (E == 0xFF) {
        if (F != 0) return 0;
        return negative ? 0x800000 : 0x7FFFFF;
    }
    // The checks below leave E in 104..126, that is 2^-23 ≤ |f| < 1.
    if (E <= 103) // |f| < 2^-23
        return 0;
    if (E >= 127) // |f| >= 1.0
        return negative ? 0x800000 : 0x7FFFFF;
    // The result is |f| × 2^24; for example, 0.5f has E = 126, so v = 0x800000, and (v + 1) >> 1
    // gives 0x400000.
    const uint32_t v = (kBit23 | F) >> (126 - E);
    // 0xFFFFFF would round to 0x800000, the sign bit, so it is held at the largest positive value.
    if (!negative) return v == kMant24 ? 0x7FFFFF : static_cast<long>((v + 1) >> 1);
    // Negative values use 2^24 minus the magnitude: −0.5 gives 0xC00000, and v = 0xFFFFFF gives
    // 0x800000, which is −1.0.
    return static_cast<long>(kMantTwo - ((v + 1) >> 1));
}

float fdsp(long l) {
    const uint32_t bits = static_cast<uint32_t>(l) & kMant24;
    if (bits == 0) return 0.0f;
    const uint32_t A = magnitude24(bits);
    // Only the pattern 0x800000 has magnitude 2^23, which is exactly −1.0.
    if (A == kBit23) return -1.0f;
    // A 24-bit magnitude fits the float significand, so the division is exact.
    const float mag = static_cast<float>(A) / static_cast<float>(kBit23);
    return (bits & kBit23) ? -mag : mag;
}
