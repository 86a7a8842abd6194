// tdhost: a small stand-in for the host application of custom operators.
//
// It loads a CHOP or SOP plug-in, creates one operator, lets it register its
// parameters, sets parameter values, feeds it one CHOP input, pulses, cooks
// and collects everything the operator reports. Tests drive it directly:
//
//   tdhost::Operator op("build/beamsight/Beamsight.so");
//   op.setPar("Streamindices", "1 2");
//   op.connectInput(tdhost::InputChannels{...});
//   tdhost::CookResult r = op.cook();
//   r.infoValue("stream_count");
//
// Every failure is a tdhost::HostError with a one-line message. A plug-in
// that throws out of one of its operations, or hands the host a bad count or
// null pointer, is reported as a tdhost::PluginFault (a HostError) instead of
// taking the process down.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tdhost {

class HostError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The plug-in misbehaved (threw, or returned something the host cannot use).
class PluginFault : public HostError {
  public:
    using HostError::HostError;
};

enum class OpKind { CHOP, SOP };

const char* toString(OpKind kind);

// What the plug-in's info function filled in.
struct PluginInfo {
    OpKind kind = OpKind::CHOP;
    int32_t apiVersion = 0;
    std::string opType;
    std::string opLabel;
    std::string opIcon;
    int32_t minInputs = 0;
    int32_t maxInputs = 0;
    std::string authorName;
    std::string authorEmail;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
    bool cookOnStart = false;
};

enum class ParKind { Float, Int, Toggle, Pulse, String, File, Folder };

const char* toString(ParKind kind);

// One registered parameter with its current value.
struct Parameter {
    std::string name;
    std::string label;
    std::string page;
    ParKind kind = ParKind::Float;
    int32_t size = 1; // components of a numeric parameter; 1 for text kinds

    // Numeric kinds, per component.
    std::array<double, 4> defaults{};
    std::array<double, 4> mins{};
    std::array<double, 4> maxs{};
    std::array<bool, 4> clampMin{};
    std::array<bool, 4> clampMax{};
    std::array<double, 4> sliderMin{};
    std::array<double, 4> sliderMax{};
    std::array<double, 4> values{};

    // Text kinds.
    std::string defaultText;
    std::string text;

    bool isNumeric() const;
};

// A registration the host refused, with the reason it gave the plug-in.
struct RefusedParameter {
    std::string name;
    std::string reason; // "InvalidName" (also for a name in use) or "InvalidSize"
};

// One CHOP input: named channels of equal length at one sample rate.
struct InputChannels {
    std::vector<std::string> names;
    std::vector<std::vector<float>> samples; // one vector per channel
    double sampleRate = 60.0;
    double startIndex = 0.0;
};

struct InfoChannel {
    std::string name;
    float value = 0.0f;
};

struct OutputChannel {
    std::string name;
    std::vector<float> samples;
};

struct PointAttribute {
    std::string name;
    int32_t components = 1;
    bool isInt = false;
    // components values per point, for every output point.
    std::vector<float> floats;
    std::vector<int32_t> ints;
};

// The geometry a SOP built in one cook.
struct Geometry {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;   // (0, 0, 0) until set
    std::vector<std::array<float, 4>> colors;    // (1, 1, 1, 1) until set
    std::vector<std::array<float, 3>> texCoords; // (0, 0, 0) until set
    std::vector<PointAttribute> attributes;
    std::vector<std::vector<int32_t>> lineStrips; // built through SOP_Output
    std::vector<std::vector<int32_t>> lines;      // line strips written into GPU buffers
    std::vector<std::array<int32_t, 3>> triangles;
    std::optional<std::array<float, 6>> boundingBox; // min x y z, max x y z
    int32_t refusedCalls = 0; // builder calls refused for bad indices or counts

    const PointAttribute* attribute(const std::string& name) const;
};

// The cook settings the operator left in its general-info record.
struct GeneralInfo {
    bool cookEveryFrame = false;
    bool cookEveryFrameIfAsked = false;
    bool timeslice = false;      // CHOP only
    int32_t inputMatchIndex = 0; // CHOP only
    bool directToGPU = false;    // SOP only
};

// Everything one cook produced.
struct CookResult {
    OpKind kind = OpKind::CHOP;
    GeneralInfo general;
    std::vector<InfoChannel> infoChannels;
    std::string warning;
    std::string error;
    std::string infoPopup;
    bool hasInfoDAT = false;
    std::vector<std::vector<std::string>> infoDAT; // rows of cells

    // CHOP: the output the operator asked for (or that followed its input).
    std::vector<OutputChannel> outputChannels;
    double outputSampleRate = 0.0;
    // SOP: the geometry; directToGPU when the operator asked for the GPU path.
    Geometry geometry;
    bool directToGPU = false;

    // Value of the information channel of that name; throws when absent.
    float infoValue(const std::string& name) const;
    bool hasInfo(const std::string& name) const;
};

// A loaded plug-in library. Shared by every operator made from it; unloaded
// when the last one goes.
class Plugin {
  public:
    // Loads the library, finds its three entry points and reads its info
    // record; refuses an API version other than 8 (CHOP) or 2 (SOP).
    static std::shared_ptr<Plugin> load(const std::string& path);
    ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const PluginInfo& info() const { return info_; }
    const std::string& path() const { return path_; }

  private:
    friend class Operator;
    Plugin() = default;

    std::string path_;
    void* handle_ = nullptr;
    PluginInfo info_;
    void* create_ = nullptr;
    void* destroy_ = nullptr;
};

// Reads a toggle's text: on/off, true/false, yes/no or 1/0 (any case,
// blanks around allowed) as 1 or 0. False for any other text.
bool parseToggleText(const std::string& text, double& value);

class Operator {
  public:
    // Creates one operator from the plug-in and lets it register its
    // parameters (defaults applied).
    explicit Operator(std::shared_ptr<Plugin> plugin);
    explicit Operator(const std::string& pluginPath);
    ~Operator();

    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    const PluginInfo& info() const;
    const std::shared_ptr<Plugin>& plugin() const { return plugin_; }

    // Parameters in registration order.
    const std::vector<Parameter>& parameters() const;
    const std::vector<RefusedParameter>& refusedParameters() const;
    const Parameter& parameter(const std::string& name) const; // throws when unknown

    // Sets a numeric component, clamped where the parameter asks; an integer
    // parameter is rounded, a toggle becomes 0 or 1.
    void setPar(const std::string& name, double value, int32_t component = 0);
    // Sets a parameter from text: the text itself for text kinds; numbers
    // (comma-separated for several components) for numeric kinds; on/off,
    // true/false, yes/no or 1/0 for toggles. Throws on a bad value.
    void setPar(const std::string& name, const std::string& text);
    void setPar(const std::string& name, const char* text) { setPar(name, std::string(text)); }
    // Checks what setPar(name, text) would do without changing anything.
    void checkPar(const std::string& name, const std::string& text) const;

    double parDouble(const std::string& name, int32_t component = 0) const;
    std::string parText(const std::string& name) const;

    // Presses a pulse parameter (the operator's pulsePressed).
    void pulse(const std::string& name);

    // Connects (or replaces) input 0; refused when the plug-in takes no input
    // or the channels are not of equal length.
    void connectInput(InputChannels input);
    void disconnectInput();
    bool inputConnected() const;

    // One cook with the current parameters and input.
    CookResult cook();

  private:
    struct Impl;
    void destroyInstance() noexcept;

    std::shared_ptr<Plugin> plugin_;
    std::unique_ptr<Impl> impl_;
};

} // namespace tdhost
