/*
 * Implements the IDEA block cipher and the modes built on it. idea runs one block through 52
 * subkeys, expand_user_key builds those subkeys from a 128-bit key, and invert_idea_key turns them
 * into decryption subkeys. A process-wide fixed key is built lazily from g_fixed_key under
 * g_fixed_mutex and can be replaced through idea_set_fixed_key. That fixed key feeds the text
 * mode, the 32-bit value and hash forms, and the fixed-key block modes, each of which copies the
 * whole schedule out through fixed_keys before use. Text mode works on blocks in machine byte
 * order, while the portable block modes read and write big-endian words.
 */
#include "Idea.h"

#include "CodePage.h"
#include "XAString.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Each round uses 6 subkeys, so 8 rounds plus the 4-subkey output step use all 52.
constexpr int kRounds = 8;
// Result of the text hash when the mixing ends at 0, so a non-empty text
// never hashes to 0.
constexpr uint32_t kHashOfZero = 0x29458678u;

// Built-in fixed key (16 bytes, read as 8 words in machine byte order).
// Nothing depends on its value; it is not the standard test key.
#define VX_IDEA_DEFAULT_KEY                                                                        \
    0x5a, 0x93, 0x1e, 0xc7, 0x42, 0x0b, 0xd8, 0x6f, 0x31, 0xa4, 0x7c, 0xe5, 0x09, 0xbe, 0x66, 0x2d
// Used by idea_set_fixed_key when it is given null; g_fixed_key starts out with the same bytes.
constexpr unsigned char kDefaultFixedKey[IDEA_KEY_BYTES] = {VX_IDEA_DEFAULT_KEY};

// Multiplication modulo 65537, 0 standing for 65536.
uint16_t mul(uint16_t a, uint16_t b) {
    // 0 stands for 65536, which is -1 modulo 65537, so the product is -b. In 16 bits 1 - b gives
    // 65537 - b. For b == 0 it gives 1, since 65536 * 65536 leaves 1.
    if (a == 0) return static_cast<uint16_t>(1 - b);
    if (b == 0) return static_cast<uint16_t>(1 - a);
    // Otherwise p = hi * 65536 + lo, and 65536 is -1 modulo 65537, so p leaves lo - hi. When that
    // is negative, adding 65537 is the same as adding 1 in 16 bits. Example 256 * 256: p = 65536,
    // lo 0, hi 1, result 0 - 1 + 1 = 0, which stands for 65536.
    const uint32_t p = static_cast<uint32_t>(a) * b;
    const uint16_t lo = static_cast<uint16_t>(p);
    const uint16_t hi = static_cast<uint16_t>(p >> 16);
    return static_cast<uint16_t>(lo - hi + (lo < hi ? 1 : 0));
}

// Multiplicative inverse modulo 65537 (0 and 1 are their own inverses).
uint16_t mul_inv(uint16_t x) {
    // 0 stands for 65536, that is -1, which is its own inverse.
    if (x <= 1) return x;
    int32_t t0 = 1, t1 = 0;
    int32_t a = x, b = 65537;
    // Extended Euclid: keeps t0 * x == a (mod 65537).
    while (a != 1) {
        const int32_t q = b / a;
        const int32_t r = b % a;
        b = a;
        a = r;
        const int32_t t = t1 - q * t0;
        t1 = t0;
        t0 = t;
    }
    // Example x = 2: one step gives q 32768, remainder 1 and t0 = -32768, which becomes 32769; 2 *
    // 32769 = 65538, which leaves 1.
    if (t0 < 0) t0 += 65537;
    return static_cast<uint16_t>(t0);
}

// Additive inverse modulo 65536, used for the decryption subkeys of the two additive steps.
uint16_t neg(uint16_t x) {
    return static_cast<uint16_t>(0u - x);
}

// The fixed key and its schedule. Fixed-key operations take a copy of the
// schedule under the mutex, so a key change never shows a half-built one.
struct FixedKeys {
    uint16_t ikey[IDEA_SUBKEYS];
    uint16_t rikey[IDEA_SUBKEYS];
};

std::mutex g_fixed_mutex;
unsigned char g_fixed_key[IDEA_KEY_BYTES] = {VX_IDEA_DEFAULT_KEY};
uint16_t idea_fixed_ikey[IDEA_SUBKEYS];
uint16_t idea_fixed_rikey[IDEA_SUBKEYS];
// Stays false until a schedule exists; the first fixed-key operation then builds one from
// g_fixed_key.
bool idea_fixed_keys_valid = false;

