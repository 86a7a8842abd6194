// Surface operator (SOP) interface between a plug-in and its host.
//
// A SOP plug-in exports three C functions:
//   void FillSOPPluginInfo(SOP_PluginInfo* info);
//   SOP_CPlusPlusBase* CreateSOPInstance(const OP_NodeInfo* info);
//   void DestroySOPInstance(SOP_CPlusPlusBase* instance);
// The host refuses a plug-in whose info record carries another apiVersion
// than SOPCPlusPlusAPIVersion. The virtual operations below are called in
// this vtable order; never reorder them.
#pragma once

#include "OP_Common.h"

constexpr int32_t SOPCPlusPlusAPIVersion = 2;

struct SOP_PluginInfo {
    int32_t apiVersion = 0;
    OP_CustomOPInfo customOPInfo;
    int32_t reserved[32] = {};
};

// How and when the host cooks the operator; preset by the host.
struct SOP_GeneralInfo {
    bool cookEveryFrame = false;        // cook every frame even when nothing changed
    bool cookEveryFrameIfAsked = false; // cook every frame while the output is used
    // true: the host calls executeVBO and the operator fills GPU buffers;
    // false: the host calls execute with a geometry builder.
    bool directToGPU = false;
    int32_t reserved[16] = {};
};

struct Position {
    Position(float px = 0.0f, float py = 0.0f, float pz = 0.0f) : x(px), y(py), z(pz) {}
    float x, y, z;
};

struct Vector {
    Vector(float vx = 0.0f, float vy = 0.0f, float vz = 0.0f) : x(vx), y(vy), z(vz) {}
    float x, y, z;
};

struct Color {
    Color(float cr = 0.0f, float cg = 0.0f, float cb = 0.0f, float ca = 1.0f)
        : r(cr), g(cg), b(cb), a(ca) {}
    float r, g, b, a;
};

struct TexCoord {
    TexCoord(float tu = 0.0f, float tv = 0.0f, float tw = 0.0f) : u(tu), v(tv), w(tw) {}
    float u, v, w;
};

struct BoundingBox {
    BoundingBox(float loX = 0.0f, float loY = 0.0f, float loZ = 0.0f, float hiX = 0.0f,
                float hiY = 0.0f, float hiZ = 0.0f)
        : minX(loX), minY(loY), minZ(loZ), maxX(hiX), maxY(hiY), maxZ(hiZ) {}
    BoundingBox(const Position& lo, const Position& hi)
        : minX(lo.x), minY(lo.y), minZ(lo.z), maxX(hi.x), maxY(hi.y), maxZ(hi.z) {}
    float minX, minY, minZ, maxX, maxY, maxZ;
};

enum class AttribType : int32_t {
    Float = 0,
    Int,
};

// A named per-point attribute: numComponents values per point, point after
// point, in floatData or intData according to attribType.
struct SOP_CustomAttribData {
    SOP_CustomAttribData() = default;
    SOP_CustomAttribData(const char* attribName, int32_t components, AttribType type)
        : name(attribName), numComponents(components), attribType(type) {}

    const char* name = nullptr;
    int32_t numComponents = 1; // 1..4
    AttribType attribType = AttribType::Float;
    const float* floatData = nullptr;
    const int32_t* intData = nullptr;
    int32_t reserved[8] = {};
};

// Geometry builder handed to execute. Point indices count from 0 in the order
// the points were added. A call with an index or count outside the points
// added so far is refused (returns false) and changes nothing.
class SOP_Output {
  public:
    // Returns the new point's index.
    virtual int32_t addPoint(const Position& pos) = 0;
    virtual bool setNormal(const Vector& normal, int32_t pointIndex) = 0;
    virtual bool setColor(const Color& color, int32_t pointIndex) = 0;
    // Sets the attribute for points 0 .. numPoints - 1.
    virtual bool setCustomAttribute(const SOP_CustomAttribData* attrib, int32_t numPoints) = 0;
    virtual bool addLineStrip(const int32_t* indices, int32_t size) = 0;
    virtual bool setBoundingBox(const BoundingBox& box) = 0;

    virtual int32_t getNumPoints() = 0;
    // Adds numPoints points; returns the index of the first.
    virtual int32_t addPoints(const Position* positions, int32_t numPoints) = 0;
    virtual bool setTexCoord(const TexCoord& coord, int32_t pointIndex) = 0;
    virtual bool addLine(const int32_t* indices, int32_t size) = 0;
    virtual bool addTriangle(int32_t p0, int32_t p1, int32_t p2) = 0;

  protected:
    virtual ~SOP_Output() = default;
};

// GPU buffer output handed to executeVBO when the operator asked for it.
// This host keeps no GPU buffers: it offers none and reads nothing back.
class SOP_VBOOutput {
  public:
    virtual void allocVBO(int32_t numVertices, int32_t numIndices) = 0;
    virtual Position* getPos() = 0;
    virtual Vector* getNormals() = 0;
    virtual Color* getColors() = 0;
    virtual int32_t* addLines(int32_t numLines) = 0;
    virtual void setBoundingBox(const BoundingBox& box) = 0;
    virtual void updateComplete() = 0;

  protected:
    virtual ~SOP_VBOOutput() = default;
};

class SOP_CPlusPlusBase {
  protected:
    SOP_CPlusPlusBase() = default;

  public:
    virtual ~SOP_CPlusPlusBase() = default;

    virtual void getGeneralInfo(SOP_GeneralInfo*, const OP_Inputs*, void* /*reserved*/) {}

    virtual void execute(SOP_Output*, const OP_Inputs*, void* reserved) = 0;
    virtual void executeVBO(SOP_VBOOutput*, const OP_Inputs*, void* reserved) = 0;

    virtual int32_t getNumInfoCHOPChans(void* /*reserved*/) { return 0; }
    virtual void getInfoCHOPChan(int32_t /*index*/, OP_InfoCHOPChan* /*chan*/, void* /*reserved*/) {
    }

    // Return true when the operator offers an information table.
    virtual bool getInfoDATSize(OP_InfoDATSize* /*infoSize*/, void* /*reserved*/) { return false; }
    virtual void getInfoDATEntries(int32_t /*index*/, int32_t /*numEntries*/,
                                   OP_InfoDATEntries* /*entries*/, void* /*reserved*/) {}

    // Leave the text unset for none.
    virtual void getWarningString(OP_String* /*warning*/, void* /*reserved*/) {}
    virtual void getErrorString(OP_String* /*error*/, void* /*reserved*/) {}
    virtual void getInfoPopupString(OP_String* /*popup*/, void* /*reserved*/) {}

    virtual void setupParameters(OP_ParameterManager* /*manager*/, void* /*reserved*/) {}
    virtual void pulsePressed(const char* /*name*/, void* /*reserved*/) {}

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
};
