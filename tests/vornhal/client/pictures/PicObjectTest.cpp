// The archive object form of a picture against hand-made bytes, and the
// objects that announce more than a picture can hold.
#include "AllocationProbe.h"
#include "PictureTestSupport.h"

namespace {

// The picture that object_one_point describes.
AMem<Pic> one_point() {
    // The control 0x00C0 carries both the 0x0080 bit that lit() sets and the 0x0040 bit that blk()
    // adds in the processing tests, and there is no colour array.
    const ein_punkt_typ pts[] = {point(0x00C0, 1, 2, 3)};
    AMem<Pic> pic = Pic::NewPicHSV(u8("A"), 1, false, 1, pts, nullptr);
    // WriteObject writes the header as it stands, so flags set after making the picture must
    // appear in the golden bytes.
    pic->flags = 1;
    return pic;
}

// The picture that object_two_colors describes.
AMem<Pic> two_colors() {
    // The coordinates reach both ends of the signed short range, so sign handling in the byte form
    // is covered.
    const ein_punkt_typ pts[] = {point(0x0090, -1, 32767, -32768), point(0xA0C0, 16, 32, 48)};
    const HSVColor cols[] = {hsv(0, 255, 255), hsv(160, 128, 64, 7)};
    AMem<Pic> pic = Pic::NewPicHSV(u8("AB"), 2, true, 0, pts, cols);
    // Every header word gets a non-zero value, so a field that is dropped or swapped in the byte
    // form shows up as a mismatch.
    pic->extra = 300;
    pic->flags = 0x0009;
    pic->reserved = 0x1234;
    pic->date = 0x4665;
    pic->time = 0x5460;
    return pic;
}

// Compares header fields, then each point and each colour record, with counts taken from want;
// colours are compared only after both pictures agree that they have them.
void expect_same(const Pic& got, const Pic& want) {
    EXPECT_EQ(str(got.name), str(want.name));
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.extra, want.extra);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.reserved, want.reserved);
    EXPECT_EQ(got.type_mask, want.type_mask);
    EXPECT_EQ(got.date, want.date);
    EXPECT_EQ(got.time, want.time);
    for (int i = 0; i < want.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.points()[i].control, want.points()[i].control);
        EXPECT_EQ(got.points()[i].x, want.points()[i].x);
        EXPECT_EQ(got.points()[i].y, want.points()[i].y);
        EXPECT_EQ(got.points()[i].z, want.points()[i].z);
    }
    ASSERT_EQ(got.HasColors(), want.HasColors());
    for (int i = 0; want.HasColors() && i < want.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.colors()[i].unused, want.colors()[i].unused);
        EXPECT_EQ(got.colors()[i].hue, want.colors()[i].hue);
        EXPECT_EQ(got.colors()[i].saturation, want.colors()[i].saturation);
        EXPECT_EQ(got.colors()[i].value, want.colors()[i].value);
    }
}

// The picture that object_extra_minus_1 describes.
AMem<Pic> extra_minus_1() {
    // A negative extra has to survive the round trip through the byte form.
    AMem<Pic> pic = one_point();
    pic->extra = -1;
    return pic;
}

// Pairs a stored byte vector with the builder of the picture it encodes; the write test, the read
// test and object_vector_names all walk kGolden.
struct Golden {
    const char* vector;
    AMem<Pic> (*make)();
};
const Golden kGolden[] = {{"object_one_point", one_point},
                          {"object_two_colors", two_colors},
                          {"object_extra_minus_1", extra_minus_1}};

TEST(PicObject, WritesTheGoldenBytes) {
    for (const Golden& c : kGolden) {
        SCOPED_TRACE(c.vector);
        AMem<Pic> pic = c.make();
        // The bytes written must equal the stored vector exactly, with nothing added and nothing
        // missing.
        EXPECT_EQ(written([&](LArchiveBase& a) { pic->WriteObject(a); }),
                  picture_vectors().bytes(c.vector));
    }
}

