#pragma once
// The library's own printf-style formatter. It appends to a caller's text
// buffer of at least 256 bytes and never lets the whole text grow beyond 255
// characters. The format has no width digits: every width, count and limit is
// an argument.
//
// Directives: '%', flags '0' '.' '^' in any order, then a letter (either case):
//   d long | i long, int width | k long | h long | p long, int digits |
//   x int (one character) | s text | n text | m text, int max |
//   l, r, c text, int width | u double [, int maxlen with '.'] |
//   f double, int width, int decimals [, int maxlen with '.'] |
//   e double [, int digits with '.']
// '^' selects double precision for u, f and e; '0' zero-fills i; '.' adds the
// extra argument of u, f and e and the cut mark 0xFA of m, l, r and c.
//
// The va_list functions read the types above from the argument list. C++
// callers use the variadic templates (form_string, form_a_string and the
// printff family), which convert every argument to the type of the directive
// position it fills, so an int can never be read where a long is expected.

#include <cstdarg>
#include <cstddef>
#include <limits>
#include <type_traits>

// Cut mark: the controller code page's ellipsis.
constexpr unsigned char kFormCutMark = 0xFA;
// Longest text the formatter produces; buffers hold one byte more.
constexpr int kFormMaxText = 255;

void do_form_a_string(const char* format, char* buffer, va_list args);
void do_form_string(const char* format, char* buffer, va_list args);

// One argument of the typed front end, kept with its own kind; the engine
// converts it to what the directive reads.
class FormArg {
  public:
    enum Kind { kNumber, kReal, kText };

    template <class T,
              std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value, int> = 0>
    FormArg(T v) : kind_(kNumber), number_(static_cast<long>(v)) {}
    FormArg(float v) : kind_(kReal), real_(v) {}
    FormArg(double v) : kind_(kReal), real_(v) {}
    FormArg(const char* t) : kind_(kText), text_(reinterpret_cast<const unsigned char*>(t)) {}
    FormArg(const unsigned char* t) : kind_(kText), text_(t) {}
    FormArg(const signed char* t)
        : kind_(kText), text_(reinterpret_cast<const unsigned char*>(t)) {}
    FormArg(std::nullptr_t) : kind_(kText), text_(nullptr) {}
    // Anything that offers its 8-bit text (the string types) formats as that text.
    template <class S,
              class = decltype(static_cast<const unsigned char*>(std::declval<const S&>().text()))>
    FormArg(const S& s) : kind_(kText), text_(s.text()) {}

    Kind kind() const { return kind_; }
    long asLong() const;
    int asInt() const;
    double asReal() const;
    const unsigned char* asText() const;

  private:
    Kind kind_;
    long number_ = 0;
    double real_ = 0;
    const unsigned char* text_ = nullptr;
};

// The engine over a list of typed arguments. Reading past the list, or a
// text where a number is read (and the reverse), is a programming error.
void form_a_string_args(const char* format, char* buffer, const FormArg* args, int count);
void form_string_args(const char* format, char* buffer, const FormArg* args, int count);

template <class... A> void form_string(const char* format, char* buffer, const A&... args) {
    const FormArg list[] = {FormArg(args)..., FormArg(nullptr)};
    form_string_args(format, buffer, list, static_cast<int>(sizeof...(A)));
}

template <class... A> void form_a_string(const char* format, char* buffer, const A&... args) {
    const FormArg list[] = {FormArg(args)..., FormArg(nullptr)};
    form_a_string_args(format, buffer, list, static_cast<int>(sizeof...(A)));
}

template <class... A>
void form_string(const char* format, unsigned char* buffer, const A&... args) {
    form_string(format, reinterpret_cast<char*>(buffer), args...);
}

template <class... A>
void form_a_string(const char* format, unsigned char* buffer, const A&... args) {
    form_a_string(format, reinterpret_cast<char*>(buffer), args...);
}
