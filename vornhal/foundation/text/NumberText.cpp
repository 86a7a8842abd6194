/*
 * Turns integers into right-aligned decimal or fixed-width hexadecimal fields, and floats and
 * doubles into fixed-point, exponent or natural texts. Prec supplies each precision's digit
 * counts, rounding increment and power table. Digits are always built from unsigned 64-bit
 * integers, with fractions taken as integer groups. fixedText is the core and hands NaN,
 * infinities and huge magnitudes to expText. unfText picks places and decimals from the value's
 * decimal exponent, formats through fixedText, then strips the blanks and trailing zeros. Each
 * writer leaves a terminated text of at most 255 characters in the caller's buffer.
 */
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Every text fits a 256-byte buffer: at most this many characters.
constexpr int kMaxText = 255;
// Decimals are capped at 19 because kPow10U must hold 10^decimals as an unsigned 64-bit value;
// 10^19 still fits, 10^20 would not.
constexpr int kMaxDecimals = 19;

// Integer parts from here on no longer fit a signed 64-bit value; such
// numbers are shown in exponent form instead.
constexpr double kFixedLimit = 9.0e18;

// Indexed by a digit count k: 10^k is the first value needing k + 1 digits, so a group of k digits
// is capped at kPow10U[k] - 1.
const unsigned long long kPow10U[kMaxDecimals + 1] = {1ULL,
                                                      10ULL,
                                                      100ULL,
                                                      1000ULL,
                                                      10000ULL,
                                                      100000ULL,
                                                      1000000ULL,
                                                      10000000ULL,
                                                      100000000ULL,
                                                      1000000000ULL,
                                                      10000000000ULL,
                                                      100000000000ULL,
                                                      1000000000000ULL,
                                                      10000000000000ULL,
                                                      100000000000000ULL,
                                                      1000000000000000ULL,
                                                      10000000000000000ULL,
                                                      100000000000000000ULL,
                                                      1000000000000000000ULL,
                                                      10000000000000000000ULL};