// The caller must hold g_fixed_mutex. The 16 key bytes become 8 words in machine byte order.
void build_fixed_schedule_locked() {
    uint16_t user[IDEA_KEY_WORDS];
    std::memcpy(user, g_fixed_key, sizeof user);
    expand_user_key(user, idea_fixed_ikey);
    invert_idea_key(idea_fixed_ikey, idea_fixed_rikey);
    idea_fixed_keys_valid = true;
}

// Builds the schedule on first use, then returns copies of both tables. Callers therefore work on
// a snapshot even if idea_set_fixed_key changes the shared tables meanwhile.
FixedKeys fixed_keys() {
    std::lock_guard<std::mutex> lock(g_fixed_mutex);
    if (!idea_fixed_keys_valid) build_fixed_schedule_locked();
    FixedKeys k;
    std::memcpy(k.ikey, idea_fixed_ikey, sizeof k.ikey);
    std::memcpy(k.rikey, idea_fixed_rikey, sizeof k.rikey);
    return k;
}

// Block in machine byte order (text mode).
void load_native(const unsigned char* p, uint16_t w[IDEA_BLOCK_WORDS]) {
    std::memcpy(w, p, IDEA_BLOCK_BYTES);
}
void store_native(const uint16_t w[IDEA_BLOCK_WORDS], unsigned char* p) {
    std::memcpy(p, w, IDEA_BLOCK_BYTES);
}

// Block in big-endian byte order (portable modes).
void load_be(const unsigned char* p, uint16_t w[IDEA_BLOCK_WORDS]) {
    for (int i = 0; i < IDEA_BLOCK_WORDS; ++i)
        w[i] = static_cast<uint16_t>((p[2 * i] << 8) | p[2 * i + 1]);
}
void store_be(const uint16_t w[IDEA_BLOCK_WORDS], unsigned char* p) {
    for (int i = 0; i < IDEA_BLOCK_WORDS; ++i) {
        p[2 * i] = static_cast<unsigned char>(w[i] >> 8);
        p[2 * i + 1] = static_cast<unsigned char>(w[i]);
    }
}

// Only called with n = 16, which swaps the two halves. n must stay within 1..31, since a shift by
// 32 is undefined.
uint32_t rotl32(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Encrypts the block (hi(x), lo(x), hi(y), lo(y)) and folds the result to
// 32 bits.
uint32_t fold_block(const uint16_t key[IDEA_SUBKEYS], uint32_t x, uint32_t y) {
    // Example x = 0x12345678, y = 0: the block is 0x1234, 0x5678, 0, 0, and the result is the
    // second cipher half XOR the first.
    uint16_t w[IDEA_BLOCK_WORDS] = {static_cast<uint16_t>(x >> 16), static_cast<uint16_t>(x),
                                    static_cast<uint16_t>(y >> 16), static_cast<uint16_t>(y)};
    idea(key, w, w);
    return ((static_cast<uint32_t>(w[2]) << 16) | w[3]) ^
           ((static_cast<uint32_t>(w[0]) << 16) | w[1]);
}

// Packs up to four bytes big-endian into the low bytes of a word.
uint32_t pack_be(const unsigned char* p, int n, bool fold) {
    uint32_t v = 0;
    // Example n = 2 over the bytes 'a','b' without folding gives v = 0x6162. With fold set, each
    // byte first goes through cvt_to_upper.
    for (int i = 0; i < n; ++i)
        v = (v << 8) | (fold ? cvt_to_upper[p[i]] : p[i]);
    return v;
}

uint32_t hash_bytes(const unsigned char* p, size_t n, bool fold) {
    const FixedKeys k = fixed_keys();
    uint32_t h = 0;
    // Takes 8 bytes per step, up to 4 into a and the rest into b; 5 bytes give a from four bytes
    // and b from one. The running h enters both halves and is XORed back in after encryption.
    for (size_t at = 0; at < n; at += 8) {
        const int group = static_cast<int>(n - at < 8 ? n - at : 8);
        const int na = group < 4 ? group : 4;
        const uint32_t a = pack_be(p + at, na, fold);
        const uint32_t b = group > 4 ? pack_be(p + at + 4, group - 4, fold) : 0;
        h = fold_block(k.ikey, a ^ h, rotl32(h, 16) ^ b) ^ h;
    }
    // 0 is kept for null or empty input, so a mixing that ends at 0 is replaced.
    return h != 0 ? h : kHashOfZero;
}

int letter_value(unsigned char c) {
    // Text-mode digits: 'A'..'P' map to 0..15, and anything else gives -1, which makes
    // idea_decrypt fail.
    return (c >= 'A' && c <= 'P') ? c - 'A' : -1;
}

} // namespace

