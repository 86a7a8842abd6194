/*
 * Converts zero-terminated text between ANSI, the controller's 8-bit code page and UTF-16, and
 * maps letters to upper or lower case. tab_ansi_from_dsp is the one hand-written mapping;
 * init_ansi2dsp derives the reverse table and both Unicode tables from it, and init_strings builds
 * the 8-bit case tables from ASCII plus kCasePairs. Every conversion reaches ensure_code_page
 * before reading a derived table, and the load-time objects at the end run both initialisers
 * early. Each string conversion writes one output unit per input unit plus a terminator, so the
 * destination needs at least the source's length plus one.
 */
#include "CodePage.h"

#include "VxStartup.h"

// clang-format off
const unsigned char tab_ansi_from_dsp[256] = {
    // 0x00..0x7F map to themselves.
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    // Upper half: code page 850 in ANSI terms; 0 for box drawing, blocks and
    // the characters the controller leaves out; B0, B1, F2 and FA..FE are the
    // controller's own quotation marks, ellipsis and euro sign.
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0x00, 0x00,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0x00, 0x00, 0xBF, 0xAE, 0x00, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x91, 0x92, 0x00, 0x00, 0x00, 0xC1, 0xC2, 0xC0, 0xA9, 0x00, 0x00, 0x00, 0x00, 0xA2, 0xA5, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE3, 0xC3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xCA, 0xCB, 0xC8, 0x00, 0xCD, 0xCE, 0xCF, 0x00, 0x00, 0x00, 0x00, 0xA6, 0xCC, 0x00,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0x00, 0x00, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0x00, 0x00, 0x84, 0x00, 0xB6, 0xA7, 0x00, 0x00, 0xB0, 0x00, 0x85, 0x81, 0x82, 0x83, 0x80, 0x00,
};

// Lower- and upper-case partners among the controller's letters above 0x7F.
static const unsigned char kCasePairs[28][2] = {
    {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x85, 0xB7}, {0x86, 0x8F},
    {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7}, {0x8D, 0xDE}, {0x87, 0x80},
    {0x91, 0x92}, {0x93, 0xE2}, {0x95, 0xE3}, {0x96, 0xEA}, {0x97, 0xEB}, {0x9B, 0x9D}, {0xE4, 0xE5},
    {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA4, 0xA5}, {0xC6, 0xC7}, {0xEC, 0xED},
};
// clang-format on

#include "WideCaseTables.inc"

// wide_lookup uses this count as the row count of both wide tables, so each must have exactly this
// many rows, sorted by their first column.
static_assert(VX_WIDE_CASE_PAIRS == 688, "case pair table of Unicode 3.0");

// All zero until init_ansi2dsp fills them, so a lookup made before it returns 0 for every code.
unsigned char tab_dsp_from_ansi[256];
unsigned short tab_unicode_from_ansi[256];
unsigned short tab_unicode_from_dsp[256];
// Stored last with release order, so a thread that reads true with acquire also sees the filled
// tables.
std::atomic<bool> init_ansi2dsp_done{false};

unsigned char cvt_to_upper[256];
unsigned char cvt_to_lower[256];
std::atomic<bool> init_strings_done{false};

namespace {

// Stands in for a byte whose table entry is 0, so the output keeps the input's length and gains no
// early terminator.
constexpr unsigned char kBlank = 0x20;
// The three UTF-16 characters that ANSI puts into its C1 range and the
// controller has codes for.
constexpr unsigned short kEuro = 0x20AC;
constexpr unsigned short kLeftQuote = 0x2018;
constexpr unsigned short kRightQuote = 0x2019;

void ensure_code_page() {
    if (!init_ansi2dsp_done.load(std::memory_order_acquire)) init_ansi2dsp();
}

// One pass of the ANSI <-> controller conversion with raw sections.
void convert_with_raw_sections(const unsigned char* src, unsigned char* dst,
                               const unsigned char* table) {
    // Off at the start of each call, so a raw section left open in one string does not carry over
    // to the next.
    bool raw = false;
    for (;;) {
        unsigned char b = *src;
        if (b == 0) break;
        // A marker is taken only together with a following kRawOn or kRawOff; both bytes are
        // copied unchanged. A marker followed by anything else is converted like any other byte.
        // Reading src[1] stays in bounds because b is not the terminator.
        if (b == kRawMarker && (src[1] == kRawOn || src[1] == kRawOff)) {
            raw = src[1] == kRawOn;
            dst[0] = src[0];
            dst[1] = src[1];
            src += 2;
            dst += 2;
            continue;
        }
        // Inside a raw section bytes are copied untranslated.
        if (raw) {
            *dst = b;
        } else {
            unsigned char c = table[b];
            *dst = c ? c : kBlank;
        }
        ++src;
        ++dst;
    }
    *dst = 0;
}

// Binary search over rows sorted by their first column; with 688 rows it takes at most 10 probes.
// A unit with no row is returned unchanged, so characters without a case partner pass through.
unsigned short wide_lookup(const unsigned short (*tab)[2], unsigned short unit) {
    int low = 0;
    int high = VX_WIDE_CASE_PAIRS - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        unsigned short key = tab[middle][0];
        if (key == unit) return tab[middle][1];
        if (key < unit)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return unit;
}

} // namespace

