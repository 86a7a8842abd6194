// The Corvex operator as the host sees it, through the tdhost library.
#include "PicWriter.h"
#include "TempFiles.h"

#include "Corvex.h"
#include "HostStubs.h"
#include "tdhost/Host.h"

#include <gtest/gtest.h>

using fileimport_test::PicWriter;
using fileimport_test::TempDir;

namespace {

constexpr uint16_t kPoint = 0x0080;
constexpr uint16_t kBlank = 0x0040;
constexpr uint16_t kRed = 4, kGreen = 8; // default palette entries

using Strips = std::vector<std::vector<int32_t>>;

// Checks r, g, b, a one by one with float tolerance, so a failure names the channel that differs.
void expectColour(const std::array<float, 4>& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c[0], r);
    EXPECT_FLOAT_EQ(c[1], g);
    EXPECT_FLOAT_EQ(c[2], b);
    EXPECT_FLOAT_EQ(c[3], a);
}

// Each test gets a fresh temporary directory and a freshly loaded operator; picFile writes a
// version-20 picture with one point per control word and no chunk area.
class CorvexHost : public ::testing::Test {
  protected:
    std::string picFile(const std::vector<uint16_t>& controls, const std::string& name = "t.pic") {
        PicWriter w;
        // The third header argument is the chunk-area length, 0 here, so points follow the header
        // directly.
        w.header(20, static_cast<uint16_t>(controls.size()), 0);
        int16_t x = 0;
        for (uint16_t c : controls) {
            w.point(c, x, static_cast<int16_t>(-x), 100);
            // x grows by 8192 per point and y mirrors it, so after division by 32768 point i lands
            // at (i/4, -i/4); z is always 100, which the operator negates, giving point 1 as
            // (0.25, -0.25, -100/32768).
            x = static_cast<int16_t>(x + 8192);
        }
        return dir.write(name, w.bytes);
    }

    TempDir dir;
    tdhost::Operator op{CORVEX_PLUGIN};
};

// The info record and the parameters: tests/fileimport/BothPluginsTest.cpp.

TEST_F(CorvexHost, NothingLoaded) {
    // With no File set the cook still returns a default bounding box of -1 to 1 and both info
    // channels at 0.
    const tdhost::CookResult r = op.cook();
    EXPECT_FALSE(r.directToGPU);
    EXPECT_TRUE(r.geometry.positions.empty());
    EXPECT_TRUE(r.geometry.lineStrips.empty());
    ASSERT_TRUE(r.geometry.boundingBox.has_value());
    // The default box is always there, even with no points, as the failed-load test also requires.
    EXPECT_EQ(*r.geometry.boundingBox, (std::array<float, 6>{-1, -1, -1, 1, 1, 1}));
    ASSERT_EQ(r.infoChannels.size(), 2u);
    EXPECT_EQ(r.infoChannels[0].name, "file_loaded");
    EXPECT_EQ(r.infoChannels[1].name, "file_error");
    EXPECT_EQ(r.infoValue("file_loaded"), 0.0f);
    EXPECT_EQ(r.infoValue("file_error"), 0.0f);
    EXPECT_EQ(r.infoPopup, "No file loaded.");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.warning, "");
    ASSERT_TRUE(r.hasInfoDAT);
    // The info table keeps its three rows of two cells even when empty.
    ASSERT_EQ(r.infoDAT.size(), 3u);
    for (const auto& row : r.infoDAT) {
        ASSERT_EQ(row.size(), 2u);
        EXPECT_EQ(row[0], "");
        EXPECT_EQ(row[1], "");
    }
}

