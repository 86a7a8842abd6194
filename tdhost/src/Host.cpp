/*
 * Loads a CHOP or SOP plug-in library, creates one operator instance from it and drives that
 * instance the way a host would. Plugin::load opens the library through the DynamicLibrary helpers
 * and finds exactly one Fill*PluginInfo entry point plus the matching create and destroy entry
 * points. It then reads the info record and checks the API version. Operator's constructor creates
 * the instance with a node-info record whose strings live in Impl, then lets it register
 * parameters into a ParameterTable. setPar and checkPar validate before writing, and cook fills
 * the kind's records, runs execute and then gathers info channels, the info DAT and messages in
 * collectReports. Calls into the plug-in, except destroy, go through guarded, and the counts it
 * returns are checked against the caps below.
 */
#include "tdhost/Host.h"

#include "DynamicLibrary.h"
#include "HostObjects.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <sys/stat.h>

namespace tdhost {

namespace {

// Caps on what an operator can ask the host to allocate or ask about.
constexpr int32_t kMaxOutputChannels = 100'000;
// Bounds channels times samples, computed in 64 bits: 100,000 channels of 1,000 samples is
// 100,000,000 values and still passes, while 1,001 samples would not.
constexpr int64_t kMaxOutputValues = 100'000'000;
constexpr int32_t kMaxInfoChannels = 1'000'000;
// Compared against rows times columns in 64 bits, so two large 32-bit counts cannot wrap to a
// small product.
constexpr int64_t kMaxInfoDATCells = 10'000'000;

using FillCHOPInfoFn = void (*)(CHOP_PluginInfo*);
using CreateCHOPFn = CHOP_CPlusPlusBase* (*)(const OP_NodeInfo*);
using DestroyCHOPFn = void (*)(CHOP_CPlusPlusBase*);
using FillSOPInfoFn = void (*)(SOP_PluginInfo*);
using CreateSOPFn = SOP_CPlusPlusBase* (*)(const OP_NodeInfo*);
using DestroySOPFn = void (*)(SOP_CPlusPlusBase*);

// Runs one call into the plug-in; whatever it throws becomes a PluginFault
// naming the operation.
template <class F> auto guarded(const char* what, F&& f) -> decltype(f()) {
    // HostError and PluginFault pass through unchanged, so a fault raised inside a nested guarded
    // call is not wrapped twice; when f returns void, "return f()" is still valid and the template
    // serves both cases.
    try {
        return f();
    } catch (const HostError&) {
        throw;
    } catch (const std::exception& e) {
        throw PluginFault(std::string("plug-in fault: ") + what + " threw: " + e.what());
    } catch (...) {
        throw PluginFault(std::string("plug-in fault: ") + what + " threw an unknown exception");
    }
}

// Blanks are space, tab, CR and LF; all-blank text gives "", so "  1.5\n" becomes "1.5".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The whole text must be one number; "nan" and "inf" are numbers too.
bool parseNumber(const std::string& text, double& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    // errno is cleared first so a stale ERANGE from an earlier call cannot reject good text.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // strtod must consume the whole trimmed text, so "1.5x" fails at the 'x'; ERANGE rejects text
    // out of double range such as "1e999".
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    out = v;
    return true;
}

bool parseToggle(const std::string& text, double& out) {
    std::string t = trim(text);
    for (char& c : t)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (t == "on" || t == "true" || t == "yes" || t == "1") {
        out = 1.0;
        return true;
    }
    if (t == "off" || t == "false" || t == "no" || t == "0") {
        out = 0.0;
        return true;
    }
    return false;
}

// Info is CHOP_PluginInfo or SOP_PluginInfo; the HostStrings are locals, so their text is copied
// into out before returning, while the record still points at them.
template <class Info> void fillInfo(void* fill, PluginInfo& out) {
    // The host owns the strings and hands them in ready to set.
    HostString type, label, icon, name, email, python;
    Info info;
    OP_CustomOPInfo& custom = info.customOPInfo;
    custom.opType = &type;
    custom.opLabel = &label;
    custom.opIcon = &icon;
    custom.authorName = &name;
    custom.authorEmail = &email;
    custom.pythonVersion = &python;
    // fill is the looked-up symbol address, cast to the info function's signature for this Info
    // type.
    guarded("the info function", [&] { reinterpret_cast<void (*)(Info*)>(fill)(&info); });
    out.apiVersion = info.apiVersion;
    out.opType = type.text();
    out.opLabel = label.text();
    out.opIcon = icon.text();
    out.authorName = name.text();
    out.authorEmail = email.text();
    out.minInputs = custom.minInputs;
    out.maxInputs = custom.maxInputs;
    out.majorVersion = custom.majorVersion;
    out.minorVersion = custom.minorVersion;
    out.cookOnStart = custom.cookOnStart;
}

// The output's start index as the record holds it: a sample count that
// saturates instead of converting an out-of-range double (undefined).
uint32_t toStartIndex(double start) {
    // The negated test also sends NaN to 0; 12.7 truncates to 12 and 5e9 saturates to the uint32
    // maximum.
    if (!(start > 0.0)) return 0;
    if (start >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(start);
}

} // namespace

const char* toString(OpKind kind) {
    return kind == OpKind::CHOP ? "CHOP" : "SOP";
}

const char* toString(ParKind kind) {
    switch (kind) {
    case ParKind::Float:
        return "float";
    case ParKind::Int:
        return "int";
    case ParKind::Toggle:
        return "toggle";
    case ParKind::Pulse:
        return "pulse";
    case ParKind::String:
        return "string";
    case ParKind::File:
        return "file";
    case ParKind::Folder:
        return "folder";
    }
    // Reached only for a value outside the named enumerators.
    return "unknown";
}

// Pulse counts as numeric so checkPar and the numeric setPar reject it with the pulse message
// rather than the text one; String, File and Folder are the text kinds.
bool Parameter::isNumeric() const {
    return kind == ParKind::Float || kind == ParKind::Int || kind == ParKind::Toggle ||
           kind == ParKind::Pulse;
}

const PointAttribute* Geometry::attribute(const std::string& name) const {
    for (const PointAttribute& a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

bool CookResult::hasInfo(const std::string& name) const {
    for (const InfoChannel& c : infoChannels)
        if (c.name == name) return true;
    return false;
}

float CookResult::infoValue(const std::string& name) const {
    // With duplicate names the first channel in report order wins.
    for (const InfoChannel& c : infoChannels)
        if (c.name == name) return c.value;
    throw HostError("no information channel named " + name);
}

// -------------------------------------------------------------------- Plugin

namespace {

// The path is quoted whole, so an empty one or one with blanks reads plainly.
HostError cannotLoad(const std::string& path, const std::string& problem) {
    // Returned rather than thrown so each caller reads as "throw cannotLoad(...)".
    return HostError("cannot load plug-in '" + path + "': " + problem);
}

} // namespace

std::shared_ptr<Plugin> Plugin::load(const std::string& path) {
    struct stat st {};
    // stat comes first so a missing path reports "no such file" before the loader gives its own
    // message; a directory is refused on the next line.
    if (path.empty() || stat(path.c_str(), &st) != 0) throw cannotLoad(path, "no such file");
    if (!S_ISREG(st.st_mode)) throw cannotLoad(path, "not a regular file");

    // The constructor is private, so the object is made with new here; from this point p owns the
    // handle, and any later throw closes the library through the destructor.
    std::shared_ptr<Plugin> p(new Plugin);
    p->path_ = path;
    std::string why;
    p->handle_ = openLibrary(path, why);
    if (!p->handle_) throw cannotLoad(path, why);

    void* fillChop = findSymbol(p->handle_, "FillCHOPPluginInfo");
    void* fillSop = findSymbol(p->handle_, "FillSOPPluginInfo");
    // Exactly one kind must be exported; the kind chosen here picks the create and destroy names.
    if (fillChop && fillSop)
        throw cannotLoad(path, "it exports both FillCHOPPluginInfo and FillSOPPluginInfo");
    if (!fillChop && !fillSop)
        throw cannotLoad(path, "missing entry point FillCHOPPluginInfo or FillSOPPluginInfo");
    OpKind kind = fillChop ? OpKind::CHOP : OpKind::SOP;
    const char* createName = fillChop ? "CreateCHOPInstance" : "CreateSOPInstance";
    const char* destroyName = fillChop ? "DestroyCHOPInstance" : "DestroySOPInstance";
    p->create_ = findSymbol(p->handle_, createName);
    if (!p->create_) throw cannotLoad(path, std::string("missing entry point ") + createName);
    p->destroy_ = findSymbol(p->handle_, destroyName);
    if (!p->destroy_) throw cannotLoad(path, std::string("missing entry point ") + destroyName);

    // This runs plug-in code for the first time; a PluginFault thrown from it also releases the
    // library through p.
    if (kind == OpKind::CHOP)
        fillInfo<CHOP_PluginInfo>(fillChop, p->info_);
    else
        fillInfo<SOP_PluginInfo>(fillSop, p->info_);
    p->info_.kind = kind;

    // The version test comes after the info function because the plug-in reports its version in
    // the record it fills.
    int32_t want = kind == OpKind::CHOP ? CHOPCPlusPlusAPIVersion : SOPCPlusPlusAPIVersion;
    if (p->info_.apiVersion != want)
        throw cannotLoad(path, std::string(toString(kind)) + " API version " +
                                   std::to_string(p->info_.apiVersion) + ", this host supports " +
                                   std::to_string(want));
    return p;
}

Plugin::~Plugin() {
    // handle_ is still null when openLibrary failed; closeLibrary ignores null.
    closeLibrary(handle_);
}

// ------------------------------------------------------------------ Operator

struct Operator::Impl {
    // Receives every registration setupParameters makes and holds the current values that setPar
    // writes and cook passes on through HostInputs.
    ParameterTable pars;
    CHOP_CPlusPlusBase* chop = nullptr;
    SOP_CPlusPlusBase* sop = nullptr;
    // opPath and pluginPath must outlive the instance, because nodeInfo holds their c_str
    // pointers.
    std::string opPath;
    std::string pluginPath;
    OP_NodeInfo nodeInfo;

    bool connected = false;
    // input owns the sample data; channelPtrs and namePtrs point into it and chopInput points at
    // those two arrays, so connectInput rebuilds all four together.
    InputChannels input;
    std::vector<const float*> channelPtrs;
    std::vector<const char*> namePtrs;
    OP_CHOPInput chopInput;

    // The one lookup of a parameter by the caller's name. A name holding a
    // NUL byte names no parameter: the plug-in sees names as C strings, so
    // it would otherwise reach a different, shorter name.
    Parameter& known(const std::string& name);

    template <class Base> void collectReports(Base* op, CookResult& r);
    void cookChop(CookResult& r);
    void cookSop(CookResult& r);
};

namespace {
// Atomic so operators created on different threads get distinct ids; counting starts at 1, while
// the connected input uses id 0.
std::atomic<uint32_t> nextOpId{1};
}

Operator::Operator(const std::string& pluginPath) : Operator(Plugin::load(pluginPath)) {}

// Ids are drawn in creation order: for opType Wave and id 3, the operator path is /project1/Wave3.
Operator::Operator(std::shared_ptr<Plugin> plugin) : plugin_(std::move(plugin)), impl_(new Impl) {
    if (!plugin_) throw HostError("no plug-in given");
    const PluginInfo& info = plugin_->info();
    uint32_t id = nextOpId++;
    impl_->opPath =
        "/project1/" + (info.opType.empty() ? std::string("op") : info.opType) + std::to_string(id);
    impl_->pluginPath = plugin_->path();
    impl_->nodeInfo.opPath = impl_->opPath.c_str();
    impl_->nodeInfo.opId = id;
    impl_->nodeInfo.pluginPath = impl_->pluginPath.c_str();

    if (info.kind == OpKind::CHOP) {
        auto create = reinterpret_cast<CreateCHOPFn>(plugin_->create_);
        impl_->chop = guarded("CreateCHOPInstance", [&] { return create(&impl_->nodeInfo); });
        // No instance exists yet, so the throw needs no destroy call.
        if (!impl_->chop)
            throw PluginFault("plug-in fault: CreateCHOPInstance returned no operator");
    } else {
        auto create = reinterpret_cast<CreateSOPFn>(plugin_->create_);
        impl_->sop = guarded("CreateSOPInstance", [&] { return create(&impl_->nodeInfo); });
        if (!impl_->sop) throw PluginFault("plug-in fault: CreateSOPInstance returned no operator");
    }
    // A throwing constructor never runs ~Operator, so a fault in setupParameters must destroy the
    // instance here before the error propagates.
    try {
        guarded("setupParameters", [&] {
            if (impl_->chop)
                impl_->chop->setupParameters(&impl_->pars, nullptr);
            else
                impl_->sop->setupParameters(&impl_->pars, nullptr);
        });
    } catch (...) {
        destroyInstance();
        throw;
    }
}

Operator::~Operator() {
    destroyInstance();
}

// Destroy errors are swallowed so the destructor cannot throw; nulling both pointers makes a
// second call do nothing.
void Operator::destroyInstance() noexcept {
    if (!impl_) return;
    try {
        if (impl_->chop) reinterpret_cast<DestroyCHOPFn>(plugin_->destroy_)(impl_->chop);
        if (impl_->sop) reinterpret_cast<DestroySOPFn>(plugin_->destroy_)(impl_->sop);
    } catch (...) {
        // A destructor that throws is the plug-in's fault; the host goes on.
    }
    impl_->chop = nullptr;
    impl_->sop = nullptr;
}

const PluginInfo& Operator::info() const {
    return plugin_->info();
}

const std::vector<Parameter>& Operator::parameters() const {
    return impl_->pars.params;
}

const std::vector<RefusedParameter>& Operator::refusedParameters() const {
    return impl_->pars.refused;
}

// Lookups by name go through here, so every public accessor shares the NUL rule and the error
// text.
Parameter& Operator::Impl::known(const std::string& name) {
    const size_t nul = name.find('\0');
    Parameter* p = nul == std::string::npos ? pars.findMutable(name) : nullptr;
    if (p) return *p;
    // Messages are C strings too: the NUL shows as \0 instead of cutting the name.
    std::string shown = name;
    // Each replacement inserts two characters, so the next search starts at at + 2: "ab\0c" is
    // shown as ab\0c.
    for (size_t at = nul; at != std::string::npos; at = shown.find('\0', at + 2))
        shown.replace(at, 1, "\\0");
    throw HostError("unknown parameter " + shown);
}

const Parameter& Operator::parameter(const std::string& name) const {
    return impl_->known(name);
}

// Pulse is tested before isNumeric because a pulse counts as numeric; Float accepts NaN and
// infinities, while Int and Toggle must be finite.
void Operator::setPar(const std::string& name, double value, int32_t component) {
    Parameter* p = &impl_->known(name);
    if (p->kind == ParKind::Pulse)
        throw HostError("parameter " + name + " is a pulse; press it instead of setting it");
    if (!p->isNumeric()) throw HostError("parameter " + name + " takes text, not a number");
    if (component < 0 || component >= p->size)
        throw HostError("parameter " + name + " has no component " + std::to_string(component));
    if (p->kind != ParKind::Float && !std::isfinite(value))
        throw HostError("bad value for parameter " + name + ": not a finite number");
    // conformValue applies the clamp, rounding or 0/1 rule that the header describes.
    p->values[component] = conformValue(*p, component, value);
}

void Operator::checkPar(const std::string& name, const std::string& text) const {
    const Parameter* p = &impl_->known(name);
    // Text kinds accept any text, so there is nothing to check.
    if (!p->isNumeric()) return;
    if (p->kind == ParKind::Pulse)
        throw HostError("parameter " + name + " is a pulse; press it instead of setting it");
    std::vector<std::string> parts;
    std::stringstream ss(text);
    // getline yields no field for empty text and drops a trailing empty field, so "1,2," would
    // give only two parts.
    for (std::string part; std::getline(ss, part, ',');)
        parts.push_back(part);
    // Adding the missing empty part makes "" and "1,2," fail on that part instead of passing:
    // "1,2," on a size-3 parameter has three parts and the last one fails to parse.
    if (text.empty() || text.back() == ',') parts.push_back("");
    // One value fills every component; otherwise the count must equal size, so "1,2" on a size-3
    // parameter is refused.
    if (parts.size() != 1 && parts.size() != size_t(p->size))
        throw HostError("bad value '" + text + "' for parameter " + name + ": expected " +
                        (p->size == 1 ? std::string("1 value")
                                      : "1 or " + std::to_string(p->size) + " values"));
    for (const std::string& part : parts) {
        double v = 0;
        bool ok = p->kind == ParKind::Toggle ? parseToggle(part, v) : parseNumber(part, v);
        // An Int parameter refuses "nan" and "inf"; a Float keeps them.
        if (ok && p->kind == ParKind::Int && !std::isfinite(v)) ok = false;
        if (!ok)
            throw HostError("bad value '" + text + "' for parameter " + name + ": expected " +
                            (p->kind == ParKind::Toggle ? "on or off"
                             : p->kind == ParKind::Int  ? "an integer"
                                                        : "a number"));
    }
}

void Operator::setPar(const std::string& name, const std::string& text) {
    // Validation runs first, so a refused text leaves every component unchanged.
    checkPar(name, text);
    Parameter* p = &impl_->known(name);
    if (!p->isNumeric()) {
        p->text = text;
        return;
    }
    std::vector<std::string> parts;
    std::stringstream ss(text);
    for (std::string part; std::getline(ss, part, ',');)
        parts.push_back(part);
    // This split has no trailing empty part, but checkPar has already refused any text that needs
    // one; a single part, such as "0.5" on a 3-component float, sets all components.
    for (int32_t c = 0; c < p->size; ++c) {
        const std::string& part = parts.size() == 1 ? parts[0] : parts[size_t(c)];
        double v = 0;
        if (p->kind == ParKind::Toggle)
            parseToggle(part, v);
        else
            parseNumber(part, v);
        p->values[c] = conformValue(*p, c, v);
    }
}

double Operator::parDouble(const std::string& name, int32_t component) const {
    const Parameter& p = parameter(name);
    // Text kinds and out-of-range components share one error.
    if (!p.isNumeric() || component < 0 || component >= p.size)
        throw HostError("parameter " + name + " has no numeric component " +
                        std::to_string(component));
    return p.values[component];
}

std::string Operator::parText(const std::string& name) const {
    const Parameter& p = parameter(name);
    if (p.isNumeric()) throw HostError("parameter " + name + " is not a text parameter");
    return p.text;
}

void Operator::pulse(const std::string& name) {
    const Parameter& p = parameter(name);
    if (p.kind != ParKind::Pulse) throw HostError("parameter " + name + " is not a pulse");
    // The registered name is passed rather than the caller's string, with the same content; only
    // the instance that exists is called.
    guarded("pulsePressed", [&] {
        if (impl_->chop)
            impl_->chop->pulsePressed(p.name.c_str(), nullptr);
        else
            impl_->sop->pulsePressed(p.name.c_str(), nullptr);
    });
}

void Operator::connectInput(InputChannels input) {
    // Every check runs before the move below, so a refused input leaves the previous connection as
    // it was.
    if (info().maxInputs < 1) throw HostError("plug-in " + info().opType + " takes no inputs");
    if (input.names.size() != input.samples.size())
        throw HostError("input has " + std::to_string(input.names.size()) + " channel names but " +
                        std::to_string(input.samples.size()) + " channels");
    if (input.samples.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw HostError("input has too many channels");
    // All channels must match the first one's length; with no channels the sample count is 0.
    size_t n = input.samples.empty() ? 0 : input.samples[0].size();
    for (size_t i = 0; i < input.samples.size(); ++i)
        if (input.samples[i].size() != n)
            throw HostError("input channel " + input.names[i] + " has " +
                            std::to_string(input.samples[i].size()) + " samples, channel " +
                            input.names[0] + " has " + std::to_string(n));
    // The int32 limits here keep the casts to numChannels and numSamples below exact.
    if (n > size_t(std::numeric_limits<int32_t>::max()))
        throw HostError("input has too many samples");

    Impl& m = *impl_;
    // Pointers are taken from the stored copy after the move, and they stay valid until the next
    // connectInput replaces it.
    m.input = std::move(input);
    m.channelPtrs.clear();
    m.namePtrs.clear();
    for (size_t i = 0; i < m.input.samples.size(); ++i) {
        m.channelPtrs.push_back(m.input.samples[i].data());
        m.namePtrs.push_back(m.input.names[i].c_str());
    }
    // Reset first so no field from the previous input survives.
    m.chopInput = OP_CHOPInput();
    m.chopInput.opPath = "/project1/input1";
    m.chopInput.opId = 0;
    m.chopInput.numChannels = int32_t(m.input.samples.size());
    m.chopInput.numSamples = int32_t(n);
    m.chopInput.sampleRate = m.input.sampleRate;
    m.chopInput.startIndex = m.input.startIndex;
    m.chopInput.channelData = m.channelPtrs.data();
    m.chopInput.nameData = m.namePtrs.data();
    m.connected = true;
}

void Operator::disconnectInput() {
    // The data stays stored; cook simply passes no input while disconnected.
    impl_->connected = false;
}

bool Operator::inputConnected() const {
    return impl_->connected;
}

// Base is the CHOP or SOP instance type; both expose the same report calls, so one body serves
// both kinds.
template <class Base> void Operator::Impl::collectReports(Base* op, CookResult& r) {
    int32_t n = guarded("getNumInfoCHOPChans", [&] { return op->getNumInfoCHOPChans(nullptr); });
    // A negative count or one above the cap is refused before the loop asks for that many
    // channels.
    if (n < 0 || n > kMaxInfoChannels)
        throw PluginFault("plug-in fault: getNumInfoCHOPChans returned " + std::to_string(n));
    for (int32_t i = 0; i < n; ++i) {
        HostString name;
        OP_InfoCHOPChan chan;
        chan.name = &name;
        guarded("getInfoCHOPChan", [&] { op->getInfoCHOPChan(i, &chan, nullptr); });
        // A channel the operator left unnamed is not shown.
        if (name.isSet() && !name.text().empty())
            r.infoChannels.push_back({name.text(), chan.value});
    }

    OP_InfoDATSize size;
    // The returned flag says whether the operator has an info DAT; size is read only when it is
    // true.
    r.hasInfoDAT = guarded("getInfoDATSize", [&] { return op->getInfoDATSize(&size, nullptr); });
    if (r.hasInfoDAT) {
        if (size.rows < 0 || size.cols < 0 ||
            int64_t(size.rows) * int64_t(size.cols) > kMaxInfoDATCells)
            throw PluginFault("plug-in fault: getInfoDATSize gave " + std::to_string(size.rows) +
                              " rows and " + std::to_string(size.cols) + " columns");
        r.infoDAT.assign(size_t(size.rows), std::vector<std::string>(size_t(size.cols)));
        // With byColumn each call fills one column, so lines are columns and entries are rows: 2
        // rows by 3 columns gives 3 calls of 2 entries each, and entry j of call i lands at row j,
        // column i.
        int32_t lines = size.byColumn ? size.cols : size.rows;
        int32_t entries = size.byColumn ? size.rows : size.cols;
        for (int32_t i = 0; i < lines; ++i) {
            // Fresh strings for each call, so a cell left unset this time does not repeat the
            // previous line's text.
            std::vector<HostString> cells(static_cast<size_t>(entries));
            std::vector<OP_String*> ptrs;
            for (HostString& c : cells)
                ptrs.push_back(&c);
            OP_InfoDATEntries e;
            e.values = ptrs.data();
            guarded("getInfoDATEntries", [&] { op->getInfoDATEntries(i, entries, &e, nullptr); });
            for (int32_t j = 0; j < entries; ++j) {
                const std::string& t = cells[size_t(j)].text();
                if (size.byColumn)
                    r.infoDAT[size_t(j)][size_t(i)] = t;
                else
                    r.infoDAT[size_t(i)][size_t(j)] = t;
            }
        }
    }

    // Asked for on every cook, after the info DAT, in the order warning, error, popup.
    HostString warning, error, popup;
    guarded("getWarningString", [&] { op->getWarningString(&warning, nullptr); });
    guarded("getErrorString", [&] { op->getErrorString(&error, nullptr); });
    guarded("getInfoPopupString", [&] { op->getInfoPopupString(&popup, nullptr); });
    r.warning = warning.text();
    r.error = error.text();
    r.infoPopup = popup.text();
}

void Operator::Impl::cookChop(CookResult& r) {
    // A disconnected operator sees no input at all, not an empty one.
    const OP_CHOPInput* in = connected ? &chopInput : nullptr;
    HostInputs inputs(pars, in);

    CHOP_GeneralInfo general;
    guarded("getGeneralInfo", [&] { chop->getGeneralInfo(&general, &inputs, nullptr); });
    r.general.cookEveryFrame = general.cookEveryFrame;
    r.general.cookEveryFrameIfAsked = general.cookEveryFrameIfAsked;
    r.general.timeslice = general.timeslice;
    r.general.inputMatchIndex = general.inputMatchIndex;

    // Without its own wishes the output follows the matched input.
    const OP_CHOPInput* match = general.inputMatchIndex == 0 ? in : nullptr;
    CHOP_OutputInfo outInfo;
    if (match) {
        outInfo.numChannels = match->numChannels;
        outInfo.numSamples = match->numSamples;
        outInfo.sampleRate = float(match->sampleRate);
        outInfo.startIndex = toStartIndex(match->startIndex);
    } else {
        outInfo.numChannels = 0;
        outInfo.numSamples = 1;
        outInfo.sampleRate = 60.0f;
    }
    // custom decides below whether channel names come from the operator or from the matched input.
    bool custom =
        guarded("getOutputInfo", [&] { return chop->getOutputInfo(&outInfo, &inputs, nullptr); });
    // The counts are checked after getOutputInfo because the operator may have changed them there.
    if (outInfo.numChannels < 0 || outInfo.numChannels > kMaxOutputChannels ||
        outInfo.numSamples < 0 ||
        int64_t(outInfo.numChannels) * int64_t(outInfo.numSamples) > kMaxOutputValues)
        throw PluginFault("plug-in fault: getOutputInfo asked for " +
                          std::to_string(outInfo.numChannels) + " channels of " +
                          std::to_string(outInfo.numSamples) + " samples");

    r.outputSampleRate = outInfo.sampleRate;
    r.outputChannels.resize(size_t(outInfo.numChannels));
    std::vector<float*> ptrs;
    std::vector<const char*> names;
    for (int32_t i = 0; i < outInfo.numChannels; ++i) {
        OutputChannel& ch = r.outputChannels[size_t(i)];
        ch.samples.assign(size_t(outInfo.numSamples), 0.0f);
        ptrs.push_back(ch.samples.data());
        // Names come from getChannelName, else from the matched input's channel of that index,
        // else "chanN" counting from 1, so a third unnamed channel is chan3.
        if (custom) {
            HostString name;
            guarded("getChannelName", [&] { chop->getChannelName(i, &name, &inputs, nullptr); });
            ch.name = name.text();
        } else if (match && i < match->numChannels) {
            ch.name = match->nameData[i];
        }
        if (ch.name.empty()) ch.name = "chan" + std::to_string(i + 1);
    }
    // Names are collected after the loop so each c_str points into its channel's finished name
    // string.
    for (const OutputChannel& ch : r.outputChannels)
        names.push_back(ch.name.c_str());
    // With zero channels, null is passed rather than data() of an empty vector.
    CHOP_Output out(outInfo.numChannels, outInfo.numSamples, outInfo.sampleRate, outInfo.startIndex,
                    ptrs.empty() ? nullptr : ptrs.data(), names.empty() ? nullptr : names.data());
    // execute writes into the sample buffers of r.outputChannels through ptrs; reports are
    // gathered only after it.
    guarded("execute", [&] { chop->execute(&out, &inputs, nullptr); });
    collectReports(chop, r);
}

void Operator::Impl::cookSop(CookResult& r) {
    const OP_CHOPInput* in = connected ? &chopInput : nullptr;
    HostInputs inputs(pars, in);

    // The host's own preference is the GPU path; an operator that builds
    // geometry through SOP_Output must turn it off.
    SOP_GeneralInfo general;
    // These defaults stand unless the operator changes them in getGeneralInfo.
    general.cookEveryFrame = false;
    general.cookEveryFrameIfAsked = true;
    general.directToGPU = true;
    guarded("getGeneralInfo", [&] { sop->getGeneralInfo(&general, &inputs, nullptr); });
    r.directToGPU = general.directToGPU;
    r.general.cookEveryFrame = general.cookEveryFrame;
    r.general.cookEveryFrameIfAsked = general.cookEveryFrameIfAsked;
    r.general.directToGPU = general.directToGPU;
    // The operator's final directToGPU picks exactly one of executeVBO or execute.
    if (general.directToGPU) {
        HostVBOOutput vbo;
        guarded("executeVBO", [&] { sop->executeVBO(&vbo, &inputs, nullptr); });
        // The GPU buffers are turned into the same Geometry shape that the SOP_Output path writes
        // directly.
        vbo.toGeometry(r.geometry);
    } else {
        HostSOPOutput out(r.geometry);
        guarded("execute", [&] { sop->execute(&out, &inputs, nullptr); });
    }
    collectReports(sop, r);
}

// Each cook starts from a fresh CookResult, so nothing from an earlier cook carries over; the kind
// follows the instance that was created.
CookResult Operator::cook() {
    CookResult r;
    r.kind = info().kind;
    if (impl_->chop)
        impl_->cookChop(r);
    else
        impl_->cookSop(r);
    return r;
}

// Exposes the same on/off parser that checkPar and setPar use for toggles.
bool parseToggleText(const std::string& text, double& value) {
    return parseToggle(text, value);
}

} // namespace tdhost
