/*
 * Implements Sem on the platform mutex calls. A lock is set up lazily by storing a new mutex and
 * then a magic value, and Attempt and Release keep owner and nesting beside the mutex's own
 * recursion. The global lock ms_forbid_sem is set up once by SetUpGlobal, which each entry path
 * calls first. Attempt, ForbidSemReleaser and the _AutoPermit waits give the global lock up to its
 * full depth before blocking elsewhere, then take it back. GetCurrentThreadId hands out the
 * numbers that owner holds.
 */
#include "Sem.h"

#include <map>
#include <mutex>
#include <type_traits>

// The global lock must need no constructor: code that runs before or after
// any dynamic initialiser may take it.
static_assert(std::is_trivially_default_constructible<Sem>::value, "Sem must stay trivial");
static_assert(std::is_trivially_destructible<Sem>::value, "Sem must stay trivial");

struct Sem::ThreadNumberMap {
    std::mutex lock;                              // leaf lock: held only to update the map
    std::map<pthread_t, uint32_t>* map = nullptr; // never freed
};

Sem Sem::ms_forbid_sem;
std::atomic<uint32_t> Sem::ms_forbid_init_count{0};
std::atomic<bool> Sem::ms_forbid_initialized{false};
Sem::ThreadNumberMap Sem::sThreadHandles;

namespace {

constexpr uint32_t kNoNumber = 0xFFFFFFFFu;
// Longest wait in ticks that still fits in 32-bit milliseconds.
constexpr long kMaxTimedTicks = 429496730L;

thread_local uint32_t tl_thread_number = kNoNumber;
std::atomic<uint32_t> g_next_thread_number{0};

} // namespace

extern "C" DWORD GetCurrentThreadId(void) {
    // The number is cached per thread, so only a thread's first call takes the map lock. A
    // pthread_t reused by a later thread overwrites the old map entry.
    uint32_t n = tl_thread_number;
    if (n != kNoNumber) return n;
    n = g_next_thread_number.fetch_add(1);
    tl_thread_number = n;
    std::lock_guard<std::mutex> g(Sem::sThreadHandles.lock);
    if (!Sem::sThreadHandles.map) Sem::sThreadHandles.map = new std::map<pthread_t, uint32_t>;
    (*Sem::sThreadHandles.map)[pthread_self()] = n;
    return n;
}

void Sem::SetUpGlobal() {
    // This is the fast path once set-up is done. The acquire load pairs with the release store
    // below, so the set-up mutex is visible.
    if (ms_forbid_initialized.load(std::memory_order_acquire)) return;
    // Only the caller that raises the count from 0 does the set-up; later callers sleep 1 ms at a
    // time until the flag is set.
    if (ms_forbid_init_count.fetch_add(1) + 1 == 1) {
        ms_forbid_sem.SetUp(nullptr);
        ms_forbid_initialized.store(true, std::memory_order_release);
        return;
    }
    while (!ms_forbid_initialized.load(std::memory_order_acquire))
        SleepEx(1, FALSE);
}

void Sem::SetUp(const char* name) {
    mutex.store(CreateMutex(nullptr, FALSE, name), std::memory_order_relaxed);
    owner.store(kNoOwner, std::memory_order_relaxed);
    nesting.store(0, std::memory_order_relaxed);
    // magic is stored last with release, so a thread that sees IsSetUp also sees the mutex handle.
    magic.store(kMagic, std::memory_order_release);
}

void Sem::SetUpIfNeeded() {
    SetUpGlobal();
    // The global lock is never set up here; only SetUpGlobal does that.
    if (this != &ms_forbid_sem && !IsSetUp()) SetUp(nullptr);
}

void Sem::Init(const char* name) {
    SetUpGlobal();
    if (this != &ms_forbid_sem) SetUp(name);
}

void Sem::Destruct() {
    if (this == &ms_forbid_sem || !IsSetUp()) return;
    // The lock is marked unset before its handle is closed.
    magic.store(0, std::memory_order_release);
    CloseHandle(mutex.exchange(nullptr));
}

