// The string archive's growth, reads, seeks and close; the file archive's
// fixed answers.
#include "LArchiveXString.h"
#include "LArchiveFile.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using XArchive = LArchiveXString<XAString<unsigned char>>;

// Builds the byte string from a zero-terminated literal.
XAString<unsigned char> text(const char* s) {
    return XAString<unsigned char>(reinterpret_cast<const unsigned char*>(s));
}

// Capacity starts at 1024. A 3000-byte write grows it to twice the needed size, 6000, while the
// file size stays 3000.
TEST(LArchiveXString, LargeWriteGrowsTheContentToTwiceItsSize) {
    XArchive a;
    ASSERT_TRUE(a.OpenForWrite(0));
    EXPECT_EQ(a.Capacity(), 1024);
    std::vector<unsigned char> bytes(3000, 0x5A);
    a.WriteRaw(bytes.data(), 3000);
    EXPECT_EQ(a.Capacity(), 6000);
    EXPECT_EQ(a.GetFileSize(), 3000);
}

// By the 2049th byte the capacity is 4096, and it still holds all 3000 bytes at the end.
TEST(LArchiveXString, BytewiseWritesGrowOnceAtTheSecondBlock) {
    XArchive a;
    ASSERT_TRUE(a.OpenForWrite(0));
    for (int i = 0; i < 3000; ++i) {
        a.WriteUChar(static_cast<unsigned char>(i));
        if (i == 2048) {
            EXPECT_EQ(a.Capacity(), 4096);
        }
    }
    EXPECT_EQ(a.GetFileSize(), 3000);
    EXPECT_EQ(a.Capacity(), 4096);
    EXPECT_EQ(a.Data()[2999], static_cast<unsigned char>(2999));
}

TEST(LArchiveXString, ReadPastTheEnd) {
    XArchive a(text("0123456789"), -1);
    unsigned char d[12];
    // Asking for 12 of 10 bytes returns the 10 there are and records end of file.
    EXPECT_EQ(a.ReadRaw(d, 12, 12), 10);
    EXPECT_EQ(str(a.err.message), "UnbufferedReadRaw: End of file!");
}

// A count above the text length is clamped to the 3 bytes available. A count of 2 limits a 6-byte
// text to 2 with no error, because the min of 1 is met.
TEST(LArchiveXString, OpenForReadClampsTheCountToTheText) {
    XArchive a(text("abc"), 100);
    unsigned char d[8];
    EXPECT_EQ(a.ReadRaw(d, 1, 8), 3);
    XArchive b(text("abcdef"), 2);
    EXPECT_EQ(b.ReadRaw(d, 1, 8), 2);
    EXPECT_EQ(b.err.level, 0u);
}

// Seeking 5 back from position 3 clamps to 0 and records an invalid-position error; the next read
// starts at the first byte.
TEST(LArchiveXString, SeekBeforeTheStartClamps) {
    XArchive a(text("0123456789"), -1);
    unsigned char d[3];
    a.ReadRaw(d, 3, 3);
    EXPECT_EQ(a.SeekRel(-5), 0);
    EXPECT_EQ(str(a.err.message), "LArchiveXString::Invalid seek position!");
    EXPECT_EQ(a.ArchivePos(), 0);
    EXPECT_EQ(a.ReadUChar(), '0');
}

// After two single-byte reads, the 12 bytes are buffered with 10 left. SeekRel(2) moves from 2 to
// 4 inside the buffer without touching DataPosition. Later, SeekRel(100) from 2 clamps to the end,
// 12, and records an error.
TEST(LArchiveXString, SeekInsideTheBlockLeavesTheContentPosition) {
    XArchive a(text("0123456789ab"), -1);
    EXPECT_EQ(a.ReadUChar(), '0');
    EXPECT_EQ(a.ReadUChar(), '1');
    ASSERT_EQ(a.ReadDataAvail(), 10);
    int content = a.DataPosition();
    EXPECT_EQ(a.SeekRel(2), 4);
    EXPECT_EQ(a.DataPosition(), content);
    EXPECT_EQ(a.ReadUChar(), '4');
    EXPECT_EQ(a.SeekTo(1), 1);
    EXPECT_EQ(a.ReadUChar(), '1');
    EXPECT_EQ(a.SeekRel(100), 12);
    EXPECT_EQ(str(a.err.message), "LArchiveXString::Invalid seek position!");
}

// Seeking back 4 from 6 and writing 2 bytes overwrites bytes 2 and 3. The size stays 6 and the
// position ends at 4.
TEST(LArchiveXString, WriteAfterBackwardSeekOverwrites) {
    XArchive a;
    ASSERT_TRUE(a.OpenForWrite(0));
    a.WriteRaw("abcdef", 6);
    EXPECT_EQ(a.SeekRel(-4), 2);
    a.WriteRaw("XY", 2);
    EXPECT_EQ(a.GetFileSize(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.Data().text()), 6), "abXYef");
    EXPECT_EQ(a.ArchivePos(), 4);
    EXPECT_EQ(a.err.level, 0u);
}

// Replacing the block buffer keeps the position. A writer continues after "abc". On a reader, the
// bytes that were buffered but unread are read again from the content.
TEST(LArchiveXString, NewBlockOnAnOpenArchiveTakesTheOldOnesRole) {
    XArchive w;
    ASSERT_TRUE(w.OpenForWrite(0));
    w.WriteRaw("abc", 3);
    ASSERT_TRUE(w.ReallocateBlockBuffer(2048));
    EXPECT_EQ(w.ArchivePos(), 3);
    w.WriteUChar('d');
    EXPECT_EQ(w.GetFileSize(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.Data().text()), 4), "abcd");

    XArchive r(text("0123456789"), -1);
    EXPECT_EQ(r.ReadUChar(), '0');
    ASSERT_TRUE(r.ReallocateBlockBuffer(0));
    EXPECT_EQ(r.ArchivePos(), 1);
    EXPECT_EQ(r.ReadUChar(), '1'); // the unread bytes come again from the content
    unsigned char d[8];
    EXPECT_EQ(r.ReadRaw(d, 8, 8), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 8), "23456789");
    EXPECT_EQ(r.err.level, 0u);
}

