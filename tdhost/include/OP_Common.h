// Records and interfaces shared by channel (CHOP) and surface (SOP)
// custom operators and the host that loads them.
//
// The host owns every object handed to an operator; an operator keeps no
// pointer it was given except the OP_NodeInfo it was created for. Texts the
// operator passes to the host are copied by the host before the call returns.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define DLLEXPORT __declspec(dllexport)
#else
#define DLLEXPORT __attribute__((visibility("default")))
#endif

// A text the host owns; the operator sets it, the host copies it.
class OP_String {
  public:
    virtual void setString(const char* text) = 0;

  protected:
    virtual ~OP_String() = default;
};

// Describes the node an operator instance was created for.
struct OP_NodeInfo {
    const char* opPath = "";     // full path of the node
    uint32_t opId = 0;           // unique id of the node in the host
    const char* pluginPath = ""; // file the plug-in was loaded from
    int32_t reserved[16] = {};
};

// Filled by the plug-in's info function: what the operator is called and how
// the host should present it. All texts are host-owned.
struct OP_CustomOPInfo {
    OP_String* opType = nullptr;  // unique type name, capitalised, letters only
    OP_String* opLabel = nullptr; // label shown in the host's menus
    OP_String* opIcon = nullptr;  // up to three letters; empty for none
    int32_t minInputs = 0;
    int32_t maxInputs = 0;
    OP_String* authorName = nullptr;
    OP_String* authorEmail = nullptr;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
    bool cookOnStart = false; // cook once when the node is created
    int32_t reserved[16] = {};
};

// One connected input CHOP, as the operator sees it during a cook.
struct OP_CHOPInput {
    const char* opPath = "";
    uint32_t opId = 0;
    int32_t numChannels = 0;
    int32_t numSamples = 0;
    double sampleRate = 0.0;
    double startIndex = 0.0;
    // numChannels arrays of numSamples values each.
    const float* const* channelData = nullptr;
    // numChannels channel names.
    const char* const* nameData = nullptr;
    int32_t reserved[16] = {};

    const float* getChannelData(int32_t index) const { return channelData[index]; }
    const char* getChannelName(int32_t index) const { return nameData[index]; }
};

// Read access to the node's inputs and parameter values during a call.
// Parameter names are case-sensitive; an unknown name or component reads
// 0, an empty text or a null input.
class OP_Inputs {
  public:
    virtual int32_t getNumInputs() const = 0;
    virtual const OP_CHOPInput* getInputCHOP(int32_t index) const = 0;

    virtual double getParDouble(const char* name, int32_t component = 0) const = 0;
    virtual int32_t getParInt(const char* name, int32_t component = 0) const = 0;
    // The text of a string parameter, never null.
    virtual const char* getParString(const char* name) const = 0;
    // The path of a file parameter, never null.
    virtual const char* getParFilePath(const char* name) const = 0;
    // Greys a parameter out in the host's panel (no effect on its value).
    virtual void enablePar(const char* name, bool enable) const = 0;

  protected:
    virtual ~OP_Inputs() = default;
};

// Up to four components per numeric parameter.
constexpr int32_t OP_MaxParComponents = 4;

// Description of a numeric parameter (float, integer, toggle, pulse).
struct OP_NumericParameter {
    explicit OP_NumericParameter(const char* parName = nullptr) : name(parName) {}

    const char* name = nullptr;  // capital first letter, then lower-case letters and digits
    const char* label = nullptr; // shown in the panel; the name when null
    const char* page = nullptr;  // the host's default page when null

    double defaultValues[OP_MaxParComponents] = {};
    double minValues[OP_MaxParComponents] = {};
    double maxValues[OP_MaxParComponents] = {1.0, 1.0, 1.0, 1.0};
    // A clamped bound also limits values the user types in.
    bool clampMins[OP_MaxParComponents] = {};
    bool clampMaxes[OP_MaxParComponents] = {};
    double minSliders[OP_MaxParComponents] = {};
    double maxSliders[OP_MaxParComponents] = {1.0, 1.0, 1.0, 1.0};

    int32_t reserved[16] = {};
};

// Description of a text parameter (string, file path).
struct OP_StringParameter {
    explicit OP_StringParameter(const char* parName = nullptr) : name(parName) {}

    const char* name = nullptr;
    const char* label = nullptr;
    const char* page = nullptr;
    const char* defaultValue = nullptr; // empty when null

    int32_t reserved[16] = {};
};

enum class OP_ParAppendResult : int32_t {
    Success = 0,
    InvalidName, // empty, or not a capital letter followed by lower-case letters and digits
    InvalidSize, // component count outside 1..OP_MaxParComponents
    DuplicateName,
};

// Registers the operator's parameters, in the order they are appended.
class OP_ParameterManager {
  public:
    virtual OP_ParAppendResult appendFloat(const OP_NumericParameter& par, int32_t size = 1) = 0;
    virtual OP_ParAppendResult appendInt(const OP_NumericParameter& par, int32_t size = 1) = 0;
    virtual OP_ParAppendResult appendToggle(const OP_NumericParameter& par) = 0;
    virtual OP_ParAppendResult appendPulse(const OP_NumericParameter& par) = 0;
    virtual OP_ParAppendResult appendString(const OP_StringParameter& par) = 0;
    virtual OP_ParAppendResult appendFile(const OP_StringParameter& par) = 0;
    virtual OP_ParAppendResult appendFolder(const OP_StringParameter& par) = 0;

  protected:
    virtual ~OP_ParameterManager() = default;
};

// One information channel reported by the operator.
struct OP_InfoCHOPChan {
    OP_String* name = nullptr;
    float value = 0.0f;
    int32_t reserved[8] = {};
};

// Size of the information table the operator offers.
struct OP_InfoDATSize {
    int32_t rows = 0;
    int32_t cols = 0;
    // false: the host asks for the table row by row; true: column by column.
    bool byColumn = false;
    int32_t reserved[8] = {};
};

// One row (or column) of the information table: the operator sets the texts
// of values[0 .. numEntries - 1].
struct OP_InfoDATEntries {
    OP_String** values = nullptr;
    int32_t reserved[8] = {};
};
