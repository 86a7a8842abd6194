// Pictures of laser geometry as SVG: coloured line segments on black.
#pragma once

#include "tdhost/Host.h"

#include <array>
#include <string>
#include <vector>

namespace tdhost {

struct SvgSegment {
    float x0, y0, x1, y1; // y up, as in the geometry
    float r, g, b;        // 0 to 1
};

// The segments on black, framed by `view` (min x, min y, max x, max y),
// which a small margin widens so that lines on its edge still show.
std::string svgPicture(const std::vector<SvgSegment>& segments, const std::array<float, 4>& view);

// A SOP's line strips (built and written into GPU buffers), each segment in
// the colour of its first point, framed by the bounding box (by the points'
// extent when the operator set none).
std::string geometryToSvg(const Geometry& geometry);

} // namespace tdhost
