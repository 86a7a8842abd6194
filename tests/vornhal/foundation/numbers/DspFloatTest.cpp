// The controller's number forms: floating-point pairs and fixed-point
// fractions, pinned by their bit patterns.
#include "DspFloat.h"
#include "FloatBits.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const double kInfD = std::numeric_limits<double>::infinity();

// e is the exponent word and m a 24-bit two's complement fraction. The value is m / 2^23 × 2^(e -
// 0x8000), so (0x8001, 0x400000) is 0.5 × 2 = 1.
struct FloatCase {
    const char* name;
    float value;
    long e, m;      // expected pair
    float readback; // float_of_dsp_float of that pair
};

// Conversions put positive mantissas in [0.5, 1) and negative ones in [-1, -0.5), so -2 is
// (0x8001, 0x800000), that is -1 × 2. Zero, minus zero and NaN all become (0x8000, 0). FLT_MIN,
// which is 2^-126, is 0.5 × 2^(0x7F83 - 0x8000). Just below two, the 24-bit float significand
// rounds up to 2.
const FloatCase kFloatCases[] = {
    {"zero", 0.0f, 0x8000, 0, 0.0f},
    {"minus zero", -0.0f, 0x8000, 0, 0.0f},
    {"one", 1.0f, 0x8001, 0x400000, 1.0f},
    {"minus one", -1.0f, 0x8000, 0x800000, -1.0f},
    {"three quarters", 0.75f, 0x8000, 0x600000, 0.75f},
    {"minus three quarters", -0.75f, 0x8000, 0xA00000, -0.75f},
    {"half", 0.5f, 0x8000, 0x400000, 0.5f},
    {"minus two", -2.0f, 0x8001, 0x800000, -2.0f},
    {"minus three", -3.0f, 0x8002, 0xA00000, -3.0f},
    {"largest below two rounds up", float_of_bits(0x3FFFFFFF), 0x8002, 0x400000, 2.0f},
    {"smallest normal", FLT_MIN, 0x7F83, 0x400000, FLT_MIN},
    {"smallest subnormal", float_of_bits(1), 0x7F6C, 0x400000, float_of_bits(1)},
    {"minus smallest subnormal", float_of_bits(0x80000001), 0x7F6B, 0x800000,
     float_of_bits(0x80000001)},
    {"largest float rounds to infinity", FLT_MAX, 0x8081, 0x400000, kInf},
    {"plus infinity", kInf, 0x9001, 0x400000, kInf},
    {"minus infinity", -kInf, 0x9000, 0x800000, -kInf},
    {"quiet NaN", std::numeric_limits<float>::quiet_NaN(), 0x8000, 0, 0.0f},
    {"NaN with one payload bit", float_of_bits(0x7F800001), 0x8000, 0, 0.0f},
};

TEST(DspFloat, FloatToPairAndBack) {
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(c.name);
        long e = -1, m = -1;
        DspFloat::dsp_float_of_float(c.value, e, m);
        EXPECT_EQ(c.e, e);
        EXPECT_EQ(c.m, m);
        // The readback is compared by bit pattern, so signs of zero, infinities and exact rounding
        // are told apart.
        EXPECT_EQ(bits_of(c.readback), bits_of(DspFloat::float_of_dsp_float(c.e, c.m)));
    }
}

struct DoubleCase {
    const char* name;
    double value;
    long e, m;
    double readback;
};

