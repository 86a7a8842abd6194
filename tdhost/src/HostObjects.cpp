/*
 * Implements the host side of a plug-in interface. A parameter table is filled through typed
 * append calls, and an input object answers parameter reads from that table and exposes at most
 * one CHOP input. HostSOPOutput writes points, per-point attributes and primitives straight into a
 * Geometry and counts each rejected call in its refusedCalls. HostVBOOutput instead holds vertex
 * arrays and index blocks that the plug-in fills through returned pointers, and toGeometry later
 * copies them into a Geometry, dropping primitives whose indices fall outside the vertices.
 * Texture layers must be chosen before allocVBO, because it sizes the buffers from them.
 */
#include "HostObjects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tdhost {

namespace {

// Caps on what a plug-in can make the host allocate in one call.
constexpr int32_t kMaxPoints = 50'000'000;
constexpr int32_t kMaxVboVertices = 50'000'000;
// Counted across triangle and line blocks together; held as int64 because triangle counts are
// tripled before the check.
constexpr int64_t kMaxVboIndices = 150'000'000;
// Texture coordinate layers a point can carry.
constexpr int32_t kMaxTexLayers = 8;
// Upper bound on a numeric parameter's component count; every per-component array in Parameter has
// this many slots.
constexpr int32_t kMaxParComponents = 4;

// Gives the text stored with a refused parameter; "Unknown" covers any value outside the three
// listed results.
const char* reasonText(OP_ParAppendResult r) {
    switch (r) {
    case OP_ParAppendResult::Success:
        return "Success";
    case OP_ParAppendResult::InvalidName:
        return "InvalidName";
    case OP_ParAppendResult::InvalidSize:
        return "InvalidSize";
    }
    return "Unknown";
}

} // namespace

// A null pointer is stored as an empty string, and set_ is raised in both cases, so a string can
// count as set while being empty.
void HostString::setString(const char* text) {
    try {
        text_ = text ? text : "";
        set_ = true;
    } catch (...) {
        // Out of memory copying the text: keep the previous one.
    }
}

// ---------------------------------------------------------------- parameters

