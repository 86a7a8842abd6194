// Records and interfaces shared by channel (CHOP) and surface (SOP) custom
// operators and the host that loads them: the host's binary interface at CHOP
// API version 8 and SOP API version 2.
//
// Every record and virtual table here must match the host byte for byte:
// fields keep their order, types and reserved blocks, and virtual functions
// keep their slots (those nothing here calls included, since a missing slot
// moves every one after it). tests/tdhost/LayoutTest.cpp pins the sizes,
// offsets and slots; change nothing here without it.
//
// The host owns every object it hands to an operator; an operator keeps no
// pointer it was given except the OP_NodeInfo it was created for. Texts an
// operator passes to the host are copied before the call returns.
#pragma once

#include <cstdint>

// The host exports nothing by this macro off Windows: plug-ins give their
// entry points default visibility themselves.
#if defined(_WIN32)
#define DLLEXPORT __declspec(dllexport)
#else
#define DLLEXPORT
#endif

// Host objects used only through pointers.
class OP_TOPInput;
class OP_DATInput;
class OP_ObjectInput;
class OP_SOPInput;
class OP_TimeInfo;
class OP_TOPInputDownloadOptions;
struct _object;
typedef _object PyObject;

// Lets tdhost's layout test name reserved members the host keeps private.
struct OP_LayoutCheck;

enum class OP_ParAppendResult : int32_t {
    Success = 0,
    InvalidName = 1, // malformed, or a name already in use
    InvalidSize = 2, // component count outside 1..4
};

// A text the host owns; the operator sets it and the host copies it.
class OP_String {
  protected:
    OP_String() = default;
    virtual ~OP_String() = default;

  public:
    virtual void setString(const char* text) = 0;

    int32_t reserved[20] = {};
};

// The node an operator instance is created for.
struct OP_NodeInfo {
    const char* opPath = nullptr;     // full path of the node
    uint32_t opId = 0;                // unique id of the node in the host
    const char* pluginPath = nullptr; // the plug-in's file (UTF-8)
    int32_t reserved[17] = {};
};

// Filled by the plug-in's info function: what the operator is called and how
// the host presents it. The host owns the strings and passes them in.
struct OP_CustomOPInfo {
    OP_String* opType = nullptr;  // unique type name: a capital, then lower-case letters and digits
    OP_String* opLabel = nullptr; // menu label (UTF-8)
    OP_String* opIcon = nullptr;  // three-character icon text
    int32_t minInputs = 0;
    int32_t maxInputs = 0;
    OP_String* authorName = nullptr;
    OP_String* authorEmail = nullptr;
    int32_t majorVersion = 0;
    int32_t minorVersion = 1;
    OP_String* pythonVersion = nullptr; // only for plug-ins that use Python objects
    // Cook once when the node is created or its project opens. A host
    // without the flag has reserved space here and ignores it.
    bool cookOnStart = false;
    int32_t reserved[97] = {};
};

// One connected input CHOP, as the operator sees it during a cook.
struct OP_CHOPInput {
    const char* opPath = nullptr;
    uint32_t opId = 0;
    int32_t numChannels = 0;
    int32_t numSamples = 0;
    double sampleRate = 0.0;
    double startIndex = 0.0;
    const float** channelData = nullptr; // numChannels arrays of numSamples values
    const char** nameData = nullptr;     // numChannels channel names
    int64_t totalCooks = 0;              // cooks of the input node
    int32_t reserved[18] = {};

    const float* getChannelData(int32_t index) const { return channelData[index]; }
    const char* getChannelName(int32_t index) const { return nameData[index]; }
};

// Read access to the node's inputs and parameter values during a call.
// Parameter names are case-sensitive.
class OP_Inputs {
  public:
    // Wired inputs; there may be gaps.
    virtual int32_t getNumInputs() const = 0;
    virtual const OP_TOPInput* getInputTOP(int32_t index) const = 0;
    // Null when input `index` is not wired.
    virtual const OP_CHOPInput* getInputCHOP(int32_t index) const = 0;

    virtual const OP_DATInput* getParDAT(const char* name) const = 0;
    virtual const OP_TOPInput* getParTOP(const char* name) const = 0;
    virtual const OP_CHOPInput* getParCHOP(const char* name) const = 0;
    virtual const OP_ObjectInput* getParObject(const char* name) const = 0;

    // Component `index` of a numeric parameter.
    virtual double getParDouble(const char* name, int32_t index = 0) const = 0;
    virtual bool getParDouble2(const char* name, double& v0, double& v1) const = 0;
    virtual bool getParDouble3(const char* name, double& v0, double& v1, double& v2) const = 0;
    virtual bool getParDouble4(const char* name, double& v0, double& v1, double& v2,
                               double& v3) const = 0;

    // The same as an integer; a menu gives its item index.
    virtual int32_t getParInt(const char* name, int32_t index = 0) const = 0;
    virtual bool getParInt2(const char* name, int32_t& v0, int32_t& v1) const = 0;
    virtual bool getParInt3(const char* name, int32_t& v0, int32_t& v1, int32_t& v2) const = 0;
    virtual bool getParInt4(const char* name, int32_t& v0, int32_t& v1, int32_t& v2,
                            int32_t& v3) const = 0;

    // The text of a parameter (UTF-8; a menu gives its item name), valid until
    // the parameters are rebuilt or the same name is read again.
    virtual const char* getParString(const char* name) const = 0;
    // Like getParString, made absolute (when the file exists) with the
    // system's separators.
    virtual const char* getParFilePath(const char* name) const = 0;

