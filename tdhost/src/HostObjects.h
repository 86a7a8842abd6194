// The host side of the custom-operator interface: the objects tdhost hands
// to an operator during its calls. None of them lets an exception escape
// back through the plug-in; bad arguments are refused, not trusted.
#pragma once

#include "CHOP_CPlusPlusBase.h"
#include "SOP_CPlusPlusBase.h"
#include "tdhost/Host.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tdhost {

// Collects text that a plug-in hands back through OP_String; set_ is kept apart from text_ so a
// caller can tell a text set to empty from one that was never set.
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
    // Each append either adds a Parameter to params or records a RefusedParameter and returns the
    // result code; the private helpers below receive the ParKind and component count as arguments,
    // which fixed-size overrides such as appendXY do not get from the plug-in.
    OP_ParAppendResult appendFloat(const OP_NumericParameter& np, int32_t size) override;
    OP_ParAppendResult appendInt(const OP_NumericParameter& np, int32_t size) override;
    OP_ParAppendResult appendXY(const OP_NumericParameter& np) override;
    OP_ParAppendResult appendXYZ(const OP_NumericParameter& np) override;
    OP_ParAppendResult appendUV(const OP_NumericParameter& np) override;
    OP_ParAppendResult appendUVW(const OP_NumericParameter& np) override;
    OP_ParAppendResult appendRGB(const OP_NumericParameter& np) override;
    OP_ParAppendResult appendRGBA(const OP_NumericParameter& np) override;
    OP_ParAppendResult appendToggle(const OP_NumericParameter& np) override;
    OP_ParAppendResult appendPulse(const OP_NumericParameter& np) override;
    OP_ParAppendResult appendString(const OP_StringParameter& sp) override;
    OP_ParAppendResult appendFile(const OP_StringParameter& sp) override;
    OP_ParAppendResult appendFolder(const OP_StringParameter& sp) override;
    OP_ParAppendResult appendDAT(const OP_StringParameter& sp) override;
    OP_ParAppendResult appendCHOP(const OP_StringParameter& sp) override;
    OP_ParAppendResult appendTOP(const OP_StringParameter& sp) override;
    OP_ParAppendResult appendObject(const OP_StringParameter& sp) override;
    // names and labels are two arrays of nitems entries each, read side by side.
    OP_ParAppendResult appendMenu(const OP_StringParameter& sp, int32_t nitems, const char** names,
                                  const char** labels) override;
    OP_ParAppendResult appendStringMenu(const OP_StringParameter& sp, int32_t nitems,
                                        const char** names, const char** labels) override;
    OP_ParAppendResult appendSOP(const OP_StringParameter& sp) override;
    OP_ParAppendResult appendPython(const OP_StringParameter& sp) override;

    // Lookup goes through index_; findMutable hands out a non-const pointer into params so the
    // host can change values, and that pointer is only good until params next grows.
    const Parameter* find(const char* name) const;
    Parameter* findMutable(const std::string& name);

    // Registered parameters in the order the plug-in appended them; index_ holds their positions,
    // so an entry pushed onto this public vector directly cannot be found by name.
    std::vector<Parameter> params;
    // Appends that were turned down, each with a name and a reason, which infoToJson writes out
    // under refusedParameters.
    std::vector<RefusedParameter> refused;

  private:
    OP_ParAppendResult appendNumeric(const OP_NumericParameter& par, ParKind kind, int32_t size);
    OP_ParAppendResult appendText(const OP_StringParameter& par, ParKind kind);
    OP_ParAppendResult checkName(const char* name, int32_t size);
    void refuse(const char* name, OP_ParAppendResult why);

    // Name to position in params; positions rather than pointers stay correct when params
    // reallocates.
    std::map<std::string, size_t> index_;
};

// Clamps a numeric value as the parameter asks (integers rounded first,
// toggles made 0 or 1).
double conformValue(const Parameter& par, int32_t component, double value);

// Parameter values and the one CHOP input; the host has no other operators,
// so every lookup of a DAT, TOP, SOP, object or Python value finds nothing.
class HostInputs final : public OP_Inputs {
  public:
    // Keeps the table by reference and the input by pointer without owning either, so both must
    // outlive this object; a value changed in the table between calls is what the next read
    // returns.
    HostInputs(const ParameterTable& pars, const OP_CHOPInput* input)
        : pars_(pars), input_(input) {}