OP_ParAppendResult ParameterTable::checkName(const char* name, int32_t size) {
    // A host parameter name is a capital letter followed by lower-case
    // letters and digits.
    if (!name || !(name[0] >= 'A' && name[0] <= 'Z')) return OP_ParAppendResult::InvalidName;
    // For example, "Speed2" passes, while "speed" fails the first-letter test and "Max_val" fails
    // here on the underscore.
    for (const char* p = name + 1; *p; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')))
            return OP_ParAppendResult::InvalidName;
    // Text parameters are checked with size 1, so for them only the name rules can fail.
    if (size < 1 || size > kMaxParComponents) return OP_ParAppendResult::InvalidSize;
    // The host has no result of its own for a name already in use.
    if (index_.count(name)) return OP_ParAppendResult::InvalidName;
    return OP_ParAppendResult::Success;
}

// Keeps a record of each rejected name with its reason; a null name is recorded as an empty
// string.
void ParameterTable::refuse(const char* name, OP_ParAppendResult why) {
    refused.push_back({name ? name : "", reasonText(why)});
}

OP_ParAppendResult ParameterTable::appendNumeric(const OP_NumericParameter& par, ParKind kind,
                                                 int32_t size) {
    // If copying a string or growing the table throws, the caller gets InvalidName and no entry is
    // added to refused.
    try {
        OP_ParAppendResult r = checkName(par.name, size);
        if (r != OP_ParAppendResult::Success) {
            refuse(par.name, r);
            return r;
        }
        Parameter p;
        p.name = par.name;
        // A missing label falls back to the name, and a missing page puts the parameter on
        // "Custom".
        p.label = par.label ? par.label : par.name;
        p.page = par.page ? par.page : "Custom";
        p.kind = kind;
        p.size = size;
        // All four slots are copied whatever the size, so the caller's struct must hold four
        // readable entries in each array.
        for (int32_t c = 0; c < kMaxParComponents; ++c) {
            p.defaults[c] = par.defaultValues[c];
            p.mins[c] = par.minValues[c];
            p.maxs[c] = par.maxValues[c];
            p.clampMin[c] = par.clampMins[c];
            p.clampMax[c] = par.clampMaxes[c];
            p.sliderMin[c] = par.minSliders[c];
            p.sliderMax[c] = par.maxSliders[c];
        }
        // Toggles and pulses are forced to a clamped 0 to 1 range, whatever limits the plug-in
        // passed.
        if (kind == ParKind::Toggle || kind == ParKind::Pulse) {
            p.mins = {0, 0, 0, 0};
            p.maxs = {1, 1, 1, 1};
            p.clampMin = {true, true, true, true};
            p.clampMax = {true, true, true, true};
        }
        // A pulse always starts off, ignoring the plug-in's default.
        if (kind == ParKind::Pulse) p.defaults = {0, 0, 0, 0};
        // Only the first size components get a current value, each run through conformValue. For
        // example, an Int default of 2.6 with the max clamped at 2 becomes 3 after rounding and
        // then 2 after clamping.
        for (int32_t c = 0; c < size; ++c)
            p.values[c] = conformValue(p, c, p.defaults[c]);
        // Taken before push_back, so the stored position is the index of the element about to be
        // added.
        index_[p.name] = params.size();
        params.push_back(std::move(p));
        return OP_ParAppendResult::Success;
    } catch (...) {
        return OP_ParAppendResult::InvalidName;
    }
}

OP_ParAppendResult ParameterTable::appendText(const OP_StringParameter& par, ParKind kind) {
    try {
        // Text parameters always have one component.
        OP_ParAppendResult r = checkName(par.name, 1);
        if (r != OP_ParAppendResult::Success) {
            refuse(par.name, r);
            return r;
        }
        Parameter p;
        p.name = par.name;
        p.label = par.label ? par.label : par.name;
        p.page = par.page ? par.page : "Custom";
        p.kind = kind;
        p.size = 1;
        // A null default gives an empty text, and the current text starts as a copy of the
        // default.
        p.defaultText = par.defaultValue ? par.defaultValue : "";
        p.text = p.defaultText;
        index_[p.name] = params.size();
        params.push_back(std::move(p));
        return OP_ParAppendResult::Success;
    } catch (...) {
        return OP_ParAppendResult::InvalidName;
    }
}

OP_ParAppendResult ParameterTable::appendFloat(const OP_NumericParameter& np, int32_t size) {
    return appendNumeric(np, ParKind::Float, size);
}
OP_ParAppendResult ParameterTable::appendInt(const OP_NumericParameter& np, int32_t size) {
    return appendNumeric(np, ParKind::Int, size);
}
// Vectors and colours are float parameters of their component count.
OP_ParAppendResult ParameterTable::appendXY(const OP_NumericParameter& np) {
    return appendNumeric(np, ParKind::Float, 2);
}
OP_ParAppendResult ParameterTable::appendXYZ(const OP_NumericParameter& np) {
    return appendNumeric(np, ParKind::Float, 3);
}
OP_ParAppendResult ParameterTable::appendUV(const OP_NumericParameter& np) {
    return appendNumeric(np, ParKind::Float, 2);
}
OP_ParAppendResult ParameterTable::appendUVW(const OP_NumericParameter& np) {
    return appendNumeric(np, ParKind::Float, 3);
}
OP_ParAppendResult ParameterTable::appendRGB(const OP_NumericParameter& np) {
    return appendNumeric(np, ParKind::Float, 3);
}
OP_ParAppendResult ParameterTable::appendRGBA(const OP_NumericParameter& np) {
    return appendNumeric(np, ParKind::Float, 4);
}
OP_ParAppendResult ParameterTable::appendToggle(const OP_NumericParameter& np) {
    return appendNumeric(np, ParKind::Toggle, 1);
}
OP_ParAppendResult ParameterTable::appendPulse(const OP_NumericParameter& np) {
    return appendNumeric(np, ParKind::Pulse, 1);
}
OP_ParAppendResult ParameterTable::appendString(const OP_StringParameter& sp) {
    return appendText(sp, ParKind::String);
}
OP_ParAppendResult ParameterTable::appendFile(const OP_StringParameter& sp) {
    return appendText(sp, ParKind::File);
}
OP_ParAppendResult ParameterTable::appendFolder(const OP_StringParameter& sp) {
    return appendText(sp, ParKind::Folder);
}
// Operator paths, menus and Python values are kept as plain text: this host
// has no other operators to point at and shows no menus.
OP_ParAppendResult ParameterTable::appendDAT(const OP_StringParameter& sp) {
    return appendText(sp, ParKind::String);
}
OP_ParAppendResult ParameterTable::appendCHOP(const OP_StringParameter& sp) {
    return appendText(sp, ParKind::String);
}
OP_ParAppendResult ParameterTable::appendTOP(const OP_StringParameter& sp) {
    return appendText(sp, ParKind::String);
}
OP_ParAppendResult ParameterTable::appendObject(const OP_StringParameter& sp) {
    return appendText(sp, ParKind::String);
}
// The item count and the name and label arrays are not read, so the parameter accepts any text.
OP_ParAppendResult ParameterTable::appendMenu(const OP_StringParameter& sp, int32_t, const char**,
                                              const char**) {
    return appendText(sp, ParKind::String);
}
OP_ParAppendResult ParameterTable::appendStringMenu(const OP_StringParameter& sp, int32_t,
                                                    const char**, const char**) {
    return appendText(sp, ParKind::String);
}
OP_ParAppendResult ParameterTable::appendSOP(const OP_StringParameter& sp) {
    return appendText(sp, ParKind::String);
}
OP_ParAppendResult ParameterTable::appendPython(const OP_StringParameter& sp) {
    return appendText(sp, ParKind::String);
}

// A null name finds nothing. The returned pointer points into params and stays valid only until
// the next append, since push_back may reallocate.
const Parameter* ParameterTable::find(const char* name) const {
    if (!name) return nullptr;
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &params[it->second];
}

// Same lookup as find, for callers that change a parameter in place; the same pointer lifetime
// applies.
Parameter* ParameterTable::findMutable(const std::string& name) {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &params[it->second];
}

// Brings a candidate value into a parameter's rules. Toggles and pulses collapse to 0 or 1, with
// NaN counting as off, so 0.3 becomes 1.0.
double conformValue(const Parameter& par, int32_t component, double value) {
    if (par.kind == ParKind::Toggle || par.kind == ParKind::Pulse)
        return (value != 0.0 && !std::isnan(value)) ? 1.0 : 0.0;
    // Int values are rounded half away from zero (2.5 becomes 3, -2.5 becomes -3); infinities and
    // NaN are left unrounded.
    if (par.kind == ParKind::Int && std::isfinite(value)) value = std::round(value);
    // Comparisons with NaN are false, so a NaN passes both clamps unchanged for Float and Int
    // parameters.
    if (par.clampMin[component] && value < par.mins[component]) value = par.mins[component];
    if (par.clampMax[component] && value > par.maxs[component]) value = par.maxs[component];
    return value;
}

// -------------------------------------------------------------------- inputs

int32_t HostInputs::getNumInputs() const {
    // At most one input exists, and it is always a CHOP at index 0.
    return input_ ? 1 : 0;
}

// TOP inputs are not provided, so every index answers null.
const OP_TOPInput* HostInputs::getInputTOP(int32_t) const {
    return nullptr;
}

const OP_CHOPInput* HostInputs::getInputCHOP(int32_t index) const {
    return index == 0 ? input_ : nullptr;
}

// Operators named by parameters are not resolved, because such parameters hold plain text in this
// host.
const OP_DATInput* HostInputs::getParDAT(const char*) const {
    return nullptr;
}
const OP_TOPInput* HostInputs::getParTOP(const char*) const {
    return nullptr;
}
const OP_CHOPInput* HostInputs::getParCHOP(const char*) const {
    return nullptr;
}
const OP_ObjectInput* HostInputs::getParObject(const char*) const {
    return nullptr;
}

// A missing name, a text parameter or an index outside 0 to size-1 all read as 0.0, so a caller
// cannot tell a miss from a real zero.
double HostInputs::getParDouble(const char* name, int32_t index) const {
    const Parameter* p = pars_.find(name);
    if (!p || !p->isNumeric() || index < 0 || index >= p->size) return 0.0;
    return p->values[index];
}

bool HostInputs::readComponents(const char* name, int32_t count, double* out) const {
    const Parameter* p = pars_.find(name);
    // A parameter with more components than asked for still succeeds. For example, getParDouble2
    // on an RGB parameter returns its first two values.
    if (!p || !p->isNumeric() || p->size < count) return false;
    for (int32_t c = 0; c < count; ++c)
        out[c] = p->values[c];
    return true;
}

bool HostInputs::getParDouble2(const char* name, double& v0, double& v1) const {
    double v[2];
    if (!readComponents(name, 2, v)) return false;
    v0 = v[0], v1 = v[1];
    return true;
}

bool HostInputs::getParDouble3(const char* name, double& v0, double& v1, double& v2) const {
    double v[3];
    if (!readComponents(name, 3, v)) return false;
    v0 = v[0], v1 = v[1], v2 = v[2];
    return true;
}

bool HostInputs::getParDouble4(const char* name, double& v0, double& v1, double& v2,
                               double& v3) const {
    double v[4];
    if (!readComponents(name, 4, v)) return false;
    v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3];
    return true;
}

