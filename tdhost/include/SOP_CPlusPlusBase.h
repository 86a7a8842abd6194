// Surface operator (SOP) interface between a plug-in and its host, API
// version 2.
//
// A SOP plug-in exports three C functions by name:
//   void FillSOPPluginInfo(SOP_PluginInfo* info);
//   SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info);
//   void DestroySOPInstance(SOP_CPlusPlusBase* instance);
// The host refuses a plug-in whose info record carries another apiVersion
// than SOPCPlusPlusAPIVersion.
#pragma once

#include "OP_Common.h"

const int SOPCPlusPlusAPIVersion = 2;

class SOP_CPlusPlusBase;

struct SOP_PluginInfo {
    int32_t apiVersion = 0;

  private:
    int32_t reserved[100] = {};

  public:
    OP_CustomOPInfo customOPInfo;

  private:
    int32_t reserved2[20] = {};

    friend struct OP_LayoutCheck;
};

typedef void (*FILLSOPPLUGININFO)(SOP_PluginInfo* info);
typedef SOP_CPlusPlusBase* (*CREATESOPINSTANCE)(const OP_NodeInfo* info);
typedef void (*DESTROYSOPINSTANCE)(SOP_CPlusPlusBase* instance);

// How and when the host cooks the operator; preset by the host.
struct SOP_GeneralInfo {
    bool cookEveryFrame = false;        // cook every frame even when nothing changed
    bool cookEveryFrameIfAsked = false; // cook every frame while the output is used
    // true: the host calls executeVBO and the operator fills GPU buffers;
    // false: the host calls execute with a geometry builder.
    bool directToGPU = false;

  private:
    int32_t reserved[20] = {};

    friend struct OP_LayoutCheck;
};

struct Position {
    Position(float xx = 0.0f, float yy = 0.0f, float zz = 0.0f) : x(xx), y(yy), z(zz) {}
    float x, y, z;
};

struct Vector {
    Vector(float xx = 0.0f, float yy = 0.0f, float zz = 0.0f) : x(xx), y(yy), z(zz) {}
    float x, y, z;
};

struct Color {
    Color() : r(1.0f), g(1.0f), b(1.0f), a(1.0f) {}
    Color(float rr, float gg, float bb, float aa) : r(rr), g(gg), b(bb), a(aa) {}
    float r, g, b, a;
};

struct TexCoord {
    TexCoord(float uu = 0.0f, float vv = 0.0f, float ww = 0.0f) : u(uu), v(vv), w(ww) {}
    float u, v, w;
};

struct BoundingBox {
    BoundingBox(float minx, float miny, float minz, float maxx, float maxy, float maxz)
        : minX(minx), minY(miny), minZ(minz), maxX(maxx), maxY(maxy), maxZ(maxz) {}
    BoundingBox(const Position& min, const Position& max)
        : BoundingBox(min.x, min.y, min.z, max.x, max.y, max.z) {}
    BoundingBox(const Position& center, float widthX, float widthY, float widthZ)
        : BoundingBox(center.x - widthX, center.y - widthY, center.z - widthZ, center.x + widthX,
                      center.y + widthY, center.z + widthZ) {}
    float minX, minY, minZ, maxX, maxY, maxZ;
};

enum class AttribType : int32_t {
    Float = 0,
    Int = 1,
};

enum class VBOBufferMode : int32_t {
    Static = 0,
    Dynamic = 1,
};

enum class SOP_GroupType {
    Point = 0,
    Primitive = 1,
};

// A named per-point attribute: numComponents (1 to 4) values per point.
struct SOP_CustomAttribInfo {
    SOP_CustomAttribInfo() = default;
    SOP_CustomAttribInfo(const char* n, int32_t numComp, const AttribType& type)
        : name(n), numComponents(numComp), attribType(type) {}

    const char* name = nullptr;
    int32_t numComponents = 0;
    AttribType attribType = AttribType::Float;
};

// The attribute with its values, point after point, in floatData or intData
// as attribType says.
struct SOP_CustomAttribData : public SOP_CustomAttribInfo {
    SOP_CustomAttribData() = default;
    SOP_CustomAttribData(const char* n, int32_t numComp, const AttribType& type)
        : SOP_CustomAttribInfo(n, numComp, type) {}

    const float* floatData = nullptr;
    const int32_t* intData = nullptr;
};

// Geometry builder handed to execute. Point indices count from 0 in the order
// the points were added.
class SOP_Output {
  public:
    SOP_Output() = default;
    ~SOP_Output() = default;

    // Returns the new point's index.
    virtual int32_t addPoint(const Position& pos) = 0;
    virtual bool addPoints(const Position* pos, int32_t numPoints) = 0;
    virtual int32_t getNumPoints() = 0;

    // Normal of an existing point.
    virtual bool setNormal(const Vector& n, int32_t pointIdx) = 0;
    virtual bool setNormals(const Vector* n, int32_t numPoints, int32_t startPointIdx) = 0;
    virtual bool hasNormal() = 0;

