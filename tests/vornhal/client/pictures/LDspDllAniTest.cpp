// The animation list's archive form against hand-made bytes, its refusals
// and its text conversions.
#include "LDspDllAni.h"
#include "AllocationProbe.h"
#include "ArchiveArray.h"
#include "PictureTestSupport.h"

#include <algorithm>

namespace {

// Wraps a C string, passed through u8, as the byte string type that the animation's name and entry
// texts hold.
XAString<unsigned char> text(const char* s) {
    return XAString<unsigned char>(u8(s));
}

// Builds an animation in memory, appending the entries in the order given, so entry i of the
// result matches pair i.
LDspDllAni make(const char* name, std::vector<std::pair<const char*, const char*>> entries) {
    LDspDllAni ani;
    ani.name = text(name);
    for (const auto& e : entries)
        ani.entries.AddLast(LDspDllAniName(text(e.first), text(e.second)));
    return ani;
}

// One golden case: the vector to look up, and the animation name and catalog/picture pairs that
// its bytes encode.
struct Golden {
    const char* vector;
    const char* name;
    std::vector<std::pair<const char*, const char*>> entries;
};
// The code page case splits each literal after its hex escape, because "\x81A" would be read as a
// single escape that swallows the letter.
const Golden kGolden[] = {
    {"ani_empty", "", {}},
    {"ani_a_one_empty_entry", "A", {{"", ""}}},
    {"ani_loop_two_entries", "LOOP", {{"CAT", "P1"}, {"CAT", "P2"}}},
    {"ani_code_page",
     "\x81"
     "A",
     {{"\x84"
       "B",
       "\x94"
       "C"}}},
};

TEST(LDspDllAni, WritesTheGoldenBytes) {
    for (const Golden& c : kGolden) {
        SCOPED_TRACE(c.vector);
        LDspDllAni ani = make(c.name, c.entries);
        EXPECT_EQ(written([&](LArchiveBase& a) { ani.WriteObject(a); }),
                  animation_vectors().bytes(c.vector));
    }
}

TEST(LDspDllAni, ReadsTheGoldenBytes) {
    for (const Golden& c : kGolden) {
        SCOPED_TRACE(c.vector);
        const Bytes bytes = animation_vectors().bytes(c.vector);
        XArchive a(as_text(bytes), -1);
        AMem<LDspDllAni> ani = LDspDllAni::ReadObjectA(a);
        ASSERT_TRUE(ani) << str(a.err.message);
        // Reading must stop exactly at the end of the vector, and the handle must hold a single
        // object.
        EXPECT_EQ(a.ArchivePos(), static_cast<int>(bytes.size()));
        EXPECT_EQ(ani.elements(), 1);
        EXPECT_EQ(str(ani->name), c.name);
        ASSERT_EQ(ani->entries.count(), static_cast<int>(c.entries.size()));
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(str(ani->entries[static_cast<int>(i)].catalog), c.entries[i].first);
            EXPECT_EQ(str(ani->entries[static_cast<int>(i)].picture), c.entries[i].second);
        }
    }
}

TEST(LDspDllAni, EmptyArrayWithoutStorageIsCountZero) {
    // An array that held an entry and was then sized back to zero must write the same bytes as the
    // empty animation.
    LDspDllAni ani;
    ani.entries.AddLast(LDspDllAniName());
    ani.entries.size_to(0);
    EXPECT_EQ(written([&](LArchiveBase& a) { ani.WriteObject(a); }),
              animation_vectors().bytes("ani_empty"));
}

TEST(LDspDllAni, NegativeEntryCountGivesNoEntries) {
    XArchive a(as_text(animation_vectors().bytes("ani_negative_count")), -1);
    AMem<LDspDllAni> ani = LDspDllAni::ReadObjectA(a);
    // A negative count reads as no entries, and the error level stays at zero.
    ASSERT_TRUE(ani);
    EXPECT_EQ(ani->entries.count(), 0);
    EXPECT_EQ(a.err.level, 0u);
}

// Refused case: the vector, the expected error text and the archive position where reading stops.
struct Refused {
    const char* vector;
    const char* message;
    int versionBytes; // nothing after the version record is read
};
const Refused kRefused[] = {
    {"ani_newer", "Cannot handle incompatible (newer) format!", 2},
    {"ani_older", "Cannot handle incompatible (old) format!", 6},
};

TEST(LDspDllAni, OtherFormatsAreRefused) {
    for (const Refused& c : kRefused) {
        SCOPED_TRACE(c.vector);
        XArchive a(as_text(animation_vectors().bytes(c.vector)), -1);
        // The position check shows that the refusal comes right after the version record, before
        // the name or count are read.
        EXPECT_FALSE(LDspDllAni::ReadObjectA(a));
        EXPECT_EQ(str(a.err.message), c.message);
        EXPECT_EQ(a.ArchivePos(), c.versionBytes);
    }
}

