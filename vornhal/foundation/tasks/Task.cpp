#include "Task.h"

#include "CodePage.h"
#include "VxAssert.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

DWORD Task::ms_tls_index = 0;
std::atomic<bool> Task::ms_initialized{false};
std::atomic<bool> Tasks::ms_initialized{false};

namespace {

constexpr uint32_t kReservedSignals = 0xFFu; // bits 0..7 are never handed out
constexpr uint32_t kStillActive = 259;
constexpr long kStackPassedFrom = 1048576; // smaller stack sizes are not passed on
constexpr int kPoolSize = 10;
constexpr long kWaitStepTicks = 10; // waiters re-check the dying thread this often
constexpr const char* kAutoTaskName = "Auto generated Task";

uint32_t mask_of(int bit) {
    return bit >= 0 && bit < 32 ? (1u << bit) : 0u;
}

// A thread waiting for a task to end, linked while it waits.
struct Waiter : LNode {
    Task* dying = nullptr;
    Task* waiting = nullptr;
    uint32_t mask = 0;
    HANDLE thread = nullptr;
};

// Registry state, guarded by the global lock; never destroyed.
struct Registry {
    TList<TaskEntry> tasks;
    TaskEntry static_pool[kPoolSize];
    int static_used = 0;
    TList<Waiter> waiters;
};
Registry* g_registry = nullptr;

// Auto-generated task records: a pool of 10, then allocated. Zeroed storage
// that is constructed on use, so no load-time constructor is involved.
alignas(Task) unsigned char g_auto_pool[kPoolSize][sizeof(Task)];
int g_auto_used = 0;

// Threads of created tasks not joined yet.
std::vector<HANDLE>* g_unreaped = nullptr;

bool names_equal_ignoring_case(const char* a, const char* b) {
    if (!init_strings_done.load()) init_strings();
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        if (cvt_to_upper[*x] != cvt_to_upper[*y]) return false;
        if (*x == 0) return true;
    }
}

bool thread_is_waited_for(HANDLE h) {
    const TList<Waiter>& waiters = g_registry->waiters;
    for (Waiter* w = waiters.First(); w; w = TList<Waiter>::Next(w))
        if (w->thread == h) return true;
    return false;
}

// Under the global lock: takes h out of the unreaped set when nobody else
// can still use it. True when the caller now owns the join.
bool claim_thread(HANDLE h) {
    auto it = std::find(g_unreaped->begin(), g_unreaped->end(), h);
    if (it == g_unreaped->end() || thread_is_waited_for(h)) return false;
    g_unreaped->erase(it);
    return true;
}

// Ticks for a wait, as WaitRelTimeout reads them, in milliseconds.
DWORD wait_ms_of(long ticks) {
    long ms = ticks < kTicksReadAsMs ? ticks * kTickMs : ticks;
    return ms >= long(INFINITE) ? INFINITE - 1 : DWORD(ms);
}

} // namespace

char* AllocString(const char* text, unsigned) {
    if (!text) return nullptr;
    size_t len = std::strlen(text);
    char* copy = new char[(len + 4) & ~size_t(3)];
    std::memcpy(copy, text, len + 1);
    return copy;
}

// --------------------------------------------------------------------------
// Task

Task::Task(bool is_static_) : is_static(is_static_) {}

Task::Task(bool is_static_, const char* name_, int priority_, TaskEntryFn entry_, long stack_size_,
           void* argument1_, void* argument2_)
    : is_static(is_static_) {
    Init(name_, priority_, entry_, stack_size_, argument1_, argument2_);
}

Task::~Task() {
    if (is_static) return;
    name = nullptr; // its copy goes with the task
    if (event) CloseHandle(event);
    event = nullptr;
}

void Task::Init(const char* name_, int priority_, TaskEntryFn entry_, long stack_size_,
                void* argument1_, void* argument2_) {
    user = nullptr;
    if (is_static) {
        name = const_cast<char*>(name_);
    } else {
        name_copy_.reset(AllocString(name_));
        name = name_copy_.get();
    }
    priority = priority_;
    entry = entry_;
    argument1 = argument1_;
    argument2 = argument2_;
    stack_size = stack_size_;
    event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    allocated = kReservedSignals;
    received = 0;
    waited_for = 0;
    Tasks::AddTask(this, is_static);
}

