// Win32-style layer: handle mutexes and events, waits, threads, per-thread
// values, interlocked arithmetic, clock hooks and small services.
#include "task_std.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds, so a 30 ms wait can read as 29; that is why the lower bounds
// below sit one under the requested time.
long long ms_since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Holds a mutex handle on its own thread until told to let go.
class Holder {
  public:
    // The constructor returns only after the helper thread has taken the mutex, so a wait started
    // afterwards is certain to meet a mutex held by another thread.
    explicit Holder(HANDLE m)
        : thread_([this, m] {
              WaitForSingleObject(m, INFINITE);
              held_.set_value();
              release_.get_future().wait();
              ReleaseMutex(m);
          }) {
        held_.get_future().wait();
    }
    // Idempotent through released_: the promise is set at most once, since setting it again would
    // throw. The join means the mutex is already released when this returns.
    void release() {
        if (!released_) {
            released_ = true;
            release_.set_value();
            thread_.join();
        }
    }
    // Lets a test that fails early still free the helper thread and its mutex.
    ~Holder() { release(); }

  private:
    // held_ reports that the mutex was taken; release_ tells the thread to give it back.
    std::promise<void> held_;
    std::promise<void> release_;
    bool released_ = false;
    // Declared last so it is initialised after the promises and released_, which the thread's
    // lambda uses at once.
    std::thread thread_;
};

// Result of a zero-timeout wait on h from another thread (releasing what it got).
DWORD probe_from_other_thread(HANDLE h) {
    // Runs on a fresh thread because the mutex is recursive, so its owner would always succeed. A
    // successful probe releases at once, so the lock count is left as it was.
    return std::async(std::launch::async,
                      [h] {
                          DWORD r = WaitForSingleObject(h, 0);
                          if (r == WAIT_OBJECT_0) ReleaseMutex(h);
                          return r;
                      })
        .get();
}

// Each case tests the result, and that the call took at least min_ms and returned within two
// seconds after that.
TEST(TaskStd, MutexWaits) {
    struct Case {
        const char* name;
        bool held_elsewhere;
        DWORD timeout;
        DWORD expected;
        long long min_ms;
    };
    const Case cases[] = {
        {"free mutex, timeout 0", false, 0, WAIT_OBJECT_0, 0},
        {"free mutex, no limit", false, INFINITE, WAIT_OBJECT_0, 0},
        {"held elsewhere, timeout 0 answers at once", true, 0, WAIT_TIMEOUT, 0},
        {"held elsewhere, 30 ms", true, 30, WAIT_TIMEOUT, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
        ASSERT_NE(m, nullptr);
        {
            std::unique_ptr<Holder> holder;
            if (c.held_elsewhere) holder.reset(new Holder(m));
            auto t0 = Clock::now();
            DWORD r = WaitForSingleObject(m, c.timeout);
            long long took = ms_since(t0);
            EXPECT_EQ(r, c.expected);
            EXPECT_GE(took, c.min_ms);
            EXPECT_LT(took, c.min_ms + 2000);
            // Only a successful wait owns the mutex, so only then is it released. That keeps the
            // count at zero for the check that follows.
            if (r == WAIT_OBJECT_0) ReleaseMutex(m);
            if (holder) {
                // release() joins the helper thread, so the mutex is free by the next line.
                holder->release();
                // Once the holder lets go, the next wait succeeds.
                EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
                ReleaseMutex(m);
            }
        }
        EXPECT_EQ(CloseHandle(m), 1);
    }
}

TEST(TaskStd, MutexIsRecursiveAndNeedsOneReleasePerLock) {
    // The initial ownership counts as one lock and the wait adds a second. The count is 2, then 1
    // after the first release with the mutex still held elsewhere, then 0.
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr); // initial owner
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(probe_from_other_thread(m), WAIT_TIMEOUT);
    EXPECT_EQ(ReleaseMutex(m), 1);
    EXPECT_EQ(probe_from_other_thread(m), WAIT_TIMEOUT);
    EXPECT_EQ(ReleaseMutex(m), 1);
    EXPECT_EQ(probe_from_other_thread(m), WAIT_OBJECT_0);
    CloseHandle(m);
}

