// The stretches of one frame's output points and the line strips drawn
// through them, shared by the file-import operators.
#pragma once

#include "FileImportVariant.h"

#include <cstdint>

#include "SOP_CPlusPlusBase.h"

#include <vector>

namespace FILEIMPORT_NS {

// A stretch of consecutive output points; stretches lie back to back from
// point 0.
struct LineSegment {
    int32_t length = 0;
    bool lit = false; // one of its points is lit
};

// Adds one line strip through the points of each segment that `draw` takes
// (each importer has its own condition).
template <class Draw>
void addSegmentStrips(SOP_Output* output, const std::vector<LineSegment>& segments, Draw draw) {
    std::vector<int32_t> indices;
    int32_t start = 0;
    for (const LineSegment& s : segments) {
        if (draw(s)) {
            indices.resize(static_cast<size_t>(s.length));
            for (int32_t j = 0; j < s.length; ++j)
                indices[static_cast<size_t>(j)] = start + j;
            output->addLine(indices.data(), s.length);
        }
        start += s.length;
    }
}

} // namespace FILEIMPORT_NS