void idea(const uint16_t key[IDEA_SUBKEYS], const uint16_t in[IDEA_BLOCK_WORDS],
          uint16_t out[IDEA_BLOCK_WORDS]) {
    // All four words are read into locals before anything is written, so in and out may alias.
    uint16_t x1 = in[0], x2 = in[1], x3 = in[2], x4 = in[3];
    const uint16_t* k = key;
    for (int r = 0; r < kRounds; ++r) {
        x1 = mul(x1, *k++);
        x2 = static_cast<uint16_t>(x2 + *k++);
        x3 = static_cast<uint16_t>(x3 + *k++);
        x4 = mul(x4, *k++);
        // s3 and s2 keep the middle words from before the multiply-add step. XORing them in
        // crosswise at the end swaps x2 and x3 for the next round.
        const uint16_t s3 = x3;
        x3 = mul(static_cast<uint16_t>(x3 ^ x1), *k++);
        const uint16_t s2 = x2;
        x2 = mul(static_cast<uint16_t>((x2 ^ x4) + x3), *k++);
        x3 = static_cast<uint16_t>(x3 + x2);
        x1 ^= x2;
        x4 ^= x3;
        x2 ^= s3;
        x3 ^= s2;
    }
    // Output transformation; the middle words swap back.
    out[0] = mul(x1, k[0]);
    const uint16_t o1 = static_cast<uint16_t>(x3 + k[1]);
    const uint16_t o2 = static_cast<uint16_t>(x2 + k[2]);
    out[1] = o1;
    out[2] = o2;
    out[3] = mul(x4, k[3]);
}

void expand_user_key(const uint16_t userkey[IDEA_KEY_WORDS], uint16_t key[IDEA_SUBKEYS]) {
    // The 128-bit key, word 0 most significant, rotated left by 25 bits for
    // each next group of 8 subkeys.
    uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 4; ++i) {
        hi = (hi << 16) | userkey[i];
        lo = (lo << 16) | userkey[i + 4];
    }
    for (int n = 0; n < IDEA_SUBKEYS; ++n) {
        const int w = n % 8;
        const uint64_t half = w < 4 ? hi : lo;
        // w % 4 picks the word within a half: w 0 takes bits 63..48 and w 3 takes bits 15..0.
        key[n] = static_cast<uint16_t>(half >> (48 - 16 * (w % 4)));
        if (w == 7) {
            // A 25-bit left rotation of the 128-bit pair, in which 64 - 25 = 39 bits cross from
            // each half into the other. After 6 full groups only 4 more subkeys are taken, giving
            // 52.
            const uint64_t nhi = (hi << 25) | (lo >> 39);
            const uint64_t nlo = (lo << 25) | (hi >> 39);
            hi = nhi;
            lo = nlo;
        }
    }
}

// Reads key forwards and fills temp from its end backwards, so the first encryption group becomes
// the last decryption group. Multiplicative subkeys are inverted, additive ones negated, and each
// round's two multiply-add subkeys are copied unchanged. temp is copied out only at the end, which
// lets inv be the same array as key.
void invert_idea_key(const uint16_t key[IDEA_SUBKEYS], uint16_t inv[IDEA_SUBKEYS]) {
    uint16_t temp[IDEA_SUBKEYS];
    const uint16_t* ek = key;
    uint16_t* p = temp + IDEA_SUBKEYS;
    uint16_t t1, t2, t3;

    // The first four encryption subkeys become the decryption output step, with the additive pair
    // left unswapped.
    t1 = mul_inv(*ek++);
    t2 = neg(*ek++);
    t3 = neg(*ek++);
    *--p = mul_inv(*ek++);
    *--p = t3;
    *--p = t2;
    *--p = t1;
    for (int r = 0; r < kRounds - 1; ++r) {
        t1 = *ek++;
        *--p = *ek++;
        *--p = t1;
        t1 = mul_inv(*ek++);
        t2 = neg(*ek++);
        t3 = neg(*ek++);
        *--p = mul_inv(*ek++);
        *--p = t2; // inner rounds swap the two additive subkeys
        *--p = t3;
        *--p = t1;
    }
    // The last multiply-add pair, then the encryption output subkeys, which become the first four
    // decryption subkeys, again unswapped.
    t1 = *ek++;
    *--p = *ek++;
    *--p = t1;
    t1 = mul_inv(*ek++);
    t2 = neg(*ek++);
    t3 = neg(*ek++);
    *--p = mul_inv(*ek++);
    *--p = t3;
    *--p = t2;
    *--p = t1;
    std::memcpy(inv, temp, sizeof temp);
}

