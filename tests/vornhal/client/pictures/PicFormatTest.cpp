// The PIC picture format: Save against hand-made files, Load over a string
// archive for every edge of the chunk loop, and a round trip.
#include "AllocationProbe.h"
#include "PictureTestSupport.h"

#include <algorithm>

namespace {

// Three points with distinct control words and coordinates at the edges of the 16-bit range,
// shared by the three-colour save case and the round trip.
const ein_punkt_typ kThreePoints[] = {point(0x0080, 0, 0, 0), point(0x2080, -100, 100, 0),
                                      point(0x40C0, 32767, -32767, 5)};

// Save case: vector name, point count, whether the picture carries colours, and the value given to
// extra.
struct SaveCase {
    const char* vector;
    int n;
    bool colors;
    short extra;
};
const SaveCase kSaves[] = {
    {"pic_one_point", 1, false, 0},         {"pic_three_colors", 3, true, 0},
    {"pic_extra_7", 1, false, 7},           {"pic_extra_minus_1", 1, false, -1},
    {"pic_colors_extra_300", 1, true, 300}, {"pic_colors_no_points", 0, true, 0},
};

// Builds a picture named SAVED from the case, with kThreePoints when n is 3 and the single point
// below otherwise, and with three HSV colours.
AMem<Pic> picture_for(const SaveCase& c) {
    // Byte 0 of every colour record is set: the file always gets 0 there.
    const HSVColor cols[] = {hsv(0, 255, 255, 0x55), hsv(80, 255, 128, 0x55),
                             hsv(160, 64, 255, 0x55)};
    const ein_punkt_typ one[] = {point(0x00C0, 1, 2, 3)};
    AMem<Pic> pic =
        Pic::NewPicHSV(u8("SAVED"), c.n, c.colors, 0, c.n == 3 ? kThreePoints : one, cols);
    pic->extra = c.extra;
    pic->flags |= 0x0103; // header words of the picture never reach the file
    pic->reserved = 0x4242;
    return pic;
}

TEST(PicSave, WritesTheGoldenFiles) {
    for (const SaveCase& c : kSaves) {
        SCOPED_TRACE(c.vector);
        AMem<Pic> pic = picture_for(c);
        bool ok = false;
        // Save returns its success separately from the bytes it writes, so both the flag and the
        // exact file are checked.
        Bytes bytes = written([&](LArchiveBase& a) { ok = pic->Save(a); });
        EXPECT_TRUE(ok);
        EXPECT_EQ(bytes, picture_vectors().bytes(c.vector));
    }
}

TEST(PicSave, ReportsTheArchiveError) {
    XArchive a;
    ASSERT_TRUE(a.OpenForWrite(0));
    // An error already set on the archive makes Save return false, even though its own writes go
    // through.
    a.err.SetErr("earlier failure", 0);
    EXPECT_FALSE(picture_for(kSaves[0])->Save(a));
}

// Load case: the noColors argument and the expected error text or null, then the expected count,
// colour presence, extra, flags, first colour and last point.
struct LoadCase {
    const char* name;
    const char* vector;
    bool noColors;
    const char* message; // null: the load succeeds
    int count;
    bool colors;
    short extra;
    unsigned short flags;
    HSVColor firstColor;
    ein_punkt_typ lastPoint;
};

// kOne is the single point that picture_for saves; kOrdinary and kSecond use control 0x0080 and
// stand for the last point of the hand-made files, kSecond for the two-point ones.
const ein_punkt_typ kOne = point(0x00C0, 1, 2, 3);
const ein_punkt_typ kOrdinary = point(0x0080, 1, 2, 3);
const ein_punkt_typ kSecond = point(0x0080, 4, 5, 6);
const HSVColor kNone = hsv(0, 0, 0);
const char kInvalid[] = "Invalid file format!";

// Every case that expects colours also expects flags 8. A saved extra of -1 loads as 0, like a
// negative extension, while 7 and 300 come back unchanged.
const LoadCase kLoads[] = {
    {"all-zero header", "load_all_zero", false, kInvalid, 0, false, 0, 0, kNone, kOne},
    {"negative count", "load_negative_count", false, kInvalid, 0, false, 0, 0, kNone, kOne},
    {"version 3: no reserved word, L in units", "load_version_3", false, nullptr, 1, false, 0,
     0x0014, kNone, kOne},
    {"version 0x8000: the old layout", "load_version_8000", false, nullptr, 1, false, 0, 0x0004,
     kNone, kOne},
    {"negative L: no chunks", "load_l_negative", false, nullptr, 1, false, 0, 0, kNone, kOne},
    {"negative chunk length: its header alone", "load_negative_chunk_length", false, nullptr, 1,
     true, 0, 8, hsv(80, 255, 128), kOrdinary},
    {"L = 5: skipped", "load_l_5", false, nullptr, 1, false, 0, 0, kNone, kOne},
    {"colour chunk of 4n - 4", "load_short_color_chunk", false, nullptr, 2, false, 0, 0, kNone,
     kSecond},
    {"RGB chunk converted", "load_rgb", false, nullptr, 2, true, 0, 8, hsv(0, 255, 255), kSecond},
    {"HSV chunk replaces RGB", "load_rgb_then_hsv", false, nullptr, 1, true, 0, 8,
     hsv(80, 255, 128), kOrdinary},
    {"RGB chunk after HSV skipped", "load_hsv_then_rgb", false, nullptr, 1, true, 0, 8,
     hsv(160, 255, 255), kOrdinary},
    {"noColors skips colour chunks", "load_hsv_then_rgb", true, nullptr, 1, false, 0, 0, kNone,
     kOrdinary},
    {"long colour chunk", "load_long_color_chunk", false, nullptr, 1, true, 0, 8, hsv(80, 255, 128),
     kOrdinary},
    {"chunk beyond L", "load_chunk_beyond_l", false, nullptr, 1, false, 0, 0, kNone, kOne},
    {"extension clamped to 32767", "load_extension_clamped", false, nullptr, 1, false, 32767, 0,
     kNone, kOne},
    {"negative extension gives 0", "load_extension_negative", false, nullptr, 1, false, 0, 0, kNone,
     kOne},
    {"unterminated extension", "load_extension_unterminated", false,
     "UnbufferedReadRaw: End of file!", 0, false, 0, 0, kNone, kOne},
    {"saved: one point", "pic_one_point", false, nullptr, 1, false, 0, 0, kNone, kOne},
    {"saved: extra 7", "pic_extra_7", false, nullptr, 1, false, 7, 0, kNone, kOne},
    {"saved: extra -1 loads as 0", "pic_extra_minus_1", false, nullptr, 1, false, 0, 0, kNone,
     kOne},
    {"saved: colours and extra", "pic_colors_extra_300", false, nullptr, 1, true, 300, 8,
     hsv(0, 255, 255), kOne},
    {"saved: colours", "pic_three_colors", false, nullptr, 3, true, 0, 8, hsv(0, 255, 255),
     kThreePoints[2]},
    {"saved: colours, no points", "pic_colors_no_points", false, nullptr, 0, false, 0, 0, kNone,
     kOne},
};

TEST(PicLoad, EdgeCases) {
    for (const LoadCase& c : kLoads) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = picture_vectors().bytes(c.vector);
        XArchive a(as_text(bytes), -1);
        // Name, date, time and noColors come from the arguments, not the file, so each successful
        // case checks NAME, 0x1111 and 0x2222.
        AMem<Pic> pic = Pic::Load(a, u8("NAME"), 0x1111, 0x2222, c.noColors);
        if (c.message) {
            EXPECT_FALSE(pic);
            EXPECT_EQ(a.err.level, CError::kError);
            EXPECT_EQ(str(a.err.message), c.message);
            continue;
        }
        ASSERT_TRUE(pic) << str(a.err.message);
        EXPECT_EQ(a.err.level, 0u) << str(a.err.message);
        // A successful load must consume the whole vector, including any chunks it skips.
        EXPECT_EQ(a.ArchivePos(), static_cast<int>(bytes.size()));
        EXPECT_EQ(str(pic->name), "NAME");
        EXPECT_EQ(pic->date, 0x1111);
        EXPECT_EQ(pic->time, 0x2222);
        // reserved reads 0 after every load, whatever was set before saving.
        EXPECT_EQ(pic->reserved, 0);
        EXPECT_EQ(pic->count, c.count);
        EXPECT_EQ(pic->HasColors(), c.colors);
        EXPECT_EQ(pic->extra, c.extra);
        EXPECT_EQ(pic->flags, c.flags);
        if (c.colors && pic->HasColors()) { // a mismatch is reported above
            EXPECT_EQ(pic->colors()[0].hue, c.firstColor.hue);
            EXPECT_EQ(pic->colors()[0].saturation, c.firstColor.saturation);
            EXPECT_EQ(pic->colors()[0].value, c.firstColor.value);
        }
        // Only files with points have a last point, at index count - 1.
        if (c.count > 0) {
            const ein_punkt_typ& last = pic->points()[c.count - 1];
            EXPECT_EQ(last.control, c.lastPoint.control);
            EXPECT_EQ(last.x, c.lastPoint.x);
            EXPECT_EQ(last.y, c.lastPoint.y);
            EXPECT_EQ(last.z, c.lastPoint.z);
        }
    }
}

