// Sem: nesting, timeouts in ticks, the global-lock hand-over while waiting
// for another lock, lazy set-up and thread numbers.
#include "Sem.h"
#include "FreshProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

Sem& global() {
    return Sem::ms_forbid_sem;
}

// Holds a Sem on its own thread until told to let go.
class SemHolder {
  public:
    explicit SemHolder(Sem& s)
        : thread_([this, &s] {
              s.Obtain();
              held_.set_value();
              release_.get_future().wait();
              s.Release();
          }) {
        held_.get_future().wait();
    }
    void release() {
        if (!released_) {
            released_ = true;
            release_.set_value();
            thread_.join();
        }
    }
    ~SemHolder() { release(); }

  private:
    std::promise<void> held_, release_;
    bool released_ = false;
    std::thread thread_;
};

TEST(Sem, NestingCountsUpAndDown) {
    LSem s;
    s.Init();
    EXPECT_EQ(s.Obtain(), 1u);
    EXPECT_EQ(s.Obtain(), 2u);
    EXPECT_TRUE(s.OwnedByCurrentThread());
    EXPECT_EQ(s.Owner(), GetCurrentThreadId());
    EXPECT_EQ(s.Release(), 1u);
    EXPECT_EQ(s.Release(), 0u);
    EXPECT_EQ(s.Owner(), Sem::kNoOwner);
    EXPECT_FALSE(s.OwnedByCurrentThread());
    // A release by a thread that does not hold it changes nothing.
    EXPECT_EQ(s.Release(), 0u);
    EXPECT_EQ(s.Nesting(), 0u);
}

TEST(Sem, AttemptTimeoutsInTicks) {
    struct Case {
        const char* name;
        bool held_elsewhere;
        long ticks;
        uint32_t expected;
        long long min_ms;
    };
    const Case cases[] = {
        {"free lock, 0 ticks", false, 0, 1, 0},
        {"held elsewhere, 0 ticks answers at once", true, 0, 0, 0},
        {"held elsewhere, negative ticks", true, -5, 0, 0},
        {"held elsewhere, 5 ticks", true, 5, 0, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LSem s;
        s.Init();
        std::unique_ptr<SemHolder> holder;
        if (c.held_elsewhere) holder.reset(new SemHolder(s));
        auto t0 = Clock::now();
        EXPECT_EQ(s.Attempt(c.ticks), c.expected);
        long long took = ms_since(t0);
        EXPECT_GE(took, c.min_ms);
        EXPECT_LT(took, c.min_ms + 2000);
        if (c.expected) s.Release();
    }
}

TEST(Sem, WaitingForAnotherLockHandsTheGlobalLockOver) {
    // Repeated so the sanitizer sees several interleavings.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        LSem s;
        s.Init();
        SemHolder holder(s);

        ASSERT_EQ(global().Obtain(), 1u);
        ASSERT_EQ(global().Obtain(), 2u);
        std::atomic<bool> third_got_global{false};
        std::thread third([&] {
            // Can only succeed while the first thread waits for s.
            global().Obtain();
            third_got_global = true;
            global().Release();
            holder.release();
        });
        EXPECT_EQ(s.Obtain(), 1u);
        third.join();
        EXPECT_TRUE(third_got_global.load());
        EXPECT_TRUE(s.OwnedByCurrentThread());
        EXPECT_TRUE(global().OwnedByCurrentThread());
        EXPECT_EQ(global().Nesting(), 2u);
        EXPECT_EQ(s.Release(), 0u);
        EXPECT_EQ(global().Release(), 1u);
        EXPECT_EQ(global().Release(), 0u);
    }
}

TEST(Sem, TimedOutHandOverKeepsTheGlobalLockAtItsDepth) {
    LSem s;
    s.Init();
    SemHolder holder(s);
    global().Obtain();
    auto t0 = Clock::now();
    EXPECT_EQ(s.Attempt(3), 0u);
    EXPECT_GE(ms_since(t0), 29);
    EXPECT_TRUE(global().OwnedByCurrentThread());
    EXPECT_EQ(global().Nesting(), 1u);
    EXPECT_FALSE(s.OwnedByCurrentThread());
    global().Release();
    // The lock the timed-out wait may have touched is free for its holder's
    // release and then for others.
    holder.release();
    EXPECT_EQ(s.Attempt(0), 1u);
    s.Release();
}

