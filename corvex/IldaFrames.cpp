/*
 * Reads one PIC picture file into a single frame. readPic checks the 14-byte header, walks the
 * extension chunk area whose byte count the header gives, then reads N point records into a buffer
 * that every load reuses. appendPhosvantixPIC decodes those records, taking colours from the last
 * HSV chunk that held N records, or else from the default palette. Every failure returns an error
 * text before any frame is added, so openFile leaves either one whole frame or none.
 */
#include "IldaFrames.h"

#include "BigEndian.h"
#include "Palette.h"

#include <algorithm>
#include <fstream>
#include <iostream>

namespace FILEIMPORT_NS {

namespace {
const char* const kNoFile = "No file specified.";
const char* const kCannotOpen = "Cannot open file (permissions / missing file?).";
const char* const kInvalidHeader = "Invalid header.";
const char* const kUnknownFormat = "Unknown file format.";

// Skips never hold more than this at a time, whatever a length field claims.
constexpr uint32_t kSkipStep = 1u << 16;

// A short read leaves the stream failed, so every later read on it fails too.
bool readExactly(std::istream& in, unsigned char* dst, size_t n) {
    in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
    return !in.fail();
}
} // namespace

// Both buffers are sized once for the largest count a 16-bit header can give, so no load grows
// them; the colour buffer holds one record more.
IldaFrames::IldaFrames()
    : pointRecords(pic::kMaxRecords * pic::kPointRecordSize),
      colourRecords((pic::kMaxRecords + 1) * pic::kColourRecordSize) {}

bool IldaFrames::openFile(const std::string& path, std::string& error) {
    frames.clear();
    error = openPhosvantixPIC(path);
    if (!error.empty()) frames.clear();
    return error.empty();
}

std::string IldaFrames::openPhosvantixPIC(const std::string& path) {
    if (path.empty()) return kNoFile;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return kCannotOpen;
    return readPic(in);
}

bool IldaFrames::skipBytes(std::istream& in, uint32_t n) const {
    while (n > 0 && !in.fail()) {
        const uint32_t step = std::min(n, kSkipStep);
        in.ignore(step);
        // Skipping 10 bytes when only 4 remain therefore gives false instead of true.
        if (in.gcount() != static_cast<std::streamsize>(step))
            in.setstate(std::ios::failbit); // ignore() alone only flags the end
        n -= step;
    }
    return !in.fail();
}

std::string IldaFrames::readPic(std::istream& in) {
    unsigned char header[pic::kHeaderSize];
    if (!readExactly(in, header, sizeof header)) return kInvalidHeader;
    if (fileimport_be::u16(header + pic::kVersionOffset) < pic::kFirstVersion)
        return kUnknownFormat;
    // N is at most 65535, the buffers' record capacity, and N times either record size cannot
    // overflow 32 bits.
    const uint32_t N = fileimport_be::u16(header + pic::kCountOffset);
    uint32_t L = fileimport_be::u32(header + pic::kChunkBytesOffset);

    bool colours = false;
    // L counts the chunk-area bytes still unread; each step subtracts exactly what it consumed, so
    // the point records begin where the loop ends.
    while (L != 0) {
        // A tail too short for a chunk header, say 5 bytes, is skipped whole.
        if (L < pic::kChunkHeaderSize) {
            if (!skipBytes(in, L)) return kUnknownFormat;
            break;
        }
        unsigned char chunk[pic::kChunkHeaderSize];
        if (!readExactly(in, chunk, sizeof chunk)) return kUnknownFormat;
        const uint32_t type = fileimport_be::u32(chunk);
        uint32_t len = fileimport_be::u32(chunk + 4);
        L -= pic::kChunkHeaderSize;
        if (len > L) {
            // A chunk that claims more than the chunk area holds: skip what the
            // area has left and go on to the points, rather than letting the
            // remaining count wrap around and read point data as chunk headers.
            if (!skipBytes(in, L)) return kUnknownFormat;
            break;
        }
        if (type == pic::kHsvColourChunk) {
            const uint32_t colourBytes = N * pic::kColourRecordSize;
            // A colour chunk shorter than N records is skipped below without being read, which
            // keeps any colours an earlier chunk gave.
            if (len >= colourBytes) {
                // A later colour chunk overwrites the colours of an earlier one.
                if (!readExactly(in, colourRecords.data(), colourBytes)) return kUnknownFormat;
                // Both counts drop by what was read, so the skip below takes only the rest: len
                // 300 with N = 50 reads 200 bytes and skips 100.
                L -= colourBytes;
                len -= colourBytes;
                colours = true;
            }
        } else {
            std::cerr << "Unknown Extension Chunk!" << std::endl;
        }
        if (!skipBytes(in, len)) return kUnknownFormat;
        L -= len;
    }

    if (!readExactly(in, pointRecords.data(), N * pic::kPointRecordSize)) return kUnknownFormat;
    appendPhosvantixPIC(static_cast<int>(N), colours);
    return {};
}

void IldaFrames::appendPhosvantixPIC(int N, bool colours) {
    IldaFrame frame("", "", 0, 1);
    const int count = std::clamp(N, 0, static_cast<int>(pic::kMaxRecords));
    for (int i = 0; i < count; ++i) {
        const unsigned char* rec = pointRecords.data() + i * pic::kPointRecordSize;
        const unsigned control = fileimport_be::u16(rec);
        IldaPoint p;
        p.x = fileimport_be::i16(rec + 2);
        p.y = fileimport_be::i16(rec + 4);
        // Negated in 16 bits, so -32768 stays -32768.
        p.z = static_cast<int16_t>(-static_cast<uint16_t>(fileimport_be::u16(rec + 6)));
        p.blanked = (control & pic::kBlankBit) != 0;
        // Control bits 9-11 hold the repeat minus one, which gives 1..8.
        p.repeat = static_cast<uint8_t>(((control >> pic::kRepeatShift) & pic::kRepeatMask) + 1);
        if (colours) {
            const unsigned char* hsv = colourRecords.data() + i * pic::kColourRecordSize;
            HsvToRgb(hsv[1], hsv[2], hsv[3], p.r, p.g, p.b);
        } else {
            // Bits 0-5 index 64 entries, so every control word stays in range.
            const PaletteEntry& c = phosvantixDefaultPalette[control & pic::kColourIndexMask];
            p.r = c.r;
            p.g = c.g;
            p.b = c.b;
        }
        frame.appendPoint(p);
        if (frame.getNumberOfPoints() >= IldaFrame::kMaxPoints)
            break; // the frame keeps no more; the rest would be dropped anyway
    }
    frames.push_back(std::move(frame));
}

} // namespace FILEIMPORT_NS
