// Channel operator (CHOP) interface between a plug-in and its host, API
// version 8.
//
// A CHOP plug-in exports three C functions by name:
//   void FillCHOPPluginInfo(CHOP_PluginInfo* info);
//   CHOP_CPlusPlusBase* CreateCHOPInstance(const OP_NodeInfo* info);
//   void DestroyCHOPInstance(CHOP_CPlusPlusBase* instance);
// The destructor of CHOP_CPlusPlusBase is protected, so DestroyCHOPInstance
// deletes through the plug-in's own class. The host refuses a plug-in whose
// info record carries another apiVersion than CHOPCPlusPlusAPIVersion.
#pragma once

#include "OP_Common.h"

const int CHOPCPlusPlusAPIVersion = 8;

class CHOP_CPlusPlusBase;

struct CHOP_PluginInfo {
    int32_t apiVersion = 0;
    int32_t reserved[100] = {};
    OP_CustomOPInfo customOPInfo;
    int32_t reserved2[20] = {};
};

typedef void (*FILLCHOPPLUGININFO)(CHOP_PluginInfo* info);
typedef CHOP_CPlusPlusBase* (*CREATECHOPINSTANCE)(const OP_NodeInfo* info);
typedef void (*DESTROYCHOPINSTANCE)(CHOP_CPlusPlusBase* instance);

// How and when the host cooks the operator. The host fills in its defaults
// before it asks; the operator changes what it cares about.
struct CHOP_GeneralInfo {
    bool cookEveryFrame = false;        // cook every frame even when nothing changed
    bool cookEveryFrameIfAsked = false; // cook every frame while the output is used
    bool timeslice = false;             // output covers exactly the samples of this frame
    int32_t inputMatchIndex = 0;        // input whose length and rate the output follows
    int32_t reserved[20] = {};
};

// The shape of the output. The host fills in the shape it would use if
// getOutputInfo returned false.
struct CHOP_OutputInfo {
    int32_t numChannels = 0;
    int32_t numSamples = 0;
    uint32_t startIndex = 0;
    float sampleRate = 0.0f;
    void* reserved1 = nullptr;
    int32_t reserved[20] = {};
};

// The output of one cook: numChannels arrays of numSamples floats to fill.
struct CHOP_Output {
    CHOP_Output(int32_t nc, int32_t l, float s, uint32_t st, float** cs, const char** ns)
        : numChannels(nc), numSamples(l), sampleRate(s), startIndex(st), names(ns), channels(cs) {}

    const int32_t numChannels;
    const int32_t numSamples;
    const float sampleRate;
    const uint32_t startIndex;
    const char** const names;
    float** const channels;
    int32_t reserved[20] = {};
};

class CHOP_CPlusPlusBase {
  protected:
    CHOP_CPlusPlusBase() = default;
    virtual ~CHOP_CPlusPlusBase() = default;

  public:
    virtual void getGeneralInfo(CHOP_GeneralInfo*, const OP_Inputs*, void* /*reserved1*/) {}

    // True: use the shape the operator wrote into the record.
    virtual bool getOutputInfo(CHOP_OutputInfo*, const OP_Inputs*, void* /*reserved1*/) {
        return false;
    }

    // Asked for each output channel, only after getOutputInfo returned true.
    virtual void getChannelName(int32_t /*index*/, OP_String* name, const OP_Inputs*,
                                void* /*reserved1*/) {
        name->setString("chan1");
    }

    virtual void execute(CHOP_Output*, const OP_Inputs*, void* reserved1) = 0;

    virtual int32_t getNumInfoCHOPChans(void* /*reserved1*/) { return 0; }
    virtual void getInfoCHOPChan(int32_t /*index*/, OP_InfoCHOPChan* /*chan*/,
                                 void* /*reserved1*/) {}

    // True when the operator offers an information table.
    virtual bool getInfoDATSize(OP_InfoDATSize* /*infoSize*/, void* /*reserved1*/) { return false; }
    virtual void getInfoDATEntries(int32_t /*index*/, int32_t /*nEntries*/,
                                   OP_InfoDATEntries* /*entries*/, void* /*reserved1*/) {}

    // Leave the text unset for none.
    virtual void getWarningString(OP_String* /*warning*/, void* /*reserved1*/) {}
    virtual void getErrorString(OP_String* /*error*/, void* /*reserved1*/) {}
    virtual void getInfoPopupString(OP_String* /*popup*/, void* /*reserved1*/) {}

    virtual void setupParameters(OP_ParameterManager* /*manager*/, void* /*reserved1*/) {}
    virtual void pulsePressed(const char* /*name*/, void* /*reserved1*/) {}

  private:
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

    friend struct OP_LayoutCheck;
};
