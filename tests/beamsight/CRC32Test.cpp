#include "CRC32.h"
#include "VisualizerDecoder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const uint8_t* bytes(const char* s) {
    return reinterpret_cast<const uint8_t*>(s);
}

TEST(CRC32, PeerCheckValueIsTheStandardOne) {
    // The decoder's own CRC must be right before it can judge the senders'.
    EXPECT_EQ(lt_peer::crc32(bytes("123456789"), 9), 0xCBF43926u);
}

TEST(CRC32, KnownVectors) {
    struct Case {
        const char* text;
        int32_t length;
        uint32_t crc;
    } cases[] = {
        {"abc", 3, 0x352441C2u},
        {"123456789", 9, 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 43, 0x414FA339u},
        {"abc", 0, 0u},
        {"abc", -5, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " length " + std::to_string(c.length));
        EXPECT_EQ(CRC32::compute(bytes(c.text), c.length), c.crc);
    }
}

TEST(CRC32, TableAndStepwiseRegister) {
    EXPECT_EQ(CRC32Table[0], 0u);
    EXPECT_EQ(CRC32Table[1], 0x77073096u);
    EXPECT_EQ(CRC32Table[255], 0x2D02EF8Du);
    uint32_t reg = CRC32::init();
    for (char c : std::string("abc"))
        reg = CRC32::update(reg, static_cast<uint8_t>(c));
    EXPECT_EQ(CRC32::finalize(reg), 0x352441C2u);
}

} // namespace
