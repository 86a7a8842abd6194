#include "RawPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net_test {
namespace {

// Takes the port in host order and stores address and port in network order, as sockaddr_in
// requires.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    a.sin_port = htons(port);
    return a;
}

// Reads back the port the kernel picked when the socket was bound to port 0.
uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Binding to port 0 lets the kernel choose a free port; on failure the test gets a non-fatal
// failure and -1.
int bindLoopback(int type) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a = loopback(0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ADD_FAILURE() << "cannot bind a raw peer on 127.0.0.1";
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A negative wait is clamped to 0 so an expired deadline gives one non-blocking check; poll
    // would read -1 as waiting forever.
    return poll(&p, 1, ms < 0 ? 0 : ms) > 0;
}

// Reset by each SignalStorm and read by handled(); a lock-free atomic is one of the few objects a
// signal handler may touch.
std::atomic<int> g_signals_handled{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted inside a signal handler");

void count_signal(int) {
    g_signals_handled.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Binds an ephemeral port, reads it and closes the socket, so nothing listens there until some
// other socket takes that port.
uint16_t closedPort() {
    int fd = bindLoopback(SOCK_STREAM);
    uint16_t port = boundPort(fd);
    ::close(fd);
    return port;
}

RawConn& RawConn::operator=(RawConn&& o) noexcept {
    // The self-move check keeps a = std::move(a) from closing the descriptor it would then keep.
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

RawConn::~RawConn() {
    close();
}

Bytes RawConn::readQuiet(int quietMs, int maxMs) {
    Bytes out;
    int64_t end = nowMs() + maxMs;
    // Each poll waits for the smaller of quietMs and the time left: with quietMs 150 and 100 ms
    // left it waits only 100.
    while (fd_ >= 0 && readable(fd_, std::min<int64_t>(quietMs, end - nowMs()))) {
        unsigned char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // recv returning 0 is the peer's close; a negative value is an error; both end the read
        // with what was gathered.
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Bytes RawConn::readN(size_t n, int maxMs) {
    Bytes out;
    int64_t end = nowMs() + maxMs;
    while (fd_ >= 0 && out.size() < n && readable(fd_, static_cast<int>(end - nowMs()))) {
        unsigned char buf[65536];
        // Asking only for the bytes still missing keeps the read from taking bytes past n: with n
        // 10 and 4 held it asks for 6.
        size_t want = std::min(sizeof buf, n - out.size());
        ssize_t got = recv(fd_, buf, want, 0);
        if (got <= 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

bool RawConn::waitEof(int maxMs) {
    int64_t end = nowMs() + maxMs;
    while (fd_ >= 0 && readable(fd_, static_cast<int>(end - nowMs()))) {
        unsigned char buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // An error counts as end of stream here, the same as a 0-byte read.
        if (n <= 0) return true;
    }
    return false;
}

bool RawConn::write(const Bytes& b) {
    return fd_ >= 0 &&
           send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
}

size_t RawConn::flood(int maxMs) {
    std::vector<unsigned char> chunk(65536, 0xF1);
    size_t sent = 0;
    int64_t end = nowMs() + maxMs;
    while (fd_ >= 0 && nowMs() < end) {
        pollfd p{fd_, POLLOUT, 0};
        // Poll times out after 50 ms so the deadline is checked again even while the socket stays
        // unwritable.
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
    }
    return sent;
}

void RawConn::reset() {
    if (fd_ < 0) return;
    // Linger on with a zero timeout makes the next close drop unsent data and send a reset.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
}

void RawConn::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

RawListener::RawListener() {
    fd_ = bindLoopback(SOCK_STREAM);
    if (fd_ < 0) return;
    // Backlog 8 lets a few client connects complete before accept() is called.
    listen(fd_, 8);
    port_ = boundPort(fd_);
}

RawListener::~RawListener() {
    if (fd_ >= 0) ::close(fd_);
}

RawConn RawListener::accept(int maxMs) {
    if (fd_ < 0 || !readable(fd_, maxMs)) return RawConn();
    // A failed accept yields -1, which the RawConn reports as not valid.
    return RawConn(::accept(fd_, nullptr, nullptr));
}

RawUdp::RawUdp() {
    fd_ = bindLoopback(SOCK_DGRAM);
    if (fd_ >= 0) port_ = boundPort(fd_);
}

RawUdp::~RawUdp() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawUdp::sendTo(uint16_t port, const Bytes& b) {
    sockaddr_in a = loopback(port);
    return sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(b.size());
}

bool RawUdp::receive(Bytes& out, int maxMs, uint16_t* fromPort) {
    if (fd_ < 0 || !readable(fd_, maxMs)) return false;
    unsigned char buf[65536];
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return false;
    out.assign(buf, buf + n);
    // fromPort is optional; when given it gets the sender's port in host order.
    if (fromPort) *fromPort = ntohs(a.sin_port);
    return true;
}

// The constructing thread is the target; the count starts again from 0 for each storm.
SignalStorm::SignalStorm() : target_(pthread_self()) {
    g_signals_handled.store(0);
    struct sigaction sa {};
    sa.sa_handler = count_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: calls and waits see EINTR
    if (sigaction(SIGCHLD, &sa, &previous_) != 0) ADD_FAILURE() << "cannot catch SIGCHLD";
    sender_ = std::thread([this] {
        while (!stop_.load()) {
            pthread_kill(target_, SIGCHLD);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

SignalStorm::~SignalStorm() {
    // The sender is stopped and joined before the old handler returns, so no signal from it
    // arrives under that handler.
    stop_.store(true);
    sender_.join();
    // A signal still pending for this thread lands on the way out of this
    // call, before the previous handler is back.
    sigset_t pending;
    sigpending(&pending);
    sigaction(SIGCHLD, &previous_, nullptr);
}

int SignalStorm::handled() {
    return g_signals_handled.load();
}

// Members are built in declaration order, so the listener is bound and listening before sock
// connects to its port.
TcpPair::TcpPair() : sock(IpProto_TCP, 0) {
    EXPECT_TRUE(sock.Connect(kLoopback, listener.port(), 20)) << str(sock.GetErrorTxt());
    peer = listener.accept();
    EXPECT_TRUE(peer.valid());
}

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace net_test