    int32_t getNumInputs() const override;
    const OP_TOPInput* getInputTOP(int32_t index) const override;
    const OP_CHOPInput* getInputCHOP(int32_t index) const override;
    const OP_DATInput* getParDAT(const char* name) const override;
    const OP_TOPInput* getParTOP(const char* name) const override;
    const OP_CHOPInput* getParCHOP(const char* name) const override;
    const OP_ObjectInput* getParObject(const char* name) const override;
    // The single-value getters take a component index; the 2-, 3- and 4-value forms fill
    // out-parameters and report success as a bool instead.
    double getParDouble(const char* name, int32_t index) const override;
    bool getParDouble2(const char* name, double& v0, double& v1) const override;
    bool getParDouble3(const char* name, double& v0, double& v1, double& v2) const override;
    bool getParDouble4(const char* name, double& v0, double& v1, double& v2,
                       double& v3) const override;
    int32_t getParInt(const char* name, int32_t index) const override;
    bool getParInt2(const char* name, int32_t& v0, int32_t& v1) const override;
    bool getParInt3(const char* name, int32_t& v0, int32_t& v1, int32_t& v2) const override;
    bool getParInt4(const char* name, int32_t& v0, int32_t& v1, int32_t& v2,
                    int32_t& v3) const override;
    const char* getParString(const char* name) const override;
    const char* getParFilePath(const char* name) const override;
    bool getRelativeTransform(const char* from, const char* to, double matrix[4][4]) const override;
    void enablePar(const char* name, bool onoff) const override;
    const OP_DATInput* getDAT(const char* path) const override;
    const OP_TOPInput* getTOP(const char* path) const override;
    const OP_CHOPInput* getCHOP(const char* path) const override;
    const OP_ObjectInput* getObject(const char* path) const override;
    void* getTOPDataInCPUMemory(const OP_TOPInput* top,
                                const OP_TOPInputDownloadOptions* options) const override;
    const OP_SOPInput* getParSOP(const char* name) const override;
    const OP_SOPInput* getInputSOP(int32_t index) const override;
    const OP_SOPInput* getSOP(const char* path) const override;
    const OP_DATInput* getInputDAT(int32_t index) const override;
    PyObject* getParPython(const char* name) const override;
    const OP_TimeInfo* getTimeInfo() const override;

  private:
    // Reads `count` components into `out`; false when the parameter is not
    // numeric or has fewer components.
    bool readComponents(const char* name, int32_t count, double* out) const;

    const ParameterTable& pars_;
    const OP_CHOPInput* input_;
};

// Builds the geometry of one cook. A call with an index or count outside the
// points added so far is refused (returns false, counted in refusedCalls)
// and changes nothing. Particle systems and groups are not kept: those calls
// return false.
class HostSOPOutput final : public SOP_Output {
  public:
    // Writes straight into the caller's Geometry, held by reference, which must outlive this
    // object.
    explicit HostSOPOutput(Geometry& geometry) : g_(geometry) {}

    int32_t addPoint(const Position& pos) override;
    bool addPoints(const Position* pos, int32_t numPoints) override;
    int32_t getNumPoints() override;
    bool setNormal(const Vector& n, int32_t pointIdx) override;
    bool setNormals(const Vector* n, int32_t numPoints, int32_t startPointIdx) override;
    bool hasNormal() override { return hasNormal_; }
    bool setColor(const Color& c, int32_t pointIdx) override;
    bool setColors(const Color* colors, int32_t numPoints, int32_t startPointIdx) override;
    bool hasColor() override { return hasColor_; }
    bool setTexCoord(const TexCoord* tex, int32_t numLayers, int32_t pointIdx) override;
    bool setTexCoords(const TexCoord* tex, int32_t numPoints, int32_t numLayers,
                      int32_t startPointIdx) override;
    // Texture coordinates count as present as soon as at least one layer is recorded.
    bool hasTexCoord() override { return texLayers_ > 0; }
    int32_t getNumTexCoordLayers() override { return texLayers_; }
    bool setCustomAttribute(const SOP_CustomAttribData* cu, int32_t numPoints) override;
    // Reads the Geometry itself rather than a flag, so attributes it already held when this object
    // was made count too.
    bool hasCustomAttibutes() override { return !g_.attributes.empty(); }
    bool addTriangle(int32_t ptIdx1, int32_t ptIdx2, int32_t ptIdx3) override;
    bool addTriangles(const int32_t* indices, int32_t size) override;
    bool addParticleSystem(int32_t numParticles, int32_t startIndex) override;
    bool addLine(const int32_t* indices, int32_t size) override;
    bool addLines(const int32_t* indices, int32_t* sizeOfEachLine, int32_t numOfLines) override;
    int32_t getNumPrimitives() override;
    bool setBoundingBox(const BoundingBox& bbox) override;
    bool addGroup(const SOP_GroupType& type, const char* name) override;
    bool destroyGroup(const SOP_GroupType& type, const char* name) override;
    bool addPointToGroup(int index, const char* name) override;
    bool addPrimToGroup(int index, const char* name) override;
    bool addToGroup(int index, const SOP_GroupType& type, const char* name) override;
    bool discardFromPointGroup(int index, const char* name) override;
    bool discardFromPrimGroup(int index, const char* name) override;
    bool discardFromGroup(int index, const SOP_GroupType& type, const char* name) override;