TEST(PicLoad, RgbRecordsBecomeHsv) {
    XArchive a(as_text(picture_vectors().bytes("load_rgb")), -1);
    AMem<Pic> pic = Pic::Load(a, u8("RGB"), 0, 0, false);
    ASSERT_TRUE(pic);
    // The second record is checked too, so the conversion is shown to apply past the first colour
    // that the table checks.
    EXPECT_EQ(pic->colors()[1].hue, 160);
    EXPECT_EQ(pic->colors()[1].saturation, 255);
    EXPECT_EQ(pic->colors()[1].value, 255);
}

TEST(PicLoad, TooManyPointsAreTruncatedWithAWarning) {
    Bytes bytes = picture_vectors().bytes("load_30001_head");
    const size_t header = bytes.size();
    // Each record is eight bytes, with x in bytes 2 and 3 big-endian set to i, so the last kept
    // point must have x 29999.
    for (int i = 0; i < 30001; ++i) {
        const unsigned char rec[8] = {
            0x00, 0x80, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i), 0, 0,
            0,    0};
        bytes.insert(bytes.end(), rec, rec + 8);
    }
    XArchive a(as_text(bytes), -1);
    AMem<Pic> pic = Pic::Load(a, u8("BIG"), 0, 0, false);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->count, 30000);
    EXPECT_EQ(pic->points()[29999].x, 29999);
    // Truncation is a warning, not an error, and the picture still comes back with its first 30000
    // points.
    EXPECT_EQ(a.err.level, CError::kWarning);
    EXPECT_EQ(str(a.err.message), "Picture contains too many points (truncated).");
    EXPECT_EQ(a.ArchivePos(), static_cast<int>(header + 8 * 30000)); // the last record unread
}