void Task::Initialize() {
    if (ms_initialized.load(std::memory_order_acquire)) return;
    {
        // A flag under the (recursive) global lock, not a once-guard: the
        // time base started below creates a task, which comes back here.
        SemLock lock(Sem::ms_forbid_sem);
        if (ms_initialized.load(std::memory_order_relaxed)) return;
        ms_tls_index = TlsAlloc();
        Tasks::Initialize();
        ms_initialized.store(true, std::memory_order_release);
    }
    GetSysTimeUsWithResync(false);
}

Task* Task::CreateTask(const char* name_, int priority_, TaskEntryFn entry_, uint32_t stack_size_,
                       void* argument1_, void* argument2_) {
    Initialize();
    Tasks::ReapFinishedThreads();
    Task* t = new Task(false, name_, priority_, entry_, long(stack_size_), argument1_, argument2_);
    SemLock lock(Sem::ms_forbid_sem);
    unsigned stack = stack_size_ >= uint32_t(kStackPassedFrom) ? stack_size_ : 0;
    t->thread = _beginthread(&Task::StaticStartTask, stack, t);
    g_unreaped->push_back(t->thread);
    return t;
}

void Task::StaticStartTask(void* task) {
    Task* t = static_cast<Task*>(task);
    TlsSetValue(ms_tls_index, t);
    // Runs on only after the creator has stored the thread handle.
    Sem::ms_forbid_sem.Obtain();
    Sem::ms_forbid_sem.Release();
    if (t->entry) t->entry(t->argument1, t->argument2);
    // An entry that deallocated its own task has cleared the slot already.
    if (TlsGetValue(ms_tls_index) == t) {
        TlsSetValue(ms_tls_index, nullptr);
        Tasks::DeleteTask(t);
    }
}

Task* Task::FindTask(const char* name_) {
    if (name_ && *name_) return Tasks::FindTask(name_);
    Initialize();
    if (Task* own = static_cast<Task*>(TlsGetValue(ms_tls_index))) return own;
    SemLock lock(Sem::ms_forbid_sem);
    Task* t =
        g_auto_used < kPoolSize ? new (g_auto_pool[g_auto_used++]) Task(true) : new Task(true);
    t->thread = task_no_thread();
    t->Init(kAutoTaskName, 0, nullptr, 0, nullptr, nullptr);
    TlsSetValue(ms_tls_index, t);
    return t;
}

void Task::DeallocateTask() {
    Task* t = static_cast<Task*>(TlsGetValue(ms_tls_index));
    TlsSetValue(ms_tls_index, nullptr);
    if (t) Tasks::DeleteTask(t);
}

void Task::TaskPre(Task* t) {
    TlsSetValue(ms_tls_index, t);
    Sem::ms_forbid_sem.Obtain();
    Sem::ms_forbid_sem.Release();
}

uint32_t Task::AllocSignal() {
    SemLock lock(Sem::ms_forbid_sem);
    for (int bit = 0; bit < 32; ++bit) {
        uint32_t m = 1u << bit;
        if (!(allocated & m)) {
            allocated |= m;
            received &= ~m;
            return uint32_t(bit);
        }
    }
    return kNoSignal;
}

void Task::FreeSignal(int bit) {
    SemLock lock(Sem::ms_forbid_sem);
    allocated &= ~mask_of(bit);
}

uint32_t Task::GetSignal(uint32_t mask) {
    SemLock lock(Sem::ms_forbid_sem);
    uint32_t r = received & mask;
    received &= ~r;
    return r;
}

void Task::Signal(uint32_t mask) {
    SemLock lock(Sem::ms_forbid_sem);
    received |= mask;
    if (waited_for & received) SetEvent(event);
}

