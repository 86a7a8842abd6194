// A small CHOP used only to test the host: it echoes what the host gave it
// through its information channels, output channels and texts.
#include <cstdint>

#include "CHOP_CPlusPlusBase.h"

#include <stdexcept>
#include <string>

namespace {

// A CHOP plug-in that reads its parameters and its single input in execute, keeps them in fields,
// and echoes them back through eleven information channels, a two-row info DAT, a warning, an
// error and a pop-up, so host tests can see exactly what the host passed. getOutputInfo stores
// Misbehave in a field that getNumInfoCHOPChans, getInfoDATSize and getWarningString read later,
// so they only misbehave after the host has asked for output info. setupParameters appends nine
// parameters plus a duplicate Gain and an invalid name. The C entry points describe the operator
// and create and delete instances.
class FixtureChop : public CHOP_CPlusPlusBase {
  public:
    explicit FixtureChop(const OP_NodeInfo* info) : nodeInfo(info) {}

    // Only cookEveryFrame is set; the other general fields keep whatever the host preset.
    void getGeneralInfo(CHOP_GeneralInfo* general, const OP_Inputs*, void*) override {
        general->cookEveryFrame = true;
    }

    bool getOutputInfo(CHOP_OutputInfo* info, const OP_Inputs* inputs, void*) override {
        // Misbehave 1 asks for a negative channel count and 2 for 100000 channels of 100000
        // samples. Any nonzero value returns before the normal sizes are set, while values 3 to 5
        // act in other callbacks.
        misbehave = inputs->getParInt("Misbehave");
        if (misbehave == 1) info->numChannels = -1;
        if (misbehave == 2) {
            info->numChannels = 100000;
            info->numSamples = 100000;
        }
        if (misbehave != 0) return true;
        // With Follow on, returning false leaves the output shape to the host instead of this
        // operator.
        if (inputs->getParInt("Follow") != 0) return false;
        // Count is clamped to 1..4, so this asks for 1 to 4 channels of two samples at 30 Hz.
        info->numChannels = inputs->getParInt("Count");
        info->numSamples = 2;
        info->sampleRate = 30.0f;
        return true;
    }

    void getChannelName(int32_t index, OP_String* name, const OP_Inputs*, void*) override {
        // Names count from 1: index 3 gives out4.
        name->setString(("out" + std::to_string(index + 1)).c_str());
    }

    void execute(CHOP_Output* out, const OP_Inputs* inputs, void*) override {
        // Counted before the throw check, so a cook that throws still counts.
        ++cooks;
        label = inputs->getParString("Label");
        if (label == "throw") throw std::runtime_error("fixture asked to throw");
        gain = inputs->getParDouble("Gain");
        count = inputs->getParInt("Count");
        enabled = inputs->getParInt("Enable");
        connected = inputs->getNumInputs();
        // Cleared every cook so that a cook without an input reports zeros, not the previous
        // input's values.
        channels = samples = 0;
        rate = sum = 0.0;
        names.clear();
        if (const OP_CHOPInput* in = inputs->getInputCHOP(0)) {
            channels = in->numChannels;
            samples = in->numSamples;
            rate = in->sampleRate;
            // Sums every sample of every channel, so rows (1,10) and (2,20) give 33; names joins
            // the channel names with commas, such as x1,y1.
            for (int32_t c = 0; c < in->numChannels; ++c) {
                names += std::string(names.empty() ? "" : ",") + in->getChannelName(c);
                for (int32_t s = 0; s < in->numSamples; ++s)
                    sum += in->getChannelData(c)[s];
            }
        }
        // Each output sample is gain*(channel+1) plus the sample index: gain 2, fourth channel,
        // second sample gives 2*4+1=9.
        for (int32_t c = 0; c < out->numChannels; ++c)
            for (int32_t s = 0; s < out->numSamples; ++s)
                out->channels[c][s] = float(gain * (c + 1) + s);
    }

    // Eleven matches the names table below; Misbehave 3 reports -1 instead.
    int32_t getNumInfoCHOPChans(void*) override { return misbehave == 3 ? -1 : 11; }

    void getInfoCHOPChan(int32_t index, OP_InfoCHOPChan* chan, void*) override {
        static const char* const names[] = {"cooks",  "pulses",    "gain",      "count",
                                            "enable", "connected", "channels",  "samples",
                                            "rate",   "sum",       "dup_result"};
        const double values[] = {double(cooks),
                                 double(pulses),
                                 gain,
                                 double(count),
                                 double(enabled),
                                 double(connected),
                                 double(channels),
                                 double(samples),
                                 rate,
                                 sum,
                                 double(dupResult)};
        // The values are gathered before this check, and an index outside 0..10 leaves chan
        // untouched.
        if (index < 0 || index >= 11) return;
        chan->name->setString(names[index]);
        chan->value = float(values[index]);
    }

    bool getInfoDATSize(OP_InfoDATSize* size, void*) override {
        // Two rows (the label, then the input names) of two columns; Misbehave 4 reports -2 rows.
        size->rows = misbehave == 4 ? -2 : 2;
        size->cols = 2;
        size->byColumn = false;
        return true;
    }

    // The column index is unused: each call fills both columns of its row, and any row other than
    // 0 is treated as the input row.
    void getInfoDATEntries(int32_t index, int32_t, OP_InfoDATEntries* entries, void*) override {
        if (index == 0) {
            entries->values[0]->setString("label");
            entries->values[1]->setString(label.c_str());
        } else {
            entries->values[0]->setString("input");
            entries->values[1]->setString(names.c_str());
        }
    }