// 0x80000000 is 2^31 ms, the first value that would be negative as a signed 32-bit number.
TEST(TaskStd, MutexTimeoutsKeepTheirFullUnsignedRange) {
    // Timeouts from 2^31 ms up must wait, not turn negative and fail.
    for (DWORD timeout : {0x80000000u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(timeout);
        HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
        Holder holder(m);
        auto waiter = std::async(std::launch::async, [m, timeout] {
            DWORD r = WaitForSingleObject(m, timeout);
            if (r == WAIT_OBJECT_0) ReleaseMutex(m);
            return r;
        });
        // The waiter must still be waiting well after its first polls.
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(60)), std::future_status::timeout);
        holder.release();
        // The only way out before the huge timeout is the holder's release, so the waiter must
        // return success.
        EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
        CloseHandle(m);
    }
}

TEST(TaskStd, EventWaits) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    auto t0 = Clock::now();
    // Both zero and timed waits on a new, unset event time out. The second one must take its full
    // 30 ms.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
    EXPECT_GE(ms_since(t0), 29);

    EXPECT_EQ(SetEvent(e), 1);
    // A set event keeps answering 0 until it is reset.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_OBJECT_0);
    EXPECT_EQ(ResetEvent(e), 1);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);

    // A waiter without limit is woken by a set from another thread.
    auto waiter = std::async(std::launch::async, [e] { return WaitForSingleObject(e, INFINITE); });
    // Still blocked after 20 ms: the waiter is really waiting, so the later SetEvent is what wakes
    // it.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    SetEvent(e);
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    CloseHandle(e);
}

TEST(TaskStd, EventWaitKeepsItsDeadlineAcrossSpuriousWakeUps) {
    // The handle is read as its VXEvent so the test can use the event's own mutex and condition
    // variable.
    VXEvent* e = static_cast<VXEvent*>(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    std::atomic<bool> done{false};
    // Wakes every waiter without setting the event, as a spurious wake-up does.
    std::thread poker([&] {
        while (!done.load()) {
            pthread_mutex_lock(&e->mutex);
            // Broadcasting under the event's mutex wakes the waiter without setting the event.
            pthread_cond_broadcast(&e->cond);
            pthread_mutex_unlock(&e->mutex);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    auto t0 = Clock::now();
    // Wake-ups come every 3 ms, far inside the 100 ms limit. A wait that measured its timeout from
    // each wake-up would keep going for as long as the poker runs.
    DWORD r = WaitForSingleObject(e, 100);
    long long took = ms_since(t0);
    done = true;
    poker.join();
    EXPECT_EQ(r, WAIT_TIMEOUT);
    EXPECT_GE(took, 99);
    EXPECT_LT(took, 3000); // a restarted deadline would never end
    CloseHandle(e);
}

TEST(TaskStd, WaitForMultipleObjects) {
    // A count of zero has nothing to wait for and fails.
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, TRUE, 0), WAIT_FAILED);

    HANDLE first = CreateMutex(nullptr, FALSE, nullptr);
    HANDLE second = CreateMutex(nullptr, FALSE, nullptr);
    HANDLE both[2] = {first, second};
    // Wait-all on two free mutexes takes both, so each needs its own release.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    ReleaseMutex(first);
    ReleaseMutex(second);

    {
        Holder holder(second);
        auto t0 = Clock::now();
        // first is free but second is held, so wait-all must time out after its full 30 ms.
        EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 30), WAIT_TIMEOUT);
        EXPECT_GE(ms_since(t0), 29);
        // The failed wait-all gave the first mutex back.
        EXPECT_EQ(probe_from_other_thread(first), WAIT_OBJECT_0);
    }
    // Count 1 waits for the single handle.
    EXPECT_EQ(WaitForMultipleObjects(1, &first, FALSE, 0), WAIT_OBJECT_0);
    ReleaseMutex(first);
    CloseHandle(first);
    CloseHandle(second);
}

