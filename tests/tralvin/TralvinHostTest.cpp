// The Tralvin operator as the host sees it, through the tdhost library, and
// one call the host cannot make (a negative Frame).
#include "IldaWriter.h"
#include "TempFiles.h"

#include "HostStubs.h"
#include "Tralvin.h"
#include "tdhost/Host.h"

#include <gtest/gtest.h>

using fileimport_test::IldaWriter;
using fileimport_test::TempDir;

namespace {

using Strips = std::vector<std::vector<int32_t>>;

// Status bytes: 0x40 is the blanked bit, which 0xC0 also carries.
constexpr uint8_t kLit = 0x00, kBlanked = 0x40;

// The colour is RGBA as four floats in 0..1.
void expectColour(const std::array<float, 4>& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c[0], r);
    EXPECT_FLOAT_EQ(c[1], g);
    EXPECT_FLOAT_EQ(c[2], b);
    EXPECT_FLOAT_EQ(c[3], a);
}

// One format-5 frame of points with these status bytes, red when lit.
std::vector<uint8_t> frameOf(const std::vector<uint8_t>& statuses) {
    // x steps by 8192 and y = -x. The operator scales by 1/32768, so point 1 lands at (0.25,
    // -0.25).
    IldaWriter w;
    w.header(5, static_cast<uint16_t>(statuses.size()));
    int16_t x = 0;
    for (uint8_t s : statuses) {
        w.true2D(x, static_cast<int16_t>(-x), s, 255, 0, 0);
        x = static_cast<int16_t>(x + 8192);
    }
    return w.bytes;
}

// n single-point frames at x = i, of format 1 but the last, which has the
// given format.
std::vector<uint8_t> framesFile(int n, uint32_t lastFormat) {
    IldaWriter w;
    for (int i = 0; i < n; ++i) {
        // Frame number i is written in the header, and x = i lets a test tell which frame was
        // output.
        const uint32_t format = i + 1 == n ? lastFormat : 1;
        const auto x = static_cast<int16_t>(i);
        w.header(format, 1, "f", "", static_cast<uint16_t>(i));
        switch (format) {
        case 0:
            w.indexed3D(x, 0, 0, 0, 0);
            break;
        case 1:
            w.indexed2D(x, 0, 0, 0);
            break;
        case 4:
            w.true3D(x, 0, 0, 0, 255, 0, 0);
            break;
        // Covers format 5 and any other format not handled above.
        default:
            w.true2D(x, 0, 0, 255, 0, 0);
            break;
        }
    }
    return w.bytes;
}

// Each test drives the built plug-in through tdhost, with a fresh operator and temporary folder.
class TralvinHost : public ::testing::Test {
  protected:
    TempDir dir;
    tdhost::Operator op{TRALVIN_PLUGIN};
};

// The info record and the first three parameters: tests/fileimport/BothPluginsTest.cpp.
TEST_F(TralvinHost, RawPointsParameter) {
    // Four parameters; the fourth is a toggle that defaults to off.
    const auto& pars = op.parameters();
    ASSERT_EQ(pars.size(), 4u);
    EXPECT_EQ(pars[3].name, "Outputrawpoints");
    EXPECT_EQ(pars[3].label, "Output Raw Points");
    EXPECT_EQ(pars[3].kind, tdhost::ParKind::Toggle);
    EXPECT_EQ(pars[3].defaults[0], 0);
}

