// Tralvin's ILDA reader: sections of every format, palettes, file ends and
// errors. Fixtures are written by the section writer of the tests.
#include "IldaFrames.h"
#include "Palette.h"

#include "IldaWriter.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

using namespace tralvin;
using fileimport_test::IldaWriter;
using fileimport_test::TempDir;

namespace {

// Expected colour as plain ints, so it can be compared directly with a point's r, g and b.
struct Rgb {
    int r, g, b;
};

// Checks each channel with its own EXPECT, so a failure names the channel that differs rather than
// the whole colour.
void expectColour(const IldaPoint& p, Rgb c) {
    EXPECT_EQ(p.r, c.r);
    EXPECT_EQ(p.g, c.g);
    EXPECT_EQ(p.b, c.b);
}

// Each test writes its bytes to a temporary file and opens it with one IldaFrames object, so later
// loads in the same test reuse that object.
class IldaReader : public ::testing::Test {
  protected:
    // Every call writes to the same name, t.ild, so each load replaces the last file. It also
    // checks two rules of openFile: the result is true exactly when the error text is empty, and a
    // failed open leaves zero frames and format -1. Returning the text lets tests write
    // ASSERT_EQ(load(...), "").
    std::string load(const std::vector<uint8_t>& bytes) {
        std::string error;
        const bool ok = frames.openFile(dir.write("t.ild", bytes), error);
        EXPECT_EQ(ok, error.empty());
        if (!ok) {
            EXPECT_EQ(frames.getFrameCount(), 0u);
            EXPECT_EQ(frames.getFormat(), -1);
        }
        return error;
    }

