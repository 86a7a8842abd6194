/*
 * Draws the line geometry of a cook as an SVG picture looking down onto the x-y plane.
 * geometryToSvg turns each neighbouring pair of indices in lineStrips and lines into a coloured
 * segment. It takes the view from the bounding box if there is one, and otherwise from the extent
 * of the finite points. svgPicture then writes the document: 800 pixels wide, its height following
 * the view's aspect, a black background, and y flipped.
 */
#include "tdhost/Svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tdhost {

namespace {

// Shortest text that reads back as the same float.
std::string num(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(v));
    return text;
}

// Maps 0..1 to 0..255 with rounding: 0.5 gives lround(127.5), which is 128. Values at or below 0
// give 0, and values at or above 1 give 255.
int channel(float v) {
    if (!(v > 0.0f)) return 0; // also NaN
    if (v >= 1.0f) return 255;
    return static_cast<int>(std::lround(v * 255.0f));
}

bool finite(float v) {
    return std::isfinite(v);
}

} // namespace

std::string svgPicture(const std::vector<SvgSegment>& segments, const std::array<float, 4>& view) {
    float minX = view[0], minY = view[1], maxX = view[2], maxY = view[3];
    // A view with a non-finite bound or with min above max is replaced by -1..1 on both axes.
    if (!(finite(minX) && finite(minY) && finite(maxX) && finite(maxY)) || minX > maxX ||
        minY > maxY) {
        minX = minY = -1.0f;
        maxX = maxY = 1.0f;
    }
    // A flat picture (a line or one point) still gets an area to show it in.
    const float span = std::max({maxX - minX, maxY - minY, 1e-3f});
    // With view 0,0 to 10,5: span 10, margin 0.2, left -0.2, top -5.2, width 10.4, height 5.4,
    // stroke 0.025, and the pixel height is lround(800 * 5.4 / 10.4), which is 415.
    const float margin = span * 0.02f;
    // top is negated maxY because the drawing flips y, so the highest point ends up at the top
    // edge.
    const float left = minX - margin, top = -maxY - margin;
    const float width = maxX - minX + 2 * margin, height = maxY - minY + 2 * margin;
    const float stroke = span / 400.0f;

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"" +
           std::to_string(std::max(1L, std::lround(800.0 * height / width))) + "\" viewBox=\"" +
           num(left) + " " + num(top) + " " + num(width) + " " + num(height) + "\">\n";
    out += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(width) +
           "\" height=\"" + num(height) + "\" fill=\"black\"/>\n";
    out += "<g stroke-width=\"" + num(stroke) + "\" stroke-linecap=\"round\">\n";
    char colour[8];
    for (const SvgSegment& s : segments) {
        // A segment with any non-finite end is left out instead of breaking the document.
        if (!(finite(s.x0) && finite(s.y0) && finite(s.x1) && finite(s.y1))) continue;
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", channel(s.r), channel(s.g),
                      channel(s.b));
        // SVG's y runs down; the geometry's runs up.
        out += "<line x1=\"" + num(s.x0) + "\" y1=\"" + num(-s.y0) + "\" x2=\"" + num(s.x1) +
               "\" y2=\"" + num(-s.y1) + "\" stroke=\"" + colour + "\"/>\n";
    }
    out += "</g>\n</svg>\n";
    return out;
}

std::string geometryToSvg(const Geometry& geometry) {
    const auto& p = geometry.positions;
    const auto& c = geometry.colors;
    std::vector<SvgSegment> segments;
    auto addStrips = [&](const std::vector<std::vector<int32_t>>& strips) {
        for (const auto& strip : strips)
            for (size_t i = 1; i < strip.size(); ++i) {
                const int32_t a = strip[i - 1], b = strip[i];
                // Pairs with an index outside the positions are skipped rather than drawn.
                if (a < 0 || b < 0 || size_t(a) >= p.size() || size_t(b) >= p.size()) continue;
                // A segment takes the colour of its first point, or white when colors has no entry
                // for that point.
                const bool coloured = size_t(a) < c.size();
                segments.push_back({p[a][0], p[a][1], p[b][0], p[b][1], coloured ? c[a][0] : 1.0f,
                                    coloured ? c[a][1] : 1.0f, coloured ? c[a][2] : 1.0f});
            }
    };
    addStrips(geometry.lineStrips);
    addStrips(geometry.lines);

    std::array<float, 4> view{};
    if (geometry.boundingBox) {
        const auto& b = *geometry.boundingBox;
        // Only x and y of the box are used: entries 0 and 1 are the minimum, 3 and 4 the maximum.
        view = {b[0], b[1], b[3], b[4]};
    } else {
        float inf = std::numeric_limits<float>::infinity();
        // Starting at +inf and -inf means that, with no finite points, min stays above max and
        // svgPicture falls back to its default view.
        view = {inf, inf, -inf, -inf};
        for (const auto& q : p) {
            if (!finite(q[0]) || !finite(q[1])) continue;
            view[0] = std::min(view[0], q[0]);
            view[1] = std::min(view[1], q[1]);
            view[2] = std::max(view[2], q[0]);
            view[3] = std::max(view[3], q[1]);
        }
    }
    return svgPicture(segments, view);
}

} // namespace tdhost
