// Every value encoding against the shared vectors: encoders write exactly the
// vector's bytes; decoders read them back under many transport chunk sizes
// and read-buffer sizes (so counts and values split across refills).
#include "ArchiveVectors.h"
#include "CError.h"
#include "LArchiveXString.h"
#include "ScriptedArchive.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using archive_vectors::bytes;

// Sets level, code and message directly instead of through a Create helper, so a row can encode
// pairs no factory call here builds, such as level 9 or a code above 32 bits.
CError record(uint32_t level, long code, const char* message) {
    CError e;
    e.level = level;
    e.code = code;
    e.message = u8(message);
    return e;
}

// Pairs a shared vector name with one call that must produce exactly that vector's bytes; several
// rows name the same vector to show that different write paths agree byte for byte.
struct EncodeCase {
    const char* vector;
    std::function<void(LArchiveBase&)> write;
};

// Both the zero-terminated form and the length-2 form must give the wide_ab bytes, so the
// terminating zero is never written as a text unit.
const unsigned short kWideAb[] = {0x61, 0x62, 0};

// Rows that share a vector pin down equivalences. A null pointer, an empty text, a zero length and
// a zero-byte Write all give string_empty. A length argument truncates: abcdef with 3 gives
// block_abc. Raw blocks and narrow strings share one encoding. An error code of 2^32+5 encodes
// like 5. CreateFsErr(17) gives different vectors under Write argument 0 and argument 1.
const EncodeCase kEncodes[] = {
    {"count_0", [](LArchiveBase& a) { a.WriteCount(0); }},
    {"count_253", [](LArchiveBase& a) { a.WriteCount(253); }},
    {"count_254", [](LArchiveBase& a) { a.WriteCount(254); }},
    {"count_300", [](LArchiveBase& a) { a.WriteCount(300); }},
    {"count_65535", [](LArchiveBase& a) { a.WriteCount(65535); }},
    {"count_65536", [](LArchiveBase& a) { a.WriteCount(65536); }},
    {"count_minus1", [](LArchiveBase& a) { a.WriteCount(-1); }},
    {"count_minus2", [](LArchiveBase& a) { a.WriteCount(-2); }},
    {"uchar_a5", [](LArchiveBase& a) { a.WriteUChar(0xA5); }},
    {"ushort_1234", [](LArchiveBase& a) { a.WriteUShort(0x1234); }},
    {"ulong_12345678", [](LArchiveBase& a) { a.WriteULong(0x12345678u); }},
    {"uint64_0123456789abcdef", [](LArchiveBase& a) { a.WriteUInt64(0x0123456789ABCDEFull); }},
    {"float_1", [](LArchiveBase& a) { a.WriteFloat(1.0f); }},
    {"float_minus2_5", [](LArchiveBase& a) { a.WriteFloat(-2.5f); }},
    {"double_1", [](LArchiveBase& a) { a.WriteDouble(1.0); }},
    {"bool_true", [](LArchiveBase& a) { a.WriteBool(true); }},
    {"bool_false", [](LArchiveBase& a) { a.WriteBool(false); }},
    {"boolean_minus5", [](LArchiveBase& a) { a.WriteBoolean(-5); }},
    {"block_abc", [](LArchiveBase& a) { a.Write("abc", 3); }},
    {"block_abc", [](LArchiveBase& a) { a.WriteString(u8("abc")); }},
    {"block_abc", [](LArchiveBase& a) { a.WriteString(u8("abcdef"), 3); }},
    {"block_abc", [](LArchiveBase& a) { a.WriteString(XAString<unsigned char>(u8("abc"))); }},
    {"string_empty",
     [](LArchiveBase& a) { a.WriteString(static_cast<const unsigned char*>(nullptr)); }},
    {"string_empty", [](LArchiveBase& a) { a.WriteString(u8("")); }},
    {"string_empty", [](LArchiveBase& a) { a.WriteString(u8("abc"), 0); }},
    {"string_empty", [](LArchiveBase& a) { a.Write("abc", 0); }},
    {"wide_ab", [](LArchiveBase& a) { a.WriteString(kWideAb); }},
    {"wide_ab", [](LArchiveBase& a) { a.WriteString(kWideAb, 2); }},
    {"wide_ab", [](LArchiveBase& a) { a.WriteString(XAString<unsigned short>(kWideAb)); }},
    {"wide_ab", [](LArchiveBase& a) { a.WriteString(XHString<unsigned short>(kWideAb)); }},
    {"wide_ab", [](LArchiveBase& a) { a.WriteString(XHStringA<unsigned short>(kWideAb)); }},
    {"block_abc", [](LArchiveBase& a) { a.WriteString(XHString<unsigned char>(u8("abc"))); }},
    {"block_abc", [](LArchiveBase& a) { a.WriteString(XHStringA<unsigned char>(u8("abc"))); }},
    {"string_empty", [](LArchiveBase& a) { a.WriteString(XHString<unsigned char>()); }},
    {"wide_empty",
     [](LArchiveBase& a) { a.WriteString(static_cast<const unsigned short*>(nullptr)); }},
    {"wide_empty", [](LArchiveBase& a) { a.WriteString(XAString<unsigned short>()); }},
    {"version_3_2", [](LArchiveBase& a) { a.WriteVersion(3, 2); }},
    {"version_0_0", [](LArchiveBase& a) { a.WriteVersion(0, 0); }},
    {"error_none", [](LArchiveBase& a) { CError().Write(a, 0); }},
    {"error_2_5_abc", [](LArchiveBase& a) { record(2, 5, "abc").Write(a, 0); }},
    {"error_2_5_abc", [](LArchiveBase& a) { record(2, (1L << 32) + 5, "abc").Write(a, 0); }},
    {"error_code_300", [](LArchiveBase& a) { record(2, 300, "").Write(a, 0); }},
    {"error_code_minus1", [](LArchiveBase& a) { record(2, -1, "").Write(a, 0); }},
    {"error_warn_7_w", [](LArchiveBase& a) { CError::CreateWarn("w", 7).Write(a, 0); }},
    {"error_fs_17_empty", [](LArchiveBase& a) { CError::CreateFsErr(17).Write(a, 0); }},
    {"error_fs_17_text", [](LArchiveBase& a) { CError::CreateFsErr(17).Write(a, 1); }},
    {"error_write_invalid_9", [](LArchiveBase& a) { record(9, 9, "x").Write(a, 0); }},
};

