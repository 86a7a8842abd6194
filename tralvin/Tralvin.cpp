/*
 * A surface operator that reloads its ILDA file when needed, turns one chosen frame into points
 * and line strips, and reports the frame count through an info channel and popup text. execute
 * picks the frame from the Frame parameter. ildaLineGeometry maps 16-bit coordinates to about
 * -1..1, fades blanked points to transparent black, and splits the point sequence at blanked
 * points into segments for addSegmentStrips.
 */
#include "Tralvin.h"
#include "LineSegments.h"

#include <vector>

namespace FILEIMPORT_NS {

namespace {
const char* const kFramePar = "Frame";
const char* const kRawPar = "Outputrawpoints";
// The Frame parameter's nominal maximum and slider end. The maximum is not
// clamped: any frame of a longer file can be typed in.
constexpr int kNominalMaxFrame = 1;
constexpr int kMaxFrameSlider = 10;
} // namespace

void Tralvin::execute(SOP_Output* output, const OP_Inputs* inputs, void*) {
    // Reloading first makes the frame count checked below belong to the current file.
    reloadIfNeeded(inputs);
    const int f = inputs->getParInt(kFramePar);
    try {
        // A frame number past the end draws nothing, since the parameter has no upper clamp.
        if (f >= 0 && static_cast<size_t>(f) < frames.getFrameCount())
            ildaLineGeometry(output, frames.getFrame(static_cast<size_t>(f)),
                             inputs->getParInt(kRawPar) != 0);
    } catch (const std::exception&) {
        // Out of memory while building: the host gets what was built so far.
    }
    // The box is fixed at the whole coordinate range, not fitted to the frame.
    output->setBoundingBox(BoundingBox(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f));
}

int32_t Tralvin::getNumInfoCHOPChans(void*) {
    return 3;
}

void Tralvin::getInfoCHOPChan(int32_t index, OP_InfoCHOPChan* chan, void* reserved) {
    // Only channel 2 is answered here; every other index goes to ImportOperator.
    if (index == 2) {
        chan->name->setString("num_frames");
        chan->value = static_cast<float>(frames.getFrameCount());
        return;
    }
    ImportOperator::getInfoCHOPChan(index, chan, reserved);
}

void Tralvin::getInfoPopupString(OP_String* popup, void*) {
    const std::string details = "ILDA format: " + std::to_string(frames.getFormat()) + "\n" +
                                "Number of frames: " + std::to_string(frames.getFrameCount()) +
                                "\n";
    popup->setString(popupText(details).c_str());
}

void Tralvin::setupParameters(OP_ParameterManager* manager, void*) {
    appendFileParameters(manager);

    OP_NumericParameter frame(kFramePar);
    frame.label = "Frame";
    frame.defaultValues[0] = 0;
    frame.minValues[0] = 0;
    frame.clampMins[0] = true;
    frame.maxValues[0] = kNominalMaxFrame;
    frame.clampMaxes[0] = false;
    frame.minSliders[0] = 0;
    frame.maxSliders[0] = kMaxFrameSlider;
    OP_ParAppendResult res = manager->appendInt(frame);
    FILEIMPORT_REQUIRE(res == OP_ParAppendResult::Success);

    OP_NumericParameter raw(kRawPar);
    raw.label = "Output Raw Points";
    raw.defaultValues[0] = 0;
    res = manager->appendToggle(raw);
    FILEIMPORT_REQUIRE(res == OP_ParAppendResult::Success);
}

void ildaLineGeometry(SOP_Output* output, const IldaFrame& frame, bool rawPoints) {
    const int count = static_cast<int>(frame.getNumberOfPoints());
    if (count == 0) return;
    // One open segment exists from the start, so points before the first blanked point have a
    // segment to join.
    std::vector<LineSegment> segments{{0, false}};
    for (int i = 0; i < count; ++i) {
        const IldaPoint p = frame.getPoint(i);
        const float a = p.blanked ? 0.0f : 1.0f;
        // A blanked point opens the stretch that follows it.
        if (p.blanked && !rawPoints) segments.push_back({0, false});
        output->addPoint(Position(p.x / 32768.0f, p.y / 32768.0f, p.z / 32768.0f));
        output->setNormal(Vector(1.0f, 1.0f, 1.0f), i);
        // Alpha 0 also zeroes the colour, so blanked points come out transparent black.
        output->setColor(Color(p.r / 255.0f * a, p.g / 255.0f * a, p.b / 255.0f * a, a), i);
        segments.back().length++;
        segments.back().lit = segments.back().lit || !p.blanked;
    }

    // Every stretch of two points or more is drawn, lit or not.
    addSegmentStrips(output, segments, [](const LineSegment& s) { return s.length >= 2; });
}

} // namespace FILEIMPORT_NS
