#pragma once
// Task: a named thread with 32 signal bits that other threads raise and on
// which it waits with a timeout. Tasks keeps the registry of tasks and of
// threads waiting for tasks to end. WaitQueue lets tasks wait with a
// deadline until woken. All of this state is guarded by the global lock.

#include "LList.h"
#include "Sem.h"
#include "SysTime.h"

#include <cstdint>
#include <memory>

typedef void (*TaskEntryFn)(void* argument1, void* argument2);

// Handle value of "no thread".
inline HANDLE task_no_thread() {
    return reinterpret_cast<HANDLE>(intptr_t(-1));
}

// Result of AllocSignal when no bit is free.
constexpr uint32_t kNoSignal = 0xFFFFFFFFu;

class Task {
  public:
    explicit Task(bool is_static);
    Task(bool is_static, const char* name, int priority, TaskEntryFn entry, long stack_size,
         void* argument1, void* argument2);
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    static Task* CreateTask(const char* name, int priority, TaskEntryFn entry, uint32_t stack_size,
                            void* argument1, void* argument2);
    // Non-empty name: the registered task of that name (case ignored).
    // Null or empty: the calling thread's task, made when it has none.
    static Task* FindTask(const char* name = nullptr);

    void Init(const char* name, int priority, TaskEntryFn entry, long stack_size, void* argument1,
              void* argument2);

    // Signals. Bits 0..7 are reserved; numbers outside 0..31 are refused.
    uint32_t AllocSignal();
    void FreeSignal(int bit);
    uint32_t GetSignal(uint32_t mask);
    void Signal(uint32_t mask);
    // Bits of mask received (and cleared); 0 when none came in time.
    uint32_t WaitRelTimeout(uint32_t mask, long ticks, int handle_count = 0,
                            HANDLE* handles = nullptr);
    uint32_t WaitAbsTimeout(uint32_t mask, SysTime deadline, int handle_count = 0,
                            HANDLE* handles = nullptr);
    uint32_t Wait(uint32_t mask);
    // 1 when the task ended in time (or was not registered), else 0.
    int WaitForTaskToDie(long ticks);

    // Null-safe forms for a task that may be absent (neutral results).
    static uint32_t AllocSignal(Task* t) { return t ? t->AllocSignal() : kNoSignal; }
    static void FreeSignal(Task* t, int bit) {
        if (t) t->FreeSignal(bit);
    }
    static uint32_t GetSignal(Task* t, uint32_t mask) { return t ? t->GetSignal(mask) : 0; }
    static void Signal(Task* t, uint32_t mask) {
        if (t) t->Signal(mask);
    }
    static uint32_t WaitRelTimeout(Task* t, uint32_t mask, long ticks) {
        return t ? t->WaitRelTimeout(mask, ticks) : 0;
    }
    static int WaitForTaskToDie(Task* t, long ticks) { return t ? t->WaitForTaskToDie(ticks) : 0; }

    // The calling thread's task: slot cleared, then deleted.
    static void DeallocateTask();
    static void TaskPre(Task* t);
    // Once per process: takes the thread slot and starts the time base.
    static void Initialize();

    static void StaticStartTask(void* task);

    const char* Name() const { return name; }
    bool IsStatic() const { return is_static; }
    HANDLE Thread() const { return thread; }
    uint32_t Allocated() const { return allocated; }
    uint32_t Received() const { return received; }

    static DWORD ms_tls_index;
    static std::atomic<bool> ms_initialized;

    // Fields, in this order.
    void* user = nullptr;
    char* name = nullptr;
    int priority = 0;
    TaskEntryFn entry = nullptr;
    void* argument1 = nullptr;
    void* argument2 = nullptr;
    long stack_size = 0;
    bool is_static = false;
    HANDLE thread = task_no_thread();
    HANDLE event = nullptr;
    uint32_t allocated = 0;
    uint32_t received = 0;
    uint32_t waited_for = 0;

  private:
    // An ordinary task's own copy of its name, which name points to.
    std::unique_ptr<char[]> name_copy_;
};

// Registry entry of one task.
struct TaskEntry : LNode {
    Task* task = nullptr;
    bool pooled = false;
};

class Tasks {
  public:
    static void Initialize();
    static Task* FindTask(const char* name);
    // The task's registry entry, or null (takes no lock).
    static TaskEntry* FindTask(Task* task);
    static void AddTask(Task* task, bool is_static);
    static void DeleteTask(Task* task);
    static int WaitForTaskToDie(Task* task, long ticks);
    // Joins the threads of tasks that have ended and that nobody waits for.
    static void ReapFinishedThreads();

    static std::atomic<bool> ms_initialized;
};

// Copy of a text with its terminator, (length + 4) rounded down to a
// multiple of 4 bytes; null for null. Free with delete[].
char* AllocString(const char* text, unsigned flags = 0);

class WaitQueue;

// A task waiting on a queue; the list links come first.
struct WaitNodeB : LNode {
    Task* task = nullptr;
    int32_t signal = -1;      // -1: none
    uint16_t keep_signal = 0; // 0: the signal is freed when the wait ends
    uint16_t linked = 0;      // non-zero while in a queue

    // 1 when the node's signal came before the deadline.
    int AddAndWaitAbsAndRemove(WaitQueue& queue, SysTime deadline);
    void Unlink();
};

class WaitQueue {
  public:
    // 1 when woken, 0 on timeout or for ticks below 1.
    int WaitRelTimeout(long ticks);
    // Takes every node off, first to last, raising its signal.
    void Wakeup();
    // Raises every node's signal, leaving the nodes queued.
    void Signal();
    // Reads the time base; waits for nothing.
    int WaitAbsTimeout(uint32_t deadline);

    bool Empty() const { return nodes.IsEmpty(); }

  private:
    friend struct WaitNodeB;
    void Append(WaitNodeB* node);
    TList<WaitNodeB> nodes;
};