namespace {
// Saturates instead of converting an out-of-range double (undefined).
int32_t toInt32(double v) {
    // NaN maps to 0, values beyond the int32 range saturate, and the rest truncate toward zero, so
    // 2.7 gives 2 and -2.7 gives -2.
    if (std::isnan(v)) return 0;
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}
} // namespace

// Misses read as 0, because getParDouble already returns 0.0 for them.
int32_t HostInputs::getParInt(const char* name, int32_t index) const {
    return toInt32(getParDouble(name, index));
}

bool HostInputs::getParInt2(const char* name, int32_t& v0, int32_t& v1) const {
    double v[2];
    if (!readComponents(name, 2, v)) return false;
    v0 = toInt32(v[0]), v1 = toInt32(v[1]);
    return true;
}

bool HostInputs::getParInt3(const char* name, int32_t& v0, int32_t& v1, int32_t& v2) const {
    double v[3];
    if (!readComponents(name, 3, v)) return false;
    v0 = toInt32(v[0]), v1 = toInt32(v[1]), v2 = toInt32(v[2]);
    return true;
}

bool HostInputs::getParInt4(const char* name, int32_t& v0, int32_t& v1, int32_t& v2,
                            int32_t& v3) const {
    double v[4];
    if (!readComponents(name, 4, v)) return false;
    v0 = toInt32(v[0]), v1 = toInt32(v[1]), v2 = toInt32(v[2]), v3 = toInt32(v[3]);
    return true;
}

