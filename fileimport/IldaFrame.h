// One frame of a laser picture file and one point of it, as both import
// plug-ins hold them (a PIC picture in Corvex, an ILDA frame section in Tralvin).
#pragma once

#include "FileImportVariant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FILEIMPORT_NS {

struct IldaPoint {
    int16_t x = 0; // full scale -32768..32767
    int16_t y = 0;
    int16_t z = 0;
    bool blanked = true; // the point is not lit
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
#if FILEIMPORT_WITH_REPEAT
    uint8_t repeat = 1; // how many times the point is shown, 1..8
#endif
};

class IldaFrame {
  public:
    // A frame never holds more points than this; further points are dropped.
    static constexpr uint32_t kMaxPoints = 32768;

    IldaFrame(const std::string& name, const std::string& company, int frameNumber,
              int totalFrames);

    // Drops the point when the frame is full. Inline: readers call it per record.
    void appendPoint(const IldaPoint& point) {
        if (points.size() < kMaxPoints) points.push_back(point);
    }
    // Makes room for n more points (never beyond the limit); readers call it
    // for records they have already read, so a count in a file never sizes it.
    void reserveMore(uint32_t n);
    uint32_t getNumberOfPoints() const { return static_cast<uint32_t>(points.size()); }
    // Out-of-range indices give the neutral point: at the origin, blanked, black.
    IldaPoint getPoint(int i) const;

    std::string name;
    std::string company;
    int frameNumber;
    int totalFrames;

  private:
    std::vector<IldaPoint> points;
};

} // namespace FILEIMPORT_NS
