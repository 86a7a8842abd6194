/*
 * Keeps a 64-bit microsecond clock on top of the 32-bit millisecond clock. The first reading maps
 * the current millisecond value to 0 µs, starts a helper task and registers an exit handler. Each
 * reading adds the wrapped millisecond difference since the base. The helper reads with resync
 * every hour and moves the base forward under the global lock once that difference passes ten
 * days, so it never reaches the 32-bit wrap. The base is read through a sequence count, and
 * readings are held monotonic by g_last_us; ticks, frames and sleeps derive from them.
 */
#include "SysTime.h"

#include "Task.h"

#include <climits>
#include <cstdlib>

Task* ms_GetSysTimeResync_task = nullptr;
uint32_t ms_GetSysTimeResync_sigm = 0;
std::atomic<bool> ms_GetSysTimeResync_down{false};

namespace {

constexpr const char* kResyncTaskName = "GetSysTimeUs() resync";
constexpr uint32_t kResyncStackSize = 8192;
constexpr long kResyncPeriodTicks = 360000;     // one hour
constexpr uint32_t kRebaseAfterMs = 864000001u; // more than ten days since the base
// 10 ms per tick and 40 ms per frame, in microseconds.
constexpr uint64_t kUsPerTick = 10000;
constexpr uint64_t kUsPerFrame = 40000;
constexpr long kShutdownWaitTicks = 1000;
constexpr DWORD kBeepFrequency = 1970;

// The base: first_ms and first_us change together under a sequence count,
// so a reader never combines one base's milliseconds with another's
// microseconds (an odd count means a rebase is being written).
std::atomic<bool> g_initialized{false};
// Even while the base is stable, odd while write_base() is storing a new one.
std::atomic<uint32_t> g_seq{0};
std::atomic<uint32_t> g_first_ms{0};
std::atomic<uint64_t> g_first_us{0};
// Highest reading handed out; readings never go backwards.
std::atomic<uint64_t> g_last_us{0};
bool g_exit_handler_registered = false; // under the global lock

// Retries while a rebase is being written, or if one finished between the two reads of the count,
// so first_ms and first_us come from the same base.
void read_base(uint32_t& first_ms, uint64_t& first_us) {
    for (;;) {
        uint32_t s1 = g_seq.load(std::memory_order_acquire);
        first_ms = g_first_ms.load(std::memory_order_acquire);
        first_us = g_first_us.load(std::memory_order_acquire);
        uint32_t s2 = g_seq.load(std::memory_order_relaxed);
        if (s1 == s2 && !(s1 & 1)) return;
    }
}

// Under the global lock.
void write_base(uint32_t first_ms, uint64_t first_us) {
    // The first increment makes the count odd before either value changes; the second makes it
    // even again after both are stored.
    g_seq.fetch_add(1, std::memory_order_acq_rel);
    g_first_ms.store(first_ms, std::memory_order_release);
    g_first_us.store(first_us, std::memory_order_release);
    g_seq.fetch_add(1, std::memory_order_release);
}

void resync_loop(void*, void*) {
    Task* me = Task::FindTask(nullptr);
    uint32_t mask;
    {
        SemLock lock(Sem::ms_forbid_sem);
        uint32_t bit = me->AllocSignal();
        // With no free signal the mask is 0.
        mask = bit == kNoSignal ? 0 : (1u << bit);
        // Published under the global lock, which the shutdown also takes before it sends the
        // signal.
        if (me == ms_GetSysTimeResync_task) ms_GetSysTimeResync_sigm = mask;
    }
    while (!ms_GetSysTimeResync_down.load()) {
        // This reading may rebase; the task then waits an hour or until signalled.
        GetSysTimeUsWithResync(true);
        me->WaitRelTimeout(mask, kResyncPeriodTicks);
    }
    {
        SemLock lock(Sem::ms_forbid_sem);
        ms_GetSysTimeResync_task = nullptr;
        ms_GetSysTimeResync_sigm = 0;
    }
    // Balances the timeBeginPeriod(1) in set_up_time_base().
    timeEndPeriod(1);
}

void exit_handler() {
    ShutdownVCppVXHelperTasks();
}

void set_up_time_base() {
    SemLock lock(Sem::ms_forbid_sem);
    // Checked again under the global lock, so only one caller sets the base up even when several
    // saw g_initialized false.
    if (g_initialized.load(std::memory_order_relaxed)) return;
    timeBeginPeriod(1);
    write_base(timeGetTime(), 0);
    // Marked before the task is made: making it reads the time base again.
    g_initialized.store(true, std::memory_order_release);
    ms_GetSysTimeResync_task =
        Task::CreateTask(kResyncTaskName, 0, resync_loop, kResyncStackSize, nullptr, nullptr);
    // atexit is called once per process, even when vx_reset_time_base() makes this run again.
    if (!g_exit_handler_registered) std::atexit(exit_handler);
    g_exit_handler_registered = true;
}

} // namespace

