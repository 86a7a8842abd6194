/*
 * Implements the stepping generator of Random.h for both the shared library state and state held
 * by callers, together with seeds and random bytes. The shared pair rnd_i and rnd_j is touched
 * only under g_rnd_mutex. The caller-state forms and the byte generators use their own i and j and
 * take no lock. The byte generators start i from the fixed-key IDEA value of a seed.
 */
#include "Random.h"

#include "DateStamp.h"
#include "Idea.h"
#include "SysTime.h"
#include "XAString.h"

#include <atomic>
#include <mutex>

namespace {

constexpr uint64_t kStepAdd = 9699689;   // added to j each step
constexpr uint64_t kStepMul = 223092871; // multiplies the rotated i
constexpr uint64_t kValueMask = 0x7FFFFFFF;

// Library generator state. The discovery task is its usual user; the mutex
// keeps the state whole when other threads draw too.
std::mutex g_rnd_mutex;
uint64_t rnd_i = 0;
uint64_t rnd_j = 0;

std::atomic<uint64_t> xseed{0};

// Only the low 32 bits of i feed the next step, so seeds that differ only above bit 31 give the
// same sequence.
uint64_t step(uint64_t& i, uint64_t& j) {
    j += kStepAdd;
    const uint32_t lo = static_cast<uint32_t>(i);
    const uint32_t rot = (lo << 13) | (lo >> 19);
    i = static_cast<uint64_t>(rot) * kStepMul + j;
    return i;
}

} // namespace

long rnd() {
    std::lock_guard<std::mutex> lock(g_rnd_mutex);
    return static_cast<long>(step(rnd_i, rnd_j) & kValueMask);
}

long rnd(long n) {
    // n below 1 returns 0 without a step, leaving the shared state unchanged.
    if (n < 1) return 0;
    return rnd() % n;
}

// Takes no lock, since the caller owns i and j.
long rnd(long n, uint64_t& i, uint64_t& j) {
    if (n < 1) return 0;
    return static_cast<long>(step(i, j) & kValueMask) % n;
}

void put_seed(long seed) {
    std::lock_guard<std::mutex> lock(g_rnd_mutex);
    put_seed(seed, rnd_i, rnd_j);
}

void put_seed(long seed, uint64_t& i, uint64_t& j) {
    i = static_cast<uint64_t>(seed);
    j = 0;
}

long generate_random_seed() {
    const uint64_t stamp =
        (static_cast<uint64_t>(iobox_dd_get()) << 16) | static_cast<uint64_t>(iobox_dt_get());
    // The counter makes two calls with the same clock readings differ.
    const uint64_t counter = xseed.fetch_add(1);
    return static_cast<long>(stamp ^ CurrentTime() ^ counter);
}

long generate_random_bytes(int count, void* buffer, long seed) {
    // Each byte is the low 8 bits of a new i.
    uint64_t i = idea_encrypt_to_long(seed);
    uint64_t j = 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    // A null buffer writes nothing, and the starting word is returned.
    if (p == nullptr) count = 0;
    for (int k = 0; k < count; ++k)
        p[k] = static_cast<unsigned char>(step(i, j));
    return static_cast<long>(i);
}

long generate_random_bytes(int count, void* buffer) {
    return generate_random_bytes(count, buffer, generate_random_seed());
}

XAString<unsigned char> generate_random_string(int length) {
    XAString<unsigned char> result;
    if (length < 1) return result;
    unsigned char* p = result.realloc(length, false);
    if (p == nullptr) return result;
    uint64_t i = idea_encrypt_to_long(generate_random_seed());
    uint64_t j = 0;
    for (int k = 0; k < length;) {
        const unsigned char byte = static_cast<unsigned char>(step(i, j));
        // Zero bytes are skipped and drawn again, so the text holds no zero byte; the loop runs
        // until length bytes are kept.
        if (byte != 0) p[k++] = byte;
    }
    return result;
}
