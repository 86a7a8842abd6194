/*
 * Implements the socket behind LSocket handles on one nonblocking descriptor reached through the
 * vx_sock helpers, as TCP or UDP chosen by New. Flags (bound, listening, connecting, connected,
 * the shutdown pairs) and the stored addresses describe the socket. ReInitFor_CLOSED resets them
 * and closes the descriptor, and Abort also forgets the binding. SetupWin32Socket makes
 * descriptors lazily for Bind, Listen, Connect and the UDP wait paths. Every wait goes through
 * WaitReadable or WaitWriteable, which poll once and then read the state afresh, since a poll of a
 * tick or more gives up the global lock.
 */
#include "LiSocketVCpp.h"

#include "LiSocketVCppCommon.h"
#include "sock_posix.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Address-family creation failures are retried this often, this far apart.
constexpr int kCreateRetries = 100;
// A family that stays unsupported costs up to 100 sleeps of 100 ms, about 10 s, before
// SetupWin32Socket fails with error 7.
constexpr DWORD kCreateRetryMs = 100;
// Pieces in which Close drains.
constexpr int kCloseDrainPiece = 16;
// ReceiveAvail peeks at most one segment and a byte.
constexpr int kPeekMax = 1461;

// Non-positive ticks give 0 ms, a poll that returns at once; a product that would overflow is
// clamped to LLONG_MAX.
long long ticks_to_ms(long ticks) {
    if (ticks <= 0) return 0;
    if (ticks > LLONG_MAX / kTickMs) return LLONG_MAX;
    return static_cast<long long>(ticks) * kTickMs;
}

} // namespace

std::atomic<short> LiSocketVCpp::ms_winsock_initialized{0};

// ---------------------------------------------------------------------------
// Construction

AMem<LiSocketBase> LiSocketVCpp::New(short isTcp) {
    // On no memory the null reference is returned and tcp is never set; any nonzero isTcp means
    // TCP.
    AMem<LiSocketBase> made = AMem<LiSocketBase>::New<LiSocketVCpp>();
    if (made) static_cast<LiSocketVCpp*>(made.get())->tcp = truth(isTcp != 0);
    return made;
}

LiSocketVCpp::LiSocketVCpp() {
    buffer_lock.Init();
    short expected = 0;
    ms_winsock_initialized.compare_exchange_strong(expected, kTrue);
    ReInitFor_CLOSED();
}

// The qualified FlushSend call binds statically. buffer_lock is destroyed last because
// ReInitFor_CLOSED still takes it.
LiSocketVCpp::~LiSocketVCpp() {
    // The last reference may drop on any thread; the timer list changes
    // only under the global lock.
    SemLock global(Sem::ms_forbid_sem);
    LiSocketVCpp::FlushSend(0);
    local_addr = 0;
    local_port = 0;
    bound = kFalse;
    ReInitFor_CLOSED();
    buffer_lock.Destruct();
}

void LiSocketVCpp::InitWinsock() {
    ms_winsock_initialized.store(kTrue);
}

bool LiSocketVCpp::IsLiSocketVCpp() const {
    return true;
}

short LiSocketVCpp::Fail(SockErr e) {
    last_error = e;
    return kFalse;
}

// Keeps the binding, which Abort clears. The descriptor is marked -1 and taken off the timer
// before it is closed. fill = 0 drops unsent data, so callers flush first.
void LiSocketVCpp::ReInitFor_CLOSED() {
    listening = connecting = connected = kFalse;
    send_shutdown_pending = send_shut = kFalse;
    receive_shutdown_pending = receive_shut = kFalse;
    if (descriptor >= 0) {
        DeRegisterSocketFromTimer();
        int fd = descriptor;
        descriptor = -1;
        // Shutdown comes first inside, which wakes a thread waiting on fd.
        vx_sock::close_socket(fd);
    }
    SemLock lock(buffer_lock);
    peer_addr = 0;
    peer_port = 0;
    no_delay = kFalse;
    fill = 0;
    on_idle_pending = flush_pending = kFalse;
    mark_10ms = mark_on_idle_10ms = kFalse;
}

