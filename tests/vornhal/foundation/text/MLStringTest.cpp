// Multi-line markup, word wrapping, name mutation and keyword lookups.
#include "MLString.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Tests the multi-line markup texts. In them, "$$" codes switch colours (a digit after C or c
// picks a table entry), "$$$" is a literal '$', newlines break lines, and with shortcut marking
// on, a '_' marks the next character. mlstring_init loads a text, a colour table and three flags
// into an mls_state. Repeated mlstring_line_maxlen or mlstring_line_pix_maxlen calls then hand out
// one piece at a time, with its column, row and colour, until they return false. The same file
// covers measuring, word wrapping with zeilen_string, numbered name variants from mutate_string
// and the keyword tables.
std::string strip(const char* text) {
    unsigned char out[256];
    return str(mlstring_strip_specials(u8(text), out));
}

// Stripping removes colour codes and turns each line break (\n, \r\n or \r) into one blank. It
// also drops blanks and breaks at the start and a "$$" code left unfinished at the end, while
// keeping a single '$' and every '_'.
TEST(MLString, StripSpecials) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Line one$$C2\nline two", "Line one line two"},
        {"a$$$b", "a$b"},
        {"\n\n  x", "x"},
        {"  lead", "lead"},
        {"a\r\nb\rc", "a b c"},
        {"a_b _x", "a_b _x"},
        {"cost $5", "cost $5"},
        {"cut$$", "cut"},
        {"cut$$c", "cut"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(strip(c.in), c.out);
    }
    // Output stops at 255 characters.
    EXPECT_EQ(strip(std::string(300, 'z').c_str()), std::string(255, 'z'));
    unsigned char out[256] = "x";
    // A null text still writes an empty result, overwriting the "x".
    EXPECT_EQ(str(mlstring_strip_specials(nullptr, out)), "");
}

struct Piece {
    std::string text;
    int x, row, colour;
};

// Drains the state into pieces and checks that the reported length matches each text; the cap of
// 20 ends the loop should the state keep returning pieces.
std::vector<Piece> pieces(mls_state& st, int maxlen = 255) {
    std::vector<Piece> out;
    unsigned char line[256];
    int length, x, row, colour;
    while (mlstring_line_maxlen(st, line, maxlen, length, x, row, colour)) {
        out.push_back({str(line), x, row, colour});
        EXPECT_EQ(length, static_cast<int>(out.back().text.size()));
        if (out.size() > 20) break;
    }
    return out;
}

// Two colours, so $$C1 picks 0x222222 and colour 0 is 0x111111.
const mls_col_tabs_n<2> kTwoColours = {2, {0x111111, 0x222222}};

// With the last init flag 0, a colour change ends the piece: "cd" comes as a second piece at
// column 2 of the same row.
TEST(MLString, ColourChangeCutsThePiece) {
    mls_state st;
    mlstring_init(u8("ab$$C1cd"), st, kTwoColours.table(), 0, 0, 0);
    std::vector<Piece> p = pieces(st);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].text, "ab");
    EXPECT_EQ(p[0].colour, 0x111111);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[1].text, "cd");
    EXPECT_EQ(p[1].colour, 0x222222);
    EXPECT_EQ(p[1].x, 2);
    EXPECT_EQ(p[1].row, 0);
}

// With the last flag -1, the colour changes stay inside one piece, and the state records each run
// as a segment length and colour.
TEST(MLString, ColourSegmentsKeepOnePiece) {
    mls_state st;
    mlstring_init(u8("ab$$C1cd$$c9e"), st, kTwoColours.table(), 0, 0, -1);
    unsigned char line[256];
    int length, x, row, colour;
    ASSERT_TRUE(mlstring_line_maxlen(st, line, 255, length, x, row, colour));
    EXPECT_EQ(str(line), "abcde");
    ASSERT_EQ(st.segment_count, 3);
    EXPECT_EQ(st.segment_length[0], 2);
    EXPECT_EQ(st.segment_colour[0], 0x111111u);
    EXPECT_EQ(st.segment_length[1], 2);
    EXPECT_EQ(st.segment_colour[1], 0x222222u);
    EXPECT_EQ(st.segment_length[2], 1); // colour 9 is beyond the table: colour 0
    EXPECT_EQ(st.segment_colour[2], 0x111111u);
}

