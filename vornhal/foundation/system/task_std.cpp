/*
 * Provides the Win32-style calls on POSIX threads and the C library. A handle is the address of
 * its record. Mutexes, events and files are entered in a registry per kind. WaitForSingleObject,
 * the release calls and CloseHandle look a handle up in those registries to learn its kind before
 * casting it, so an unregistered handle is refused, reported or ends the process instead of being
 * cast. Thread handles are unregistered VXThread records: _endthread joins and frees one, and
 * vx::detach_thread leaves the freeing to the thread. The last error and the one TLS slot are per
 * thread, and timeGetTime counts monotonic milliseconds from its first call unless a test hook
 * supplies the readings.
 */
#include "task_std.h"

#include "VxAssert.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

// The waits and clocks below all compute in signed 64-bit nanoseconds.
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSec = 1000000000;
// Mutex waits poll at most this often.
constexpr int64_t kPollNs = 10 * kNsPerMs;

// CLOCK_MONOTONIC does not move when the wall clock is set, so deadlines and elapsed times built
// on it stay valid across clock changes.
int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

// Splits a non-negative nanosecond count, e.g. 1500000000 becomes 1 s and 500000000 ns.
timespec to_timespec(int64_t ns) {
    timespec ts;
    ts.tv_sec = time_t(ns / kNsPerSec);
    ts.tv_nsec = long(ns % kNsPerSec);
    return ts;
}

void sleep_ns(int64_t ns) {
    timespec req = to_timespec(ns);
    // When a signal interrupts nanosleep, it writes the time still left into req. Passing req as
    // both arguments therefore resumes with the remainder; any other failure ends the sleep.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

// One registry per object kind: the name map and the set of live objects.
// Its leaf mutex is held only for the look-up or update itself, never while
// waiting on an object, so it cannot take part in a deadlock. Registries are
// never destroyed: exit-time shutdown still creates, waits and closes.
class Registry {
  public:
    // Existing object under name, or the one make() returns, entered under it.
    template <typename Make> void* find_or_add(const char* name, Make make) {
        // make() runs under the lock, so two threads creating the same name at once get one object
        // and only one of them calls make().
        std::lock_guard<std::mutex> g(m_);
        // A null name is never entered in the map, so every unnamed create makes a new object.
        if (name) {
            auto it = names_.find(name);
            if (it != names_.end()) return it->second;
        }
        void* obj = make();
        // The named flag lets remove() tell an unnamed object from one named "", since both store
        // empty text.
        objects_.emplace(obj, Entry{name != nullptr, name ? std::string(name) : std::string()});
        if (name) names_.emplace(name, obj);
        return obj;
    }

    // Used to learn a handle's kind; each live object was created by exactly one kind, so it is in
    // one registry only.
    bool contains(void* obj) const {
        std::lock_guard<std::mutex> g(m_);
        return objects_.count(obj) != 0;
    }

    // Removes obj from the set and its name from the map; false if unknown.
    bool remove(void* obj) {
        std::lock_guard<std::mutex> g(m_);
        auto it = objects_.find(obj);
        if (it == objects_.end()) return false;
        if (it->second.named) names_.erase(it->second.name); // "" is a name too
        objects_.erase(it);
        return true;
    }

  private:
    // Mutable so that contains() can lock it while const.
    mutable std::mutex m_;
    std::map<std::string, void*> names_; // exact, case-sensitive
    struct Entry {
        bool named;
        std::string name;
    };
    // Keyed by address, so look-ups by handle need no name.
    std::unordered_map<void*, Entry> objects_; // live object -> its name
};

Registry& mutexes() {
    // Built once on the first call, with thread-safe static initialisation.
    static Registry* r = new Registry;
    return *r;
}
Registry& events() {
    static Registry* r = new Registry;
    return *r;
}
Registry& files() {
    static Registry* r = new Registry;
    return *r;
}

// The file kind exists so that CloseHandle recognises such handles.
struct std_file {};

// The constructors check the result, so a failure names them.
int init_recursive(pthread_mutex_t* m) {
    // Returns pthread_mutex_init's error code. The attribute object is only needed during
    // initialisation and is destroyed either way.
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A recursive mutex lets its owning thread lock it again; each lock needs its own unlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int res = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    return res;
}

// Each thread has its own copy, starting at 0.
thread_local DWORD errorCode = 0;
// The single per-thread slot behind every TLS index.
thread_local void* sThreadToTask = nullptr;

// Null means the system clock; each call reads the current hook.
std::atomic<VxMillisecondSource> g_ms_source{nullptr};
std::atomic<VxLocalTimeSource> g_local_time_source{nullptr};
// Monotonic milliseconds at the first timeGetTime(); -1 until then.
std::atomic<int64_t> g_ms_base{-1};

} // namespace

