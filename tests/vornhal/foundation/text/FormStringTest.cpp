// The formatter's directives, byte for byte, through the typed front end and
// through the C argument-list engine.
#include "FormString.h"
#include "XAStringForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Checks every directive of the formatter against exact expected bytes. It does this first through
// the typed form_string front end, then through do_form_string with a C argument list, where each
// argument must already have the type the directive reads. Each directive takes its value first
// and then any width, digit count or maxlen as further arguments, in that order, and a '.' flag
// asks for a cut mark. Later tests pin the 255-character limit, appending with form_a_string, null
// handling, argument conversion and the aborts on mismatched arguments. kCut holds the single byte
// that ends a text cut short by a '.' directive.
const std::string kCut(1, '\xFA');

// Formats into a 256-byte stack buffer, which is enough since output never exceeds 255 characters,
// and returns a copy as a std::string.
template <class... A> std::string form(const char* format, const A&... args) {
    char buf[256];
    form_string(format, buf, args...);
    return buf;
}

// Same as form, but through the argument-list engine, so callers must pass long for integer
// values, int for widths and counts, double for floats and const char* for texts, as the calls
// below do.
std::string vaForm(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    do_form_string(format, buf, ap);
    va_end(ap);
    return buf;
}

struct Case {
    const char* name;
    std::string got;
    std::string want;
};

// A field that is too narrow keeps its rightmost characters, so -12 in width 2 gives "12", and %d
// keeps only its last 11, so 123456789012 gives "23456789012". Unknown letters and digits after
// '%' print themselves and drop any flags read so far. Without '^' a float is narrowed to float
// first, so 1e300 under %f turns into Inf.
TEST(FormString, DirectiveTable) {
    const Case cases[] = {
        {"i width 6", form("%i", -12, 6), "   -12"},
        {"0i width 6", form("%0i", -12, 6), "000-12"},
        {"i width 2 loses sign", form("%i", -12, 2), "12"},
        {"k millions", form("%k", 1234567), "1,234,567"},
        {"k three digits", form("%k", 999), "999"},
        {"k negative", form("%k", -1000), "-1,000"},
        {"h", form("%h", 255), "000000FF"},
        {"p digits 0", form("%p", 255, 0), "F"},
        {"p digits 12", form("%p", 255, 12), "000000FF"},
        {"l pads", form("%l", "abc", 5), "abc  "},
        {"l cut mark", form("%.l", "abcdef", 4), "abc" + kCut},
        {"l drops leading blanks", form("%l", "  ab", 3), "ab "},
        {"r", form("%r", " ab ", 4), "  ab"},
        {"c", form("%c", "ab", 5), " ab  "},
        {"c difference 1", form("%c", "ab", 3), "ab "},
        {"r cut shows first", form("%r", "abcdef", 3), "abc"},
        {"c cut mark", form("%.c", "abcdef", 3), "ab" + kCut},
        {"n", form("%n", "  a b  "), "a b"},
        {"s null", form("%s", nullptr), ""},
        {"s", form("<%s>", "x y"), "<x y>"},
        {"percent", form("%%"), "%"},
        {"unknown letter", form("%q"), "q"},
        {"digits are no width", form("%5d", 1), "5d"},
        {"flags forgotten", form("%0.q|%d", 3), "q|3"},
        {"upper case letter", form("%D|%H", 10, 1), "10|00000001"},
        {"u 1.5", form("%u", 1.5), "1.5"},
        {"u 2.0", form("%u", 2.0), "2.0"},
        {"u 0.0", form("%u", 0.0), "0.0"},
        {"u exponent", form("%u", 1234567.0), "1.23457E+06"},
        {"u maxlen", form("%.u", 3.14159, 4), "3.14"},
        {"f", form("%f", 3.14159, 3, 2), "3.14"},
        {"f maxlen", form("%.f", 123.456, 5, 5, 6), "123.46"},
        {"f small negative", form("%f", -0.25, 1, 1), "-0.3"},
        {"e", form("%e", 1234.5), "1.23450E+03"},
        {"^e", form("%^e", 1234.5), "1.23450000000000E+003"},
        {".e digits", form("%.e", 1234.5, 2), "1.23E+03"},
        {"m cut mark", form("%.m", "abcdef", 3), "ab" + kCut},
        {"m keeps leading blanks", form("%m", "  abc", 3), "  a"},
        {"m fits", form("%.m", "ab", 3), "ab"},
        {"r width 0", form("x%.r", "abc", 0), "x"},
        {"x", form("%x%x", 'A', 0x142), "AB"},
        {"d", form("%d.%d.%d.%d", 192, 168, 0, 10), "192.168.0.10"},
        {"d negative", form("%d", -45), "-45"},
        {"d longer than 11", form("%d", 123456789012L), "23456789012"},
        {"d most negative", form("%d", std::numeric_limits<long>::min()), "36854775808"},
        {"i most negative", form("%i", std::numeric_limits<long>::min(), 20),
         "-9223372036854775808"},
        {"u NaN", form("%u", std::nan("")), "NaN"},
        {"^u infinity", form("%^u", -HUGE_VAL), "-Inf"},
        {"^f 1e300", form("%^f", 1e300, 3, 2), "1.00000000000000E+300"},
        {"f 1e300 narrowed", form("%f", 1e300, 3, 2), "Inf"},
        {"terminator after flags", form("ab%0"), "ab"},
    };
    // SCOPED_TRACE names the row in any failure, since all rows share one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// Formats into a local buffer with do_form_string and copies the text into an XAString.
XAString<unsigned char> formVa(const char* format, ...) {
    // Exercise the exported C argument-list Form of the string type.
    va_list ap;
    va_start(ap, format);
    char buf[256];
    do_form_string(format, buf, ap);
    va_end(ap);
    return XAString<unsigned char>(reinterpret_cast<const unsigned char*>(buf));
}

// %.f reads value, width, decimals and maxlen, so 1.375 with one decimal rounds to 1.4; a null
// format gives an empty string.
TEST(FormString, StringTypeFormKeepsTheArgumentList) {
    XAString<unsigned char> s = XAString<unsigned char>::Form(
        reinterpret_cast<const unsigned char*>("%d/%s/%.f"), 12L, "ab", 1.375, 1, 1, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.text())), "12/ab/1.4");
    EXPECT_TRUE(XAString<unsigned char>::Form(nullptr).empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(formVa("%k", 1000L).text())), "1,000");
}

