#pragma once
// The small Win32-style system interface the library is written against,
// provided on POSIX threads and the C library: handle-based mutexes and
// events, waits with Win32 result codes, threads, one thread-local slot,
// the last-error value, interlocked arithmetic, the millisecond clock, the
// local time, sleeps and a few services. Exported under plain C names.

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <pthread.h>
#include <sys/time.h>

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int BOOL;
typedef uint16_t WORD;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const char* LPCSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Wait results and the unlimited timeout.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;
// Exit code of a thread that has not finished yet.
constexpr DWORD STILL_ACTIVE = 259;

// Local date and time; milliseconds are always 0.
struct SYSTEMTIME {
    WORD wYear;      // full year, e.g. 2026
    WORD wMonth;     // 1..12
    WORD wDayOfWeek; // 0 Sunday .. 6 Saturday
    WORD wDay;       // 1..31
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds; // always 0
};
typedef SYSTEMTIME* LPSYSTEMTIME;

extern "C" {

// Objects and waits.
HANDLE CreateMutex(void* lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);
HANDLE CreateEvent(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds);
BOOL CloseHandle(HANDLE hObject);

// Threads and per-thread values.
HANDLE _beginthread(void (*start_address)(void*), unsigned stack_size, void* arglist);
void _endthread(HANDLE hThread);
BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode);
DWORD TlsAlloc(void);
BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);
LPVOID TlsGetValue(DWORD dwTlsIndex);
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);
DWORD GetCurrentProcessId(void);

// Interlocked 32-bit arithmetic, fully ordered.
LONG InterlockedIncrement(LONG volatile* Addend);
LONG InterlockedDecrement(LONG volatile* Addend);
LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);

// Time and other services.
DWORD timeGetTime(void);
UINT timeBeginPeriod(UINT uPeriod);
UINT timeEndPeriod(UINT uPeriod);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
DWORD SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
BOOL Beep(DWORD dwFreq, DWORD dwDuration);
int closesocket(int s);

// Hooks for failed internal checks; they do nothing.
void __Fail__(const char* text, long value);
void __FailT__(const char* text, long value, const char* text2);
int __cMUST__(void);
int __cSHOULD__(void);
int __cDEBUG__(void);
int __cDEBUGT__(void);

// Test hooks. A replaceable millisecond source: while set, timeGetTime()
// returns its readings unchanged (so tests can place the 32-bit wrap where
// they like). Null restores the system clock, counted from its first call.
typedef DWORD (*VxMillisecondSource)(void);
VxMillisecondSource vx_set_millisecond_source(VxMillisecondSource source);
// Starts the system millisecond clock over: the next timeGetTime() counts
// from 0 again, as the first call of a process does. For tests only, and
// only while no time base runs on it (vx_reset_time_base restarts both).
void vx_restart_millisecond_clock(void);

// A replaceable local time: while set, GetLocalTime() fills the record from
// it. Null restores the system clock. Returns the previous hook.
typedef void (*VxLocalTimeSource)(LPSYSTEMTIME lpSystemTime);
VxLocalTimeSource vx_set_local_time_source(VxLocalTimeSource source);

// Absolute wall-clock time now + ms.
timespec timespec4milliseconds(DWORD ms);

} // extern "C"

namespace vx {
// Locks a POSIX mutex by polling until the absolute deadline; 0, ETIMEDOUT
// once the deadline has passed, or the try-lock's error. Kept out of the
// global namespace so it never replaces the C library's function.
int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* abs_timeout);

// Gives a thread handle up without joining: the thread runs on and frees
// its record itself when it ends (at once if it has ended already). The
// handle must not be used afterwards; _endthread is not called for it.
void detach_thread(HANDLE hThread);
} // namespace vx

std::ostream& operator<<(std::ostream& os, const timeval& tv);
std::ostream& operator<<(std::ostream& os, const timespec& ts);

// Record types behind the handles. A handle is the record's address.
struct VXRecursiveMutex {
    pthread_mutex_t mutex;

    VXRecursiveMutex();
    ~VXRecursiveMutex();
    VXRecursiveMutex(const VXRecursiveMutex&) = delete;
    VXRecursiveMutex& operator=(const VXRecursiveMutex&) = delete;

    void lock();
    void unlock();
    // true when the mutex was obtained within timeout ms (0xFFFFFFFF: no limit).
    bool tryLock(DWORD timeout_ms);
};

struct VXEvent {
    char name[2 + 2 * sizeof(void*) + 1]; // own address as "0x..." text
    bool signalled = false;
    pthread_mutex_t mutex; // recursive; guards signalled
    pthread_cond_t cond;

    explicit VXEvent(const char* own_name = nullptr);
    ~VXEvent();
    VXEvent(const VXEvent&) = delete;
    VXEvent& operator=(const VXEvent&) = delete;

    void set();
    void reset();
    // WAIT_OBJECT_0 or WAIT_TIMEOUT; the flag stays set (auto-reset events
    // are cleared only by ResetEvent).
    DWORD wait(DWORD timeout_ms);
};

struct VXThread;
