// A host geometry output for the import targets: it keeps only counts, and
// stops the run when an operator hands it an index or a count that does not
// match the points it added.
#pragma once

#include "FuzzSupport.h"
#include "HostStubs.h"

#include <cmath>

class CheckedSOPOutput : public StubSOPOutput {
  public:
    int32_t addPoint(const Position& p) override {
        FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        FUZZ_CHECK(std::fabs(p.x) <= 1.0f && std::fabs(p.y) <= 1.0f && std::fabs(p.z) <= 1.0f);
        return points++;
    }
    int32_t getNumPoints() override { return points; }
    bool setNormal(const Vector&, int32_t i) override { return valid(i); }
    bool setColor(const Color& c, int32_t i) override {
        for (float v : {c.r, c.g, c.b, c.a})
            FUZZ_CHECK(v >= 0.0f && v <= 1.0f);
        return valid(i);
    }
    bool setCustomAttribute(const SOP_CustomAttribData* a, int32_t n) override {
        FUZZ_CHECK(a != nullptr && n == points);
        for (int32_t i = 0; i < n; ++i)
            FUZZ_CHECK(std::isfinite(a->floatData[i * a->numComponents]));
        ++attributes;
        return true;
    }
    bool addLine(const int32_t* indices, int32_t size) override {
        FUZZ_CHECK(indices != nullptr && size >= 1);
        for (int32_t i = 0; i < size; ++i)
            valid(indices[i]);
        linePoints += size;
        return true;
    }
    bool setBoundingBox(const BoundingBox&) override { return true; }

    int32_t points = 0;
    int32_t attributes = 0;
    int64_t linePoints = 0;

  private:
    bool valid(int32_t i) const {
        FUZZ_CHECK(i >= 0 && i < points);
        return true;
    }
};

// File parameter, frame and toggles of the import operators.
class FileInputs : public StubInputs {
  public:
    const char* getParFilePath(const char* name) const override {
        return std::string(name) == "File" ? path.c_str() : "";
    }
    int32_t getParInt(const char* name, int32_t) const override {
        const std::string n = name;
        if (n == "Frame") return frame;
        if (n == "Outputrawpoints") return raw ? 1 : 0;
        if (n == "Scanrate") return scanrate;
        return 0;
    }

    std::string path;
    int32_t frame = 0;
    bool raw = false;
    int32_t scanrate = 27000;
};

// Reads an information channel of an operator by index.
template <class Op> float infoChannel(Op& op, int32_t index) {
    struct Name : OP_String {
        void setString(const char*) override {}
    } name;
    OP_InfoCHOPChan chan;
    chan.name = &name;
    op.getInfoCHOPChan(index, &chan, nullptr);
    return chan.value;
}
