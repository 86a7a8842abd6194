// XAString sharing and operations, path names, the smart compare and sort,
// and the byte routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ByteRoutines.h"
#include "GArray.h"
#include "TextHelpers.h"
#include "XAString.h"

namespace {

using S = XAString<unsigned char>;
using W = XAString<unsigned short>;

// Tests XAString<unsigned char> and XAString<unsigned short>: reference-counted buffers shared by
// copies, where empty strings hold no buffer and a write detaches. It also tests substr,
// concatenation, realloc and code-page conversion, each checked for whether the result shares its
// source's buffer. Further tests cover GetName of XAFsName paths, the smart compare used for
// ordering names together with its sort, and the CopyBytes, FillBytes and CompareBytes routines.
// Texts for the compare are copied into exactly sized heap buffers, so the address sanitizer
// catches reads past their end.
TEST(XAString, EmptyStringsHoldNoBuffer) {
    for (const S& s : {S(), S(nullptr), S(u8(""))}) {
        EXPECT_EQ(s.data(), nullptr);
        EXPECT_EQ(s.length(), 0);
        ASSERT_NE(s.text(), nullptr);
        EXPECT_EQ(s.text()[0], 0);
    }
    W w(static_cast<const unsigned short*>(nullptr));
    EXPECT_EQ(w.text()[0], 0);
    S s(u8("abc"));
    s = u8("");
    EXPECT_EQ(s.data(), nullptr);
}

TEST(XAString, CopiesShareTheBuffer) {
    S a(u8("hello"));
    EXPECT_EQ(a.refcnt(), 1);
    S b(a);
    S c;
    c = b;
    EXPECT_EQ(b.data(), a.data());
    EXPECT_EQ(c.data(), a.data());
    EXPECT_EQ(a.refcnt(), 3);
    // Assigning a new text to c detaches it and lowers the shared count from 3 to 2.
    c = u8("other");
    EXPECT_EQ(str(a), "hello");
    EXPECT_EQ(str(c), "other");
    EXPECT_EQ(a.refcnt(), 2);
    // A text from the string's own buffer is copied before the old one goes.
    b = b.text() + 2;
    EXPECT_EQ(str(b), "llo");
    EXPECT_EQ(str(a), "hello");
    EXPECT_EQ(a.refcnt(), 1);
}

// substr clamps start to 0 and end to the length. The whole range returns the same buffer, an
// empty range returns no buffer, and any other part is a copy.
TEST(XAString, SubstrTable) {
    S abc(u8("abc"));
    struct Case {
        int start, end;
        const char* want;
        bool shares;
    } cases[] = {{-3, 100, "abc", true}, {0, 3, "abc", true}, {1, 2, "b", false},
                 {0, 2, "ab", false},    {3, 5, "", false},   {2, 1, "", false}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
        S r = abc.substr(c.start, c.end);
        EXPECT_EQ(str(r), c.want);
        EXPECT_EQ(r.data() == abc.data(), c.shares);
        if (!*c.want) {
            EXPECT_EQ(r.data(), nullptr);
        }
    }
}

// Adding an empty or null operand returns the other operand's buffer unchanged when that operand
// is an XAString, while a raw text with content on either side is copied; every result is
// terminated at its length.
TEST(XAString, ConcatenationTable) {
    S abc(u8("abc")), empty, de(u8("de"));
    struct Case {
        const char* name;
        S result;
        const char* want;
        const unsigned char* shares; // buffer expected to be shared, or null
    } cases[] = {
        {"abc + empty text", abc + u8(""), "abc", abc.data()},
        {"abc + null text", abc + static_cast<const unsigned char*>(nullptr), "abc", abc.data()},
        {"empty + text copies", empty + u8("abc"), "abc", nullptr},
        {"abc + text", abc + u8("de"), "abcde", nullptr},
        {"text + abc", u8("x") + abc, "xabc", nullptr},
        {"empty text + abc", u8("") + abc, "abc", abc.data()},
        {"text + empty", u8("xy") + empty, "xy", nullptr},
        {"string + empty string", abc + empty, "abc", abc.data()},
        {"empty string + string", empty + de, "de", de.data()},
        {"string + string", abc + de, "abcde", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str(c.result), c.want);
        if (c.shares)
            EXPECT_EQ(c.result.data(), c.shares);
        else
            EXPECT_TRUE(c.result.data() != abc.data() && c.result.data() != de.data());
        EXPECT_EQ(c.result.text()[c.result.length()], 0);
    }
    S s(u8("ab"));
    S keep = s;
    // += on a shared buffer writes into a new one, leaving keep untouched.
    s += u8("cd");
    EXPECT_EQ(str(s), "abcd");
    EXPECT_EQ(str(keep), "ab");
}

// realloc drops the old buffer, leaving other sharers intact, and returns a new one of the given
// length with a terminator, zeroed when asked with true. A length of 0, or a size that cannot be
// had, leaves the string empty and returns null.
TEST(XAString, ReallocGivesAFreshZeroedBuffer) {
    S s(u8("old text"));
    S shared = s;
    EXPECT_EQ(s.realloc(0), nullptr);
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.data(), nullptr);
    unsigned char* p = s.realloc(5, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(s.refcnt(), 1);
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(p[i], 0) << i; // no old heap bytes, terminator at 5
    EXPECT_EQ(str(shared), "old text");
    EXPECT_EQ(s.realloc(INT32_MAX), nullptr); // no such buffer: empty
    EXPECT_EQ(s.length(), 0);

    W w;
    unsigned short* wp = w.realloc(3);
    ASSERT_NE(wp, nullptr);
    EXPECT_EQ(wp[3], 0);
    wp[0] = 0x20AC;
    W w2 = w;
    EXPECT_EQ(w2.data(), w.data());
    EXPECT_EQ(w2.text()[0], 0x20AC);
}

// Conversion returns the same buffer when no byte changes, including for an empty string.
TEST(XAString, CodePageConversion) {
    S plain(u8("Plain ASCII 123"));
    EXPECT_EQ(plain.ConvertDsp2Ansi().data(), plain.data());
    EXPECT_EQ(plain.ConvertAnsi2Dsp().data(), plain.data());
    S empty;
    EXPECT_EQ(empty.ConvertDsp2Ansi().data(), nullptr);

    // A raw section alone changes nothing either.
    S raw(u8("a\x01\x01\x9E\xB0\x01\x02z"));
    EXPECT_EQ(raw.ConvertDsp2Ansi().data(), raw.data());

    // Bytes between the 01 01 and 01 02 markers stay raw, so the 0x9E inside is kept while the one
    // after is mapped; converting back leaves that blank, so the round trip is not lossless.
    S dsp(u8("\x82t\x01\x01\x9E\x01\x02\x9E"));
    S ansi = dsp.ConvertDsp2Ansi();
    EXPECT_NE(ansi.data(), dsp.data());
    EXPECT_EQ(str(ansi), "\xE9t\x01\x01\x9E\x01\x02 ");
    EXPECT_EQ(str(ansi.ConvertAnsi2Dsp()), "\x82t\x01\x01\x9E\x01\x02 ");

    // An embedded 0 ends the conversion; what follows reads as 0, never as
    // leftover heap bytes.
    unsigned char with_zero[] = {0x82, 0x00, 0x41, 0x42};
    // The length of 4 is kept, and the bytes after the embedded 0 come out as 0.
    S z(with_zero, 4);
    S za = z.ConvertDsp2Ansi();
    ASSERT_EQ(za.length(), 4);
    EXPECT_EQ(std::vector<unsigned char>(za.text(), za.text() + 5),
              (std::vector<unsigned char>{0xE9, 0, 0, 0, 0}));
}

// GetName drops the directory, the drive prefix and the last extension. A server or share alone
// has no name, a leading dot starts the extension, and "." and ".." stay as they are.
TEST(XAFsName, GetNameTable) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\dir\\pic.name.pic", "pic.name"},
        {"//server/share/abc.pic", "abc"},
        {"//server", ""},
        {"//server/share", ""},
        {"\\\\srv\\sh\\x.y", "x"},
        {"dir/", ""},
        {"dir/.", "."},
        {"dir/..", ".."},
        {"abc.", "abc"},
        {".profile", ""},
        {"plain", "plain"},
        {"d:name.ext", "name"},
        {"", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        XAFsName<unsigned char> p(u8(c.path));
        EXPECT_EQ(str(p.GetName()), c.name);
    }
    XAFsName<unsigned char> whole(u8("name"));
    // A path that is already a bare name returns its own buffer.
    EXPECT_EQ(whole.GetName().data(), whole.data());
}

