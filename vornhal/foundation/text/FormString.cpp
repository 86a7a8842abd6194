#include "FormString.h"

#include "NumberText.h"
#include "VxAssert.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Where the engine takes its arguments from: a C argument list or a typed list.
class ArgSource {
  public:
    virtual ~ArgSource() = default;
    virtual long nextLong() = 0;
    virtual int nextInt() = 0;
    virtual double nextReal() = 0;
    virtual const unsigned char* nextText() = 0;
};

class VaSource : public ArgSource {
  public:
    explicit VaSource(va_list args) { va_copy(ap_, args); }
    ~VaSource() override { va_end(ap_); }
    long nextLong() override { return va_arg(ap_, long); }
    int nextInt() override { return va_arg(ap_, int); }
    double nextReal() override { return va_arg(ap_, double); }
    const unsigned char* nextText() override { return va_arg(ap_, const unsigned char*); }

  private:
    va_list ap_;
};

class ListSource : public ArgSource {
  public:
    ListSource(const FormArg* args, int count) : args_(args), count_(count) {}
    long nextLong() override { return next().asLong(); }
    int nextInt() override { return next().asInt(); }
    double nextReal() override { return next().asReal(); }
    const unsigned char* nextText() override { return next().asText(); }

  private:
    const FormArg& next() {
        VX_ASSERT_TEXT(index_ < count_, "too few arguments for the format");
        return args_[index_++];
    }
    const FormArg* args_;
    int count_;
    int index_ = 0;
};

// Appends characters while room is left; at 0 room the engine stops.
class Out {
  public:
    Out(char* p, int room) : p_(p), room_(room) {}
    bool full() const { return room_ <= 0; }
    void put(unsigned char c) {
        if (room_ <= 0) return;
        *p_++ = static_cast<char>(c);
        --room_;
    }
    void put(const char* s) {
        while (*s && room_ > 0)
            put(static_cast<unsigned char>(*s++));
    }
    // n characters of s; with the cut mark the last of them becomes 0xFA.
    void field(const unsigned char* s, long n, bool cut) {
        for (long i = 0; i < n && room_ > 0; ++i)
            put(cut && i == n - 1 ? kFormCutMark : s[i]);
    }
    void blanks(long n) {
        for (long i = 0; i < n && room_ > 0; ++i)
            put(' ');
    }
    void finish() { *p_ = 0; }

  private:
    char* p_;
    int room_;
};

const unsigned char kEmpty[1] = {0};

const unsigned char* orEmpty(const unsigned char* t) {
    return t ? t : kEmpty;
}

const char* skipBlanks(const char* s) {
    while (*s == ' ')
        ++s;
    return s;
}

long boundedLength(const unsigned char* t, long limit) {
    long n = 0;
    while (n < limit && t[n])
        ++n;
    return n;
}

// The text without leading and trailing blanks.
void trimmed(const unsigned char* t, const unsigned char*& start, long& len) {
    while (*t == ' ')
        ++t;
    long n = static_cast<long>(std::strlen(reinterpret_cast<const char*>(t)));
    while (n > 0 && t[n - 1] == ' ')
        --n;
    start = t;
    len = n;
}

float narrow(double x) {
    if (std::isnan(x)) return static_cast<float>(x);
    if (x > FLT_MAX) return HUGE_VALF;
    if (x < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(x);
}

int clampWidth(int w) {
    return w < 0 ? 0 : (w > kFormMaxText ? kFormMaxText : w);
}

// The flags of one directive.
struct Flags {
    bool zero = false; // '0': zero-fill i
    bool dot = false;  // '.': the extra argument of u, f, e; the cut mark of m, l, r, c
    bool hat = false;  // '^': double precision for u, f, e
};

// A number routine's text without its leading blanks.
void putNumber(Out& out, const char* num) {
    out.put(skipBlanks(num));
}

// d: the decimal text in an 11-character field, blanks dropped.
void formDecimal(ArgSource& args, Out& out) {
    char num[kFormMaxText + 1];
    longtostr(num, args.nextLong(), 11);
    putNumber(out, num);
}

// i: the value in a field of the given width, blanks kept or made '0'.
void formInteger(const Flags& flags, ArgSource& args, Out& out) {
    char num[kFormMaxText + 1];
    long value = args.nextLong();
    longtostr(num, value, clampWidth(args.nextInt()));
    if (flags.zero)
        for (char* digit = num; *digit; ++digit)
            if (*digit == ' ') *digit = '0';
    out.put(num);
}

// k: the low 32 bits of the magnitude in groups of three digits.
void formGrouped(ArgSource& args, Out& out) {
    long value = args.nextLong();
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    unsigned long low = static_cast<unsigned long>(magnitude & 0xFFFFFFFFULL);
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + low % 10);
        low /= 10;
    } while (low);
    if (value < 0) out.put('-');
    for (int i = count - 1; i >= 0; --i) {
        out.put(static_cast<unsigned char>(digits[i]));
        if (i > 0 && i % 3 == 0) out.put(',');
    }
}