TEST(PicObject, ReadsTheGoldenBytes) {
    for (const Golden& c : kGolden) {
        SCOPED_TRACE(c.vector);
        const Bytes bytes = picture_vectors().bytes(c.vector);
        XArchive a(as_text(bytes), -1);
        AMem<Pic> pic = Pic::ReadObject(a);
        // The archive's error message is printed if the read fails.
        ASSERT_TRUE(pic) << str(a.err.message);
        EXPECT_EQ(a.err.level, 0u);
        // The position equal to the size shows that the reader took every byte and stopped at the
        // end.
        EXPECT_EQ(a.ArchivePos(), static_cast<int>(bytes.size()));
        // A fresh expected picture is built for each comparison, so nothing is carried over from
        // the write test.
        expect_same(*pic, *c.make());
    }
}

// The vector's name says the object's bool announces colours while its flags say there are none;
// the reader then gives a picture without colours and still steps over to the last byte.
TEST(PicObject, ColourBlockSkippedWhenFlagsSayNoColours) {
    const Bytes bytes = picture_vectors().bytes("object_bool1_flags_no_colors");
    XArchive a(as_text(bytes), -1);
    AMem<Pic> pic = Pic::ReadObject(a);
    ASSERT_TRUE(pic) << str(a.err.message);
    EXPECT_FALSE(pic->HasColors());
    // z of the first point shows that the points after the skipped colour decision were read in
    // place.
    EXPECT_EQ(pic->points()[0].z, 3);
    EXPECT_EQ(a.ArchivePos(), static_cast<int>(bytes.size()));
}

// One refused object: a trace name, the stored vector and the exact error message expected.
struct Hostile {
    const char* name;
    const char* vector;
    const char* message;
};
const Hostile kHostile[] = {
    {"colour flag without colour room", "object_bool0_flags_colors", "Invalid picture object!"},
    {"count 40000", "object_count_40000", "Invalid picture object!"},
    {"count 0x7FFFFFFF", "object_count_huge", "Invalid picture object!"},
    {"newer format", "object_newer", "Cannot handle incompatible (newer) format!"},
};

// The probe counts the bytes allocated during the read; staying under 4096 shows that refusal
// comes before any picture is sized from the announced count.
TEST(PicObject, RefusesObjectsAPictureCannotHold) {
    for (const Hostile& c : kHostile) {
        SCOPED_TRACE(c.name);
        XArchive a(as_text(picture_vectors().bytes(c.vector)), -1);
        alloc_probe::start();
        AMem<Pic> pic = Pic::ReadObject(a);
        EXPECT_LT(alloc_probe::stop(), 4096u);
        EXPECT_FALSE(pic);
        // The error level must be exactly kError, neither a warning nor anything higher.
        EXPECT_EQ(a.err.level, CError::kError);
        EXPECT_EQ(str(a.err.message), c.message);
    }
}

// Even a refused colour object is read to its end, so whatever follows it in the archive starts at
// the right byte.
TEST(PicObject, RefusedColourObjectLeavesTheArchiveInStep) {
    const Bytes bytes = picture_vectors().bytes("object_bool0_flags_colors");
    XArchive a(as_text(bytes), -1);
    EXPECT_FALSE(Pic::ReadObject(a));
    EXPECT_EQ(a.ArchivePos(), static_cast<int>(bytes.size()));
}

TEST(PicObject, MemberReadKeepsColourFlagWithinTheBlock) {
    // A picture made without colours never gains the colour flag.
    AMem<Pic> pic = Pic::NewPicHSV(nullptr, 1, false, 0, nullptr, nullptr);
    XArchive a(as_text(picture_vectors().bytes("object_bool0_flags_colors")), -1);
    // These three reads consume the head that the static ReadObject reads first, leaving the
    // archive at the body for the member read.
    a.ReadVersionL(0);
    a.ReadCount();
    a.ReadBool();
    pic->ReadObject(a, 0);
    EXPECT_FALSE(pic->HasColors());
    EXPECT_EQ(pic->colors(), nullptr);
    // The message is set even though the picture is left unchanged.
    EXPECT_EQ(str(a.err.message), "Invalid picture object!");
}

