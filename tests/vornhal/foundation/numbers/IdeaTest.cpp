// The IDEA cipher against the standard test vector, its block and text
// modes, the hashes, and the replaceable fixed key.
#include "Idea.h"
#include "TextHelpers.h"
#include "XAString.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Standard test vector: key 0001 0002 ... 0008, plaintext 0000 0001 0002 0003.
const uint16_t kTestKey[IDEA_KEY_WORDS] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint16_t kTestPlain[IDEA_BLOCK_WORDS] = {0x0000, 0x0001, 0x0002, 0x0003};
const uint16_t kTestCipher[IDEA_BLOCK_WORDS] = {0x11FB, 0xED2B, 0x0198, 0x6DE5};
// Second group of encryption subkeys: the key rotated left by 25 bits.
const uint16_t kTestSubkeys8[8] = {0x0400, 0x0600, 0x0800, 0x0A00, 0x0C00, 0x0E00, 0x1000, 0x0200};
// Output transformation of encryption, and the first six decryption subkeys.
const uint16_t kTestSubkeysLast4[4] = {0x0080, 0x00C0, 0x0100, 0x0140};
const uint16_t kTestInverse6[6] = {0xFE01, 0xFF40, 0xFF00, 0x659A, 0xC000, 0xE001};

// The test key as the fixed key's 16 bytes (words in machine byte order).
void test_key_bytes(unsigned char out[IDEA_KEY_BYTES]) {
    std::memcpy(out, kTestKey, 16);
}

// Restores the built-in fixed key after each test.
class IdeaFixedKey : public ::testing::Test {
  protected:
    void TearDown() override { idea_set_fixed_key(nullptr); }
};

TEST(Idea, StandardTestVector) {
    uint16_t ek[IDEA_SUBKEYS], dk[IDEA_SUBKEYS];
    expand_user_key(kTestKey, ek);
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(kTestKey[n], ek[n]) << n;
        EXPECT_EQ(kTestSubkeys8[n], ek[8 + n]) << n;
    }
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(kTestSubkeysLast4[n], ek[48 + n]) << n;

    invert_idea_key(ek, dk);
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(kTestInverse6[n], dk[n]) << n;

    uint16_t block[IDEA_BLOCK_WORDS];
    idea(ek, kTestPlain, block);
    EXPECT_EQ(0, std::memcmp(kTestCipher, block, sizeof block));
    idea(dk, block, block); // in place
    EXPECT_EQ(0, std::memcmp(kTestPlain, block, sizeof block));

    // Inverting twice gives the encryption schedule back; in place works.
    uint16_t again[IDEA_SUBKEYS];
    invert_idea_key(dk, again);
    EXPECT_EQ(0, std::memcmp(ek, again, sizeof ek));
    invert_idea_key(again, again);
    EXPECT_EQ(0, std::memcmp(dk, again, sizeof dk));
}

// Multiplication treats 0 as 65536: all-zero and all-ones keys still invert.
TEST(Idea, ExtremeKeysDecrypt) {
    const uint16_t keys[][IDEA_KEY_WORDS] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {1, 0, 1, 0, 0xFFFF, 0, 1, 0}};
    const uint16_t blocks[][IDEA_BLOCK_WORDS] = {
        {0, 0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0x8000, 1, 0x7FFF, 0xFFFE}};
    for (const auto& key : keys) {
        uint16_t ek[IDEA_SUBKEYS], dk[IDEA_SUBKEYS];
        expand_user_key(key, ek);
        invert_idea_key(ek, dk);
        for (const auto& b : blocks) {
            uint16_t c[IDEA_BLOCK_WORDS], p[IDEA_BLOCK_WORDS];
            idea(ek, b, c);
            idea(dk, c, p);
            EXPECT_EQ(0, std::memcmp(b, p, sizeof p));
        }
    }
}

