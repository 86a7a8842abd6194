#pragma once
// Helpers of the picture and animation tests: string archives over byte
// vectors, a pinned local clock, and the vector files.
#include "HexVectors.h"
#include "LArchiveXString.h"
#include "Pic.h"
#include "TextHelpers.h"
#include "task_std.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;
using XArchive = LArchiveXString<XAString<unsigned char>>;

inline const HexVectors& picture_vectors() {
    static const HexVectors v("picture_vectors.hex");
    return v;
}
inline const HexVectors& animation_vectors() {
    static const HexVectors v("animation_vectors.hex");
    return v;
}

// Names of the picture vectors the object tests use (for the check that
// every vector of the file is used).
std::vector<std::string> object_vector_names();

// The bytes that write puts into a fresh string archive.
inline Bytes written(const std::function<void(LArchiveBase&)>& write) {
    XArchive a;
    EXPECT_TRUE(a.OpenForWrite(0));
    write(a);
    a.Flush();
    EXPECT_EQ(a.err.level, 0u) << str(a.err.message);
    return Bytes(a.Data().text(), a.Data().text() + a.Size());
}

inline XAString<unsigned char> as_text(const Bytes& b) {
    return XAString<unsigned char>(b.data(), static_cast<int>(b.size()));
}

// Local time 5 March 2025, 12:00:00: date 0x4665, time 0x5460.
constexpr unsigned short kPinnedDate = 0x4665;
constexpr unsigned short kPinnedTime = 0x5460;

class PinnedClock : public ::testing::Test {
  protected:
    void SetUp() override { previous_ = vx_set_local_time_source(&pinned); }
    void TearDown() override { vx_set_local_time_source(previous_); }

  private:
    static void pinned(LPSYSTEMTIME t) { *t = SYSTEMTIME{2025, 3, 3, 5, 12, 0, 0, 0}; }
    VxLocalTimeSource previous_ = nullptr;
};

inline ein_punkt_typ point(unsigned short control, short x, short y, short z) {
    return ein_punkt_typ{control, x, y, z};
}
inline HSVColor hsv(int h, int s, int v, int unused = 0) {
    HSVColor c;
    c.unused = static_cast<unsigned char>(unused);
    c.hue = static_cast<unsigned char>(h);
    c.saturation = static_cast<unsigned char>(s);
    c.value = static_cast<unsigned char>(v);
    return c;
}