uint32_t Task::WaitRelTimeout(uint32_t mask, long ticks, int handle_count, HANDLE*) {
    // Extra handles would need a wait for any one of several objects,
    // which the system layer does not have.
    VX_ASSERT_TEXT(handle_count == 0, "bWaitAll || nCount == 1");
    SemLock lock(Sem::ms_forbid_sem);
    uint32_t r = received & mask;
    if (r || ticks < 1) {
        received &= ~r;
        return r;
    }
    ResetEvent(event);
    waited_for = mask;
    // A Signal in between runs under the global lock: it either came before
    // the check above or finds waited_for set and sets the event.
    WaitForMultipleObjects_AutoPermit(1, &event, TRUE, wait_ms_of(ticks));
    waited_for = 0;
    r = received & mask;
    received &= ~r;
    return r;
}

uint32_t Task::WaitAbsTimeout(uint32_t mask, SysTime deadline, int handle_count, HANDLE* handles) {
    // Ticks left in 64 bits, waited in steps that WaitRelTimeout still reads
    // as ticks, so far deadlines neither wrap nor end early.
    for (;;) {
        long left = sys_time_diff(deadline, GetSysTime());
        long step = std::min(left, kTicksReadAsMs - 1);
        uint32_t r = WaitRelTimeout(mask, step, handle_count, handles);
        if (r || left <= step) return r;
    }
}

uint32_t Task::Wait(uint32_t mask) {
    return WaitRelTimeout(mask, SEM_WAIT_FOREVER, 0, nullptr);
}

int Task::WaitForTaskToDie(long ticks) {
    return Tasks::WaitForTaskToDie(this, ticks);
}

// --------------------------------------------------------------------------
// Tasks

void Tasks::Initialize() {
    if (ms_initialized.load(std::memory_order_acquire)) return;
    SemLock lock(Sem::ms_forbid_sem);
    if (ms_initialized.load(std::memory_order_relaxed)) return;
    g_registry = new Registry;
    g_unreaped = new std::vector<HANDLE>;
    ms_initialized.store(true, std::memory_order_release);
}

Task* Tasks::FindTask(const char* name) {
    if (!name || !*name || !ms_initialized.load(std::memory_order_acquire)) return nullptr;
    SemLock lock(Sem::ms_forbid_sem);
    const TList<TaskEntry>& tasks = g_registry->tasks;
    for (TaskEntry* e = tasks.First(); e; e = TList<TaskEntry>::Next(e))
        if (e->task->name && names_equal_ignoring_case(e->task->name, name)) return e->task;
    return nullptr;
}

TaskEntry* Tasks::FindTask(Task* task) {
    if (!task || !ms_initialized.load(std::memory_order_acquire)) return nullptr;
    const TList<TaskEntry>& tasks = g_registry->tasks;
    for (TaskEntry* e = tasks.First(); e; e = TList<TaskEntry>::Next(e))
        if (e->task == task) return e;
    return nullptr;
}

void Tasks::AddTask(Task* task, bool is_static) {
    Initialize();
    SemLock lock(Sem::ms_forbid_sem);
    if (FindTask(task)) return;
    TaskEntry* e;
    if (is_static && g_registry->static_used < kPoolSize) {
        e = &g_registry->static_pool[g_registry->static_used++];
        e->pooled = true;
    } else {
        e = new TaskEntry;
    }
    e->task = task;
    g_registry->tasks.AddTail(e);
}

void Tasks::DeleteTask(Task* task) {
    if (!task || task->is_static) return;
    SemLock lock(Sem::ms_forbid_sem);
    const TList<Waiter>& waiters = g_registry->waiters;
    for (Waiter* w = waiters.First(); w; w = TList<Waiter>::Next(w))
        if (w->dying == task) w->waiting->Signal(w->mask);
    if (TaskEntry* e = FindTask(task)) {
        e->SafeRemove();
        if (!e->pooled) delete e;
    }
    delete task; // frees the name and closes the event
}

