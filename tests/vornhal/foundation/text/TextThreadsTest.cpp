// Counted blocks and string buffers shared between threads: copies and
// releases race, and the last release frees the block exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AMem.h"
#include "TextHelpers.h"
#include "XAString.h"

namespace {

// Races copies and releases of shared reference-counted text buffers and AMem blocks across
// threads. In the string test, four threads copy and assign one XAString, and afterwards the count
// must be back at 1 with the text intact. In the block test, three threads each hold and drop a
// handle, and over 50 rounds the Counted destructor must run exactly once, whichever thread drops
// last.
TEST(SharedBlocks, StringBufferAcrossThreads) {
    XAString<unsigned char> shared(u8("shared text"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 2000; ++i) {
                XAString<unsigned char> copy = shared;
                XAString<unsigned char> other;
                other = copy;
                EXPECT_EQ(other.data(), copy.data());
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(shared.refcnt(), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(shared.text()), "shared text");
}

// Counts destructions through the shared atomic, so a count other than 1 after all releases shows
// up.
struct Counted {
    explicit Counted(std::atomic<int>* d) : destroyed(d) {}
    ~Counted() { destroyed->fetch_add(1); }
    std::atomic<int>* destroyed;
    int payload = 42;
};

TEST(SharedBlocks, LastReleaseInAnyThreadFreesOnce) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> destroyed{0};
        std::vector<std::thread> threads;
        {
            // The outer handle goes out of scope before the joins, leaving the threads' copies as
            // the only owners.
            auto obj = AMem<Counted>::New(&destroyed);
            for (int t = 0; t < 3; ++t)
                threads.emplace_back([obj]() mutable {
                    for (int i = 0; i < 200; ++i) {
                        AMem<Counted> c = obj;
                        EXPECT_EQ(c->payload, 42);
                    }
                    // Each thread drops its own handle, and the last one to do so destroys the
                    // object.
                    obj.release();
                });
        }
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(destroyed.load(), 1);
    }
}

} // namespace
