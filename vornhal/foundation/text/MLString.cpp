/*
 * Lays out markup text one piece at a time and measures it, strips it to plain text, word-wraps
 * plain text, numbers copies of names and looks keywords up in tables. Markup has line breaks (0A,
 * 0D or 0D 0A), "$$" escapes and "$$C" colour codes, and '_' shortcut marks. The line routines
 * keep their place in an mls_state: mlstring_init must fill it first, and each later call takes
 * the next piece from st.position and moves it on. The case-insensitive lookups read the
 * cvt_to_upper table, which is built at startup and again on demand if a caller runs before that.
 */
#include "MLString.h"

#include "CodePage.h"
#include "FormString.h"
#include "VxStartup.h"

#include <cstring>

namespace {

// Flags and results of type short use -1 for true and 0 for false.
constexpr short kTrue = -1;
constexpr short kFalse = 0;
constexpr int kShortcutMax = 255;

// A fixed-width font: every code gets the same width, and the ascent is the height less 3, so
// makeFont(2, 16, 8) has ascent 13 and width 8 for all 256 codes.
constexpr Font makeFont(int number, int height, int width) {
    Font f{};
    f.number = number;
    f.height = height;
    f.ascent = height - 3;
    f.max_width = width;
    for (int i = 0; i < 256; ++i)
        f.width[i] = static_cast<unsigned char>(width);
    return f;
}

// One decoded piece of markup.
struct Item {
    enum Kind { kEnd, kBreak, kColour, kChar, kShortcut, kMarker07, kMarker0D } kind;
    unsigned char c; // the character, or the colour number
    int used;        // bytes consumed
};

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Decodes the item at p. underscores: '_' sequences are interpreted.
Item decode(const unsigned char* p, bool underscores) {
    // "$$" followed by any byte other than C gives that byte literally, so "$$$" is one '$'. With
    // underscores on, "__" is a literal '_', "_" 07 and "_" 0D set markers, and any other byte
    // after '_' is the shortcut. A '_' just before the terminator stays a plain character.
    unsigned char c = p[0];
    if (c == 0) return {Item::kEnd, 0, 0};
    if (c == 0x0A) return {Item::kBreak, 0, 1};
    if (c == 0x0D) return {Item::kBreak, 0, p[1] == 0x0A ? 2 : 1};
    if (c == '$' && p[1] == '$') {
        unsigned char x = p[2];
        // A sequence cut by the terminator ends the text there.
        if (x == 0) return {Item::kEnd, 0, 2};
        if (x == 'C' || x == 'c') {
            unsigned char d = p[3];
            if (d == 0) return {Item::kEnd, 0, 3};
            // A colour code with a non-digit selects colour number 0.
            return {Item::kColour, static_cast<unsigned char>(isDigit(d) ? d - '0' : 0), 4};
        }
        return {Item::kChar, x, 3};
    }
    if (c == '_' && underscores && p[1] != 0) {
        unsigned char n = p[1];
        if (n == '_') return {Item::kChar, '_', 2};
        if (n == 0x07) return {Item::kMarker07, 0, 2};
        if (n == 0x0D) return {Item::kMarker0D, 0, 2};
        return {Item::kShortcut, n, 2};
    }
    return {Item::kChar, c, 1};
}

// A missing or empty table gives colour 0, and a number at or past count falls back to entry 0:
// with 4 entries, "$$C7" gives colour[0].
uint32_t colourOf(const mls_col_tabs* table, int n) {
    if (!table || table->count < 1) return 0;
    if (n >= table->count) n = 0;
    return table->colour[n];
}

const Font* orDefault(const Font* f) {
    return f ? f : &font_def_8x16;
}

void ensureCaseTables() {
    if (!init_strings_done.load(std::memory_order_acquire)) init_strings();
}

// The terminator check comes after the comparison, so the loop stops at the first terminator of a
// unless a mismatch ends it earlier.
bool equalFolded(const unsigned char* a, const unsigned char* b) {
    for (;; ++a, ++b) {
        if (cvt_to_upper[*a] != cvt_to_upper[*b]) return false;
        if (*a == 0) return true;
    }
}

// Returns -1, 0 or 1 by the order of the upper-case codes when fold is set, or of the raw bytes
// otherwise.
int compareFolded(const unsigned char* a, const unsigned char* b, bool fold) {
    for (;; ++a, ++b) {
        unsigned ca = fold ? cvt_to_upper[*a] : *a;
        unsigned cb = fold ? cvt_to_upper[*b] : *b;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (*a == 0) return 0;
    }
}

const unsigned char* u8(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

// Shared layout of the line routines; pixels selects the pixel form.
short linePiece(mls_state& st, unsigned char* line, int maxlen, const Font* font, bool pixels,
                int& length, int& pixel_width, int& x, int& row, int& colour) {
    // Each call returns one piece: the text up to the next line break, or up to a colour change
    // when colour_segments is off. x and row are where the piece starts. In pixel form, columns
    // are font widths and rows are font heights.
    if (!line || maxlen < 0 || !st.position) return kFalse;
    st.segment_count = 0;
    x = st.x;
    row = st.row;
    colour = static_cast<int>(st.colour);
    length = 0;
    pixel_width = 0;
    int segment_start = 0;
    // Segments past kMlsMaxSegments are dropped, but segment_start still moves, so the recorded
    // lengths never overlap.
    auto record_segment = [&](uint32_t segment_colour) {
        if (st.segment_count < kMlsMaxSegments) {
            st.segment_length[st.segment_count] = length - segment_start;
            st.segment_colour[st.segment_count] = segment_colour;
            ++st.segment_count;
        }
        segment_start = length;
    };
    const unsigned char* p = st.position;
    bool ended_by_text = false;
    for (;;) {
        // Shortcut marks are decoded only while no shortcut has been found yet, so only the first
        // one counts and later '_' pairs are copied as they stand.
        Item it = decode(p, st.shortcut_marking && st.shortcut_char == 0);
        p += it.used;
        if (it.kind == Item::kEnd) {
            ended_by_text = true;
            break;
        }
        if (it.kind == Item::kBreak) {
            st.x = 0;
            st.row = static_cast<int16_t>(st.row + (pixels ? font->height : 1));
            // A break before any character normally moves the piece to the next row. In text form
            // with keep_empty_lines, a break at column 0 ends the piece empty instead. For
            // "A\n\nB", the second call returns an empty line on row 1, and without the flag it
            // returns "B" on row 2.
            if (length > 0 || (!pixels && st.keep_empty_lines && x == 0)) break;
            x = 0;
            row = st.row;
            continue;
        }
        if (it.kind == Item::kColour) {
            uint32_t next = colourOf(st.colour_table, it.c);
            st.colour = next;
            // The new colour is stored in st even when the piece goes on, so the next call starts
            // with it. A colour code takes no column.
            if (next != static_cast<uint32_t>(colour) && length > 0) {
                if (!st.colour_segments) {
                    st.x = x + (pixels ? pixel_width : length);
                    break;
                }
                record_segment(static_cast<uint32_t>(colour));
            }
            colour = static_cast<int>(next);
            continue;
        }
        if (it.kind == Item::kMarker07) {
            st.marker_07_seen = kTrue;
            continue;
        }
        if (it.kind == Item::kMarker0D) {
            st.marker_0d_seen = kTrue;
            continue;
        }
        // The shortcut character's column or pixel offset, row and colour are recorded, and the
        // character is then stored like any other.
        if (it.kind == Item::kShortcut) {
            st.shortcut_char = it.c;
            st.shortcut_x = x + (pixels ? pixel_width : length);
            st.shortcut_row = row;
            st.shortcut_colour = static_cast<uint32_t>(colour);
        }
        // Characters past maxlen are consumed but dropped, so the buffer needs maxlen + 1 bytes.
        if (length < maxlen) {
            line[length++] = it.c;
            if (pixels) pixel_width += font->width[it.c];
        }
    }
    line[length] = 0;
    st.position = p;
    // A piece that runs to the end of the text leaves the column after it; a
    // line break has already set column 0 of the next row.
    if (ended_by_text) st.x = x + (pixels ? pixel_width : length);
    if (st.colour_segments && length > segment_start) record_segment(static_cast<uint32_t>(colour));
    short result = kTrue;
    // In text form, an empty piece at the end of the text counts only with keep_empty_lines on a
    // row not yet reported. For "A\n", the second call returns an empty row 1, and the third
    // returns false because last_row is already 1.
    if (pixels) {
        result = (length > 0 || *p != 0) ? kTrue : kFalse;
    } else if (length == 0 && *p == 0) {
        result = st.keep_empty_lines && row != st.last_row ? kTrue : kFalse;
    }
    st.last_row = static_cast<int16_t>(row);
    return result;
}

// Measures lines: the width in characters (or font widths) of the widest
// line, and the number of lines.
const unsigned char* measure(const unsigned char* text, const Font* font, int& width, int& height,
                             short shortcut_marking) {
    // A null text gives width 0 and one line. The pointer returned is the text's terminator, or
    // null for a null text. For "ab\n$$C1xyz", width is 3 and height is 2 (or 2 font heights).
    // Colour codes and markers add no width.
    width = 0;
    int lines = 1;
    int line = 0;
    bool found = false;
    const unsigned char* p = text;
    if (p) {
        for (;;) {
            unsigned char c = *p;
            if (c == 0) break;
            // '_' '_' counts as the shortcut here, unlike in the line routines.
            if (c == '_' && shortcut_marking && !found && p[1] != 0) {
                unsigned char n = p[1];
                p += 2;
                if (n == 0x07 || n == 0x0D) continue;
                found = true;
                line += font ? font->width[n] : 1;
                continue;
            }
            Item it = decode(p, false);
            p += it.used;
            if (it.kind == Item::kEnd) break;
            if (it.kind == Item::kBreak) {
                if (line > width) width = line;
                line = 0;
                ++lines;
            } else if (it.kind == Item::kChar) {
                line += font ? font->width[it.c] : 1;
            }
        }
    }
    if (line > width) width = line;
    height = font ? lines * font->height : lines;
    return p;
}

// ASCII lower-case letters plus four further controller codes.
bool isLowerLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || c == 0x81 || c == 0x84 || c == 0x94 || c == 0xE1;
}

// Returns true when the shortcut is not empty and was not cut.
bool shortcutOf(const char* keyword, unsigned char* out) {
    // The shortcut is the keyword without its lower-case letters, so "ShowAll" gives "SA". Output
    // is capped at 255 characters, so out needs 256 bytes.
    int n = 0;
    bool cut = false;
    if (keyword) {
        for (const unsigned char* k = u8(keyword); *k; ++k) {
            if (isLowerLetter(*k)) continue;
            if (n == kShortcutMax) {
                cut = true;
                break;
            }
            out[n++] = *k;
        }
    }
    out[n] = 0;
    return n > 0 && !cut;
}

int sortedLookup(const unsigned char* text, const KeyWordCodeDef* table, int count,
                 int default_code, bool fold) {
    // Binary search, so the table must be sorted in the order compareFolded gives for the same
    // fold. An entry with a null keyword compares as smaller than the text, so the search moves
    // past it. Null arguments give -1, and no match gives default_code.
    if (!text || !table) return -1;
    if (fold) ensureCaseTables();
    int low = 0, high = count - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        const char* k = table[middle].keyword;
        int cmp = k ? compareFolded(text, u8(k), fold) : 1;
        if (cmp == 0) return table[middle].code;
        if (cmp < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return default_code;
}

// Builds the case tables during static initialisation at the VX_INIT_CASE_TABLES priority. The
// lookups still call ensureCaseTables in case they run first.
struct MarkupStartup {
    MarkupStartup() { ensureCaseTables(); }
};
MarkupStartup markup_startup VX_INIT_PRIORITY(VX_INIT_CASE_TABLES);

} // namespace

// Fonts numbered 0 to 3; each "b" variant is one pixel wider.
constexpr Font font_def_8x15 = makeFont(0, 15, 8);
constexpr Font font_def_8x15b = makeFont(1, 15, 9);
constexpr Font font_def_8x16 = makeFont(2, 16, 8);
constexpr Font font_def_8x16b = makeFont(3, 16, 9);

void mlstring_init(const unsigned char* text, mls_state& st, const mls_col_tabs& colours,
                   short shortcut_marking, short keep_empty_lines, short colour_segments) {
    // The address of colours is kept in st, so the table must outlive every line call on this
    // state. The starting colour is entry 0.
    st.position = text;
    st.x = 0;
    st.row = 0;
    st.last_row = 0;
    st.colour_table = &colours;
    st.colour = colourOf(&colours, 0);
    st.shortcut_char = 0;
    st.shortcut_x = 0;
    st.shortcut_row = 0;
    st.shortcut_colour = 0;
    st.marker_0d_seen = kFalse;
    st.marker_07_seen = kFalse;
    st.shortcut_marking = shortcut_marking;
    st.keep_empty_lines = keep_empty_lines;
    st.colour_segments = colour_segments;
    st.segment_count = 0;
}

short mlstring_line_maxlen(mls_state& st, unsigned char* line, int maxlen, int& length, int& x,
                           int& row, int& colour) {
    int pixel_width = 0;
    // Text form counts characters and steps rows by 1; the font it passes is not read there.
    return linePiece(st, line, maxlen, &font_def_8x16, false, length, pixel_width, x, row, colour);
}

short mlstring_line_pix_maxlen(mls_state& st, unsigned char* line, int maxlen, const Font* font,
                               int& length, int& pixel_width, int& x, int& row, int& colour) {
    return linePiece(st, line, maxlen, orDefault(font), true, length, pixel_width, x, row, colour);
}

unsigned char* mlstring_strip_specials(const unsigned char* text, unsigned char* out) {
    out[0] = 0;
    // A one-entry table makes every colour code select the colour already current, so colour codes
    // never split pieces. Shortcut marking is off, so '_' is kept.
    static const mls_col_tabs_n<1> kOneColour = {1, {0}};
    mls_state st;
    mlstring_init(text, st, kOneColour.table(), kFalse, kFalse, kFalse);
    unsigned char line[kFormMaxText + 1];
    int length, x, row, colour;
    bool first = true;
    int previous_row = 0;
    char* o = reinterpret_cast<char*>(out);
    // A piece on a new row loses its leading blanks and is joined to the text before it by one
    // blank, so "ab\n  cd" gives "ab cd". form_a_string caps out at 255 characters, so out needs
    // 256 bytes.
    while (mlstring_line_maxlen(st, line, kFormMaxText, length, x, row, colour)) {
        const unsigned char* piece = line;
        if (first || row != previous_row) {
            while (*piece == ' ')
                ++piece;
            if (out[0]) form_a_string(" ", o);
        }
        form_a_string("%s", o, piece);
        first = false;
        previous_row = row;
    }
    return out;
}

const unsigned char* width_height_of_mlstring(const unsigned char* text, int& width, int& height,
                                              short shortcut_marking) {
    return measure(text, nullptr, width, height, shortcut_marking);
}

const unsigned char* width_height_of_mlstring_pix(const unsigned char* text, const Font* font,
                                                  int& width, int& height, short shortcut_marking) {
    return measure(text, orDefault(font), width, height, shortcut_marking);
}

const unsigned char* zeilen_string(const unsigned char* text, unsigned char* line, int width) {
    // Fills line with exactly width characters, padded with blanks, so line needs width + 1 bytes.
    // The rest of the text is returned after skipping its blanks. A null text returns null, and a
    // null line returns text unchanged.
    if (!line) return text;
    if (!text) return nullptr;
    if (width < 0) width = 0;
    const unsigned char* p = text;
    int o = 0;
    while (*p == ' ' && o < width)
        line[o++] = *p++;
    const unsigned char* break_at = nullptr; // text position of a break point
    int break_o = 0;
    while (*p) {
        if (*p == ' ') {
            // A blank counts as a break point only after a word, so leading blanks are never break
            // points.
            if (o > 0 && p[-1] != ' ') {
                break_at = p;
                break_o = o;
            }
            if (o < width) {
                line[o++] = *p++;
                continue;
            }
            break; // line full; the rest starts past the blanks
        }
        int word = 0;
        while (p[word] && p[word] != ' ')
            ++word;
        // For "ab cd ef" at width 5, both words fit, the next blank finds the line full, and the
        // call returns "ef" with line "ab cd".
        if (o + word <= width) {
            std::memcpy(line + o, p, static_cast<size_t>(word));
            o += word;
            p += word;
            continue;
        }
        // A word that does not fit goes back to the last break point. With none, the word is
        // split: "abcdefg" at width 3 gives "abc" and returns "defg".
        if (break_at) {
            o = break_o;
            p = break_at;
        } else {
            int take = width - o;
            std::memcpy(line + o, p, static_cast<size_t>(take));
            o += take;
            p += take;
        }
        break;
    }
    while (o < width)
        line[o++] = ' ';
    line[width] = 0;
    while (*p == ' ')
        ++p;
    return p;
}

short mutate_string(unsigned char* text, int maxlen) {
    // Gives a name a numbered suffix or counts an existing one up: "name" becomes "name_1",
    // "name_7" becomes "name_8", and "a_b" becomes "a_b_1". A lone trailing '_' gives "_1".
    if (!text || maxlen < 0) return kFalse;
    if (maxlen == 0) {
        text[0] = 0;
        return kFalse;
    }
    int len = static_cast<int>(std::strlen(reinterpret_cast<char*>(text)));
    int at = len;
    long n = 0;
    const unsigned char* last =
        reinterpret_cast<unsigned char*>(std::strrchr(reinterpret_cast<char*>(text), '_'));
    if (last) {
        bool digits = true;
        long value = 0;
        for (const unsigned char* d = last + 1; *d; ++d) {
            if (!isDigit(*d)) {
                digits = false;
                break;
            }
            // Saturate: the next number must still be representable.
            value = value > 99999999L ? 999999999L : value * 10 + (*d - '0');
        }
        if (digits) {
            n = value;
            at = static_cast<int>(last - text);
        }
    }
    char suffix[kFormMaxText + 1];
    form_string("_%d", suffix, n + 1);
    int slen = static_cast<int>(std::strlen(suffix));
    if (slen > maxlen) {
        text[0] = 0;
        return kFalse;
    }
    // The text is cut so that it and the suffix fill at most maxlen characters: "abcdef" with
    // maxlen 6 becomes "abcd_1".
    if (at > maxlen - slen) at = maxlen - slen;
    std::memcpy(text + at, suffix, static_cast<size_t>(slen) + 1);
    return kTrue;
}

short compute_shortcut(const char* keyword, unsigned char* out) {
    // out needs 256 bytes; the result is true only for a shortcut that is not empty and was not
    // cut.
    if (!out) return kFalse;
    return shortcutOf(keyword, out) ? kTrue : kFalse;
}

int code_of_keyword(const unsigned char* text, const ShortCutKeyWordCodeDef* table) {
    // Scans a table ended by a null keyword and returns the code of the first entry whose keyword
    // or shortcut equals the text when case is ignored, so "SA" matches "ShowAll". With no match,
    // it returns the code stored in the terminating entry.
    if (!text || !table) return -1;
    ensureCaseTables();
    unsigned char shortcut[kShortcutMax + 1];
    const ShortCutKeyWordCodeDef* e = table;
    for (; e->keyword; ++e) {
        if (equalFolded(text, u8(e->keyword))) return e->code;
        if (shortcutOf(e->keyword, shortcut) && equalFolded(text, shortcut)) return e->code;
    }
    return e->code;
}

int code_of_keyword_case_sensitive(const unsigned char* text, const KeyWordCodeDef* table) {
    if (!text || !table) return -1;
    const KeyWordCodeDef* e = table;
    for (; e->keyword; ++e)
        if (std::strcmp(reinterpret_cast<const char*>(text), e->keyword) == 0) return e->code;
    return e->code;
}

int code_of_keyword_sorted(const unsigned char* text, const KeyWordCodeDef* table, int count,
                           int default_code) {
    // Sorted lookups: these two differ only in whether case is ignored.
    return sortedLookup(text, table, count, default_code, true);
}

int code_of_keyword_sorted_case_sensitive(const unsigned char* text, const KeyWordCodeDef* table,
                                          int count, int default_code) {
    return sortedLookup(text, table, count, default_code, false);
}

const char* keyword_of_code(int code, const ShortCutKeyWordCodeDef* table) {
    if (!table) return nullptr;
    // Returns the keyword of the first entry with this code, or null when none has it. Shortcuts
    // are not returned.
    for (const ShortCutKeyWordCodeDef* e = table; e->keyword; ++e)
        if (e->code == code) return e->keyword;
    return nullptr;
}