    // Colour of an existing point.
    virtual bool setColor(const Color& c, int32_t pointIdx) = 0;
    virtual bool setColors(const Color* colors, int32_t numPoints, int32_t startPointIdx) = 0;
    virtual bool hasColor() = 0;

    // numLayers (1 to 8) coordinates of one point.
    virtual bool setTexCoord(const TexCoord* tex, int32_t numLayers, int32_t pointIdx) = 0;
    virtual bool setTexCoords(const TexCoord* tex, int32_t numPoints, int32_t numLayers,
                              int32_t startPointIdx) = 0;
    virtual bool hasTexCoord() = 0;
    virtual int32_t getNumTexCoordLayers() = 0;

    // A named attribute for the first numPoints points.
    virtual bool setCustomAttribute(const SOP_CustomAttribData* cu, int32_t numPoints) = 0;
    virtual bool hasCustomAttibutes() = 0;

    virtual bool addTriangle(int32_t ptIdx1, int32_t ptIdx2, int32_t ptIdx3) = 0;
    // `size` triangles, three indices each.
    virtual bool addTriangles(const int32_t* indices, int32_t size) = 0;
    virtual bool addParticleSystem(int32_t numParticles, int32_t startIndex) = 0;

    // One line strip through `size` existing points.
    virtual bool addLine(const int32_t* indices, int32_t size) = 0;
    // numOfLines strips, sizeOfEachLine[i] indices each, one after another.
    virtual bool addLines(const int32_t* indices, int32_t* sizeOfEachLine, int32_t numOfLines) = 0;

    virtual int32_t getNumPrimitives() = 0;

    // Bounds of the whole geometry.
    virtual bool setBoundingBox(const BoundingBox& bbox) = 0;

    virtual bool addGroup(const SOP_GroupType& type, const char* name) = 0;
    virtual bool destroyGroup(const SOP_GroupType& type, const char* name) = 0;
    virtual bool addPointToGroup(int index, const char* name) = 0;
    virtual bool addPrimToGroup(int index, const char* name) = 0;
    virtual bool addToGroup(int index, const SOP_GroupType& type, const char* name) = 0;
    virtual bool discardFromPointGroup(int index, const char* name) = 0;
    virtual bool discardFromPrimGroup(int index, const char* name) = 0;
    virtual bool discardFromGroup(int index, const SOP_GroupType& type, const char* name) = 0;

  private:
    int32_t reserved[20] = {};

    friend struct OP_LayoutCheck;
};

// GPU buffers handed to executeVBO when the operator keeps directToGPU. The
// enable and add calls come first, then allocVBO, then the filling, and
// updateComplete last.
class SOP_VBOOutput {
  public:
    SOP_VBOOutput() = default;
    ~SOP_VBOOutput() = default;

    virtual void enableNormal() = 0;
    virtual void enableColor() = 0;
    virtual void enableTexCoord(int32_t numLayers = 0) = 0;

    virtual bool hasNormal() = 0;
    virtual bool hasColor() = 0;
    virtual bool hasTexCoord() = 0;
    virtual bool hasCustomAttibutes() = 0;

    virtual bool addCustomAttribute(const SOP_CustomAttribInfo& cu) = 0;

    virtual void allocVBO(int32_t numVertices, int32_t numIndices, VBOBufferMode mode) = 0;

    // Arrays of numVertices entries to fill.
    virtual Position* getPos() = 0;
    virtual Vector* getNormals() = 0;
    virtual Color* getColors() = 0;
    virtual TexCoord* getTexCoords() = 0;
    virtual int32_t getNumTexCoordLayers() = 0;

    // Index arrays to fill.
    virtual int32_t* addTriangles(int32_t numTriangles) = 0;
    virtual int32_t* addParticleSystem(int32_t numParticles) = 0;
    // The indices of one line strip.
    virtual int32_t* addLines(int32_t numIndices) = 0;

    virtual bool getCustomAttribute(SOP_CustomAttribData* cu, const char* name) = 0;

    // Ends the filling; always the last call.
    virtual void updateComplete() = 0;

    virtual bool setBoundingBox(const BoundingBox& bbox) = 0;
};

class SOP_CPlusPlusBase {
  protected:
    SOP_CPlusPlusBase() = default;

  public:
    virtual ~SOP_CPlusPlusBase() = default;

    virtual void getGeneralInfo(SOP_GeneralInfo*, const OP_Inputs*, void* /*reserved1*/) {}

    // Builds the geometry on the CPU.
    virtual void execute(SOP_Output*, const OP_Inputs*, void* reserved1) = 0;
    // Fills GPU buffers instead, when directToGPU stays set.
    virtual void executeVBO(SOP_VBOOutput*, const OP_Inputs*, void* reserved1) = 0;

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