// Gives the object a descriptor if it has none, makes it nonblocking and address-reusable (UDP
// also broadcast-capable), and binds it when a binding is recorded. Any failure after creation
// aborts, which closes the descriptor and forgets the binding, and records error 7.
short LiSocketVCpp::SetupWin32Socket() {
    if (descriptor < 0) {
        vx_sock::Result r;
        for (int attempt = 0;; ++attempt) {
            r = vx_sock::open_socket(tcp != 0);
            if (r.ok() || !vx_sock::family_unsupported(r.error) || attempt >= kCreateRetries) break;
            SleepEx(kCreateRetryMs, FALSE);
        }
        if (!r.ok()) return Fail(SockErr_GENERAL);
        descriptor = static_cast<int>(r.value);
    }
    if (!vx_sock::set_nonblocking(descriptor).ok()) {
        Abort();
        return Fail(SockErr_GENERAL);
    }
    if (tcp) RegisterSocketAtTimer();
    if (!vx_sock::set_reuseaddr(descriptor).ok() ||
        (!tcp && !vx_sock::set_broadcast(descriptor).ok())) {
        Abort();
        return Fail(SockErr_GENERAL);
    }
    if (!bound || connecting || connected) return kTrue;
    // Reading the name back replaces port 0 with the port the system chose. A connecting or
    // connected descriptor, as Accept sets up, was skipped just above and keeps its address.
    if (!vx_sock::bind_to(descriptor, local_addr, local_port).ok() ||
        !vx_sock::local_name(descriptor, local_addr, local_port).ok()) {
        Abort();
        return Fail(SockErr_GENERAL);
    }
    return kTrue;
}

// Unbound: Bind(0, 0) gets a fresh descriptor on a system-chosen port. Bound but without a
// descriptor: a new one is bound to the stored address.
short LiSocketVCpp::AutoBind() {
    if (!bound) return Bind(0, 0);
    if (descriptor < 0) return SetupWin32Socket();
    return kTrue;
}

// ---------------------------------------------------------------------------
// Waits

bool LiSocketVCpp::SetUpUdpDescriptor() {
    if (descriptor >= 0) return true;
    return (bound ? SetupWin32Socket() : Bind(0, 0)) != 0;
}

// With a tick or more left, the global lock is given up for the poll; with less, the poll returns
// at once while the lock is held. Callers read a result below 0 as failure and 0 as timeout, and
// the ready bits count only when the call succeeded.
unsigned LiSocketVCpp::PollOnce(bool forRead, long left, long& result) {
    vx_sock::PollEntry e;
    e.fd = descriptor;
    e.read = forRead;
    e.write = !forRead;
    vx_sock::Result r;
    if (left >= 1) {
        ForbidSemReleaser released;
        r = vx_sock::wait_ready(&e, 1, ticks_to_ms(left));
    } else {
        r = vx_sock::wait_ready(&e, 1, 0);
    }
    result = r.value;
    return r.ok() ? e.ready : 0;
}

// The deadline is fixed first, so setup time counts against t. Unconnected TCP fails with 12;
// unconnected UDP gets a descriptor and succeeds once writable if bound. A connect counts as done
// when the local and peer names both read back, and those names replace the stored addresses.
short LiSocketVCpp::WaitWriteable(long t) {
    SysTime deadline = deadline_after(t);
    if (Unconnected()) {
        if (tcp) return Fail(SockErr_NOT_CONNECTED);
        if (!SetUpUdpDescriptor()) return Fail(SockErr_NOT_CONNECTED);
    }
    long left = ticks_left(deadline);
    if (left < 0) left = 0;
    long result = 0;
    unsigned ready = PollOnce(false, left, result);
    if (result < 0 || (ready & vx_sock::kInvalid)) return Fail(SockErr_GENERAL);
    if (result == 0) return Fail(SockErr_TIMEOUT);
    if (!(ready & vx_sock::kWritable)) return Fail(SockErr_GENERAL);
    // The state is read afresh: another thread may have changed it while
    // the poll ran without the global lock.
    for (;;) {
        if (connected) return kTrue;
        if (!connecting) break;
        unsigned int la = 0, pa = 0;
        IpPort lp = 0, pp = 0;
        if (descriptor >= 0 && vx_sock::local_name(descriptor, la, lp).ok() &&
            vx_sock::peer_name(descriptor, pa, pp).ok()) {
            listening = connecting = kFalse;
            connected = kTrue;
            local_addr = la;
            local_port = lp;
            bound = kTrue;
            peer_addr = pa;
            peer_port = pp;
            return kTrue;
        }
        // A refused connect never gets a peer: it ends here as a timeout.
        if (ticks_left(deadline) <= 0) return Fail(SockErr_TIMEOUT);
        // The names are tried again every millisecond until the deadline, so WaitWriteable(0) ends
        // a pending connect with error 5 after one look.
        SleepMs(1);
    }
    if (descriptor >= 0 && bound) return kTrue;
    return Fail(SockErr_NOT_CONNECTED);
}