const char* HostInputs::getParString(const char* name) const {
    const Parameter* p = pars_.find(name);
    // Numeric parameters and unknown names give an empty string rather than null.
    if (!p || p->isNumeric()) return "";
    // The pointer refers to the stored text, so it stays valid only while that text and the table
    // are unchanged.
    return p->text.c_str();
}

const char* HostInputs::getParFilePath(const char* name) const {
    return getParString(name);
}

// No transforms are available, so this always reports failure and leaves the matrix untouched.
bool HostInputs::getRelativeTransform(const char*, const char*, double[4][4]) const {
    return false;
}

// Every parameter stays enabled; the call has no effect.
void HostInputs::enablePar(const char*, bool) const {}

const OP_DATInput* HostInputs::getDAT(const char*) const {
    return nullptr;
}
const OP_TOPInput* HostInputs::getTOP(const char*) const {
    return nullptr;
}
const OP_CHOPInput* HostInputs::getCHOP(const char*) const {
    return nullptr;
}
const OP_ObjectInput* HostInputs::getObject(const char*) const {
    return nullptr;
}
void* HostInputs::getTOPDataInCPUMemory(const OP_TOPInput*,
                                        const OP_TOPInputDownloadOptions*) const {
    return nullptr;
}
const OP_SOPInput* HostInputs::getParSOP(const char*) const {
    return nullptr;
}
const OP_SOPInput* HostInputs::getInputSOP(int32_t) const {
    return nullptr;
}
const OP_SOPInput* HostInputs::getSOP(const char*) const {
    return nullptr;
}
const OP_DATInput* HostInputs::getInputDAT(int32_t) const {
    return nullptr;
}
PyObject* HostInputs::getParPython(const char*) const {
    return nullptr;
}
// No timing information is supplied, so callers must handle null.
const OP_TimeInfo* HostInputs::getTimeInfo() const {
    return nullptr;
}

