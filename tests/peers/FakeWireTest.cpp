// The fake controller's own codec against the shared archive vectors, so the
// peer that checks the library is itself checked by independent bytes.
#include "FakeWire.h"
#include "HexVectors.h"

#include <functional>
#include <gtest/gtest.h>

using lt_peer::WireError;
using lt_peer::WireReader;
using lt_peer::WireWriter;

namespace {

const HexVectors& vectors() {
    static const HexVectors v("archive_vectors.hex");
    return v;
}

// Each case pairs a vector name with the writes that must produce its bytes exactly.
struct WriteCase {
    const char* name;
    const char* vector;
    std::function<void(WireWriter&)> write;
};

TEST(FakeWire, EncoderWritesTheVectors) {
    const WriteCase cases[] = {
        {"count 0", "count_0", [](WireWriter& w) { w.count(0); }},
        {"count 253", "count_253", [](WireWriter& w) { w.count(253); }},
        {"count 254", "count_254", [](WireWriter& w) { w.count(254); }},
        {"count 300", "count_300", [](WireWriter& w) { w.count(300); }},
        {"count 65535", "count_65535", [](WireWriter& w) { w.count(65535); }},
        {"count 65536", "count_65536", [](WireWriter& w) { w.count(65536); }},
        {"count -1", "count_minus1", [](WireWriter& w) { w.count(-1); }},
        {"count -2", "count_minus2", [](WireWriter& w) { w.count(-2); }},
        {"uchar", "uchar_a5", [](WireWriter& w) { w.uchar(0xA5); }},
        {"ushort", "ushort_1234", [](WireWriter& w) { w.ushort(0x1234); }},
        {"ulong", "ulong_12345678", [](WireWriter& w) { w.ulong(0x12345678); }},
        {"float 1", "float_1", [](WireWriter& w) { w.float32(1.0f); }},
        {"float -2.5", "float_minus2_5", [](WireWriter& w) { w.float32(-2.5f); }},
        {"double 1", "double_1", [](WireWriter& w) { w.float64(1.0); }},
        {"bool true", "bool_true", [](WireWriter& w) { w.boolean(true); }},
        {"bool false", "bool_false", [](WireWriter& w) { w.boolean(false); }},
        {"block", "block_abc",
         [](WireWriter& w) {
             w.block({'a', 'b', 'c'});
         }},
        {"empty string", "string_empty", [](WireWriter& w) { w.string(""); }},
        {"version 3 2", "version_3_2", [](WireWriter& w) { w.version(3, 2); }},
        {"version 1 0", "version_1_0", [](WireWriter& w) { w.version(1, 0); }},
        {"no error", "error_none", [](WireWriter& w) { w.error(WireError()); }},
        {"error", "error_2_5_abc",
         [](WireWriter& w) {
             w.error({2, 5, "abc"});
         }},
        {"code 300", "error_code_300",
         [](WireWriter& w) {
             w.error({2, 300, ""});
         }},
        {"code -1", "error_code_minus1",
         [](WireWriter& w) {
             w.error({2, -1, ""});
         }},
        // Only the low 32 bits of a code travel.
        {"code 2^32-2", "error_code_minus2",
         [](WireWriter& w) {
             w.error({2, 0xFFFFFFFEll, ""});
         }},
        {"warning", "error_warn_7_w",
         [](WireWriter& w) {
             w.error({1, 7, "w"});
         }},
        {"fs error", "error_fs_17_empty",
         [](WireWriter& w) {
             w.error({3, 17, ""});
         }},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        WireWriter w;
        c.write(w);
        // Comparing hex text rather than vectors makes a failure print both byte sequences
        // readably.
        EXPECT_EQ(lt_peer::hexText(w.bytes()), lt_peer::hexText(vectors().bytes(c.vector)));
    }
}

TEST(FakeWire, CountsReadEveryForm) {
    const struct {
        const char* vector;
        int32_t value;
    } cases[] = {{"count_0", 0},         {"count_253", 253},     {"count_254", 254},
                 {"count_65535", 65535}, {"count_65536", 65536}, {"count_minus1", -1},
                 {"count_minus2", -2},   {"count_5_long16", 5},  {"count_5_long32", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vector);
        std::vector<uint8_t> b = vectors().bytes(c.vector);
        WireReader r(b.data(), b.size());
        EXPECT_EQ(r.count(), c.value);
        EXPECT_FALSE(r.incomplete());
        EXPECT_EQ(r.remaining(), 0u);
    }
}

TEST(FakeWire, ValuesReadBackFromTheVectors) {
    // The bytes go into keep because the reader is built on keep.data(); each call reassigns b, so
    // a reader must be used up before the next call.
    auto reader = [](const char* name, std::vector<uint8_t>& keep) {
        keep = vectors().bytes(name);
        return WireReader(keep.data(), keep.size());
    };
    std::vector<uint8_t> b;
    EXPECT_EQ(reader("ushort_1234", b).ushort(), 0x1234u);
    EXPECT_EQ(reader("ulong_12345678", b).ulong(), 0x12345678u);
    EXPECT_EQ(reader("float_minus2_5", b).float32(), -2.5f);
    EXPECT_EQ(reader("double_1", b).float64(), 1.0);
    // Any nonzero byte reads as true.
    EXPECT_TRUE(reader("bool_07", b).boolean());

    WireReader s = reader("string_abcde_next", b);
    // string(3) returns at most three characters yet moves past the whole string, so the following
    // uchar lands on the next value.
    EXPECT_EQ(s.string(3), "abc"); // the rest of the string is skipped
    EXPECT_EQ(s.uchar(), 0x2Au);

    WireReader blk = reader("block_6_next", b);
    EXPECT_EQ(blk.block(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(blk.uchar(), 0x2Au);

    WireReader skip = reader("skipnext_256_next", b);
    skip.skipBlock();
    EXPECT_EQ(skip.uchar(), 0x2Au);

    // A string count of -1 reads as an empty string and consumes only the count.
    WireReader neg = reader("string_minus1_next", b);
    EXPECT_EQ(neg.string(), "");
    EXPECT_EQ(neg.uchar(), 0x2Au);

    // A version record reads back as two counts, here 3 then 2.
    WireReader v = reader("version_3_2", b);
    EXPECT_EQ(v.count(), 3);
    EXPECT_EQ(v.count(), 2);
}

TEST(FakeWire, ErrorRecordsRead) {
    const struct {
        const char* vector;
        WireError record;
    } cases[] = {
        {"error_none", {0, 0, ""}},       {"error_2_5_abc", {2, 5, "abc"}},
        {"error_code_300", {2, 300, ""}}, {"error_code_minus2", {2, -2, ""}},
        {"error_warn_7_w", {1, 7, "w"}},  {"error_fs_17_text", {3, 17, "Filesystem error (17)!"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vector);
        std::vector<uint8_t> b = vectors().bytes(c.vector);
        WireReader r(b.data(), b.size());
        // invalid starts opposite to the value expected, so the check shows error() actually wrote
        // it.
        bool invalid = true;
        EXPECT_EQ(r.error(&invalid), c.record);
        EXPECT_FALSE(invalid);
        EXPECT_FALSE(r.incomplete());
    }
    // Levels 4 and below 0 are outside the known levels and must set the invalid flag.
    for (const char* name : {"error_level4_next", "error_level_negative_next"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> b = vectors().bytes(name);
        WireReader r(b.data(), b.size());
        bool invalid = false;
        r.error(&invalid);
        EXPECT_TRUE(invalid);
    }
}

TEST(FakeWire, ShortDataIsIncompleteAndNeverReadPast) {
    // For each vector the reader must stop early, flag incomplete and keep its position within the
    // data, even when a count announces more bytes than exist.
    for (const char* name : {"cut_count_fe", "error_truncated", "error_hostile_count"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> b = vectors().bytes(name);
        // A copy of exactly the vector's size, so ASan sees any read past it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
        std::copy(b.begin(), b.end(), exact.get());
        WireReader r(exact.get(), b.size());
        if (std::string(name) == "cut_count_fe")
            EXPECT_EQ(r.count(), 0);
        else
            r.error();
        EXPECT_TRUE(r.incomplete());
        EXPECT_LE(r.position(), b.size());
    }
}

} // namespace