// B, the blanked point, is the last vertex of the strip that A starts; C begins a new strip, so
// the strips are {0, 1} and {2, 3}.
TEST_F(CorvexHost, BlankedPointsEndTheirStretch) {
    // A lit red, B blanked, C and D lit green.
    const std::string path =
        picFile({kPoint | kRed, kPoint | kBlank | kGreen, kPoint | kGreen, kPoint | kGreen});
    op.setPar("File", path);
    const tdhost::CookResult r = op.cook();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.infoValue("file_loaded"), 1.0f);
    EXPECT_EQ(r.infoValue("file_error"), 0.0f);
    EXPECT_EQ(r.infoPopup, "Loaded file: " + path + "\n\n");
    const tdhost::Geometry& g = r.geometry;
    ASSERT_EQ(g.positions.size(), 4u);
    EXPECT_EQ(g.positions[1], (std::array<float, 3>{0.25f, -0.25f, -100 / 32768.0f}));
    for (const auto& n : g.normals)
        EXPECT_EQ(n, (std::array<float, 3>{1, 1, 1}));
    expectColour(g.colors[0], 1, 0, 0, 1);
    expectColour(g.colors[1], 1, 0, 0, 1); // blanked: the colour before it
    expectColour(g.colors[2], 0, 1, 0, 1);
    EXPECT_EQ(g.lineStrips, (Strips{{0, 1}, {2, 3}}));
    EXPECT_EQ(g.refusedCalls, 0);
}

