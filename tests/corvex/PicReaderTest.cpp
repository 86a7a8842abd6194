// Corvex's PIC reader: header, chunk loop, point records and colours.
#include "IldaFrames.h"
#include "Palette.h"

#include "AllocationProbe.h"
#include "PicWriter.h"
#include "TempFiles.h"

#include <functional>
#include <gtest/gtest.h>

using namespace corvex;
using fileimport_test::PicWriter;
using fileimport_test::TempDir;

namespace {

const char* const kUnknownFormat = "Unknown file format.";

struct Rgb {
    int r, g, b;
};

void expectColour(const IldaPoint& p, Rgb c) {
    EXPECT_EQ(p.r, c.r);
    EXPECT_EQ(p.g, c.g);
    EXPECT_EQ(p.b, c.b);
}

// Each test gets a fresh temporary directory and one IldaFrames; load rewrites t.pic each time, so
// successive loads in a test reuse the same reader and path.
class PicReader : public ::testing::Test {
  protected:
    // Loads the bytes as a file; returns the error text (empty on success).
    std::string load(const std::vector<uint8_t>& bytes) {
        std::string error;
        const bool ok = frames.openFile(dir.write("t.pic", bytes), error);
        // The reader must return false exactly when it sets an error text.
        EXPECT_EQ(ok, error.empty());
        return error;
    }
    // getFrame throws std::out_of_range when no frame is loaded, so call this only after a
    // successful load.
    const IldaFrame& frame() { return frames.getFrame(0); }

    TempDir dir;
    IldaFrames frames;
};

TEST_F(PicReader, TheSmallestFileOfTheFormat) {
    // One point, no colours, mask 0x0001.
    const std::vector<uint8_t> bytes = {
        0x00, 0x14,             // version 20
        0x00, 0x00,             // flags word
        0x00, 0x00,             // reserved word
        0x00, 0x01,             // n = 1
        0x00, 0x01,             // point-type mask
        0x00, 0x00, 0x00, 0x00, // L = 0: no chunks
        0x00, 0xC0,             // control: ordinary point, blanked, colour 0
        0x00, 0x01,             // x = 1
        0x00, 0x02,             // y = 2
        0x00, 0x03,             // z = 3
    };
    ASSERT_EQ(load(bytes), "");
    ASSERT_EQ(frames.getFrameCount(), 1u);
    const IldaFrame& f = frame();
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.company, "");
    EXPECT_EQ(f.frameNumber, 0);
    EXPECT_EQ(f.totalFrames, 1);
    ASSERT_EQ(f.getNumberOfPoints(), 1u);
    const IldaPoint p = f.getPoint(0);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 2);
    // z is negated on reading: 3 in the file gives -3.
    EXPECT_EQ(p.z, -3);
    EXPECT_TRUE(p.blanked);
    EXPECT_EQ(p.repeat, 1);
    // The expectation pins a blanked point of colour 0 at white with a repeat of 1.
    expectColour(p, {255, 255, 255});
}

