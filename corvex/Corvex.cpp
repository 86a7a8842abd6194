#include "Corvex.h"
#include "LineSegments.h"

#include <algorithm>
#include <vector>

namespace FILEIMPORT_NS {

namespace {
const char* const kScanratePar = "Scanrate";
// The slider covers the usual scan rates; higher ones up to the maximum are typed in.
constexpr int kMaxScanrateSlider = 60000;

float channel(unsigned char value) {
    return static_cast<float>(value / 255.0);
}
} // namespace

void Corvex::execute(SOP_Output* output, const OP_Inputs* inputs, void*) {
    reloadIfNeeded(inputs);
    try {
        if (frames.getFrameCount() > 0)
            ildaLineGeometry(output, frames.getFrame(0), inputs->getParInt(kScanratePar), false,
                             false);
    } catch (const std::exception&) {
        // Out of memory while building: the host gets what was built so far.
    }
    output->setBoundingBox(BoundingBox(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f));
}

void Corvex::setupParameters(OP_ParameterManager* manager, void*) {
    appendFileParameters(manager);

    OP_NumericParameter scanrate(kScanratePar);
    scanrate.label = "Scanrate (for repeat timings)";
    scanrate.defaultValues[0] = kDefaultScanrate;
    scanrate.minValues[0] = kMinScanrate;
    scanrate.maxValues[0] = kMaxScanrate;
    scanrate.clampMins[0] = true;
    scanrate.clampMaxes[0] = true;
    scanrate.minSliders[0] = kMinScanrate;
    scanrate.maxSliders[0] = kMaxScanrateSlider;
    OP_ParAppendResult res = manager->appendInt(scanrate);
    FILEIMPORT_REQUIRE(res == OP_ParAppendResult::Success);
}

void ildaLineGeometry(SOP_Output* output, const IldaFrame& frame, int scanrate, bool useRepeats,
                      bool rawPoints) {
    const int count = static_cast<int>(frame.getNumberOfPoints());
    if (count == 0) return;
    // The host clamps the parameter; a direct caller must not divide by zero.
    scanrate = std::clamp(scanrate, Corvex::kMinScanrate, Corvex::kMaxScanrate);

    std::vector<LineSegment> segments{{0, false}};
    std::vector<float> corner, holdAdd, lookupFactor;
    float lastR = 0.0f, lastG = 0.0f, lastB = 0.0f;
    int32_t n = 0;
    for (int i = 0; i < count; ++i) {
        const IldaPoint p = frame.getPoint(i);
        const bool lit = !p.blanked;
        float r, g, b;
        if (lit) {
            r = channel(p.r), g = channel(p.g), b = channel(p.b);
        } else if (rawPoints) {
            r = g = b = 0.0f;
        } else {
            // A blanked point ends the stretch before it, drawn in its colour.
            r = lastR, g = lastG, b = lastB;
        }
        lastR = r, lastG = g, lastB = b;
        const float hold = static_cast<float>(p.repeat * 1000.0 / scanrate);
        const int copies = useRepeats ? p.repeat : 1;
        for (int k = 0; k < copies; ++k) {
            output->addPoint(Position(p.x / 32768.0f, p.y / 32768.0f, p.z / 32768.0f));
            output->setNormal(Vector(1.0f, 1.0f, 1.0f), n);
            output->setColor(Color(r, g, b, 1.0f), n);
            corner.push_back(1.0f);
            holdAdd.push_back(hold);
            lookupFactor.push_back(0.0f);
            ++n;
            segments.back().length++;
            segments.back().lit = segments.back().lit || lit;
        }
        if (p.blanked && !rawPoints) segments.push_back({0, false});
    }

    const struct {
        const char* name;
        const std::vector<float>& values;
    } attributes[] = {{"VekCorner", corner},
                      {"VekCornerHoldAdd", holdAdd},
                      {"VekCornerHoldLookupFactor", lookupFactor}};
    for (const auto& a : attributes) {
        SOP_CustomAttribData attrib(a.name, 1, AttribType::Float);
        attrib.floatData = a.values.data();
        output->setCustomAttribute(&attrib, n);
    }

    // A lit stretch is drawn, even when it holds a single point.
    addSegmentStrips(output, segments, [](const LineSegment& s) { return s.lit; });
}

} // namespace FILEIMPORT_NS
