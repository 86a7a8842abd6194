// The library's generator: its fixed sequence, seeds, random bytes and texts.
#include "Random.h"
#include "DateStamp.h"
#include "Idea.h"
#include "SysTime.h"
#include "XAString.h"
#include "task_std.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

// The sequence from i = j = 0.
const long kSequence[] = {9699689, 743320656, 1240104826, 734770383, 1370462684, 870906473};

TEST(Random, SequenceFromASeedOfZero) {
    put_seed(0);
    for (long v : kSequence)
        EXPECT_EQ(v, rnd());
    put_seed(0); // restarts the sequence
    EXPECT_EQ(kSequence[0], rnd());
}

TEST(Random, ModuloForms) {
    put_seed(0);
    EXPECT_EQ(9, rnd(10));     // 9699689 mod 10
    EXPECT_EQ(6, rnd(10));     // 743320656 mod 10
    EXPECT_EQ(826, rnd(1000)); // 1240104826 mod 1000
    EXPECT_EQ(0, rnd(1));
    // Below 1 there is nothing to draw: 0, and the sequence does not move.
    EXPECT_EQ(0, rnd(0));
    EXPECT_EQ(0, rnd(-7));
    EXPECT_EQ(kSequence[4], rnd());
}

TEST(Random, CallerHeldState) {
    uint64_t i = 123, j = 456;
    put_seed(0, i, j);
    EXPECT_EQ(0u, i);
    EXPECT_EQ(0u, j);
    for (long v : kSequence)
        EXPECT_EQ(v, rnd(0x7FFFFFFF + 1L, i, j));
    EXPECT_EQ(0, rnd(0, i, j));
    // Only the low 32 bits of i feed the next step.
    uint64_t a = 0x00000005DEADBEEFull, aj = 77;
    uint64_t b = 0x00000000DEADBEEFull, bj = 77;
    EXPECT_EQ(rnd(1000000, a, aj), rnd(1000000, b, bj));
    // The caller's state leaves the library's alone.
    put_seed(0);
    uint64_t x = 5, y = 6;
    rnd(10, x, y);
    EXPECT_EQ(kSequence[0], rnd());
}

// Random bytes are the low bytes of the generator started at the IDEA value
// of the seed; the result is the final generator word.
TEST(Random, BytesFollowTheGenerator) {
    unsigned char buf[32];
    const long seed = 0x12345678;
    const long last = generate_random_bytes(32, buf, seed);
    uint64_t i = idea_encrypt_to_long(seed), j = 0;
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(static_cast<unsigned char>(rnd(0x80000000L, i, j)), buf[k]) << k;
    EXPECT_EQ(static_cast<long>(i), last);

    unsigned char same[32];
    generate_random_bytes(32, same, seed);
    EXPECT_EQ(0, std::memcmp(buf, same, sizeof buf));
    EXPECT_EQ(static_cast<long>(static_cast<uint64_t>(idea_encrypt_to_long(seed))),
              generate_random_bytes(0, buf, seed));
}

SYSTEMTIME g_now = {2026, 3, 0, 5, 13, 7, 9, 0};
void fake_local_time(LPSYSTEMTIME st) {
    *st = g_now;
}
DWORD frozen_ms() {
    return 123456;
}

// With the clocks held still, a seed is the date stamp, the tick count and
// a counter that rises by one per call.
TEST(Random, SeedMixesStampTicksAndCounter) {
    VxLocalTimeSource old_local = vx_set_local_time_source(fake_local_time);
    VxMillisecondSource old_ms = vx_set_millisecond_source(frozen_ms);
    const long stamp = (static_cast<long>(iobox_dd_get()) << 16) | iobox_dt_get();
    EXPECT_EQ((18533L << 16) | 23614, stamp);
    const long ticks = static_cast<long>(CurrentTime());
    const long c1 = generate_random_seed() ^ stamp ^ ticks;
    const long c2 = generate_random_seed() ^ stamp ^ ticks;
    const long c3 = generate_random_seed() ^ stamp ^ ticks;
    vx_set_millisecond_source(old_ms);
    vx_set_local_time_source(old_local);
    EXPECT_GE(c1, 0);
    EXPECT_EQ(c1 + 1, c2);
    EXPECT_EQ(c1 + 2, c3);
}

// With the live clocks: the counter XORed with a tick or stamp that moved on
// between two calls can repeat an earlier seed (one change of the tick can
// repeat two), so a few repeats are allowed on a loaded machine.
TEST(Random, SeedsDiffer) {
    std::set<long> seeds;
    for (int n = 0; n < 100; ++n)
        seeds.insert(generate_random_seed());
    EXPECT_GE(seeds.size(), 90u);
}

TEST(Random, Strings) {
    EXPECT_EQ(0, generate_random_string(0).length());
    EXPECT_EQ(0, generate_random_string(-3).length());
    for (int len : {1, 16, 1000}) {
        XAString<unsigned char> s = generate_random_string(len);
        ASSERT_EQ(len, s.length());
        for (int k = 0; k < len; ++k)
            ASSERT_NE(0, s[k]) << k;
        EXPECT_EQ(0, s.text()[len]); // terminated
    }
}

} // namespace
