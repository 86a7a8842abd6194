// Tralvin's frame store: reads an ILDA image data transfer file section by
// section into frames with RGB colours, keeping one palette per projector.
#pragma once

#include "IldaFrame.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace FILEIMPORT_NS {

// ILDA section layout (all numbers big-endian).
namespace ilda {
constexpr char kMagic[] = "ILDA"; // opens every section
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kHeaderRestSize = 28;
// Offsets inside the 28 header bytes after the magic.
constexpr size_t kFormatOffset = 0;
constexpr size_t kNameOffset = 4;
constexpr size_t kCompanyOffset = 12;
constexpr size_t kTextSize = 8;
constexpr size_t kRecordsOffset = 20;
constexpr size_t kFrameNumberOffset = 22;
constexpr size_t kTotalFramesOffset = 24;
constexpr size_t kProjectorOffset = 26;

// Format codes; 3 and everything above 5 are unknown.
constexpr int kFormat3DIndexed = 0;
constexpr int kFormat2DIndexed = 1;
constexpr int kFormatPalette = 2;
constexpr int kFormat3DTrue = 4;
constexpr int kFormat2DTrue = 5;

// Record sizes per format.
constexpr size_t kRecordSize3DIndexed = 8;
constexpr size_t kRecordSize2DIndexed = 6;
constexpr size_t kRecordSize3DTrue = 10;
constexpr size_t kRecordSize2DTrue = 8;
constexpr size_t kRecordSizePalette = 3; // red, green, blue

// Point records: x, y (and z in 3D) as i16, then the status byte, then a
// colour index (indexed formats) or blue, green, red (true colour).
constexpr size_t kXOffset = 0;
constexpr size_t kYOffset = 2;
constexpr size_t kZOffset = 4;
constexpr size_t kStatusOffset2D = 4;
constexpr size_t kStatusOffset3D = 6;
constexpr unsigned kBlankBit = 1u << 6; // in the status byte

constexpr int kProjectors = 256;
constexpr int kPaletteEntries = 256;
} // namespace ilda

class IldaFrames {
  public:
    IldaFrames();

    void initIldaPalette();
    void clear();
    int getFormat() const { return format; }
    size_t getFrameCount() const { return frames.size(); }
    const IldaFrame& getFrame(size_t i) const { return frames.at(i); }

    bool openFile(const std::string& path, std::string& error);
    std::string openIldaFile(const std::string& path);
    // Reads 4 bytes; true when they are the section magic "ILDA".
    bool seekIlda(std::istream& in) const;

    // Colour of a palette entry of one projector, as (r, g, b).
    void getPaletteColour(int projector, int index, unsigned char& r, unsigned char& g,
                          unsigned char& b) const;

  private:
    std::string readSections(std::istream& in);
    std::string readFrameSection(std::istream& in, IldaFrame& frame, uint32_t records,
                                 int projector);
    std::string readPaletteSection(std::istream& in, uint32_t records, int projector);
    // Reads the next n records of size recordSize into the scratch buffer.
    bool readRecords(std::istream& in, size_t n, size_t recordSize);

    int format = -1;
    std::vector<IldaFrame> frames;
    // Three planes of 256 projectors x 256 entries.
    std::vector<unsigned char> red, green, blue;
    std::vector<unsigned char> scratch; // records read in bounded blocks
};

} // namespace FILEIMPORT_NS
