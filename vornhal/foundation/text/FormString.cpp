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

void formCore(const char* format, char* buffer, ArgSource& args) {
    if (!format || !buffer) return;
    size_t used = strnlen(buffer, kFormMaxText);
    if (used >= static_cast<size_t>(kFormMaxText)) return;
    Out out(buffer + used, kFormMaxText - static_cast<int>(used));
    char num[kFormMaxText + 1];
    const char* f = format;
    while (*f && !out.full()) {
        char c = *f++;
        if (c != '%') {
            out.put(static_cast<unsigned char>(c));
            continue;
        }
        bool zero = false, dot = false, hat = false;
        for (;; ++f) {
            if (*f == '0')
                zero = true;
            else if (*f == '.')
                dot = true;
            else if (*f == '^')
                hat = true;
            else
                break;
        }
        char letter = *f;
        if (!letter) break;
        ++f;
        char lower = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter + 32) : letter;
        switch (lower) {
        case 'd':
            longtostr(num, args.nextLong(), 11);
            out.put(skipBlanks(num));
            break;
        case 'i': {
            long v = args.nextLong();
            longtostr(num, v, clampWidth(args.nextInt()));
            if (zero)
                for (char* p = num; *p; ++p)
                    if (*p == ' ') *p = '0';
            out.put(num);
            break;
        }
        case 'k': {
            long v = args.nextLong();
            unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                           : static_cast<unsigned long long>(v);
            unsigned long low = static_cast<unsigned long>(mag & 0xFFFFFFFFULL);
            char digits[16];
            int n = 0;
            do {
                digits[n++] = static_cast<char>('0' + low % 10);
                low /= 10;
            } while (low);
            if (v < 0) out.put('-');
            for (int i = n - 1; i >= 0; --i) {
                out.put(static_cast<unsigned char>(digits[i]));
                if (i > 0 && i % 3 == 0) out.put(',');
            }
            break;
        }
        case 'h':
            out.put(longtohex(num, args.nextLong(), 8));
            break;
        case 'p': {
            long v = args.nextLong();
            int digits = args.nextInt();
            digits = digits < 1 ? 1 : (digits > 8 ? 8 : digits);
            out.put(longtohex(num, v, digits));
            break;
        }
        case 'x':
            out.put(static_cast<unsigned char>(args.nextInt() & 0xFF));
            break;
        case 's':
            out.put(reinterpret_cast<const char*>(orEmpty(args.nextText())));
            break;
        case 'n': {
            const unsigned char* s;
            long n;
            trimmed(orEmpty(args.nextText()), s, n);
            out.field(s, n, false);
            break;
        }
        case 'm': {
            const unsigned char* t = orEmpty(args.nextText());
            int max = args.nextInt();
            if (max <= 0) break;
            long len = boundedLength(t, static_cast<long>(max) + 1);
            long n = len < max ? len : max;
            out.field(t, n, dot && len > max);
            break;
        }
        case 'l': {
            const unsigned char* t = orEmpty(args.nextText());
            int w = args.nextInt();
            if (w <= 0) break;
            while (*t == ' ')
                ++t;
            long len = boundedLength(t, static_cast<long>(w) + 1);
            if (len > w) {
                out.field(t, w, dot);
            } else {
                out.field(t, len, false);
                out.blanks(w - len);
            }
            break;
        }
        case 'r':
        case 'c': {
            const unsigned char* s;
            long len;
            trimmed(orEmpty(args.nextText()), s, len);
            int w = args.nextInt();
            if (w <= 0) break;
            if (len > w) {
                out.field(s, w, dot);
            } else {
                long before = lower == 'r' ? w - len : (w - len) / 2;
                out.blanks(before);
                out.field(s, len, false);
                out.blanks(w - len - before);
            }
            break;
        }
        case 'u': {
            double x = args.nextReal();
            int maxlen = dot ? args.nextInt() : 0;
            if (dot && std::fabs(x) < 1e11 && maxlen >= 1) {
                if (hat)
                    doubletostr(num, x, 10, 10, maxlen);
                else
                    floattostr(num, narrow(x), 10, 10, maxlen);
            } else if (hat) {
                doubletostrunf(num, x);
            } else {
                floattostrunf(num, narrow(x));
            }
            out.put(skipBlanks(num));
            break;
        }
        case 'f': {
            double x = args.nextReal();
            int width = args.nextInt();
            int decimals = args.nextInt();
            int maxlen = dot ? args.nextInt() : 0;
            if (hat)
                doubletostr(num, x, clampWidth(width), decimals, maxlen);
            else
                floattostr(num, narrow(x), clampWidth(width), decimals, maxlen);
            out.put(skipBlanks(num));
            break;
        }
        case 'e': {
            double x = args.nextReal();
            int digits = dot ? args.nextInt() : (hat ? 14 : 0);
            if (hat)
                doubletostrexp(num, x, digits);
            else
                floattostrexp(num, narrow(x), digits);
            out.put(skipBlanks(num));
            break;
        }
        default:
            out.put(static_cast<unsigned char>(letter));
            break;
        }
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
