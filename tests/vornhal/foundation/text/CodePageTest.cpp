// The controller code page: the 256-entry table, its inverse and UTF-16
// tables, the conversions with raw sections, and the case tables.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "CodePage.h"
#include "XAString.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The controller's upper half, row by row (0x80 .. 0xFF).
const char* const kUpperHalf[8] = {
    "C7 FC E9 E2 E4 E0 E5 E7 EA EB E8 EF EE EC C4 C5",
    "C9 E6 C6 F4 F6 F2 FB F9 FF D6 DC F8 A3 D8 00 00",
    "E1 ED F3 FA F1 D1 00 00 BF AE 00 BD BC A1 AB BB",
    "91 92 00 00 00 C1 C2 C0 A9 00 00 00 00 A2 A5 00",
    "00 00 00 00 00 00 E3 C3 00 00 00 00 00 00 00 00",
    "00 00 CA CB C8 00 CD CE CF 00 00 00 00 A6 CC 00",
    "D3 DF D4 D2 F5 D5 B5 00 00 DA DB D9 FD DD AF B4",
    "00 00 84 00 B6 A7 00 00 B0 00 85 81 82 83 80 00",
};

// Lower half maps to itself. Each upper-half entry is two hex digits at offset col*3, because
// entries are separated by one space. For example, row 0, col 2 reads offset 6, "E9", so t[0x82] =
// 0xE9.
std::vector<int> expected_ansi_from_dsp() {
    std::vector<int> t(256);
    for (int i = 0; i < 128; ++i)
        t[i] = i;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 16; ++col)
            t[0x80 + row * 16 + col] =
                std::stoi(std::string(kUpperHalf[row] + col * 3, 2), nullptr, 16);
    return t;
}

// Appends a terminating 0 so the converters see NUL-terminated input. The size includes that
// terminator, so bytes({}) is the single byte {0}.
Bytes bytes(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list)
        b.push_back(static_cast<unsigned char>(v));
    b.push_back(0);
    return b;
}

// The output buffer is 4 bytes longer and pre-filled with 0xEE, so a terminator the function fails
// to write shows up as 0xEE. Trimming to in.size() compares the text and its terminator position,
// and drops anything written past it.
Bytes run(void (*f)(const unsigned char*, unsigned char*), const Bytes& in) {
    Bytes out(in.size() + 4, 0xEE);
    f(in.data(), out.data());
    out.resize(in.size());
    return out;
}

TEST(CodePage, EveryControllerCodeAgainstTheTable) {
    // No init_ansi2dsp() call here, so this checks the table as it stands after load.
    EXPECT_TRUE(init_ansi2dsp_done); // built at load
    auto expected = expected_ansi_from_dsp();
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(tab_ansi_from_dsp[c], expected[c]) << "controller code " << std::hex << c;
}

// The table follows from code page 850 through Unicode into Windows-1252,
// with the controller's omissions and own codes; check it that way too.
TEST(CodePage, UpperHalfFollowsCodePage850) {
    iconv_t from850 = iconv_open("UCS-2LE", "CP850");
    iconv_t to1252 = iconv_open("CP1252", "UCS-2LE");
    // Either conversion being unavailable skips the test instead of failing it.
    if (from850 == (iconv_t)-1 || to1252 == (iconv_t)-1)
        GTEST_SKIP() << "iconv lacks CP850 or CP1252";
    const std::set<int> omitted = {0x9E, 0x9F, 0xA6, 0xA7, 0xAA, 0xCF, 0xD0, 0xD1, 0xE7,
                                   0xE8, 0xF0, 0xF1, 0xF3, 0xF6, 0xF7, 0xF9, 0xFF};
    const std::pair<int, int> own[] = {{0xB0, 0x91}, {0xB1, 0x92}, {0xF2, 0x84}, {0xFA, 0x85},
                                       {0xFB, 0x81}, {0xFC, 0x82}, {0xFD, 0x83}, {0xFE, 0x80}};
    for (int c = 0x80; c < 0x100; ++c) {
        char in = static_cast<char>(c), mid[4] = {}, out[4] = {};
        char *ip = &in, *mp = mid, *op = out;
        size_t il = 1, ml = sizeof mid, ol = sizeof out;
        // Calling iconv with null buffers resets each descriptor's shift state before every code.
        iconv(from850, nullptr, nullptr, nullptr, nullptr);
        iconv(to1252, nullptr, nullptr, nullptr, nullptr);
        // Stays 0 when either conversion fails, i.e. the code has no Windows-1252 counterpart.
        int ansi = 0;
        if (iconv(from850, &ip, &il, &mp, &ml) != (size_t)-1) {
            char* mp2 = mid;
            // Only the bytes actually written into mid are fed to the second conversion: the
            // buffer size minus what is left.
            size_t ml2 = sizeof mid - ml;
            if (iconv(to1252, &mp2, &ml2, &op, &ol) != (size_t)-1)
                ansi = static_cast<unsigned char>(out[0]);
        }
        // Omissions are applied before the controller's own codes, so an entry in own always wins.
        if (omitted.count(c)) ansi = 0;
        for (auto& o : own)
            if (o.first == c) ansi = o.second;
        EXPECT_EQ(tab_ansi_from_dsp[c], ansi) << "controller code " << std::hex << c;
    }
    iconv_close(from850);
    iconv_close(to1252);
}