// ------------------------------------------------------------ SOP geometry

bool HostSOPOutput::refuse() {
    // Each rejected call raises the geometry's counter, and the false result lets callers write
    // "return refuse();".
    ++g_.refusedCalls;
    return false;
}

bool HostSOPOutput::validPoint(int32_t index) const {
    // The point count is taken from positions, which every per-point array matches in length.
    return index >= 0 && size_t(index) < g_.positions.size();
}

bool HostSOPOutput::validRange(int32_t start, int32_t count) const {
    // The sum is done in int64 so that a large start plus count cannot overflow. With 5 points,
    // start 3 and count 2 pass (5 <= 5), while count 3 fails.
    return start >= 0 && count >= 0 && int64_t(start) + count <= int64_t(g_.positions.size());
}

bool HostSOPOutput::validIndexList(const int32_t* indices, int32_t size) const {
    // Empty or null lists fail, so every line strip has at least one point.
    if (!indices || size < 1) return false;
    for (int32_t i = 0; i < size; ++i)
        if (!validPoint(indices[i])) return false;
    return true;
}

int32_t HostSOPOutput::addPoint(const Position& pos) {
    // Past the cap the point is refused and -1 is returned instead of an index.
    if (g_.positions.size() >= size_t(kMaxPoints)) {
        refuse();
        return -1;
    }
    try {
        // The per-point arrays grow together. Normals start at zero, colours at opaque white and
        // texture coordinates at zero.
        g_.positions.push_back({pos.x, pos.y, pos.z});
        g_.normals.push_back({0.0f, 0.0f, 0.0f});
        g_.colors.push_back({1.0f, 1.0f, 1.0f, 1.0f});
        g_.texCoords.push_back({0.0f, 0.0f, 0.0f});
        // Custom attributes also grow by one zeroed point so that they stay aligned with
        // positions.
        for (PointAttribute& a : g_.attributes) {
            if (a.isInt)
                a.ints.resize(a.ints.size() + size_t(a.components), 0);
            else
                a.floats.resize(a.floats.size() + size_t(a.components), 0.0f);
        }
    } catch (...) {
        refuse();
        return -1;
    }
    // The index of the new point is one less than the new count.
    return int32_t(g_.positions.size() - 1);
}

bool HostSOPOutput::addPoints(const Position* pos, int32_t numPoints) {
    // The whole batch is checked against the cap before any point is added.
    if (!pos || numPoints < 0 || int64_t(g_.positions.size()) + numPoints > int64_t(kMaxPoints))
        return refuse();
    // An allocation failure stops the loop, and the points added before it remain.
    for (int32_t i = 0; i < numPoints; ++i)
        if (addPoint(pos[i]) < 0) return false;
    return true;
}

int32_t HostSOPOutput::getNumPoints() {
    return int32_t(g_.positions.size());
}

bool HostSOPOutput::setNormal(const Vector& n, int32_t pointIdx) {
    if (!validPoint(pointIdx)) return refuse();
    g_.normals[size_t(pointIdx)] = {n.x, n.y, n.z};
    // Records that normals were given, so they can be told apart from the zero defaults.
    hasNormal_ = true;
    return true;
}

bool HostSOPOutput::setNormals(const Vector* n, int32_t numPoints, int32_t startPointIdx) {
    if (!n || !validRange(startPointIdx, numPoints)) return refuse();
    // The range was checked above, so each setNormal call succeeds; the same holds for setColors
    // below.
    for (int32_t i = 0; i < numPoints; ++i)
        setNormal(n[i], startPointIdx + i);
    return true;
}

bool HostSOPOutput::setColor(const Color& c, int32_t pointIdx) {
    if (!validPoint(pointIdx)) return refuse();
    g_.colors[size_t(pointIdx)] = {c.r, c.g, c.b, c.a};
    hasColor_ = true;
    return true;
}

bool HostSOPOutput::setColors(const Color* colors, int32_t numPoints, int32_t startPointIdx) {
    if (!colors || !validRange(startPointIdx, numPoints)) return refuse();
    for (int32_t i = 0; i < numPoints; ++i)
        setColor(colors[i], startPointIdx + i);
    return true;
}