// Close empties the content and resets the position, and the archive can be reopened for reading.
// Reading past the end of "xy" leaves an error, so the second Close returns false.
TEST(LArchiveXString, CloseAndReopen) {
    XArchive a;
    ASSERT_TRUE(a.OpenForWrite(0));
    a.WriteRaw("abc", 3);
    EXPECT_TRUE(a.Close(false));
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.ArchivePos(), 0);
    EXPECT_TRUE(a.Data().empty());
    ASSERT_TRUE(a.OpenForRead(text("xy"), -1));
    EXPECT_EQ(a.ReadUChar(), 'x');
    a.ReadUChar();
    a.ReadUChar();
    EXPECT_FALSE(a.Close(false)); // the end-of-file error stays in the record
}

// A reading archive shares the caller's storage rather than holding its own copy, and it reports
// itself seekable with the text's length as its size.
TEST(LArchiveXString, ReadSharesTheCallersString) {
    XAString<unsigned char> t = text("shared");
    XArchive a(t, -1);
    EXPECT_EQ(a.Data().data(), t.data());
    EXPECT_TRUE(a.Seekable());
    EXPECT_EQ(a.GetFileSize(), 6);
}

// Writing to a shared content copies it first, so the caller's text is unchanged. A copy of Data
// taken before later writes keeps the old bytes, while the archive's content gets the new ones.
TEST(LArchiveXString, WritingNeverChangesASharedContent) {
    XAString<unsigned char> callers = text("abcdef");
    XArchive a(callers, -1);
    a.SetReadBuffer(nullptr, 0);
    a.WriteRaw("XY", 2); // straight to the content at position 0
    EXPECT_EQ(str(callers), "abcdef");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.Data().text()), 6), "XYcdef");

    XArchive w;
    ASSERT_TRUE(w.OpenForWrite(0));
    w.WriteRaw("12", 2);
    w.Flush();
    XAString<unsigned char> taken = w.Data();
    w.WriteRaw("34", 2);
    w.Flush();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken.text()), 4),
              std::string("12\0\0", 4));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.Data().text()), 4), "1234");
}

// Without an open call, raw reads report end of file and raw writes still land in the content.
TEST(LArchiveXString, UnopenedRawOperationsGoToTheContent) {
    XArchive a;
    unsigned char d[1];
    EXPECT_EQ(a.ReadRaw(d, 1, 1), 0);
    EXPECT_EQ(str(a.err.message), "UnbufferedReadRaw: End of file!");
    a.WriteRaw("ab", 2);
    EXPECT_EQ(a.Size(), 2);
}

// A 200000-byte text written with one WriteString comes back whole under an effectively unlimited
// limit, followed by the 0x2A after it.
TEST(LArchiveXString, TextsLongerThanTheFirstChunkGrowAsTheyArrive) {
    std::string big(200000, 'q');
    big[0] = 'a';
    big[199999] = 'z';
    XArchive w;
    ASSERT_TRUE(w.OpenForWrite(0));
    w.WriteString(reinterpret_cast<const unsigned char*>(big.c_str()));
    w.WriteUChar(0x2A);
    w.Flush();
    XArchive r(w.Data(), w.Size());
    XAString<unsigned char> t;
    EXPECT_EQ(r.ReadString(t, 0x7fffffff), 200000);
    EXPECT_EQ(str(t), big);
    EXPECT_EQ(r.ReadUChar(), 0x2A);
    EXPECT_EQ(r.err.level, 0u);

    XArchive cut(w.Data(), 150000); // the text's bytes end early
    // Even when the input is cut short, the return value is the stored length 200000, not the
    // number of bytes that arrived.
    EXPECT_EQ(cut.ReadString(t, 0x7fffffff), 200000);
    EXPECT_EQ(t.length(), 150000 - 5); // what arrived after the 5 count bytes
    EXPECT_EQ(str(cut.err.message), "UnbufferedReadRaw: End of file!");
}

// For the calls shown, the file archive gives fixed answers: opens fail, transfers move 0 bytes,
// seeks stay at 0, Close succeeds, ReadFile returns empty, and no error is recorded.
TEST(LArchiveFile, EveryOperationGivesItsFixedAnswer) {
    LArchiveFile f(reinterpret_cast<const unsigned char*>("pic.pic"), LArchiveFile::eRead, true);
    EXPECT_FALSE(
        f.Open(reinterpret_cast<const unsigned char*>("/tmp/x"), LArchiveFile::eWrite, true));
    EXPECT_FALSE(f.Open(nullptr, true, true));
    unsigned char d[4];
    EXPECT_EQ(f.UnbufferedReadRaw(d, 1, 4), 0);
    EXPECT_EQ(f.UnbufferedSkipRaw(1, 4), 0);
    EXPECT_EQ(f.UnbufferedWriteRaw(d, 4), 0);
    EXPECT_EQ(f.GetFileSize(), 0);
    EXPECT_TRUE(f.Seekable());
    EXPECT_EQ(f.SeekRel(10), 0);
    EXPECT_TRUE(f.Close(true));
    EXPECT_TRUE(f.ReadFile().empty());
    EXPECT_TRUE(f.ReadFile(reinterpret_cast<const unsigned char*>("x")).empty());
    EXPECT_EQ(f.err.level, 0u);
}

} // namespace