// In each case the three corner attributes must exist with one value per point, blanked points
// included, whatever the strips are.
TEST_F(CorvexHost, StripsAroundBlankedPoints) {
    struct Case {
        const char* name;
        std::vector<uint16_t> controls;
        Strips strips;
    };
    const Case cases[] = {
        {"starts blanked", {kPoint | kBlank | kRed, kPoint | kGreen, kPoint | kGreen}, {{1, 2}}},
        {"lit between blanked", {kPoint | kBlank, kPoint | kGreen, kPoint | kBlank}, {{1, 2}}},
        {"all blanked", {kPoint | kBlank, kPoint | kBlank}, {}},
        {"one lit point", {kPoint | kRed}, {{0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A distinct file name per case gives a new path, so the operator reads it; an unchanged
        // path is not read again, as ReloadReadsTheRewrittenFile shows.
        op.setPar("File", picFile(c.controls, std::string(c.name) + ".pic"));
        const tdhost::CookResult r = op.cook();
        EXPECT_EQ(r.geometry.positions.size(), c.controls.size());
        EXPECT_EQ(r.geometry.colors.size(), c.controls.size());
        EXPECT_EQ(r.geometry.lineStrips, c.strips);
        for (const char* a : {"VekCorner", "VekCornerHoldAdd", "VekCornerHoldLookupFactor"}) {
            const tdhost::PointAttribute* attr = r.geometry.attribute(a);
            ASSERT_NE(attr, nullptr) << a;
            EXPECT_EQ(attr->floats.size(), c.controls.size()) << a;
        }
    }
    // A picture that starts blanked draws that point black.
    op.setPar("File", picFile({kPoint | kBlank | kRed, kPoint | kGreen}, "black.pic"));
    // With no earlier point to take a colour from, a leading blanked point is drawn black rather
    // than in its own red.
    expectColour(op.cook().geometry.colors[0], 0, 0, 0, 1);
}

TEST_F(CorvexHost, CornerAttributesCarryHoldTimes) {
    // The expected hold of 3000/27000 for this point shows the operator reads 2 << 9 as a repeat
    // of 3.
    const uint16_t repeat3 = 2 << 9;
    op.setPar("File", picFile({kPoint | repeat3, kPoint, kPoint | 0x1E00}));
    tdhost::CookResult r = op.cook();
    // A repeat of 3 still gives one position, so all per-point attributes stay at three values.
    ASSERT_EQ(r.geometry.positions.size(), 3u); // repeats are not emitted as extra points
    const tdhost::PointAttribute* corner = r.geometry.attribute("VekCorner");
    const tdhost::PointAttribute* hold = r.geometry.attribute("VekCornerHoldAdd");
    const tdhost::PointAttribute* lookup = r.geometry.attribute("VekCornerHoldLookupFactor");
    ASSERT_TRUE(corner && hold && lookup);
    EXPECT_EQ(hold->components, 1);
    EXPECT_FALSE(hold->isInt);
    EXPECT_EQ(corner->floats, (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(lookup->floats, (std::vector<float>{0, 0, 0}));
    // The expected holds are repeat × 1000 over the scan rate, 27000 until Scanrate is set:
    // repeats 3, 1 and 8 give 3000, 1000 and 8000 over 27000.
    EXPECT_NEAR(hold->floats[0], 3000.0 / 27000, 1e-6);
    EXPECT_NEAR(hold->floats[1], 1000.0 / 27000, 1e-6);
    EXPECT_NEAR(hold->floats[2], 8000.0 / 27000, 1e-6);

    op.setPar("Scanrate", 1000.0);
    r = op.cook();
    // With Scanrate at 1000 the first point's hold becomes 3 × 1000 / 1000 = 3.
    EXPECT_FLOAT_EQ(r.geometry.attribute("VekCornerHoldAdd")->floats[0], 3.0f);
}

TEST_F(CorvexHost, ReloadReadsTheRewrittenFile) {
    const std::string path = picFile({kPoint | kRed});
    op.setPar("File", path);
    ASSERT_EQ(op.cook().geometry.positions.size(), 1u);
    // Rewrites t.pic under the same path, now with a red and a green point.
    picFile({kPoint | kRed, kPoint | kGreen});
    EXPECT_EQ(op.cook().geometry.positions.size(), 1u); // same path: not read again
    // Pulsing Reload is what makes the next cook read the unchanged path again.
    op.pulse("Reload");
    const tdhost::CookResult r = op.cook();
    ASSERT_EQ(r.geometry.positions.size(), 2u);
    expectColour(r.geometry.colors[1], 0, 1, 0, 1);
}

// Clearing File drops the geometry and its attributes and returns to the nothing-loaded state.
TEST_F(CorvexHost, EmptyPathAfterALoad) {
    op.setPar("File", picFile({kPoint | kRed}));
    ASSERT_EQ(op.cook().infoValue("file_loaded"), 1.0f);
    op.setPar("File", "");
    const tdhost::CookResult r = op.cook();
    EXPECT_TRUE(r.geometry.positions.empty());
    EXPECT_TRUE(r.geometry.attributes.empty());
    EXPECT_EQ(r.infoValue("file_loaded"), 0.0f);
    EXPECT_EQ(r.infoValue("file_error"), 0.0f);
    EXPECT_EQ(r.infoPopup, "No file loaded.");
    EXPECT_EQ(r.error, "");
}

TEST_F(CorvexHost, AFailedLoadIsReportedAndRetried) {
    // The path lies in the temporary directory, but no file exists there yet.
    const std::string path = dir.path("later.pic");
    op.setPar("File", path);
    tdhost::CookResult r = op.cook();
    const std::string message =
        "Unable to load file: Cannot open file (permissions / missing file?).";
    EXPECT_EQ(r.error, message);
    EXPECT_EQ(r.infoPopup, message);
    EXPECT_EQ(r.infoValue("file_loaded"), 0.0f);
    EXPECT_EQ(r.infoValue("file_error"), 1.0f);
    EXPECT_TRUE(r.geometry.positions.empty());
    ASSERT_TRUE(r.geometry.boundingBox.has_value());

    // The file appears as something else: still failing, with the new reason.
    dir.write("later.pic", PicWriter().header(3, 0, 0).bytes);
    r = op.cook();
    EXPECT_EQ(r.error, "Unable to load file: Unknown file format.");
    EXPECT_EQ(r.infoValue("file_error"), 1.0f);

    // Now a good picture under the same path: the next cook loads it.
    picFile({kPoint | kRed}, "later.pic");
    // A failed path is tried again on every cook, unlike a loaded one, so no Reload pulse is
    // needed here.
    r = op.cook();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.infoValue("file_loaded"), 1.0f);
    EXPECT_EQ(r.infoValue("file_error"), 0.0f);
    EXPECT_EQ(r.infoPopup, "Loaded file: " + path + "\n\n");
    EXPECT_EQ(r.geometry.positions.size(), 1u);
}

TEST_F(CorvexHost, EmptyingThePathAfterAFailureKeepsTheErrorText) {
    op.setPar("File", dir.path("missing.pic"));
    ASSERT_EQ(op.cook().infoValue("file_error"), 1.0f);
    op.setPar("File", "");
    const tdhost::CookResult r = op.cook();
    // file_error and the popup reset to the nothing-loaded state, but the error text of the failed
    // load stays.
    EXPECT_EQ(r.infoValue("file_error"), 0.0f);
    EXPECT_EQ(r.infoPopup, "No file loaded.");
    EXPECT_EQ(r.error, "Unable to load file: Cannot open file (permissions / missing file?).");
}

// Records what the geometry builder hands the host, for the flags the
// operator itself never sets.
class RecordingOutput : public StubSOPOutput {
  public:
    // Each point gets a zero colour slot so setColor can write by index; at() throws if a colour
    // comes for a point not yet added.
    int32_t addPoint(const Position& p) override {
        xs.push_back(p.x);
        colors.emplace_back();
        return static_cast<int32_t>(xs.size()) - 1;
    }
    bool setNormal(const Vector&, int32_t) override { return true; }
    bool setColor(const Color& c, int32_t i) override {
        colors.at(static_cast<size_t>(i)) = {c.r, c.g, c.b, c.a};
        return true;
    }
    // Keeps only the hold attribute; others are accepted and dropped.
    bool setCustomAttribute(const SOP_CustomAttribData* a, int32_t n) override {
        if (std::string(a->name) == "VekCornerHoldAdd") hold.assign(a->floatData, a->floatData + n);
        return true;
    }
    bool addLine(const int32_t* indices, int32_t size) override {
        strips.emplace_back(indices, indices + size);
        return true;
    }
    bool setBoundingBox(const BoundingBox&) override { return true; }
    // Counts the recorded points, so a builder that asks sees its own adds.
    int32_t getNumPoints() override { return static_cast<int32_t>(xs.size()); }

    std::vector<float> xs;
    std::vector<std::array<float, 4>> colors;
    std::vector<float> hold;
    Strips strips;
};

TEST(CorvexGeometry, RepeatsAndRawPoints) {
    // A lit red with repeat 2, B blanked green, C lit green.
    corvex::IldaFrame frame("", "", 0, 1);
    const auto point = [](int16_t x, bool blanked, uint8_t r, uint8_t g, uint8_t repeat) {
        corvex::IldaPoint p;
        p.x = x;
        p.blanked = blanked;
        p.r = r;
        p.g = g;
        p.repeat = repeat;
        return p;
    };
    // x values 0, 8192 and 16384 become 0, 0.25 and 0.5 after division by 32768.
    frame.appendPoint(point(0, false, 255, 0, 2));
    frame.appendPoint(point(8192, true, 0, 255, 1));
    frame.appendPoint(point(16384, false, 0, 255, 1));
    struct Case {
        const char* name;
        bool useRepeats, rawPoints;
        std::vector<float> xs;
        std::array<float, 4> blankedColour;
        Strips strips;
    };
    // With repeats A is emitted twice (repeat 2), so x 0 appears twice and the blanked point moves
    // to index 2; raw points draw the blanked point black and join all points in one strip, while
    // otherwise it ends A's strip and takes A's red.
    const Case cases[] = {
        {"neither", false, false, {0, 0.25f, 0.5f}, {1, 0, 0, 1}, {{0, 1}, {2}}},
        {"raw points", false, true, {0, 0.25f, 0.5f}, {0, 0, 0, 1}, {{0, 1, 2}}},
        {"repeats", true, false, {0, 0, 0.25f, 0.5f}, {1, 0, 0, 1}, {{0, 1, 2}, {3}}},
        {"both", true, true, {0, 0, 0.25f, 0.5f}, {0, 0, 0, 1}, {{0, 1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOutput out;
        // 1000 matches the Scanrate test above, where it made the hold equal the repeat: 2 for A,
        // 1 for C.
        corvex::ildaLineGeometry(&out, frame, 1000, c.useRepeats, c.rawPoints);
        EXPECT_EQ(out.xs, c.xs);
        // The blanked point is always second to last: index 1 without repeats, index 2 with them.
        EXPECT_EQ(out.colors[c.xs.size() - 2], c.blankedColour);
        EXPECT_EQ(out.strips, c.strips);
        ASSERT_EQ(out.hold.size(), c.xs.size());
        EXPECT_FLOAT_EQ(out.hold[0], 2.0f); // each copy holds for the whole repeat
        EXPECT_FLOAT_EQ(out.hold.back(), 1.0f);
    }
}

} // namespace
