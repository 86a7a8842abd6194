#pragma once
// The time base: microseconds since its first use, built on the 32-bit
// millisecond clock (timeGetTime) and rebased by the helper task
// "GetSysTimeUs() resync" so the clock's 49.7-day wrap never shows. Ticks
// of 10 ms on top of it, and the sleeps that give the global lock up.

#include <atomic>
#include <cstdint>

class Task;

// Library time unit in milliseconds.
constexpr long kTickMs = 10;
// Sleeps and task waits read tick counts from this value up as milliseconds.
constexpr long kTicksReadAsMs = 214748365L;

// A 64-bit tick count held as two 32-bit halves, low half first.
struct SysTime {
    uint32_t lo = 0;
    uint32_t hi = 0;

    SysTime() = default;
    explicit SysTime(uint64_t ticks) : lo(uint32_t(ticks)), hi(uint32_t(ticks >> 32)) {}
    uint64_t ticks() const { return (uint64_t(hi) << 32) | lo; }
};

// now + t ticks, saturating at both ends instead of wrapping.
SysTime sys_time_add(SysTime base, long ticks);
// a - b in ticks, clamped to the range of long.
long sys_time_diff(SysTime a, SysTime b);

// Microseconds since the first use; with resync true it may rebase.
uint64_t GetSysTimeUsWithResync(bool resync);
// Ticks = microseconds / 10000.
void GetSysTime(SysTime& out);
SysTime GetSysTime();
// Low 32 bits of the tick count (wraps after about 497 days); compute
// ages and deadlines with GetSysTime where they may be long.
uint32_t CurrentTime();
// Low 32 bits of the microsecond count.
uint32_t CurrentTimeUs();
// Frames of 40 ms, 25 per second.
long iobox_ft_get();

// Give the global lock up completely while sleeping, and take it back to
// the same depth afterwards.
void SleepMs(long ms);
// Ticks below kTicksReadAsMs are ticks; larger counts are milliseconds.
void SleepRel(long ticks);
void kBeep(long ticks);

// Ends the resync task and waits for it; also runs at process exit.
void ShutdownVCppVXHelperTasks();

// For tests: ends the resync task and forgets the base and the clock's
// start, so the next reading sets the time base up afresh, as the first
// reading of a process does.
void vx_reset_time_base();

// Resync-task state, guarded by the global lock.
extern Task* ms_GetSysTimeResync_task;
extern uint32_t ms_GetSysTimeResync_sigm;
extern std::atomic<bool> ms_GetSysTimeResync_down;