TEST_F(TralvinHost, StripsBetweenBlankedPoints) {
    struct Case {
        const char* name;
        std::vector<uint8_t> statuses;
        bool raw;
        Strips strips;
    };
    // A blanked point starts a new strip, and lit points extend the current one. A strip of a
    // single point is dropped, as in the case with one lit point and the trailing blanked point in
    // "lit between blanked". With raw points on, all points form one strip.
    const Case cases[] = {
        {"blanked opens the next stretch",
         {kBlanked, kLit, kLit, kBlanked, kLit},
         false,
         {{0, 1, 2}, {3, 4}}},
        {"raw points: one strip", {kBlanked, kLit, kLit, kBlanked, kLit}, true, {{0, 1, 2, 3, 4}}},
        {"lit between blanked", {kBlanked, kLit, kBlanked}, false, {{0, 1}}},
        {"a single lit point", {kLit}, false, {}},
        {"last points marked 0xC0", {kLit, kLit, 0xC0}, false, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op.setPar("File", dir.write(std::string(c.name) + ".ild", frameOf(c.statuses)));
        op.setPar("Outputrawpoints", c.raw ? 1.0 : 0.0);
        const tdhost::CookResult r = op.cook();
        ASSERT_EQ(r.error, "");
        const tdhost::Geometry& g = r.geometry;
        // Every point, blanked or lit, becomes a position. Only the strips and colours differ.
        ASSERT_EQ(g.positions.size(), c.statuses.size());
        EXPECT_EQ(g.lineStrips, c.strips);
        EXPECT_TRUE(g.attributes.empty());
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            EXPECT_EQ(g.normals[i], (std::array<float, 3>{1, 1, 1}));
            // Blanked points are transparent black. Lit points are red with alpha 1.
            if (c.statuses[i] & kBlanked)
                expectColour(g.colors[i], 0, 0, 0, 0);
            else
                expectColour(g.colors[i], 1, 0, 0, 1);
        }
        if (g.positions.size() > 1) {
            EXPECT_EQ(g.positions[1], (std::array<float, 3>{0.25f, -0.25f, 0.0f}));
        }
    }
}

TEST_F(TralvinHost, FrameSelection) {
    const std::string path = dir.write("three.ild", framesFile(3, 0));
    op.setPar("File", path);
    for (int f = 0; f < 3; ++f) {
        op.setPar("Frame", f);
        const tdhost::CookResult r = op.cook();
        ASSERT_EQ(r.geometry.positions.size(), 1u);
        // x = f in file units, divided by 32768.
        EXPECT_FLOAT_EQ(r.geometry.positions[0][0], f / 32768.0f);
    }
    // A frame past the end outputs no points, but still gives the fixed box from -1 to 1 and
    // reports the frame count, with no error.
    op.setPar("Frame", 5.0);
    const tdhost::CookResult r = op.cook();
    EXPECT_TRUE(r.geometry.positions.empty());
    ASSERT_TRUE(r.geometry.boundingBox.has_value());
    EXPECT_EQ(*r.geometry.boundingBox, (std::array<float, 6>{-1, -1, -1, 1, 1, 1}));
    EXPECT_EQ(r.infoValue("num_frames"), 3.0f);
    EXPECT_EQ(r.error, "");
}

TEST_F(TralvinHost, InformationTexts) {
    // With no file set, there are still three info channels, and the info DAT has three entries.
    tdhost::CookResult r = op.cook();
    ASSERT_EQ(r.infoChannels.size(), 3u);
    EXPECT_EQ(r.infoChannels[0].name, "file_loaded");
    EXPECT_EQ(r.infoChannels[1].name, "file_error");
    EXPECT_EQ(r.infoChannels[2].name, "num_frames");
    EXPECT_EQ(r.infoValue("num_frames"), 0.0f);
    EXPECT_EQ(r.infoPopup, "No file loaded.");
    EXPECT_EQ(r.infoDAT.size(), 3u);

    const std::string path = dir.write("twelve.ild", framesFile(12, 5));
    op.setPar("File", path);
    r = op.cook();
    // The popup is "Loaded file: " with the path, a blank line, then the format and frame count on
    // lines of their own.
    EXPECT_EQ(r.infoPopup, "Loaded file: " + path + "\n\nILDA format: 5\nNumber of frames: 12\n");
    EXPECT_EQ(r.infoValue("file_loaded"), 1.0f);
    EXPECT_EQ(r.infoValue("num_frames"), 12.0f);
}

