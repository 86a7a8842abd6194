#pragma once
// ReplyReader: the one way the remote commands read their result fields.
//
// Once the session's archive holds an error of level 2 or more (a transport
// failure, or a decoder that lost step) it reads nothing further and yields
// zeros and empty values: every read of a dead or stalled connection would
// wait a full timeout again, and a reply of many fields would hold the
// client for hours. A controller error in the reply's own record is not
// such an error; the commands that read their results after it still do.

#include "AMem.h"
#include "CError.h"
#include "LArchiveBase.h"
#include "LDspDllAni.h"
#include "Pic.h"
#include "XAString.h"

#include <cstdint>

class ReplyReader {
  public:
    explicit ReplyReader(LArchiveBase& archive) : archive_(archive) {}

    bool Live() const { return archive_.err.level < CError::kError; }

    int Count() { return Live() ? archive_.ReadCount() : 0; }
    unsigned char UChar() { return Live() ? archive_.ReadUChar() : 0; }
    unsigned short UShort() { return Live() ? archive_.ReadUShort() : 0; }
    // 32 bits read back as a signed value (a long result is sign-extended).
    long ULong() { return Live() ? static_cast<int32_t>(archive_.ReadULong()) : 0; }
    float Float() { return Live() ? archive_.ReadFloat() : 0.0f; }
    double Double() { return Live() ? archive_.ReadDouble() : 0.0; }
    // A whole string; its memory grows as its bytes arrive.
    void String(XAString<unsigned char>& text) {
        if (Live())
            archive_.Read(text);
        else
            text = XAString<unsigned char>();
    }
    // n bytes into destination (left as they are when nothing is read).
    void Raw(void* destination, int n) {
        if (Live() && n > 0) archive_.ReadRaw(destination, n, n);
    }
    void Skip(int64_t n) {
        while (Live() && n > 0) {
            const int step = n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
            archive_.SkipRaw(step, step);
            n -= step;
        }
    }
    AMem<Pic> Picture() { return Live() ? Pic::ReadObject(archive_) : AMem<Pic>(); }
    AMem<LDspDllAni> Animation() {
        return Live() ? LDspDllAni::ReadObjectA(archive_) : AMem<LDspDllAni>();
    }

  private:
    LArchiveBase& archive_;
};
