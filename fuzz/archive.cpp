// The archive value readers, CError::Read included, over the string archive
// and over a transport that delivers bytes in chunks of varying size.
//
// Input: byte 0 picks the transport (bit 0) and the read buffer size (bits
// 1-3, chunked transport only); bytes 1-2 seed the chunk sizes; byte 3 is
// the number k of program bytes that follow; the rest is the archive data.
// Each program byte picks a reader (low bits) and its limit (high bits); the
// program repeats until the data stops moving. An input too short for the
// prefix is all data, read by every reader in turn.
//
// Invariants: the archive never asks its transport for a minimum above its
// maximum nor writes past its read buffer; its position never passes the
// data; a text never holds more than the limit or than the bytes that
// arrived; memory grows with the data, not with the counts in it.
#include "ArchiveHarness.h"
#include "ArchiveOps.h"
#include "CError.h"
#include "FuzzSupport.h"
#include "XHString.h"

#include <climits>
#include <memory>

namespace {

using namespace fuzz;

constexpr int kBufferSizes[8] = {8, 9, 13, 16, 64, 255, 1024, 4096};
constexpr int kLimits[8] = {0, 1, 2, 5, 14, 255, 65536, INT_MAX};
// Limits for readers that fill a caller's buffer of that many elements.
constexpr int kBufferLimits[8] = {0, 1, 2, 3, 5, 14, 64, 300};

template <class A> void run(A& a, int op, int arg) {
    const int limit = kLimits[arg & 7];
    const int small = kBufferLimits[arg & 7];
    const int64_t arrived = a.Length();
    switch (op) {
    case kCount:
        a.ReadCount();
        break;
    case kUChar:
        a.ReadUChar();
        break;
    case kUShort:
        a.ReadUShort();
        break;
    case kULong:
        a.ReadULong();
        break;
    case kUInt64:
        a.ReadUInt64();
        break;
    case kFloat:
        a.ReadFloat();
        break;
    case kDouble:
        a.ReadDouble();
        break;
    case kBool:
        a.ReadBool();
        break;
    case kBoolean:
        a.ReadBoolean();
        break;
    case kBlock:
    case kMinMaxStrict:
    case kMinMaxLimit: {
        // Exactly the caller's size, so the sanitizer sees any write beyond it.
        std::unique_ptr<unsigned char[]> buf(new unsigned char[static_cast<size_t>(small) + 1]);
        int n;
        if (op == kBlock)
            n = a.Read(buf.get(), small);
        else if (op == kMinMaxStrict)
            n = a.ReadMinMaxStrict(buf.get(), small / 2, small);
        else
            n = a.ReadMinMaxLimit(buf.get(), small / 2, small);
        FUZZ_CHECK(n >= 0 && n <= small);
        break;
    }
    case kAString: {
        XAString<unsigned char> t;
        a.Read(t);
        FUZZ_CHECK(t.length() <= arrived);
        break;
    }
    case kAStringMax: {
        XAString<unsigned char> t;
        a.Read(t, limit);
        FUZZ_CHECK(t.length() <= limit && t.length() <= arrived);
        break;
    }
    case kSkipNext:
        a.SkipNext();
        break;
    case kStringBuffer: {
        std::unique_ptr<unsigned char[]> buf(new unsigned char[static_cast<size_t>(small) + 1]);
        const int n = a.ReadString(buf.get(), small);
        FUZZ_CHECK(n >= 0 && n <= small && buf[static_cast<size_t>(n)] == 0);
        break;
    }
    case kStringA: {
        XAString<unsigned char> t;
        const int n = a.ReadString(t, limit);
        FUZZ_CHECK(n >= 0 && n <= limit && t.length() <= n && t.length() <= arrived);
        break;
    }
    case kStringHA: {
        XHStringA<unsigned char> t;
        const int n = a.ReadString(t, limit);
        FUZZ_CHECK(n >= 0 && n <= limit && t.length() <= n && t.length() <= arrived);
        break;
    }
    case kStringH: {
        XHString<unsigned char> t;
        const int n = a.ReadString(t, limit);
        FUZZ_CHECK(n >= 0 && n <= limit && t.length() <= n && t.length() <= arrived);
        break;
    }
    case kWideBuffer: {
        std::unique_ptr<unsigned short[]> buf(new unsigned short[static_cast<size_t>(small) + 1]);
        const int n = a.ReadString(buf.get(), small);
        FUZZ_CHECK(n >= 0 && n <= small && buf[static_cast<size_t>(n)] == 0);
        break;
    }
    case kWideA: {
        XAString<unsigned short> t;
        const int n = a.ReadString(t, limit);
        FUZZ_CHECK(n >= 0 && n <= limit && t.length() <= n && 2 * int64_t(t.length()) <= arrived);
        break;
    }
    case kWideHA: {
        XHStringA<unsigned short> t;
        const int n = a.ReadString(t, limit);
        FUZZ_CHECK(n >= 0 && n <= limit && t.length() <= n && 2 * int64_t(t.length()) <= arrived);
        break;
    }
    case kWideH: {
        XHString<unsigned short> t;
        const int n = a.ReadString(t, limit);
        FUZZ_CHECK(n >= 0 && n <= limit && t.length() <= n && 2 * int64_t(t.length()) <= arrived);
        break;
    }
    case kVersionG: {
        int v = 0, c = 0;
        a.ReadVersionG(arg & 3, arg >> 2, v, c);
        break;
    }
    case kVersionL: {
        int v = 0, c = 0;
        a.ReadVersionL(arg & 3, arg >> 2, v, c);
        break;
    }
    case kError: {
        CError e;
        e.Read(a);
        FUZZ_CHECK(e.level <= CError::kFsError);
        FUZZ_CHECK(e.message.length() <= arrived || e.level == CError::kError);
        break;
    }
    case kRawAString:
        FUZZ_CHECK(a.ReadRawAString(limit).length() <= arrived);
        break;
    case kRawHStringA:
        FUZZ_CHECK(a.ReadRawHStringA(limit).length() <= arrived);
        break;
    case kReadRaw: {
        std::unique_ptr<unsigned char[]> buf(new unsigned char[static_cast<size_t>(small) + 1]);
        const int n = a.ReadRaw(buf.get(), small / 2, small);
        FUZZ_CHECK(n >= 0 && n <= small);
        break;
    }
    case kSkipRaw: {
        const int n = a.SkipRaw(limit / 2, limit);
        FUZZ_CHECK(n >= 0 && n <= limit);
        break;
    }
    case kEof:
        a.Eof();
        break;
    case kFillBuffer:
        a.FillBuffer(std::min(small, a.ReadBufferSize()));
        break;
    case kWarnIfNotEof:
        a.WarnIfNotEof();
        break;
    }
}

template <class A> void runProgram(A& a, const uint8_t* program, size_t k) {
    // Every reader in turn when no program was given.
    uint8_t all[kOpCount];
    if (k == 0) {
        for (int i = 0; i < kOpCount; ++i)
            all[i] = static_cast<uint8_t>(i + kOpCount * 6);
        program = all;
        k = kOpCount;
    }
    // Stops once a whole pass moves nothing; the cap only guards the run.
    const int64_t maxPasses = 64 + 2 * static_cast<int64_t>(a.Length());
    for (int64_t pass = 0; pass < maxPasses; ++pass) {
        const int before = a.ArchivePos();
        for (size_t i = 0; i < k; ++i) {
            run(a, program[i] % kOpCount, program[i] / kOpCount);
            fuzz::checkArchiveState(a);
        }
        if (a.ArchivePos() == before) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return -1;
    uint8_t mode = 0;
    uint32_t seed = 1;
    const uint8_t* program = nullptr;
    size_t k = 0;
    if (size >= 4 && size >= 4u + data[3]) {
        mode = data[0];
        seed = (uint32_t(data[1]) << 8) | data[2];
        k = data[3];
        program = data + 4;
        data += 4 + k;
        size -= 4 + k;
    }

    fuzz::AllocationWatch::start();
    if (mode & 1) {
        fuzz::ChunkedArchive a(data, size, kBufferSizes[(mode >> 1) & 7], seed);
        runProgram(a, program, k);
        FUZZ_CHECK(a.Delivered() <= a.Length());
    } else {
        fuzz::CheckedStringArchive a(data, size);
        runProgram(a, program, k);
    }
    // Texts start with at most 64 KiB and grow as their bytes arrive.
    fuzz::AllocationWatch::expectAtMost(LArchiveBase::kTextChunk + 4096, 4, size, "archive");
    return 0;
}