TEST(CodePage, InverseAndUnmappedAnsiCodes) {
    init_ansi2dsp();
    ASSERT_TRUE(init_ansi2dsp_done);
    const std::set<int> unmapped = {
        0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x93, 0x94, 0x95, 0x96,
        0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA4, 0xA8, 0xAA, 0xAC, 0xAD,
        0xB1, 0xB2, 0xB3, 0xB7, 0xB8, 0xB9, 0xBA, 0xBE, 0xD0, 0xD7, 0xDE, 0xF0, 0xF7, 0xFE};
    // Starts at 1 because code 0 is the terminator, checked separately after the loop.
    for (int a = 1; a < 256; ++a) {
        SCOPED_TRACE(a);
        if (unmapped.count(a)) {
            EXPECT_EQ(tab_dsp_from_ansi[a], 0);
            continue;
        }
        int d = tab_dsp_from_ansi[a];
        // ASSERT stops the test at the first ANSI code expected to map but mapping to 0.
        ASSERT_NE(d, 0);
        EXPECT_EQ(tab_ansi_from_dsp[d], a); // exact inverse
        // Round trips through the text conversions.
        Bytes ansi = bytes({a});
        // Single-character round trip: ANSI to controller must give d, and back must give the
        // original bytes.
        Bytes dsp = run(Ansi2Dsp, ansi);
        EXPECT_EQ(dsp[0], d);
        EXPECT_EQ(run(Dsp2Ansi, dsp), ansi);
    }
    EXPECT_EQ(tab_dsp_from_ansi[0], 0);
}

TEST(CodePage, UnicodeTables) {
    init_ansi2dsp();
    for (int a = 0; a < 256; ++a) {
        // Identity except three ANSI codes that map to U+20AC, U+2018 and U+2019.
        int want = a == 0x80 ? 0x20AC : a == 0x91 ? 0x2018 : a == 0x92 ? 0x2019 : a;
        EXPECT_EQ(tab_unicode_from_ansi[a], want) << a;
    }
    struct Row {
        int dsp, unit;
    } rows[] = {{0x41, 0x41}, {0x82, 0xE9}, {0xFE, 0x20AC}, {0xB0, 0x2018}, {0xB1, 0x2019},
                {0xF2, 0x84}, {0xFA, 0x85}, {0xFB, 0x81},   {0xFC, 0x82},   {0xFD, 0x83},
                {0xB3, 0},    {0x9E, 0},    {0xE1, 0xDF}};
    for (auto r : rows)
        EXPECT_EQ(tab_unicode_from_dsp[r.dsp], r.unit) << std::hex << r.dsp;
}

// From the cases: 01 01 opens a raw section and 01 02 closes it. Inside a section bytes pass
// unchanged, and 01 05 does not close it. Outside a section, codes without a counterpart become a
// blank.
TEST(CodePage, TextConversions) {
    struct Case {
        const char* name;
        void (*f)(const unsigned char*, unsigned char*);
        Bytes in, out;
    } cases[] = {
        {"quotes and euro to controller", Ansi2Dsp, bytes({0x80, 0x85, 0x91, 0x92, 0x84}),
         bytes({0xFE, 0xFA, 0xB0, 0xB1, 0xF2})},
        {"quotes and euro back", Dsp2Ansi, bytes({0xFE, 0xFA, 0xB0, 0xB1, 0xF2}),
         bytes({0x80, 0x85, 0x91, 0x92, 0x84})},
        {"multiplication sign has no code", Ansi2Dsp, bytes({'x', 0xD7, 'y'}),
         bytes({'x', ' ', 'y'})},
        {"9E has no ANSI code", Dsp2Ansi, bytes({0x9E}), bytes({' '})},
        {"raw section passes, same byte outside becomes blank", Dsp2Ansi,
         bytes({0x41, 0x01, 0x01, 0x9E, 0xB0, 0x01, 0x02, 0x9E}),
         bytes({0x41, 0x01, 0x01, 0x9E, 0xB0, 0x01, 0x02, 0x20})},
        {"raw section in the other direction", Ansi2Dsp,
         bytes({0xD7, 0x01, 0x01, 0xD7, 0x01, 0x05, 0x80, 0x01, 0x02, 0x80}),
         bytes({0x20, 0x01, 0x01, 0xD7, 0x01, 0x05, 0x80, 0x01, 0x02, 0xFE})},
        {"01 before anything else is ordinary", Ansi2Dsp, bytes({0x01, 0x80, 0x01}),
         bytes({0x01, 0xFE, 0x01})},
        {"unclosed raw section runs to the end", Dsp2Ansi, bytes({0x01, 0x01, 0x9E, 0xFE}),
         bytes({0x01, 0x01, 0x9E, 0xFE})},
        {"empty text", Ansi2Dsp, bytes({}), bytes({})},
    };
    // Each case runs twice, once into a separate buffer and once in place with input and output
    // aliased. This requires the output to be the same length as the input.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.f, c.in), c.out);
        Bytes inplace = c.in;
        c.f(inplace.data(), inplace.data());
        EXPECT_EQ(inplace, c.out);
    }
}