// A listening socket skips the connection check, because an incoming connection makes it readable.
// A pending connect is completed first within the same deadline. An exception bit gives 7, and no
// readiness gives 5.
short LiSocketVCpp::WaitReadable(long t) {
    SysTime deadline = deadline_after(t);
    if (receive_shutdown_pending || receive_shut) return Fail(SockErr_CONNECTION_SHUTDOWN);
    if (!listening && Unconnected()) {
        if (tcp) return Fail(SockErr_NOT_CONNECTED);
        if (!SetUpUdpDescriptor()) return Fail(SockErr_NOT_CONNECTED);
    }
    if (connecting && !connected && !WaitWriteable(ticks_left(deadline))) return kFalse;
    long left = ticks_left(deadline);
    if (left < 0) left = 0;
    long result = 0;
    unsigned ready = PollOnce(true, left, result);
    if (left >= 1) {
        // The global lock was given up: look at the state again.
        if (receive_shutdown_pending || receive_shut) return Fail(SockErr_CONNECTION_SHUTDOWN);
        if (!listening && Unconnected()) {
            if (tcp || descriptor < 0) return Fail(SockErr_NOT_CONNECTED);
            if (bound) return kTrue; // the receive finds nothing and waits again
            return Fail(SockErr_NOT_CONNECTED);
        }
    }
    if (result < 0 || (ready & vx_sock::kInvalid)) return Fail(SockErr_GENERAL);
    if (ready & vx_sock::kReadable) return kTrue;
    if (ready & vx_sock::kException) return Fail(SockErr_GENERAL);
    return Fail(SockErr_TIMEOUT);
}

short LiSocketVCpp::CheckReadable() {
    return WaitReadable(0);
}

short LiSocketVCpp::CheckWriteable() {
    return WaitWriteable(0);
}

// ---------------------------------------------------------------------------
// Addresses and connections

short LiSocketVCpp::GetLAddrLPort(unsigned int& addr, IpPort& port) {
    // The stored values are written before the check, so the caller gets them even when it fails
    // with 6.
    addr = local_addr;
    port = local_port;
    if (!bound) return Fail(SockErr_INVALID);
    return kTrue;
}

short LiSocketVCpp::GetDAddrDPort(unsigned int& addr, IpPort& port) {
    addr = peer_addr;
    port = peer_port;
    if (Unconnected()) return Fail(SockErr_NOT_CONNECTED);
    return kTrue;
}

// Refused with 7 during or after a connect. Abort closes any old descriptor, so each bind gets a
// new one. If setup fails, the binding is forgotten and SetupWin32Socket's error stays.
short LiSocketVCpp::Bind(unsigned int addr, IpPort port) {
    if (connecting || connected) return Fail(SockErr_GENERAL);
    Abort();
    local_addr = addr;
    local_port = port;
    bound = kTrue;
    if (!SetupWin32Socket()) {
        local_addr = 0;
        local_port = 0;
        bound = kFalse;
        return kFalse;
    }
    return kTrue;
}

// TCP only (10). An unbound socket is first bound to any address on a system port, and a
// descriptor closed since the bind is remade.
short LiSocketVCpp::Listen(int backlog) {
    if (!tcp) return Fail(SockErr_NOT_SUPPORTED);
    if (!bound && !Bind(0, 0)) return kFalse;
    if (descriptor < 0 && !SetupWin32Socket()) return kFalse;
    if (!vx_sock::listen_on(descriptor, backlog).ok()) return Fail(SockErr_GENERAL);
    listening = kTrue;
    return kTrue;
}

AMem<LiSocketBase> LiSocketVCpp::Accept(long t) {
    if (!tcp) {
        Fail(SockErr_NOT_SUPPORTED);
        return AMem<LiSocketBase>();
    }
    if (!listening) {
        Fail(SockErr_GENERAL);
        return AMem<LiSocketBase>();
    }
    if (!WaitReadable(t)) return AMem<LiSocketBase>();
    vx_sock::Result r = vx_sock::accept_from(descriptor);
    if (!r.ok()) {
        Fail(SockErr_GENERAL);
        return AMem<LiSocketBase>();
    }
    AMem<LiSocketBase> made = New(kTrue);
    if (!made) {
        vx_sock::close_socket(static_cast<int>(r.value));
        Fail(SockErr_OUT_OF_MEMORY);
        return AMem<LiSocketBase>();
    }
    auto* s = static_cast<LiSocketVCpp*>(made.get());
    s->descriptor = static_cast<int>(r.value);
    // connecting makes SetupWin32Socket skip the bind, and WaitWriteable(0) then marks the socket
    // connected, replacing the listener's address copied here with names read from the descriptor.
    // Errors of this setup are recorded in the new object, not in the listener.
    s->connecting = kTrue;
    s->connected = kFalse;
    s->local_addr = local_addr;
    s->local_port = local_port;
    s->bound = kTrue;
    s->peer_addr = 0;
    if (s->SetupWin32Socket() && s->WaitWriteable(0)) return made;
    return AMem<LiSocketBase>(); // dropping the object closes its descriptor
}