TEST_F(PicReader, LayoutsAndChunks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
        size_t points; // when error is empty
        std::function<void(const IldaFrame&)> check;
    };
    // Appends n points with palette entry 4 (red), x equal to the index, y = -5 and z = 100; w is
    // taken by value, so each case builds from its own copy.
    const auto pointsAfter = [](PicWriter w, int n) {
        for (int i = 0; i < n; ++i)
            w.point(0x0080 | 4, static_cast<int16_t>(i), -5, 100);
        return w.bytes;
    };
    const Case cases[] = {
        {"13 bytes", PicWriter().u16(20).u16(0).u16(0).u16(0).u16(0).u16(0).u8(0).bytes,
         "Invalid header.", 0, nullptr},
        {"version 3", pointsAfter(PicWriter().header(3, 1, 0), 1), kUnknownFormat, 0, nullptr},
        {"version 4", pointsAfter(PicWriter().header(4, 1, 0), 1), "", 1, nullptr},
        {"no points, no chunks", PicWriter().header(20, 0, 0).bytes, "", 0, nullptr},
        {"points cut short", pointsAfter(PicWriter().header(20, 3, 0), 2), kUnknownFormat, 0,
         nullptr},
        {"signed positions, z negated", pointsAfter(PicWriter().header(20, 2, 0), 2), "", 2,
         [](const IldaFrame& f) {
             // Point 1 has x = 1 from its index, y = -5 as written and z = 100 negated.
             EXPECT_EQ(f.getPoint(1).x, 1);
             EXPECT_EQ(f.getPoint(1).y, -5);
             EXPECT_EQ(f.getPoint(1).z, -100);
             expectColour(f.getPoint(1), {255, 0, 0}); // palette entry 4
         }},
        {"z -32768 stays", PicWriter().header(20, 1, 0).point(0, 0, 0, -32768).bytes, "", 1,
         [](const IldaFrame& f) { EXPECT_EQ(f.getPoint(0).z, -32768); }},
        {"control 0x1E41", PicWriter().header(20, 1, 0).point(0x1E41, 0, 0, 0).bytes, "", 1,
         [](const IldaFrame& f) {
             EXPECT_EQ(f.getPoint(0).repeat, 8);
             EXPECT_TRUE(f.getPoint(0).blanked);
             expectColour(f.getPoint(0), {255, 128, 128});
         }},
        {"L = 3: three bytes skipped", pointsAfter(PicWriter().header(20, 1, 3).fill(3, 0xEE), 1),
         "", 1, [](const IldaFrame& f) { EXPECT_EQ(f.getPoint(0).y, -5); }},
        {"colour chunk of 4n + 6 bytes",
         PicWriter()
             .header(20, 2, 8 + 14)
             .chunk(2, 14)
             .hsv(0, 255, 255)
             .hsv(80, 255, 255)
             .fill(6, 0xEE)
             .point(0x0080, 1, 1, 1)
             .point(0x0080, 2, 2, 2)
             .bytes,
         "", 2,
         [](const IldaFrame& f) {
             // The two HSV records replace the palette colours of points 0 and 1 in order; the six
             // bytes after them are skipped, since 14 = 4 × 2 + 6.
             expectColour(f.getPoint(0), {255, 0, 0});
             expectColour(f.getPoint(1), {0, 255, 2});
             EXPECT_EQ(f.getPoint(1).x, 2);
         }},
        {"colour chunk shorter than 4n is skipped",
         pointsAfter(PicWriter().header(20, 2, 8 + 4).chunk(2, 4).hsv(80, 255, 255), 2), "", 2,
         [](const IldaFrame& f) {
             // The 4-byte chunk holds fewer than one record per point (4 < 4 × 2), so it is
             // ignored and the points keep palette entry 4.
             expectColour(f.getPoint(0), {255, 0, 0});
         }},
        {"a second colour chunk replaces the first",
         PicWriter()
             .header(20, 1, 2 * (8 + 4))
             .chunk(2, 4)
             .hsv(0, 255, 255)
             .chunk(2, 4)
             .hsv(80, 255, 255)
             .point(0x0080, 0, 0, 0)
             .bytes,
         "", 1,
         [](const IldaFrame& f) {
             // Only the later chunk's record counts.
             expectColour(f.getPoint(0), {0, 255, 2});
         }},
        {"chunk longer than the chunk area",
         pointsAfter(PicWriter().header(20, 1, 20).chunk(7, 100).fill(12, 0xEE), 1), "", 1,
         [](const IldaFrame& f) {
             // The chunk claims 100 bytes but the area holds only 20 = 8 + 12; reading resumes at
             // the end of the area, so the point still reads as written.
             EXPECT_EQ(f.getPoint(0).x, 0);
             EXPECT_EQ(f.getPoint(0).z, -100);
         }},
        {"chunk header cut short", PicWriter().header(20, 0, 16).fill(4).bytes, kUnknownFormat, 0,
         nullptr},
        {"colour records cut short", PicWriter().header(20, 2, 16).chunk(2, 8).fill(4).bytes,
         kUnknownFormat, 0, nullptr},
        {"chunk body cut short", PicWriter().header(20, 0, 108).chunk(9, 100).fill(50).bytes,
         kUnknownFormat, 0, nullptr},
        {"too few bytes to skip for L < 8", PicWriter().header(20, 0, 5).fill(4).bytes,
         kUnknownFormat, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr(); // chunk diagnostics are not under test here
        const std::string error = load(c.bytes);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, c.error);
        // A failed load must leave no frame behind, whatever stage it failed at.
        if (!error.empty()) {
            EXPECT_EQ(frames.getFrameCount(), 0u);
            continue;
        }
        ASSERT_EQ(frames.getFrameCount(), 1u);
        EXPECT_EQ(frame().getNumberOfPoints(), c.points);
        if (c.check) c.check(frame());
    }
}

TEST_F(PicReader, UnknownChunkIsReportedAndSkipped) {
    testing::internal::CaptureStderr();
    // The chunk body is 6 bytes, matching the length: u8, u32, u8.
    const std::string error = load(PicWriter()
                                       .header(20, 1, 8 + 6)
                                       .chunk(3, 6)
                                       .u8(1)
                                       .u32(7)
                                       .u8(0) // extension archive: extra = 7
                                       .point(0x0080 | 8, 3, 4, 5)
                                       .bytes);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_EQ(error, "");
    // Exactly one line per unknown chunk goes to stderr.
    EXPECT_EQ(diagnostics, "Unknown Extension Chunk!\n");
    ASSERT_EQ(frame().getNumberOfPoints(), 1u);
    EXPECT_EQ(frame().getPoint(0).x, 3);
    // Palette entry 8 is green.
    expectColour(frame().getPoint(0), {0, 255, 0});
}