TEST_F(TralvinHost, FailedLoadThenAGoodOne) {
    const std::string path = dir.write("bad.ild", IldaWriter().header(3, 1).bytes);
    op.setPar("File", path);
    tdhost::CookResult r = op.cook();
    // The reader's text is prefixed with "Unable to load file: ", both as the cook error and in
    // the popup.
    EXPECT_EQ(r.error, "Unable to load file: Unknown format.");
    EXPECT_EQ(r.infoPopup, "Unable to load file: Unknown format.");
    EXPECT_EQ(r.infoValue("file_loaded"), 0.0f);
    EXPECT_EQ(r.infoValue("file_error"), 1.0f);
    EXPECT_EQ(r.infoValue("num_frames"), 0.0f);

    // After a failed load, the next cook opens the same path again without a Reload pulse.
    dir.write("bad.ild", framesFile(2, 0)); // the next cook retries the same path
    r = op.cook();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.infoValue("file_error"), 0.0f);
    EXPECT_EQ(r.infoValue("num_frames"), 2.0f);
    EXPECT_EQ(r.infoPopup, "Loaded file: " + path + "\n\nILDA format: 0\nNumber of frames: 2\n");
}

TEST_F(TralvinHost, ReloadAndEmptyPath) {
    const std::string path = dir.write("r.ild", framesFile(1, 0));
    op.setPar("File", path);
    ASSERT_EQ(op.cook().infoValue("num_frames"), 1.0f);
    // After a successful load, changes to the file are not seen until Reload is pulsed.
    dir.write("r.ild", framesFile(4, 0));
    EXPECT_EQ(op.cook().infoValue("num_frames"), 1.0f);
    op.pulse("Reload");
    EXPECT_EQ(op.cook().infoValue("num_frames"), 4.0f);

    // An empty path unloads the file: no points, zero frames, and "No file loaded.".
    op.setPar("File", "");
    const tdhost::CookResult r = op.cook();
    EXPECT_EQ(r.infoValue("file_loaded"), 0.0f);
    EXPECT_EQ(r.infoValue("num_frames"), 0.0f);
    EXPECT_EQ(r.infoPopup, "No file loaded.");
    EXPECT_TRUE(r.geometry.positions.empty());
}

// Minimal host objects for calling the operator directly.
class Text : public OP_String {
  public:
    // Stores the text the operator passes in, so the test can read the channel name.
    void setString(const char* s) override { value = s; }
    std::string value;
};

class Inputs : public StubInputs {
  public:
    // Doubles go through getParInt, so Frame reads the same either way. Every other numeric
    // parameter, such as Outputrawpoints, reads 0.
    double getParDouble(const char* name, int32_t) const override { return getParInt(name, 0); }
    int32_t getParInt(const char* name, int32_t) const override {
        return std::string(name) == "Frame" ? frame : 0;
    }
    const char* getParFilePath(const char* name) const override {
        return std::string(name) == "File" ? file.c_str() : "";
    }

    std::string file;
    int32_t frame = 0;
};

// Counts what the operator emits instead of building geometry.
class CountingOutput : public StubSOPOutput {
  public:
    // Returns each point's index before counting it, starting at 0.
    int32_t addPoint(const Position&) override { return points++; }
    bool setNormal(const Vector&, int32_t) override { return true; }
    bool setColor(const Color&, int32_t) override { return true; }
    bool addLine(const int32_t*, int32_t) override { return ++strips, true; }
    bool setBoundingBox(const BoundingBox&) override { return ++boxes, true; }
    int32_t getNumPoints() override { return points; }

    int32_t points = 0, strips = 0, boxes = 0;
};

// A Frame of -1 cannot be set through the host, so the operator is called directly. It emits no
// points or strips, only the bounding box.
TEST(TralvinDirect, NegativeFrameOutputsOnlyTheBox) {
    TempDir dir;
    Inputs inputs;
    inputs.file = dir.write("three.ild", framesFile(3, 0));
    inputs.frame = -1;
    OP_NodeInfo node;
    tralvin::Tralvin op(&node);
    CountingOutput out;
    op.execute(&out, &inputs, nullptr);
    EXPECT_EQ(out.points, 0);
    EXPECT_EQ(out.strips, 0);
    EXPECT_EQ(out.boxes, 1);
    Text name;
    OP_InfoCHOPChan chan;
    chan.name = &name;
    // Info channel 2 is num_frames, and it still reports the file's 3 frames.
    op.getInfoCHOPChan(2, &chan, nullptr);
    EXPECT_EQ(name.value, "num_frames");
    EXPECT_EQ(chan.value, 3.0f);
}

} // namespace