// UTF-16 units with a terminating 0.
std::vector<unsigned short> wide(std::initializer_list<int> list) {
    std::vector<unsigned short> w(list.begin(), list.end());
    w.push_back(0);
    return w;
}

TEST(CodePage, UnicodeConversions) {
    // The single-unit overload returns 0 for a unit with no controller code.
    EXPECT_EQ(Unicode2Dsp(0x00E9), 0x82);
    EXPECT_EQ(Unicode2Dsp(0x20AC), 0xFE);
    EXPECT_EQ(Unicode2Dsp(0x2018), 0xB0);
    EXPECT_EQ(Unicode2Dsp(0x2019), 0xB1);
    EXPECT_EQ(Unicode2Dsp(0x0394), 0);
    EXPECT_EQ(Unicode2Dsp(0x00D7), 0);

    // Units with no counterpart become the optional last argument, or a blank by default. The 5
    // compared bytes include the terminator.
    auto u = wide({0x2019, 0x00D7, 'A', 0x0394});
    unsigned char out[8];
    Unicode2Ansi(u.data(), out);
    EXPECT_EQ(Bytes(out, out + 5), bytes({0x92, ' ', 'A', ' '}));
    Unicode2Ansi(u.data(), out, 0x3F);
    EXPECT_EQ(Bytes(out, out + 5), bytes({0x92, '?', 'A', '?'}));
    Unicode2Dsp(u.data(), out);
    EXPECT_EQ(Bytes(out, out + 5), bytes({0xB1, ' ', 'A', ' '}));
    Unicode2Dsp(u.data(), out, '_');
    EXPECT_EQ(Bytes(out, out + 5), bytes({0xB1, '_', 'A', '_'}));

    unsigned short w[8];
    // 0xB3 has no Unicode unit and becomes a blank, or '?' when given. The raw-section bytes 01 01
    // pass through as themselves.
    auto d = bytes({0xFA, 0xB3, 0xFE, 0x01, 0x01});
    Dsp2Unicode(d.data(), w);
    EXPECT_EQ(std::vector<unsigned short>(w, w + 6), wide({0x85, 0x20, 0x20AC, 0x01, 0x01}));
    Dsp2Unicode(d.data(), w, '?');
    EXPECT_EQ(w[1], '?');
    auto a = bytes({0x80, 0x91, 0x9F, 0xFF});
    // 0x9F and 0xFF pass through unchanged because the ANSI table is identity there.
    Ansi2Unicode(a.data(), w);
    EXPECT_EQ(std::vector<unsigned short>(w, w + 5), wide({0x20AC, 0x2018, 0x9F, 0xFF}));

    // A null input gives an empty string with null data, while an empty wide string still gives an
    // empty string.
    EXPECT_TRUE(AString_ConvertUnicode2Dsp(nullptr).empty());
    EXPECT_EQ(AString_ConvertUnicode2Dsp(nullptr).data(), nullptr);
    EXPECT_TRUE(AString_ConvertUnicode2Ansi(wide({}).data()).empty());
    auto s = AString_ConvertUnicode2Dsp(u.data());
    // Length excludes the terminator, which text() holds at index 4.
    ASSERT_EQ(s.length(), 4);
    EXPECT_EQ(Bytes(s.text(), s.text() + 5), bytes({0xB1, ' ', 'A', ' '}));
    auto t = AString_ConvertUnicode2Ansi(u.data());
    EXPECT_EQ(Bytes(t.text(), t.text() + 5), bytes({0x92, ' ', 'A', ' '}));
}

