// Shared state of the small services under several threads: the fixed IDEA
// key, the library generator and the per-thread text buffers.
#include "DateStamp.h"
#include "Idea.h"
#include "Random.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Readers see either the old or the new key's schedule, never a mixture.
TEST(MiscThreads, FixedKeyChangeIsNeverSeenHalfBuilt) {
    const uint16_t test_key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char key_bytes[IDEA_KEY_BYTES];
    std::memcpy(key_bytes, test_key, sizeof key_bytes);

    idea_set_fixed_key(nullptr);
    const uint32_t with_default = idea_encrypt_to_long(12345L);
    idea_set_fixed_key(key_bytes);
    const uint32_t with_test = idea_encrypt_to_long(12345L);
    ASSERT_NE(with_default, with_test);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const uint32_t v = idea_encrypt_to_long(12345L);
                if (v != with_default && v != with_test) bad.fetch_add(1);
            }
        });
    for (int n = 0; n < 2000; ++n)
        idea_set_fixed_key(n % 2 ? key_bytes : nullptr);
    stop.store(true);
    for (auto& t : readers)
        t.join();
    idea_set_fixed_key(nullptr);
    EXPECT_EQ(0, bad.load());
}

// Draws from several threads together are exactly the first values of the
// sequence: no step is lost or repeated.
TEST(MiscThreads, LibraryGeneratorStaysWhole) {
    constexpr int kThreads = 4, kDraws = 5000;
    put_seed(0);
    std::vector<std::vector<long>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < kDraws; ++n)
                drawn[t].push_back(rnd());
        });
    for (auto& t : threads)
        t.join();
    std::vector<long> all;
    for (auto& d : drawn)
        all.insert(all.end(), d.begin(), d.end());
    std::vector<long> expected;
    uint64_t i = 0, j = 0;
    for (int n = 0; n < kThreads * kDraws; ++n)
        expected.push_back(rnd(0x80000000L, i, j));
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, all);
}

// Each thread's buffer keeps its own text while others write theirs.
TEST(MiscThreads, OwnTextBuffersDoNotMix) {
    constexpr int kThreads = 4;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const long frames = 90000L * (t + 1);
            char expected[TIMECODE_STRING_SIZE];
            timecode_string(frames, expected);
            for (int n = 0; n < 2000; ++n) {
                const char* own = timecode_string(frames);
                date_string(static_cast<unsigned short>(n));
                if (std::strcmp(own, expected) != 0) bad.fetch_add(1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, bad.load());
}

} // namespace