void idea_set_fixed_key(const unsigned char key[IDEA_KEY_BYTES]) {
    // Both schedules are built before the lock is taken, so the lock covers only the copies and
    // readers see the old or the new key complete.
    const unsigned char* src = key ? key : kDefaultFixedKey;
    uint16_t user[IDEA_KEY_WORDS];
    std::memcpy(user, src, sizeof user);
    uint16_t ikey[IDEA_SUBKEYS], rikey[IDEA_SUBKEYS];
    expand_user_key(user, ikey);
    invert_idea_key(ikey, rikey);
    std::lock_guard<std::mutex> lock(g_fixed_mutex);
    std::memcpy(g_fixed_key, src, sizeof g_fixed_key);
    std::memcpy(idea_fixed_ikey, ikey, sizeof ikey);
    std::memcpy(idea_fixed_rikey, rikey, sizeof rikey);
    idea_fixed_keys_valid = true;
}

XAString<unsigned char> idea_encrypt(const unsigned char* text) {
    XAString<unsigned char> result;
    if (text == nullptr || text[0] == 0) return result;
    const size_t len = std::strlen(reinterpret_cast<const char*>(text));
    // Example len 10: 2 blocks and 32 letters; the last 6 bytes of the second block are zero
    // padding.
    const size_t blocks = (len + IDEA_BLOCK_BYTES - 1) / IDEA_BLOCK_BYTES;
    // Two letters per byte must fit the string's int length.
    if (blocks > static_cast<size_t>(0x7FFFFFFF / (2 * IDEA_BLOCK_BYTES))) return result;
    const int out_len = static_cast<int>(blocks * 2 * IDEA_BLOCK_BYTES);
    unsigned char* out = result.realloc(out_len, false);
    if (out == nullptr) return result;
    const FixedKeys k = fixed_keys();
    for (size_t b = 0; b < blocks; ++b) {
        // Zeroed first so a short last block carries zero padding, where idea_decrypt later ends
        // the text.
        unsigned char bytes[IDEA_BLOCK_BYTES] = {};
        const size_t at = b * IDEA_BLOCK_BYTES;
        std::memcpy(bytes, text + at, len - at < IDEA_BLOCK_BYTES ? len - at : IDEA_BLOCK_BYTES);
        uint16_t w[IDEA_BLOCK_WORDS];
        load_native(bytes, w);
        idea(k.ikey, w, w);
        store_native(w, bytes);
        // High nibble first: byte 0x3C becomes 'D' then 'M'.
        for (int i = 0; i < IDEA_BLOCK_BYTES; ++i) {
            *out++ = static_cast<unsigned char>('A' + (bytes[i] >> 4));
            *out++ = static_cast<unsigned char>('A' + (bytes[i] & 0x0F));
        }
    }
    return result;
}

XAString<unsigned char> idea_decrypt(const unsigned char* text) {
    XAString<unsigned char> result;
    if (text == nullptr || text[0] == 0) return result;
    const size_t len = std::strlen(reinterpret_cast<const char*>(text));
    // Each block takes 16 letters, and len / 2 must fit the int length passed to realloc.
    if (len % (2 * IDEA_BLOCK_BYTES) != 0 || len / 2 > 0x7FFFFFFF) return result;
    const size_t n = len / 2;
    std::unique_ptr<unsigned char[]> owned(new (std::nothrow) unsigned char[n]);
    unsigned char* plain = owned.get();
    if (plain == nullptr) return result;
    for (size_t i = 0; i < n; ++i) {
        const int hi = letter_value(text[2 * i]);
        const int lo = letter_value(text[2 * i + 1]);
        // A character outside 'A'..'P' gives the empty result before anything is decrypted.
        if (hi < 0 || lo < 0) return result;
        plain[i] = static_cast<unsigned char>((hi << 4) | lo);
    }
    const FixedKeys k = fixed_keys();
    for (size_t at = 0; at < n; at += IDEA_BLOCK_BYTES) {
        uint16_t w[IDEA_BLOCK_WORDS];
        load_native(plain + at, w);
        // Uses the inverted schedule; each block is decrypted on its own, as in encryption.
        idea(k.rikey, w, w);
        store_native(w, plain + at);
    }
    // The text ends at the first zero byte, or with the last block when the
    // text filled it.
    size_t text_len = 0;
    while (text_len < n && plain[text_len] != 0)
        ++text_len;
    // A first byte of zero yields the empty result.
    if (text_len > 0) {
        unsigned char* out = result.realloc(static_cast<int>(text_len), false);
        if (out != nullptr) std::memcpy(out, plain, text_len);
    }
    return result;
}

