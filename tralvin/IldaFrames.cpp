/*
 * Reads an ILDA file as a chain of sections. Each section is a 4-byte magic, a 28-byte header and
 * fixed-size records, and reading goes on until an end section with zero records or the end of the
 * file. openIldaFile resets every projector's palette, then readSections dispatches each section
 * by format code. Palette sections overwrite one projector's entries, and point sections become
 * IldaFrame objects whose indexed colours are resolved against the palette as it stands at that
 * moment. Records pass through one scratch buffer in blocks of at most 64 KiB, so a large record
 * count never needs one large allocation. Errors come back as message strings, and an empty string
 * means success.
 */
#include "IldaFrames.h"

#include "BigEndian.h"
#include "Palette.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace FILEIMPORT_NS {

namespace {
const char* const kNoFile = "No file specified.";
const char* const kCannotOpen = "Cannot open file (permissions / missing file?).";
const char* const kNoHeader = "No ILDA header found.";
const char* const kReadError = "Error reading file.";
const char* const kInvalidHeader = "Invalid ILDA header.";
const char* const kUnknownFormat = "Unknown format.";

// Records are read in blocks of at most this many bytes, whatever the count.
constexpr size_t kBlockBytes = 1u << 16;

// Format 3 and every code above 5 are refused, so readSections stops with kUnknownFormat.
bool isKnownFormat(uint32_t code) {
    switch (code) {
    case ilda::kFormat3DIndexed:
    case ilda::kFormat2DIndexed:
    case ilda::kFormatPalette:
    case ilda::kFormat3DTrue:
    case ilda::kFormat2DTrue:
        return true;
    default:
        return false;
    }
}

bool is3DFormat(int format) {
    return format == ilda::kFormat3DIndexed || format == ilda::kFormat3DTrue;
}

bool isIndexedFormat(int format) {
    return format == ilda::kFormat3DIndexed || format == ilda::kFormat2DIndexed;
}

// Of a point format (the palette format has its own records).
size_t frameRecordSize(int format) {
    switch (format) {
    case ilda::kFormat3DIndexed:
        return ilda::kRecordSize3DIndexed;
    case ilda::kFormat2DIndexed:
        return ilda::kRecordSize2DIndexed;
    case ilda::kFormat3DTrue:
        return ilda::kRecordSize3DTrue;
    // The default covers format 5; only known point formats get here, because readSections filters
    // unknown codes and sends format 2 to readPaletteSection.
    default:
        return ilda::kRecordSize2DTrue;
    }
}

std::string dataSectionError(int format) {
    return "Invalid data section (Format " + std::to_string(format) + ").";
}

// Header text fields need not end in NUL: strnlen stops at 8 bytes, so a full 8-character name is
// kept whole without reading past its field.
std::string textField(const unsigned char* p) {
    const char* s = reinterpret_cast<const char*>(p);
    return std::string(s, strnlen(s, ilda::kTextSize));
}

// Flat index into the 256 x 256 planes: projector 2, entry 5 gives 2*256+5 = 517. Callers pass a
// byte or a clamped value, so both stay within 0..255.
size_t paletteIndex(int projector, int entry) {
    return static_cast<size_t>(projector) * ilda::kPaletteEntries + static_cast<size_t>(entry);
}
} // namespace

// Each colour plane gets 65536 entries and scratch gets 64 KiB once; every later read reuses them.
IldaFrames::IldaFrames()
    : red(ilda::kProjectors * ilda::kPaletteEntries),
      green(ilda::kProjectors * ilda::kPaletteEntries),
      blue(ilda::kProjectors * ilda::kPaletteEntries), scratch(kBlockBytes) {
    initIldaPalette();
}

// Entries below 64 take the default palette and the other 192 of each projector are white, so
// every projector starts identical.
void IldaFrames::initIldaPalette() {
    for (int p = 0; p < ilda::kProjectors; ++p) {
        for (int e = 0; e < ilda::kPaletteEntries; ++e) {
            const PaletteEntry c =
                e < kIldaDefaultPaletteSize ? ildaDefaultPalette[e] : PaletteEntry{255, 255, 255};
            red[paletteIndex(p, e)] = c.r;
            green[paletteIndex(p, e)] = c.g;
            blue[paletteIndex(p, e)] = c.b;
        }
    }
}

// Palettes are left alone here; openIldaFile resets them before reading.
void IldaFrames::clear() {
    format = -1;
    frames.clear();
}

// Out-of-range arguments are clamped, not rejected: projector 300 reads projector 255, and index
// -1 reads entry 0.
void IldaFrames::getPaletteColour(int projector, int index, unsigned char& r, unsigned char& g,
                                  unsigned char& b) const {
    const size_t i = paletteIndex(std::clamp(projector, 0, ilda::kProjectors - 1),
                                  std::clamp(index, 0, ilda::kPaletteEntries - 1));
    r = red[i];
    g = green[i];
    b = blue[i];
}

// Clearing again on failure drops frames from a partly read file and puts format back to -1.
bool IldaFrames::openFile(const std::string& path, std::string& error) {
    clear();
    error = openIldaFile(path);
    if (!error.empty()) clear();
    return error.empty();
}

// The palette is reset before the path is checked, so even a failed open leaves default palettes.
std::string IldaFrames::openIldaFile(const std::string& path) {
    initIldaPalette();
    if (path.empty()) return kNoFile;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return kCannotOpen;
    return readSections(in);
}

// The 4 bytes are consumed whether or not they match; a short read sets both fail and eof.
bool IldaFrames::seekIlda(std::istream& in) const {
    char magic[ilda::kMagicSize];
    in.read(magic, sizeof magic);
    return !in.fail() && std::memcmp(magic, ilda::kMagic, sizeof magic) == 0;
}