short LiSocketVCpp::Connect(unsigned int addr, IpPort port, long t) {
    std::printf("Connect:%u.%u.%u.%u %u %ld\n", (addr >> 24) & 0xFF, (addr >> 16) & 0xFF,
                (addr >> 8) & 0xFF, addr & 0xFF, static_cast<unsigned>(port), t);
    std::fflush(stdout);
    if (connected) return kTrue;
    if (!connecting) {
        if (!bound && !Bind(0, 0)) return kFalse;
        if (descriptor < 0 && !SetupWin32Socket()) return kFalse;
        vx_sock::Result r = vx_sock::connect_to(descriptor, addr, port);
        if (!r.ok() && !vx_sock::in_progress(r.error) && !vx_sock::already_connected(r.error))
            last_error = SockErr_GENERAL; // recorded; the wait below decides
        peer_addr = addr;
        peer_port = port;
        connecting = kTrue;
    }
    return WaitWriteable(t);
}

short LiSocketVCpp::WaitForConnect(long t) {
    if (connected) return kTrue;
    if (connecting) return WaitWriteable(t);
    return Fail(SockErr_GENERAL);
}

// UDP: true once Connect has set a peer. TCP: a zero-tick wait ending in error 5 still counts, so
// a connect still pending reads as connected; other errors read as not connected.
bool LiSocketVCpp::IsConnected() {
    if (!tcp) return connecting || connected;
    if (WaitWriteable(0) || WaitReadable(0)) return true;
    return last_error == SockErr_TIMEOUT;
}

// ---------------------------------------------------------------------------
// Data

int LiSocketVCpp::ReceiveAvail() {
    // Peeks without consuming, so the result is at most 1461 however much is queued. No data or
    // any failure gives 0, and the wait's error is recorded.
    if (!WaitReadable(0)) return 0;
    unsigned char peek[kPeekMax];
    vx_sock::Result r = vx_sock::recv_some(descriptor, peek, kPeekMax, true);
    return r.ok() ? static_cast<int>(r.value) : 0;
}

int LiSocketVCpp::Receive(void* buffer, int min, int max, long t, unsigned int flags) {
    unsigned int addr = 0;
    IpPort port = 0;
    return ReceiveFrom(buffer, min, max, t, flags, addr, port);
}

int LiSocketVCpp::ReceiveFrom(void* buffer, int min, int max, long t, unsigned int flags,
                              unsigned int& addr, IpPort& port) {
    // min 20 with max 10 makes m 10; max 0 leaves min as it is.
    const int m = (max != 0 && min > max) ? max : min;
    if (flags != 0 || max < 0) {
        Fail(SockErr_NOT_SUPPORTED);
        return -1;
    }
    SysTime deadline = m < 1 ? GetSysTime() : deadline_after(t);
    auto* into = static_cast<unsigned char*>(buffer);
    int count = 0;
    for (;;) {
        // A timeout with nothing read gives 0, and other wait errors give -1; TCP instead returns
        // whatever bytes it already holds.
        if (!WaitReadable(ticks_left(deadline))) {
            if (tcp && count > 0) return count;
            return last_error == SockErr_TIMEOUT ? 0 : -1;
        }
        if (max == 0) return 0;
        // Descriptor and state as they are now, after the wait.
        const int offset = tcp ? count : 0;
        vx_sock::Result r;
        if (Unconnected()) {
            r = vx_sock::recv_from(descriptor, into ? into + offset : nullptr, max - offset, addr,
                                   port);
        } else {
            r = vx_sock::recv_some(descriptor, into ? into + offset : nullptr, max - offset);
            addr = peer_addr;
            port = peer_port;
        }
        if (!r.ok()) {
            if (!vx_sock::would_block(r.error)) {
                Fail(SockErr_GENERAL);
                return tcp && count > 0 ? count : -1;
            }
            if (!tcp) count = 0;
        } else if (r.value == 0) {
            // Zero bytes means the peer closed: error 16, and TCP marks its receive side shut so
            // that later waits fail at once with 16. An empty datagram gives -1 the same way.
            Fail(SockErr_CONNECTION_SHUTDOWN);
            if (tcp) receive_shut = kTrue;
            return tcp && count > 0 ? count : -1;
        } else if (tcp) {
            count += static_cast<int>(r.value);
        } else {
            count = static_cast<int>(r.value); // a shorter datagram is dropped
        }
        // TCP with min 4 and max 10: a 3-byte read leaves count 3, the next read goes to buffer +
        // 3 with room for 7, and 5 more bytes return 8.
        if (count >= m) return count;
    }
}