// Geometry keeps the first layer of texture coordinates.
bool HostSOPOutput::setTexCoord(const TexCoord* tex, int32_t numLayers, int32_t pointIdx) {
    // Between 1 and kMaxTexLayers layers are accepted, but only layer 0 is stored.
    if (!tex || numLayers < 1 || numLayers > kMaxTexLayers || !validPoint(pointIdx))
        return refuse();
    g_.texCoords[size_t(pointIdx)] = {tex[0].u, tex[0].v, tex[0].w};
    // Remembers the largest layer count any call has used, even though extra layers are discarded.
    texLayers_ = std::max(texLayers_, numLayers);
    return true;
}

bool HostSOPOutput::setTexCoords(const TexCoord* tex, int32_t numPoints, int32_t numLayers,
                                 int32_t startPointIdx) {
    if (!tex || numLayers < 1 || numLayers > kMaxTexLayers || !validRange(startPointIdx, numPoints))
        return refuse();
    for (int32_t i = 0; i < numPoints; ++i)
        setTexCoord(tex + size_t(i) * size_t(numLayers), numLayers, startPointIdx + i);
    return true;
}

bool HostSOPOutput::setCustomAttribute(const SOP_CustomAttribData* cu, int32_t numPoints) {
    // The name must be non-empty, 1 to 4 components are allowed, and numPoints may not exceed the
    // current point count.
    if (!cu || !cu->name || !cu->name[0] || cu->numComponents < 1 || cu->numComponents > 4 ||
        numPoints < 0 || size_t(numPoints) > g_.positions.size())
        return refuse();
    bool isInt = cu->attribType == AttribType::Int;
    if (!isInt && cu->attribType != AttribType::Float) return refuse();
    // The data pointer may be null only when no points are given.
    if (numPoints > 0 && (isInt ? cu->intData == nullptr : cu->floatData == nullptr))
        return refuse();
    try {
        PointAttribute fresh;
        fresh.name = cu->name;
        fresh.components = cu->numComponents;
        fresh.isInt = isInt;
        // Points beyond numPoints are zero-filled. With 10 points, 3 components and numPoints 4,
        // the array holds 30 values, and the first 12 come from the caller.
        size_t all = g_.positions.size() * size_t(fresh.components);
        size_t given = size_t(numPoints) * size_t(fresh.components);
        if (isInt) {
            fresh.ints.assign(all, 0);
            std::copy(cu->intData, cu->intData + given, fresh.ints.begin());
        } else {
            fresh.floats.assign(all, 0.0f);
            std::copy(cu->floatData, cu->floatData + given, fresh.floats.begin());
        }
        // An attribute with the same name is replaced whole, so earlier values for it are lost.
        for (PointAttribute& a : g_.attributes)
            if (a.name == fresh.name) {
                a = std::move(fresh);
                return true;
            }
        g_.attributes.push_back(std::move(fresh));
    } catch (...) {
        return refuse();
    }
    return true;
}

bool HostSOPOutput::addTriangle(int32_t ptIdx1, int32_t ptIdx2, int32_t ptIdx3) {
    if (!validPoint(ptIdx1) || !validPoint(ptIdx2) || !validPoint(ptIdx3)) return refuse();
    try {
        g_.triangles.push_back({ptIdx1, ptIdx2, ptIdx3});
    } catch (...) {
        return refuse();
    }
    return true;
}

bool HostSOPOutput::addTriangles(const int32_t* indices, int32_t size) {
    // size counts triangles, so 3*size indices are checked; the product is computed in int64 so
    // that sizes above int32 max / 3 are refused instead of overflowing.
    if (size < 0 || int64_t(size) * 3 > int64_t(std::numeric_limits<int32_t>::max()) ||
        (size > 0 && !validIndexList(indices, size * 3)))
        return refuse();
    // Indices were all validated above, so only an allocation failure stops the loop, and earlier
    // triangles remain.
    for (int32_t t = 0; t < size; ++t)
        if (!addTriangle(indices[3 * t], indices[3 * t + 1], indices[3 * t + 2])) return false;
    return true;
}