uint32_t Sem::Attempt(long t) {
    SetUpIfNeeded();
    const uint32_t n = GetCurrentThreadId();
    // A zero-wait try comes first; if it fails, t below 1 returns 0 without blocking.
    if (WaitForSingleObject(Mutex(), 0) != WAIT_OBJECT_0) {
        if (t < 1) return 0;
        // A tick is 10 ms, so t 5 waits 50 ms. t 429496729 gives 4294967290 ms, the largest that
        // fits, and any t from kMaxTimedTicks up waits without limit.
        const DWORD wait_ms = t < kMaxTimedTicks ? DWORD(10 * t) : INFINITE;
        Sem& global = ms_forbid_sem;
        if (this != &global && global.Owner() == n) {
            // Never block on another lock while holding the global one:
            // give it up, wait for both, then restore the depth.
            int d = 0;
            global.AutoRelease(d);
            HANDLE both[2] = {Mutex(), global.Mutex()};
            // With wait-all set, both mutexes are taken together or neither is. On failure the
            // global lock is still taken back to depth d before 0 is returned.
            DWORD res = WaitForMultipleObjects(2, both, TRUE, wait_ms);
            for (int i = 0; i < d; ++i)
                global.Attempt(SEM_WAIT_FOREVER);
            if (res != WAIT_OBJECT_0) return 0;
            ReleaseMutex(global.Mutex()); // the extra level the wait took
        } else if (WaitForSingleObject(Mutex(), wait_ms) != WAIT_OBJECT_0) {
            return 0;
        }
    }
    // Only the thread holding the mutex gets here, so the plain load and store of nesting do not
    // race.
    const uint32_t depth = nesting.load(std::memory_order_relaxed) + 1;
    nesting.store(depth, std::memory_order_relaxed);
    owner.store(n, std::memory_order_relaxed);
    return depth;
}

uint32_t Sem::Release() {
    if (!IsSetUp()) return 0;
    // Only the holder may release; anyone else would corrupt the depth.
    const uint32_t depth = nesting.load(std::memory_order_relaxed);
    if (depth == 0 || owner.load(std::memory_order_relaxed) != GetCurrentThreadId()) return 0;
    nesting.store(depth - 1, std::memory_order_relaxed);
    // owner is cleared before the mutex is released, so it cannot overwrite the next holder's
    // number.
    if (depth == 1) owner.store(kNoOwner, std::memory_order_relaxed);
    ReleaseMutex(Mutex());
    // 0 is returned both after the last level and when the caller did not hold the lock.
    return depth - 1;
}

bool Sem::OwnedByCurrentThread() const {
    return IsSetUp() && owner.load(std::memory_order_relaxed) == GetCurrentThreadId() &&
           nesting.load(std::memory_order_relaxed) >= 1;
}

void Sem::AutoRelease(int& n) {
    SetUpIfNeeded();
    n = 0;
    if (!OwnedByCurrentThread()) return;
    // The depth read here is how many levels AutoObtain must take back; Release gives them up one
    // at a time.
    n = int(nesting.load(std::memory_order_relaxed));
    for (int i = 0; i < n; ++i)
        Release();
}

void Sem::AutoObtain(int n) {
    SetUpIfNeeded();
    for (int i = 0; i < n; ++i)
        Attempt(SEM_WAIT_FOREVER);
}

void Sem::AutoPermitDestruct(int n) {
    ms_forbid_sem.AutoObtain(n);
}

DWORD WaitForSingleObject_AutoPermit(HANDLE h, DWORD timeout_ms) {
    // A zero timeout cannot block, so the global lock is kept.
    if (timeout_ms == 0) return WaitForSingleObject(h, 0);
    ForbidSemReleaser released;
    // The releaser gives the global lock up for the wait and takes it back when the function
    // returns.
    return WaitForSingleObject(h, timeout_ms);
}

DWORD WaitForMultipleObjects_AutoPermit(DWORD count, const HANDLE* handles, BOOL wait_all,
                                        DWORD timeout_ms) {
    if (timeout_ms == 0) return WaitForMultipleObjects(count, handles, wait_all, 0);
    ForbidSemReleaser released;
    return WaitForMultipleObjects(count, handles, wait_all, timeout_ms);
}