// Cleared first so ANSI bytes that no controller code maps to stay 0. If two controller codes map
// to the same ANSI byte, the later, higher code wins.
void init_ansi2dsp() {
    for (int i = 0; i < 256; ++i)
        tab_dsp_from_ansi[i] = 0;
    for (int c = 0; c < 256; ++c)
        if (tab_ansi_from_dsp[c] != 0)
            tab_dsp_from_ansi[tab_ansi_from_dsp[c]] = static_cast<unsigned char>(c);

    // Identity, as for Latin-1, except the three C1 positions given their UTF-16 characters.
    for (int i = 0; i < 256; ++i)
        tab_unicode_from_ansi[i] = static_cast<unsigned short>(i);
    tab_unicode_from_ansi[0x80] = kEuro;
    tab_unicode_from_ansi[0x91] = kLeftQuote;
    tab_unicode_from_ansi[0x92] = kRightQuote;

    // Composed through ANSI: a controller code whose ANSI entry is 0 reads
    // tab_unicode_from_ansi[0], which is 0, and so counts as unmapped.
    for (int c = 0; c < 256; ++c)
        tab_unicode_from_dsp[c] = tab_unicode_from_ansi[tab_ansi_from_dsp[c]];
    init_ansi2dsp_done.store(true, std::memory_order_release);
}

void init_strings() {
    for (int i = 0; i < 256; ++i)
        cvt_to_upper[i] = cvt_to_lower[i] = static_cast<unsigned char>(i);
    // The case pairs are applied after ASCII, so they win if a byte is in both; each pair sets
    // both directions.
    for (int c = 'a'; c <= 'z'; ++c) {
        cvt_to_upper[c] = static_cast<unsigned char>(c - 'a' + 'A');
        cvt_to_lower[c - 'a' + 'A'] = static_cast<unsigned char>(c);
    }
    for (const auto& pair : kCasePairs) {
        cvt_to_upper[pair[0]] = pair[1];
        cvt_to_lower[pair[1]] = pair[0];
    }
    init_strings_done.store(true, std::memory_order_release);
}

void Ansi2Dsp(unsigned char const* source, unsigned char* destination) {
    ensure_code_page();
    convert_with_raw_sections(source, destination, tab_dsp_from_ansi);
}

void Dsp2Ansi(unsigned char const* source, unsigned char* destination) {
    ensure_code_page();
    convert_with_raw_sections(source, destination, tab_ansi_from_dsp);
}

// A unit below 0x100 is read as the ANSI byte of the same value. Of the rest, only the two
// quotation marks and the euro sign have codes; any other unit gives 0.
unsigned char Unicode2Dsp(unsigned short unit) {
    ensure_code_page();
    if (unit < 0x100) return tab_dsp_from_ansi[unit];
    switch (unit) {
    case kLeftQuote:
        return 0xB0;
    case kRightQuote:
        return 0xB1;
    case kEuro:
        return 0xFE;
    default:
        return 0;
    }
}

void Unicode2Dsp(unsigned short const* source, unsigned char* destination,
                 unsigned char replacement) {
    for (; *source; ++source, ++destination) {
        unsigned char c = Unicode2Dsp(*source);
        *destination = c ? c : replacement;
    }
    *destination = 0;
}

// Goes through the controller code: a unit the controller lacks gives 0, and tab_ansi_from_dsp[0]
// is 0, so it becomes the replacement even when ANSI itself has that character.
void Unicode2Ansi(unsigned short const* source, unsigned char* destination,
                  unsigned char replacement) {
    for (; *source; ++source, ++destination) {
        unsigned char c = tab_ansi_from_dsp[Unicode2Dsp(*source)];
        *destination = c ? c : replacement;
    }
    *destination = 0;
}

// The replacement is written for controller codes whose composed Unicode entry is 0.
void Dsp2Unicode(unsigned char const* source, unsigned short* destination,
                 unsigned short replacement) {
    ensure_code_page();
    for (; *source; ++source, ++destination) {
        unsigned short u = tab_unicode_from_dsp[*source];
        *destination = u ? u : replacement;
    }
    *destination = 0;
}

void Ansi2Unicode(unsigned char const* source, unsigned short* destination,
                  unsigned short replacement) {
    ensure_code_page();
    for (; *source; ++source, ++destination) {
        unsigned short u = tab_unicode_from_ansi[*source];
        *destination = u ? u : replacement;
    }
    *destination = 0;
}

// Units with no case row come back unchanged.
unsigned short wtoupper(unsigned short unit) {
    return wide_lookup(wtoupper_tab, unit);
}
unsigned short wtolower(unsigned short unit) {
    return wide_lookup(wtolower_tab, unit);
}

namespace {
// Load-time set-up of the tables, in the library's start order: the
// code-page tables early, the case tables after the handle-memory lock.
struct CodePageStartup {
    // The flag check skips the rebuild when a conversion called from an earlier start-up step has
    // already run init_ansi2dsp.
    CodePageStartup() {
        if (!init_ansi2dsp_done.load(std::memory_order_acquire)) init_ansi2dsp();
    }
};
struct CaseTableStartup {
    CaseTableStartup() {
        if (!init_strings_done.load(std::memory_order_acquire)) init_strings();
    }
};
CodePageStartup code_page_startup VX_INIT_PRIORITY(VX_INIT_CODE_PAGE);
CaseTableStartup case_table_startup VX_INIT_PRIORITY(VX_INIT_CASE_TABLES);
} // namespace
