// Buffering, refill and flush rules of the archive, with every transport
// call checked.
#include "ScriptedArchive.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Call = ScriptedArchive::Call;

// The values run 0, 1, 2 and so on, wrapping at 256. Each byte therefore shows its offset mod 256,
// and a misplaced read shows up as a wrong number.
Bytes counting(int n) {
    Bytes b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        b[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    return b;
}

// The count must match before the loop runs, or the loop would index past the recorded calls.
void expectCalls(const ScriptedArchive& a, const std::vector<std::pair<int, int>>& want) {
    ASSERT_EQ(a.reads.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(a.reads[i].min, want[i].first) << "call " << i;
        EXPECT_EQ(a.reads[i].max, want[i].second) << "call " << i;
    }
}

// A 10-byte read with a 16-byte buffer asks the transport for min 10, max 16, which leaves 6
// buffered. The following 30-byte read takes those 6 and then asks for exactly 24 straight into
// the destination instead of refilling the buffer.
TEST(LArchiveBase, ReadRawReadsAheadThenBypassesTheBuffer) {
    ScriptedArchive a(counting(40), 1000, 16);
    unsigned char d[40] = {};
    EXPECT_EQ(a.ReadRaw(d, 10, 10), 10);
    EXPECT_EQ(a.ReadDataAvail(), 6);
    EXPECT_EQ(a.ReadRaw(d + 10, 30, 30), 30);
    expectCalls(a, {{10, 16}, {24, 24}});
    EXPECT_EQ(a.ArchivePos(), 40);
    EXPECT_EQ(Bytes(d, d + 40), counting(40));
}

TEST(LArchiveBase, ReadRawLimits) {
    ScriptedArchive a(counting(20), 1000, 16);
    unsigned char d[8];
    // A zero max returns 0 without any transport call, even though min is 5.
    EXPECT_EQ(a.ReadRaw(d, 5, 0), 0);
    EXPECT_TRUE(a.reads.empty());
    EXPECT_EQ(a.ReadRaw(d, 8, 4), 4); // min above max behaves as min = max
    expectCalls(a, {{4, 16}});
}

// After 14 of 16 buffered bytes have been read, ReadULong needs 4 bytes but has 2. It makes one
// call for min 2, max 14, which is the free buffer space, and gets only the one byte left. It then
// records a timeout and returns 0, and the three bytes starting at 14 stay buffered and
// unconsumed.
TEST(LArchiveBase, ValueReaderAtTheBufferEndRefillsOnceAndConsumesNothingOnShortfall) {
    ScriptedArchive a(counting(17), 1000, 16);
    unsigned char d[14];
    EXPECT_EQ(a.ReadRaw(d, 14, 14), 14); // reads ahead 16
    ASSERT_EQ(a.ReadDataAvail(), 2);
    EXPECT_EQ(a.ReadULong(), 0u);
    EXPECT_EQ(a.reads.back().min, 2);
    EXPECT_EQ(a.reads.back().max, 14);
    EXPECT_EQ(a.reads.back().delivered, 1);
    EXPECT_EQ(a.ReadDataAvail(), 3);
    EXPECT_EQ(a.ReadPtr()[0], 14);
    EXPECT_EQ(str(a.err.message), "UnbufferedReadRaw: Timeout!");
}

TEST(LArchiveBase, SkipRawTakesBufferedBytesFirst) {
    // The transport delivers at most 3 bytes per call.
    ScriptedArchive a(counting(20), 3, 16);
    unsigned char d[1];
    a.ReadRaw(d, 0, 0);
    a.FillBuffer(3);
    ASSERT_EQ(a.ReadDataAvail(), 3);
    // Clearing the recorded calls lets expectCalls see only the skip's calls: the 3 buffered bytes
    // are used first, then exactly the missing 2 are asked for.
    a.reads.clear();
    EXPECT_EQ(a.SkipRaw(5, 5), 5);
    expectCalls(a, {{2, 2}});
    EXPECT_EQ(a.ArchivePos(), 5);
    EXPECT_EQ(a.ReadUChar(), 5);
}

// A 3000-byte skip through a 16-byte buffer must succeed at every chunk size. The next byte, 3000
// mod 256, proves that it landed on the right position.
TEST(LArchiveBase, SkipLongerThanTheBufferRecordsNoError) {
    for (int chunk : {1, 7, 16, 1000}) {
        SCOPED_TRACE(chunk);
        ScriptedArchive a(counting(3001), chunk, 16);
        EXPECT_EQ(a.SkipRaw(3000, 3000), 3000);
        EXPECT_EQ(a.err.level, 0u);
        a.expectSaneCalls();
        EXPECT_EQ(a.ArchivePos(), 3000);
        EXPECT_EQ(a.ReadUChar(), 3000 % 256);
    }
}

TEST(LArchiveBase, SkipWithoutReadBufferUsesScratch) {
    // A read buffer size of 0 means the skip cannot use the archive's buffer, yet it must still
    // land on byte 550 with no error.
    ScriptedArchive a(counting(600), 1000, 0);
    EXPECT_EQ(a.SkipRaw(550, 550), 550);
    EXPECT_EQ(a.err.level, 0u);
    a.expectSaneCalls();
    unsigned char d[2];
    EXPECT_EQ(a.ReadRaw(d, 2, 2), 2);
    EXPECT_EQ(d[0], 550 % 256);
}

TEST(LArchiveBase, FillBufferNeverAsksForMoreThanFits) {
    ScriptedArchive a(counting(100), 1000, 16);
    // Asking for 40 returns only the 16 bytes the buffer holds, and no error is recorded.
    EXPECT_EQ(a.FillBuffer(40), 16);
    a.expectSaneCalls();
    EXPECT_EQ(a.err.level, 0u);
}

// Bytes the transport never delivered are set to 0 on both paths: through the buffer, and, with an
// 8-byte buffer and a 20-byte request, straight into the destination.
TEST(LArchiveBase, ShortReadIsZeroFilled) {
    ScriptedArchive a(counting(4), 1000, 16);
    unsigned char d[10];
    std::fill(d, d + 10, 0xCC);
    EXPECT_EQ(a.ReadRaw(d, 10, 10), 4);
    for (int i = 4; i < 10; ++i)
        EXPECT_EQ(d[i], 0) << i;
    ScriptedArchive big(counting(4), 1000, 8);
    unsigned char e[20];
    std::fill(e, e + 20, 0xCC);
    EXPECT_EQ(big.ReadRaw(e, 20, 20), 4); // straight to the destination
    for (int i = 4; i < 20; ++i)
        EXPECT_EQ(e[i], 0) << i;
}

// Six bytes fit the 8-byte buffer. Three more fill it, so 8 are sent and 1 stays. In b, 20 bytes
// into an empty buffer go out in one call. In c, the pending 2 are sent first and then the 20
// whole. With no write buffer each write goes straight out.
TEST(LArchiveBase, WriteRawFillsFlushesAndBypasses) {
    ScriptedArchive a({}, 1, 0, 8);
    Bytes six = counting(6);
    a.WriteRaw(six.data(), 6);
    a.WriteRaw("xyz", 3);
    EXPECT_EQ(a.writes, std::vector<int>({8}));
    EXPECT_EQ(a.WriteDataInBuffer(), 1);
    a.Flush();
    EXPECT_EQ(a.writes, std::vector<int>({8, 1}));

    ScriptedArchive b({}, 1, 0, 8);
    Bytes twenty = counting(20);
    b.WriteRaw(twenty.data(), 20);
    EXPECT_EQ(b.writes, std::vector<int>({20}));
    EXPECT_EQ(b.written, twenty);

    ScriptedArchive c({}, 1, 0, 8);
    c.WriteRaw("ab", 2);
    c.WriteRaw(twenty.data(), 20); // 20 - 6 free >= 8: flush, then straight
    EXPECT_EQ(c.writes, std::vector<int>({2, 20}));

    ScriptedArchive none({}, 1, 0, 0);
    none.WriteRaw("abc", 3);
    EXPECT_EQ(none.writes, std::vector<int>({3}));
}

// The position counts every byte given to WriteRaw, including the 7 still buffered.
// SetArchivePos(0) only resets the counter, because written still holds just the first 100 bytes.
TEST(LArchiveBase, PositionOfWriteArchive) {
    ScriptedArchive a({}, 1, 0, 8);
    Bytes hundred = counting(100);
    a.WriteRaw(hundred.data(), 100);
    a.WriteRaw("1234567", 7);
    EXPECT_EQ(a.ArchivePos(), 107);
    a.SetArchivePos(0);
    EXPECT_EQ(a.ArchivePos(), 0);
    EXPECT_EQ(a.written.size(), 100u);
}

// Starting 2 below INT_MAX and writing 20 bytes wraps the int position to INT_MAX + 18 - 2^32,
// instead of stopping or recording an error.
TEST(LArchiveBase, PositionCounterSurvivesLongSessions) {
    ScriptedArchive a({}, 1, 0, 8);
    a.SetArchivePos(INT_MAX - 2);
    Bytes ten = counting(10);
    a.WriteRaw(ten.data(), 10);
    a.Flush();
    a.WriteRaw(ten.data(), 10);
    a.Flush();
    EXPECT_EQ(a.ArchivePos(), static_cast<int>(static_cast<int64_t>(INT_MAX) + 18 - (1LL << 32)));
}

// After one byte is read, seeking to 1 is a no-op and succeeds. Seeking to 5 needs a relative
// seek, which the base reports as unsupported, so the position stays at 1.
TEST(LArchiveBase, SeekToAndUnsupportedSeek) {
    ScriptedArchive a(counting(10), 1000, 16);
    a.ReadUChar();
    EXPECT_EQ(a.SeekTo(1), 1);
    EXPECT_EQ(a.err.level, 0u);
    EXPECT_EQ(a.SeekTo(5), 1);
    EXPECT_EQ(str(a.err.message), "LArchiveBase::SeekRel () unsupported!");
    EXPECT_FALSE(a.Seekable());
    EXPECT_EQ(a.GetFileSize(), 0);
}

// Eof holds only once all input has been taken. WarnIfNotEof sets a warning otherwise, and a
// second warning leaves the first message in place.
TEST(LArchiveBase, EofAndWarnIfNotEof) {
    ScriptedArchive done(counting(1), 1000, 16);
    done.ReadUChar();
    EXPECT_TRUE(done.Eof());
    done.WarnIfNotEof();
    EXPECT_EQ(done.err.level, 0u);

    ScriptedArchive left(counting(2), 1000, 16);
    left.ReadUChar();
    EXPECT_FALSE(left.Eof());
    left.WarnIfNotEof();
    EXPECT_EQ(left.err.level, 1u);
    EXPECT_EQ(str(left.err.message),
              "Warning: more data in file than expected!\r(created by newer version?)");
    left.err.message = reinterpret_cast<const unsigned char*>("first");
    left.WarnIfNotEof();
    EXPECT_EQ(str(left.err.message), "first");
}

// Length 0 returns empty without a transport call. While the record holds an error, the call
// returns empty without reading or moving. A shortfall returns empty and sets an error-level
// record.
TEST(LArchiveBase, ReadRawAString) {
    ScriptedArchive a(counting(10), 1000, 16);
    EXPECT_TRUE(a.ReadRawAString(0).empty());
    EXPECT_TRUE(a.reads.empty());
    XAString<unsigned char> t = a.ReadRawAString(3);
    EXPECT_EQ(t.length(), 3);
    EXPECT_EQ(t[2], 2);
    a.err.SetErr("earlier", 0);
    size_t calls = a.reads.size();
    int pos = a.ArchivePos();
    EXPECT_TRUE(a.ReadRawAString(3).empty());
    EXPECT_EQ(a.reads.size(), calls);
    EXPECT_EQ(a.ArchivePos(), pos);

    ScriptedArchive shortData(counting(2), 1000, 16);
    EXPECT_TRUE(shortData.ReadRawAString(5).empty());
    EXPECT_EQ(shortData.err.level, 2u);
}

TEST(LArchiveBase, ReInitSendsPendingAndReturnsToConstructedState) {
    // Built with a 16-byte read buffer and an 8-byte write buffer. ReInit sends the 5 pending
    // bytes before clearing the error, detaching both buffers and zeroing the position.
    ScriptedArchive a(counting(4), 1000, 16, 8);
    a.WriteRaw("12345", 5);
    a.err.SetErr("x", 3);
    a.ReInit();
    EXPECT_EQ(a.writes, std::vector<int>({5}));
    EXPECT_EQ(a.err.level, 0u);
    EXPECT_EQ(a.err.code, 0);
    EXPECT_TRUE(a.err.message.empty());
    EXPECT_EQ(a.ReadPtr(), nullptr);
    EXPECT_EQ(a.WriteSpaceAvail(), 0);
    EXPECT_EQ(a.ArchivePos(), 0);
}

TEST(LArchiveBase, DiscardAndSetReadBuffer) {
    ScriptedArchive a(counting(10), 1000, 16, 8);
    a.FillBuffer(1);
    a.WriteRaw("ab", 2);
    // DiscardAll drops buffered read and write bytes without sending them, so write space returns
    // to the full 8 and the later Flush sends nothing.
    a.DiscardAll();
    EXPECT_EQ(a.ReadDataAvail(), 0);
    EXPECT_EQ(a.WriteDataInBuffer(), 0);
    EXPECT_EQ(a.WriteSpaceAvail(), 8);
    a.Flush();
    EXPECT_TRUE(a.writes.empty());
}

// The value codecs abort when a buffer is below 8 bytes, as the 0 and 4 here show. A null write
// buffer with a nonzero size also aborts.
TEST(LArchiveBaseDeathTest, ValueCodecsNeedBuffersOfEightBytes) {
    EXPECT_DEATH(
        {
            ScriptedArchive a({}, 1, 0, 0);
            a.WriteULong(1);
        },
        "write buffer of 8 bytes");
    EXPECT_DEATH(
        {
            ScriptedArchive a({1, 2, 3, 4}, 1, 4);
            a.ReadUChar();
        },
        "read buffer of 8 bytes");
    EXPECT_DEATH(
        {
            ScriptedArchive a({}, 1, 0, 0);
            a.SetWriteBuffer(nullptr, 5);
        },
        "null buffer with a size");
}

} // namespace