TEST(CodePage, ControllerCaseTables) {
    // Like the code page table, the case tables are checked as built at load before any
    // init_strings() call.
    ASSERT_TRUE(init_strings_done); // built at load
    const int pairs[28][2] = {{0x84, 0x8E}, {0x88, 0xD2}, {0x91, 0x92}, {0xA0, 0xB5}, {0x94, 0x99},
                              {0x89, 0xD3}, {0x93, 0xE2}, {0xA1, 0xD6}, {0x81, 0x9A}, {0x8A, 0xD4},
                              {0x95, 0xE3}, {0xA2, 0xE0}, {0x82, 0x90}, {0x8B, 0xD8}, {0x96, 0xEA},
                              {0xA3, 0xE9}, {0x83, 0xB6}, {0x8C, 0xD7}, {0x97, 0xEB}, {0xA4, 0xA5},
                              {0x85, 0xB7}, {0x8D, 0xDE}, {0x9B, 0x9D}, {0xC6, 0xC7}, {0x86, 0x8F},
                              {0x87, 0x80}, {0xE4, 0xE5}, {0xEC, 0xED}};
    // Expected tables start as identity, then ASCII letters shift by 32. Each pair then maps its
    // first (lower) code to its second (upper) code and back. For example, 0x84 upper-cases to
    // 0x8E and 0x8E lower-cases to 0x84.
    int up[256], low[256];
    for (int i = 0; i < 256; ++i)
        up[i] = low[i] = i;
    for (int c = 'a'; c <= 'z'; ++c) {
        up[c] = c - 32;
        low[c - 32] = c;
    }
    for (auto& p : pairs) {
        up[p[0]] = p[1];
        low[p[1]] = p[0];
    }
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(cvt_to_upper[c], up[c]) << std::hex << c;
        EXPECT_EQ(cvt_to_lower[c], low[c]) << std::hex << c;
    }
    EXPECT_EQ(cvt_to_upper[0x84], 0x8E);
    EXPECT_EQ(cvt_to_lower[0x8E], 0x84);
    // Controller codes in no pair keep themselves in both directions.
    for (int c : {0xE1, 0x98, 0xD0, 0xD1, 0xE7, 0xE8})
        EXPECT_TRUE(cvt_to_upper[c] == c && cvt_to_lower[c] == c) << std::hex << c;
    // Rebuilding must overwrite the tables with the same values, not apply the mappings twice.
    init_strings(); // rebuilding gives the same values
    EXPECT_EQ(cvt_to_upper[0x87], 0x80);
}

TEST(CodePage, WideCaseTables) {
    // Sorted, unique keys; the two tables hold the same pairs.
    for (int i = 1; i < 688; ++i) {
        ASSERT_LT(wtoupper_tab[i - 1][0], wtoupper_tab[i][0]);
        ASSERT_LT(wtolower_tab[i - 1][0], wtolower_tab[i][0]);
    }
    // Each table's mapped value, looked up through the opposite function, must return the key.
    // This means both tables hold the same 688 pairs.
    for (int i = 0; i < 688; ++i) {
        EXPECT_EQ(wtolower(wtoupper_tab[i][1]), wtoupper_tab[i][0]);
        EXPECT_EQ(wtoupper(wtolower_tab[i][1]), wtolower_tab[i][0]);
    }
    EXPECT_EQ(wtoupper_tab[0][0], 0x0061);
    EXPECT_EQ(wtoupper_tab[0][1], 0x0041);
    EXPECT_EQ(wtoupper_tab[687][0], 0xFF5A);
    EXPECT_EQ(wtoupper_tab[687][1], 0xFF3A);
    struct Row {
        int lower, upper;
    } rows[] = {{0x61, 0x41},     {0xFF5A, 0xFF3A}, {0xFF, 0x178},    {0x1C6, 0x1C4},
                {0x1F80, 0x1F88}, {0x1FB3, 0x1FBC}, {0x2170, 0x2160}, {0x24D0, 0x24B6}};
    for (auto r : rows) {
        EXPECT_EQ(wtoupper(r.lower), r.upper) << std::hex << r.lower;
        EXPECT_EQ(wtolower(r.upper), r.lower) << std::hex << r.upper;
    }
    // Mappings that are not each other's inverse, and later additions.
    for (int u : {0xB5, 0x131, 0x17F, 0x1C5, 0x3C2, 0x220, 0x500, 0x50F, 0x41, 0x30, 0xFFFF, 0})
        EXPECT_EQ(wtoupper(u), u) << std::hex << u;
    // Uppercase-only or absent units are also unchanged by wtolower.
    for (int u : {0x130, 0x61, 0x1C5, 0xFFFF, 0})
        EXPECT_EQ(wtolower(u), u) << std::hex << u;
}

} // namespace