// ---------------------------------------------------------------------------
// Shutdown and close

short LiSocketVCpp::ShutdownReceive(short drain) {
    // Aborts when unconnected or without a descriptor. Every path returns true, even where the
    // shutdown call fails and the socket is aborted instead.
    if (Unconnected() || descriptor < 0) return Abort();
    if (drain && receive_shutdown_pending) return kTrue;
    if (!receive_shutdown_pending && receive_shut) return kTrue;
    if (drain) {
        receive_shutdown_pending = kTrue;
        drain_receive(descriptor, receive_shut, receive_shutdown_pending);
        return kTrue;
    }
    if (!vx_sock::shutdown_dir(descriptor, vx_sock::kShutReceive).ok()) {
        Abort();
        return kTrue;
    }
    receive_shut = kTrue;
    receive_shutdown_pending = kFalse;
    return kTrue;
}

short LiSocketVCpp::ShutdownSend() {
    // The send direction is shut only once the flush has emptied the buffer; otherwise the
    // shutdown is marked pending. Always true.
    if (descriptor < 0) return Abort();
    if (send_shut) return kTrue;
    FlushSend(0);
    if (fill == 0) {
        if (descriptor < 0 || !vx_sock::shutdown_dir(descriptor, vx_sock::kShutSend).ok()) {
            Abort();
        } else {
            send_shut = kTrue;
            send_shutdown_pending = kFalse;
        }
    } else {
        send_shutdown_pending = kTrue;
    }
    return kTrue;
}

short LiSocketVCpp::AttemptClose(long t) {
    return Close(t);
}

short LiSocketVCpp::Abort() {
    // Flushes before ReInitFor_CLOSED drops unsent data, then forgets the binding so that the next
    // use binds afresh. Always true.
    FlushSend(0);
    local_addr = 0;
    local_port = 0;
    bound = kFalse;
    ReInitFor_CLOSED();
    return kTrue;
}

// Flushes and half-closes sending, then discards incoming data in 16-byte pieces until the peer
// closes, a read fails, nothing arrives in time or the deadline passes, and finally aborts. With t
// 0 at most one piece is read. Always true.
short LiSocketVCpp::Close(long t) {
    FlushSend(0);
    if (descriptor >= 0) {
        vx_sock::shutdown_dir(descriptor, vx_sock::kShutSend);
        SysTime deadline = deadline_after(t);
        unsigned char piece[kCloseDrainPiece];
        for (;;) {
            if (!WaitReadable(ticks_left(deadline)) || descriptor < 0) break;
            unsigned int a = 0;
            IpPort p = 0;
            vx_sock::Result r = Unconnected()
                                    ? vx_sock::recv_from(descriptor, piece, kCloseDrainPiece, a, p)
                                    : vx_sock::recv_some(descriptor, piece, kCloseDrainPiece);
            if (!r.ok() || r.value <= 0) break;
            // A peer that keeps sending must not hold the close (and with it
            // the global lock, kept by waits of less than a tick) past its
            // deadline.
            if (ticks_left(deadline) <= 0) break;
        }
    }
    return Abort();
}

// ---------------------------------------------------------------------------
// Registration for LSocket::Select

short LiSocketVCpp::RegisterReadable(int& fd) {
    // fd stays -1 unless the socket can be waited on. True means it cannot, which ends Select at
    // once, with error 16 after a receive shutdown or 12 for unconnected TCP. Unconnected UDP gets
    // its descriptor here.
    fd = -1;
    if (receive_shutdown_pending || receive_shut) {
        last_error = SockErr_CONNECTION_SHUTDOWN;
        return kTrue;
    }
    if (listening || connecting || connected) {
        fd = descriptor;
        return kFalse;
    }
    if (tcp || !SetUpUdpDescriptor()) {
        last_error = SockErr_NOT_CONNECTED;
        return kTrue;
    }
    fd = descriptor;
    return kFalse;
}

short LiSocketVCpp::RegisterWriteable(int& fd) {
    // A listening socket is not waited on here: it gives true with error 12.
    fd = -1;
    if (connecting || connected) {
        fd = descriptor;
        return kFalse;
    }
    if (tcp || !SetUpUdpDescriptor()) {
        last_error = SockErr_NOT_CONNECTED;
        return kTrue;
    }
    fd = descriptor;
    return kFalse;
}

short LiSocketVCpp::RegisterStateChange(int&) {
    return kTrue;
}