uint32_t idea_encrypt_to_long(long x) {
    const FixedKeys k = fixed_keys();
    // The low 32 bits of x fill the first half of the block and zeros fill the second; any bits of
    // a long above 32 are dropped.
    return fold_block(k.ikey, static_cast<uint32_t>(x), 0);
}

uint32_t idea_encrypt_to_long_ne0(long x) {
    const uint32_t v = idea_encrypt_to_long(x);
    return v != 0 ? v : 1;
}

uint32_t idea_encrypt_to_long(const unsigned char* text) {
    if (text == nullptr || text[0] == 0) return 0;
    // init_strings runs first unless init_strings_done is already set; the hash then reads every
    // byte through cvt_to_upper.
    if (!init_strings_done.load()) init_strings();
    return hash_bytes(text, std::strlen(reinterpret_cast<const char*>(text)), true);
}

uint32_t idea_encrypt_to_long(const void* data, int length) {
    // A length below 1 counts as empty. Otherwise the bytes are hashed as they are, without
    // cvt_to_upper.
    if (data == nullptr || length < 1) return 0;
    return hash_bytes(static_cast<const unsigned char*>(data), static_cast<size_t>(length), false);
}

void idea_encrypt_portable(const uint16_t key[IDEA_SUBKEYS], const unsigned char* in, int count,
                           unsigned char* out, short chaining) {
    if (key == nullptr || in == nullptr || out == nullptr) return;
    // prev holds the previous cipher block and is all zero before the first one. A count of 0 or
    // below writes nothing.
    uint16_t prev[IDEA_BLOCK_WORDS] = {0, 0, 0, 0};
    for (int b = 0; b < count; ++b) {
        uint16_t w[IDEA_BLOCK_WORDS];
        load_be(in + IDEA_BLOCK_BYTES * static_cast<size_t>(b), w);
        if (chaining)
            for (int i = 0; i < IDEA_BLOCK_WORDS; ++i)
                w[i] ^= prev[i];
        idea(key, w, w);
        // Each block is read before it is written, so in and out may be the same buffer.
        std::memcpy(prev, w, sizeof prev);
        store_be(w, out + IDEA_BLOCK_BYTES * static_cast<size_t>(b));
    }
}

void idea_decrypt_portable(const uint16_t key[IDEA_SUBKEYS], const unsigned char* in, int count,
                           unsigned char* out, short chaining) {
    if (key == nullptr || in == nullptr || out == nullptr) return;
    uint16_t prev[IDEA_BLOCK_WORDS] = {0, 0, 0, 0};
    for (int b = 0; b < count; ++b) {
        uint16_t c[IDEA_BLOCK_WORDS], w[IDEA_BLOCK_WORDS];
        load_be(in + IDEA_BLOCK_BYTES * static_cast<size_t>(b), c);
        // Decrypts first and only then XORs in the previous cipher block, the reverse of the
        // encryption order.
        idea(key, c, w);
        if (chaining)
            for (int i = 0; i < IDEA_BLOCK_WORDS; ++i)
                w[i] ^= prev[i];
        // Kept before the write, since in and out may be the same buffer.
        std::memcpy(prev, c, sizeof prev);
        store_be(w, out + IDEA_BLOCK_BYTES * static_cast<size_t>(b));
    }
}

void idea_encrypt_portable(const unsigned char* in, int count, unsigned char* out, short chaining) {
    const FixedKeys k = fixed_keys();
    // Uses the forward schedule; the decrypt form below uses rikey.
    idea_encrypt_portable(k.ikey, in, count, out, chaining);
}

void idea_decrypt_portable(const unsigned char* in, int count, unsigned char* out, short chaining) {
    const FixedKeys k = fixed_keys();
    idea_decrypt_portable(k.rikey, in, count, out, chaining);
}