// The header claims 0xFFFFFFFF bytes of chunks and the chunk 0xFFFFFFF0, which fits after its
// 8-byte header; the file ends long before, and the read must fail without allocating that length.
TEST_F(PicReader, HugeChunkLengthFailsWithoutBuffering) {
    // The remaining count is at its maximum, so the chunk "fits"; the file
    // holds only a few bytes of it.
    const auto bytes = PicWriter()
                           .header(20, 1, 0xFFFFFFFF)
                           .chunk(5, 0xFFFFFFF0)
                           .point(0x0080, 1, 2, 3)
                           .fill(100)
                           .bytes;
    const std::string path = dir.write("huge.pic", bytes);
    std::string error;
    testing::internal::CaptureStderr();
    // The probe spans only openFile, with the stderr capture started before and read after it, so
    // the capture's own buffers are not counted.
    alloc_probe::start();
    const bool ok = frames.openFile(path, error);
    const size_t largest = alloc_probe::stop();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, kUnknownFormat);
    EXPECT_EQ(frames.getFrameCount(), 0u);
    EXPECT_GT(largest, 0u);           // the probe saw the file buffer
    EXPECT_LT(largest, 256u * 1024u); // file buffers only, never the claimed length
}

// 40000 points of 8 bytes each: control, x, y and z as 16-bit words.
TEST_F(PicReader, KeepsAtMost32768OfTheRecords) {
    PicWriter w;
    w.header(20, 40000, 0);
    for (int i = 0; i < 40000; ++i)
        w.point(0x0080, static_cast<int16_t>(i), 0, 0);
    ASSERT_EQ(load(w.bytes), "");
    // Only the first 32768 points are kept; the last kept one has x equal to its index.
    ASSERT_EQ(frame().getNumberOfPoints(), 32768u);
    EXPECT_EQ(frame().getPoint(32767).x, 32767);

    // Every declared record must still be present: one byte short of 40000 × 8 = 320000 fails the
    // whole load.
    w.bytes.pop_back(); // 319999 bytes of points
    EXPECT_EQ(load(w.bytes), kUnknownFormat);
    EXPECT_EQ(frames.getFrameCount(), 0u);
}

TEST_F(PicReader, PathErrors) {
    std::string error;
    // An empty path is refused before any file is opened.
    EXPECT_FALSE(frames.openFile("", error));
    EXPECT_EQ(error, "No file specified.");
    EXPECT_FALSE(frames.openFile(dir.path("missing.pic"), error));
    EXPECT_EQ(error, "Cannot open file (permissions / missing file?).");
}

TEST_F(PicReader, AFailedLoadLeavesNoFrame) {
    ASSERT_EQ(load(PicWriter().header(20, 0, 0).bytes), "");
    ASSERT_EQ(frames.getFrameCount(), 1u);
    // Version 2 fails like version 3, and the failure drops the frame of the earlier success.
    EXPECT_EQ(load(PicWriter().header(2, 0, 0).bytes), kUnknownFormat);
    EXPECT_EQ(frames.getFrameCount(), 0u);
    EXPECT_THROW(frames.getFrame(0), std::out_of_range);
}

// Each case pins one conversion as an exact byte triple, so any change in rounding shows up here;
// hues 0, 239 and 255 must all give pure red.
TEST(HsvToRgb, ConvertsTheControllerHues) {
    struct Case {
        int h, s, v;
        Rgb rgb;
    };
    const Case cases[] = {
        {0, 255, 255, {255, 0, 0}},   {40, 255, 255, {253, 255, 0}},
        {80, 255, 255, {0, 255, 2}},  {200, 128, 200, {200, 99, 197}},
        {239, 255, 255, {255, 0, 0}}, {0, 0, 77, {77, 77, 77}},
        {255, 255, 255, {255, 0, 0}}, {120, 255, 255, {0, 251, 255}},
        {160, 255, 255, {4, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.s << "," << c.v);
        unsigned char r, g, b;
        HsvToRgb(static_cast<unsigned char>(c.h), static_cast<unsigned char>(c.s),
                 static_cast<unsigned char>(c.v), r, g, b);
        EXPECT_EQ(r, c.rgb.r);
        EXPECT_EQ(g, c.rgb.g);
        EXPECT_EQ(b, c.rgb.b);
    }
}

} // namespace