// ---------------------------------------------------------------------------
// VXRecursiveMutex

VXRecursiveMutex::VXRecursiveMutex() {
    int res = init_recursive(&mutex);
    VX_ASSERT(res == 0);
}

VXRecursiveMutex::~VXRecursiveMutex() {
    pthread_mutex_destroy(&mutex);
}

void VXRecursiveMutex::lock() {
    pthread_mutex_lock(&mutex);
}

void VXRecursiveMutex::unlock() {
    pthread_mutex_unlock(&mutex);
}

// Example with 25 ms against a mutex held elsewhere: try, sleep 10, try, sleep 10, try, sleep 5,
// try, then the deadline has passed and it returns false. The owner's own re-lock succeeds at
// once, since the mutex is recursive.
bool VXRecursiveMutex::tryLock(DWORD timeout_ms) {
    // The deadline is kept in 64 bits so the whole unsigned range of the
    // timeout stays a wait, never a negative time.
    const int64_t deadline = monotonic_ns() + int64_t(timeout_ms) * kNsPerMs;
    for (;;) {
        int res = pthread_mutex_trylock(&mutex);
        if (res == 0) return true;
        // Errors other than "held by another thread" are failures, not reasons to wait.
        if (res != EBUSY) return false;
        // A zero timeout is a single attempt.
        if (timeout_ms == 0) return false;
        // No deadline: poll every 10 ms until the lock is obtained.
        if (timeout_ms == INFINITE) {
            sleep_ns(kPollNs);
            continue;
        }
        int64_t left = deadline - monotonic_ns();
        if (left <= 0) return false;
        // Sleeps no longer than the time left, so the last poll falls on the deadline.
        sleep_ns(left < kPollNs ? left : kPollNs);
    }
}

// ---------------------------------------------------------------------------
// VXEvent

VXEvent::VXEvent(const char* own_name) {
    // A null or empty name falls back to the address text. A long name is cut to fit and keeps its
    // terminator.
    if (own_name && *own_name)
        std::snprintf(name, sizeof name, "%.*s", int(sizeof name - 1), own_name);
    else
        std::snprintf(name, sizeof name, "%p", static_cast<void*>(this));
    int res = init_recursive(&mutex);
    VX_ASSERT(res == 0);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Deadlines on the monotonic clock do not jump when the wall clock is set.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    res = pthread_cond_init(&cond, &attr);
    pthread_condattr_destroy(&attr);
    VX_ASSERT(res == 0);
}

VXEvent::~VXEvent() {
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
}

// Broadcast rather than signal, so that every waiter sees the flag.
void VXEvent::set() {
    pthread_mutex_lock(&mutex);
    signalled = true;
    pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&mutex);
}

// Wakes nobody; it only makes later waits block again.
void VXEvent::reset() {
    pthread_mutex_lock(&mutex);
    signalled = false;
    pthread_mutex_unlock(&mutex);
}

DWORD VXEvent::wait(DWORD timeout_ms) {
    pthread_mutex_lock(&mutex);
    // One deadline for the whole wait: spurious wake-ups must not restart it.
    const timespec deadline = to_timespec(monotonic_ns() + int64_t(timeout_ms) * kNsPerMs);
    // Loops because a wake-up does not guarantee the flag. With timeout 0 and no signal, the
    // deadline has already passed and the timed wait reports ETIMEDOUT.
    while (!signalled) {
        int res = timeout_ms == INFINITE ? pthread_cond_wait(&cond, &mutex)
                                         : pthread_cond_timedwait(&cond, &mutex, &deadline);
        if (res == ETIMEDOUT) {
            // The mutex is held again on return from the condition wait, so both exits unlock it.
            pthread_mutex_unlock(&mutex);
            return WAIT_TIMEOUT;
        }
        // Any other result ends the process, reported with the text false.
        VX_ASSERT_TEXT(res == 0, "false");
    }
    pthread_mutex_unlock(&mutex);
    return WAIT_OBJECT_0;
}

// ---------------------------------------------------------------------------
// VXThread