// n * recordSize must fit in scratch, so callers cap n at kBlockBytes / recordSize.
bool IldaFrames::readRecords(std::istream& in, size_t n, size_t recordSize) {
    in.read(reinterpret_cast<char*>(scratch.data()), static_cast<std::streamsize>(n * recordSize));
    return !in.fail();
}

std::string IldaFrames::readSections(std::istream& in) {
    bool sectionRead = false;
    for (;;) {
        if (!seekIlda(in)) {
            if (!sectionRead) return kNoHeader;
            // A file may end after its last record without an end section; a
            // few stray bytes too short for a header count as that end.
            return in.eof() ? std::string() : std::string(kReadError);
        }
        unsigned char h[ilda::kHeaderRestSize];
        in.read(reinterpret_cast<char*>(h), sizeof h);
        if (in.fail()) return kInvalidHeader;
        const uint32_t code = fileimport_be::u32(h + ilda::kFormatOffset);
        // Capped at INT32_MAX so a large code cannot wrap to a negative int. After success, format
        // holds the code of the last section read, including the end section's.
        format = static_cast<int>(std::min<uint32_t>(code, INT32_MAX));
        if (!isKnownFormat(code)) return kUnknownFormat;
        const uint32_t records = fileimport_be::u16(h + ilda::kRecordsOffset);
        if (records == 0) return {}; // end section; nothing after it is read
        // This byte selects which of the 256 palettes a palette section fills and which one
        // indexed points read.
        const int projector = h[ilda::kProjectorOffset];
        if (format == ilda::kFormatPalette) {
            std::string error = readPaletteSection(in, records, projector);
            if (!error.empty()) return error;
        } else {
            // The frame is appended only after all its records have been read, so a short section
            // adds nothing.
            IldaFrame frame(textField(h + ilda::kNameOffset), textField(h + ilda::kCompanyOffset),
                            fileimport_be::u16(h + ilda::kFrameNumberOffset),
                            fileimport_be::u16(h + ilda::kTotalFramesOffset));
            std::string error = readFrameSection(in, frame, records, projector);
            if (!error.empty()) return error;
            frames.push_back(std::move(frame));
        }
        // Once any section has been read, a later short read counts as an unterminated end rather
        // than a missing header.
        sectionRead = true;
    }
}

std::string IldaFrames::readFrameSection(std::istream& in, IldaFrame& frame, uint32_t records,
                                         int projector) {
    const size_t size = frameRecordSize(format);
    const bool is3D = is3DFormat(format);
    const bool indexed = isIndexedFormat(format);
    const size_t status = is3D ? ilda::kStatusOffset3D : ilda::kStatusOffset2D;
    const size_t colour = status + 1; // the index, or blue, green, red
    // Only whole records fit in a block, so a block never splits a record: 65536 / 10 = 6553
    // records for format 4.
    const size_t perBlock = kBlockBytes / size;
    for (size_t left = records; left > 0;) {
        const size_t n = std::min(left, perBlock);
        if (!readRecords(in, n, size)) return dataSectionError(format);
        left -= n;
        // Records past kMaxPoints are still read, so the stream stays positioned at the next
        // section. The test runs once per block, so the block that reaches the limit is passed on
        // whole.
        if (frame.getNumberOfPoints() >= IldaFrame::kMaxPoints)
            continue; // read and dropped: the frame is full
        frame.reserveMore(static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            const unsigned char* rec = scratch.data() + i * size;
            IldaPoint p;
            p.x = fileimport_be::i16(rec + ilda::kXOffset);
            p.y = fileimport_be::i16(rec + ilda::kYOffset);
            p.z = is3D ? fileimport_be::i16(rec + ilda::kZOffset) : 0;
            // Only the blanking bit is used; the header's record count, not a status bit, decides
            // where the section ends.
            p.blanked = (rec[status] & ilda::kBlankBit) != 0;
            if (indexed) {
                // Looked up now, so a later palette section changes only later frames.
                const size_t c = paletteIndex(projector, rec[colour]);
                p.r = red[c];
                p.g = green[c];
                p.b = blue[c];
            } else {
                // True-colour records store blue first: in a format-5 record, bytes 5, 6 and 7 are
                // blue, green and red.
                p.b = rec[colour];
                p.g = rec[colour + 1];
                p.r = rec[colour + 2];
            }
            frame.appendPoint(p);
        }
    }
    return {};
}

std::string IldaFrames::readPaletteSection(std::istream& in, uint32_t records, int projector) {
    // 65536 / 3 gives 21845 palette records per block.
    const size_t perBlock = kBlockBytes / ilda::kRecordSizePalette;
    size_t k = 0;
    for (size_t left = records; left > 0;) {
        const size_t n = std::min(left, perBlock);
        if (!readRecords(in, n, ilda::kRecordSizePalette))
            return dataSectionError(ilda::kFormatPalette);
        left -= n;
        // k runs across blocks, so a 300-record section fills entries 0..255 and reads and drops
        // the last 44. A shorter section leaves the remaining entries as they were.
        for (size_t i = 0; i < n && k < ilda::kPaletteEntries; ++i, ++k) {
            const unsigned char* rec = scratch.data() + i * ilda::kRecordSizePalette;
            const size_t e = paletteIndex(projector, static_cast<int>(k));
            red[e] = rec[0];
            green[e] = rec[1];
            blue[e] = rec[2];
        }
    }
    return {};
}

} // namespace FILEIMPORT_NS
