// The host side of the custom-operator interface: the objects tdhost hands
// to an operator during its calls. None of them lets an exception escape
// back through the plug-in; bad arguments are refused, not trusted.
#pragma once

#include "CHOP_CPlusPlusBase.h"
#include "SOP_CPlusPlusBase.h"
#include "tdhost/Host.h"

#include <map>
#include <string>
#include <vector>

namespace tdhost {

class HostString final : public OP_String {
  public:
    void setString(const char* text) override;
    bool isSet() const { return set_; }
    const std::string& text() const { return text_; }

  private:
    bool set_ = false;
    std::string text_;
};

// The parameters a plug-in registered, in order, with lookup by name.
class ParameterTable final : public OP_ParameterManager {
  public:
    OP_ParAppendResult appendFloat(const OP_NumericParameter& par, int32_t size) override;
    OP_ParAppendResult appendInt(const OP_NumericParameter& par, int32_t size) override;
    OP_ParAppendResult appendToggle(const OP_NumericParameter& par) override;
    OP_ParAppendResult appendPulse(const OP_NumericParameter& par) override;
    OP_ParAppendResult appendString(const OP_StringParameter& par) override;
    OP_ParAppendResult appendFile(const OP_StringParameter& par) override;
    OP_ParAppendResult appendFolder(const OP_StringParameter& par) override;

    const Parameter* find(const char* name) const;
    Parameter* findMutable(const std::string& name);

    std::vector<Parameter> params;
    std::vector<RefusedParameter> refused;

  private:
    OP_ParAppendResult appendNumeric(const OP_NumericParameter& par, ParKind kind, int32_t size);
    OP_ParAppendResult appendText(const OP_StringParameter& par, ParKind kind);
    OP_ParAppendResult checkName(const char* name, int32_t size);
    void refuse(const char* name, OP_ParAppendResult why);

    std::map<std::string, size_t> index_;
};

// Clamps a numeric value as the parameter asks (integers rounded first,
// toggles made 0 or 1).
double conformValue(const Parameter& par, int32_t component, double value);

class HostInputs final : public OP_Inputs {
  public:
    HostInputs(const ParameterTable& pars, const OP_CHOPInput* input)
        : pars_(pars), input_(input) {}

    int32_t getNumInputs() const override;
    const OP_CHOPInput* getInputCHOP(int32_t index) const override;
    double getParDouble(const char* name, int32_t component) const override;
    int32_t getParInt(const char* name, int32_t component) const override;
    const char* getParString(const char* name) const override;
    const char* getParFilePath(const char* name) const override;
    void enablePar(const char* name, bool enable) const override;

  private:
    const ParameterTable& pars_;
    const OP_CHOPInput* input_;
};

class HostSOPOutput final : public SOP_Output {
  public:
    explicit HostSOPOutput(Geometry& geometry) : g_(geometry) {}

    int32_t addPoint(const Position& pos) override;
    bool setNormal(const Vector& normal, int32_t pointIndex) override;
    bool setColor(const Color& color, int32_t pointIndex) override;
    bool setCustomAttribute(const SOP_CustomAttribData* attrib, int32_t numPoints) override;
    bool addLineStrip(const int32_t* indices, int32_t size) override;
    bool setBoundingBox(const BoundingBox& box) override;
    int32_t getNumPoints() override;
    int32_t addPoints(const Position* positions, int32_t numPoints) override;
    bool setTexCoord(const TexCoord& coord, int32_t pointIndex) override;
    bool addLine(const int32_t* indices, int32_t size) override;
    bool addTriangle(int32_t p0, int32_t p1, int32_t p2) override;

  private:
    bool refuse();
    bool validPoint(int32_t index) const;
    bool validIndexList(const int32_t* indices, int32_t size) const;

    Geometry& g_;
};

// GPU buffers kept in memory; turned into Geometry after the cook.
class HostVBOOutput final : public SOP_VBOOutput {
  public:
    void allocVBO(int32_t numVertices, int32_t numIndices) override;
    Position* getPos() override;
    Vector* getNormals() override;
    Color* getColors() override;
    int32_t* addLines(int32_t numLines) override;
    void setBoundingBox(const BoundingBox& box) override;
    void updateComplete() override {}

    void toGeometry(Geometry& g) const;

  private:
    std::vector<Position> pos_;
    std::vector<Vector> normals_;
    std::vector<Color> colors_;
    std::vector<std::vector<int32_t>> lineBlocks_;
    int64_t totalLines_ = 0;
    bool hasBox_ = false;
    BoundingBox box_;
    int32_t refused_ = 0;
};

} // namespace tdhost