// For doubles the exponent reaches beyond the float range: 2^1000 is 0.5 × 2^1001, and DBL_MAX
// rounds to 2^1024, which reads back as infinity.
const DoubleCase kDoubleCases[] = {
    {"zero", 0.0, 0x8000, 0, 0.0},
    {"one", 1.0, 0x8001, 0x400000, 1.0},
    {"minus one", -1.0, 0x8000, 0x800000, -1.0},
    {"three quarters", 0.75, 0x8000, 0x600000, 0.75},
    {"largest below two rounds up", double_of_bits(0x3FFFFFFFFFFFFFFFull), 0x8002, 0x400000, 2.0},
    // Bits below the pair's 23 fraction bits are dropped before rounding.
    {"one plus 2^-24 drops the low bit", 1.0 + std::ldexp(1.0, -24), 0x8001, 0x400000, 1.0},
    {"huge", 0x1p1000, 0x8001 + 1000, 0x400000, 0x1p1000},
    {"largest double rounds to infinity", DBL_MAX, 0x8001 + 1024, 0x400000, kInfD},
    {"smallest subnormal", double_of_bits(1), 0x7BCF, 0x400000, double_of_bits(1)},
    {"plus infinity", kInfD, 0x9001, 0x400000, kInfD},
    {"minus infinity", -kInfD, 0x9000, 0x800000, -kInfD},
    {"quiet NaN", std::numeric_limits<double>::quiet_NaN(), 0x8000, 0, 0.0},
    // The payload sits only in the 29 low bits the pair drops: still a NaN.
    {"NaN with payload in the dropped bits", double_of_bits(0x7FF0000000000001ull), 0x8000, 0, 0.0},
    {"negative NaN with payload in the dropped bits", double_of_bits(0xFFF0000010000000ull), 0x8000,
     0, 0.0},
};

TEST(DspFloat, DoubleToPairAndBack) {
    for (const DoubleCase& c : kDoubleCases) {
        SCOPED_TRACE(c.name);
        long e = -1, m = -1;
        DspFloat::dsp_float_of_double(c.value, e, m);
        EXPECT_EQ(c.e, e);
        EXPECT_EQ(c.m, m);
        EXPECT_EQ(bits_of(c.readback), bits_of(DspFloat::double_of_dsp_float(c.e, c.m)));
    }
}

struct PairCase {
    const char* name;
    long e, m;
    float f;
    double d;
};

// Pairs that no conversion produces but a controller may send.
const PairCase kPairCases[] = {
    {"mantissa bits zero, other bits set", 0x8123, 0x7000000, 0.0f, 0.0},
    {"un-normalised minus half", 0x8001, 0xC00000, -1.0f, -1.0},
    {"un-normalised small positive", 0x8001, 0x000001, std::ldexp(1.0f, -22), std::ldexp(1.0, -22)},
    {"exponent word read as 16 bits", 0x18001, 0x400000, 1.0f, 1.0},
    {"sign extended mantissa", 0x8000, -0x200000L, -0.25f, -0.25},
    {"far below the float range", 0x0000, 0x400000, 0.0f, 0.0},
    {"below float, inside double", 0x8000 - 200, 0x400000, 0.0f, std::ldexp(0.5, -200)},
    {"above float, inside double", 0x8000 + 200, 0x400000, kInf, std::ldexp(0.5, 200)},
    {"top of the exponent word", 0xFFFF, 0x800000, -kInf, -kInfD},
};

// Only the low 16 bits of e and the low 24 bits of m count, with m read as signed. So 0x18001 acts
// as 0x8001 and -0x200000 as -0.25. Un-normalised mantissas scale as they are, so (0x8001,
// 0xC00000) is -0.5 × 2 = -1. Exponents outside the target's range give zero or infinity.
TEST(DspFloat, PairsReadBack) {
    for (const PairCase& c : kPairCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bits_of(c.f), bits_of(DspFloat::float_of_dsp_float(c.e, c.m)));
        EXPECT_EQ(bits_of(c.d), bits_of(DspFloat::double_of_dsp_float(c.e, c.m)));
    }
}

