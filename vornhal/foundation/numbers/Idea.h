#pragma once
// The IDEA block cipher (64-bit blocks, 128-bit keys, 8 rounds) with the
// text, hash and block modes built on it.
//
// The fixed-key forms use a key built into the library (replaceable with
// idea_set_fixed_key). Anyone holding the library holds that key: these forms
// are obfuscation, never protection for secrets. Use the forms that take
// subkeys, with a key of your own, for anything that must stay private.

#include <cstdint>

template <class T> class XAString;

constexpr int IDEA_KEY_WORDS = 8;   // user key: 8 16-bit words
constexpr int IDEA_KEY_BYTES = 16;  // fixed key as stored: 16 bytes
constexpr int IDEA_SUBKEYS = 52;    // expanded schedule
constexpr int IDEA_BLOCK_WORDS = 4; // one block: 4 16-bit words
constexpr int IDEA_BLOCK_BYTES = 8;

// One block through IDEA with the given 52 subkeys; in and out may be the
// same block.
void idea(const uint16_t key[IDEA_SUBKEYS], const uint16_t in[IDEA_BLOCK_WORDS],
          uint16_t out[IDEA_BLOCK_WORDS]);
// The encryption schedule of a user key.
void expand_user_key(const uint16_t userkey[IDEA_KEY_WORDS], uint16_t key[IDEA_SUBKEYS]);
// The decryption subkeys of an encryption schedule; in and out may be the same.
void invert_idea_key(const uint16_t key[IDEA_SUBKEYS], uint16_t inv[IDEA_SUBKEYS]);

// Replaces the fixed key (16 bytes, read as 8 words in machine byte order);
// null restores the built-in default. The new schedule is built completely
// before any fixed-key operation can see it.
void idea_set_fixed_key(const unsigned char key[IDEA_KEY_BYTES]);

// Text mode (fixed key): the text padded with zero bytes to a multiple of 8,
// each block encrypted alone, each byte written as two letters 'A'..'P'.
// Empty for a null or empty text.
XAString<unsigned char> idea_encrypt(const unsigned char* text);
// The reverse; empty for a null or empty text, a length that is not a
// multiple of 16, or a character outside 'A'..'P'.
XAString<unsigned char> idea_decrypt(const unsigned char* text);

// A 32-bit value of the low 32 bits of x (fixed key).
uint32_t idea_encrypt_to_long(long x);
// As above, but 1 instead of 0.
uint32_t idea_encrypt_to_long_ne0(long x);
// Case-insensitive 32-bit hash of a text (controller code page); 0 for a null
// or empty text, never 0 otherwise.
uint32_t idea_encrypt_to_long(const unsigned char* text);
// The same hash over raw bytes without case folding; 0 for null data or a
// length below 1.
uint32_t idea_encrypt_to_long(const void* data, int length);

// Block modes over count blocks of 8 bytes, words big-endian (the byte order
// of the IDEA standard). Chaining non-zero: CBC with an all-zero initial
// block; zero: each block alone. in and out may be the same buffer.
void idea_encrypt_portable(const uint16_t key[IDEA_SUBKEYS], const unsigned char* in, int count,
                           unsigned char* out, short chaining);
void idea_decrypt_portable(const uint16_t key[IDEA_SUBKEYS], const unsigned char* in, int count,
                           unsigned char* out, short chaining);
// The same with the fixed key.
void idea_encrypt_portable(const unsigned char* in, int count, unsigned char* out, short chaining);
void idea_decrypt_portable(const unsigned char* in, int count, unsigned char* out, short chaining);