    virtual bool getRelativeTransform(const char* from, const char* to,
                                      double matrix[4][4]) const = 0;

    // Disables (false) or re-enables a parameter in the host's panel.
    virtual void enablePar(const char* name, bool onoff) const = 0;

    virtual const OP_DATInput* getDAT(const char* path) const = 0;
    virtual const OP_TOPInput* getTOP(const char* path) const = 0;
    virtual const OP_CHOPInput* getCHOP(const char* path) const = 0;
    virtual const OP_ObjectInput* getObject(const char* path) const = 0;

    virtual void* getTOPDataInCPUMemory(const OP_TOPInput* top,
                                        const OP_TOPInputDownloadOptions* options) const = 0;

    virtual const OP_SOPInput* getParSOP(const char* name) const = 0;
    virtual const OP_SOPInput* getInputSOP(int32_t index) const = 0;
    virtual const OP_SOPInput* getSOP(const char* path) const = 0;

    virtual const OP_DATInput* getInputDAT(int32_t index) const = 0;

    virtual PyObject* getParPython(const char* name) const = 0;

    virtual const OP_TimeInfo* getTimeInfo() const = 0;
};

// Description of a numeric parameter (float, integer, toggle, pulse, ...).
struct OP_NumericParameter {
    OP_NumericParameter(const char* iname = nullptr) : name(iname) {}

    const char* name = nullptr;  // a capital letter, then lower-case letters and digits
    const char* label = nullptr; // shown in the panel
    const char* page = nullptr;  // the host's default page when null

    double defaultValues[4] = {};
    double minValues[4] = {};
    double maxValues[4] = {1.0, 1.0, 1.0, 1.0};
    // A clamped bound also limits values the user types in.
    bool clampMins[4] = {};
    bool clampMaxes[4] = {};
    double minSliders[4] = {};
    double maxSliders[4] = {1.0, 1.0, 1.0, 1.0};

    int32_t reserved[20] = {};
};

// Description of a text parameter (string, file, folder, operator path, ...).
struct OP_StringParameter {
    OP_StringParameter(const char* iname = nullptr) : name(iname) {}

    const char* name = nullptr;
    const char* label = nullptr;
    const char* page = nullptr;
    const char* defaultValue = nullptr;

    int32_t reserved[20] = {};
};

// Registers the operator's parameters, in the order they are appended. The
// host copies the texts of the description during the call.
class OP_ParameterManager {
  public:
    // `size` components, 1 to 4.
    virtual OP_ParAppendResult appendFloat(const OP_NumericParameter& np, int32_t size = 1) = 0;
    virtual OP_ParAppendResult appendInt(const OP_NumericParameter& np, int32_t size = 1) = 0;

    virtual OP_ParAppendResult appendXY(const OP_NumericParameter& np) = 0;
    virtual OP_ParAppendResult appendXYZ(const OP_NumericParameter& np) = 0;
    virtual OP_ParAppendResult appendUV(const OP_NumericParameter& np) = 0;
    virtual OP_ParAppendResult appendUVW(const OP_NumericParameter& np) = 0;
    virtual OP_ParAppendResult appendRGB(const OP_NumericParameter& np) = 0;
    virtual OP_ParAppendResult appendRGBA(const OP_NumericParameter& np) = 0;

    virtual OP_ParAppendResult appendToggle(const OP_NumericParameter& np) = 0;
    // A button; presses arrive through the operator's pulsePressed.
    virtual OP_ParAppendResult appendPulse(const OP_NumericParameter& np) = 0;

    virtual OP_ParAppendResult appendString(const OP_StringParameter& sp) = 0;
    virtual OP_ParAppendResult appendFile(const OP_StringParameter& sp) = 0;
    virtual OP_ParAppendResult appendFolder(const OP_StringParameter& sp) = 0;

    virtual OP_ParAppendResult appendDAT(const OP_StringParameter& sp) = 0;
    virtual OP_ParAppendResult appendCHOP(const OP_StringParameter& sp) = 0;
    virtual OP_ParAppendResult appendTOP(const OP_StringParameter& sp) = 0;
    virtual OP_ParAppendResult appendObject(const OP_StringParameter& sp) = 0;

    virtual OP_ParAppendResult appendMenu(const OP_StringParameter& sp, int32_t nitems,
                                          const char** names, const char** labels) = 0;
    virtual OP_ParAppendResult appendStringMenu(const OP_StringParameter& sp, int32_t nitems,
                                                const char** names, const char** labels) = 0;

    virtual OP_ParAppendResult appendSOP(const OP_StringParameter& sp) = 0;
    virtual OP_ParAppendResult appendPython(const OP_StringParameter& sp) = 0;
};

// One information channel reported by the operator.
struct OP_InfoCHOPChan {
    OP_String* name = nullptr;
    float value = 0.0f;
    int32_t reserved[10] = {};
};

// Size of the information table the operator offers.
struct OP_InfoDATSize {
    int32_t rows = 0;
    int32_t cols = 0;
    // false: the host asks for the table row by row; true: column by column.
    bool byColumn = false;
    int32_t reserved[10] = {};
};

// One row (or column) of the information table: one host string per entry.
struct OP_InfoDATEntries {
    OP_String** values = nullptr;
    int32_t reserved[10] = {};
};
