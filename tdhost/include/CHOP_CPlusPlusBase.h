// Channel operator (CHOP) interface between a plug-in and its host.
//
// A CHOP plug-in exports three C functions:
//   void FillCHOPPluginInfo(CHOP_PluginInfo* info);
//   CHOP_CPlusPlusBase* CreateCHOPInstance(const OP_NodeInfo* info);
//   void DestroyCHOPInstance(CHOP_CPlusPlusBase* instance);
// The host refuses a plug-in whose info record carries another apiVersion
// than CHOPCPlusPlusAPIVersion. The virtual operations below are called in
// this vtable order by hosts built against this version; never reorder them.
#pragma once

#include "OP_Common.h"

constexpr int32_t CHOPCPlusPlusAPIVersion = 8;

struct CHOP_PluginInfo {
    int32_t apiVersion = 0;
    OP_CustomOPInfo customOPInfo;
    int32_t reserved[32] = {};
};

// How and when the host cooks the operator. The host fills in its defaults
// before it asks; the operator changes what it cares about.
struct CHOP_GeneralInfo {
    bool cookEveryFrame = false;        // cook every frame even when nothing changed
    bool cookEveryFrameIfAsked = false; // cook every frame while the output is used
    bool timeslice = false;             // output covers exactly the samples of this frame
    int32_t inputMatchIndex = 0;        // input whose length/rate the output follows
    int32_t reserved[16] = {};
};

// The shape of the output the operator wants. The host presets it from the
// input named by inputMatchIndex (or 0 channels when there is none).
struct CHOP_OutputInfo {
    int32_t numChannels = 0;
    int32_t numSamples = 0;
    float sampleRate = 0.0f;
    double startIndex = 0.0;
    const OP_Inputs* opInputs = nullptr;
    int32_t reserved[16] = {};
};

// The output buffer of one cook: numChannels arrays of numSamples floats,
// zero-filled by the host.
struct CHOP_Output {
    CHOP_Output(int32_t channelCount, int32_t sampleCount, float rate, double start,
                float** channelArrays)
        : numChannels(channelCount), numSamples(sampleCount), sampleRate(rate), startIndex(start),
          channels(channelArrays) {}

    const int32_t numChannels;
    const int32_t numSamples;
    const float sampleRate;
    const double startIndex;
    float** const channels;
    int32_t reserved[16] = {};
};

class CHOP_CPlusPlusBase {
  protected:
    CHOP_CPlusPlusBase() = default;

  public:
    virtual ~CHOP_CPlusPlusBase() = default;

    virtual void getGeneralInfo(CHOP_GeneralInfo*, const OP_Inputs*, void* /*reserved*/) {}

    // Return false to let the output follow the matched input; true to use
    // what the operator wrote into the record.
    virtual bool getOutputInfo(CHOP_OutputInfo*, const OP_Inputs*, void* /*reserved*/) {
        return false;
    }

    // Asked once for each output channel when getOutputInfo returned true;
    // a channel left unnamed is called "chan" followed by its 1-based number.
    virtual void getChannelName(int32_t /*index*/, OP_String* /*name*/, const OP_Inputs*,
                                void* /*reserved*/) {}

    virtual void execute(CHOP_Output*, const OP_Inputs*, void* reserved) = 0;

    virtual int32_t getNumInfoCHOPChans(void* /*reserved*/) { return 0; }
    virtual void getInfoCHOPChan(int32_t /*index*/, OP_InfoCHOPChan* /*chan*/, void* /*reserved*/) {
    }

    // Return true when the operator offers an information table.
    virtual bool getInfoDATSize(OP_InfoDATSize* /*infoSize*/, void* /*reserved*/) { return false; }
    virtual void getInfoDATEntries(int32_t /*index*/, int32_t /*numEntries*/,
                                   OP_InfoDATEntries* /*entries*/, void* /*reserved*/) {}

    // Leave the text unset for none.
    virtual void getWarningString(OP_String* /*warning*/, void* /*reserved*/) {}
    virtual void getErrorString(OP_String* /*error*/, void* /*reserved*/) {}
    virtual void getInfoPopupString(OP_String* /*popup*/, void* /*reserved*/) {}

    virtual void setupParameters(OP_ParameterManager* /*manager*/, void* /*reserved*/) {}
    virtual void pulsePressed(const char* /*name*/, void* /*reserved*/) {}

    // Room for later versions of the interface without moving the slots above.
    virtual int32_t reservedFunc6() { return 0; }
    virtual int32_t reservedFunc7() { return 0; }
    virtual int32_t reservedFunc8() { return 0; }
    virtual int32_t reservedFunc9() { return 0; }
    virtual int32_t reservedFunc10() { return 0; }
    virtual int32_t reservedFunc11() { return 0; }
    virtual int32_t reservedFunc12() { return 0; }
    virtual int32_t reservedFunc13() { return 0; }
    virtual int32_t reservedFunc14() { return 0; }
    virtual int32_t reservedFunc15() { return 0; }
    virtual int32_t reservedFunc16() { return 0; }
    virtual int32_t reservedFunc17() { return 0; }
    virtual int32_t reservedFunc18() { return 0; }
    virtual int32_t reservedFunc19() { return 0; }
    virtual int32_t reservedFunc20() { return 0; }

    int32_t reserved[400] = {};
};
