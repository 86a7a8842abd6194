// Number texts: fields, hexadecimal digits, fixed-point, exponent and natural forms.
#include "NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Pins the number-to-text routines to exact strings. These cover signed and hexadecimal integer
// fields, fixed-point floats and doubles with width, decimals and maxlen, exponent forms, and the
// natural form that picks fixed or exponent notation by magnitude. Each helper formats into its
// own 256-byte buffer and returns a copy, so every table row is independent. Beyond the table,
// fields are checked to stay within 255 characters, and a randomised run feeds arbitrary values
// and sizes to every routine.
struct Case {
    const char* name;
    std::string got;
    const char* want;
};

std::string lts(long v, int w) {
    char b[256];
    return longtostr(b, v, w);
}
std::string lth(long v, int w) {
    char b[256];
    return longtohex(b, v, w);
}
std::string fts(float v, int w, int d, int l) {
    char b[256];
    return floattostr(b, v, w, d, l);
}
std::string dts(double v, int w, int d, int l) {
    char b[256];
    return doubletostr(b, v, w, d, l);
}
std::string fexp(float v, int d) {
    char b[256];
    return floattostrexp(b, v, d);
}
std::string dexp(double v, int d) {
    char b[256];
    return doubletostrexp(b, v, d);
}
// The natural form prints fixed notation with at least one decimal and no leading blank, and
// outside its range it switches to exponent form with a leading blank. So 0.001 stays fixed while
// 0.0009 does not, and floats switch at 1234567 while doubles keep 123456789 and switch at 1e9.
std::string funf(float v) {
    char b[256];
    return floattostrunf(b, v);
}
std::string dunf(double v) {
    char b[256];
    return doubletostrunf(b, v);
}