// kExpDigits and kExpWidth are the fraction and exponent digits of the exponent form. kRoundUp is
// half a unit of its last digit (5e-6 for 5 digits, 5e-15 for 14). kUnfDigits minus the decimal
// exponent gives unfText's decimals, capped at kUnfMaxDecimals. Outside kUnfLow..kUnfHigh, unfText
// switches to the exponent form.
template <class T> struct Prec;
template <> struct Prec<float> {
    static constexpr bool kDouble = false;
    static constexpr int kExpDigits = 5;
    static constexpr int kExpWidth = 2;
    static constexpr int kUnfDigits = 5;
    static constexpr int kUnfMaxDecimals = 9;
    static constexpr float kRoundUp = 5e-6f;
    static constexpr float kUnfLow = 0.000999999f;
    static constexpr float kUnfHigh = 1e6f;
    static float pow10(int k) {
        static const float t[kMaxDecimals + 1] = {1e0f,  1e1f,  1e2f,  1e3f,  1e4f,  1e5f,  1e6f,
                                                  1e7f,  1e8f,  1e9f,  1e10f, 1e11f, 1e12f, 1e13f,
                                                  1e14f, 1e15f, 1e16f, 1e17f, 1e18f, 1e19f};
        return t[k];
    }
};
template <> struct Prec<double> {
    static constexpr bool kDouble = true;
    static constexpr int kExpDigits = 14;
    static constexpr int kExpWidth = 3;
    static constexpr int kUnfDigits = 14;
    static constexpr int kUnfMaxDecimals = 19;
    static constexpr double kRoundUp = 5e-15;
    static constexpr double kUnfLow = 0.000999999999999999;
    static constexpr double kUnfHigh = 1e9;
    static double pow10(int k) {
        static const double t[kMaxDecimals + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                   1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                   1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
        return t[k];
    }
};

int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// A value of 0 counts as one digit, matching the single '0' that writeField prints for it.
int digitCount(unsigned long long v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// The field of longtostr for a magnitude and a sign.
void writeField(char* buf, unsigned long long mag, bool negative, int width) {
    width = clampInt(width, 0, kMaxText);
    buf[width] = 0;
    int p = width;
    // Digits go right to left; when the field fills first, the remaining high digits are dropped,
    // and the sign with them: 12345 in width 3 gives "345", and width 0 gives the empty text.
    do {
        if (p == 0) return;
        buf[--p] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag != 0);
    // The sign takes the position left of the highest digit only if one is left: -42 in width 5
    // gives "  -42".
    if (p > 0) buf[--p] = negative ? '-' : ' ';
    while (p > 0)
        buf[--p] = ' ';
}

// Writes k digits of v with leading zeros.
char* putDigits(char* p, unsigned long long v, int k) {
    // Only the lowest k digits of v appear, highest first and padded with zeros: v = 7, k = 3
    // gives "007".
    for (int i = k - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return p + k;
}

// Text of NaN and infinities, with the sign position of a number.
bool nonFinite(char* buf, double x) {
    // The leading blank or '-' stands in a number's sign position, so these texts line up with
    // numbers.
    if (std::isnan(x)) {
        std::strcpy(buf, " NaN");
        return true;
    }
    if (std::isinf(x)) {
        std::strcpy(buf, x < 0 ? "-Inf" : " Inf");
        return true;
    }
    return false;
}

template <class T> char* expText(char* buf, T x, int digits) {
    using P = Prec<T>;
    if (nonFinite(buf, x)) return buf;
    // A digit count outside 1..kExpDigits falls back to the full kExpDigits.
    if (digits < 1 || digits > P::kExpDigits) digits = P::kExpDigits;
    char* p = buf;
    *p++ = x < 0 ? '-' : ' ';
    T ax = std::fabs(x);
    int e = 0;
    T m = 0;
    if (ax != 0) {
        // The exponent and the mantissa in [1, 10) are computed in double for both precisions:
        // 123.456 gives e = 2, md = 1.23456.
        e = static_cast<int>(std::floor(std::log10(static_cast<double>(ax))));
        // Very small doubles: 10^e itself would be subnormal, so scale first.
        double md = e < -290 ? (static_cast<double>(ax) * 1e30) / std::pow(10.0, e + 30)
                             : static_cast<double>(ax) / std::pow(10.0, e);
        // log10 may land one off next to a power of ten.
        if (md < 1) {
            md *= 10;
            --e;
        }
        // Half a unit of the last built digit makes the later truncation round to nearest: a float
        // mantissa 1.234567 becomes 1.234572 and shows as 1.23457.
        m = static_cast<T>(md) + P::kRoundUp;
        // Rounding can carry into a second integer digit: 9.999996 becomes 10.000001, rescaled to
        // 1.0000001 with e raised by one, so the float text is " 1.00000E+01".
        if (m >= 10) {
            m /= 10;
            ++e;
        }
    } else {
        // Zero keeps e = 0 and its mantissa truncates to zeros, giving " 0.00000E+00" for float.
        m = P::kRoundUp;
    }
    // The clamp keeps the lead a single digit 0 to 9.
    int ip = clampInt(static_cast<int>(m), 0, 9);
    T frac = m - static_cast<T>(ip);
    char fd[16];
    if (!P::kDouble) {
        // Float: five fraction digits in one integer, capped at 99999 so the group never grows a
        // sixth digit.
        unsigned long long g = static_cast<unsigned long long>(frac * static_cast<T>(100000));
        if (g > 99999) g = 99999;
        putDigits(fd, g, 5);
    } else {
        // Double: fourteen fraction digits as a nine-digit group and a five-digit group, the
        // second taken from what the first truncation left; each group is capped to its digit
        // count.
        T t = frac * static_cast<T>(1e9);
        unsigned long long g1 = static_cast<unsigned long long>(t);
        if (g1 > 999999999ULL) g1 = 999999999ULL;
        T rest = t - static_cast<T>(g1);
        if (rest < 0) rest = 0;
        unsigned long long g2 = static_cast<unsigned long long>(rest * static_cast<T>(100000));
        if (g2 > 99999) g2 = 99999;
        putDigits(putDigits(fd, g1, 9), g2, 5);
    }
    *p++ = static_cast<char>('0' + ip);
    *p++ = '.';
    // Only the first digits of the five or fourteen fraction digits built are copied.
    std::memcpy(p, fd, static_cast<size_t>(digits));
    p += digits;
    *p++ = 'E';
    *p++ = e < 0 ? '-' : '+';
    // The exponent's magnitude is padded to kExpWidth digits: e = -5 gives "E-05" for float and
    // "E-005" for double.
    p = putDigits(p, static_cast<unsigned long long>(e < 0 ? -e : e), P::kExpWidth);
    *p = 0;
    return buf;
}

// Half a unit of the last decimal, added away from zero, so that the truncations that follow
// round: 2.346 with 2 decimals becomes 2.351 and shows as 2.35, and -2.346 shows as -2.35.
template <class T> T roundTo(T x, int decimals) {
    T half = static_cast<T>(0.5) / Prec<T>::pow10(decimals);
    return x >= 0 ? x + half : x - half;
}

template <class T> char* fixedText(char* buf, T x, int width, int decimals, int maxlen) {
    using P = Prec<T>;
    if (nonFinite(buf, x)) return buf;
    T ax = std::fabs(x);
    // Integer parts from kFixedLimit up take the full-precision exponent form, whatever the width
    // and decimals.
    if (static_cast<double>(ax) >= kFixedLimit) return expText(buf, x, P::kExpDigits);
    decimals = clampInt(decimals, 0, kMaxDecimals);
    int places;
    // Without maxlen, width is the number of integer digit places; the field written is one wider,
    // for the sign position.
    if (maxlen < 1) {
        places = width;
    } else {
        // With maxlen, decimals shrink until the integer digits, a '-' if negative, '.' and the
        // decimals fit maxlen; a positive value's blank is not counted. For example, 3.14159 with
        // maxlen 5 and 4 decimals keeps 3 decimals and gives " 3.142".
        int n = digitCount(static_cast<unsigned long long>(ax));
        int s = x < 0 ? 1 : 0;
        decimals = std::min(std::max(maxlen - 2 - s - (n - 1), 0), decimals);
        places = n;
        // Rounding may add an integer digit, which costs one more decimal. 9.996 with maxlen 4
        // first keeps 2 decimals and rounds to two integer digits, so decimals drop to 1 and the
        // text is " 10.0".
        int n2 = digitCount(static_cast<unsigned long long>(std::fabs(roundTo(x, decimals))));
        if (n2 > n) {
            decimals = std::min(std::max(maxlen - 2 - s - (n2 - 1), 0), decimals);
            places = n2;
        }
    }
    // Room for the sign position, '.' and the decimals within 255 characters.
    int room = kMaxText - 1 - (decimals > 0 ? decimals + 1 : 0);
    places = clampInt(places, 0, room);

    T r = roundTo(x, decimals);
    long long i = static_cast<long long>(r); // truncates toward zero
    T f = r - static_cast<T>(i);
    // The magnitude is negated in unsigned arithmetic, so no signed overflow can occur.
    unsigned long long mag =
        i < 0 ? 0ULL - static_cast<unsigned long long>(i) : static_cast<unsigned long long>(i);
    writeField(buf, mag, i < 0, places + 1);
    int len = places + 1;
    // A negative value whose integer part truncates to 0 gets no sign from writeField, so '-' goes
    // into the blank just left of the '0': -0.4 with width 2 and 1 decimal gives " -0.4".
    if (f < 0 && i == 0) {
        int first = 0;
        while (first < len && buf[first] == ' ')
            ++first;
        if (first > 0) buf[first - 1] = '-';
    }
    if (decimals >= 1) {
        char* p = buf + len;
        *p++ = '.';
        T af = std::fabs(f);
        if (!P::kDouble) {
            // Float: all decimals come from one multiplication, capped at 10^decimals - 1 so they
            // never spill an extra digit.
            unsigned long long v = static_cast<unsigned long long>(af * P::pow10(decimals));
            if (v >= kPow10U[decimals]) v = kPow10U[decimals] - 1;
            p = putDigits(p, v, decimals);
        } else {
            int left = decimals;
            T rest = af;
            // Double: up to nine decimals at a time, each group from the remainder the previous
            // truncation left; every group stays below 10^9, well inside the integers a double
            // holds exactly.
            while (left > 0) {
                int k = left < 9 ? left : 9;
                T t = rest * P::pow10(k);
                unsigned long long g = static_cast<unsigned long long>(t);
                if (g >= kPow10U[k]) g = kPow10U[k] - 1;
                p = putDigits(p, g, k);
                rest = t - static_cast<T>(g);
                if (rest < 0) rest = 0;
                left -= k;
            }
        }
        *p = 0;
    }
    return buf;
}

template <class T> char* unfText(char* buf, T x) {
    using P = Prec<T>;
    if (nonFinite(buf, x)) return buf;
    T ax = std::fabs(x);
    // Zero never takes the exponent form; other magnitudes at or below kUnfLow, or at or above
    // kUnfHigh, do.
    if (x != 0 && (ax <= P::kUnfLow || ax >= P::kUnfHigh)) return expText(buf, x, P::kExpDigits);
    int places = 1;
    int decimals = 0;
    if (x != 0) {
        // places counts integer digits (1 below 1), and decimals are kUnfDigits minus the decimal
        // exponent. About kUnfDigits + 1 significant digits show: float 123.456 has e = 2, places
        // 3 and decimals 3, giving "123.456".
        int e = static_cast<int>(std::floor(std::log10(static_cast<double>(ax))));
        // log10 may land one off next to a power of ten.
        double pe = std::pow(10.0, e);
        if (static_cast<double>(ax) >= pe * 10)
            ++e;
        else if (static_cast<double>(ax) < pe)
            --e;
        places = e < 0 ? 1 : e + 1;
        decimals = clampInt(P::kUnfDigits - e, 0, P::kUnfMaxDecimals);
    }
    // One place more than the digits need, so that a carry of the rounding
    // (999999.5 becoming 1000000) never pushes the sign out of the field.
    char tmp[kMaxText + 1];
    fixedText(tmp, x, places + 1, decimals, 0);
    const char* s = tmp;
    // The field's leading blanks, including a positive value's sign position, are removed; a '-'
    // stays.
    while (*s == ' ')
        ++s;
    size_t n = std::strlen(s);
    std::memmove(buf, s, n + 1);
    // Without decimals ".0" is appended: zero gives "0.0" and float 123456 gives "123456.0".
    if (decimals == 0) {
        std::strcpy(buf + n, ".0");
    } else {
        char* dot = std::strchr(buf, '.');
        if (dot) {
            char* end = buf + n;
            // Trailing zeros go but one digit stays after '.': 2.50000 becomes 2.5 and 3.00000
            // becomes 3.0.
            while (end > dot + 2 && end[-1] == '0')
                --end;
            *end = 0;
        }
    }
    return buf;
}

} // namespace

char* longtostr(char* buffer, long value, int width) {
    // Negating in unsigned arithmetic keeps the most negative long valid.
    unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                       : static_cast<unsigned long long>(value);
    writeField(buffer, mag, value < 0, width);
    return buffer;
}

char* longtohex(char* buffer, long value, int width) {
    width = clampInt(width, 0, kMaxText);
    unsigned long long v = static_cast<unsigned long long>(value);
    for (int i = 0; i < width; ++i) {
        // Positions beyond a 64-bit value's 16 digits are '0', and the check keeps the shift below
        // 64. Negative values show their two's-complement bits: -1 in width 4 gives "FFFF".
        unsigned d = i < 16 ? static_cast<unsigned>((v >> (4 * i)) & 0xF) : 0;
        buffer[width - 1 - i] = "0123456789ABCDEF"[d];
    }
    buffer[width] = 0;
    return buffer;
}

// The float instances round and extract digits in float arithmetic, with float's constants from
// Prec.
char* floattostr(char* buffer, float value, int width, int decimals, int maxlen) {
    return fixedText(buffer, value, width, decimals, maxlen);
}

char* doubletostr(char* buffer, double value, int width, int decimals, int maxlen) {
    return fixedText(buffer, value, width, decimals, maxlen);
}

char* floattostrexp(char* buffer, float value, int digits) {
    return expText(buffer, value, digits);
}

char* doubletostrexp(char* buffer, double value, int digits) {
    return expText(buffer, value, digits);
}

char* floattostrunf(char* buffer, float value) {
    return unfText(buffer, value);
}

char* doubletostrunf(char* buffer, double value) {
    return unfText(buffer, value);
}