// Texts in exactly sized heap buffers, so any read past an end is caught by
// the address sanitizer.
std::unique_ptr<unsigned char[]> exact(const char* s) {
    size_t n = std::strlen(s) + 1;
    std::unique_ptr<unsigned char[]> p(new unsigned char[n]);
    std::memcpy(p.get(), s, n);
    return p;
}

// Comparison ignores case, including the code page's case pair 0x84 and 0x8E, and compares digit
// runs by length first and then digit by digit. So "2" precedes "10", "7" precedes "07", and the
// 10-digit "4294967296" precedes 11 zeros. After "#u_", whether at the start or after '/' or '\',
// digits compare as plain characters, so "#u_10" precedes "#u_9".
TEST(SmartCompare, Table) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"pic9", "pic10", -1},
        {"Pic1", "pic9", -1},
        {"pic10", "PIC9", 1},
        {"A1", "a01", -1},
        {"7", "07", -1},
        {"abc", "ABC", 0},
        {"x10", "x10a", -1},
        {"a1", "A1", 0},
        {"a1b", "A1B", 0},
        {"a12", "a12", 0},
        {"1", "1", 0},
        {"a1", "a1x", -1},
        {"#u_10", "#u_9", -1},
        {"#U_10", "#u_10", 0},
        {"x/#U_10", "x/#u_9", -1},
        {"x\\#u_10", "x\\#u_9", -1},
        {"x/10", "x/9", 1},
        {"", "", 0},
        {"", "a", -1},
        {"b", "a", 1},
        {"\x84", "\x8E", 0},
        {"4294967296", "0", 1},
        {"4294967296", "00000000000", -1},
        {"2", "10", -1},
        {"a2b", "a2c", -1},
        {"a2/", "a2/", 0},
    };
    // Each row also checks the reversed order, and that CompareStringSmartLt is true exactly when
    // the result is -1.
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        auto a = exact(c.a), b = exact(c.b);
        EXPECT_EQ(xstring_cmp_smart(a.get(), b.get()), c.want);
        EXPECT_EQ(xstring_cmp_smart(b.get(), a.get()), -c.want);
        EXPECT_EQ(CompareStringSmartLt(a.get(), b.get()), c.want == -1);
    }
    // A null text sorts before every text, even the empty one.
    const unsigned char* none = nullptr;
    EXPECT_EQ(xstring_cmp_smart(none, u8("")), -1);
    EXPECT_EQ(xstring_cmp_smart(u8(""), none), 1);
    EXPECT_EQ(xstring_cmp_smart(none, none), 0);
}