SysTime sys_time_add(SysTime base, long ticks) {
    uint64_t t = base.ticks();
    if (ticks >= 0)
        t = uint64_t(ticks) > UINT64_MAX - t ? UINT64_MAX : t + uint64_t(ticks);
    else
        t = uint64_t(-(ticks + 1)) + 1 > t ? 0 : t - (uint64_t(-(ticks + 1)) + 1);
    return SysTime(t);
}

long sys_time_diff(SysTime a, SysTime b) {
    uint64_t x = a.ticks(), y = b.ticks();
    // Example: a 10 and b 3 give 7; a difference beyond the range of long, either way, is clamped.
    if (x >= y) return x - y > uint64_t(LONG_MAX) ? LONG_MAX : long(x - y);
    return y - x > uint64_t(LONG_MAX) ? LONG_MIN : -long(y - x);
}

uint64_t GetSysTimeUsWithResync(bool resync) {
    if (!g_initialized.load(std::memory_order_acquire)) set_up_time_base();
    uint32_t first_ms;
    uint64_t first_us;
    // The base first, then the clock: a base is never newer than the reading.
    read_base(first_ms, first_us);
    uint32_t now = timeGetTime();
    uint32_t d = now - first_ms; // correct across the clock's wrap
    // Example: first_ms 4294967000 and now 296 give d 592, so us is 592000 + first_us.
    uint64_t us = uint64_t(d) * 1000 + first_us;
    // Only a resync caller rebases, and only after ten days, long before the 32-bit difference
    // could wrap at about 49.7 days.
    if (resync && d >= kRebaseAfterMs) {
        SemLock lock(Sem::ms_forbid_sem);
        read_base(first_ms, first_us);
        now = timeGetTime();
        d = now - first_ms;
        // Checked again under the lock with a fresh base and reading, so racing resyncs rebase
        // only once.
        if (d >= kRebaseAfterMs) {
            us = uint64_t(d) * 1000 + first_us;
            // The new base keeps readings continuous: now maps to the same us just computed.
            write_base(now, us);
        }
    }
    uint64_t last = g_last_us.load();
    // On failure, compare_exchange_weak reloads last. The loop ends once us is stored or is no
    // longer the higher value, and the larger value is returned, so no reading falls behind one
    // already handed out.
    while (us > last && !g_last_us.compare_exchange_weak(last, us)) {
    }
    return us > last ? us : last;
}

void GetSysTime(SysTime& out) {
    out = SysTime(GetSysTimeUsWithResync(false) / kUsPerTick);
}

SysTime GetSysTime() {
    SysTime t;
    GetSysTime(t);
    return t;
}

uint32_t CurrentTime() {
    return GetSysTime().lo;
}

uint32_t CurrentTimeUs() {
    // The low 32 bits of microseconds wrap about every 71.6 minutes.
    return uint32_t(GetSysTimeUsWithResync(false));
}

long iobox_ft_get() {
    return long(GetSysTimeUsWithResync(false) / kUsPerFrame);
}

void SleepMs(long ms) {
    // Zero or negative times return without giving the lock up.
    if (ms <= 0) return;
    ForbidSemReleaser released;
    while (ms > 0) {
        // Chunks stay below INFINITE. Example with a 64-bit long: 5000000000 ms sleeps 4294967294
        // ms, then 705032706 ms.
        DWORD chunk = ms > long(INFINITE - 1) ? INFINITE - 1 : DWORD(ms);
        SleepEx(chunk, FALSE);
        ms -= long(chunk);
    }
}

void SleepRel(long ticks) {
    if (ticks < 1) return;
    // Example: 50 ticks sleep 500 ms. The limit keeps ticks × 10 within a 32-bit long, since
    // 214748364 × 10 = 2147483640.
    SleepMs(ticks < kTicksReadAsMs ? ticks * kTickMs : ticks);
}

void kBeep(long ticks) {
    // The duration is ticks × 10 ms.
    Beep(kBeepFrequency, DWORD(ticks * kTickMs));
}

void vx_reset_time_base() {
    // The task is ended first, so no resync runs against the base being cleared.
    ShutdownVCppVXHelperTasks();
    SemLock lock(Sem::ms_forbid_sem);
    g_initialized.store(false, std::memory_order_release);
    write_base(0, 0);
    // Cleared as well, or every new reading would be held at the old highest value.
    g_last_us.store(0);
    // Cleared so that the next set-up's task keeps looping.
    ms_GetSysTimeResync_down.store(false);
    vx_restart_millisecond_clock();
}

void ShutdownVCppVXHelperTasks() {
    SemLock lock(Sem::ms_forbid_sem);
    // Set before the signal, so the woken task leaves its loop instead of waiting again.
    ms_GetSysTimeResync_down.store(true);
    Task* t = ms_GetSysTimeResync_task;
    if (t && Tasks::FindTask(t)) {
        t->Signal(ms_GetSysTimeResync_sigm);
        // Looked up again, since the task may already have ended after the signal.
        if (Tasks::FindTask(t)) Tasks::WaitForTaskToDie(t, kShutdownWaitTicks);
    }
}
