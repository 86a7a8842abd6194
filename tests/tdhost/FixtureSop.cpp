// A small SOP used only to test the host: a row of points split into line
// strips by "blanked" points, like the file importers draw their frames.
#include "SOP_CPlusPlusBase.h"

#include <string>
#include <vector>

namespace {

class FixtureSop : public SOP_CPlusPlusBase {
  public:
    explicit FixtureSop(const OP_NodeInfo*) {}

    void getGeneralInfo(SOP_GeneralInfo* general, const OP_Inputs* inputs, void*) override {
        general->cookEveryFrameIfAsked = false;
        general->directToGPU = inputs->getParInt("Gpu") != 0;
    }

    // Points 0..n-1 along x; every third point (2, 5, ...) is blanked and
    // ends the strip it belongs to, so n = 7 gives strips 0..2 and 3..5 and 6.
    void execute(SOP_Output* out, const OP_Inputs* inputs, void*) override {
        file = inputs->getParFilePath("File");
        int32_t n = inputs->getParInt("Points");
        double scale = inputs->getParDouble("Scale");
        std::vector<float> weights;
        std::vector<int32_t> strip;
        for (int32_t i = 0; i < n; ++i) {
            int32_t at = out->addPoint(Position(float(i * scale), 0.5f, -0.25f));
            out->setNormal(Vector(0.0f, 0.0f, 1.0f), at);
            bool blanked = i % 3 == 2;
            out->setColor(blanked ? Color(0, 0, 0, 0) : Color(1.0f, 0.5f, 0.0f, 1.0f), at);
            weights.push_back(float(i) / 2);
            strip.push_back(at);
            if (blanked) {
                out->addLineStrip(strip.data(), int32_t(strip.size()));
                strip.clear();
            }
        }
        if (!strip.empty()) out->addLineStrip(strip.data(), int32_t(strip.size()));
        if (n > 0) {
            SOP_CustomAttribData weight("Weight", 1, AttribType::Float);
            weight.floatData = weights.data();
            out->setCustomAttribute(&weight, n);
        }
        if (inputs->getParInt("Badindex") != 0) {
            int32_t bad[] = {0, n};
            out->addLineStrip(bad, 2);
            out->setColor(Color(), -1);
            out->addLineStrip(nullptr, 3);
        }
        out->setBoundingBox(BoundingBox(-1, -1, -1, 1, 1, 1));
    }

    void executeVBO(SOP_VBOOutput* out, const OP_Inputs*, void*) override {
        out->allocVBO(2, 2);
        out->getPos()[0] = Position(0, 0, 0);
        out->getPos()[1] = Position(1, 1, 1);
        int32_t* line = out->addLines(1);
        line[0] = 0;
        line[1] = 1;
        out->setBoundingBox(BoundingBox(0, 0, 0, 1, 1, 1));
        out->updateComplete();
    }

    int32_t getNumInfoCHOPChans(void*) override { return 2; }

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
        popup->setString(file.empty() ? "No file." : ("File: " + file + "\n").c_str());
    }

    void setupParameters(OP_ParameterManager* manager, void*) override {
        OP_StringParameter filePar("File");
        filePar.label = "File";
        manager->appendFile(filePar);

        OP_NumericParameter reloadPar("Reload");
        reloadPar.label = "Reload";
        manager->appendPulse(reloadPar);

        OP_NumericParameter pointsPar("Points");
        pointsPar.label = "Points";
        pointsPar.defaultValues[0] = 4;
        pointsPar.minValues[0] = 0;
        pointsPar.maxValues[0] = 1000;
        pointsPar.clampMins[0] = true;
        pointsPar.clampMaxes[0] = true;
        manager->appendInt(pointsPar);

        OP_NumericParameter scalePar("Scale");
        scalePar.label = "Scale";
        scalePar.defaultValues[0] = 0.25;
        scalePar.minValues[0] = 0.125;
        scalePar.clampMins[0] = true;
        manager->appendFloat(scalePar);

        OP_NumericParameter gpuPar("Gpu");
        manager->appendToggle(gpuPar);

        OP_NumericParameter badPar("Badindex");
        manager->appendToggle(badPar);
    }

    void pulsePressed(const char* name, void*) override {
        if (std::string(name) == "Reload") ++reloads;
    }

  private:
    std::string file;
    int32_t reloads = 0;
};

} // namespace

extern "C" {

DLLEXPORT void FillSOPPluginInfo(SOP_PluginInfo* info) {
    info->apiVersion = SOPCPlusPlusAPIVersion;
    info->customOPInfo.opType->setString("Fixturesop");
    info->customOPInfo.opLabel->setString("Fixture SOP");
    info->customOPInfo.opIcon->setString("FXS");
    info->customOPInfo.minInputs = 0;
    info->customOPInfo.maxInputs = 0;
}

DLLEXPORT SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info) {
    return new FixtureSop(info);
}

DLLEXPORT void DestroySOPInstance(SOP_CPlusPlusBase* instance) {
    delete instance;
}
}
