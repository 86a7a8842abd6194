/*
 * Gives each socket a counted handle, LSocket, over a shared LiSocketBase implementation: copies
 * and Create(other) share the implementation and raise its handle_count, while Abort, Close and
 * the destructor lower it, and only the last handle or a forced call aborts or closes the
 * implementation itself. Every handle operation takes the process-wide Sem::ms_forbid_sem, so
 * counts and implementation state change under one lock. Errors of a handle that holds no
 * implementation go to own_error_, otherwise the implementation's last_error is reported. Select
 * merges the descriptors of two socket sets into one poll and waits in short slices so task
 * signals are noticed. Free functions parse, format and check IPv4 addresses held in host order.
 */
#include "LSocket.h"

#include "Sem.h"
#include "SysTime.h"
#include "Task.h"
#include "XAStringForm.h"
#include "sock_posix.h"

#include <cstdio>
#include <utility>

namespace {

// Results follow the library's short convention: -1 for true, 0 for false.
constexpr short kTrue = -1;
constexpr short kFalse = 0;
// Select waits in slices of at most this many ticks, so signal bits are
// seen while the sockets stay quiet.
constexpr long kSelectSliceTicks = 10;

// Indexed by SockErr value; GetErrorTxt falls back to kUnknownErrorText for any code past the end
// of the table.
const char* const kErrorTexts[] = {
    "Socket status: no error.",
    "Socket error: Invalid socket!",
    "Socket error: Invalid type!",
    "Socket error: Invalid protocol!",
    "Socket error: Out of memory!",
    "Socket error: Timeout!",
    "Socket error: Invalid!",
    "Socket error: General error!",
    "Socket error: Address in use!",
    "Socket error: Destination unreachable!",
    "Socket error: Operation not supported!",
    "Socket error: Broken pipe!",
    "Socket error: Not connected!",
    "Socket error: Connection reset!",
    "Socket error: Connection refused!",
    "Socket error: Connection aborted!",
    "Socket error: Connection shutdown!",
    "Socket error: Receive timeout!",
    "Socket error: Busy!",
    "Socket error: Unknown!",
};
constexpr uint32_t kErrorTextCount = sizeof kErrorTexts / sizeof kErrorTexts[0];
const char kUnknownErrorText[] = "Socket error: <unknown>?!";

const unsigned char* u8(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

// Top byte of an IPv4 address, and the start of the multicast range.
unsigned top_byte(unsigned int addr) {
    return addr >> 24;
}
constexpr unsigned int kMulticastStart = 0xE0000000u; // 224.0.0.0
constexpr unsigned kLoopbackNet = 127;

} // namespace

// ---------------------------------------------------------------------------
// Construction, sharing and release

LSocket::LSocket() = default;

LSocket::LSocket(IpProto proto, Type type) {
    Create(proto, type);
}

LSocket::LSocket(const LSocket& other) {
    Create(other);
}

LSocket& LSocket::operator=(const LSocket& other) {
    Create(other);
    return *this;
}

// The global lock makes the count change and any abort one step for other threads; Abort(0) keeps
// the connection alive when other handles still share it.
LSocket::~LSocket() {
    SemLock global(Sem::ms_forbid_sem);
    Abort(0);
    impl_.release();
}

// Returns the implementation, or an empty one after noting SockErr_INVALID_SOCKET in own_error_,
// which GetLastError then reports because no implementation is held.
AMem<LiSocketBase> LSocket::Hold() {
    if (!impl_) own_error_ = SockErr_INVALID_SOCKET;
    return impl_;
}

// A freshly made or accepted implementation starts with this single handle, and its current error
// becomes the handle's own.
void LSocket::Adopt(AMem<LiSocketBase> impl) {
    impl_ = std::move(impl);
    impl_->handle_count = 1;
    own_error_ = impl_->last_error;
}

// Drops whatever the handle held first, so on any failure below the handle is left empty with the
// reason in own_error_; only type 0 is accepted, UDP gets New(kFalse) and TCP New(kTrue).
short LSocket::Create(IpProto proto, Type type) {
    SemLock global(Sem::ms_forbid_sem);
    Abort(0);
    if (type != 0) {
        own_error_ = SockErr_INVALID_TYPE;
        return kFalse;
    }
    AMem<LiSocketBase> made;
    if (proto == IpProto_UDP)
        made = LiSocketVCpp::New(kFalse);
    else if (proto == IpProto_TCP)
        made = LiSocketVCpp::New(kTrue);
    else {
        own_error_ = SockErr_INVALID_PROTOCOL;
        return kFalse;
    }
    if (!made) {
        own_error_ = SockErr_OUT_OF_MEMORY;
        return kFalse;
    }
    Adopt(std::move(made));
    return kTrue;
}

short LSocket::Create(const LSocket& other) {
    SemLock global(Sem::ms_forbid_sem);
    // Sharing the same implementation already changes nothing; without this, a handle assigned to
    // itself with count 1 would abort the connection in Abort(0) and then share a dead
    // implementation.
    if (impl_ && impl_ == other.impl_) return kTrue;
    Abort(0);
    impl_ = other.impl_;
    own_error_ = other.own_error_;
    // Copying an empty handle leaves this one empty, carrying the other's error, with a false
    // result.
    if (!impl_) return kFalse;
    ++impl_->handle_count;
    return kTrue;
}

short LSocket::Abort(short force) {
    SemLock global(Sem::ms_forbid_sem);
    // Moving the implementation out leaves the handle empty whatever the outcome.
    AMem<LiSocketBase> impl = std::move(impl_);
    if (!impl) {
        own_error_ = SockErr_INVALID_SOCKET;
        return kFalse;
    }
    if (impl->handle_count > 0) --impl->handle_count;
    // Unforced with handles left: only this handle lets go. For example, two handles give count 2,
    // this call lowers it to 1 and the connection stays open.
    if (!force && impl->handle_count != 0) return kTrue;
    short r = impl->Abort();
    own_error_ = impl->last_error;
    return r;
}

short LSocket::Close(long t, short force) {
    SemLock global(Sem::ms_forbid_sem);
    AMem<LiSocketBase> impl = std::move(impl_);
    if (!impl) {
        own_error_ = SockErr_INVALID_SOCKET;
        return kFalse;
    }
    // Unlike Abort, the last-handle and forced paths close first and lower the count afterwards; a
    // forced Close ends the connection even while it is shared.
    if (!force && impl->handle_count > 1) {
        --impl->handle_count;
        return kTrue;
    }
    short r = impl->Close(t);
    own_error_ = impl->last_error;
    if (impl->handle_count > 0) --impl->handle_count;
    return r;
}

LSocket LSocket::Accept(long t) {
    SemLock global(Sem::ms_forbid_sem);
    LSocket accepted;
    AMem<LiSocketBase> impl = Hold();
    if (!impl) return accepted;
    // No connection within t leaves the returned handle empty; an accepted one starts with a count
    // of 1.
    AMem<LiSocketBase> conn = impl->Accept(t);
    if (conn) accepted.Adopt(std::move(conn));
    return accepted;
}

// ---------------------------------------------------------------------------
// Errors

SockErr LSocket::GetLastError() const {
    SemLock global(Sem::ms_forbid_sem);
    return impl_ ? impl_->last_error : own_error_;
}

XAString<unsigned char> LSocket::GetErrorTxt() const {
    return GetErrorTxt(GetLastError());
}

XAString<unsigned char> LSocket::GetErrorTxt(SockErr e) {
    uint32_t code = e;
    return XAString<unsigned char>(
        u8(code < kErrorTextCount ? kErrorTexts[code] : kUnknownErrorText));
}

// ---------------------------------------------------------------------------
// Delegated operations

short LSocket::GetLAddrLPort(unsigned int& addr, IpPort& port) {
    SemLock global(Sem::ms_forbid_sem);
    AMem<LiSocketBase> impl = Hold();
    if (!impl) {
        addr = 0;
        port = 0;
        return kFalse;
    }
    return impl->GetLAddrLPort(addr, port);
}

short LSocket::GetDAddrDPort(unsigned int& addr, IpPort& port) {
    SemLock global(Sem::ms_forbid_sem);
    AMem<LiSocketBase> impl = Hold();
    if (!impl) {
        addr = 0;
        port = 0;
        return kFalse;
    }
    return impl->GetDAddrDPort(addr, port);
}

short LSocket::Bind(unsigned int addr, IpPort port) {
    return Forward(kFalse, &LiSocketBase::Bind, addr, port);
}

short LSocket::Listen(int backlog) {
    return Forward(kFalse, &LiSocketBase::Listen, backlog);
}

short LSocket::Connect(unsigned int addr, IpPort port, long t) {
    SemLock global(Sem::ms_forbid_sem);
    AMem<LiSocketBase> impl = Hold();
    if (!impl) {
        // This path writes a note to stdout instead of only recording the error; Hold has already
        // set own_error_.
        std::fputs("SockErr_INVALID_SOCKET\n", stdout);
        std::fflush(stdout);
        return kFalse;
    }
    return impl->Connect(addr, port, t);
}

short LSocket::WaitForConnect(long t) {
    return Forward(kFalse, &LiSocketBase::WaitForConnect, t);
}

bool LSocket::IsConnected() {
    return Forward(false, &LiSocketBase::IsConnected);
}

int LSocket::ReceiveAvail() {
    return Forward(-1, &LiSocketBase::ReceiveAvail);
}

int LSocket::ReceiveAvailPkts() {
    return Forward(-1, &LiSocketBase::ReceiveAvailPkts);
}

int LSocket::ReceiveNextPktSize() {
    return Forward(-1, &LiSocketBase::ReceiveNextPktSize);
}

int LSocket::SendAvail() {
    return Forward(-1, &LiSocketBase::SendAvail);
}

int LSocket::NotYetDelivered() {
    return Forward(-1, &LiSocketBase::NotYetDelivered);
}

int LSocket::PendingConnections() {
    return Forward(-1, &LiSocketBase::PendingConnections);
}

int LSocket::Receive(void* buffer, int min, int max, long t, unsigned int flags) {
    return Forward(-1, &LiSocketBase::Receive, buffer, min, max, t, flags);
}

int LSocket::ReceiveFrom(void* buffer, int min, int max, long t, unsigned int flags,
                         unsigned int& addr, IpPort& port) {
    return Forward(-1, &LiSocketBase::ReceiveFrom, buffer, min, max, t, flags, addr, port);
}

int LSocket::Send(void const* data, int n, long t, unsigned int flags) {
    return Forward(-1, &LiSocketBase::Send, data, n, t, flags);
}

int LSocket::SendTo(void const* data, int n, long t, unsigned int flags, unsigned int addr,
                    IpPort port) {
    return Forward(-1, &LiSocketBase::SendTo, data, n, t, flags, addr, port);
}

short LSocket::FlushSend(short unused) {
    return Forward(kFalse, &LiSocketBase::FlushSend, unused);
}

short LSocket::FlushSend10Ms() {
    return Forward(kFalse, &LiSocketBase::FlushSend10Ms);
}

short LSocket::FlushSendOnIdle() {
    return Forward(kFalse, &LiSocketBase::FlushSendOnIdle);
}

short LSocket::FlushSendOnIdle10Ms() {
    return Forward(kFalse, &LiSocketBase::FlushSendOnIdle10Ms);
}

short LSocket::FlushACKOnIdle() {
    return Forward(kFalse, &LiSocketBase::FlushACKOnIdle);
}

short LSocket::FlushACKOnIdle10Ms() {
    return Forward(kFalse, &LiSocketBase::FlushACKOnIdle10Ms);
}

short LSocket::Push(long t) {
    return Forward(kFalse, &LiSocketBase::Push, t);
}

short LSocket::ShutdownReceive(short drain) {
    return Forward(kFalse, &LiSocketBase::ShutdownReceive, drain);
}

short LSocket::ShutdownSend() {
    return Forward(kFalse, &LiSocketBase::ShutdownSend);
}

short LSocket::AttemptClose(long t) {
    return Forward(kFalse, &LiSocketBase::AttemptClose, t);
}

// ---------------------------------------------------------------------------
// The handle's own operations

int LSocket::ReceiveLen(void* buffer, int n, long t, unsigned int flags) {
    SemLock global(Sem::ms_forbid_sem);
    AMem<LiSocketBase> impl = Hold();
    if (!impl) return -1;
    // Asks for exactly n bytes (min and max both n), so the result is n or -1, never a partial
    // count. For example, n = 8 with 5 bytes arriving sets SockErr_RECEIVE_TIMEOUT and returns -1.
    int r = impl->Receive(buffer, n, n, t, flags);
    if (r == n) return n;
    if (r >= 0) impl->last_error = SockErr_RECEIVE_TIMEOUT;
    return -1;
}

short LSocket::ShutdownBoth(short drain) {
    SemLock global(Sem::ms_forbid_sem);
    AMem<LiSocketBase> impl = Hold();
    if (!impl) return kFalse;
    // Both halves are attempted even when the first fails; the result is true only when both
    // succeed.
    short received = impl->ShutdownReceive(drain);
    short sent = impl->ShutdownSend();
    return received && sent ? kTrue : kFalse;
}

int LSocket::AllSocketsFreeMemory(int bytes) {
    SemLock global(Sem::ms_forbid_sem);
    return LiSocketBase::AllSocketsFreeMemory(bytes);
}

void LSocket::InitWinsock() {
    LiSocketVCpp::InitWinsock();
}

short LSocket::Select(LSocketSet const* readSet, LSocketSet const* writeSet, LSocketSet const*,
                      long t, unsigned int signalMask) {
    // The deadline is fixed before the sets are gathered; the array holds twice the slot count
    // because each of the two sets may bring kSlots distinct descriptors.
    const SysTime deadline = sys_time_add(GetSysTime(), t);
    vx_sock::PollEntry entries[2 * LSocketSet::kSlots];
    int used = 0;
    {
        // The implementations' state is read under the global lock, since
        // other threads change it under that lock.
        SemLock global(Sem::ms_forbid_sem);
        for (int pass = 0; pass < 2; ++pass) {
            const LSocketSet* set = pass == 0 ? readSet : writeSet;
            if (!set) continue;
            // A count outside 0 to kSlots is clamped into that range.
            int n = set->count < 0                    ? 0
                    : set->count > LSocketSet::kSlots ? LSocketSet::kSlots
                                                      : set->count;
            for (int i = 0; i < n; ++i) {
                const AMem<LiSocketBase>& impl = set->slot[i].impl_;
                if (!impl) continue;
                int fd = -1;
                // Select then returns true at once without polling any other descriptor.
                if (pass == 0 ? impl->RegisterReadable(fd) : impl->RegisterWriteable(fd))
                    return kTrue; // cannot be waited for
                // A descriptor found in both sets shares one poll entry with both read and write
                // interest set.
                int at = 0;
                while (at < used && entries[at].fd != fd)
                    ++at;
                if (at == used) {
                    entries[used] = vx_sock::PollEntry();
                    entries[used++].fd = fd;
                }
                (pass == 0 ? entries[at].read : entries[at].write) = true;
            }
        }
    }
    // No descriptors to watch: only the task's signal bits are waited for, up to t ticks.
    if (used == 0) return Task::FindTask()->WaitRelTimeout(signalMask, t) ? kTrue : kFalse;
    for (;;) {
        long left = sys_time_diff(deadline, GetSysTime());
        // Example: 25 ticks left gives slices of 10, 10 and 5, then one poll with no wait before
        // the false result.
        long slice = left < 0 ? 0 : left > kSelectSliceTicks ? kSelectSliceTicks : left;
        vx_sock::Result r;
        if (left >= 1) {
            // The releaser's scope covers only the blocking poll; the zero-wait poll below runs
            // with the global lock still as it is.
            ForbidSemReleaser released;
            r = vx_sock::wait_ready(entries, used, slice * kTickMs);
        } else {
            r = vx_sock::wait_ready(entries, used, 0);
        }
        // A ready descriptor, or an error; a signal is neither (the poll
        // goes on for the rest of its slice).
        if (r.value != 0) return kTrue;
        // Checked after every slice, so a signal is noticed within about one slice of
        // kSelectSliceTicks.
        if (signalMask && Task::FindTask()->GetSignal(signalMask)) return kTrue;
        // Reached after the final zero-wait poll found nothing ready.
        if (left < 1) return kFalse;
    }
}

// ---------------------------------------------------------------------------
// LSocketSet

void LSocketSet::Init() {
    // Each slot lets its handle go with Abort(0), so a connection ends only where a slot held its
    // last handle.
    SemLock global(Sem::ms_forbid_sem);
    for (int i = 0; i < count; ++i)
        slot[i].Abort(0);
    count = 0;
}

// Empty handles are refused; an implementation already in the set counts as added without taking a
// second slot, and a full set refuses more.
short LSocketSet::Add(const LSocket& s) {
    SemLock global(Sem::ms_forbid_sem);
    if (!s.impl_) return kFalse;
    for (int i = 0; i < count; ++i)
        if (slot[i].impl_ == s.impl_) return kTrue;
    if (count >= kSlots) return kFalse;
    slot[count++].Create(s);
    return kTrue;
}

short LSocketSet::Remove(const LSocket& s) {
    SemLock global(Sem::ms_forbid_sem);
    if (!s.impl_ || count < 1) return kFalse;
    int at = 0;
    while (at < count && slot[at].impl_ != s.impl_)
        ++at;
    if (at == count) return kFalse;
    // Later slots move down one place by re-sharing, keeping their order, and the duplicate left
    // in the old last slot is dropped with Abort(0), so every implementation's count ends one
    // lower only for the removed socket.
    --count;
    for (int i = at; i < count; ++i)
        slot[i].Create(slot[i + 1]);
    slot[count].Abort(0);
    return kTrue;
}

// ---------------------------------------------------------------------------
// IPv4 addresses

short InAddrOf_readno(unsigned char const*& text, int& value) {
    // Digits only, no sign; a value passing 255 fails as soon as the digit that makes it too large
    // is read, and the field must end at '.' or the terminating zero.
    value = 0;
    while (*text >= '0' && *text <= '9') {
        int next = value * 10 + (*text - '0');
        if (next > 255) return kFalse;
        value = next;
        ++text;
    }
    return *text == '.' || *text == 0 ? kTrue : kFalse;
}

unsigned int InAddrOf(unsigned char const* text) {
    if (!text) return 0;
    unsigned int addr = 0;
    for (int field = 0; field < 4; ++field) {
        int value = 0;
        if (!InAddrOf_readno(text, value)) return 0;
        if (field < 3) {
            if (*text != '.') return 0;
            ++text;
        } else if (*text != 0) {
            return 0;
        }
        addr = (addr << 8) | static_cast<unsigned int>(value);
    }
    return addr;
}

XAString<unsigned char> InAddrAscii(unsigned int addr) {
    return xastring_form("%d.%d.%d.%d", (addr >> 24) & 0xFF, (addr >> 16) & 0xFF,
                         (addr >> 8) & 0xFF, addr & 0xFF);
}

bool ValidHostAddr(unsigned int addr) {
    return top_byte(addr) != 0 && top_byte(addr) != kLoopbackNet && addr < kMulticastStart;
}

bool ValidHostSubnet(unsigned int mask) {
    return mask != 0;
}

bool ValidHostAddrSubnet(unsigned int addr, unsigned int mask) {
    const unsigned int hostBits = ~mask;
    const unsigned int host = addr & hostBits;
    return ValidHostAddr(addr) && mask != 0 && host != 0 && host != hostBits &&
           (addr | hostBits) != 0xFFFFFFFFu;
}