// A fifth init flag of 0 skips empty lines but still counts their rows, so "b" lands on row 2; -1
// returns each empty line as a piece of its own.
TEST(MLString, EmptyLinesSkippedOrKept) {
    mls_state st;
    mlstring_init(u8("a\n\nb"), st, kTwoColours.table(), 0, 0, 0);
    std::vector<Piece> skipped = pieces(st);
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[1].text, "b");
    EXPECT_EQ(skipped[1].row, 2);

    mlstring_init(u8("a\n\nb"), st, kTwoColours.table(), 0, -1, 0);
    std::vector<Piece> kept = pieces(st);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1].text, "");
    EXPECT_EQ(kept[1].row, 1);
    EXPECT_EQ(kept[2].row, 2);

    // A break just before the end leaves an empty line at column 0 of the next row.
    mlstring_init(u8("ab\n"), st, kTwoColours.table(), 0, -1, 0);
    kept = pieces(st);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].text, "");
    EXPECT_EQ(kept[1].x, 0);
    EXPECT_EQ(kept[1].row, 1);
}

// A fourth flag of -1 turns on shortcut marking: the '_' is removed, and the following character
// and its column are stored.
TEST(MLString, ShortcutMarking) {
    mls_state st;
    mlstring_init(u8("_File"), st, kTwoColours.table(), -1, 0, 0);
    std::vector<Piece> p = pieces(st);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].text, "File");
    EXPECT_EQ(st.shortcut_char, 'F');
    EXPECT_EQ(st.shortcut_x, 0);

    // "__" gives a literal '_', so in "a__b _x" the shortcut is x at column 4 of "a_b x".
    mlstring_init(u8("a__b _x"), st, kTwoColours.table(), -1, 0, 0);
    p = pieces(st);
    EXPECT_EQ(p[0].text, "a_b x");
    EXPECT_EQ(st.shortcut_char, 'x');
    EXPECT_EQ(st.shortcut_x, 4);

    // A '_' before byte 0x07 or 0x0D sets that marker flag and records no shortcut character, and
    // both bytes vanish from the text.
    mlstring_init(u8("_\x07q_\ry"), st, kTwoColours.table(), -1, 0, 0);
    p = pieces(st);
    EXPECT_EQ(p[0].text, "qy");
    EXPECT_NE(st.marker_07_seen, 0);
    EXPECT_NE(st.marker_0d_seen, 0);
    EXPECT_EQ(st.shortcut_char, 0);

    mlstring_init(u8("_ab_c"), st, kTwoColours.table(), -1, 0, 0);
    p = pieces(st);
    EXPECT_EQ(p[0].text, "ab_c"); // after the first shortcut '_' is ordinary
}

// A maxlen of 3 keeps "abc" and discards "def" rather than wrapping it, so the next piece is "gh";
// a negative maxlen or a null line buffer returns false.
TEST(MLString, MaxlenDropsTheRestOfThePiece) {
    mls_state st;
    mlstring_init(u8("abcdef\ngh"), st, kTwoColours.table(), 0, 0, 0);
    std::vector<Piece> p = pieces(st, 3);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].text, "abc");
    EXPECT_EQ(p[1].text, "gh");
    unsigned char line[4];
    int length, x, row, colour;
    EXPECT_FALSE(mlstring_line_maxlen(st, line, -1, length, x, row, colour));
    EXPECT_FALSE(mlstring_line_maxlen(st, nullptr, 3, length, x, row, colour));
}

// The pixel variant reports width, x and row in pixels. With a null font "ab" measures 16 and the
// next line starts at row 16; with font_def_8x15b "cd" measures 18, so "e" after the colour change
// starts at x 18.
TEST(MLString, PixelPieces) {
    mls_state st;
    mlstring_init(u8("ab\ncd$$C1e"), st, kTwoColours.table(), 0, 0, 0);
    unsigned char line[256];
    int length, width, x, row, colour;
    ASSERT_TRUE(mlstring_line_pix_maxlen(st, line, 255, nullptr, length, width, x, row, colour));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(row, 0);
    ASSERT_TRUE(
        mlstring_line_pix_maxlen(st, line, 255, &font_def_8x15b, length, width, x, row, colour));
    EXPECT_EQ(str(line), "cd");
    EXPECT_EQ(row, 16);
    EXPECT_EQ(width, 18);
    ASSERT_TRUE(
        mlstring_line_pix_maxlen(st, line, 255, &font_def_8x15b, length, width, x, row, colour));
    EXPECT_EQ(str(line), "e");
    EXPECT_EQ(x, 18);
    EXPECT_FALSE(mlstring_line_pix_maxlen(st, line, 255, nullptr, length, width, x, row, colour));
}