// The address of an int was never returned by a create call, so it is not a known handle.
TEST(TaskStd, UnknownHandles) {
    int dummy = 0;
    EXPECT_EQ(WaitForSingleObject(&dummy, 0), WAIT_FAILED);

    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    // Stdout is captured because each failed close prints a warning. The check below expects one
    // warning for each of the two failed closes.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CloseHandle(m), 1);
    EXPECT_EQ(CloseHandle(m), 0); // second close: no live object any more
    EXPECT_EQ(CloseHandle(&dummy), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Unknown object closed\nWarning: Unknown object closed\n");
}

TEST(TaskStd, NamedObjectsShareOneHandle) {
    HANDLE e1 = CreateEvent(nullptr, FALSE, FALSE, "evt");
    HANDLE e2 = CreateEvent(nullptr, FALSE, FALSE, "evt");
    HANDLE e3 = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE e4 = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // The same name gives the same handle; unnamed creations each give a new one.
    EXPECT_EQ(e1, e2);
    EXPECT_NE(e3, e4);
    EXPECT_NE(e1, e3);
    // The empty name is a name like any other, and closing its object
    // frees it: the next creation makes a new live object.
    HANDLE empty1 = CreateMutex(nullptr, FALSE, "");
    EXPECT_EQ(CreateMutex(nullptr, FALSE, ""), empty1);
    EXPECT_EQ(CloseHandle(empty1), 1);
    HANDLE empty3 = CreateMutex(nullptr, FALSE, "");
    EXPECT_EQ(WaitForSingleObject(empty3, 0), WAIT_OBJECT_0);
    ReleaseMutex(empty3);
    EXPECT_EQ(CloseHandle(empty3), 1);
    // Names compare exactly, case included; kinds have separate names.
    EXPECT_NE(CreateEvent(nullptr, FALSE, FALSE, "EVT"), e1);
    HANDLE m1 = CreateMutex(nullptr, FALSE, "evt");
    EXPECT_NE(m1, e1);
    // Reopening an existing name does not take ownership. The probe from another thread proves the
    // mutex is still free.
    EXPECT_EQ(CreateMutex(nullptr, TRUE, "evt"), m1); // initial owner ignored
    EXPECT_EQ(probe_from_other_thread(m1), WAIT_OBJECT_0);

    // An event's own name is its address text.
    char own[32];
    // Formats e3's address the same way the event's stored name is checked against.
    snprintf(own, sizeof own, "%p", e3);
    EXPECT_STREQ(static_cast<VXEvent*>(e3)->name, own);

    // One close destroys a named object for every holder; the name is free again.
    EXPECT_EQ(CloseHandle(e1), 1);
    testing::internal::CaptureStdout();
    // e2 is the same pointer as e1, already destroyed, so this close fails and prints a warning,
    // which is captured and discarded.
    EXPECT_EQ(CloseHandle(e2), 0);
    testing::internal::GetCapturedStdout();
    // With the name free, this is a new object that nobody has set.
    HANDLE again = CreateEvent(nullptr, FALSE, FALSE, "evt");
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    CloseHandle(again);
    CloseHandle(e3);
    CloseHandle(e4);
    CloseHandle(m1);
}

TEST(TaskStd, ThreadsAndExitCodes) {
    std::promise<void> running, finish;
    std::shared_future<void> finish_f = finish.get_future().share();
    struct Ctx {
        std::promise<void>* running;
        std::shared_future<void> finish;
    } ctx{&running, finish_f};
    // The lambda captures nothing, so it converts to a plain function pointer. ctx stays valid
    // because the test waits for the thread's end before returning.
    HANDLE t = _beginthread(
        [](void* p) {
            Ctx* c = static_cast<Ctx*>(p);
            c->running->set_value();
            c->finish.wait();
        },
        0, &ctx);
    ASSERT_NE(t, nullptr);
    running.get_future().wait();
    DWORD code = 0;
    EXPECT_EQ(GetExitCodeThread(t, &code), 1);
    EXPECT_EQ(code, STILL_ACTIVE);
    finish.set_value();
    auto t0 = Clock::now();
    // Polls until the exit code drops from STILL_ACTIVE to 0, giving up after five seconds so a
    // hung thread fails the check instead of the run.
    do {
        GetExitCodeThread(t, &code);
        std::this_thread::yield();
    } while (code != 0 && ms_since(t0) < 5000);
    EXPECT_EQ(code, 0u);
    _endthread(t);
    _endthread(nullptr); // nothing
}

TEST(TaskStd, DetachedThreadsFreeTheirRecords) {
    // Detached while running or after the end: the record is freed exactly
    // once either way (the address-sanitizer build checks both; a thread
    // still running at exit holds its record and is not reported).
    for (bool ended_first : {false, true}) {
        SCOPED_TRACE(ended_first);
        // Statics, because a lambda that captures nothing cannot reach locals. Both are reset at
        // the start of each pass.
        static std::atomic<bool> go;
        static std::atomic<bool> entered;
        go = false;
        entered = false;
        HANDLE t = _beginthread(
            [](void*) {
                entered = true;
                while (!go.load())
                    std::this_thread::yield();
            },
            0, nullptr);
        // Waits until the thread is running, so both detach orders are really exercised.
        while (!entered.load())
            std::this_thread::yield();
        if (ended_first) {
            go = true;
            DWORD code = STILL_ACTIVE;
            auto t0 = Clock::now();
            do {
                GetExitCodeThread(t, &code);
                std::this_thread::yield();
            } while (code != 0 && ms_since(t0) < 5000);
            EXPECT_EQ(code, 0u);
            vx::detach_thread(t);
        } else {
            vx::detach_thread(t);
            go = true;
        }
    }
}

TEST(TaskStd, PerThreadValues) {
    // This thread may hold its task in the slot from earlier tests.
    void* const held = TlsGetValue(0);
    TlsSetValue(0, nullptr);
    int mine = 0;
    // Slot 0 is expected here; the checks below assume TlsAlloc returns it.
    EXPECT_EQ(TlsAlloc(), 0u);
    EXPECT_EQ(TlsGetValue(0), nullptr);
    EXPECT_EQ(TlsSetValue(0, &mine), 1);
    SetLastError(42);
    // A new thread starts with an empty slot and a last error of 0. Its SetLastError(7) must not
    // change this thread's 42.
    std::async(std::launch::async, [] {
        EXPECT_EQ(TlsGetValue(0), nullptr);
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(7);
    }).get();
    EXPECT_EQ(TlsGetValue(0), &mine);
    EXPECT_EQ(GetLastError(), 42u);
    // Puts back whatever the slot held before this test.
    TlsSetValue(0, held);
    EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
}

TEST(TaskStd, InterlockedArithmetic) {
    LONG v = 0;
    EXPECT_EQ(InterlockedIncrement(&v), 1);
    EXPECT_EQ(InterlockedDecrement(&v), 0);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 5), 0);
    EXPECT_EQ(v, 5);
    v = 0x7fffffff;
    // 0x7fffffff + 1 wraps to 0x80000000, the lowest 32-bit signed value.
    EXPECT_EQ(InterlockedIncrement(&v), LONG(0x80000000u)); // wraps like the 32-bit count

    LONG shared = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Each pass adds 1, then 2, then takes 1 away: a net 2. Four threads of 20000 passes
            // come to 160000 only if no update is lost.
            for (int k = 0; k < 20000; ++k) {
                InterlockedIncrement(&shared);
                InterlockedExchangeAdd(&shared, 2);
                InterlockedDecrement(&shared);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, 4 * 20000 * 2);
}

