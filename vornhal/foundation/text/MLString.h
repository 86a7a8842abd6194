#pragma once
// Multi-line text markup, word wrapping, name mutation and keyword tables.
// Texts are 8-bit, in the controller code page. Markup:
//   LF, CR or CR LF       line break
//   $ $ C d  ($ $ c d)    colour change to colour number d (a digit; else 0)
//   $ $ x                 the character x itself
//   _ c                   with shortcut marking and no shortcut yet: c = '_'
//                         gives '_'; c = 0x07 or 0x0D an invisible marker;
//                         any other c is the shortcut character (kept)
// Truth values are 16-bit: -1 true, 0 false.

#include <cstdint>

// A colour table: count, then that many colour values.
struct mls_col_tabs {
    int32_t count;
    uint32_t colour[];
};

// A colour table with room for N colours, laid out as mls_col_tabs.
template <int N> struct mls_col_tabs_n {
    int32_t count;
    uint32_t colour[N];
    const mls_col_tabs& table() const { return *reinterpret_cast<const mls_col_tabs*>(this); }
};

constexpr int kMlsMaxSegments = 10;

// Layout state of one text.
struct mls_state {
    const unsigned char* position; // where the next line starts
    int32_t x;                     // column (or pixel) of the next line piece
    int16_t row;
    int16_t last_row;
    uint32_t colour;
    const mls_col_tabs* colour_table;
    int16_t shortcut_marking;
    unsigned char shortcut_char; // 0 until a shortcut is found
    int32_t shortcut_x;
    int32_t shortcut_row;
    uint32_t shortcut_colour;
    int16_t marker_0d_seen;
    int16_t marker_07_seen;
    int16_t keep_empty_lines;
    int16_t colour_segments;
    int32_t segment_length[kMlsMaxSegments];
    uint32_t segment_colour[kMlsMaxSegments];
    int32_t segment_count;
};

// Bitmap font record; the routines read the line height and the widths.
struct Font {
    int32_t number;
    int32_t height;
    int32_t ascent;
    int32_t max_width;
    unsigned char width[256];
    const unsigned char* glyph[256];
};

extern const Font font_def_8x15;
extern const Font font_def_8x15b;
extern const Font font_def_8x16;
extern const Font font_def_8x16b;

void mlstring_init(const unsigned char* text, mls_state& state, const mls_col_tabs& colours,
                   short shortcut_marking, short keep_empty_lines, short colour_segments);
// Takes the next line piece (at most maxlen characters stored) into line.
short mlstring_line_maxlen(mls_state& state, unsigned char* line, int maxlen, int& length, int& x,
                           int& row, int& colour);
// The same with x, row and widths in pixels of the font (null: font_def_8x16).
short mlstring_line_pix_maxlen(mls_state& state, unsigned char* line, int maxlen, const Font* font,
                               int& length, int& pixel_width, int& x, int& row, int& colour);
// The text as one plain line (at most 255 characters) in out (256 bytes).
unsigned char* mlstring_strip_specials(const unsigned char* text, unsigned char* out);
const unsigned char* width_height_of_mlstring(const unsigned char* text, int& width, int& height,
                                              short shortcut_marking);
const unsigned char* width_height_of_mlstring_pix(const unsigned char* text, const Font* font,
                                                  int& width, int& height, short shortcut_marking);

// Takes the next word-wrapped line of exactly width characters; returns
// where the next line starts.
const unsigned char* zeilen_string(const unsigned char* text, unsigned char* line, int width);
// Gives a name a new "_n" suffix within maxlen characters.
short mutate_string(unsigned char* text, int maxlen);

// Keyword tables. Unsorted tables end with an entry whose keyword is null;
// its code is the table's default.
struct KeyWordCodeDef {
    const char* keyword;
    int32_t code;
};
struct ShortCutKeyWordCodeDef {
    const char* keyword;
    int32_t code;
};

// The keyword's characters that are not lower-case letters.
short compute_shortcut(const char* keyword, unsigned char* out);
int code_of_keyword(const unsigned char* text, const ShortCutKeyWordCodeDef* table);
int code_of_keyword_case_sensitive(const unsigned char* text, const KeyWordCodeDef* table);
int code_of_keyword_sorted(const unsigned char* text, const KeyWordCodeDef* table, int count,
                           int default_code);
int code_of_keyword_sorted_case_sensitive(const unsigned char* text, const KeyWordCodeDef* table,
                                          int count, int default_code);
const char* keyword_of_code(int code, const ShortCutKeyWordCodeDef* table);