struct VXThread {
    // Start routine and its argument, filled in by _beginthread before the thread starts.
    void (*entry)(void*);
    void* argument;
    std::atomic<uint32_t> state{0}; // 0 created, 1 running, 2 finished
    // Set by whichever of "the thread ended" and "the handle was detached"
    // comes first; the second one frees a detached thread's record.
    std::atomic<bool> ended_or_detached{false};
    // Joined by _endthread or detached by vx::detach_thread; destroying a std::thread that is
    // still joinable calls std::terminate.
    std::thread thread;

    // Runs on the new thread: it marks itself running, calls the entry, marks itself finished, and
    // frees its own record only when the handle was detached first.
    void run() {
        state.store(1);
        entry(argument);
        state.store(2);
        if (ended_or_detached.exchange(true)) delete this; // detached: nobody joins
    }
};

// ---------------------------------------------------------------------------
// Objects and waits

extern "C" HANDLE CreateMutex(void* lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName) {
    // Only null attributes are accepted; anything else ends the process.
    VX_ASSERT(lpMutexAttributes == nullptr);
    bool created = false;
    // created tells a mutex made by this call from an existing named one.
    void* h = mutexes().find_or_add(lpName, [&]() -> void* {
        created = true;
        return new VXRecursiveMutex;
    });
    // Initial ownership applies only to a mutex this call made; opening an existing name never
    // locks it.
    if (created && bInitialOwner) static_cast<VXRecursiveMutex*>(h)->lock();
    return h;
}

extern "C" BOOL ReleaseMutex(HANDLE hMutex) {
    // An unregistered handle ends the process, reported as mutex.
    VX_ASSERT_TEXT(mutexes().contains(hMutex), "mutex");
    static_cast<VXRecursiveMutex*>(hMutex)->unlock();
    return 1;
}

extern "C" HANDLE CreateEvent(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                              LPCSTR lpName) {
    // Only null attributes, auto-reset and an unsignalled start are accepted; any other argument
    // ends the process.
    VX_ASSERT(lpEventAttributes == NULL);
    VX_ASSERT(bManualReset == FALSE);
    VX_ASSERT(bInitialState == FALSE);
    // An existing named event is returned as it is; an unnamed call always makes a new one.
    return events().find_or_add(lpName, []() -> void* { return new VXEvent; });
}

extern "C" BOOL SetEvent(HANDLE hEvent) {
    // An unregistered handle ends the process, reported as event.
    VX_ASSERT_TEXT(events().contains(hEvent), "event");
    static_cast<VXEvent*>(hEvent)->set();
    return 1;
}

extern "C" BOOL ResetEvent(HANDLE hEvent) {
    VX_ASSERT_TEXT(events().contains(hEvent), "event");
    static_cast<VXEvent*>(hEvent)->reset();
    return 1;
}

extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    // The kind is found by registry look-up, mutexes first. A mutex wait is a timed lock, so
    // success makes the caller its owner and needs a ReleaseMutex.
    if (mutexes().contains(hHandle))
        return static_cast<VXRecursiveMutex*>(hHandle)->tryLock(dwMilliseconds) ? WAIT_OBJECT_0
                                                                                : WAIT_TIMEOUT;
    if (events().contains(hHandle)) return static_cast<VXEvent*>(hHandle)->wait(dwMilliseconds);
    // Any other handle, thread handles included, gives WAIT_FAILED without waiting.
    return WAIT_FAILED;
}

extern "C" DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                        DWORD dwMilliseconds) {
    // An empty count or a null array fails at once.
    if (nCount == 0 || lpHandles == nullptr) return WAIT_FAILED;
    // Waiting for any one of several objects is refused; with a single handle, both modes mean the
    // same.
    VX_ASSERT(bWaitAll || nCount == 1);
    // Handles are waited for one after another, each with the full timeout, so three handles at
    // 100 ms each may take up to 300 ms in total.
    for (DWORD i = 0; i < nCount; ++i) {
        DWORD res = WaitForSingleObject(lpHandles[i], dwMilliseconds);
        if (res != WAIT_OBJECT_0) {
            // Give back the mutexes this call obtained before the failure.
            for (DWORD j = 0; j < i; ++j)
                if (mutexes().contains(lpHandles[j]))
                    static_cast<VXRecursiveMutex*>(lpHandles[j])->unlock();
            // Events obtained earlier need nothing given back, because waiting leaves their flag
            // set. The failing handle's own result is returned.
            return res;
        }
    }
    return WAIT_OBJECT_0;
}