  private:
    // Counts the refused call; its bool is what the refused call returns, false as the class
    // comment says.
    bool refuse();
    // Checks for the three call shapes above (one index, start plus count, index list), each
    // measured against the points added so far.
    bool validPoint(int32_t index) const;
    bool validRange(int32_t start, int32_t count) const;
    bool validIndexList(const int32_t* indices, int32_t size) const;

    Geometry& g_;
    bool hasNormal_ = false;
    bool hasColor_ = false;
    int32_t texLayers_ = 0;
};

// GPU buffers kept in memory; turned into Geometry after the cook (the line
// strips into Geometry::lines). Custom attributes and particle systems are
// not kept.
class HostVBOOutput final : public SOP_VBOOutput {
  public:
    void enableNormal() override { normalOn_ = true; }
    void enableColor() override { colorOn_ = true; }
    void enableTexCoord(int32_t numLayers) override;
    bool hasNormal() override { return normalOn_; }
    bool hasColor() override { return colorOn_; }
    bool hasTexCoord() override { return texLayers_ > 0; }
    bool hasCustomAttibutes() override { return false; }
    bool addCustomAttribute(const SOP_CustomAttribInfo& cu) override;
    void allocVBO(int32_t numVertices, int32_t numIndices, VBOBufferMode mode) override;
    Position* getPos() override;
    Vector* getNormals() override;
    Color* getColors() override;
    TexCoord* getTexCoords() override;
    int32_t getNumTexCoordLayers() override { return texLayers_; }
    int32_t* addTriangles(int32_t numTriangles) override;
    int32_t* addParticleSystem(int32_t numParticles) override;
    int32_t* addLines(int32_t numIndices) override;
    bool getCustomAttribute(SOP_CustomAttribData* cu, const char* name) override;
    void updateComplete() override {}
    bool setBoundingBox(const BoundingBox& bbox) override;

    // Const, so it can run any number of times after the cook and leaves the buffers as they were.
    void toGeometry(Geometry& g) const;

  private:
    // A new index block of `count` entries; null (and counted) when refused.
    int32_t* addIndexBlock(std::vector<std::vector<int32_t>>& blocks, int64_t count);
    bool validVertex(int32_t index) const;

    bool normalOn_ = false;
    bool colorOn_ = false;
    int32_t texLayers_ = 0;
    std::vector<Position> pos_;
    std::vector<Vector> normals_;
    std::vector<Color> colors_;
    std::vector<TexCoord> texCoords_; // texLayers_ per vertex
    // Each index block is its own inner vector, so a pointer handed out for a block points into
    // that vector's storage; when the outer vector grows it moves the inner vectors, whose heap
    // buffers stay put, so pointers given out earlier remain valid as later blocks are added.
    std::vector<std::vector<int32_t>> lineBlocks_;
    std::vector<std::vector<int32_t>> triangleBlocks_;
    // Running total of indices over all blocks, kept in 64 bits so that adding up several large
    // int32_t requests cannot wrap.
    int64_t totalIndices_ = 0;
    // std::optional keeps "no box given" apart from every real box value.
    std::optional<BoundingBox> box_;
    // Refusals counted here, including the null returns of addIndexBlock.
    int32_t refused_ = 0;
};

} // namespace tdhost