// h: 8 hexadecimal digits; p: as many as its argument asks, 1 to 8.
void formHex(char letter, ArgSource& args, Out& out) {
    char num[kFormMaxText + 1];
    long value = args.nextLong();
    int digits = 8;
    if (letter == 'p') {
        digits = args.nextInt();
        digits = digits < 1 ? 1 : (digits > 8 ? 8 : digits);
    }
    out.put(longtohex(num, value, digits));
}

enum class Align { kNone, kLeft, kRight, kCentre };

// len characters of text in a field of width: a longer text shows its first
// width characters (the last one the cut mark when asked), a shorter one is
// padded with blanks as align says (kNone: not padded). A field of width 0
// or less writes nothing.
void putField(Out& out, const unsigned char* text, long len, int width, Align align, bool cut) {
    if (width <= 0) return;
    if (len > width) {
        out.field(text, width, cut);
        return;
    }
    const long pad = width - len;
    const long before = align == Align::kRight ? pad : (align == Align::kCentre ? pad / 2 : 0);
    const long after = align == Align::kNone ? 0 : pad - before;
    out.blanks(before);
    out.field(text, len, false);
    out.blanks(after);
}

// m (at most max characters), l (left-aligned, leading blanks dropped),
// r and c (right-aligned and centred, trimmed).
void formTextField(char letter, const Flags& flags, ArgSource& args, Out& out) {
    const unsigned char* text = orEmpty(args.nextText());
    long len = 0;
    if (letter == 'r' || letter == 'c') {
        trimmed(text, text, len);
    } else if (letter == 'l') {
        while (*text == ' ')
            ++text;
    }
    const int width = args.nextInt();
    if (letter == 'm' || letter == 'l') len = boundedLength(text, static_cast<long>(width) + 1);
    const Align align = letter == 'm'   ? Align::kNone
                        : letter == 'l' ? Align::kLeft
                        : letter == 'r' ? Align::kRight
                                        : Align::kCentre;
    putField(out, text, len, width, align, flags.dot);
}

// n: the text without leading and trailing blanks.
void formTrimmed(ArgSource& args, Out& out) {
    const unsigned char* text;
    long len;
    trimmed(orEmpty(args.nextText()), text, len);
    out.field(text, len, false);
}

// u: the shortest natural text, or with '.' a fixed-point text of at most
// maxlen characters for magnitudes below 1e11.
void formNatural(const Flags& flags, ArgSource& args, Out& out) {
    char num[kFormMaxText + 1];
    double x = args.nextReal();
    int maxlen = flags.dot ? args.nextInt() : 0;
    if (flags.dot && std::fabs(x) < 1e11 && maxlen >= 1) {
        if (flags.hat)
            doubletostr(num, x, 10, 10, maxlen);
        else
            floattostr(num, narrow(x), 10, 10, maxlen);
    } else if (flags.hat) {
        doubletostrunf(num, x);
    } else {
        floattostrunf(num, narrow(x));
    }
    putNumber(out, num);
}

// f: fixed point with width, decimals and (with '.') maxlen.
void formFixed(const Flags& flags, ArgSource& args, Out& out) {
    char num[kFormMaxText + 1];
    double x = args.nextReal();
    int width = args.nextInt();
    int decimals = args.nextInt();
    int maxlen = flags.dot ? args.nextInt() : 0;
    if (flags.hat)
        doubletostr(num, x, clampWidth(width), decimals, maxlen);
    else
        floattostr(num, narrow(x), clampWidth(width), decimals, maxlen);
    putNumber(out, num);
}