// Runs each row through a scripted transport at three write buffer sizes and then into a string
// archive, so both back ends are held to the same bytes.
TEST(ArchiveVectors, EncodersWriteTheVectorBytes) {
    for (const EncodeCase& c : kEncodes) {
        // 8 is the smallest write buffer the value codecs accept, as the death test shows. The odd
        // size 13 moves where each flush falls relative to value boundaries.
        for (int wsize : {8, 13, 1024}) {
            SCOPED_TRACE(std::string(c.vector) + " write buffer " + std::to_string(wsize));
            // No input, transport chunk 1, no read buffer, and a write buffer of wsize bytes.
            ScriptedArchive a({}, 1, 0, wsize);
            c.write(a);
            // Flush sends the bytes still held in the write buffer; without it a short encoding
            // would never reach written.
            a.Flush();
            EXPECT_EQ(a.written, bytes(c.vector));
            // The position must equal the vector length exactly; a stray or duplicated byte shows
            // up here even when written happens to match.
            EXPECT_EQ(a.ArchivePos(), static_cast<int>(bytes(c.vector).size()));
            EXPECT_EQ(a.err.level, 0u);
        }
        // This trace lives to the end of the loop body, so it labels failures from the string
        // archive path only.
        SCOPED_TRACE(std::string(c.vector) + " string archive");
        LArchiveXString<XAString<unsigned char>> s;
        // The string archive must be opened for writing before the row writes. Its size and Data
        // are then checked without a Flush, so its writes must reach the content directly.
        ASSERT_TRUE(s.OpenForWrite(0));
        c.write(s);
        EXPECT_EQ(s.GetFileSize(), static_cast<int>(bytes(c.vector).size()));
        // The content can be larger than what was written, since capacity starts at 1024, so Size
        // and not the text's length bounds the copy.
        Bytes got(s.Data().text(), s.Data().text() + s.Size());
        EXPECT_EQ(got, bytes(c.vector));
    }
}

// Pairs a vector with a check that reads it. The driver then requires the whole vector to be
// taken, so a check that reads only part of an item must still leave the archive past its end.
struct DecodeCase {
    const char* vector;
    std::function<void(LArchiveBase&)> check;
};

