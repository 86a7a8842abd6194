// Archives for the library's targets: the data of one input read through
// the string archive or through a transport that hands the bytes over in
// chunks of varying size. Both check every call the archive makes on its
// transport: the minimum is never above the maximum, neither is negative,
// and a read into the read buffer stays inside it.
#pragma once

#include "FuzzSupport.h"
#include "LArchiveBase.h"
#include "LArchiveXString.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fuzz {

inline void checkTransportCall(const unsigned char* rdStart, int rdSize, const void* destination,
                               int min, int max) {
    FUZZ_CHECK(min >= 0 && max >= 0);
    FUZZ_CHECK(min <= max);
    FUZZ_CHECK(destination != nullptr || max == 0);
    const auto* d = static_cast<const unsigned char*>(destination);
    if (rdStart && d >= rdStart && d <= rdStart + rdSize) FUZZ_CHECK(d + max <= rdStart + rdSize);
}

// The string archive opened on a copy of the data, with its transport calls checked.
class CheckedStringArchive : public LArchiveXString<XAString<unsigned char>> {
  public:
    CheckedStringArchive(const uint8_t* data, size_t size)
        : text_(data, static_cast<int>(size)), size_(static_cast<int>(size)) {
        OpenForRead(text_, -1);
    }
    int UnbufferedReadRaw(void* destination, int min, int max) override {
        checkTransportCall(rd_start_, rd_size_, destination, min, max);
        const int r = LArchiveXString::UnbufferedReadRaw(destination, min, max);
        FUZZ_CHECK(r >= 0 && r <= max);
        return r;
    }
    int UnbufferedSkipRaw(int min, int max) override {
        FUZZ_CHECK(min >= 0 && max >= 0 && min <= max);
        return LArchiveXString::UnbufferedSkipRaw(min, max);
    }
    int Length() const { return size_; }
    const unsigned char* ReadBufferStart() const { return rd_start_; }
    int ReadBufferSize() const { return rd_size_; }

  private:
    XAString<unsigned char> text_;
    int size_;
};

// A transport over the data that delivers, per call, a chunk of a size
// between the minimum and the maximum drawn from a small generator; fewer
// than the minimum only at the end of the data, which it records.
class ChunkedArchive : public LArchiveBase {
  public:
    ChunkedArchive(const uint8_t* data, size_t size, int bufferSize, uint32_t seed)
        : data_(data), size_(static_cast<int>(size)), buffer_(static_cast<size_t>(bufferSize)),
          state_(seed | 1) {
        SetReadBuffer(buffer_.data(), bufferSize);
    }
    ~ChunkedArchive() override { SetReadBuffer(nullptr, 0); }

    int UnbufferedReadRaw(void* destination, int min, int max) override {
        checkTransportCall(rd_start_, rd_size_, destination, min, max);
        const int left = size_ - at_;
        int n = min + static_cast<int>(next() % static_cast<uint32_t>(max - min + 1));
        if (n > left) n = left;
        if (n > 0) std::memcpy(destination, data_ + at_, static_cast<size_t>(n));
        at_ += n;
        if (n < min) err.SetErr("UnbufferedReadRaw: End of data!", 0);
        return n;
    }
    int UnbufferedWriteRaw(const void*, int) override {
        err.SetErr("read-only", 0);
        return 0;
    }
    bool Close(bool) override { return true; }

    int Length() const { return size_; }
    int Delivered() const { return at_; }
    const unsigned char* ReadBufferStart() const { return rd_start_; }
    int ReadBufferSize() const { return rd_size_; }

  private:
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    const uint8_t* data_;
    int size_;
    int at_ = 0;
    std::vector<unsigned char> buffer_;
    uint32_t state_;
};

// Position and buffer state every read must keep.
template <class A> void checkArchiveState(A& a) {
    FUZZ_CHECK(a.ArchivePos() >= 0 && a.ArchivePos() <= a.Length());
    FUZZ_CHECK(a.ReadDataAvail() >= 0 && a.ReadDataAvail() <= a.ReadBufferSize());
    const unsigned char* p = a.ReadPtr();
    FUZZ_CHECK(p >= a.ReadBufferStart() && p <= a.ReadBufferStart() + a.ReadBufferSize());
}

} // namespace fuzz