TEST(PicLoad, LargeExtensionChunkIsSkippedNotAllocated) {
    Bytes bytes = picture_vectors().bytes("load_extension_huge_head");
    // One mebibyte plus one byte of filler follows the head, then a point record with control
    // 0x00C0 and coordinates 1, 2, 3.
    bytes.resize(bytes.size() + (1 << 20) + 1, 0x01);
    const Bytes pt = {0x00, 0xC0, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    bytes.insert(bytes.end(), pt.begin(), pt.end());
    const XAString<unsigned char> file = as_text(bytes);
    XArchive a(file, -1);
    alloc_probe::start();
    AMem<Pic> pic = Pic::Load(a, u8("X"), 0, 0, false);
    // The allocation limit, far below the filler size, shows the chunk is skipped; z = 3 shows the
    // reader lands exactly on the point after it.
    EXPECT_LT(alloc_probe::stop(), 65536u);
    ASSERT_TRUE(pic) << str(a.err.message);
    EXPECT_EQ(pic->extra, 0);
    EXPECT_EQ(pic->points()[0].z, 3);
}

TEST(PicLoad, CountAloneSizesNoPicture) {
    // 30000 points with colours announced in 30 bytes: neither the colours
    // nor the points arrive, so no picture block is made for them.
    const Bytes bytes = {0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x75, 0x30, 0x00, 0x00, // n 30000
                         0x00, 0x01, 0xD4, 0xC8,                                     // L 120008
                         0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0xD4, 0xC0,             // HSV chunk
                         0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x02, 0x03};
    // The chunk length 0x1D4C0 is 120000, four bytes for each of 30000 colours, and L adds this
    // chunk's eight header bytes; only eight data bytes follow.
    XArchive a(as_text(bytes), -1);
    alloc_probe::start();
    AMem<Pic> pic = Pic::Load(a, u8("X"), 0, 0, false);
    EXPECT_LT(alloc_probe::stop(), 4096u);
    EXPECT_FALSE(pic);
    EXPECT_EQ(str(a.err.message), "UnbufferedReadRaw: End of file!");
}

TEST(PicLoad, FailuresGiveAnEmptyHandle) {
    // Points cut short.
    Bytes bytes = picture_vectors().bytes("pic_three_colors");
    // Dropping two bytes cuts the last point's final word short.
    bytes.resize(bytes.size() - 2);
    XArchive cut(as_text(bytes), -1);
    EXPECT_FALSE(Pic::Load(cut, u8("X"), 0, 0, false));
    EXPECT_EQ(str(cut.err.message), "UnbufferedReadRaw: End of file!");
    // A header cut short.
    bytes.resize(9);
    XArchive header(as_text(bytes), -1);
    EXPECT_FALSE(Pic::Load(header, u8("X"), 0, 0, false));
    // No memory for the picture.
    XArchive oom(as_text(picture_vectors().bytes("pic_three_colors")), -1);
    // Every allocation of at least the size of a Pic fails, so the picture block cannot be made
    // and Load reports out of memory.
    alloc_probe::fail_from(sizeof(Pic));
    AMem<Pic> pic = Pic::Load(oom, u8("X"), 0, 0, false);
    alloc_probe::disarm();
    EXPECT_FALSE(pic);
    EXPECT_EQ(str(oom.err.message), "Out of memory!");
}

class PicRoundTrip : public PinnedClock {};

TEST_F(PicRoundTrip, SaveThenLoadGivesThePictureBack) {
    const HSVColor cols[] = {hsv(0, 255, 255), hsv(80, 255, 128), hsv(160, 64, 255)};
    for (bool colors : {false, true}) {
        for (short extra : {0, 1, 1234, 32767}) {
            SCOPED_TRACE(testing::Message() << "colours " << colors << ", extra " << extra);
            // Each combination sets extra, flag bits and reserved before saving, then checks which
            // of them survive the file.
            AMem<Pic> pic = Pic::NewPicHSV(u8("ORIGINAL"), 3, colors, 0, kThreePoints, cols);
            pic->extra = extra;
            pic->flags |= 0x0F03;
            pic->reserved = 7;
            const Bytes file = written([&](LArchiveBase& a) { pic->Save(a); });
            XArchive a(as_text(file), -1);
            AMem<Pic> back = Pic::Load(a, u8("LOADED"), 0x0102, 0x0304, false);
            ASSERT_TRUE(back) << str(a.err.message);
            EXPECT_EQ(str(back->name), "LOADED");
            EXPECT_EQ(back->count, 3);
            // Control words 0x0080, 0x2080 and 0x40C0 hold 0, 1 and 2 in bits 13-15, which gives
            // one mask bit per point type: 0x07.
            EXPECT_EQ(back->type_mask, 0x07);
            EXPECT_EQ(back->extra, extra);
            // The flag bits set before saving are not kept; only 8 comes back, and only when
            // colours were saved.
            EXPECT_EQ(back->flags, colors ? 8 : 0);
            EXPECT_EQ(back->reserved, 0);
            EXPECT_EQ(back->date, 0x0102);
            EXPECT_EQ(back->time, 0x0304);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(back->points()[i].control, kThreePoints[i].control);
                EXPECT_EQ(back->points()[i].x, kThreePoints[i].x);
                EXPECT_EQ(back->points()[i].y, kThreePoints[i].y);
                EXPECT_EQ(back->points()[i].z, kThreePoints[i].z);
                if (colors && back->HasColors()) {
                    EXPECT_EQ(back->colors()[i].hue, cols[i].hue);
                }
            }
        }
    }
}