// Particle systems are not supported.
bool HostSOPOutput::addParticleSystem(int32_t, int32_t) {
    return false;
}

bool HostSOPOutput::addLine(const int32_t* indices, int32_t size) {
    if (!validIndexList(indices, size)) return refuse();
    try {
        // The strip is copied, so the caller's array may be reused after the call.
        g_.lineStrips.emplace_back(indices, indices + size);
    } catch (...) {
        return refuse();
    }
    return true;
}

bool HostSOPOutput::addLines(const int32_t* indices, int32_t* sizeOfEachLine, int32_t numOfLines) {
    if (!indices || !sizeOfEachLine || numOfLines < 0) return refuse();
    // Every strip is checked before any is kept.
    int64_t at = 0;
    // The running offset is capped at kMaxPoints, which also keeps the int64 offset small. For
    // sizes {2,3}, strips start at offsets 0 and 2.
    for (int32_t l = 0; l < numOfLines; ++l) {
        if (sizeOfEachLine[l] < 1 || at + sizeOfEachLine[l] > int64_t(kMaxPoints) ||
            !validIndexList(indices + at, sizeOfEachLine[l]))
            return refuse();
        at += sizeOfEachLine[l];
    }
    // Second pass: every strip already passed, so only allocation can fail here.
    at = 0;
    for (int32_t l = 0; l < numOfLines; ++l) {
        if (!addLine(indices + at, sizeOfEachLine[l])) return false;
        at += sizeOfEachLine[l];
    }
    return true;
}

int32_t HostSOPOutput::getNumPrimitives() {
    // Each line strip and each triangle counts as one primitive.
    return int32_t(g_.lineStrips.size() + g_.triangles.size());
}

bool HostSOPOutput::setBoundingBox(const BoundingBox& b) {
    // The box is stored as given, without checking it against the points.
    g_.boundingBox = std::array<float, 6>{b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ};
    return true;
}

// Groups are not supported; this and every group call below return false without raising
// refusedCalls.
bool HostSOPOutput::addGroup(const SOP_GroupType&, const char*) {
    return false;
}
bool HostSOPOutput::destroyGroup(const SOP_GroupType&, const char*) {
    return false;
}
bool HostSOPOutput::addPointToGroup(int, const char*) {
    return false;
}
bool HostSOPOutput::addPrimToGroup(int, const char*) {
    return false;
}
bool HostSOPOutput::addToGroup(int, const SOP_GroupType&, const char*) {
    return false;
}
bool HostSOPOutput::discardFromPointGroup(int, const char*) {
    return false;
}
bool HostSOPOutput::discardFromPrimGroup(int, const char*) {
    return false;
}
bool HostSOPOutput::discardFromGroup(int, const SOP_GroupType&, const char*) {
    return false;
}

// --------------------------------------------------------------- GPU buffers

void HostVBOOutput::enableTexCoord(int32_t numLayers) {
    // The default of 0 asks for one layer.
    if (numLayers < 0 || numLayers > kMaxTexLayers) {
        ++refused_;
        return;
    }
    // A request for 0 layers is raised to one layer; the layer count only affects later allocVBO
    // calls.
    texLayers_ = std::max(numLayers, 1);
}

// Custom attributes cannot be added to VBO output.
bool HostVBOOutput::addCustomAttribute(const SOP_CustomAttribInfo&) {
    return false;
}

// numIndices and the buffer mode are ignored, because index storage comes from addTriangles and
// addLines.
void HostVBOOutput::allocVBO(int32_t numVertices, int32_t /*numIndices*/, VBOBufferMode) {
    if (numVertices < 0 || numVertices > kMaxVboVertices) {
        ++refused_;
        return;
    }
    try {
        pos_.assign(size_t(numVertices), Position());
        // Normal and colour arrays are allocated only when their flags are set, and otherwise
        // emptied, so the getters below then return null.
        normals_.assign(normalOn_ ? size_t(numVertices) : 0, Vector());
        colors_.assign(colorOn_ ? size_t(numVertices) : 0, Color());
        // Each vertex gets texLayers_ coordinates, so 100 vertices with 2 layers take 200 entries.
        // A later allocVBO may reallocate, so earlier pointers from the getters should not be
        // kept.
        texCoords_.assign(size_t(numVertices) * size_t(texLayers_), TexCoord());
    } catch (...) {
        ++refused_;
    }
}

