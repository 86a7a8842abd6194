#pragma once
// An archive over a scripted in-memory transport: it serves its bytes in
// chunks of a chosen size (at least the minimum asked for, at most the
// maximum), logs every (min, max) call, and records "UnbufferedReadRaw:
// Timeout!" whenever it delivers fewer than min bytes, as a socket does.
#include "LArchiveBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

class ScriptedArchive : public LArchiveBase {
  public:
    struct Call {
        int min, max, delivered;
    };

    ScriptedArchive(std::vector<unsigned char> data, int chunk, int read_size, int write_size = 0)
        : data_(std::move(data)), chunk_(chunk), rbuf_(static_cast<size_t>(read_size)),
          wbuf_(static_cast<size_t>(write_size)) {
        if (read_size > 0) SetReadBuffer(rbuf_.data(), read_size);
        if (write_size > 0) SetWriteBuffer(wbuf_.data(), write_size);
    }

    // Every call ever made is checked, whatever the test itself asserts.
    ~ScriptedArchive() override { expectSaneCalls(); }

    int UnbufferedReadRaw(void* destination, int min, int max) override {
        int left = static_cast<int>(data_.size() - at_);
        int n = std::min({std::max(chunk_, min), max, left});
        if (n < 0) n = 0;
        if (n > 0) std::memcpy(destination, data_.data() + at_, static_cast<size_t>(n));
        at_ += static_cast<size_t>(n);
        reads.push_back({min, max, n});
        if (n < min) err.SetErr("UnbufferedReadRaw: Timeout!", 0);
        return n;
    }
    int UnbufferedWriteRaw(const void* source, int n) override {
        writes.push_back(n);
        const unsigned char* s = static_cast<const unsigned char*>(source);
        if (n > 0) written.insert(written.end(), s, s + n);
        return n;
    }
    bool Close(bool) override { return err.level < CError::kError; }

    // Bytes not yet taken from the transport.
    size_t transportLeft() const { return data_.size() - at_; }
    // Stream offset of the next byte the user would read.
    size_t consumed() const { return at_ - static_cast<size_t>(ReadDataAvail()); }

    void expectSaneCalls() const {
        for (const Call& c : reads)
            EXPECT_LE(c.min, c.max) << "transport asked for min > max";
    }

    std::vector<Call> reads;
    std::vector<int> writes;
    std::vector<unsigned char> written;

  private:
    std::vector<unsigned char> data_;
    size_t at_ = 0;
    int chunk_;
    std::vector<unsigned char> rbuf_, wbuf_;
};
