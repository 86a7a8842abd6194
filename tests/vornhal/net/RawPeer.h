#pragma once
// Test peers built straight on BSD sockets, independent of the socket layer
// under test: a listening TCP socket, one accepted connection and a UDP
// socket, all on 127.0.0.1. Waits are in milliseconds. Also the signals a
// host process takes, aimed at the thread under test.
#include "LSocket.h"
#include "TextHelpers.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

using Bytes = std::vector<unsigned char>;

constexpr unsigned int kLoopback = 0x7F000001; // 127.0.0.1

// A port on 127.0.0.1 where nothing listens.
uint16_t closedPort();

class RawConn {
  public:
    RawConn() = default;
    explicit RawConn(int fd) : fd_(fd) {}
    RawConn(RawConn&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    RawConn& operator=(RawConn&& o) noexcept;
    ~RawConn();

    bool valid() const { return fd_ >= 0; }
    // Everything that arrives until nothing more came for quietMs (or the
    // peer closed), at most maxMs in all.
    Bytes readQuiet(int quietMs = 150, int maxMs = 3000);
    // Exactly n bytes, or fewer when the peer closed or maxMs passed.
    Bytes readN(size_t n, int maxMs = 3000);
    // True when the peer's close (end of stream) arrives within maxMs;
    // bytes before it are dropped.
    bool waitEof(int maxMs = 3000);
    bool write(const Bytes& b);
    bool write(const std::string& s) { return write(Bytes(s.begin(), s.end())); }
    // Sends without pause until a send fails (the other side closed) or
    // maxMs passed; the bytes sent.
    size_t flood(int maxMs);
    // Close with a reset instead of an orderly close.
    void reset();
    void close();

  private:
    int fd_ = -1;
};

class RawListener {
  public:
    RawListener();
    ~RawListener();
    uint16_t port() const { return port_; }
    RawConn accept(int maxMs = 3000);

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class RawUdp {
  public:
    RawUdp();
    ~RawUdp();
    uint16_t port() const { return port_; }
    bool sendTo(uint16_t port, const Bytes& b);
    bool sendTo(uint16_t port, const std::string& s) {
        return sendTo(port, Bytes(s.begin(), s.end()));
    }
    // One datagram, or false when none came within maxMs.
    bool receive(Bytes& out, int maxMs = 3000, uint16_t* fromPort = nullptr);

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A TCP handle connected to a raw listener, with the accepted peer.
struct TcpPair {
    RawListener listener;
    LSocket sock;
    RawConn peer;
    TcpPair();
};

// From construction to destruction a second thread signals the thread that
// made it about once a millisecond, as a host's timers, profilers and
// children do: SIGCHLD, caught by a handler installed without SA_RESTART, so
// each signal interrupts the system call it meets. Destruction (on the same
// thread) stops the sender, lets its last signal land and puts the previous
// handler back. One at a time.
class SignalStorm {
  public:
    SignalStorm();
    ~SignalStorm();
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;
    // Signals handled since construction.
    static int handled();

  private:
    struct sigaction previous_ {};
    pthread_t target_;
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

Bytes bytesOf(const std::string& s);
// Milliseconds of a monotonic clock.
int64_t nowMs();

} // namespace net_test
