#include "IldaFrame.h"

namespace FILEIMPORT_NS {

IldaFrame::IldaFrame(const std::string& name, const std::string& company, int frameNumber,
                     int totalFrames)
    : name(name), company(company), frameNumber(frameNumber), totalFrames(totalFrames) {}

void IldaFrame::appendPoint(const IldaPoint& point) {
    if (points.size() < kMaxPoints)
        points.push_back(point);
}

IldaPoint IldaFrame::getPoint(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= points.size())
        return IldaPoint{};
    return points[static_cast<size_t>(i)];
}

} // namespace FILEIMPORT_NS