TEST(TaskStd, MillisecondClockAndItsHook) {
    // The first call after the clock starts over counts from 0 (no time
    // base runs on it in this binary).
    vx_restart_millisecond_clock();
    // Just after the restart, so fewer than 1000 ms have been counted.
    DWORD first = timeGetTime();
    EXPECT_LT(first, 1000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DWORD later = timeGetTime();
    EXPECT_GE(later - first, 19u);
    EXPECT_LT(later - first, 5000u);

    static std::atomic<DWORD> fake;
    fake = 0xFFFFFFFFu;
    VxMillisecondSource prev = vx_set_millisecond_source([] { return fake.load(); });
    // The previous source comes back, and none was installed, so it is nullptr.
    EXPECT_EQ(prev, nullptr);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFFFu);
    fake = 0; // the 32-bit count wraps
    EXPECT_EQ(timeGetTime(), 0u);
    // Worked example: 0 − 0xFFFFFFFF wraps to 1 modulo 2^32, so an unsigned difference spans the
    // wrap correctly.
    EXPECT_EQ(DWORD(timeGetTime() - 0xFFFFFFFFu), 1u); // differences survive the wrap
    // nullptr goes back to the real clock, which has not gone backwards since later was read.
    vx_set_millisecond_source(nullptr);
    EXPECT_GE(timeGetTime(), later);

    EXPECT_EQ(timeBeginPeriod(1), 0u);
    EXPECT_EQ(timeEndPeriod(1), 0u);
}