TEST(LDspDllAni, HugeEntryCountEndsWithTheData) {
    XArchive a(as_text(animation_vectors().bytes("ani_huge_count")), -1);
    // The allocation limit shows that no storage is reserved from the announced count; the read
    // fails only when the data runs out.
    alloc_probe::start();
    AMem<LDspDllAni> ani = LDspDllAni::ReadObjectA(a);
    EXPECT_LT(alloc_probe::stop(), 4096u);
    EXPECT_FALSE(ani);
    EXPECT_EQ(a.err.level, CError::kError);
    EXPECT_EQ(str(a.err.message), "UnbufferedReadRaw: End of file!");
}

TEST(LDspDllAni, ArrayGrowsAsEntriesArrive) {
    // 1000 entries read one by one: all kept, in order.
    Bytes bytes = {0x00, 0x00, 0x00, 0xFE, 0x03, 0xE8}; // version, empty name, count 1000
    // Each entry is a one-letter catalog and an empty picture, length-prefixed as in
    // SharesItsTexts; entry 999 gets 'A' + 999 % 26 = 'A' + 11 = 'L'.
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(0x01);
        bytes.push_back(static_cast<unsigned char>('A' + i % 26));
        bytes.push_back(0x00);
    }
    XArchive a(as_text(bytes), -1);
    AMem<LDspDllAni> ani = LDspDllAni::ReadObjectA(a);
    ASSERT_TRUE(ani) << str(a.err.message);
    ASSERT_EQ(ani->entries.count(), 1000);
    EXPECT_EQ(str(ani->entries[999].catalog), "L");
    EXPECT_EQ(ani->entries.reserve(), 0);
}

TEST(LDspDllAni, OutOfMemoryKeepsTheArchiveInStep) {
    const Bytes bytes = animation_vectors().bytes("ani_loop_two_entries");
    Bytes stream = bytes;
    stream.push_back(0x2A); // the next value after the animation
    XArchive a(as_text(stream), -1);
    LDspDllAni ani;
    // Every entry block is larger than any text block here.
    alloc_probe::fail_from(sizeof(VxBlockHeader) + sizeof(LDspDllAniName));
    // With entry blocks failing, the read reports out of memory and keeps no entries. It still
    // consumes the entries' bytes, so the trailing 0x2A is the next value read.
    ani.ReadObject(a);
    alloc_probe::disarm();
    EXPECT_EQ(str(a.err.message), "HArray: Out of memory!");
    EXPECT_EQ(ani.entries.count(), 0);
    EXPECT_EQ(a.ReadUChar(), 0x2A);

    XArchive b(as_text(bytes), -1);
    alloc_probe::fail_from(sizeof(VxBlockHeader) + sizeof(LDspDllAniName));
    // Through ReadObjectA, the same failure gives an empty handle.
    AMem<LDspDllAni> none = LDspDllAni::ReadObjectA(b);
    alloc_probe::disarm();
    EXPECT_FALSE(none);
}

TEST(LDspDllAni, ConvertsTextsBetweenCodePages) {
    LDspDllAni ani = make("\x81"
                          "A",
                          {{"\x84"
                            "B",
                            "\x94"
                            "C"}});
    // Conversion rewrites the name and both texts of every entry and leaves ASCII letters alone;
    // converting back restores the original bytes.
    ani.ConvertDsp2Host();
    EXPECT_EQ(str(ani.name), "\xFC"
                             "A");
    EXPECT_EQ(str(ani.entries[0].catalog), "\xE4"
                                           "B");
    EXPECT_EQ(str(ani.entries[0].picture), "\xF6"
                                           "C");
    ani.ConvertHost2Dsp();
    EXPECT_EQ(str(ani.name), "\x81"
                             "A");
    EXPECT_EQ(str(ani.entries[0].picture), "\x94"
                                           "C");

    LDspDllAni bare = make("\x81", {});
    bare.ConvertDsp2Host();
    EXPECT_EQ(str(bare.name), "\xFC");
    EXPECT_EQ(bare.entries.count(), 0);
}

TEST(LDspDllAniName, SharesItsTexts) {
    XAString<unsigned char> cat = text("CAT"), pic = text("PIC");
    LDspDllAniName e(cat, pic);
    // The entry shares the texts: cat is now held by the local and by e, and the assignment below
    // adds a third holder of pic.
    EXPECT_EQ(cat.refcnt(), 2);
    LDspDllAniName copy;
    copy = e;
    EXPECT_EQ(pic.refcnt(), 3);
    // Set takes the catalog first, so passing pic and then cat swaps them.
    copy.Set(pic, cat);
    EXPECT_EQ(str(copy.catalog), "PIC");
    // An entry writes each text as one length byte and then its characters, catalog before
    // picture.
    EXPECT_EQ(written([&](LArchiveBase& a) { e.WriteObject(a); }),
              (Bytes{0x03, 'C', 'A', 'T', 0x03, 'P', 'I', 'C'}));
}

TEST(AnimationVectors, EveryVectorIsUsed) {
    // The two vectors read by standalone tests are listed here and the rest come from the tables,
    // so a vector added without a test fails this check.
    std::vector<std::string> used = {"ani_negative_count", "ani_huge_count"};
    for (const Golden& c : kGolden)
        used.push_back(c.vector);
    for (const Refused& c : kRefused)
        used.push_back(c.vector);
    for (const std::string& n : animation_vectors().names())
        EXPECT_NE(std::find(used.begin(), used.end(), n), used.end()) << n << " is never used";
}

} // namespace
