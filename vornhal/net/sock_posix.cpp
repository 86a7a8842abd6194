/*
 * Wraps the IPv4 BSD socket calls so each returns a Result. Every wrapper runs its call, then
 * done() turns the return into the value, or into -1 with the errno of that same call. Calls that
 * a signal can interrupt go through again_after_signal, which repeats them while they fail with
 * EINTR; wait_ready instead polls again with whatever time is left before a fixed deadline.
 * open_socket and accept_from set SO_NOSIGPIPE, where the platform has it, before handing a
 * descriptor out. The error-class predicates at the end let callers sort the error numbers carried
 * in a Result.
 */
#include "sock_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "task_std.h"

namespace vx_sock {
namespace {

#ifdef MSG_NOSIGNAL
// Passed to every send and sendto here, so writing to a closed peer fails with EPIPE instead of
// raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

// Any negative return becomes -1, and errno is read at once, before another call can overwrite it.
// A non-negative return (a descriptor, a byte count or 0) passes through unchanged.
Result done(long value) {
    Result r;
    if (value < 0) {
        r.value = -1;
        r.error = errno;
    } else {
        r.value = value;
    }
    return r;
}

// Builds a network-order IPv4 address; for example, port 70000 reaches the wire as 70000 - 65536 =
// 4464.
sockaddr_in to_sockaddr(uint32_t addr, uint32_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(addr);
    a.sin_port = htons(static_cast<uint16_t>(port)); // only the low 16 bits reach the network
    return a;
}

void from_sockaddr(const sockaddr_in& a, uint32_t& addr, uint32_t& port) {
    addr = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
}

// Where SO_NOSIGPIPE is absent this does nothing and reports success, because kSendFlags already
// covers sends.
Result no_sigpipe(int fd) {
#ifdef SO_NOSIGPIPE
    int one = 1;
    return done(setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one));
#else
    (void)fd;
    return done(0);
#endif
}

// A call that a signal handler interrupted did nothing: it is made again.
// (Not for connect, which goes on in the background, nor close, after which
// the descriptor is gone.)
template <class Call> long again_after_signal(Call call) {
    long r;
    do {
        r = static_cast<long>(call());
    } while (r < 0 && errno == EINTR);
    return r;
}

Result set_int(int fd, int level, int name, int value) {
    Result r = done(setsockopt(fd, level, name, &value, sizeof value));
    if (!r.ok()) return r;
    int back = 0;
    socklen_t len = sizeof back;
    // The read-back's own outcome is ignored; the caller gets setsockopt's result.
    getsockopt(fd, level, name, &back, &len);
    return r;
}

} // namespace

Result open_socket(bool tcp) {
    int fd =
        tcp ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    Result r = done(fd);
    if (!r.ok()) return r;
    Result s = no_sigpipe(fd);
    if (!s.ok()) {
        // The descriptor is closed so a socket without SIGPIPE suppression is never handed out;
        // the caller gets the option error instead.
        close(fd);
        return s;
    }
    return r;
}

Result set_nonblocking(int fd) {
    int on = 1;
    // A nonzero FIONBIO switches the descriptor to non-blocking mode, so later calls fail with
    // EAGAIN or EWOULDBLOCK instead of waiting.
    return done(ioctl(fd, FIONBIO, &on));
}

Result set_reuseaddr(int fd) {
    return set_int(fd, SOL_SOCKET, SO_REUSEADDR, 1);
}

Result set_broadcast(int fd) {
    return set_int(fd, SOL_SOCKET, SO_BROADCAST, 1);
}

Result set_nodelay(int fd, bool on) {
    int value = on ? 1 : 0;
    return done(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value));
}

Result bind_to(int fd, uint32_t addr, uint32_t port) {
    sockaddr_in a = to_sockaddr(addr, port);
    return done(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

Result local_name(int fd, uint32_t& addr, uint32_t& port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    Result r = done(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len));
    if (r.ok()) from_sockaddr(a, addr, port);
    return r;
}

Result peer_name(int fd, uint32_t& addr, uint32_t& port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    Result r = done(getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len));
    if (r.ok()) from_sockaddr(a, addr, port);
    return r;
}

Result listen_on(int fd, int backlog) {
    return done(listen(fd, backlog));
}

Result accept_from(int fd) {
    Result r = done(again_after_signal([&] { return accept(fd, nullptr, nullptr); }));
    if (!r.ok()) return r;
    Result s = no_sigpipe(static_cast<int>(r.value));
    if (!s.ok()) {
        // As in open_socket, the accepted descriptor is closed and the option error is returned
        // when suppression fails.
        close(static_cast<int>(r.value));
        return s;
    }
    return r;
}