// Some vectors are only decoded. count_5_long16 and count_5_long32 must both read as 5, and
// bool_07 must read as true and as ReadBoolean 1. The _next vectors end with 0x2A, which a check
// reads to prove that a capped read skipped the rest of its item.
const DecodeCase kDecodes[] = {
    {"count_0", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 0); }},
    {"count_253", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 253); }},
    {"count_254", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 254); }},
    {"count_300", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 300); }},
    {"count_65535", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 65535); }},
    {"count_65536", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 65536); }},
    {"count_minus1", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), -1); }},
    {"count_minus2", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), -2); }},
    {"count_5_long16", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 5); }},
    {"count_5_long32", [](LArchiveBase& a) { EXPECT_EQ(a.ReadCount(), 5); }},
    {"uchar_a5", [](LArchiveBase& a) { EXPECT_EQ(a.ReadUChar(), 0xA5); }},
    {"ushort_1234", [](LArchiveBase& a) { EXPECT_EQ(a.ReadUShort(), 0x1234); }},
    {"ulong_12345678", [](LArchiveBase& a) { EXPECT_EQ(a.ReadULong(), 0x12345678u); }},
    {"uint64_0123456789abcdef",
     [](LArchiveBase& a) { EXPECT_EQ(a.ReadUInt64(), 0x0123456789ABCDEFull); }},
    {"float_1", [](LArchiveBase& a) { EXPECT_EQ(a.ReadFloat(), 1.0f); }},
    {"float_minus2_5", [](LArchiveBase& a) { EXPECT_EQ(a.ReadFloat(), -2.5f); }},
    {"double_1", [](LArchiveBase& a) { EXPECT_EQ(a.ReadDouble(), 1.0); }},
    {"bool_true", [](LArchiveBase& a) { EXPECT_TRUE(a.ReadBool()); }},
    {"bool_false", [](LArchiveBase& a) { EXPECT_FALSE(a.ReadBool()); }},
    {"bool_07", [](LArchiveBase& a) { EXPECT_TRUE(a.ReadBool()); }},
    {"bool_07", [](LArchiveBase& a) { EXPECT_EQ(a.ReadBoolean(), 1); }},
    {"block_abc",
     [](LArchiveBase& a) {
         // The fourth zeroed byte gives EXPECT_STREQ a terminator after the three raw bytes, which
         // Read itself does not add.
         char d[4] = {};
         EXPECT_EQ(a.Read(d, 3), 3);
         EXPECT_STREQ(d, "abc");
     }},
    {"block_abc",
     [](LArchiveBase& a) {
         XAString<unsigned char> t;
         // With no limit, Read takes the whole block into the string.
         a.Read(t);
         EXPECT_EQ(str(t), "abc");
     }},
    {"block_abc",
     [](LArchiveBase& a) {
         XAString<unsigned char> t;
         // With a limit of 2 the call still returns the stored length 3 and keeps "ab". The
         // driver's position check shows that the third byte is skipped, not left for the next
         // read.
         EXPECT_EQ(a.Read(t, 2), 3);
         EXPECT_EQ(str(t), "ab");
     }},
    {"block_abc",
     [](LArchiveBase& a) {
         // Eight bytes for a limit of 7 leaves room for the terminator that ReadString writes
         // after the 3 bytes.
         unsigned char d[8];
         EXPECT_EQ(a.ReadString(d, 7), 3);
         EXPECT_STREQ(reinterpret_cast<char*>(d), "abc");
     }},
    {"block_abc",
     [](LArchiveBase& a) { EXPECT_EQ(a.ReadString(static_cast<unsigned char*>(nullptr), 7), 0); }},
    {"block_abc", [](LArchiveBase& a) { a.SkipNext(); }},
    {"string_abcde_next",
     [](LArchiveBase& a) {
         XAString<unsigned char> t;
         // Unlike Read with a limit, ReadString returns the number of units kept, here 3 of the 5
         // stored.
         EXPECT_EQ(a.ReadString(t, 3), 3);
         EXPECT_EQ(str(t), "abc");
         // Reading 0x2A next shows that "de" was skipped over.
         EXPECT_EQ(a.ReadUChar(), 0x2A);
     }},
    {"block_6_next",
     [](LArchiveBase& a) {
         unsigned char d[4];
         // Up to 4 bytes of the block are kept, and the return value is the 4 taken. The 0x2A read
         // afterwards shows that the block's remaining bytes were skipped.
         EXPECT_EQ(a.ReadMinMaxLimit(d, 0, 4), 4);
         EXPECT_EQ(d[3], 4);
         EXPECT_EQ(a.ReadUChar(), 0x2A);
     }},
    {"skipnext_256_next",
     [](LArchiveBase& a) {
         // SkipNext passes over the next item as a unit and leaves the byte that follows it.
         a.SkipNext();
         EXPECT_EQ(a.ReadUChar(), 0x2A);
     }},
    {"wide_ab",
     [](LArchiveBase& a) {
         // Three units for a limit of 2: ReadString writes the two units and then a zero
         // terminator at d[2].
         unsigned short d[3];
         EXPECT_EQ(a.ReadString(d, 2), 2);
         EXPECT_EQ(d[0], 0x61);
         EXPECT_EQ(d[1], 0x62);
         EXPECT_EQ(d[2], 0);
     }},
    {"wide_ab",
     [](LArchiveBase& a) {
         XAString<unsigned short> t;
         // A limit above the stored length takes everything and returns the stored length 2.
         EXPECT_EQ(a.ReadString(t, 100), 2);
         ASSERT_EQ(t.length(), 2);
         EXPECT_EQ(t[0], 0x61);
         EXPECT_EQ(t[1], 0x62);
     }},
    {"wide_ab",
     [](LArchiveBase& a) { EXPECT_EQ(a.ReadString(static_cast<unsigned short*>(nullptr), 2), 0); }},
    {"wide_ab",
     [](LArchiveBase& a) {
         XHStringA<unsigned short> t;
         EXPECT_EQ(a.ReadString(t, 100), 2);
         ASSERT_EQ(t.length(), 2);
         EXPECT_EQ(t.text()[1], 0x62);
         // The XHStringA destination must also be zero-terminated right after its two units.
         EXPECT_EQ(t.text()[2], 0);
     }},
    {"wide_ab",
     [](LArchiveBase& a) {
         XHString<unsigned short> t;
         // A limit of 1 keeps only the first unit. The copy into XHStringA exposes the length and
         // text for the checks.
         EXPECT_EQ(a.ReadString(t, 1), 1);
         XHStringA<unsigned short> v(t);
         ASSERT_EQ(v.length(), 1);
         EXPECT_EQ(v.text()[0], 0x61);
     }},
    {"string_abcde_next",
     [](LArchiveBase& a) {
         XHStringA<unsigned char> t;
         EXPECT_EQ(a.ReadString(t, 4), 4);
         EXPECT_STREQ(reinterpret_cast<const char*>(t.text()), "abcd");
         XHString<unsigned char> h;
         // Assigning the filled XHStringA to an XHString only exercises the conversion; nothing is
         // checked on h.
         h = t;
         EXPECT_EQ(a.ReadUChar(), 0x2A);
     }},
    {"string_abcde_next",
     [](LArchiveBase& a) {
         XHString<unsigned char> t;
         // A limit of 10 on a 5-byte text returns 5 and keeps all five bytes.
         EXPECT_EQ(a.ReadString(t, 10), 5);
         EXPECT_EQ(t.length(), 5);
         EXPECT_EQ(a.ReadUChar(), 0x2A);
     }},
    {"string_abcde_next",
     [](LArchiveBase& a) {
         EXPECT_EQ(a.ReadCount(), 5);
         // The count is read separately, followed by exactly that many raw bytes. The next byte
         // being 0x2A shows that no terminator is stored after a narrow text.
         XHStringA<unsigned char> t = a.ReadRawHStringA(5);
         EXPECT_STREQ(reinterpret_cast<const char*>(t.text()), "abcde");
         EXPECT_EQ(a.ReadUChar(), 0x2A);
     }},
    {"wide_empty",
     [](LArchiveBase& a) {
         XAString<unsigned short> t;
         // An empty wide text returns 0 and leaves the destination empty.
         EXPECT_EQ(a.ReadString(t, 100), 0);
         EXPECT_EQ(t.length(), 0);
     }},
    {"version_3_2",
     [](LArchiveBase& a) {
         int v = 0, c = 0;
         // Accepts version 3 with compatibility 2 and stores both. They stay readable afterwards
         // through VersionL and CompatibilityL.
         EXPECT_TRUE(a.ReadVersionL(3, 3, v, c));
         EXPECT_EQ(v, 3);
         EXPECT_EQ(c, 2);
         EXPECT_EQ(a.VersionL(), 3);
         EXPECT_EQ(a.CompatibilityL(), 2);
     }},
    {"version_0_0", [](LArchiveBase& a) { EXPECT_TRUE(a.ReadVersionL(1, 0)); }},
    {"version_1_0", [](LArchiveBase& a) { EXPECT_TRUE(a.ReadVersionG(1)); }},
    {"error_none",
     [](LArchiveBase& a) {
         // The check starts from an error-level record so it can show that Read replaces the
         // record outright, rather than following the first-error-wins rules that Set obeys.
         CError e = CError::CreateErr("old", 4);
         e.Read(a);
         EXPECT_EQ(e.level, 0u);
         EXPECT_EQ(e.code, 0);
         EXPECT_TRUE(e.message.empty());
     }},
    {"error_2_5_abc",
     [](LArchiveBase& a) {
         CError e;
         e.Read(a);
         EXPECT_EQ(e.level, 2u);
         EXPECT_EQ(e.code, 5);
         EXPECT_EQ(str(e.message), "abc");
     }},
    {"error_code_300",
     [](LArchiveBase& a) {
         CError e;
         e.Read(a);
         EXPECT_EQ(e.code, 300);
     }},
    {"error_code_minus2",
     [](LArchiveBase& a) {
         CError e;
         e.Read(a);
         EXPECT_EQ(e.code, -2);
     }},
    {"error_fs_17_text",
     [](LArchiveBase& a) {
         CError e;
         e.Read(a);
         EXPECT_EQ(e.level, 3u);
         // After the round trip, GetErr must give the formatted filesystem text for code 17.
         EXPECT_EQ(str(e.GetErr()), "Filesystem error (17)!");
     }},
    {"error_warn_7_w",
     [](LArchiveBase& a) {
         CError e;
         e.Read(a);
         EXPECT_EQ(e.level, 1u);
         EXPECT_EQ(str(e.GetWarn()), "w");
     }},
};

