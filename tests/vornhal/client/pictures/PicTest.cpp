// Making pictures, their header words and stamps, the index entry, the
// name conversions and the colour-index pass.
#include "PictureTestSupport.h"

#include <cstring>

namespace {

// Built on PinnedClock so that stamps can be compared with kPinnedDate and kPinnedTime.
class PicModel : public PinnedClock {};

TEST_F(PicModel, NewPicHSVSizesNamesAndMasks) {
    // A negative count gives an empty picture with a single reference and a single element, whose
    // self field points to its own block.
    AMem<Pic> none = Pic::NewPicHSV(u8("X"), -5, false, 0, nullptr, nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->count, 0);
    EXPECT_EQ(none.refcnt(), 1);
    EXPECT_EQ(none.elements(), 1);
    EXPECT_EQ(none->self, none.get());

    AMem<Pic> longName = Pic::NewPicHSV(u8("ABCDEFGHIJKLMNOPQRST"), 0, false, 0, nullptr, nullptr);
    // The name is cut to its first 14 characters.
    EXPECT_EQ(str(longName->name), "ABCDEFGHIJKLMN");
    AMem<Pic> noName = Pic::NewPicHSV(nullptr, 0, false, 0, nullptr, nullptr);
    EXPECT_EQ(str(noName->name), "");

    const ein_punkt_typ pts[] = {point(0x0080, 1, 2, 3), point(0xA080, 4, 5, 6)};
    AMem<Pic> computed = Pic::NewPicHSV(u8("P"), 2, false, 0, pts, nullptr);
    // Types 0 and 5 (0xA080 shifted right by 13) give bits 0 and 5, that is 0x21.
    EXPECT_EQ(computed->type_mask, 0x21);
    EXPECT_EQ(computed->flags, 0);
    EXPECT_EQ(computed->date, 0);
    EXPECT_EQ(computed->extra, 0);
    EXPECT_EQ(computed->points()[1].z, 6);
    EXPECT_FALSE(computed->HasColors());
    EXPECT_EQ(computed->colors(), nullptr);
    AMem<Pic> given = Pic::NewPicHSV(u8("P"), 2, false, 0x1FF, pts, nullptr);
    // A given mask is used instead of computing one, kept to its low 8 bits: 0x1FF becomes 0xFF.
    EXPECT_EQ(given->type_mask, 0xFF);
    AMem<Pic> unfilled = Pic::NewPicHSV(u8("P"), 2, false, 0, nullptr, nullptr);
    // Points not given are zeroed, so no type bit is set.
    EXPECT_EQ(unfilled->type_mask, 0);
    EXPECT_EQ(unfilled->points()[1].control, 0);
}

TEST_F(PicModel, ColoursFollowThePointsInTheSameBlock) {
    const ein_punkt_typ pts[] = {point(0x0090, 1, 2, 3), point(0x0080, 4, 5, 6)};
    const HSVColor cols[] = {hsv(10, 20, 30), hsv(40, 50, 60)};
    AMem<Pic> pic = Pic::NewPicHSV(u8("C"), 2, true, 0, pts, cols);
    ASSERT_TRUE(pic);
    // The colour flag is the only flag set on a new picture.
    EXPECT_EQ(pic->flags, PIC_FLAG_COLORS);
    ASSERT_TRUE(pic->HasColors());
    // The colour records start right after the last point in the same allocation.
    EXPECT_EQ(static_cast<const void*>(pic->colors()), static_cast<const void*>(pic->points() + 2));
    EXPECT_EQ(pic->colors()[1].value, 60);
    // Colours given without the colour flag are not copied anywhere.
    AMem<Pic> plain = Pic::NewPicHSV(u8("C"), 2, false, 0, pts, cols);
    EXPECT_EQ(plain->colors(), nullptr);
}

TEST_F(PicModel, CountsAboveTheFieldWidthAreRefused) {
    // 32768 no longer fits the count field and is refused.
    EXPECT_FALSE(Pic::NewPicHSV(u8("big"), 32768, true, 0, nullptr, nullptr));
    AMem<Pic> largest = Pic::NewPicHSV(u8("big"), 32767, true, 0, nullptr, nullptr);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->count, 32767);
    largest->colors()[32766] = hsv(1, 2, 3); // the last record is inside the block
}