TEST(PicPath, FileArchiveOpensNothing) {
    AMem<Pic> pic = Pic::NewPicHSV(u8("P"), 1, false, 0, nullptr, nullptr);
    // Saving to a path and loading from one both report level 0 here, and Load leaves the handle
    // it was given empty even though it held a picture.
    CError saved = pic->Save(u8("/tmp/never/written.pic"));
    EXPECT_EQ(saved.level, 0u);
    AMem<Pic> loaded = pic;
    CError read = Pic::Load(u8("/tmp/never/read.pic"), loaded, false);
    EXPECT_EQ(read.level, 0u);
    EXPECT_FALSE(loaded);
}

TEST(PictureVectors, EveryVectorIsUsed) {
    // The object tests' vectors come from object_vector_names, and the three read by standalone
    // tests are added, so any vector no test reads fails here.
    std::vector<std::string> used = object_vector_names();
    for (const SaveCase& c : kSaves)
        used.push_back(c.vector);
    for (const LoadCase& c : kLoads)
        used.push_back(c.vector);
    for (const char* n : {"load_rgb", "load_30001_head", "load_extension_huge_head"})
        used.push_back(n);
    for (const std::string& n : picture_vectors().names())
        EXPECT_NE(std::find(used.begin(), used.end(), n), used.end()) << n << " is never used";
}

} // namespace