// Reads each row behind a filler prefix under every combination of transport chunk and read buffer
// size, then once more from a string archive that holds only the vector.
TEST(ArchiveVectors, DecodersReadTheVectorsUnderAnySplit) {
    for (const DecodeCase& c : kDecodes) {
        Bytes vec = bytes(c.vector);
        // A prefix read first leaves the vector straddling the read buffer's end.
        for (int prefix : {0, 5, 7}) {
            // The 0xEE filler is read and discarded before the check, so the vector starts at
            // different offsets within the first buffer fill.
            Bytes data(static_cast<size_t>(prefix), 0xEE);
            data.insert(data.end(), vec.begin(), vec.end());
            for (int chunk : {1, 2, 3, 7, 1000}) {
                for (int rsize : {8, 9, 16, 1024}) {
                    SCOPED_TRACE(std::string(c.vector) + " prefix " + std::to_string(prefix) +
                                 " chunk " + std::to_string(chunk) + " buffer " +
                                 std::to_string(rsize));
                    // The arguments are the input, the transport chunk size and the read buffer
                    // size, matching the trace labels.
                    ScriptedArchive a(data, chunk, rsize);
                    // Eight bytes is enough for the largest prefix, 7.
                    unsigned char skip[8];
                    // Min and max equal to the prefix length must deliver all of it. With prefix 0
                    // nothing is read, because a zero max makes no transport call.
                    ASSERT_EQ(a.ReadRaw(skip, prefix, prefix), prefix);
                    c.check(a);
                    EXPECT_EQ(a.err.level, 0u) << str(a.err.message);
                    // consumed counts the bytes the transport handed over; equality shows that the
                    // whole input was delivered.
                    EXPECT_EQ(a.consumed(), data.size());
                    // ArchivePos counts the bytes taken by the reader, not the bytes held by
                    // read-ahead, so this check proves that the row left nothing of the vector
                    // unread.
                    EXPECT_EQ(a.ArchivePos(), static_cast<int>(data.size()));
                    a.expectSaneCalls();
                }
            }
        }
        const Bytes& data = vec;
        SCOPED_TRACE(std::string(c.vector) + " string archive");
        XAString<unsigned char> text(data.data(), static_cast<int>(data.size()));
        // Length -1 opens over the whole text; a positive count would limit it, as
        // OpenForReadClampsTheCountToTheText shows.
        LArchiveXString<XAString<unsigned char>> s(text, -1);
        c.check(s);
        EXPECT_EQ(s.err.level, 0u);
        EXPECT_EQ(s.ArchivePos(), static_cast<int>(data.size()));
    }
}

// Fails for any name in archive_vectors::names() that no encode row, decode row or badInput entry
// mentions, so a vector cannot be added to the shared set without being referenced here.
TEST(ArchiveVectors, EveryVectorIsUsed) {
    std::vector<std::string> used;
    for (const EncodeCase& c : kEncodes)
        used.push_back(c.vector);
    for (const DecodeCase& c : kDecodes)
        used.push_back(c.vector);
    // These names count as used without appearing in either table above.
    const char* badInput[] = {"cut_count_fe",       "block_2_next",
                              "string_minus1_next", "wide_ab_bad_encoding",
                              "wide_huge_count",    "version_1_0",
                              "error_level4_next",  "error_level_negative_next",
                              "error_truncated",    "error_hostile_count",
                              "error_code_minus1",  "bool_07",
                              "wide_minus1_next",   "wide_cut"};
    for (const char* n : badInput)
        used.push_back(n);
    for (const std::string& n : archive_vectors::names())
        EXPECT_NE(std::find(used.begin(), used.end(), n), used.end()) << n << " is never used";
}

} // namespace
