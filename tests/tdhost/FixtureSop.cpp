// A small SOP used only to test the host: a row of points split into line
// strips by "blanked" points, like the file importers draw their frames.
#include <cstdint>

#include "SOP_CPlusPlusBase.h"

#include <string>
#include <vector>

namespace {

// Test operator whose toggles choose which output calls it makes. It keeps the last file path and
// a reload count across cooks, and reports both through its info channels and popup.
class FixtureSop : public SOP_CPlusPlusBase {
  public:
    // The node info is ignored; nothing in this operator depends on it.
    explicit FixtureSop(const OP_NodeInfo*) {}

    void getGeneralInfo(SOP_GeneralInfo* general, const OP_Inputs* inputs, void*) override {
        general->cookEveryFrameIfAsked = false;
        // When the Gpu toggle is on, the host cooks through executeVBO instead of execute. The GPU
        // test then finds two points and one line rather than the row of points.
        general->directToGPU = inputs->getParInt("Gpu") != 0;
    }

    // Points 0..n-1 along x; every third point (2, 5, ...) is blanked and
    // ends the strip it belongs to, so n = 7 gives strips 0..2 and 3..5 and 6.
    void execute(SOP_Output* out, const OP_Inputs* inputs, void*) override {
        // The path is stored on every cook, so the info channel and the popup always describe the
        // last cooked value.
        file = inputs->getParFilePath("File");
        // setupParameters clamps Points to 0..1000, so n is never negative; a value of -4 arrives
        // here as 0.
        int32_t n = inputs->getParInt("Points");
        double scale = inputs->getParDouble("Scale");
        std::vector<float> weights;
        std::vector<int32_t> strip;
        for (int32_t i = 0; i < n; ++i) {
            // x is i times Scale. With the default scale of 0.25, point 4 lands at x = 1.0, the
            // position the host test expects.
            int32_t at = out->addPoint(Position(float(i * scale), 0.5f, -0.25f));
            out->setNormal(Vector(0.0f, 0.0f, 1.0f), at);
            // Points 2, 5, 8 and so on are blanked. They get an all-zero colour and close the
            // current strip.
            bool blanked = i % 3 == 2;
            out->setColor(blanked ? Color(0, 0, 0, 0) : Color(1.0f, 0.5f, 0.0f, 1.0f), at);
            // Weights are i / 2, so n = 7 gives 0, 0.5, 1, 1.5, 2, 2.5, 3.
            weights.push_back(float(i) / 2);
            // The strip stores the index that addPoint returned, not i, so the strip refers to
            // whatever numbering the host assigns.
            strip.push_back(at);
            if (blanked) {
                // The blanked point is the last member of the strip it closes.
                out->addLine(strip.data(), int32_t(strip.size()));
                strip.clear();
            }
        }
        // This flushes points left after the last blanked one, e.g. {6} for n = 7. For n = 3,
        // point 2 already closed the strip and nothing is added.
        if (!strip.empty()) out->addLine(strip.data(), int32_t(strip.size()));
        // The Weight attribute is added only when points exist, so Points 0 yields no attribute at
        // all.
        if (n > 0) {
            SOP_CustomAttribData weight("Weight", 1, AttribType::Float);
            weight.floatData = weights.data();
            out->setCustomAttribute(&weight, n);
        }
        // Makes three calls the host must refuse without adding anything: an index one past the
        // last point, index -1, and a null array of three indices.
        if (inputs->getParInt("Badindex") != 0) {
            // n is one past the last point index. With n = 2 this is {0, 2} while the last point
            // is 1.
            int32_t bad[] = {0, n};
            out->addLine(bad, 2);
            out->setColor(Color(), -1);
            out->addLine(nullptr, 3);
        }
        // The batch is appended after the row, so its indices start at getNumPoints().
        if (inputs->getParInt("Batch") != 0) addBatch(out);
        // The box is fixed and does not follow the points.
        out->setBoundingBox(BoundingBox(-1, -1, -1, 1, 1, 1));
    }

    // Three more points through the calls that take arrays: their colours,
    // two strips and a triangle through them, and a pair of strips the host
    // must refuse whole because the second runs past the last point.
    void addBatch(SOP_Output* out) {
        // With Points 2 this is 2, so the batch occupies points 2..4.
        const int32_t first = out->getNumPoints();
        const Position more[] = {{2, 0, 0}, {2, 1, 0}, {2, 2, 0}};
        out->addPoints(more, 3);
        const Color red(1, 0, 0, 1);
        const Color reds[] = {red, red, red};
        out->setColors(reds, 3, first);
        // Two strips of two indices each are stored back to back, split by the sizes array:
        // {first, first+1} and {first+1, first+2}.
        int32_t strips[] = {first, first + 1, first + 1, first + 2};
        int32_t sizes[] = {2, 2};
        out->addLines(strips, sizes, 2);
        const int32_t triangle[] = {first, first + 1, first + 2};
        out->addTriangles(triangle, 1);
        // first + 3 is one past the batch. With first = 2 this is {2, 5}, and the host test
        // expects neither strip of this call to appear.
        int32_t past[] = {first, first + 3};
        int32_t ones[] = {1, 1};
        out->addLines(past, ones, 2);
    }