int Tasks::WaitForTaskToDie(Task* task, long ticks) {
    if (!ms_initialized.load(std::memory_order_acquire)) return 1;
    HANDLE to_join = nullptr;
    int result;
    {
        SemLock lock(Sem::ms_forbid_sem);
        if (!FindTask(task)) return 1;
        Task* me = Task::FindTask(nullptr);
        uint32_t bit = me->AllocSignal();
        if (bit == kNoSignal) return 0;
        Waiter w;
        w.dying = task;
        w.waiting = me;
        w.mask = mask_of(int(bit));
        w.thread = task->thread;
        g_registry->waiters.AddTail(&w);
        const SysTime deadline = sys_time_add(GetSysTime(), ticks);
        for (;;) {
            long left = sys_time_diff(deadline, GetSysTime());
            if (left <= 0) {
                result = 0;
                break;
            }
            if (me->WaitRelTimeout(w.mask, std::min(left, kWaitStepTicks))) {
                result = 1;
                break;
            }
            DWORD code = kStillActive;
            if (w.thread != task_no_thread()) GetExitCodeThread(w.thread, &code);
            if (code != kStillActive) {
                result = 1;
                break;
            }
        }
        w.SafeRemove();
        // The last waiter of an ended task joins its thread. A task that
        // outlives the last wait is detached: its thread frees its record
        // when it ends. The task keeps the handle only while it is
        // registered, that is before its thread can have ended.
        if (w.thread != task_no_thread() && claim_thread(w.thread)) {
            if (result == 1)
                to_join = w.thread;
            else
                vx::detach_thread(w.thread);
        }
        me->FreeSignal(int(bit));
    }
    if (to_join) {
        // Joined with the global lock given up: the ending thread may still
        // be on its way out of DeleteTask.
        ForbidSemReleaser released;
        _endthread(to_join);
    }
    ReapFinishedThreads();
    return result;
}

void Tasks::ReapFinishedThreads() {
    if (!ms_initialized.load(std::memory_order_acquire)) return;
    std::vector<HANDLE> finished;
    {
        SemLock lock(Sem::ms_forbid_sem);
        for (size_t i = 0; i < g_unreaped->size();) {
            HANDLE h = (*g_unreaped)[i];
            DWORD code = kStillActive;
            GetExitCodeThread(h, &code);
            if (code != kStillActive && !thread_is_waited_for(h)) {
                finished.push_back(h);
                g_unreaped->erase(g_unreaped->begin() + long(i));
            } else {
                ++i;
            }
        }
    }
    if (finished.empty()) return;
    ForbidSemReleaser released;
    for (HANDLE h : finished)
        _endthread(h);
}

// --------------------------------------------------------------------------
// Wait queues

void WaitQueue::Append(WaitNodeB* node) {
    nodes.AddTail(node);
    node->linked = 1;
}

int WaitNodeB::AddAndWaitAbsAndRemove(WaitQueue& queue, SysTime deadline) {
    SemLock lock(Sem::ms_forbid_sem);
    if (!task) task = Task::FindTask(nullptr);
    if (signal < 0 || signal > 31) {
        uint32_t bit = task->AllocSignal();
        signal = bit == kNoSignal ? -1 : int32_t(bit);
    }
    if (linked) Unlink();
    queue.Append(this);
    uint32_t m = mask_of(signal);
    uint32_t r = task->WaitAbsTimeout(m, deadline);
    if (linked) Unlink();
    return (r & m) ? 1 : 0;
}

void WaitNodeB::Unlink() {
    if (!linked) return;
    SafeRemove();
    linked = 0;
}

int WaitQueue::WaitRelTimeout(long ticks) {
    if (ticks < 1) return 0;
    const SysTime deadline = sys_time_add(GetSysTime(), ticks);
    SemLock lock(Sem::ms_forbid_sem);
    WaitNodeB node;
    node.task = Task::FindTask(nullptr);
    uint32_t bit = node.task->AllocSignal();
    node.signal = bit == kNoSignal ? -1 : int32_t(bit);
    int r = node.AddAndWaitAbsAndRemove(*this, deadline);
    node.Unlink();
    if (!node.keep_signal && node.signal >= 0) node.task->FreeSignal(node.signal);
    return r;
}

void WaitQueue::Wakeup() {
    SemLock lock(Sem::ms_forbid_sem);
    while (WaitNodeB* n = nodes.First()) {
        n->Unlink();
        Task::Signal(n->task, mask_of(n->signal));
    }
}

void WaitQueue::Signal() {
    SemLock lock(Sem::ms_forbid_sem);
    for (WaitNodeB* n = nodes.First(); n; n = TList<WaitNodeB>::Next(n))
        Task::Signal(n->task, mask_of(n->signal));
}

int WaitQueue::WaitAbsTimeout(uint32_t) {
    GetSysTime();
    return 0;
}