    void getWarningString(OP_String* warning, void*) override {
        // Misbehave 5 throws an int rather than an exception object; otherwise the warning
        // reflects the input count seen by the last execute.
        if (misbehave == 5) throw 42;
        if (!connected) warning->setString("no input");
    }

    void getErrorString(OP_String* error, void*) override {
        // Uses the label read by the last execute.
        if (label == "fail") error->setString("label says fail");
    }

    void getInfoPopupString(OP_String* popup, void*) override {
        popup->setString(("cooked " + std::to_string(cooks) + " times").c_str());
    }

    void setupParameters(OP_ParameterManager* manager, void*) override {
        // The append order sets the index the host reports: Label 0, Gain 1, Count 2, Mode 3,
        // Offset 4, Enable 5, Follow 6, Reset 7, Misbehave 8.
        OP_StringParameter labelPar("Label");
        labelPar.label = "Label";
        labelPar.defaultValue = "hello";
        manager->appendString(labelPar);

        OP_NumericParameter gainPar("Gain");
        gainPar.label = "Gain";
        gainPar.defaultValues[0] = 1.5;
        gainPar.minValues[0] = 0.0;
        gainPar.maxValues[0] = 10.0;
        gainPar.clampMins[0] = true;
        gainPar.clampMaxes[0] = true;
        gainPar.minSliders[0] = 0.0;
        gainPar.maxSliders[0] = 5.0;
        manager->appendFloat(gainPar);

        OP_NumericParameter countPar("Count");
        countPar.label = "Count";
        countPar.defaultValues[0] = 2;
        countPar.minValues[0] = 1;
        countPar.maxValues[0] = 4;
        countPar.clampMins[0] = true;
        countPar.clampMaxes[0] = true;
        manager->appendInt(countPar);

        OP_NumericParameter modePar("Mode");
        modePar.label = "Mode";
        modePar.defaultValues[0] = 7;
        modePar.minValues[0] = 0;
        modePar.maxValues[0] = 10; // not clamped
        manager->appendInt(modePar);

        OP_NumericParameter offsetPar("Offset");
        offsetPar.label = "Offset";
        offsetPar.defaultValues[0] = 1;
        offsetPar.defaultValues[1] = 2;
        offsetPar.defaultValues[2] = 3;
        // Three components, each with its own default.
        manager->appendFloat(offsetPar, 3);

        OP_NumericParameter enablePar("Enable");
        enablePar.label = "Enable";
        enablePar.defaultValues[0] = 1;
        manager->appendToggle(enablePar);

        OP_NumericParameter followPar("Follow");
        followPar.label = "Follow input";
        manager->appendToggle(followPar);

        OP_NumericParameter resetPar("Reset");
        resetPar.label = "Reset";
        manager->appendPulse(resetPar);

        // Makes the operator hand the host bad sizes or throw (see the cases in the tests).
        OP_NumericParameter misbehavePar("Misbehave");
        misbehavePar.maxValues[0] = 5;
        manager->appendInt(misbehavePar);

        // The host must refuse these; the second Gain's result is reported.
        OP_NumericParameter again("Gain");
        // The append's return value is kept in dupResult and reported through the dup_result
        // information channel.
        dupResult = int32_t(manager->appendFloat(again));
        OP_NumericParameter badName("bad name");
        manager->appendFloat(badName);
    }

    void pulsePressed(const char* name, void*) override {
        // Only the Reset pulse is counted; any other name is ignored.
        if (std::string(name) == "Reset") ++pulses;
    }

  private:
    const OP_NodeInfo* nodeInfo;
    int32_t cooks = 0;
    int32_t pulses = 0;
    double gain = 0;
    int32_t count = 0;
    int32_t enabled = 0;
    int32_t connected = 0;
    int32_t channels = 0;
    int32_t samples = 0;
    double rate = 0;
    double sum = 0;
    // Stays -1 until setupParameters runs.
    int32_t dupResult = -1;
    // Updated only in getOutputInfo.
    int32_t misbehave = 0;
    std::string label;
    // Comma-joined input channel names from the last execute.
    std::string names;
};

} // namespace

// Default visibility keeps these symbols exported even when the library is built with hidden
// visibility, so the host can look them up by name.
#define FIXTURE_ENTRY DLLEXPORT __attribute__((visibility("default")))

extern "C" {

FIXTURE_ENTRY void FillCHOPPluginInfo(CHOP_PluginInfo* info) {
    // FIXTURE_API_VERSION comes from the build rather than the header.
    info->apiVersion = FIXTURE_API_VERSION;
    info->customOPInfo.opType->setString("Fixturechop");
    info->customOPInfo.opLabel->setString("Fixture CHOP");
    info->customOPInfo.opIcon->setString("FXC");
    // minInputs 0 lets the host cook with nothing connected, and maxInputs 1 is the value the info
    // test reads back.
    info->customOPInfo.minInputs = 0;
    info->customOPInfo.maxInputs = 1;
    info->customOPInfo.authorName->setString("Test Author");
    info->customOPInfo.authorEmail->setString("test@example.invalid");
    info->customOPInfo.majorVersion = 1;
    info->customOPInfo.minorVersion = 2;
    info->customOPInfo.cookOnStart = true;
}

FIXTURE_ENTRY CHOP_CPlusPlusBase* CreateCHOPInstance(const OP_NodeInfo* info) {
    // The host owns the instance until it hands it to DestroyCHOPInstance.
    return new FixtureChop(info);
}

FIXTURE_ENTRY void DestroyCHOPInstance(CHOP_CPlusPlusBase* instance) {
    // Casting back to FixtureChop makes delete run this class's destructor and free its strings,
    // whether or not the base destructor is virtual.
    delete static_cast<FixtureChop*>(instance);
}
}
