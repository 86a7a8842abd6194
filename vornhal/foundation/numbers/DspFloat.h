#pragma once
// The controller's own number forms.
//
// Floating-point pair: an exponent word e (only its low 16 bits count) and a
// 24-bit two's-complement mantissa m (bit 23 is the sign):
//     value = (m as signed 24-bit) / 2^23 * 2^(e - 32768)
// Normal form keeps a positive mantissa in 0x400000..0x7FFFFF and a negative
// one in 0x800000..0xBFFFFF. Zero and NaN are (0x8000, 0), plus infinity is
// (0x9001, 0x400000), minus infinity (0x9000, 0x800000).
//
// Fixed-point fraction: 24-bit two's-complement value / 2^23 in the low bits
// of a long; a negative value is kept as its 24-bit pattern, not
// sign-extended.

// Exponent and mantissa words of the special pairs.
constexpr long DSPF_EXP_ZERO = 0x8000;
constexpr long DSPF_EXP_PLUS_INF = 0x9001;
constexpr long DSPF_EXP_MINUS_INF = 0x9000;
constexpr long DSPF_MANT_PLUS_HALF = 0x400000;
constexpr long DSPF_MANT_MINUS_ONE = 0x800000;

class DspFloat {
  public:
    long e; // exponent word
    long m; // mantissa word

    // The controller's zero.
    DspFloat() : e(DSPF_EXP_ZERO), m(0) {}
    DspFloat(long exponent, long mantissa) : e(exponent), m(mantissa) {}

    static void dsp_float_of_float(float f, long& e, long& m);
    // A NaN gives the NaN pair whatever fraction bits hold its payload.
    static void dsp_float_of_double(double d, long& e, long& m);
    static float float_of_dsp_float(long e, long m);
    static double double_of_dsp_float(long e, long m);
};

// Float to fixed-point fraction, rounded; saturates at the ends of -1.0 ..
// 0x7FFFFF / 2^23. NaN gives 0.
long dspf(float f);
// Fixed-point fraction (low 24 bits) to float, exact.
float fdsp(long l);
