// LiSocketVCpp: the timer tasks and their socket list, and the unsupported operations.
#include "LiSocketVCpp.h"

#include "LiSocketVCppCommon.h"
#include "Task.h"
#include "sock_posix.h"

namespace {

// Timer tasks: period of each, and how long Shutdown waits for them.
constexpr long kTimer100msTicks = 10;
constexpr long kTimer10msTicks = 1;
constexpr long kTimerTaskEndTicks = 1000;

// Every unsupported operation reports itself here with this module's name. Most also record
// NOT_SUPPORTED; the two ACK flushes do not.
void report_unsupported(const char* what, long line) {
    __FailT__(what, line, "lsockwin");
}

} // namespace

std::atomic<short> LiSocketVCpp::ms_shutdown{0};
Task* LiSocketVCpp::ms_TimerTask_100ms = nullptr;
Task* LiSocketVCpp::ms_TimerTask_10ms = nullptr;
LiSocketVCpp* LiSocketVCpp::ms_timer_socket[LiSocketVCpp::kTimerListSize] = {};
int LiSocketVCpp::ms_timer_sockets = 0;

// ---------------------------------------------------------------------------
// Timer tasks

void LiSocketVCpp::RegisterSocketAtTimer() {
    // A second registration of the same object is ignored.
    for (int i = 0; i < ms_timer_sockets; ++i)
        if (ms_timer_socket[i] == this) return;
    // When all kTimerListSize slots are taken, the object is not added and gets no ticks.
    if (ms_timer_sockets >= kTimerListSize) return;
    ms_timer_socket[ms_timer_sockets++] = this;
}

void LiSocketVCpp::DeRegisterSocketFromTimer() {
    // Removal shifts the later entries down, so the remaining sockets keep their order, and clears
    // the freed last slot.
    for (int i = 0; i < ms_timer_sockets; ++i) {
        if (ms_timer_socket[i] != this) continue;
        for (int j = i + 1; j < ms_timer_sockets; ++j)
            ms_timer_socket[j - 1] = ms_timer_socket[j];
        ms_timer_socket[--ms_timer_sockets] = nullptr;
        return;
    }
}

void LiSocketVCpp::DoTick_100ms() {
    // While a receive shutdown is pending, each tick drops what has arrived in kDrainPiece-byte
    // pieces and marks the receive side as shut once the peer has closed.
    if (tcp && receive_shutdown_pending && descriptor >= 0)
        drain_receive(descriptor, receive_shut, receive_shutdown_pending);
    // With a zero timeout, an object whose buffer lock is held, for example by a Send in progress,
    // is skipped for this tick instead of stalling the walk over all sockets.
    if (buffer_lock.Attempt(0)) {
        FlushSendOnIdle();
        // A send shutdown that was left pending is carried out here, after the idle flush has had
        // its chance to empty the buffer.
        if (send_shutdown_pending && !send_shut) ShutdownSend();
        buffer_lock.Release();
    }
}

void LiSocketVCpp::DoTick_10ms() {
    // A 10 ms mark takes precedence over an on-idle mark; the flush clears both.
    if (!tcp || !buffer_lock.Attempt(0)) return;
    if (mark_10ms)
        FlushSend(0);
    else if (mark_on_idle_10ms)
        FlushSendOnIdle();
    buffer_lock.Release();
}

void LiSocketVCpp::TimerTask_100ms() {
    for (;;) {
        {
            // The list is walked and the shutdown flag read under the global lock, the lock that
            // also guards registration.
            SemLock global(Sem::ms_forbid_sem);
            if (ms_shutdown.load()) return;
            for (int i = 0; i < ms_timer_sockets; ++i)
                ms_timer_socket[i]->DoTick_100ms();
        }
        // The sleep happens outside the lock, so other threads can use the sockets between ticks.
        SleepRel(kTimer100msTicks);
    }
}

void LiSocketVCpp::TimerTask_10ms() {
    for (;;) {
        {
            SemLock global(Sem::ms_forbid_sem);
            if (ms_shutdown.load()) return;
            for (int i = 0; i < ms_timer_sockets; ++i)
                ms_timer_socket[i]->DoTick_10ms();
        }
        SleepRel(kTimer10msTicks);
    }
}

void LiSocketVCpp::Shutdown() {
    SemLock global(Sem::ms_forbid_sem);
    // The flag is set under the global lock, so each task sees it at its next check. Each started
    // task is then waited for up to kTimerTaskEndTicks and forgotten.
    ms_shutdown.store(kTrue);
    for (Task** task : {&ms_TimerTask_100ms, &ms_TimerTask_10ms}) {
        if (!*task) continue;
        (*task)->WaitForTaskToDie(kTimerTaskEndTicks);
        *task = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Not supported

int LiSocketVCpp::ReceiveAvailPkts() {
    // Counting datagrams or their sizes is not offered by this implementation.
    report_unsupported("ReceiveAvailPkts () unsupported", 865);
    Fail(SockErr_NOT_SUPPORTED);
    return -1;
}
int LiSocketVCpp::ReceiveNextPktSize() {
    report_unsupported("ReceiveNextPktSize () unsupported", 873);
    Fail(SockErr_NOT_SUPPORTED);
    return -1;
}
int LiSocketVCpp::SendAvail() {
    report_unsupported("SendAvail () unsupported", 881);
    Fail(SockErr_NOT_SUPPORTED);
    return -1;
}
int LiSocketVCpp::NotYetDelivered() {
    report_unsupported("NotYetDelivered () unsupported", 889);
    Fail(SockErr_NOT_SUPPORTED);
    return -1;
}
int LiSocketVCpp::PendingConnections() {
    report_unsupported("PendingConnections () unsupported", 897);
    Fail(SockErr_NOT_SUPPORTED);
    return -1;
}
// Wait-node registration is not offered; only the descriptor overloads are declared as an
// alternative.
short LiSocketVCpp::RegisterReadable(UserWaitNode&) {
    report_unsupported("RegisterReadable () unsupported", 911);
    return Fail(SockErr_NOT_SUPPORTED);
}
short LiSocketVCpp::RegisterWriteable(UserWaitNode&) {
    report_unsupported("RegisterWriteable () unsupported", 922);
    return Fail(SockErr_NOT_SUPPORTED);
}
short LiSocketVCpp::RegisterStateChange(UserWaitNode&) {
    report_unsupported("RegisterStateChange () unsupported", 933);
    return Fail(SockErr_NOT_SUPPORTED);
}
short LiSocketVCpp::DeRegisterReadable(UserWaitNode&) {
    report_unsupported("DeRegisterReadable () unsupported", 977);
    return Fail(SockErr_NOT_SUPPORTED);
}
short LiSocketVCpp::DeRegisterWriteable(UserWaitNode&) {
    report_unsupported("DeRegisterWriteable () unsupported", 988);
    return Fail(SockErr_NOT_SUPPORTED);
}
short LiSocketVCpp::DeRegisterStateChange(UserWaitNode&) {
    report_unsupported("DeRegisterStateChange () unsupported", 999);
    return Fail(SockErr_NOT_SUPPORTED);
}

// Reports the missing operation but still returns true, so callers go on as if the flush had been
// done.
short LiSocketVCpp::FlushACKOnIdle() {
    report_unsupported("FlushACKOnIdle () unsupported", 1524);
    return kTrue;
}

short LiSocketVCpp::FlushACKOnIdle10Ms() {
    report_unsupported("FlushACKOnIdle10Ms () unsupported", 1536);
    return kTrue;
}