// QSortSmartLt orders the GArray in place by the smart compare, and an empty array is left as it
// is.
TEST(SmartCompare, SortsNames) {
    GArray<S> names;
    for (const char* n : {"pic10", "Pic1", "", "pic9", "#u_2", "abc", "ABC2", "pic09", "abc1"})
        names.AddLast(S(u8(n)));
    QSortSmartLt(names);
    std::vector<std::string> got;
    for (int i = 0; i < names.count(); ++i)
        got.push_back(str(names[i]));
    EXPECT_EQ(got, (std::vector<std::string>{"", "#u_2", "abc", "abc1", "ABC2", "Pic1", "pic9",
                                             "pic09", "pic10"}));
    GArray<S> empty;
    QSortSmartLt(empty);
    EXPECT_EQ(empty.count(), 0);
}

// Names as a controller may send them: digit runs, case pairs of the code
// page, plain "#u_" names and paths, many duplicates. The sort stays inside
// the array and leaves every neighbour pair in order.
TEST(SmartCompare, SortsRandomNames) {
    const char alphabet[] = "0019aAbB#u_/\\\x84\x8E";
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        GArray<S> names;
        std::vector<std::string> given;
        int n = static_cast<int>(rng() % 200);
        for (int i = 0; i < n; ++i) {
            // A quarter of the names start with "#u_", followed by up to six characters of the
            // alphabet.
            std::string s = rng() % 4 ? "" : "#u_";
            for (int k = static_cast<int>(rng() % 7); k > 0; --k)
                s += alphabet[rng() % (sizeof alphabet - 1)];
            given.push_back(s);
            ASSERT_EQ(names.AddLast(S(u8(s.c_str()))), -1);
        }
        QSortSmartLt(names);
        std::vector<std::string> got;
        for (int i = 0; i < names.count(); ++i) {
            got.push_back(str(names[i]));
            if (i > 0) {
                ASSERT_LE(xstring_cmp_smart(names[i - 1].text(), names[i].text()), 0)
                    << got[i - 1] << " before " << got[i];
            }
        }
        // Sorting both lists the same way checks that the result holds exactly the given names,
        // duplicates included.
        std::sort(given.begin(), given.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, given) << "round " << round;
    }
}

// CopyBytes takes source, count and target, and copies overlapping ranges as if through a
// temporary: bytes 1 2 3 4 moved two places give 1 2 1 2 3 4. A null pointer or a count of 0 or
// less does nothing.
TEST(ByteRoutines, Table) {
    unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CopyBytes(buf, 4, buf + 2); // overlapping
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8),
              (std::vector<unsigned char>{1, 2, 1, 2, 3, 4, 7, 8}));
    CopyBytes(nullptr, 4, buf);
    CopyBytes(buf, 4, nullptr);
    CopyBytes(buf + 4, 0, buf);
    CopyBytes(buf + 4, -3, buf);
    EXPECT_EQ(buf[0], 1);
    // FillBytes writes only the low byte of its value, so 0x1AB fills with 0xAB.
    FillBytes(0x1AB, 3, buf);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4),
              (std::vector<unsigned char>{0xAB, 0xAB, 0xAB, 2}));
    FillBytes(0, -1, buf);
    FillBytes(0, 4, nullptr);
    EXPECT_EQ(buf[0], 0xAB);
    unsigned char other[8] = {0xAB, 0xAB, 0xAB, 2, 0, 0, 0, 0};
    // CompareBytes returns -1 when the counted bytes match and 0 when they differ, here at the
    // fifth byte; a count of zero or less also gives -1.
    EXPECT_EQ(CompareBytes(buf, 4, other), -1);
    EXPECT_EQ(CompareBytes(buf, 5, other), 0);
    EXPECT_EQ(CompareBytes(nullptr, 0, nullptr), -1);
    EXPECT_EQ(CompareBytes(buf, -2, other), -1);
}

} // namespace