Position* HostVBOOutput::getPos() {
    // An empty buffer answers null rather than a pointer into an empty vector.
    return pos_.empty() ? nullptr : pos_.data();
}

Vector* HostVBOOutput::getNormals() {
    return normals_.empty() ? nullptr : normals_.data();
}

Color* HostVBOOutput::getColors() {
    return colors_.empty() ? nullptr : colors_.data();
}

TexCoord* HostVBOOutput::getTexCoords() {
    return texCoords_.empty() ? nullptr : texCoords_.data();
}

int32_t* HostVBOOutput::addIndexBlock(std::vector<std::vector<int32_t>>& blocks, int64_t count) {
    // totalIndices_ is shared by triangle and line blocks, so both draw on one budget; counts
    // below 1, including negative triangle counts, are refused.
    if (count < 1 || totalIndices_ + count > kMaxVboIndices) {
        ++refused_;
        return nullptr;
    }
    // Earlier pointers must stay valid, so every call gets its own block.
    try {
        // Blocks are zero-filled, so unfilled indices point at vertex 0.
        blocks.emplace_back(size_t(count), 0);
        totalIndices_ += count;
    } catch (...) {
        ++refused_;
        return nullptr;
    }
    return blocks.back().data();
}

int32_t* HostVBOOutput::addTriangles(int32_t numTriangles) {
    // Three indices per triangle, so 10 triangles reserve a block of 30.
    return addIndexBlock(triangleBlocks_, int64_t(numTriangles) * 3);
}

int32_t* HostVBOOutput::addParticleSystem(int32_t) {
    return nullptr;
}

int32_t* HostVBOOutput::addLines(int32_t numIndices) {
    // Each call's block later becomes a single line strip in toGeometry.
    return addIndexBlock(lineBlocks_, numIndices);
}

bool HostVBOOutput::getCustomAttribute(SOP_CustomAttribData*, const char*) {
    return false;
}

// The box is copied as given; toGeometry copies it only after this has been called.
bool HostVBOOutput::setBoundingBox(const BoundingBox& bbox) {
    box_ = bbox;
    return true;
}

bool HostVBOOutput::validVertex(int32_t index) const {
    return index >= 0 && size_t(index) < pos_.size();
}

// Appends to g and never clears it, so calling this twice duplicates the vertices and primitives.
void HostVBOOutput::toGeometry(Geometry& g) const {
    for (size_t i = 0; i < pos_.size(); ++i) {
        g.positions.push_back({pos_[i].x, pos_[i].y, pos_[i].z});
        const Vector n = normals_.empty() ? Vector() : normals_[i];
        const Color c = colors_.empty() ? Color() : colors_[i];
        // Only layer 0 is copied. With 2 layers, vertex 3 reads entry 6.
        const TexCoord t = texCoords_.empty() ? TexCoord() : texCoords_[i * size_t(texLayers_)];
        g.normals.push_back({n.x, n.y, n.z});
        g.colors.push_back({c.r, c.g, c.b, c.a});
        g.texCoords.push_back({t.u, t.v, t.w});
    }
    // Refusals counted during the VBO calls are added to the geometry's count.
    g.refusedCalls += refused_;
    // A strip or triangle with an index outside the vertices is dropped.
    for (const std::vector<int32_t>& strip : lineBlocks_) {
        bool valid = true;
        for (int32_t index : strip)
            valid = valid && validVertex(index);
        if (valid)
            g.lines.push_back(strip);
        else
            ++g.refusedCalls;
    }
    for (const std::vector<int32_t>& block : triangleBlocks_)
        for (size_t i = 0; i + 2 < block.size(); i += 3) {
            if (validVertex(block[i]) && validVertex(block[i + 1]) && validVertex(block[i + 2]))
                g.triangles.push_back({block[i], block[i + 1], block[i + 2]});
            else
                ++g.refusedCalls;
        }
    // The geometry's box is set only when setBoundingBox was called.
    if (box_)
        g.boundingBox = std::array<float, 6>{box_->minX, box_->minY, box_->minZ,
                                             box_->maxX, box_->maxY, box_->maxZ};
}

} // namespace tdhost
