// The time base: start of the resync task, ticks, sleeps that give the
// global lock up, saturating deadlines, and continuity across the 32-bit
// millisecond wrap and the rebase (driven through the clock hook).
#include "SysTime.h"
#include "Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

constexpr const char* kResync = "GetSysTimeUs() resync";

// The time base as a process first meets it (no base, no resync task, the
// clock counting from 0), and the same again afterwards for later tests.
class FreshTimeBase {
  public:
    FreshTimeBase() { vx_reset_time_base(); }
    ~FreshTimeBase() {
        vx_set_millisecond_source(nullptr);
        vx_reset_time_base();
    }
    FreshTimeBase(const FreshTimeBase&) = delete;
    FreshTimeBase& operator=(const FreshTimeBase&) = delete;
};

TEST(SysTime, ResyncTaskStartsAtFirstReadingAndShutsDown) {
    FreshTimeBase fresh;
    EXPECT_EQ(Tasks::FindTask(kResync), nullptr);
    uint64_t first = GetSysTimeUsWithResync(false);
    EXPECT_LT(first, 1000000u); // about 0 at the first reading
    Task* resync = Tasks::FindTask(kResync);
    ASSERT_NE(resync, nullptr);
    EXPECT_FALSE(resync->IsStatic());

    auto t0 = Clock::now();
    ShutdownVCppVXHelperTasks();
    EXPECT_LT(ms_since(t0), 1000);
    EXPECT_EQ(Tasks::FindTask(kResync), nullptr);
    {
        SemLock lock(Sem::ms_forbid_sem);
        EXPECT_EQ(ms_GetSysTimeResync_task, nullptr);
    }
    t0 = Clock::now();
    ShutdownVCppVXHelperTasks(); // nothing more to do (no 10 s wait)
    EXPECT_LT(ms_since(t0), 1000);
    // The base still answers afterwards.
    EXPECT_GE(GetSysTimeUsWithResync(true), first);
}

TEST(SysTime, TicksCountAHundredPerSecond) {
    FreshTimeBase fresh;
    uint32_t t0 = CurrentTime();
    uint32_t us0 = CurrentTimeUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint32_t t1 = CurrentTime();
    EXPECT_GE(t1 - t0, 19u);
    EXPECT_LT(t1 - t0, 3000u);
    EXPECT_GE(CurrentTimeUs() - us0, 199000u);
    long frames = iobox_ft_get();
    // Both read the same count: GetSysTime's low half lies between two
    // CurrentTime readings taken around it, however long each call takes.
    uint32_t before = CurrentTime();
    SysTime st = GetSysTime();
    uint32_t after = CurrentTime();
    EXPECT_LE(st.lo - before, after - before);
    EXPECT_EQ(st.hi, 0u);
    EXPECT_LE(frames, long(st.ticks() / 4)); // 40 ms frames against 10 ms ticks
    EXPECT_GE(frames, 4);
}

TEST(SysTime, SleepRelGivesTheGlobalLockUpAndRestoresItsDepth) {
    auto t0 = Clock::now();
    SleepRel(0);
    SleepRel(-5);
    SleepMs(0);
    EXPECT_LT(ms_since(t0), 50);

    Sem& global = Sem::ms_forbid_sem;
    global.Obtain();
    global.Obtain();
    std::atomic<bool> other_got_it{false};
    std::thread other([&] {
        global.Obtain(); // only possible while the sleeper gave it up
        other_got_it = true;
        global.Release();
    });
    // Sleep until the other thread got in (it may need a few polls).
    auto start = Clock::now();
    while (!other_got_it.load() && ms_since(start) < 10000) {
        auto s0 = Clock::now();
        SleepRel(3);
        long long took = ms_since(s0);
        EXPECT_GE(took, 29);
        EXPECT_LT(took, 5000);
        EXPECT_TRUE(global.OwnedByCurrentThread());
        EXPECT_EQ(global.Nesting(), 2u);
    }
    EXPECT_TRUE(other_got_it.load());
    global.Release();
    global.Release();
    other.join();
}