Result connect_to(int fd, uint32_t addr, uint32_t port) {
    sockaddr_in a = to_sockaddr(addr, port);
    // Interrupted by a signal, the connect goes on in the background: the
    // caller takes EINTR as in progress and waits for it; a second connect
    // would only fail as already running.
    return done(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

Result recv_some(int fd, void* buffer, int n, bool peek) {
    return done(again_after_signal(
        [&] { return recv(fd, buffer, static_cast<size_t>(n), peek ? MSG_PEEK : 0); }));
}

Result recv_from(int fd, void* buffer, int n, uint32_t& addr, uint32_t& port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    Result r = done(again_after_signal([&] {
        // recvfrom overwrites len with the size of the received address, so it is reset before
        // each retry.
        len = sizeof a;
        return recvfrom(fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&a),
                        &len);
    }));
    if (r.ok()) from_sockaddr(a, addr, port);
    return r;
}

Result send_some(int fd, const void* data, int n) {
    return done(
        again_after_signal([&] { return send(fd, data, static_cast<size_t>(n), kSendFlags); }));
}

Result send_to(int fd, const void* data, int n, uint32_t addr, uint32_t port) {
    sockaddr_in a = to_sockaddr(addr, port);
    return done(again_after_signal([&] {
        return sendto(fd, data, static_cast<size_t>(n), kSendFlags, reinterpret_cast<sockaddr*>(&a),
                      sizeof a);
    }));
}

bool resolve_ipv4(const char* name, uint32_t& addr) {
    addr = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Limiting the socket type keeps getaddrinfo from listing each address once per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // On failure found is never filled in, so there is nothing to free.
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
    bool any = false;
    // Only the first AF_INET entry with an address counts; addr stays 0 if no entry qualifies.
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        addr = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        any = true;
        break;
    }
    freeaddrinfo(found);
    return any;
}

Result shutdown_dir(int fd, Direction d) {
    // Any value other than kShutReceive maps to SHUT_WR.
    return done(shutdown(fd, d == kShutReceive ? SHUT_RD : SHUT_WR));
}

void close_socket(int fd) {
    // Never repeated: after an interrupted close the descriptor is gone and
    // its number may already belong to another thread's new file.
    closesocket(fd);
}

Result wait_ready(PollEntry* entries, int count, long long timeout_ms) {
    constexpr int kMaxEntries = 64;
    // Zero entries is accepted and makes the call a plain timed sleep. More than 64 entries fails
    // with EINVAL before poll is called, and value stays -1.
    if (count < 0 || count > kMaxEntries) {
        Result r;
        r.error = EINVAL;
        return r;
    }
    pollfd fds[kMaxEntries];
    for (int i = 0; i < count; ++i) {
        fds[i].fd = entries[i].fd;
        // select puts every waited descriptor into the exception set too.
        fds[i].events = static_cast<short>(POLLPRI | (entries[i].read ? POLLIN : 0) |
                                           (entries[i].write ? POLLOUT : 0));
        fds[i].revents = 0;
        // ready is cleared up front, so a failed wait leaves no stale bits.
        entries[i].ready = 0;
    }
    using Clock = std::chrono::steady_clock;
    // A negative timeout becomes 0, an immediate check, instead of the endless wait poll gives for
    // -1.
    int ms = timeout_ms < 0 ? 0 : timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms);
    // The deadline is fixed once, so every retry after EINTR shares one time budget. For example,
    // a 1000 ms wait interrupted at 400.2 ms resumes with ceil(599.8) = 600 ms.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    Result r;
    for (;;) {
        r = done(poll(fds, static_cast<nfds_t>(count), ms));
        if (r.ok() || r.error != EINTR) break;
        // A signal handler ran: that is no answer. The wait goes on for the
        // rest of its time (rounded up, so it never ends early).
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        ms = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    if (!r.ok()) return r;
    long ready = 0;
    for (int i = 0; i < count; ++i) {
        short ev = fds[i].revents;
        unsigned bits = 0;
        // kInvalid and kException are reported whatever was asked for; kReadable and kWritable are
        // reported only for the directions requested.
        if (ev & POLLNVAL) bits |= kInvalid;
        if (entries[i].read && (ev & (POLLIN | POLLHUP | POLLERR))) bits |= kReadable;
        if (entries[i].write && (ev & (POLLOUT | POLLERR))) bits |= kWritable;
        if (ev & POLLPRI) bits |= kException;
        entries[i].ready = bits;
        if (bits) ++ready;
    }
    // value counts entries, not bits: an entry that is both readable and writable counts once.
    r.value = ready;
    return r;
}

bool would_block(int error) {
    // Because EINTR counts as would-block, callers treat an interrupted call like an empty
    // non-blocking one.
    return error == EWOULDBLOCK || error == EAGAIN || error == EINTR;
}

bool in_progress(int error) {
    // EALREADY and the would-block errors are accepted, so a connect that is already running or
    // was interrupted is waited on instead of failing.
    return error == EINPROGRESS || error == EALREADY || would_block(error);
}

bool already_connected(int error) {
    return error == EISCONN;
}

bool family_unsupported(int error) {
    return error == EAFNOSUPPORT;
}

} // namespace vx_sock
