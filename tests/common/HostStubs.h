// Host objects for tests that call an operator directly, without tdhost:
// every function of the host's interface answers "nothing" (0, false, null
// or an empty text), so a test overrides only the calls it cares about.
#pragma once

#include <cstdint>

#include "OP_Common.h"
#include "SOP_CPlusPlusBase.h"

// Answers every input query with nothing: counts are 0, lookups give null, the two-to-four-value
// getters return false and leave their out-arguments unwritten, and text getters return an empty
// literal rather than null, so code under test can read them without a null check.
class StubInputs : public OP_Inputs {
  public:
    int32_t getNumInputs() const override { return 0; }
    const OP_TOPInput* getInputTOP(int32_t) const override { return nullptr; }
    const OP_CHOPInput* getInputCHOP(int32_t) const override { return nullptr; }
    const OP_DATInput* getParDAT(const char*) const override { return nullptr; }
    const OP_TOPInput* getParTOP(const char*) const override { return nullptr; }
    const OP_CHOPInput* getParCHOP(const char*) const override { return nullptr; }
    const OP_ObjectInput* getParObject(const char*) const override { return nullptr; }
    // The index is ignored as well as the name, so every component of every parameter reads as
    // 0.0.
    double getParDouble(const char*, int32_t) const override { return 0.0; }
    // Returning false tells the caller the parameter was not found; the referenced doubles keep
    // whatever the caller put in them.
    bool getParDouble2(const char*, double&, double&) const override { return false; }
    bool getParDouble3(const char*, double&, double&, double&) const override { return false; }
    bool getParDouble4(const char*, double&, double&, double&, double&) const override {
        return false;
    }
    int32_t getParInt(const char*, int32_t) const override { return 0; }
    bool getParInt2(const char*, int32_t&, int32_t&) const override { return false; }
    bool getParInt3(const char*, int32_t&, int32_t&, int32_t&) const override { return false; }
    bool getParInt4(const char*, int32_t&, int32_t&, int32_t&, int32_t&) const override {
        return false;
    }
    // A static empty literal, not null, so the result can be passed straight to string code.
    const char* getParString(const char*) const override { return ""; }
    const char* getParFilePath(const char*) const override { return ""; }
    bool getRelativeTransform(const char*, const char*, double[4][4]) const override {
        return false;
    }
    // Enabling or disabling a parameter does nothing here, so a test cannot observe it through
    // this stub.
    void enablePar(const char*, bool) const override {}
    const OP_DATInput* getDAT(const char*) const override { return nullptr; }
    const OP_TOPInput* getTOP(const char*) const override { return nullptr; }
    const OP_CHOPInput* getCHOP(const char*) const override { return nullptr; }
    const OP_ObjectInput* getObject(const char*) const override { return nullptr; }
    // No pixels are ever downloaded; a caller gets null and must handle that case.
    void* getTOPDataInCPUMemory(const OP_TOPInput*,
                                const OP_TOPInputDownloadOptions*) const override {
        return nullptr;
    }
    const OP_SOPInput* getParSOP(const char*) const override { return nullptr; }
    const OP_SOPInput* getInputSOP(int32_t) const override { return nullptr; }
    const OP_SOPInput* getSOP(const char*) const override { return nullptr; }
    const OP_DATInput* getInputDAT(int32_t) const override { return nullptr; }
    PyObject* getParPython(const char*) const override { return nullptr; }
    // No time information is offered; an operator that needs the frame time must be given an
    // override.
    const OP_TimeInfo* getTimeInfo() const override { return nullptr; }
};

// Refuses every geometry call: adds and setters return false and the counts stay 0, because
// nothing is stored; a subclass overrides just the calls it wants to record or accept.
class StubSOPOutput : public SOP_Output {
  public:
    // -1 is returned as the index of the new point, which no real point has, so code that checks
    // the index sees the add fail.
    int32_t addPoint(const Position&) override { return -1; }
    bool addPoints(const Position*, int32_t) override { return false; }
    // Stays 0 even after addPoint calls, since this stub keeps no points; a subclass that records
    // points must override it too.
    int32_t getNumPoints() override { return 0; }
    bool setNormal(const Vector&, int32_t) override { return false; }
    bool setNormals(const Vector*, int32_t, int32_t) override { return false; }
    bool hasNormal() override { return false; }
    bool setColor(const Color&, int32_t) override { return false; }
    bool setColors(const Color*, int32_t, int32_t) override { return false; }
    bool hasColor() override { return false; }
    bool setTexCoord(const TexCoord*, int32_t, int32_t) override { return false; }
    bool setTexCoords(const TexCoord*, int32_t, int32_t, int32_t) override { return false; }
    bool hasTexCoord() override { return false; }
    int32_t getNumTexCoordLayers() override { return 0; }
    bool setCustomAttribute(const SOP_CustomAttribData*, int32_t) override { return false; }
    bool hasCustomAttibutes() override { return false; }
    // Primitive calls fail like the point calls, so a builder that checks results stops or skips
    // here.
    bool addTriangle(int32_t, int32_t, int32_t) override { return false; }
    bool addTriangles(const int32_t*, int32_t) override { return false; }
    bool addParticleSystem(int32_t, int32_t) override { return false; }
    bool addLine(const int32_t*, int32_t) override { return false; }
    bool addLines(const int32_t*, int32_t*, int32_t) override { return false; }
    int32_t getNumPrimitives() override { return 0; }
    bool setBoundingBox(const BoundingBox&) override { return false; }
    bool addGroup(const SOP_GroupType&, const char*) override { return false; }
    bool destroyGroup(const SOP_GroupType&, const char*) override { return false; }
    bool addPointToGroup(int, const char*) override { return false; }
    bool addPrimToGroup(int, const char*) override { return false; }
    bool addToGroup(int, const SOP_GroupType&, const char*) override { return false; }
    bool discardFromPointGroup(int, const char*) override { return false; }
    bool discardFromPrimGroup(int, const char*) override { return false; }
    bool discardFromGroup(int, const SOP_GroupType&, const char*) override { return false; }
};