TEST(Sem, AutoReleaseAndAutoObtain) {
    LSem s;
    s.Init();
    int n = -1;
    s.AutoRelease(n); // not held: nothing
    EXPECT_EQ(n, 0);
    s.AutoObtain(0);
    EXPECT_FALSE(s.OwnedByCurrentThread());

    s.Obtain();
    s.Obtain();
    s.Obtain();
    s.AutoRelease(n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(s.Nesting(), 0u);
    EXPECT_EQ(s.Owner(), Sem::kNoOwner);
    s.AutoObtain(n);
    EXPECT_EQ(s.Nesting(), 3u);
    s.AutoRelease(n);

    // AutoRelease of the global lock by a thread that does not hold it.
    SemHolder g(global());
    global().AutoRelease(n);
    EXPECT_EQ(n, 0);
}

TEST(Sem, AutoPermitWaitsGiveTheGlobalLockUp) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    global().Obtain();
    global().Obtain();
    std::thread setter([e] {
        SemLock lock(global()); // possible only while the waiter gave it up
        SetEvent(e);
    });
    EXPECT_EQ(WaitForSingleObject_AutoPermit(e, 10000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(global().Nesting(), 2u);
    EXPECT_TRUE(global().OwnedByCurrentThread());
    // Timeout 0 keeps the lock.
    ResetEvent(e);
    EXPECT_EQ(WaitForMultipleObjects_AutoPermit(1, &e, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(global().Nesting(), 2u);
    global().Release();
    global().Release();
    CloseHandle(e);
}

TEST(Sem, UnusedAndDestructedLocks) {
    Sem s; // zeroed storage, never set up
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    EXPECT_FALSE(s.IsSetUp());
    EXPECT_EQ(s.Release(), 0u);
    s.Destruct();
    EXPECT_FALSE(s.IsSetUp());
    EXPECT_FALSE(s.OwnedByCurrentThread());

    EXPECT_EQ(s.Obtain(), 1u); // first use sets it up
    EXPECT_TRUE(s.IsSetUp());
    s.Release();
    s.Destruct();
    EXPECT_FALSE(s.IsSetUp());
    EXPECT_EQ(s.Obtain(), 1u); // set up again with a new mutex
    s.Release();
    s.Destruct();

    // The global lock is never destroyed.
    global().Destruct();
    EXPECT_TRUE(global().IsSetUp());
}

TEST(Sem, ConcurrentFirstUseSetsTheGlobalLockUpOnce) {
    constexpr int kThreads = 6;
    std::atomic<int> ready{0};
    long counter = 0; // guarded by the global lock
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int k = 0; k < 50; ++k) {
                SemLock lock(global());
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, kThreads * 50);
    EXPECT_TRUE(Sem::ms_forbid_initialized.load());
    EXPECT_GE(Sem::ms_forbid_init_count.load(), 1u);
    EXPECT_EQ(global().Owner(), Sem::kNoOwner);
}

// In a process where no thread has asked yet: the first thread to ask gets
// 0, the next 1.
std::string numbers_from_zero() {
    const DWORD mine = GetCurrentThreadId();
    const DWORD second = std::async(std::launch::async, [] { return GetCurrentThreadId(); }).get();
    if (mine != 0) return "the first thread got " + std::to_string(mine);
    if (second != 1) return "the second thread got " + std::to_string(second);
    if (GetCurrentThreadId() != mine) return "the first thread's number changed";
    return "";
}

TEST(Sem, ThreadNumbers) {
    LT_EXPECT_IN_FRESH_PROCESS(numbers_from_zero);

    const DWORD mine = GetCurrentThreadId();
    DWORD second = std::async(std::launch::async, [] { return GetCurrentThreadId(); }).get();
    EXPECT_GT(second, mine);
    EXPECT_EQ(GetCurrentThreadId(), mine);

    // Numbers are never reused, even when the system reuses thread identities.
    std::set<DWORD> seen{mine, second};
    for (int i = 0; i < 20; ++i) {
        DWORD n = 0, n_again = 0;
        std::thread t([&] {
            n = GetCurrentThreadId();
            n_again = GetCurrentThreadId();
        });
        t.join();
        EXPECT_EQ(n, n_again);
        EXPECT_TRUE(seen.insert(n).second) << n;
    }
}

} // namespace