TEST(PicObject, MemberReadTakesColoursAfterAColourlessBody) {
    // A picture made with colour room reads a body without colours, then
    // one with colours: the room is still there for the second.
    Bytes bytes = picture_vectors().bytes("object_one_point");
    const Bytes colored = picture_vectors().bytes("object_bool0_flags_colors");
    // The two objects are read one after the other from a single archive.
    bytes.insert(bytes.end(), colored.begin(), colored.end());
    XArchive a(as_text(bytes), -1);
    // Same head skip as in the test above; it runs once for each of the two bodies.
    auto skip_head = [&a] {
        a.ReadVersionL(0);
        a.ReadCount();
        a.ReadBool();
    };
    AMem<Pic> pic = Pic::NewPicHSV(nullptr, 1, true, 0, nullptr, nullptr);
    skip_head();
    pic->ReadObject(a, 0);
    EXPECT_FALSE(pic->HasColors());
    skip_head();
    pic->ReadObject(a, 0);
    // No error across both bodies, and the position lands on the end of the joined bytes.
    EXPECT_EQ(a.err.level, 0u) << str(a.err.message);
    EXPECT_EQ(a.ArchivePos(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(pic->HasColors());
    // These are the colour values of the first point in the second body.
    EXPECT_EQ(pic->colors()[0].hue, 0);
    EXPECT_EQ(pic->colors()[0].saturation, 255);
    EXPECT_EQ(pic->colors()[0].value, 255);
}

TEST(PicObject, MemberReadCutShortKeepsColourFlagWithinTheBlock) {
    // The colour flag arrives, then the data ends inside the points.
    AMem<Pic> pic = Pic::NewPicHSV(nullptr, 2, false, 0, nullptr, nullptr);
    Bytes bytes = picture_vectors().bytes("object_bool0_flags_colors");
    // This archive is used only to find where the head ends in the full bytes.
    XArchive whole(as_text(bytes), -1);
    whole.ReadVersionL(0);
    whole.ReadCount();
    whole.ReadBool();
    bytes.resize(static_cast<size_t>(whole.ArchivePos()) + 14); // name "A" and the flags
    // A second archive reads the shortened bytes from their start.
    XArchive a(as_text(bytes), -1);
    a.ReadVersionL(0);
    a.ReadCount();
    a.ReadBool();
    pic->ReadObject(a, 0);
    // Running out of data is reported at error level.
    EXPECT_EQ(a.err.level, CError::kError);
    EXPECT_FALSE(pic->HasColors());
    EXPECT_EQ(pic->colors(), nullptr);
}

TEST(PicObject, TruncatedObjectGivesAnEmptyHandle) {
    Bytes bytes = picture_vectors().bytes("object_two_colors");
    // Three bytes are cut from the end, so the last colour record is incomplete.
    bytes.resize(bytes.size() - 3);
    XArchive a(as_text(bytes), -1);
    EXPECT_FALSE(Pic::ReadObject(a));
    // At least kError, since running out of data may be reported at a higher level.
    EXPECT_GE(a.err.level, CError::kError);
}

TEST(PicObject, CountAloneSizesNoPicture) {
    // 32767 points announced, colours too, and the data ends after the
    // fields before the points: the picture block is never made.
    const Bytes bytes = {0x00, 0x00, 0xFE, 0x7F, 0xFF, 0x01, // version, count, colours
                         0x01, 'P',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x03, 0xFF, 0xF8};
    XArchive a(as_text(bytes), -1);
    alloc_probe::start();
    AMem<Pic> pic = Pic::ReadObject(a);
    // Under 4096 bytes allocated for 32767 announced points with colours shows that the block
    // waits for the data.
    EXPECT_LT(alloc_probe::stop(), 4096u);
    EXPECT_FALSE(pic);
    // The message comes from the raw read that hit the end, not from the picture check.
    EXPECT_EQ(str(a.err.message), "UnbufferedReadRaw: End of file!");
}

} // namespace

// Lists every vector this file reads: the colourless one, then the golden ones, then the refused
// ones, eight names in all.
std::vector<std::string> object_vector_names() {
    std::vector<std::string> names{"object_bool1_flags_no_colors"};
    for (const Golden& c : kGolden)
        names.push_back(c.vector);
    for (const Hostile& c : kHostile)
        names.push_back(c.vector);
    return names;
}
