// Bad input: each case gives the value read, the error recorded and where
// the next value starts, under several chunk and buffer sizes.
#include "ArchiveVectors.h"
#include "CError.h"
#include "ScriptedArchive.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using archive_vectors::bytes;

// The message expected wherever the scripted data runs out before a value is complete.
const char kTimeout[] = "UnbufferedReadRaw: Timeout!";

struct Case {
    const char* name;
    const char* vector;
    // read performs the reads under test and renders what they returned as text, so that one
    // string comparison covers both value and side effects.
    std::function<std::string(LArchiveBase&)> read;
    std::string value;
    // The expected err message; an empty message means no error and level 0, anything else level
    // 2.
    std::string error;
    size_t next; // stream offset of the next value
};

// Renders a record as level/code/message, for example 2/9/CError::Read () invalid! for the level-4
// case.
std::string recordText(const CError& e) {
    return std::to_string(e.level) + "/" + std::to_string(e.code) + "/" + str(e.message);
}

const Case kCases[] = {
    {"count cut after FE", "cut_count_fe",
     [](LArchiveBase& a) { return std::to_string(a.ReadCount()); }, "0", kTimeout, 1},
    {"fixed value cut", "cut_count_fe",
     [](LArchiveBase& a) { return std::to_string(a.ReadULong()); }, "0", kTimeout, 0},
    {"block longer than strict max", "block_6_next",
     [](LArchiveBase& a) {
         unsigned char d[4] = {};
         int n = a.Read(d, 4);
         // The digits of d[0] and d[3] are joined with no separator, so "4:14" means four bytes
         // kept with d[0]=1 and d[3]=4. Offset 7 lies past all six bytes, even though only four
         // were kept.
         return std::to_string(n) + ":" + std::to_string(d[0]) + std::to_string(d[3]);
     },
     "4:14", "LArchiveBase::ReadCountMinMax: 6 bytes available, but max 4 bytes expected!", 7},
    {"block shorter than min", "block_2_next",
     [](LArchiveBase& a) {
         unsigned char d[4] = {};
         int n = a.Read(d, 4);
         // Only 2 bytes were delivered, d[1] is 187, and the next value starts at offset 3.
         return std::to_string(n) + ":" + std::to_string(d[1]);
     },
     "2:187", "LArchiveBase::ReadCountMinMax: 2 bytes available, but min 4 bytes required!", 3},
    {"negative string count", "string_minus1_next",
     [](LArchiveBase& a) {
         // t starts as "old" so that the expected empty text shows a negative count clears it.
         XAString<unsigned char> t(reinterpret_cast<const unsigned char*>("old"));
         int n = a.ReadString(t, 100);
         return std::to_string(n) + ":" + str(t);
     },
     "0:", "LArchiveBase::ReadCountMinMax: -1 bytes available, but min 0 bytes required!", 5},
    {"negative string count into a buffer", "string_minus1_next",
     [](LArchiveBase& a) {
         unsigned char d[8] = "old";
         int n = a.ReadString(d, 7);
         // The buffer is emptied as well: d[0] becomes 0.
         return std::to_string(n) + ":" + reinterpret_cast<char*>(d);
     },
     "0:", "LArchiveBase::ReadCountMinMax: -1 bytes available, but min 0 bytes required!", 5},
    {"negative block count skipped", "string_minus1_next",
     [](LArchiveBase& a) {
         // Skipping a block with a negative count records no error, and the next byte reads 42.
         a.SkipNext();
         return std::to_string(a.ReadUChar());
     },
     "42", "", 6},
    {"wide encoding not 0", "wide_ab_bad_encoding",
     [](LArchiveBase& a) {
         XAString<unsigned short> t;
         int n = a.ReadString(t, 10);
         // The two units still arrive even though the encoding is refused.
         return std::to_string(n) + ":" + std::to_string(t[0]) + "," + std::to_string(t[1]);
     },
     "2:97,98", "Invalid encoding while reading WAString!", 6},
    {"wide encoding not 0 into a buffer", "wide_ab_bad_encoding",
     [](LArchiveBase& a) {
         unsigned short d[3];
         int n = a.ReadString(d, 2);
         return std::to_string(n) + ":" + std::to_string(d[0]) + "," + std::to_string(d[1]);
     },
     "2:97,98", "Invalid encoding while reading WString!", 6},
    {"wide encoding not 0 into a handle string", "wide_ab_bad_encoding",
     [](LArchiveBase& a) {
         XHString<unsigned short> t;
         // The message names the kind of target: WAString, WString and WHString each get their own
         // text.
         return std::to_string(a.ReadString(t, 10));
     },
     "2", "Invalid encoding while reading WHString!", 6},
    {"wide count beyond 31 bits into a string", "wide_huge_count",
     [](LArchiveBase& a) {
         XAString<unsigned short> t;
         // A count that does not fit 31 bits yields 0, and reading resumes at offset 8.
         return std::to_string(a.ReadString(t, 10));
     },
     "0", "Invalid count while reading WAString!", 8},
    {"wide count beyond 31 bits", "wide_huge_count",
     [](LArchiveBase& a) {
         unsigned short d[11];
         return std::to_string(a.ReadString(d, 10));
     },
     "0", "Invalid count while reading WString!", 8},
    {"negative wide count into a string", "wide_minus1_next",
     [](LArchiveBase& a) {
         XAString<unsigned short> t;
         std::string got = std::to_string(a.ReadString(t, 10)) + ":";
         got += std::to_string(t.length()) + ":";
         // After the error, reading continues and the byte at offset 5 reads 42.
         return got + std::to_string(a.ReadUChar());
     },
     "0:0:42", "LArchiveBase::ReadCountMinMax: -2 bytes available, but min 0 bytes required!", 6},
    {"negative wide count into a handle string", "wide_minus1_next",
     [](LArchiveBase& a) {
         XHStringA<unsigned short> t;
         // The handle string stops right after the count, at offset 5.
         return std::to_string(a.ReadString(t, 10)) + ":" + std::to_string(t.length());
     },
     "0:0", "LArchiveBase::ReadCountMinMax: -2 bytes available, but min 0 bytes required!", 5},
    {"negative wide count into a buffer", "wide_minus1_next",
     [](LArchiveBase& a) {
         unsigned short d[4] = {7, 7, 7, 7};
         std::string got = std::to_string(a.ReadString(d, 3)) + ":";
         // Into a fixed buffer the same negative count records no error, and d[0] becomes 0.
         return got + std::to_string(d[0]);
     },
     "0:0", "", 5},
    {"wide text cut before its units", "wide_cut",
     [](LArchiveBase& a) {
         // The count of units requested, as for 8-bit texts; the text stays empty.
         XAString<unsigned short> t;
         return std::to_string(a.ReadString(t, 10)) + ":" + std::to_string(t.length());
     },
     "2:0", kTimeout, 2},
    {"version newer", "version_3_2",
     [](LArchiveBase& a) {
         int v = 0, c = 0;
         // The newer version is refused, but v and c are still filled with 3 and 2.
         bool ok = a.ReadVersionL(1, 0, v, c);
         return std::to_string(ok) + ":" + std::to_string(v) + "," + std::to_string(c);
     },
     "0:3,2", "Cannot handle incompatible (newer) format!", 2},
    {"version older", "version_1_0",
     [](LArchiveBase& a) { return std::to_string(a.ReadVersionG(3, 2)); }, "0",
     "Cannot handle incompatible (old) format!", 2},
    {"version global at end of data", "string_empty",
     [](LArchiveBase& a) {
         // Takes the only byte, so the version read that follows finds no data.
         a.ReadUChar();
         // "00": the read returns false and VersionG stays 0.
         return std::to_string(a.ReadVersionG(1)) + std::to_string(a.VersionG());
     },
     "00", kTimeout, 1},
    {"version local at end of data", "string_empty",
     [](LArchiveBase& a) {
         a.ReadUChar();
         // Renders 1 although the timeout error is recorded.
         return std::to_string(a.ReadVersionL(1));
     },
     "1", kTimeout, 1},
    {"error level 4", "error_level4_next",
     [](LArchiveBase& a) {
         // Starts as a warning with code 9; the bad level replaces level and message but keeps the
         // code, and only the level byte is consumed.
         CError e = CError::CreateWarn("w", 9);
         e.Read(a);
         return recordText(e);
     },
     "2/9/CError::Read () invalid!", "CError::Read () invalid!", 1},
    {"error level negative", "error_level_negative_next",
     [](LArchiveBase& a) {
         CError e;
         e.Read(a);
         // After the bad level, reading goes on, and the byte at offset 5 reads 42.
         return recordText(e) + ":" + std::to_string(a.ReadUChar());
     },
     "2/0/CError::Read () invalid!:42", "CError::Read () invalid!", 6},
    {"error record truncated", "error_truncated",
     [](LArchiveBase& a) {
         CError e;
         e.Read(a);
         // The fields that arrived are kept: code 5 and the message "a".
         return recordText(e);
     },
     "2/5/a", kTimeout, 4},
    {"error record with code -1", "error_code_minus1",
     [](LArchiveBase& a) {
         CError e;
         e.Read(a);
         // A code of -1 is read as it stands, with no error.
         return recordText(e);
     },
     "2/-1/", "", 7},
    {"hostile message count", "error_hostile_count",
     [](LArchiveBase& a) {
         CError e;
         e.Read(a);
         // The message "abc" is read before the data runs out; HostileCountNeverSizesAnAllocation
         // checks the read sizes.
         return recordText(e);
     },
     "2/0/abc", kTimeout, 10},
    {"error record cut before its first byte", "string_empty",
     [](LArchiveBase& a) {
         a.ReadUChar();
         CError e = CError::CreateErr("old", 1);
         // "old" and code 1 are replaced by 0/0/"" once the record finds nothing to read.
         e.Read(a);
         return recordText(e);
     },
     "0/0/", kTimeout, 1},
};