// Tries each kind in turn. remove() both checks and unregisters, so the name is gone before the
// record is freed. A named object is shared, so one close frees it for every caller that opened
// that name.
extern "C" BOOL CloseHandle(HANDLE hObject) {
    if (mutexes().remove(hObject)) {
        delete static_cast<VXRecursiveMutex*>(hObject);
        return 1;
    }
    if (events().remove(hObject)) {
        delete static_cast<VXEvent*>(hObject);
        return 1;
    }
    if (files().remove(hObject)) {
        delete static_cast<std_file*>(hObject);
        return 1;
    }
    // Unknown handles, thread handles among them, are reported on standard output and give 0.
    std::fputs("Warning: Unknown object closed\n", stdout);
    std::fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------------------
// Threads and per-thread values

extern "C" HANDLE _beginthread(void (*start_address)(void*), unsigned /*stack_size*/,
                               void* arglist) {
    // t owns the record until the thread has started. The lambda captures the raw pointer because
    // t gives the record up afterwards.
    std::unique_ptr<VXThread> t(new VXThread);
    t->entry = start_address;
    t->argument = arglist;
    VXThread* raw = t.get();
    // A failed start throws and the record is freed on the way out.
    t->thread = std::thread([raw] { raw->run(); });
    // The new thread may already be running, or finished, when the caller receives the handle.
    return t.release();
}

// Blocks until the thread's entry returns, then frees the record; a null handle does nothing.
extern "C" void _endthread(HANDLE hThread) {
    if (!hThread) return;
    VXThread* t = static_cast<VXThread*>(hThread);
    if (t->thread.joinable()) t->thread.join();
    delete t;
}

extern "C" BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode) {
    *lpExitCode = static_cast<VXThread*>(hThread)->state.load() < 2 ? STILL_ACTIVE : 0;
    return 1;
}

extern "C" DWORD TlsAlloc(void) {
    // Every allocation returns index 0, and all indexes share the one slot.
    return 0;
}

extern "C" BOOL TlsSetValue(DWORD, LPVOID lpTlsValue) {
    // The index is ignored; the value is per thread.
    sThreadToTask = lpTlsValue;
    return 1;
}

extern "C" LPVOID TlsGetValue(DWORD) {
    return sThreadToTask;
}

extern "C" DWORD GetLastError(void) {
    return errorCode;
}

extern "C" void SetLastError(DWORD dwErrCode) {
    errorCode = dwErrCode;
}

extern "C" DWORD GetCurrentProcessId(void) {
    return DWORD(getpid());
}

// ---------------------------------------------------------------------------
// Interlocked arithmetic

extern "C" LONG InterlockedIncrement(LONG volatile* Addend) {
    // Returns the new value: 5 becomes 6 and 6 is returned.
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

extern "C" LONG InterlockedDecrement(LONG volatile* Addend) {
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

extern "C" LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
    // Returns the value before the add: from 5, adding 3 stores 8 and returns 5.
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}

// ---------------------------------------------------------------------------
// Time and other services

extern "C" DWORD timeGetTime(void) {
    // A test hook's reading is returned unchanged.
    if (VxMillisecondSource src = g_ms_source.load()) return src();
    // Example: a first call at monotonic 12345 ms sets the base and returns 0, and a call at 13345
    // ms returns 1000. The DWORD result wraps about every 49.7 days.
    const int64_t now = monotonic_ns() / kNsPerMs;
    int64_t base = g_ms_base.load();
    // Only one first call can win the exchange; a loser receives the winner's base in base.
    if (base < 0 && g_ms_base.compare_exchange_strong(base, now))
        base = now; // this call is the first
    // A racing first call may have set a base a little after our reading.
    return now > base ? DWORD(now - base) : 0;
}

extern "C" VxMillisecondSource vx_set_millisecond_source(VxMillisecondSource source) {
    // Returns the previous hook; null switches back to the system clock.
    return g_ms_source.exchange(source);
}

extern "C" void vx_restart_millisecond_clock(void) {
    // -1 makes the next timeGetTime() take a new base and read 0.
    g_ms_base.store(-1);
}

// Timer resolution requests are accepted and ignored.
extern "C" UINT timeBeginPeriod(UINT) {
    return 0;
}

extern "C" UINT timeEndPeriod(UINT) {
    return 0;
}

extern "C" void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    // When set, the hook fills the whole record itself.
    if (VxLocalTimeSource src = g_local_time_source.load()) {
        src(lpSystemTime);
        return;
    }
    // Whole seconds of the wall clock are converted with the local zone; the sub-second part is
    // dropped.
    timeval tv;
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    tm lt;
    localtime_r(&secs, &lt);
    // tm counts years from 1900 and months from 0, hence the offsets.
    lpSystemTime->wYear = WORD(lt.tm_year + 1900);
    lpSystemTime->wMonth = WORD(lt.tm_mon + 1);
    lpSystemTime->wDayOfWeek = WORD(lt.tm_wday);
    lpSystemTime->wDay = WORD(lt.tm_mday);
    lpSystemTime->wHour = WORD(lt.tm_hour);
    lpSystemTime->wMinute = WORD(lt.tm_min);
    lpSystemTime->wSecond = WORD(lt.tm_sec);
    lpSystemTime->wMilliseconds = 0;
}