// Integer fields are right-aligned and keep their rightmost characters, so 12345 in width 3 gives
// "345". The fixed-point forms put a sign position before integer digits padded to width, so
// 3.14159 with width 3 gives a blank, then "  3". A maxlen cuts decimals to fit: 123.456 in 6
// characters keeps two, or one when a minus takes the sign place, and 9.96 rounds up to " 10".
// Float exponents have two digits and double exponents three; a digit count of 0 means five for
// floats and fourteen for doubles.
TEST(NumberText, Table) {
    const Case cases[] = {
        {"longtostr field", lts(-12, 6), "   -12"},
        {"longtostr sign lost", lts(-12, 2), "12"},
        {"longtostr digits lost", lts(12345, 3), "345"},
        {"longtostr zero", lts(0, 3), "  0"},
        {"longtostr width 0", lts(5, 0), ""},
        {"longtostr most negative", lts(std::numeric_limits<long>::min(), 21),
         " -9223372036854775808"},
        {"longtohex", lth(0x1A2B, 6), "001A2B"},
        {"longtohex low bits", lth(0x1A2B, 2), "2B"},
        {"longtohex negative", lth(-1, 16), "FFFFFFFFFFFFFFFF"},
        {"longtohex beyond 64 bits", lth(-1, 18), "00FFFFFFFFFFFFFFFF"},
        {"floattostr", fts(3.14159f, 3, 2, 0), "   3.14"},
        {"floattostr maxlen", fts(123.456f, 5, 5, 6), " 123.46"},
        {"floattostr maxlen negative", fts(-123.456f, 5, 5, 6), "-123.5"},
        {"floattostr carry widens", fts(9.96f, 1, 3, 3), " 10"},
        {"floattostr negative fraction", fts(-0.25f, 1, 1, 0), "-0.3"},
        {"floattostr no decimals", fts(2.5f, 2, 0, 0), "  3"},
        {"doubletostr 19 decimals", dts(0.5, 1, 19, 0), " 0.5000000000000000000"},
        {"doubletostr groups", dts(1.0 / 3, 1, 12, 0), " 0.333333333333"},
        {"doubletostr NaN", dts(std::nan(""), 5, 2, 0), " NaN"},
        {"doubletostr huge", dts(1e300, 5, 2, 0), " 1.00000000000000E+300"},
        {"floattostr infinity", fts(-INFINITY, 5, 2, 0), "-Inf"},
        {"floattostrexp", fexp(1234.5f, 0), " 1.23450E+03"},
        {"floattostrexp digits", fexp(-0.015f, 2), "-1.50E-02"},
        {"floattostrexp zero", fexp(0.0f, 3), " 0.000E+00"},
        {"floattostrexp tiny", fexp(1e-45f, 1), " 1.4E-45"},
        {"doubletostrexp", dexp(1234.5, 0), " 1.23450000000000E+003"},
        {"doubletostrexp subnormal", dexp(5e-324, 3), " 4.940E-324"},
        {"doubletostrexp power of ten", dexp(1000.0, 2), " 1.00E+003"},
        {"floattostrunf 1.5", funf(1.5f), "1.5"},
        {"floattostrunf 2", funf(2.0f), "2.0"},
        {"floattostrunf 0", funf(0.0f), "0.0"},
        {"floattostrunf exponent", funf(1234567.0f), " 1.23457E+06"},
        {"floattostrunf small", funf(0.001f), "0.001"},
        {"floattostrunf below", funf(0.0009f), " 9.00000E-04"},
        {"floattostrunf negative", funf(-42.25f), "-42.25"},
        {"floattostrunf carry keeps sign", funf(-999999.5f), "-1000000.0"},
        {"doubletostrunf", dunf(123456789.0), "123456789.0"},
        {"doubletostrunf exponent", dunf(1e9), " 1.00000000000000E+009"},
        {"doubletostrunf fraction", dunf(0.1), "0.1"},
        {"doubletostrunf NaN", dunf(std::nan("")), " NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// Widths are clamped to the 255-character limit and decimals above 19 to 19, and a negative width
// gives an empty text.
TEST(NumberText, FieldsAreClampedToTheBuffer) {
    char b[256];
    EXPECT_EQ(std::string(longtostr(b, 1, 1000)).size(), 255u);
    EXPECT_EQ(std::string(longtohex(b, 1, 1000)).size(), 255u);
    EXPECT_EQ(std::string(doubletostr(b, 1.5, 1000, 19, 0)).size(), 255u);
    EXPECT_EQ(std::string(doubletostr(b, 1.5, 1, 40, 0)), " 1.5000000000000000000");
    EXPECT_EQ(std::string(longtostr(b, 1, -4)), "");
}

// Any value, width, decimals and maxlen give a terminated text within the
// buffer (and, under the sanitizers, no undefined behaviour).
TEST(NumberText, AnyInputStaysWithinTheBuffer) {
    std::mt19937_64 rng(12345);
    const double specials[] = {0.0,
                               -0.0,
                               1e300,
                               -1e300,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::nan(""),
                               9.2233720368547758e18,
                               -9.2233720368547758e18,
                               0.5,
                               -0.5};
    // A buffer larger than 256 bytes lets the strlen check see output that runs past 255
    // characters.
    char b[300];
    auto check = [&](const char* text) { ASSERT_LE(std::strlen(text), 255u); };
    for (int i = 0; i < 20000; ++i) {
        double v;
        if (i < 13) {
            v = specials[i];
        } else {
            uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
        }
        int w = static_cast<int>(rng() % 600) - 100;
        int d = static_cast<int>(rng() % 60) - 10;
        int l = static_cast<int>(rng() % 600) - 100;
        // Finite doubles beyond float range are clamped to 3e38 before conversion, since
        // converting an out-of-range double to float is undefined; infinities and NaNs convert as
        // they are.
        float f = std::isfinite(v) && std::fabs(v) > 3e38 ? 3e38f : static_cast<float>(v);
        check(doubletostr(b, v, w, d, l));
        check(floattostr(b, f, w, d, l));
        check(doubletostrexp(b, v, d));
        check(floattostrexp(b, f, d));
        check(doubletostrunf(b, v));
        check(floattostrunf(b, f));
        long n = static_cast<long>(rng());
        check(longtostr(b, n, w));
        check(longtohex(b, n, w));
    }
}

} // namespace