// The pair keeps 23 significant bits: a normal float whose lowest fraction
// bit is clear survives the trip exactly, one whose bit is set comes back
// one unit larger in magnitude (rounded half up). Subnormals always fit.
TEST(DspFloat, FloatsSurviveTheTripUpToTheirLowestBit) {
    // The fixed seed and linear congruential step give the same 20000 bit patterns on every run,
    // mixing signs, normals and subnormals.
    uint32_t x = 0x12345678;
    for (int n = 0; n < 20000; ++n) {
        x = x * 1664525u + 1013904223u;
        const uint32_t mag = x & 0x7FFFFFFF;
        if (mag == 0 || mag >= 0x7F000000)
            continue; // zeros, the top binade (may round to infinity), infinities, NaNs
        const float f = float_of_bits(x);
        long e, m;
        DspFloat::dsp_float_of_float(f, e, m);
        const bool normal = (x & 0x7F800000) != 0;
        // Adding 1 to the bit pattern moves one unit up in magnitude for either sign. A carry into
        // the exponent still gives the next float.
        const uint32_t expected = (normal && (x & 1u)) ? x + 1 : x;
        ASSERT_EQ(expected, bits_of(DspFloat::float_of_dsp_float(e, m))) << std::hexfloat << f;
        // The double form gives the same pair for every float.
        long de, dm;
        // Widening to double is exact, so the double path sees the same value and must produce the
        // same pair.
        DspFloat::dsp_float_of_double(static_cast<double>(f), de, dm);
        ASSERT_EQ(e, de);
        ASSERT_EQ(m, dm);
    }
}

// The default pair equals what zero converts to.
TEST(DspFloat, DefaultIsTheControllersZero) {
    DspFloat z;
    EXPECT_EQ(0x8000, z.e);
    EXPECT_EQ(0, z.m);
}

struct FixedCase {
    const char* name;
    float value;
    long fixed;
};

// dspf gives a 24-bit two's complement fraction with 0x400000 as 0.5, saturating at 0x7FFFFF and
// 0x800000. Negatives come masked to 24 bits (-0.5 is 0xC00000). Half a step (2^-24) gives 0, and
// so does NaN.
const FixedCase kToFixed[] = {
    {"zero", 0.0f, 0},
    {"half", 0.5f, 0x400000},
    {"minus half", -0.5f, 0xC00000},
    {"three quarters", 0.75f, 0x600000},
    {"one saturates", 1.0f, 0x7FFFFF},
    {"five saturates", 5.0f, 0x7FFFFF},
    {"largest below one", float_of_bits(0x3F7FFFFF), 0x7FFFFF},
    {"minus one", -1.0f, 0x800000},
    {"minus five", -5.0f, 0x800000},
    {"2^-24 is below the step", std::ldexp(1.0f, -24), 0},
    {"2^-23 is one step", std::ldexp(1.0f, -23), 1},
    {"-2^-23", -std::ldexp(1.0f, -23), 0xFFFFFF},
    {"plus infinity", kInf, 0x7FFFFF},
    {"minus infinity", -kInf, 0x800000},
    {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
};

TEST(DspFloat, FloatToFixedFraction) {
    for (const FixedCase& c : kToFixed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fixed, dspf(c.value));
    }
}

// fdsp reads only the low 24 bits, as signed. So 0x1400000 is 0.5, and a sign-extended -0x400000
// equals 0xC00000, which is -0.5.
const FixedCase kFromFixed[] = {
    {"zero", 0.0f, 0},
    {"half", 0.5f, 0x400000},
    {"minus half", -0.5f, 0xC00000},
    {"minus one", -1.0f, 0x800000},
    {"largest", 8388607.0f / 8388608.0f, 0x7FFFFF},
    {"minus one step", -std::ldexp(1.0f, -23), 0xFFFFFF},
    {"bits above 24 ignored", 0.5f, 0x1400000},
    {"sign-extended form", -0.5f, -0x400000L},
};

TEST(DspFloat, FixedFractionToFloat) {
    for (const FixedCase& c : kFromFixed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bits_of(c.value), bits_of(fdsp(c.fixed)));
    }
}

} // namespace