TEST_F(PicModel, NewPicByOtherHSVInheritsTheHeader) {
    // Without another picture there is no header to inherit, so no picture is made.
    EXPECT_FALSE(Pic::NewPicByOtherHSV(nullptr, 1, false, 0, nullptr, nullptr));

    AMem<Pic> other = Pic::NewPicHSV(u8("SRC"), 0, true, 0, nullptr, nullptr);
    other->flags = 0x0F0B; // bits 0, 1, 3, 8, 9, 10, 11
    other->reserved = 0x1234;
    other->extra = 77;
    other->date = 1;
    other->time = 2;
    const ein_punkt_typ pts[] = {point(0x2080, 1, 2, 3)};
    AMem<Pic> pic = Pic::NewPicByOtherHSV(other.get(), 1, false, 0, pts, nullptr);
    ASSERT_TRUE(pic);
    EXPECT_EQ(str(pic->name), "SRC");
    EXPECT_EQ(pic->flags, 0x0E01); // colour bit not inherited, bits 1 and 8 cleared, bit 0 set
    EXPECT_EQ(pic->reserved, 0x1234);
    EXPECT_EQ(pic->extra, 77);
    // The mask is computed from the new points: type 1 (0x2080 shifted right by 13) gives 0x02.
    EXPECT_EQ(pic->type_mask, 0x02);
    EXPECT_EQ(pic->date, kPinnedDate);
    EXPECT_EQ(pic->time, kPinnedTime);

    other->flags = 0x0100;
    AMem<Pic> empty = Pic::NewPicByOtherHSV(other.get(), 0, true, 0, nullptr, nullptr);
    EXPECT_EQ(empty->flags, PIC_FLAG_COLORS); // no points: bit 0 stays clear
    other->flags = 0x0001;
    empty = Pic::NewPicByOtherHSV(other.get(), 0, false, 0, nullptr, nullptr);
    EXPECT_EQ(empty->flags, 0x0001); // kept from other
}

TEST_F(PicModel, PointsModifiedSetsMaskFlagsAndStamps) {
    const ein_punkt_typ pts[] = {point(0x0080, 0, 0, 0), point(0xE080, 0, 0, 0)};
    AMem<Pic> pic = Pic::NewPicHSV(u8("M"), 2, false, 1, pts, nullptr);
    pic->flags = 0x0103;
    // The given 0x3F0 is kept to its low 8 bits as 0xF0; the flags lose bit 1 and gain bit 0, and
    // bit 8 stays.
    pic->points_modified(0x3F0);
    EXPECT_EQ(pic->type_mask, 0xF0);
    EXPECT_EQ(pic->flags, 0x0101);
    EXPECT_EQ(pic->date, kPinnedDate);
    EXPECT_EQ(pic->time, kPinnedTime);
    // With no argument the mask is recomputed from the points: types 0 and 7 give 0x81.
    pic->points_modified();
    EXPECT_EQ(pic->type_mask, 0x81);
}

TEST_F(PicModel, EstimatedMemoryUsageAndName) {
    // 100 points count 8 bytes each, and colours add 4 bytes each, so 1200 with colours and 800
    // without.
    EXPECT_EQ(Pic::NewPicHSV(nullptr, 100, true, 0, nullptr, nullptr)->EstimatedMemoryUsage(),
              1200);
    EXPECT_EQ(Pic::NewPicHSV(nullptr, 100, false, 0, nullptr, nullptr)->EstimatedMemoryUsage(),
              800);
    AMem<Pic> pic = Pic::NewPicHSV(u8("OLD NAME"), 0, false, 0, nullptr, nullptr);
    pic->SetName(u8("NEW"));
    EXPECT_EQ(str(pic->name), "NEW");
    // The terminator comes right after the new name, so none of the longer old name is left.
    EXPECT_EQ(pic->name[3], 0);
    pic->SetName(nullptr);
    EXPECT_EQ(str(pic->name), "");
}

TEST_F(PicModel, NameConvertsBetweenCodePages) {
    // Controller code 0x81 is u with diaeresis, 0xFC in Windows-1252.
    AMem<Pic> pic = Pic::NewPicHSV(u8("\x81"
                                      "BER"),
                                   0, false, 0, nullptr, nullptr);
    pic->ConvertDsp2Host();
    EXPECT_EQ(str(pic->name), "\xFC"
                              "BER");
    pic->ConvertHost2Dsp();
    EXPECT_EQ(str(pic->name), "\x81"
                              "BER");
}