TEST(TaskStd, LocalTimeAndItsHook) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_GE(st.wYear, 2020);
    EXPECT_GE(st.wMonth, 1);
    EXPECT_LE(st.wMonth, 12);
    EXPECT_LE(st.wDayOfWeek, 6);
    EXPECT_GE(st.wDay, 1);
    EXPECT_LE(st.wDay, 31);
    EXPECT_LE(st.wHour, 23);
    // The real local time always comes with milliseconds at 0.
    EXPECT_EQ(st.wMilliseconds, 0);

    vx_set_local_time_source(
        [](LPSYSTEMTIME t) { *t = SYSTEMTIME{1999, 12, 5, 31, 23, 59, 58, 0}; });
    GetLocalTime(&st);
    EXPECT_EQ(st.wYear, 1999);
    EXPECT_EQ(st.wDayOfWeek, 5);
    EXPECT_EQ(st.wSecond, 58);
    vx_set_local_time_source(nullptr);
    GetLocalTime(&st);
    EXPECT_GE(st.wYear, 2020);
}

TEST(TaskStd, SleepBeepAndSocketClose) {
    auto t0 = Clock::now();
    EXPECT_EQ(SleepEx(0, FALSE), 0u);
    EXPECT_EQ(SleepEx(20, FALSE), 0u);
    EXPECT_GE(ms_since(t0), 19);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Beep(440, 100), 1);
    // Beep writes only the bell character to stdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x07");

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(closesocket(sv[0]), 0);
    char c;
    // After closesocket on one end, a read on the other end returns 0, which is end of stream.
    EXPECT_EQ(read(sv[1], &c, 1), 0); // the peer sees the end
    close(sv[1]);
}

TEST(TaskStd, PollingTimedLockAndTimeTexts) {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    timespec soon = timespec4milliseconds(20);
    // The mutex is free, so the lock succeeds at once and is held for the next thread's attempt.
    EXPECT_EQ(vx::pthread_mutex_timedlock(&m, &soon), 0);
    std::async(std::launch::async, [&] {
        timespec deadline = timespec4milliseconds(20);
        auto t0 = Clock::now();
        // The lock is held by the test's thread, so this other thread's attempt ends with
        // ETIMEDOUT. It must wait out most of its 20 ms first.
        EXPECT_EQ(vx::pthread_mutex_timedlock(&m, &deadline), ETIMEDOUT);
        EXPECT_GE(ms_since(t0), 15);
    }).get();
    pthread_mutex_unlock(&m);

    std::ostringstream os;
    os << timeval{5, 20} << " " << timespec{1, 2};
    // Pins the exact text of both stream operators, units included.
    EXPECT_EQ(os.str(), "struct timeval { 5s; 20us } struct timespec { 1s; 2ns }");
}

TEST(TaskStdDeathTest, CallerErrorsEndTheProcessWithTheirAssertion) {
    // The threadsafe style runs each death case in a freshly executed copy of the binary, so the
    // threads of earlier tests do not affect the child.
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    static int not_an_object = 0;
    struct Case {
        const char* name;
        void (*call)();
        const char* message;
    };
    // The messages are regular expressions, hence the escaped parentheses. The ordered cases show
    // which argument is checked first when two are wrong: the attributes before the rest, and
    // manual reset before the initial state.
    const Case cases[] = {
        {"mutex attributes", [] { CreateMutex(&not_an_object, FALSE, nullptr); },
         "\\(lpMutexAttributes == nullptr\\), function CreateMutex"},
        {"event attributes first", [] { CreateEvent(&not_an_object, TRUE, TRUE, nullptr); },
         "\\(lpEventAttributes == NULL\\), function CreateEvent"},
        {"manual reset before initial state", [] { CreateEvent(nullptr, TRUE, TRUE, nullptr); },
         "\\(bManualReset == FALSE\\)"},
        {"initial state", [] { CreateEvent(nullptr, FALSE, TRUE, nullptr); },
         "\\(bInitialState == FALSE\\)"},
        {"wait for any of several",
         [] {
             HANDLE hs[2] = {nullptr, nullptr};
             WaitForMultipleObjects(2, hs, FALSE, 0);
         },
         "\\(bWaitAll \\|\\| nCount == 1\\), function WaitForMultipleObjects"},
        {"release of no mutex", [] { ReleaseMutex(&not_an_object); },
         "\\(mutex\\), function ReleaseMutex"},
        {"set of no event", [] { SetEvent(&not_an_object); }, "\\(event\\), function SetEvent"},
        {"reset of no event", [] { ResetEvent(&not_an_object); },
         "\\(event\\), function ResetEvent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad call must end the child process with its assertion text on stderr.
        EXPECT_DEATH(c.call(), c.message);
    }
}

} // namespace