    // Writes positions through the pointer getPos returns after allocVBO, then one line between
    // them. updateComplete comes after all buffers and the box are set.
    void executeVBO(SOP_VBOOutput* out, const OP_Inputs*, void*) override {
        out->allocVBO(2, 2, VBOBufferMode::Static);
        out->getPos()[0] = Position(0, 0, 0);
        out->getPos()[1] = Position(1, 1, 1);
        int32_t* line = out->addLines(2);
        line[0] = 0;
        line[1] = 1;
        out->setBoundingBox(BoundingBox(0, 0, 0, 1, 1, 1));
        out->updateComplete();
    }

    // The count matches the two indices that getInfoCHOPChan answers.
    int32_t getNumInfoCHOPChans(void*) override { return 2; }

    // An index outside 0..1 leaves chan untouched.
    void getInfoCHOPChan(int32_t index, OP_InfoCHOPChan* chan, void*) override {
        if (index == 0) {
            chan->name->setString("reloads");
            chan->value = float(reloads);
        } else if (index == 1) {
            chan->name->setString("file_set");
            chan->value = file.empty() ? 0.0f : 1.0f;
        }
    }

    void getInfoPopupString(OP_String* popup, void*) override {
        // The temporary string lives until the end of the full expression, so its c_str() stays
        // valid for the whole setString call.
        popup->setString(file.empty() ? "No file." : ("File: " + file + "\n").c_str());
    }

    // The append order here is the order in which the host lists the parameters.
    void setupParameters(OP_ParameterManager* manager, void*) override {
        OP_StringParameter filePar("File");
        filePar.label = "File";
        manager->appendFile(filePar);

        OP_NumericParameter reloadPar("Reload");
        reloadPar.label = "Reload";
        manager->appendPulse(reloadPar);

        OP_NumericParameter pointsPar("Points");
        pointsPar.label = "Points";
        // Points defaults to 4 and is clamped at both ends to 0..1000.
        pointsPar.defaultValues[0] = 4;
        pointsPar.minValues[0] = 0;
        pointsPar.maxValues[0] = 1000;
        pointsPar.clampMins[0] = true;
        pointsPar.clampMaxes[0] = true;
        manager->appendInt(pointsPar);

        OP_NumericParameter scalePar("Scale");
        scalePar.label = "Scale";
        // Scale has a clamped minimum of 0.125 but no maximum.
        scalePar.defaultValues[0] = 0.25;
        scalePar.minValues[0] = 0.125;
        scalePar.clampMins[0] = true;
        manager->appendFloat(scalePar);

        OP_NumericParameter gpuPar("Gpu");
        manager->appendToggle(gpuPar);

        OP_NumericParameter badPar("Badindex");
        manager->appendToggle(badPar);

        OP_NumericParameter batchPar("Batch");
        manager->appendToggle(batchPar);
    }

    // Only the Reload pulse counts. The counter is never reset, so it grows across cooks.
    void pulsePressed(const char* name, void*) override {
        if (std::string(name) == "Reload") ++reloads;
    }

  private:
    std::string file;
    int32_t reloads = 0;
};

} // namespace

// Marks the entry points for export, so the host can find them by name in the loaded library.
#define FIXTURE_ENTRY DLLEXPORT __attribute__((visibility("default")))

extern "C" {

FIXTURE_ENTRY void FillSOPPluginInfo(SOP_PluginInfo* info) {
    // The host compares this version with its own and refuses a library that reports another one.
    info->apiVersion = SOPCPlusPlusAPIVersion;
    info->customOPInfo.opType->setString("Fixturesop");
    info->customOPInfo.opLabel->setString("Fixture SOP");
    info->customOPInfo.opIcon->setString("FXS");
    info->customOPInfo.minInputs = 0;
    // With no inputs allowed, the host refuses connectInput for this operator.
    info->customOPInfo.maxInputs = 0;
}

FIXTURE_ENTRY SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info) {
    // Owned by the host until it is passed back to DestroySOPInstance, which deletes it.
    return new FixtureSop(info);
}

FIXTURE_ENTRY void DestroySOPInstance(SOP_CPlusPlusBase* instance) {
    delete instance;
}
}