// Widths count the characters of the longest line and heights count lines, so an empty text is one
// line of width 0.
TEST(MLString, Measuring) {
    int w = -1, h = -1;
    width_height_of_mlstring(u8("ab\ncde"), w, h, 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    width_height_of_mlstring(u8(""), w, h, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 1);
    width_height_of_mlstring(u8("$$C1a$$$_b_c"), w, h, -1);
    EXPECT_EQ(w, 5); // a, $, b (its shortcut '_' counts nothing), then '_' and c
    width_height_of_mlstring(u8("__x"), w, h, -1);
    EXPECT_EQ(w, 2); // '__' is the shortcut here (1), then x
    // In pixels with font_def_8x15b, the three-character line measures 27 and two lines measure
    // 30; with a null font one line of "ab" is 16 by 16.
    width_height_of_mlstring_pix(u8("ab\ncde"), &font_def_8x15b, w, h, 0);
    EXPECT_EQ(w, 27);
    EXPECT_EQ(h, 30);
    width_height_of_mlstring_pix(u8("ab"), nullptr, w, h, 0);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
}

// zeilen_string fills line to exactly width characters: it breaks after the last word that fits,
// pads with blanks and returns the rest after skipping the blanks at the break. A word longer than
// width is cut hard, as "abcdef" at 3 gives "abc" and "def", and blanks at the very start stay in
// the line.
TEST(MLString, ZeilenString) {
    struct Case {
        const char* text;
        int width;
        const char* line;
        const char* rest;
    } cases[] = {
        {"one two three", 8, "one two ", "three"},
        {"abcdef", 3, "abc", "def"},
        {"  ab cd", 6, "  ab  ", "cd"},
        {"ab", 5, "ab   ", ""},
        {"abc   def", 3, "abc", "def"},
        {"ab cd ef", 5, "ab cd", "ef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char line[256];
        const unsigned char* rest = zeilen_string(u8(c.text), line, c.width);
        EXPECT_EQ(str(line), c.line);
        EXPECT_EQ(str(rest), c.rest);
    }
    // A null text returns null, and a null line returns the text unchanged.
    unsigned char line[8];
    EXPECT_EQ(zeilen_string(nullptr, line, 3), nullptr);
    const unsigned char* t = u8("x");
    EXPECT_EQ(zeilen_string(t, nullptr, 3), t);
}

// mutate_string appends "_1", or raises the number after a final '_', cutting the base so the
// result fits maxlen. So "abcdef" at 5 becomes "abc_1", and "x_99" at 4 loses the whole base for
// "_100". A number not at the end, as in "a_b_12x", counts as part of the base. With maxlen 0 or 1
// it fails and leaves the buffer empty.
TEST(MLString, MutateString) {
    struct Case {
        const char* in;
        int maxlen;
        const char* out;
        bool ok;
    } cases[] = {
        {"pic", 20, "pic_1", true},
        {"pic_7", 20, "pic_8", true},
        {"abcdef", 5, "abc_1", true},
        {"name_", 20, "name_1", true},
        {"a_b_12x", 20, "a_b_12x_1", true},
        {"x_99", 4, "_100", true},
        {"abc", 1, "", false},
        {"abc", 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        unsigned char buf[64];
        std::strcpy(reinterpret_cast<char*>(buf), c.in);
        EXPECT_EQ(mutate_string(buf, c.maxlen) != 0, c.ok);
        EXPECT_EQ(str(buf), c.out);
    }
    EXPECT_EQ(mutate_string(nullptr, 5), 0);
}

// The entry with a null keyword ends the table, and its code is what a lookup returns when nothing
// matches.
const ShortCutKeyWordCodeDef kCommands[] = {{"ExeCmd", 1}, {"GoTo", 2}, {"play", 3}, {nullptr, -7}};

// compute_shortcut collects the capitals, "EC" for "ExeCmd", and returns 0 with an empty result
// when there are none. code_of_keyword matches whole keywords or their shortcuts regardless of
// case, so "gt" finds GoTo; a null text or table gives -1.
TEST(Keywords, ShortcutsAndUnsortedLookup) {
    unsigned char sc[256];
    EXPECT_NE(compute_shortcut("ExeCmd", sc), 0);
    EXPECT_EQ(str(sc), "EC");
    EXPECT_EQ(compute_shortcut("play", sc), 0);
    EXPECT_EQ(str(sc), "");
    EXPECT_EQ(compute_shortcut(nullptr, sc), 0);
    EXPECT_EQ(compute_shortcut("A", nullptr), 0);
    EXPECT_EQ(compute_shortcut(std::string(300, 'X').c_str(), sc), 0); // cut

    EXPECT_EQ(code_of_keyword(u8("goto"), kCommands), 2);
    EXPECT_EQ(code_of_keyword(u8("gt"), kCommands), 2);
    EXPECT_EQ(code_of_keyword(u8("ec"), kCommands), 1);
    EXPECT_EQ(code_of_keyword(u8("PLAY"), kCommands), 3);
    EXPECT_EQ(code_of_keyword(u8(""), kCommands), -7); // an empty shortcut never matches
    EXPECT_EQ(code_of_keyword(u8("stop"), kCommands), -7);
    EXPECT_EQ(code_of_keyword(nullptr, kCommands), -1);
    EXPECT_EQ(code_of_keyword(u8("x"), nullptr), -1);

    // keyword_of_code returns null for the terminator's code, so -7 never maps back to a keyword.
    EXPECT_STREQ(keyword_of_code(2, kCommands), "GoTo");
    EXPECT_EQ(keyword_of_code(-7, kCommands), nullptr);
    EXPECT_EQ(keyword_of_code(2, nullptr), nullptr);

    // The case-sensitive lookup returns the terminator code 0 on a case mismatch.
    const KeyWordCodeDef exact[] = {{"Play", 3}, {nullptr, 0}};
    EXPECT_EQ(code_of_keyword_case_sensitive(u8("Play"), exact), 3);
    EXPECT_EQ(code_of_keyword_case_sensitive(u8("play"), exact), 0);
    EXPECT_EQ(code_of_keyword_case_sensitive(nullptr, exact), -1);
}

// The sorted lookups take an explicit count and no terminator. They return the given default (-2
// here) when nothing matches or the count is 0, and -1 for null input. The table must be ordered
// the way the lookup compares: case-folded here, and by raw bytes below, where "B" precedes "a".
TEST(Keywords, SortedLookup) {
    const KeyWordCodeDef folded[] = {{"alpha", 1}, {"Beta", 2}, {"gamma", 3}, {"ZETA", 4}};
    EXPECT_EQ(code_of_keyword_sorted(u8("BETA"), folded, 4, -2), 2);
    EXPECT_EQ(code_of_keyword_sorted(u8("zeta"), folded, 4, -2), 4);
    EXPECT_EQ(code_of_keyword_sorted(u8("alpha"), folded, 4, -2), 1);
    EXPECT_EQ(code_of_keyword_sorted(u8("delta"), folded, 4, -2), -2);
    EXPECT_EQ(code_of_keyword_sorted(u8("alpha"), folded, 0, -2), -2);
    EXPECT_EQ(code_of_keyword_sorted(u8("alpha"), nullptr, 4, -2), -1);
    EXPECT_EQ(code_of_keyword_sorted(nullptr, folded, 4, -2), -1);

    const KeyWordCodeDef bytewise[] = {{"B", 1}, {"a", 2}, {"b", 3}};
    EXPECT_EQ(code_of_keyword_sorted_case_sensitive(u8("b"), bytewise, 3, 0), 3);
    EXPECT_EQ(code_of_keyword_sorted_case_sensitive(u8("A"), bytewise, 3, 0), 0);
}

} // namespace