TEST(Idea, PortableBlocksAreBigEndianWithOptionalChaining) {
    uint16_t ek[IDEA_SUBKEYS], dk[IDEA_SUBKEYS];
    expand_user_key(kTestKey, ek);
    invert_idea_key(ek, dk);
    const unsigned char plain[16] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03,
                                     0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    const unsigned char cipher1[8] = {0x11, 0xFB, 0xED, 0x2B, 0x01, 0x98, 0x6D, 0xE5};

    unsigned char out[16];
    idea_encrypt_portable(ek, plain, 2, out, 0);
    EXPECT_EQ(0, std::memcmp(cipher1, out, 8));
    EXPECT_EQ(0, std::memcmp(cipher1, out + 8, 8)); // each block alone

    idea_encrypt_portable(ek, plain, 2, out, 1);
    EXPECT_EQ(0, std::memcmp(cipher1, out, 8)); // zero initial block
    // The second block is the first ciphertext XOR the plaintext, encrypted.
    uint16_t x[IDEA_BLOCK_WORDS] = {0x11FB ^ 0x0000, 0xED2B ^ 0x0001, 0x0198 ^ 0x0002,
                                    0x6DE5 ^ 0x0003};
    idea(ek, x, x);
    const unsigned char second[8] = {
        static_cast<unsigned char>(x[0] >> 8), static_cast<unsigned char>(x[0]),
        static_cast<unsigned char>(x[1] >> 8), static_cast<unsigned char>(x[1]),
        static_cast<unsigned char>(x[2] >> 8), static_cast<unsigned char>(x[2]),
        static_cast<unsigned char>(x[3] >> 8), static_cast<unsigned char>(x[3])};
    EXPECT_EQ(0, std::memcmp(second, out + 8, 8));

    // Decryption in place, with and without chaining.
    idea_decrypt_portable(dk, out, 2, out, 1);
    EXPECT_EQ(0, std::memcmp(plain, out, 16));
    idea_encrypt_portable(ek, plain, 2, out, 0);
    idea_decrypt_portable(dk, out, 2, out, 0);
    EXPECT_EQ(0, std::memcmp(plain, out, 16));

    // No blocks: nothing written.
    unsigned char untouched[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    idea_encrypt_portable(ek, plain, 0, untouched, 1);
    EXPECT_EQ(7, untouched[0]);
}

TEST_F(IdeaFixedKey, DefaultKeyIsNotTheTestKey) {
    const unsigned char plain[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    const unsigned char cipher1[8] = {0x11, 0xFB, 0xED, 0x2B, 0x01, 0x98, 0x6D, 0xE5};
    unsigned char out[8];
    idea_encrypt_portable(plain, 1, out, 0);
    EXPECT_NE(0, std::memcmp(cipher1, out, 8));
    const uint32_t default_hash = idea_encrypt_to_long(12345L);

    unsigned char key[IDEA_KEY_BYTES];
    test_key_bytes(key);
    idea_set_fixed_key(key);
    idea_encrypt_portable(plain, 1, out, 0);
    EXPECT_EQ(0, std::memcmp(cipher1, out, 8));
    idea_decrypt_portable(out, 1, out, 0);
    EXPECT_EQ(0, std::memcmp(plain, out, 8));
    EXPECT_NE(default_hash, idea_encrypt_to_long(12345L));

    idea_set_fixed_key(nullptr); // back to the built-in key
    EXPECT_EQ(default_hash, idea_encrypt_to_long(12345L));
}

TEST_F(IdeaFixedKey, TextModeRoundTrips) {
    struct Case {
        const char* name;
        const char* text;
    } const cases[] = {
        {"short", "abc"},
        {"one full block", "abcdefgh"},
        {"block and a bit", "abcdefghi"},
        {"high bytes", "\x84\x8E\xFF\x01 raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XAString<unsigned char> enc = idea_encrypt(u8(c.text));
        const size_t len = std::strlen(c.text);
        EXPECT_EQ(static_cast<int>((len + 7) / 8 * 16), enc.length());
        for (int i = 0; i < enc.length(); ++i)
            ASSERT_TRUE(enc[i] >= 'A' && enc[i] <= 'P') << i;
        EXPECT_EQ(std::string(c.text), str(idea_decrypt(enc.text())));
    }
}

TEST_F(IdeaFixedKey, TextModeWithTheTestKey) {
    unsigned char key[IDEA_KEY_BYTES];
    test_key_bytes(key);
    idea_set_fixed_key(key);
    // "\x01\x01\x02\x01\x03\x01\x04\x01" read as little-endian words is
    // 0101 0102 0103 0104; encrypt it with the schedule to check the letters.
    uint16_t ek[IDEA_SUBKEYS];
    expand_user_key(kTestKey, ek);
    const uint16_t in[4] = {0x0101, 0x0102, 0x0103, 0x0104};
    uint16_t c[4];
    idea(ek, in, c);
    std::string letters;
    for (uint16_t w : c) {
        for (unsigned char b :
             {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8)}) {
            letters += static_cast<char>('A' + (b >> 4));
            letters += static_cast<char>('A' + (b & 15));
        }
    }
    EXPECT_EQ(letters, str(idea_encrypt(u8("\x01\x01\x02\x01\x03\x01\x04\x01"))));
}

TEST_F(IdeaFixedKey, TextModeRefusals) {
    EXPECT_EQ(0, idea_encrypt(nullptr).length());
    EXPECT_EQ(0, idea_encrypt(u8("")).length());
    EXPECT_EQ(0, idea_decrypt(nullptr).length());
    EXPECT_EQ(0, idea_decrypt(u8("")).length());
    EXPECT_EQ(0, idea_decrypt(u8("ABCDEFGHIJKLMNO")).length());   // 15 letters
    EXPECT_EQ(0, idea_decrypt(u8("ABCDEFGHIJKLMNOPA")).length()); // 17 letters
    // Characters outside 'A'..'P' are not letter pairs.
    EXPECT_EQ(0, idea_decrypt(u8("abcdefghijklmnop")).length());
    EXPECT_EQ(0, idea_decrypt(u8("ABCDEFGHIJKLMNOZ")).length());
}

TEST_F(IdeaFixedKey, LongValuesAndHashes) {
    unsigned char key[IDEA_KEY_BYTES];
    test_key_bytes(key);
    idea_set_fixed_key(key);
    uint16_t ek[IDEA_SUBKEYS];
    expand_user_key(kTestKey, ek);
    auto fold = [&](uint32_t a, uint32_t b) {
        uint16_t w[4] = {uint16_t(a >> 16), uint16_t(a), uint16_t(b >> 16), uint16_t(b)};
        idea(ek, w, w);
        return ((uint32_t(w[2]) << 16) | w[3]) ^ ((uint32_t(w[0]) << 16) | w[1]);
    };

    // A long: only its low 32 bits count.
    EXPECT_EQ(fold(0x00010002u, 0), idea_encrypt_to_long(0x00010002L));
    EXPECT_EQ(idea_encrypt_to_long(0x00010002L), idea_encrypt_to_long(0x700000010002L));
    EXPECT_EQ(idea_encrypt_to_long(0x00010002L), idea_encrypt_to_long_ne0(0x00010002L));

    // One group of five characters: a = "ABCD", b = 'E' in the low byte.
    const uint32_t h1 = fold(0x41424344u, 0x45u);
    EXPECT_EQ(h1, idea_encrypt_to_long(u8("abcde")));
    // A second group of one character: a = 'Z' ^ h, b = rotl(h, 16).
    const uint32_t h2 =
        fold(0x5Au ^ fold(0x41424344u, 0x45464748u),
             (fold(0x41424344u, 0x45464748u) << 16) | (fold(0x41424344u, 0x45464748u) >> 16)) ^
        fold(0x41424344u, 0x45464748u);
    EXPECT_EQ(h2, idea_encrypt_to_long(u8("abcdefghz")));
    EXPECT_EQ(h2, idea_encrypt_to_long("ABCDEFGHZ", 9));
}

TEST_F(IdeaFixedKey, HashesFoldCaseOnlyForText) {
    EXPECT_EQ(0u, idea_encrypt_to_long(static_cast<const unsigned char*>(nullptr)));
    EXPECT_EQ(0u, idea_encrypt_to_long(u8("")));
    EXPECT_EQ(0u, idea_encrypt_to_long(static_cast<const void*>(nullptr), 3));
    EXPECT_EQ(0u, idea_encrypt_to_long("abc", 0));
    EXPECT_EQ(0u, idea_encrypt_to_long("abc", -1));

    EXPECT_EQ(idea_encrypt_to_long(u8("Hello World, a longer text")),
              idea_encrypt_to_long(u8("hELLO wORLD, A LONGER TEXT")));
    // The controller code page's own pairs fold too (0x84 and 0x8E).
    EXPECT_EQ(idea_encrypt_to_long(u8("\x84x")), idea_encrypt_to_long(u8("\x8EX")));
    // The text form hashes the upper-case bytes; the byte form takes them as they are.
    EXPECT_EQ(idea_encrypt_to_long(u8("abc")), idea_encrypt_to_long("ABC", 3));
    EXPECT_NE(idea_encrypt_to_long("abc", 3), idea_encrypt_to_long("ABC", 3));
    // The byte form reads exactly length bytes, zeros included.
    EXPECT_NE(idea_encrypt_to_long("ab\0", 3), idea_encrypt_to_long("ab", 2));
    EXPECT_NE(0u, idea_encrypt_to_long("x", 1));
}

} // namespace
