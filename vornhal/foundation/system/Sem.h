#pragma once
// Sem: the library's recursive lock with owner, nesting depth and timeouts
// in ticks of 10 ms, set up lazily. Sem::ms_forbid_sem is the global lock;
// a thread gives it up completely while it blocks on anything else and
// takes it back to the same depth afterwards.

#include "task_std.h"

#include <atomic>
#include <cstdint>

// Lock waits of this many ticks wait without limit.
constexpr long SEM_WAIT_FOREVER = 0x7fffffffL;

class Sem {
  public:
    static constexpr uint32_t kMagic = 0x37465711u;
    static constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

    // Construction and destruction do nothing, so a Sem in static storage
    // is constant-initialised (all zero) and never wiped or torn down.
    Sem() = default;
    ~Sem() = default;
    Sem(const Sem&) = delete;
    Sem& operator=(const Sem&) = delete;

    // Sets the global lock up if needed, then this lock with a new mutex
    // (under name when given). Whatever the storage held before is ignored:
    // it may be left from an earlier object at the same address.
    void Init(const char* name = nullptr);
    // Unset again and close the mutex; the global lock is never destroyed.
    void Destruct();

    // New nesting depth, or 0 when the lock was not taken within t ticks.
    uint32_t Attempt(long t);
    uint32_t Obtain() { return Attempt(SEM_WAIT_FOREVER); }
    // Remaining depth; 0 when the caller does not hold the lock.
    uint32_t Release();

    // Gives the lock up completely if the caller holds it; n = depth given up.
    void AutoRelease(int& n);
    // Takes the lock n times without limit (undoes AutoRelease).
    void AutoObtain(int n);
    // Takes the global lock n times without limit.
    static void AutoPermitDestruct(int n);

    bool OwnedByCurrentThread() const;

    uint32_t Owner() const { return owner.load(std::memory_order_relaxed); }
    uint32_t Nesting() const { return nesting.load(std::memory_order_relaxed); }
    bool IsSetUp() const { return magic.load(std::memory_order_acquire) == kMagic; }

    static Sem ms_forbid_sem;
    static std::atomic<uint32_t> ms_forbid_init_count;
    static std::atomic<bool> ms_forbid_initialized;

    // Thread identity -> number, for diagnostics; the number itself lives
    // in a thread-local so a reused identity never shares an old number.
    struct ThreadNumberMap;
    static ThreadNumberMap sThreadHandles;

  protected:
    // For holders whose storage is not zeroed: start out unset.
    void Clear() {
        magic.store(0, std::memory_order_relaxed);
        mutex.store(nullptr, std::memory_order_relaxed);
        owner.store(kNoOwner, std::memory_order_relaxed);
        nesting.store(0, std::memory_order_relaxed);
    }

  private:
    void SetUpIfNeeded();
    void SetUp(const char* name);
    HANDLE Mutex() const { return mutex.load(std::memory_order_acquire); }
    static void SetUpGlobal();

    // Read by other threads without the mutex, hence atomic.
    std::atomic<uint32_t> magic;
    std::atomic<HANDLE> mutex;
    std::atomic<uint32_t> owner;
    std::atomic<uint32_t> nesting;
};

// A Sem whose mutex is closed when the owning object goes away.
class LSem : public Sem {
  public:
    LSem() { Clear(); }
    ~LSem() { Destruct(); }
};

// Gives the global lock up exactly while in scope (nothing if the caller
// does not hold it), taking it back to the same depth also on unwinding.
class ForbidSemReleaser {
  public:
    ForbidSemReleaser() { Sem::ms_forbid_sem.AutoRelease(depth_); }
    ~ForbidSemReleaser() { Sem::AutoPermitDestruct(depth_); }
    ForbidSemReleaser(const ForbidSemReleaser&) = delete;
    ForbidSemReleaser& operator=(const ForbidSemReleaser&) = delete;

  private:
    int depth_ = 0;
};

// Holds a Sem for the scope (waits without limit).
class SemLock {
  public:
    explicit SemLock(Sem& s) : s_(s) { s_.Obtain(); }
    ~SemLock() { s_.Release(); }
    SemLock(const SemLock&) = delete;
    SemLock& operator=(const SemLock&) = delete;

  private:
    Sem& s_;
};

// Waits that give the global lock up while they block (timeout 0 keeps it).
DWORD WaitForSingleObject_AutoPermit(HANDLE h, DWORD timeout_ms);
DWORD WaitForMultipleObjects_AutoPermit(DWORD count, const HANDLE* handles, BOOL wait_all,
                                        DWORD timeout_ms);

extern "C" {
// The calling thread's number: 0 for the first thread that asks, then 1, 2,
// ...; stable for the thread's life and never reused by a later thread.
DWORD GetCurrentThreadId(void);
}
