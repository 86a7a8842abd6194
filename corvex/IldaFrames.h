// Corvex's frame store: reads one PIC picture file into one frame with RGB
// colours and repeat counts.
#pragma once

#include "IldaFrame.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace FILEIMPORT_NS {

// PIC format constants (all numbers big-endian).
namespace pic {
constexpr size_t kHeaderSize = 14;
constexpr size_t kVersionOffset = 0;
constexpr size_t kCountOffset = 6;
constexpr size_t kChunkBytesOffset = 10;
constexpr unsigned kFirstVersion = 4; // older layouts are not read
constexpr size_t kChunkHeaderSize = 8;
constexpr uint32_t kHsvColourChunk = 2;
constexpr size_t kPointRecordSize = 8;  // control, x, y, z
constexpr size_t kColourRecordSize = 4; // unused, hue, saturation, value
constexpr size_t kMaxRecords = 65535;   // the header's count is 16 bits

constexpr unsigned kBlankBit = 1u << 6;
constexpr unsigned kColourIndexMask = 63;
constexpr unsigned kRepeatShift = 9;
constexpr unsigned kRepeatMask = 7;
} // namespace pic

class IldaFrames {
  public:
    IldaFrames();

    void clear() { frames.clear(); }
    size_t getFrameCount() const { return frames.size(); }
    const IldaFrame& getFrame(size_t i) const { return frames.at(i); }

    bool openFile(const std::string& path, std::string& error);
    std::string openPhosvantixPIC(const std::string& path);
    // Reads and discards n bytes in bounded steps; false when fewer were there.
    bool skipBytes(std::istream& in, uint32_t n) const;
    void appendPhosvantixPIC(int N, bool colours);

  private:
    std::string readPic(std::istream& in);

    std::vector<IldaFrame> frames;
    // Raw records as they stand in the file; each load overwrites the first N.
    std::vector<unsigned char> pointRecords;
    std::vector<unsigned char> colourRecords;
};

} // namespace FILEIMPORT_NS