TEST_F(PicModel, ConvertHsvToDsp48Index) {
    // Hue 0 gives index 16, hue 80 index 32; no saturation gives 0.
    const ein_punkt_typ pts[] = {point(0x00D0, 1, 1, 1), point(0x20A0, 2, 2, 2),
                                 point(0x0080, 3, 3, 3)};
    const HSVColor cols[] = {hsv(0, 255, 255), hsv(80, 255, 255), hsv(100, 0, 255)};
    AMem<Pic> matching = Pic::NewPicHSV(u8("K"), 3, true, 0, pts, cols);
    // The controls already hold indices 16, 32 and 0, matching their hues, so the same handle
    // comes back.
    EXPECT_EQ(matching->ConvertHsvToDsp48Index(), matching);

    const HSVColor other[] = {hsv(160, 255, 255), hsv(80, 255, 255), hsv(5, 255, 255)};
    // Hue 160 and hue 5 disagree with indices 16 and 0, so a new picture is made.
    AMem<Pic> source = Pic::NewPicHSV(u8("K"), 3, true, 0, pts, other);
    source->extra = 9;
    AMem<Pic> fixed = source->ConvertHsvToDsp48Index();
    ASSERT_TRUE(fixed);
    EXPECT_NE(fixed, source);
    EXPECT_EQ(fixed->points()[0].control, 0x00C0 | 48); // blank bit and type kept
    EXPECT_EQ(fixed->points()[1].control, 0x20A0);
    // Hue 5 gives index 17 on a point whose control had index 0.
    EXPECT_EQ(fixed->points()[2].control, 0x0080 | 17);
    EXPECT_EQ(fixed->colors()[0].hue, 160);
    // The new picture keeps extra but gets a new stamp.
    EXPECT_EQ(fixed->extra, 9);
    EXPECT_EQ(fixed->date, kPinnedDate);
    EXPECT_EQ(source->points()[0].control, 0x00D0); // the source is untouched

    AMem<Pic> plain = Pic::NewPicHSV(u8("K"), 3, false, 0, pts, nullptr);
    // Without colours there is nothing to compare the indices with, so the picture comes back
    // unchanged.
    EXPECT_EQ(plain->ConvertHsvToDsp48Index(), plain);
}

TEST_F(PicModel, ReplacementTakesOverTheIndexEntry) {
    AMem<PicIndexEntry> entry = AMem<PicIndexEntry>::New();
    AMem<Pic> fresh = Pic::NewPicHSV(u8("NEW"), 1, false, 0, nullptr, nullptr);
    {
        // The entry holds the only reference to the old picture.
        AMem<Pic> old = Pic::NewPicHSV(u8("OLD"), 1, false, 0, nullptr, nullptr);
        old->index_entry = entry;
        entry->pic = old;
        EXPECT_TRUE(old->Used());
        Pic* raw = old.get();
        // After the release the entry holds the only reference to the old picture, so the
        // replacement decides whether it lives on.
        old.release();
        ASSERT_EQ(entry.refcnt(), 2);
        fresh->UpdateIndPicForReplace(raw);
    }
    EXPECT_TRUE(fresh->Used());
    EXPECT_EQ(fresh->index_entry, entry);
    EXPECT_EQ(entry->pic, fresh);
    // A count of 2, the test's handle and fresh->index_entry, shows the entry's reference was
    // moved from the old picture rather than copied.
    EXPECT_EQ(entry.refcnt(), 2); // moved, not copied
    // The picture is held by the test and by entry->pic.
    EXPECT_EQ(fresh.refcnt(), 2);
    entry->pic.release(); // breaks the cycle entry -> picture -> entry

    AMem<Pic> unused = Pic::NewPicHSV(u8("U"), 0, false, 0, nullptr, nullptr);
    AMem<Pic> taker = Pic::NewPicHSV(u8("T"), 0, false, 0, nullptr, nullptr);
    // A picture with no index entry has nothing to hand over, so taker stays unused.
    taker->UpdateIndPicForReplace(unused.get());
    EXPECT_FALSE(taker->Used());
}

TEST(PicNil, EmptyHandlesAtLoad) {
    // The nil handles are empty when the program loads.
    EXPECT_FALSE(PicH_NIL);
    EXPECT_FALSE(PicA_NIL);
    (void)PicU_NIL;
}

} // namespace