    TempDir dir;
    IldaFrames frames;
};

TEST_F(IldaReader, OneSectionOfEachFormat) {
    IldaWriter w;
    // Header arguments are format, record count, name, company, frame number, total frames and
    // projector. The status byte carries two bits: 0x40 blanks a point and 0x80 marks the last
    // point. So 0xC0 is both, and palette index 24 is green.
    w.header(0, 2, "Frame3DI", "Company0", 0, 4, 0)
        .indexed3D(-32768, 32767, 100, 0x00, 0) // lit, red
        .indexed3D(1, 2, 3, 0xC0, 24);          // blanked last point, green
    w.header(1, 1, "Frame2DI", "Company1", 1, 4, 0).indexed2D(-5, 6, 0x80, 40);
    w.header(4, 1, "Frame3DT", "Company4", 2, 4, 0).true3D(7, 8, 9, 0x00, 10, 20, 30);
    w.header(5, 1, "Frame2DT", "Company5", 3, 4, 0).true2D(-7, -8, 0x40, 40, 50, 60);
    // The end section's format, 5, is the one getFormat reports afterwards.
    w.end(5, "        ", "        "); // an end section filled with spaces
    ASSERT_EQ(load(w.bytes), "");
    EXPECT_EQ(frames.getFormat(), 5);
    ASSERT_EQ(frames.getFrameCount(), 4u);

    // Indexed colours come from the default palette: 0 is red, 24 is green and 40 is blue.
    const IldaFrame& f0 = frames.getFrame(0);
    EXPECT_EQ(f0.name, "Frame3DI"); // eight characters, no NUL
    EXPECT_EQ(f0.company, "Company0");
    EXPECT_EQ(f0.frameNumber, 0);
    EXPECT_EQ(f0.totalFrames, 4);
    ASSERT_EQ(f0.getNumberOfPoints(), 2u);
    EXPECT_EQ(f0.getPoint(0).x, -32768);
    EXPECT_EQ(f0.getPoint(0).y, 32767);
    EXPECT_EQ(f0.getPoint(0).z, 100);
    EXPECT_FALSE(f0.getPoint(0).blanked);
    expectColour(f0.getPoint(0), {255, 0, 0});
    EXPECT_TRUE(f0.getPoint(1).blanked);
    expectColour(f0.getPoint(1), {0, 255, 0});

    const IldaFrame& f1 = frames.getFrame(1);
    EXPECT_EQ(f1.name, "Frame2DI");
    EXPECT_EQ(f1.frameNumber, 1);
    ASSERT_EQ(f1.getNumberOfPoints(), 1u);
    EXPECT_EQ(f1.getPoint(0).x, -5);
    EXPECT_EQ(f1.getPoint(0).y, 6);
    // Formats 1 and 5 are 2D, so their points read back with z = 0.
    EXPECT_EQ(f1.getPoint(0).z, 0);
    EXPECT_FALSE(f1.getPoint(0).blanked); // 0x80 only marks the last point
    expectColour(f1.getPoint(0), {0, 0, 255});

    const IldaFrame& f2 = frames.getFrame(2);
    EXPECT_EQ(f2.company, "Company4");
    EXPECT_EQ(f2.getPoint(0).z, 9);
    expectColour(f2.getPoint(0), {10, 20, 30});

    const IldaFrame& f3 = frames.getFrame(3);
    EXPECT_EQ(f3.getPoint(0).x, -7);
    EXPECT_EQ(f3.getPoint(0).z, 0);
    EXPECT_TRUE(f3.getPoint(0).blanked);
    expectColour(f3.getPoint(0), {40, 50, 60});
}

// The data is big-endian. The header is 32 bytes: magic, format, name, company, record count,
// frame number, total, projector and one unused byte. Each format-5 record is x, y, status, then
// blue, green, red. For example, 0xFF38 reads as -200.
TEST_F(IldaReader, AFileByItsBytes) {
    const std::vector<uint8_t> bytes = {
        'I',  'L',  'D',  'A',                        // section magic
        0x00, 0x00, 0x00, 0x05,                       // format 5: 2D, true colour
        'L',  'o',  'g',  'o',  0,    0,    0,   0,   // frame name "Logo"
        'A',  'c',  'm',  'e',  'L',  'a',  's', 'r', // company, 8 letters, no NUL
        0x00, 0x02,                                   // two records
        0x00, 0x07,                                   // frame number 7
        0x00, 0x09,                                   // total frames 9
        0x03,                                         // projector 3
        0x00,                                         // not used
        0xFF, 0x38, 0x00, 0x64,                       // x = -200, y = 100
        0x00,                                         // status: lit
        0x10, 0x20, 0x30,                             // blue, green, red
        0x00, 0x01, 0xFF, 0xFF,                       // x = 1, y = -1
        0xC0,                                         // status: last point, blanked
        0x00, 0x00, 0xFF,                             // blue, green, red
        'I',  'L',  'D',  'A',                        // end section
        0x00, 0x00, 0x00, 0x00,                       // format 0
        0,    0,    0,    0,    0,    0,    0,   0,   // name
        0,    0,    0,    0,    0,    0,    0,   0,   // company
        0x00, 0x00,                                   // no records: end of file
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,           // frame number, total, projector, unused
    };
    ASSERT_EQ(load(bytes), "");
    // getFormat is that of the last section read, here the format-0 end section, not the frame's
    // 5.
    EXPECT_EQ(frames.getFormat(), 0);
    ASSERT_EQ(frames.getFrameCount(), 1u);
    const IldaFrame& f = frames.getFrame(0);
    EXPECT_EQ(f.name, "Logo");
    EXPECT_EQ(f.company, "AcmeLasr");
    EXPECT_EQ(f.frameNumber, 7);
    EXPECT_EQ(f.totalFrames, 9);
    ASSERT_EQ(f.getNumberOfPoints(), 2u);
    EXPECT_EQ(f.getPoint(0).x, -200);
    EXPECT_EQ(f.getPoint(0).y, 100);
    EXPECT_FALSE(f.getPoint(0).blanked);
    // The bytes were 0x10, 0x20, 0x30 in blue, green, red order, so red comes out as 0x30.
    expectColour(f.getPoint(0), {0x30, 0x20, 0x10});
    EXPECT_EQ(f.getPoint(1).y, -1);
    EXPECT_TRUE(f.getPoint(1).blanked);
    expectColour(f.getPoint(1), {255, 0, 0});
}

TEST_F(IldaReader, NamesEndAtTheFirstNul) {
    IldaWriter w;
    w.header(1, 1, "ABC", "XY").indexed2D(0, 0, 0, 0);
    ASSERT_EQ(load(w.bytes), "");
    EXPECT_EQ(frames.getFrame(0).name, "ABC");
    EXPECT_EQ(frames.getFrame(0).company, "XY");
}

// Two good frames, with format 0 then 5, are followed by each tail. Fewer than four trailing bytes
// are ignored. Four bytes that are not a header fail with a read error, and a header with a
// cut-short tail fails as invalid. Anything after an end section is ignored. With no end section,
// the format stays 5.
TEST_F(IldaReader, FileEnds) {
    IldaWriter two;
    two.header(0, 1).indexed3D(1, 1, 1, 0, 0).header(5, 1).true2D(2, 2, 0, 1, 2, 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        const char* error;
        int format;
    };
    const Case cases[] = {
        {"end section", IldaWriter().end(0).bytes, "", 0},
        {"no end section", {}, "", 5},
        {"one stray byte", {0x00}, "", 5},
        {"two stray bytes", {0x0A, 0x0A}, "", 5},
        {"three stray bytes", {'I', 'L', 'D'}, "", 5},
        {"four stray bytes", {0, 0, 0, 0}, "Error reading file.", -1},
        {"a header cut short", IldaWriter().text("ILDA", 4).u32(0).u32(0).bytes,
         "Invalid ILDA header.", -1},
        {"bytes after the end section", IldaWriter().end(0).u32(0xDEADBEEF).bytes, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = two.bytes;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(load(bytes), c.error);
        EXPECT_EQ(frames.getFormat(), c.format);
        // The frame count is 2 when the expected error is empty and 0 otherwise, because a failed
        // load drops the good frames read before the failure.
        EXPECT_EQ(frames.getFrameCount(), c.error[0] == 0 ? 2u : 0u);
    }
}

TEST_F(IldaReader, Errors) {
    // Drops the last byte, so the final record or header is one byte short.
    const auto cut = [](IldaWriter w) {
        w.bytes.pop_back();
        return w.bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty file", {}, "No ILDA header found."},
        {"not ILDA", {'I', 'L', 'D', 'B', 0, 0, 0, 0}, "No ILDA header found."},
        {"header cut short", cut(IldaWriter().end(0)), "Invalid ILDA header."},
        {"format 3", IldaWriter().header(3, 1).u32(0).bytes, "Unknown format."},
        {"format 6", IldaWriter().header(6, 1).u32(0).bytes, "Unknown format."},
        {"format 0x80000000", IldaWriter().header(0x80000000u, 0).bytes, "Unknown format."},
        {"format 0 cut", cut(IldaWriter().header(0, 1).indexed3D(0, 0, 0, 0, 0)),
         "Invalid data section (Format 0)."},
        {"format 1 cut", cut(IldaWriter().header(1, 1).indexed2D(0, 0, 0, 0)),
         "Invalid data section (Format 1)."},
        {"format 2 cut", cut(IldaWriter().header(2, 2).paletteEntry(1, 2, 3).paletteEntry(4, 5, 6)),
         "Invalid data section (Format 2)."},
        {"format 4 cut", cut(IldaWriter().header(4, 1).true3D(0, 0, 0, 0, 1, 2, 3)),
         "Invalid data section (Format 4)."},
        {"format 5 cut", cut(IldaWriter().header(5, 1).true2D(0, 0, 0, 1, 2, 3)),
         "Invalid data section (Format 5)."},
        {"a good frame, then a cut one",
         cut(IldaWriter()
                 .header(5, 1)
                 .true2D(0, 0, 0, 1, 2, 3)
                 .header(4, 2)
                 .true3D(0, 0, 0, 0, 1, 2, 3)),
         "Invalid data section (Format 4)."},
        {"records announced, none there", IldaWriter().header(0, 65535).bytes,
         "Invalid data section (Format 0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.bytes), c.error);
    }
    // These two calls bypass load, so its frame-count checks do not apply to them.
    std::string error;
    EXPECT_FALSE(frames.openFile("", error));
    EXPECT_EQ(error, "No file specified.");
    EXPECT_FALSE(frames.openFile(dir.path("missing.ild"), error));
    EXPECT_EQ(error, "Cannot open file (permissions / missing file?).");
}

TEST_F(IldaReader, InterleavedFormats) {
    IldaWriter w;
    // Even frames are format 0 with one point at palette index 16. Odd frames are format 5 with
    // two points, the second marked 0xC0.
    for (int i = 0; i < 6; ++i) {
        if (i % 2 == 0)
            w.header(0, 1, "", "", static_cast<uint16_t>(i))
                .indexed3D(static_cast<int16_t>(i), 0, 0, 0, 16);
        else
            w.header(5, 2, "", "", static_cast<uint16_t>(i))
                .true2D(static_cast<int16_t>(i), 0, 0, 1, 2, 3)
                .true2D(0, 0, 0xC0, 4, 5, 6);
        // A palette section adds no frame, so six frames load, and getFormat is 5 from the last
        // frame.
        if (i == 2) w.header(2, 1).paletteEntry(9, 9, 9); // a palette section between frames
    }
    ASSERT_EQ(load(w.bytes), "");
    EXPECT_EQ(frames.getFormat(), 5);
    ASSERT_EQ(frames.getFrameCount(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const IldaFrame& f = frames.getFrame(static_cast<size_t>(i));
        EXPECT_EQ(f.frameNumber, i);
        EXPECT_EQ(f.getNumberOfPoints(), i % 2 == 0 ? 1u : 2u);
        EXPECT_EQ(f.getPoint(0).x, i);
    }
    expectColour(frames.getFrame(0).getPoint(0), {255, 255, 0});
    // The palette section set only one entry, so index 16 still gives the default yellow.
    expectColour(frames.getFrame(4).getPoint(0), {255, 255, 0}); // entry 16 was not changed
    expectColour(frames.getFrame(5).getPoint(1), {4, 5, 6});
}

TEST_F(IldaReader, DefaultPalette) {
    // The ILDA standard's 64 colours, entries 64..255 white.
    std::vector<Rgb> expected;
    // Entries 0..15 run from red toward yellow, with green = 16 * i. For example, entry 5 is {255,
    // 80, 0}.
    for (int i = 0; i < 16; ++i)
        expected.push_back({255, 16 * i, 0});
    expected.push_back({255, 255, 0});
    for (int r : {224, 192, 160, 128, 96, 64, 32})
        expected.push_back({r, 255, 0});
    expected.push_back({0, 255, 0});
    for (int b : {36, 73, 109, 146, 182, 219, 255})
        expected.push_back({0, 255, b});
    for (int g : {227, 198, 170, 142, 113, 85, 56, 28})
        expected.push_back({0, g, 255});
    expected.push_back({0, 0, 255});
    for (int r : {32, 64, 96, 128, 160, 192, 224})
        expected.push_back({r, 0, 255});
    expected.push_back({255, 0, 255});
    for (int g : {32, 64, 96, 128, 160, 192, 224})
        expected.push_back({255, g, 255});
    expected.push_back({255, 255, 255});
    for (int gb : {224, 192, 160, 128, 96, 64, 32})
        expected.push_back({255, gb, gb});
    ASSERT_EQ(expected.size(), 64u);
    while (expected.size() < 256)
        expected.push_back({255, 255, 255});

    IldaWriter w;
    // The last argument, 7, is the projector. No palette section is given for it, so the default
    // palette applies to all 256 indices.
    w.header(1, 256, "", "", 0, 0, 7);
    for (int i = 0; i < 256; ++i)
        w.indexed2D(0, 0, 0, static_cast<uint8_t>(i));
    ASSERT_EQ(load(w.bytes), "");
    const IldaFrame& f = frames.getFrame(0);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        expectColour(f.getPoint(i), expected[static_cast<size_t>(i)]);
    }
}

TEST_F(IldaReader, PaletteSectionsColourTheFramesAfterThem) {
    IldaWriter w;
    // This frame is read before any palette section, so index 5 gives the default colour {255, 80,
    // 0}.
    w.header(0, 1, "", "", 0, 0, 1).indexed3D(0, 0, 0, 0, 5); // before the palette
    // Entry k is {k, k+1, 7}, wrapped to 8 bits. So entry 255 is {255, 0, 7}, and entries 256..299
    // repeat the same values as entries 0..43.
    w.header(2, 300, "", "", 0, 0, 1);
    for (int k = 0; k < 300; ++k)
        w.paletteEntry(static_cast<uint8_t>(k), static_cast<uint8_t>(k + 1), 7);
    w.header(0, 3, "", "", 0, 0, 1)
        .indexed3D(0, 0, 0, 0, 0)
        .indexed3D(0, 0, 0, 0, 70)
        .indexed3D(0, 0, 0, 0, 255);
    // Projector 0 has no palette section, so index 70 falls in the default's white range of
    // 64..255.
    w.header(1, 1, "", "", 0, 0, 0).indexed2D(0, 0, 0, 70); // projector 0 keeps the default
    ASSERT_EQ(load(w.bytes), "");
    // Three frames: the palette section is not counted.
    ASSERT_EQ(frames.getFrameCount(), 3u);
    expectColour(frames.getFrame(0).getPoint(0), {255, 80, 0});
    expectColour(frames.getFrame(1).getPoint(0), {0, 1, 7});
    expectColour(frames.getFrame(1).getPoint(1), {70, 71, 7});
    expectColour(frames.getFrame(1).getPoint(2), {255, 0, 7});
    expectColour(frames.getFrame(2).getPoint(0), {255, 255, 255});
}

// The palette section applies only to projector 255. A frame on projector 254 still gets the
// default red for index 0.
TEST_F(IldaReader, Projector255HasItsOwnPalette) {
    IldaWriter w;
    w.header(2, 1, "", "", 0, 0, 255).paletteEntry(1, 2, 3);
    w.header(1, 1, "", "", 0, 0, 255).indexed2D(0, 0, 0, 0);
    w.header(1, 1, "", "", 0, 0, 254).indexed2D(0, 0, 0, 0);
    ASSERT_EQ(load(w.bytes), "");
    expectColour(frames.getFrame(0).getPoint(0), {1, 2, 3});
    expectColour(frames.getFrame(1).getPoint(0), {255, 0, 0});
}

// The second load, on the same projector, sees the default palette again. Palettes do not carry
// over between openFile calls.
TEST_F(IldaReader, PalettesAreResetBetweenLoads) {
    IldaWriter first;
    first.header(2, 1, "", "", 0, 0, 3).paletteEntry(1, 2, 3);
    first.header(1, 1, "", "", 0, 0, 3).indexed2D(0, 0, 0, 0);
    ASSERT_EQ(load(first.bytes), "");
    expectColour(frames.getFrame(0).getPoint(0), {1, 2, 3});

    IldaWriter second;
    second.header(1, 1, "", "", 0, 0, 3).indexed2D(0, 0, 0, 0);
    ASSERT_EQ(load(second.bytes), "");
    expectColour(frames.getFrame(0).getPoint(0), {255, 0, 0});
}

// A frame keeps its first 32768 points. The other 7232 records are still consumed, so the next
// section ("next") is found and read correctly.
TEST_F(IldaReader, AFrameOfMoreThan32768Points) {
    IldaWriter w;
    w.header(4, 40000);
    for (int i = 0; i < 40000; ++i)
        w.true3D(static_cast<int16_t>(i), 0, 0, 0, 1, 2, 3);
    w.header(1, 1, "next").indexed2D(-1, -2, 0, 0).end(1);
    ASSERT_EQ(load(w.bytes), "");
    ASSERT_EQ(frames.getFrameCount(), 2u);
    ASSERT_EQ(frames.getFrame(0).getNumberOfPoints(), 32768u);
    EXPECT_EQ(frames.getFrame(0).getPoint(32767).x, 32767);
    EXPECT_EQ(frames.getFrame(1).name, "next");
    EXPECT_EQ(frames.getFrame(1).getPoint(0).y, -2);
}

} // namespace
