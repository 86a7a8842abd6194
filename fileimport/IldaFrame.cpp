/*
 * Defines the frame constructor, the capped reservation and the bounds-checked point access
 * declared in the header.
 */
#include "IldaFrame.h"

#include <algorithm>

namespace FILEIMPORT_NS {

IldaFrame::IldaFrame(const std::string& name, const std::string& company, int frameNumber,
                     int totalFrames)
    : name(name), company(company), frameNumber(frameNumber), totalFrames(totalFrames) {}

void IldaFrame::reserveMore(uint32_t n) {
    // With 32700 points held, reserving 100 more reserves 32768.
    points.reserve(std::min<size_t>(points.size() + n, kMaxPoints));
}

IldaPoint IldaFrame::getPoint(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= points.size()) return IldaPoint{};
    return points[static_cast<size_t>(i)];
}

} // namespace FILEIMPORT_NS
