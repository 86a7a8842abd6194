// CRC-16/XMODEM and CRC-32 check values and table entries.
#include "Crc.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

const char kDigits[] = "123456789";
const char kFox[] = "The quick brown fox jumps over the lazy dog";

// Each case feeds the same bytes to both checksums. A zero or negative length and null data all
// give 0 from both compute functions.
TEST(Crc, CheckValues) {
    struct Case {
        const char* name;
        const void* data;
        int length;
        uint16_t crc16;
        uint32_t crc32;
    } const cases[] = {
        {"digits", kDigits, 9, 0x31C3, 0xCBF43926u},
        {"fox", kFox, static_cast<int>(sizeof kFox - 1), 0xF0C8, 0x414FA339u},
        {"one zero byte", "\0", 1, 0x0000, 0xD202EF8Du},
        {"no bytes", kDigits, 0, 0, 0},
        {"negative length", kDigits, -5, 0, 0},
        {"null data", nullptr, 9, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.crc16, compute_crc16(c.data, c.length));
        EXPECT_EQ(c.crc32, compute_crc32(c.data, c.length));
    }
}

// update_crc32 works on the bare register. The caller supplies the 0xFFFFFFFF seed and applies the
// final inversion, so a message may be fed in any number of pieces that chain through the returned
// register.
TEST(Crc, UpdateIsTheBareRegister) {
    // Whole, and split in two pieces: the same register.
    uint32_t whole = update_crc32(0xFFFFFFFFu, kDigits, 9);
    EXPECT_EQ(0xCBF43926u, whole ^ 0xFFFFFFFFu);
    uint32_t split = update_crc32(update_crc32(0xFFFFFFFFu, kDigits, 4), kDigits + 4, 5);
    EXPECT_EQ(whole, split);
    // No inversion: from 0 over the digits, the register differs from the check value.
    EXPECT_NE(0xCBF43926u, update_crc32(0, kDigits, 9));
    // A zero length or null data returns the register unchanged, whatever its value.
    EXPECT_EQ(0x12345678u, update_crc32(0x12345678u, kDigits, 0));
    EXPECT_EQ(0x12345678u, update_crc32(0x12345678u, nullptr, 3));
}

TEST(Crc, TableEntries) {
    // Entry 1 of the CRC-16 table is the polynomial 0x1021 itself. Together with the CRC-32
    // entries, these pin the table layouts that the byte-wise loops index.
    EXPECT_EQ(0x0000, crc16tab[0]);
    EXPECT_EQ(0x1021, crc16tab[1]);
    EXPECT_EQ(0x1EF0, crc16tab[255]);
    EXPECT_EQ(0x00000000u, crc32tab[0]);
    EXPECT_EQ(0x77073096u, crc32tab[1]);
    EXPECT_EQ(0x2D02EF8Du, crc32tab[255]);
}

} // namespace
