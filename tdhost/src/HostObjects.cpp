#include "HostObjects.h"

#include <cmath>
#include <limits>

namespace tdhost {

namespace {

// Caps on what a plug-in can make the host allocate in one call.
constexpr int32_t kMaxPoints = 50'000'000;
constexpr int32_t kMaxVboVertices = 50'000'000;
constexpr int32_t kMaxVboLines = 50'000'000;

const char* reasonText(OP_ParAppendResult r) {
    switch (r) {
    case OP_ParAppendResult::Success:
        return "Success";
    case OP_ParAppendResult::InvalidName:
        return "InvalidName";
    case OP_ParAppendResult::InvalidSize:
        return "InvalidSize";
    case OP_ParAppendResult::DuplicateName:
        return "DuplicateName";
    }
    return "Unknown";
}

} // namespace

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
    for (const char* p = name + 1; *p; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')))
            return OP_ParAppendResult::InvalidName;
    if (size < 1 || size > OP_MaxParComponents) return OP_ParAppendResult::InvalidSize;
    if (index_.count(name)) return OP_ParAppendResult::DuplicateName;
    return OP_ParAppendResult::Success;
}

void ParameterTable::refuse(const char* name, OP_ParAppendResult why) {
    refused.push_back({name ? name : "", reasonText(why)});
}

OP_ParAppendResult ParameterTable::appendNumeric(const OP_NumericParameter& par, ParKind kind,
                                                 int32_t size) {
    try {
        OP_ParAppendResult r = checkName(par.name, size);
        if (r != OP_ParAppendResult::Success) {
            refuse(par.name, r);
            return r;
        }
        Parameter p;
        p.name = par.name;
        p.label = par.label ? par.label : par.name;
        p.page = par.page ? par.page : "Custom";
        p.kind = kind;
        p.size = size;
        for (int32_t c = 0; c < OP_MaxParComponents; ++c) {
            p.defaults[c] = par.defaultValues[c];
            p.mins[c] = par.minValues[c];
            p.maxs[c] = par.maxValues[c];
            p.clampMin[c] = par.clampMins[c];
            p.clampMax[c] = par.clampMaxes[c];
            p.sliderMin[c] = par.minSliders[c];
            p.sliderMax[c] = par.maxSliders[c];
        }
        if (kind == ParKind::Toggle || kind == ParKind::Pulse) {
            p.mins = {0, 0, 0, 0};
            p.maxs = {1, 1, 1, 1};
            p.clampMin = {true, true, true, true};
            p.clampMax = {true, true, true, true};
        }
        if (kind == ParKind::Pulse) p.defaults = {0, 0, 0, 0};
        for (int32_t c = 0; c < size; ++c)
            p.values[c] = conformValue(p, c, p.defaults[c]);
        index_[p.name] = params.size();
        params.push_back(std::move(p));
        return OP_ParAppendResult::Success;
    } catch (...) {
        return OP_ParAppendResult::InvalidName;
    }
}

OP_ParAppendResult ParameterTable::appendText(const OP_StringParameter& par, ParKind kind) {
    try {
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
        p.defaultText = par.defaultValue ? par.defaultValue : "";
        p.text = p.defaultText;
        index_[p.name] = params.size();
        params.push_back(std::move(p));
        return OP_ParAppendResult::Success;
    } catch (...) {
        return OP_ParAppendResult::InvalidName;
    }
}

OP_ParAppendResult ParameterTable::appendFloat(const OP_NumericParameter& par, int32_t size) {
    return appendNumeric(par, ParKind::Float, size);
}
OP_ParAppendResult ParameterTable::appendInt(const OP_NumericParameter& par, int32_t size) {
    return appendNumeric(par, ParKind::Int, size);
}
OP_ParAppendResult ParameterTable::appendToggle(const OP_NumericParameter& par) {
    return appendNumeric(par, ParKind::Toggle, 1);
}
OP_ParAppendResult ParameterTable::appendPulse(const OP_NumericParameter& par) {
    return appendNumeric(par, ParKind::Pulse, 1);
}
OP_ParAppendResult ParameterTable::appendString(const OP_StringParameter& par) {
    return appendText(par, ParKind::String);
}
OP_ParAppendResult ParameterTable::appendFile(const OP_StringParameter& par) {
    return appendText(par, ParKind::File);
}
OP_ParAppendResult ParameterTable::appendFolder(const OP_StringParameter& par) {
    return appendText(par, ParKind::Folder);
}

const Parameter* ParameterTable::find(const char* name) const {
    if (!name) return nullptr;
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &params[it->second];
}

Parameter* ParameterTable::findMutable(const std::string& name) {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &params[it->second];
}

double conformValue(const Parameter& par, int32_t component, double value) {
    if (par.kind == ParKind::Toggle || par.kind == ParKind::Pulse)
        return (value != 0.0 && !std::isnan(value)) ? 1.0 : 0.0;
    if (par.kind == ParKind::Int && std::isfinite(value)) value = std::round(value);
    if (par.clampMin[component] && value < par.mins[component]) value = par.mins[component];
    if (par.clampMax[component] && value > par.maxs[component]) value = par.maxs[component];
    return value;
}

// -------------------------------------------------------------------- inputs

int32_t HostInputs::getNumInputs() const {
    return input_ ? 1 : 0;
}

const OP_CHOPInput* HostInputs::getInputCHOP(int32_t index) const {
    return index == 0 ? input_ : nullptr;
}

double HostInputs::getParDouble(const char* name, int32_t component) const {
    const Parameter* p = pars_.find(name);
    if (!p || !p->isNumeric() || component < 0 || component >= p->size) return 0.0;
    return p->values[component];
}

int32_t HostInputs::getParInt(const char* name, int32_t component) const {
    double v = getParDouble(name, component);
    // Saturate instead of converting an out-of-range double (undefined).
    if (std::isnan(v)) return 0;
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

const char* HostInputs::getParString(const char* name) const {
    const Parameter* p = pars_.find(name);
    if (!p || p->isNumeric()) return "";
    return p->text.c_str();
}

const char* HostInputs::getParFilePath(const char* name) const {
    return getParString(name);
}

void HostInputs::enablePar(const char*, bool) const {}

// ------------------------------------------------------------ SOP geometry

bool HostSOPOutput::refuse() {
    ++g_.refusedCalls;
    return false;
}

bool HostSOPOutput::validPoint(int32_t index) const {
    return index >= 0 && size_t(index) < g_.positions.size();
}

bool HostSOPOutput::validIndexList(const int32_t* indices, int32_t size) const {
    if (!indices || size < 1) return false;
    for (int32_t i = 0; i < size; ++i)
        if (!validPoint(indices[i])) return false;
    return true;
}

int32_t HostSOPOutput::addPoint(const Position& pos) {
    if (g_.positions.size() >= size_t(kMaxPoints)) {
        refuse();
        return -1;
    }
    try {
        g_.positions.push_back({pos.x, pos.y, pos.z});
        g_.normals.push_back({0.0f, 0.0f, 0.0f});
        g_.colors.push_back({1.0f, 1.0f, 1.0f, 1.0f});
        g_.texCoords.push_back({0.0f, 0.0f, 0.0f});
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
    return int32_t(g_.positions.size() - 1);
}

int32_t HostSOPOutput::addPoints(const Position* positions, int32_t numPoints) {
    if (!positions || numPoints < 0 ||
        int64_t(g_.positions.size()) + numPoints > int64_t(kMaxPoints)) {
        refuse();
        return -1;
    }
    int32_t first = int32_t(g_.positions.size());
    for (int32_t i = 0; i < numPoints; ++i)
        if (addPoint(positions[i]) < 0) return -1;
    return first;
}

bool HostSOPOutput::setNormal(const Vector& n, int32_t pointIndex) {
    if (!validPoint(pointIndex)) return refuse();
    g_.normals[size_t(pointIndex)] = {n.x, n.y, n.z};
    return true;
}

bool HostSOPOutput::setColor(const Color& c, int32_t pointIndex) {
    if (!validPoint(pointIndex)) return refuse();
    g_.colors[size_t(pointIndex)] = {c.r, c.g, c.b, c.a};
    return true;
}

bool HostSOPOutput::setTexCoord(const TexCoord& t, int32_t pointIndex) {
    if (!validPoint(pointIndex)) return refuse();
    g_.texCoords[size_t(pointIndex)] = {t.u, t.v, t.w};
    return true;
}

bool HostSOPOutput::setCustomAttribute(const SOP_CustomAttribData* attrib, int32_t numPoints) {
    if (!attrib || !attrib->name || !attrib->name[0] || attrib->numComponents < 1 ||
        attrib->numComponents > 4 || numPoints < 0 || size_t(numPoints) > g_.positions.size())
        return refuse();
    bool isInt = attrib->attribType == AttribType::Int;
    if (!isInt && attrib->attribType != AttribType::Float) return refuse();
    if (numPoints > 0 && (isInt ? attrib->intData == nullptr : attrib->floatData == nullptr))
        return refuse();
    try {
        PointAttribute fresh;
        fresh.name = attrib->name;
        fresh.components = attrib->numComponents;
        fresh.isInt = isInt;
        size_t all = g_.positions.size() * size_t(fresh.components);
        size_t given = size_t(numPoints) * size_t(fresh.components);
        if (isInt) {
            fresh.ints.assign(all, 0);
            std::copy(attrib->intData, attrib->intData + given, fresh.ints.begin());
        } else {
            fresh.floats.assign(all, 0.0f);
            std::copy(attrib->floatData, attrib->floatData + given, fresh.floats.begin());
        }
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

bool HostSOPOutput::addLineStrip(const int32_t* indices, int32_t size) {
    if (!validIndexList(indices, size)) return refuse();
    try {
        g_.lineStrips.emplace_back(indices, indices + size);
    } catch (...) {
        return refuse();
    }
    return true;
}

bool HostSOPOutput::addLine(const int32_t* indices, int32_t size) {
    if (!validIndexList(indices, size)) return refuse();
    try {
        g_.lines.emplace_back(indices, indices + size);
    } catch (...) {
        return refuse();
    }
    return true;
}

bool HostSOPOutput::addTriangle(int32_t p0, int32_t p1, int32_t p2) {
    if (!validPoint(p0) || !validPoint(p1) || !validPoint(p2)) return refuse();
    try {
        g_.triangles.push_back({p0, p1, p2});
    } catch (...) {
        return refuse();
    }
    return true;
}

bool HostSOPOutput::setBoundingBox(const BoundingBox& b) {
    g_.boundingBox = std::array<float, 6>{b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ};
    return true;
}

int32_t HostSOPOutput::getNumPoints() {
    return int32_t(g_.positions.size());
}

// --------------------------------------------------------------- GPU buffers

void HostVBOOutput::allocVBO(int32_t numVertices, int32_t /*numIndices*/) {
    if (numVertices < 0 || numVertices > kMaxVboVertices) {
        ++refused_;
        return;
    }
    try {
        pos_.assign(size_t(numVertices), Position());
        normals_.assign(size_t(numVertices), Vector());
        colors_.assign(size_t(numVertices), Color(1.0f, 1.0f, 1.0f, 1.0f));
    } catch (...) {
        ++refused_;
    }
}

Position* HostVBOOutput::getPos() {
    return pos_.empty() ? nullptr : pos_.data();
}

Vector* HostVBOOutput::getNormals() {
    return normals_.empty() ? nullptr : normals_.data();
}

Color* HostVBOOutput::getColors() {
    return colors_.empty() ? nullptr : colors_.data();
}

int32_t* HostVBOOutput::addLines(int32_t numLines) {
    if (numLines < 1 || totalLines_ + numLines > kMaxVboLines) {
        ++refused_;
        return nullptr;
    }
    // Earlier pointers must stay valid, so every call gets its own block.
    try {
        lineBlocks_.emplace_back(size_t(numLines) * 2, 0);
        totalLines_ += numLines;
    } catch (...) {
        ++refused_;
        return nullptr;
    }
    return lineBlocks_.back().data();
}

void HostVBOOutput::setBoundingBox(const BoundingBox& box) {
    hasBox_ = true;
    box_ = box;
}

void HostVBOOutput::toGeometry(Geometry& g) const {
    for (size_t i = 0; i < pos_.size(); ++i) {
        g.positions.push_back({pos_[i].x, pos_[i].y, pos_[i].z});
        g.normals.push_back({normals_[i].x, normals_[i].y, normals_[i].z});
        g.colors.push_back({colors_[i].r, colors_[i].g, colors_[i].b, colors_[i].a});
        g.texCoords.push_back({0.0f, 0.0f, 0.0f});
    }
    g.refusedCalls += refused_;
    for (const std::vector<int32_t>& block : lineBlocks_)
        for (size_t i = 0; i + 1 < block.size(); i += 2) {
            int32_t a = block[i], b = block[i + 1];
            if (a < 0 || b < 0 || size_t(a) >= pos_.size() || size_t(b) >= pos_.size()) {
                ++g.refusedCalls;
                continue;
            }
            g.lines.push_back({a, b});
        }
    if (hasBox_)
        g.boundingBox =
            std::array<float, 6>{box_.minX, box_.minY, box_.minZ, box_.maxX, box_.maxY, box_.maxZ};
}

} // namespace tdhost