TEST(FormString, ArgumentListEngineReadsThePartsTypes) {
    EXPECT_EQ(vaForm("%d|%i|%k", 7L, -12L, 6, 1234567L), "7|   -12|1,234,567");
    // Every argument is read with the type the directive expects: 'z' arrives promoted to int for
    // %x, and %p takes its digit count 2 as an int after the long value.
    EXPECT_EQ(vaForm("%h|%p|%x", 255L, 255L, 2, 'z'), "000000FF|FF|z");
    EXPECT_EQ(vaForm("%s|%.l|%r", "ab", "abcdef", 4, "x", 3), "ab|abc" + kCut + "|  x");
    EXPECT_EQ(vaForm("%u|%.f|%^e", 1.5, 123.456, 5, 5, 6, 1234.5),
              "1.5|123.46|1.23450000000000E+003");
    EXPECT_EQ(vaForm("%s", static_cast<const char*>(nullptr)), "");
}

// The target holds at most 255 characters: form_a_string appends after what is already there, and
// output stops at the limit wherever it falls.
TEST(FormString, AppendsAndNeverExceeds255Characters) {
    char buf[300];
    std::string pre(254, 'a');
    std::strcpy(buf, pre.c_str());
    form_a_string("%d", buf, 7);
    EXPECT_EQ(std::string(buf), pre + "7");
    form_a_string("%d", buf, 8); // already 255 characters
    EXPECT_EQ(std::string(buf), pre + "7");

    // Stops in the middle of a directive.
    std::strcpy(buf, std::string(253, 'b').c_str());
    // 253 characters leave room for two more, so 1234567 under %k gets only "1," of "1,234,567".
    form_a_string("%k", buf, 1234567);
    EXPECT_EQ(std::string(buf), std::string(253, 'b') + "1,");

    // A plain format of 300 characters is cut to 255 as well.
    form_string(std::string(300, 'c').c_str(), buf);
    EXPECT_EQ(std::string(buf), std::string(255, 'c'));

    // Widths beyond the buffer are clamped to it.
    form_string("%i", buf, 5, 100000);
    EXPECT_EQ(std::strlen(buf), 255u);
    form_string("%l", buf, "a", 1000);
    EXPECT_EQ(std::strlen(buf), 255u);
}

// A null format or a null buffer must return without writing; the last two calls pass by not
// crashing.
TEST(FormString, NullFormatOrBufferDoNothing) {
    char buf[256] = "keep";
    form_a_string(nullptr, buf);
    EXPECT_STREQ(buf, "keep");
    form_string(nullptr, buf);
    EXPECT_STREQ(buf, ""); // form_string empties the buffer first
    form_string("%d", static_cast<char*>(nullptr), 1);
    form_a_string("%d", static_cast<char*>(nullptr), 1);
}

TEST(FormString, TypedFrontEndConvertsEachArgument) {
    // Narrow integers reach the long positions, doubles the int positions.
    short s = -3;
    unsigned char uc = 200;
    // The %i value 5u becomes a long and its width 2.9 is truncated to the int 2, giving " 5".
    EXPECT_EQ(form("%d %d %i", s, uc, 5u, 2.9), "-3 200  5");
    // An int passed to %f becomes the double 2.0, printed with width 1 and one decimal.
    EXPECT_EQ(form("%f", 2, 1, 1), "2.0");
    EXPECT_EQ(form("%d", 1e30), "36854775807"); // saturates, keeps the last 11 characters
    const unsigned char utext[] = "u8";
    EXPECT_EQ(form("%s", utext), "u8");
    XAString<unsigned char> x(utext);
    // Unsigned char arrays and XAString values pass as texts; the empty XAString under %.l with
    // width 2 gives two blanks.
    EXPECT_EQ(form("<%s|%.l>", x, XAString<unsigned char>(), 2), "<u8|  >");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(xastring_form("%d-%s", 7, "x").text())),
              "7-x");
    EXPECT_TRUE(xastring_form(nullptr).empty());
    unsigned char ubuf[256];
    form_string("%h", ubuf, -1);
    EXPECT_STREQ(reinterpret_cast<char*>(ubuf), "FFFFFFFF");
}

// Too few arguments, or a number and a text swapped, abort with the quoted message, so the typed
// front end checks each argument against its directive.
TEST(FormStringDeathTest, MismatchedArgumentsAreProgrammingErrors) {
    EXPECT_DEATH(form("%d %d", 1), "too few arguments");
    EXPECT_DEATH(form("%s", 5), "a number passed where the format reads a text");
    EXPECT_DEATH(form("%d", "x"), "a text passed where the format reads a number");
}

} // namespace