// e: exponent form with (with '.') the given fraction digits.
void formExponent(const Flags& flags, ArgSource& args, Out& out) {
    char num[kFormMaxText + 1];
    double x = args.nextReal();
    int digits = flags.dot ? args.nextInt() : (flags.hat ? 14 : 0);
    if (flags.hat)
        doubletostrexp(num, x, digits);
    else
        floattostrexp(num, narrow(x), digits);
    putNumber(out, num);
}

// Reads the flags of a directive; format is just past its '%'.
Flags readFlags(const char*& format) {
    Flags flags;
    for (;; ++format) {
        if (*format == '0')
            flags.zero = true;
        else if (*format == '.')
            flags.dot = true;
        else if (*format == '^')
            flags.hat = true;
        else
            return flags;
    }
}

// x: one character, the low 8 bits.
void formChar(ArgSource& args, Out& out) {
    out.put(static_cast<unsigned char>(args.nextInt() & 0xFF));
}

// s: the text.
void formText(ArgSource& args, Out& out) {
    out.put(reinterpret_cast<const char*>(orEmpty(args.nextText())));
}

// One directive's text; a letter that is no directive is written unchanged.
void formDirective(char letter, const Flags& flags, ArgSource& args, Out& out) {
    const char lower = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter + 32) : letter;
    switch (lower) {
    case 'd':
        return formDecimal(args, out);
    case 'i':
        return formInteger(flags, args, out);
    case 'k':
        return formGrouped(args, out);
    case 'h':
    case 'p':
        return formHex(lower, args, out);
    case 'x':
        return formChar(args, out);
    case 's':
        return formText(args, out);
    case 'n':
        return formTrimmed(args, out);
    case 'm':
    case 'l':
    case 'r':
    case 'c':
        return formTextField(lower, flags, args, out);
    case 'u':
        return formNatural(flags, args, out);
    case 'f':
        return formFixed(flags, args, out);
    case 'e':
        return formExponent(flags, args, out);
    default:
        return out.put(static_cast<unsigned char>(letter));
    }
}

void formCore(const char* format, char* buffer, ArgSource& args) {
    if (!format || !buffer) return;
    size_t used = strnlen(buffer, kFormMaxText);
    if (used >= static_cast<size_t>(kFormMaxText)) return;
    Out out(buffer + used, kFormMaxText - static_cast<int>(used));
    while (*format && !out.full()) {
        char c = *format++;
        if (c != '%') {
            out.put(static_cast<unsigned char>(c));
            continue;
        }
        const Flags flags = readFlags(format);
        const char letter = *format;
        if (!letter) break; // a terminator in place of the letter ends the output
        ++format;
        formDirective(letter, flags, args, out);
    }
    out.finish();
}

} // namespace

long FormArg::asLong() const {
    VX_ASSERT_TEXT(kind_ != kText, "a text passed where the format reads a number");
    if (kind_ == kNumber) return number_;
    if (std::isnan(real_)) return 0;
    if (real_ >= 9.2e18) return std::numeric_limits<long>::max();
    if (real_ <= -9.2e18) return std::numeric_limits<long>::min();
    return static_cast<long>(real_);
}

int FormArg::asInt() const {
    long v = asLong();
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

double FormArg::asReal() const {
    VX_ASSERT_TEXT(kind_ != kText, "a text passed where the format reads a number");
    return kind_ == kReal ? real_ : static_cast<double>(number_);
}

const unsigned char* FormArg::asText() const {
    VX_ASSERT_TEXT(kind_ == kText, "a number passed where the format reads a text");
    return text_;
}

void do_form_a_string(const char* format, char* buffer, va_list args) {
    VaSource source(args);
    formCore(format, buffer, source);
}

void do_form_string(const char* format, char* buffer, va_list args) {
    if (!buffer) return;
    buffer[0] = 0;
    do_form_a_string(format, buffer, args);
}

void form_a_string_args(const char* format, char* buffer, const FormArg* args, int count) {
    ListSource source(args, count);
    formCore(format, buffer, source);
}

void form_string_args(const char* format, char* buffer, const FormArg* args, int count) {
    if (!buffer) return;
    buffer[0] = 0;
    form_a_string_args(format, buffer, args, count);
}