extern "C" VxLocalTimeSource vx_set_local_time_source(VxLocalTimeSource source) {
    return g_local_time_source.exchange(source);
}

extern "C" DWORD SleepEx(DWORD dwMilliseconds, BOOL) {
    // A zero sleep returns at once. The alertable flag is ignored, and signals do not cut the
    // sleep short.
    if (dwMilliseconds != 0) sleep_ns(int64_t(dwMilliseconds) * kNsPerMs);
    return 0;
}

extern "C" BOOL Beep(DWORD, DWORD) {
    // Writes the terminal bell character; frequency and duration are ignored and the call returns
    // at once.
    std::fputc(0x07, stdout);
    std::fflush(stdout);
    return 1;
}

extern "C" int closesocket(int s) {
    // Shuts both directions down before closing. Errors from either call are ignored and 0 is
    // returned.
    shutdown(s, SHUT_RDWR);
    close(s);
    return 0;
}

extern "C" void __Fail__(const char*, long) {}
extern "C" void __FailT__(const char*, long, const char*) {}
extern "C" int __cMUST__(void) {
    return 0;
}
extern "C" int __cSHOULD__(void) {
    return 0;
}
extern "C" int __cDEBUG__(void) {
    return 0;
}
extern "C" int __cDEBUGT__(void) {
    return 0;
}

// ---------------------------------------------------------------------------
// Helpers without callers in the library

extern "C" timespec timespec4milliseconds(DWORD ms) {
    // Built on the wall clock, like the deadlines vx::pthread_mutex_timedlock compares against
    // CLOCK_REALTIME.
    timeval tv;
    gettimeofday(&tv, nullptr);
    int64_t ns =
        int64_t(tv.tv_sec) * kNsPerSec + int64_t(tv.tv_usec) * 1000 + int64_t(ms) * kNsPerMs;
    return to_timespec(ns);
}

namespace vx {
void detach_thread(HANDLE hThread) {
    if (!hThread) return;
    VXThread* t = static_cast<VXThread*>(hThread);
    // Detaching comes before the flag, so the record never holds a joinable std::thread when it is
    // deleted, whether here or in run().
    t->thread.detach();
    if (t->ended_or_detached.exchange(true)) delete t; // it has ended already
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* abs_timeout) {
    const int64_t deadline = int64_t(abs_timeout->tv_sec) * kNsPerSec + abs_timeout->tv_nsec;
    for (;;) {
        // A deadline already past still gets one attempt. Any result other than busy, success
        // included, is returned as it is.
        int res = pthread_mutex_trylock(mutex);
        if (res != EBUSY) return res;
        timespec now;
        // The deadline is absolute on the wall clock, so setting the clock moves it.
        clock_gettime(CLOCK_REALTIME, &now);
        int64_t left = deadline - (int64_t(now.tv_sec) * kNsPerSec + now.tv_nsec);
        if (left <= 0) return ETIMEDOUT;
        sleep_ns(left < kPollNs ? left : kPollNs);
    }
}
} // namespace vx

std::ostream& operator<<(std::ostream& os, const timeval& tv) {
    return os << "struct timeval { " << tv.tv_sec << "s; " << tv.tv_usec << "us }";
}

std::ostream& operator<<(std::ostream& os, const timespec& ts) {
    return os << "struct timespec { " << ts.tv_sec << "s; " << ts.tv_nsec << "ns }";
}
