/*
 * Checks the CRC-32 used by the decoder in its three forms (compute, computeSliced,
 * computeBytewise) and in its stepwise init, update and finalize register. The values come from
 * fixed vectors and from the test peer's lt_peer::crc32 over random data. The data covers many
 * lengths and start offsets that are not aligned.
 */
#include "CRC32.h"
#include "VisualizerDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Only reinterprets the literal's characters as bytes and copies nothing, so the literal must
// outlive each CRC call.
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
    // Each form must give the same value for each case. Both the zero length and the negative
    // length expect 0, so each form treats length <= 0 as empty input.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " length " + std::to_string(c.length));
        EXPECT_EQ(CRC32::compute(bytes(c.text), c.length), c.crc);
        EXPECT_EQ(CRC32::computeSliced(bytes(c.text), c.length), c.crc);
        EXPECT_EQ(CRC32::computeBytewise(bytes(c.text), c.length), c.crc);
    }
}

TEST(CRC32, TableAndStepwiseRegister) {
    EXPECT_EQ(CRC32Table[0], 0u);
    EXPECT_EQ(CRC32Table[1], 0x77073096u);
    EXPECT_EQ(CRC32Table[255], 0x2D02EF8Du);
    // Feeding "abc" one byte at a time through init, update and finalize must match the one-shot
    // value 0x352441C2 from KnownVectors.
    uint32_t reg = CRC32::init();
    for (char c : std::string("abc"))
        reg = CRC32::update(reg, static_cast<uint8_t>(c));
    EXPECT_EQ(CRC32::finalize(reg), 0x352441C2u);
}

TEST(CRC32, EveryFormGivesThePeersValue) {
    // Lengths around the folding's 64-byte start and 16-byte steps, every
    // datagram's CRC range, and start addresses off any alignment, checked
    // against the peer's own bitwise CRC.
    SCOPED_TRACE(CRC32::hasCarrylessMultiply() ? "carry-less multiply" : "tables only");
    // The fixed seed 7 makes the buffer the same on every run. The 16 spare bytes let the longest
    // length, 4096, start at offsets up to 13 without reading past the end.
    std::mt19937 random(7);
    std::vector<uint8_t> data(4096 + 16);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(random());
    std::vector<size_t> lengths = {1,  7,   8,   15,  16,   17,   63,   64,   65,   79,  80,
                                   81, 127, 128, 129, 1408, 1432, 1436, 1438, 1450, 4096};
    // Every length from 0 to 299 is added as well, so each tail size left after whole 16-byte
    // steps is covered several times.
    for (size_t n = 0; n < 300; ++n)
        lengths.push_back(n);
    for (size_t length : lengths)
        for (size_t offset : {0, 1, 3, 8, 13}) {
            SCOPED_TRACE("length " + std::to_string(length) + " at " + std::to_string(offset));
            const uint8_t* p = data.data() + offset;
            const int32_t n = static_cast<int32_t>(length);
            // The peer is not asked for length 0; 0 is expected there, as in KnownVectors.
            const uint32_t expected = length == 0 ? 0u : lt_peer::crc32(p, length);
            EXPECT_EQ(CRC32::compute(p, n), expected);
            EXPECT_EQ(CRC32::computeSliced(p, n), expected);
            EXPECT_EQ(CRC32::computeBytewise(p, n), expected);
        }
}

} // namespace