TEST(ArchiveBadInput, ValueErrorAndNextPosition) {
    for (const Case& c : kCases) {
        // Every case runs under each of nine chunk and buffer size pairs, with a fresh archive
        // each time, so results must not depend on how the bytes arrive.
        for (int chunk : {1, 3, 1000}) {
            for (int rsize : {8, 16, 1024}) {
                SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk) + " buffer " +
                             std::to_string(rsize));
                ScriptedArchive a(bytes(c.vector), chunk, rsize);
                EXPECT_EQ(c.read(a), c.value);
                EXPECT_EQ(str(a.err.message), c.error);
                EXPECT_EQ(a.err.level, c.error.empty() ? 0u : 2u);
                EXPECT_EQ(a.consumed(), c.next);
                // Also checks each call the archive made on its transport.
                a.expectSaneCalls();
            }
        }
    }
}

TEST(ArchiveBadInput, HostileCountNeverSizesAnAllocation) {
    ScriptedArchive a(bytes("error_hostile_count"), 1000, 1024);
    CError e;
    e.Read(a);
    // Every request to the transport is what the reader allocated for it.
    for (const ScriptedArchive::Call& c : a.reads)
        EXPECT_LE(c.max, LArchiveBase::kTextChunk);
    // The transport's data is used up completely.
    EXPECT_EQ(a.transportLeft(), 0u);
}

} // namespace