TEST(SysTime, DeadlinesSaturateInsteadOfWrapping) {
    struct Case {
        const char* name;
        uint64_t base;
        long ticks;
        uint64_t expected;
    };
    const Case cases[] = {
        {"plain", 100, 50, 150},
        {"negative", 100, -30, 70},
        {"below zero", 10, -30, 0},
        {"most negative", 10, LONG_MIN, 0},
        {"past the top", UINT64_MAX - 5, 10, UINT64_MAX},
        {"huge", 1ull << 40, LONG_MAX, (1ull << 40) + uint64_t(LONG_MAX)},
        {"across 32 bits", 0xFFFFFFF0ull, 0x20, 0x100000010ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys_time_add(SysTime(c.base), c.ticks).ticks(), c.expected);
    }
    EXPECT_EQ(sys_time_diff(SysTime(0x100000010ull), SysTime(0xFFFFFFF0ull)), 0x20);
    EXPECT_EQ(sys_time_diff(SysTime(5), SysTime(8)), -3);
    EXPECT_EQ(sys_time_diff(SysTime(UINT64_MAX), SysTime(0)), LONG_MAX);
    EXPECT_EQ(sys_time_diff(SysTime(0), SysTime(UINT64_MAX)), LONG_MIN);
    SysTime s(0x123456789ull);
    EXPECT_EQ(s.lo, 0x23456789u);
    EXPECT_EQ(s.hi, 0x1u);
}

std::atomic<uint32_t> g_fake_ms{0};
DWORD fake_ms() {
    return g_fake_ms.load();
}

TEST(SysTime, ContinuousAcrossTheMillisecondWrapAndTheRebase) {
    FreshTimeBase fresh;
    // Installed before the first reading, with the wrap just ahead.
    g_fake_ms = 0xFFFFFF00u;
    vx_set_millisecond_source(fake_ms);
    EXPECT_EQ(GetSysTimeUsWithResync(false), 0u);

    uint64_t elapsed_ms = 0;
    auto advance = [&](uint32_t ms) {
        elapsed_ms += ms;
        g_fake_ms += ms;
    };
    advance(0x200); // the 32-bit count wraps to 0x100
    EXPECT_EQ(g_fake_ms.load(), 0x100u);
    EXPECT_EQ(GetSysTimeUsWithResync(false), elapsed_ms * 1000);

    // Ten days and a bit: a resync reading rebases, nothing jumps.
    advance(864000001u);
    EXPECT_EQ(GetSysTimeUsWithResync(true), elapsed_ms * 1000);
    // Keep going far beyond 49.7 days in rebasing steps.
    for (int i = 0; i < 12; ++i) {
        advance(900000000u);
        EXPECT_EQ(GetSysTimeUsWithResync(true), elapsed_ms * 1000);
        EXPECT_EQ(GetSysTime().ticks(), elapsed_ms / 10);
        EXPECT_EQ(CurrentTime(), uint32_t(elapsed_ms / 10));
    }
    EXPECT_GT(elapsed_ms, 0x100000000ull);
    vx_set_millisecond_source(nullptr);
    ShutdownVCppVXHelperTasks();
}

TEST(SysTime, ReadingsNeverGoBackwardsWhileRebasing) {
    FreshTimeBase fresh;
    g_fake_ms = 5;
    vx_set_millisecond_source(fake_ms);
    GetSysTimeUsWithResync(false);
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0}, too_far{0};
    std::atomic<uint64_t> upper_ms{0}; // no honest reading exceeds this
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            uint64_t last = 0;
            while (!done.load()) {
                uint64_t now = GetSysTimeUsWithResync(false);
                if (now < last) ++backwards;
                if (now > upper_ms.load() * 1000) // a torn base reads far ahead
                    ++too_far;
                last = now;
            }
        });
    uint64_t elapsed = 0;
    for (int i = 0; i < 300; ++i) {
        upper_ms = elapsed + 300000000u;
        g_fake_ms += 300000000u; // each step past the rebase threshold with the next
        elapsed += 300000000u;
        uint64_t us = GetSysTimeUsWithResync(true);
        EXPECT_EQ(us, elapsed * 1000);
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(too_far.load(), 0);
    vx_set_millisecond_source(nullptr);
    ShutdownVCppVXHelperTasks();
}

} // namespace
