// The socket implementation through its handles: UDP datagrams, the TCP
// send buffer and its flushes, connects, the peer's close and reset, waits
// given up to another thread's Abort, descriptors beyond select's range,
// waits under a storm of signals, and Close against a peer that keeps sending.
#include "LSocket.h"
#include "RawPeer.h"
#include "Sem.h"
#include "SysTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace net_test;

namespace {

constexpr unsigned kFlush = LiSocketVCpp::kSendFlush;

// A UDP handle bound to 127.0.0.1 and its port.
struct BoundUdp {
    LSocket sock{IpProto_UDP, 0};
    uint16_t port = 0;
    BoundUdp() {
        EXPECT_TRUE(sock.Bind(kLoopback, 0));
        unsigned int addr = 0;
        IpPort p = 0;
        EXPECT_TRUE(sock.GetLAddrLPort(addr, p));
        port = static_cast<uint16_t>(p);
    }
};

// ---------------------------------------------------------------------------
// UDP

TEST(UdpSocket, ShorterDatagramsThanTheMinimumAreDropped) {
    BoundUdp u;
    RawUdp sender;
    ASSERT_TRUE(sender.sendTo(u.port, Bytes(10, 0x11)));
    ASSERT_TRUE(sender.sendTo(u.port, Bytes(16, 0x22)));
    unsigned char buf[64] = {};
    unsigned int from = 0;
    IpPort fromPort = 0;
    EXPECT_EQ(u.sock.ReceiveFrom(buf, 16, 64, 20, 0, from, fromPort), 16);
    EXPECT_EQ(buf[0], 0x22);
    EXPECT_EQ(from, kLoopback);
    EXPECT_EQ(fromPort, sender.port());
}

TEST(UdpSocket, EmptyDatagramEndsTheReceive) {
    BoundUdp u;
    RawUdp sender;
    ASSERT_TRUE(sender.sendTo(u.port, Bytes()));
    unsigned char buf[16];
    EXPECT_EQ(u.sock.Receive(buf, 1, 16, 20, 0), -1);
    EXPECT_EQ(u.sock.GetLastError(), SockErr_CONNECTION_SHUTDOWN);
}

TEST(UdpSocket, Timeouts) {
    BoundUdp u;
    unsigned char buf[16];
    // Minimum 0 never waits.
    int64_t start = nowMs();
    EXPECT_EQ(u.sock.Receive(buf, 0, 16, 500, 0), 0);
    EXPECT_EQ(u.sock.GetLastError(), SockErr_TIMEOUT);
    EXPECT_LT(nowMs() - start, 2000); // far below the 5 s a wait would take
    // Minimum 1 waits its ticks and ends as a timeout (result 0).
    start = nowMs();
    EXPECT_EQ(u.sock.Receive(buf, 1, 16, 10, 0), 0);
    EXPECT_EQ(u.sock.GetLastError(), SockErr_TIMEOUT);
    EXPECT_GE(nowMs() - start, 90);
}

// A deadline far in the future saturates instead of wrapping into the past.
TEST(UdpSocket, LongestTimeoutStillWaits) {
    BoundUdp u;
    RawUdp sender;
    std::thread later([&] {
        SleepMs(50);
        sender.sendTo(u.port, "late");
    });
    char buf[8] = {};
    EXPECT_EQ(u.sock.Receive(buf, 1, 8, LONG_MAX, 0), 4);
    later.join();
    EXPECT_EQ(std::string(buf, 4), "late");
}

TEST(UdpSocket, SendToAndReceiveFromARawPeer) {
    BoundUdp u;
    RawUdp peer;
    EXPECT_EQ(u.sock.SendTo("hello", 5, 20, 0x2000 | 0x4000, kLoopback, peer.port()), 5);
    Bytes got;
    uint16_t fromPort = 0;
    ASSERT_TRUE(peer.receive(got, 1000, &fromPort));
    EXPECT_EQ(got, bytesOf("hello"));
    EXPECT_EQ(fromPort, u.port);
    // A connected UDP socket sends to and receives from its peer.
    LSocket conn(IpProto_UDP, 0);
    ASSERT_TRUE(conn.Connect(kLoopback, peer.port(), 20));
    EXPECT_EQ(conn.Send("dgram", 5, 20, 0), 5);
    ASSERT_TRUE(peer.receive(got));
    EXPECT_EQ(got, bytesOf("dgram"));
}

TEST(UdpSocket, RefusedFlagsAndArguments) {
    BoundUdp u;
    unsigned char buf[8] = {};
    struct Case {
        const char* name;
        std::function<int()> call;
    } const cases[] = {
        {"send-to flag 1", [&] { return u.sock.SendTo(buf, 1, 1, 1, kLoopback, 9); }},
        {"receive flags", [&] { return u.sock.Receive(buf, 1, 8, 1, 1); }},
        {"negative maximum", [&] { return u.sock.Receive(buf, 0, -1, 1, 0); }},
        {"listen on udp", [&] { return static_cast<int>(u.sock.Listen(1)) == 0 ? -1 : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(u.sock.GetLastError(), SockErr_NOT_SUPPORTED);
    }
    TcpPair p;
    EXPECT_EQ(p.sock.SendTo(buf, 1, 1, 0, kLoopback, 9), -1);
    EXPECT_EQ(p.sock.GetLastError(), SockErr_NOT_SUPPORTED);
}

TEST(UdpSocket, LocalAddressAfterTheAutomaticBind) {
    LSocket udp(IpProto_UDP, 0);
    unsigned int addr = 1;
    IpPort port = 1;
    EXPECT_EQ(udp.GetLAddrLPort(addr, port), 0);
    EXPECT_EQ(udp.GetLastError(), SockErr_INVALID);
    unsigned char buf[4];
    EXPECT_EQ(udp.Receive(buf, 0, 4, 0, 0), 0); // makes and binds the descriptor
    EXPECT_TRUE(udp.GetLAddrLPort(addr, port));
    EXPECT_EQ(addr, 0u);
    EXPECT_NE(port, 0u);
}

TEST(UdpSocket, RefusedBindForgetsTheAddress) {
    LSocket udp(IpProto_UDP, 0);
    EXPECT_EQ(udp.Bind(0x01020304u, 0), 0); // not an address of this machine
    EXPECT_EQ(udp.GetLastError(), SockErr_GENERAL);
    unsigned int addr = 1;
    IpPort port = 1;
    EXPECT_EQ(udp.GetLAddrLPort(addr, port), 0);
    EXPECT_EQ(udp.GetLastError(), SockErr_INVALID);
    EXPECT_EQ(addr, 0u);
    EXPECT_EQ(port, 0u);
}

// With the soft limit of open files raised, a socket's descriptor can be
// 1024 or more, beyond what an fd_set holds; waits must still work.
TEST(UdpSocket, ReceivesOnADescriptorAbove1023) {
    constexpr rlim_t kWanted = 1100;
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < kWanted)
        GTEST_SKIP() << "hard limit of open files below " << kWanted;
    rlimit raised = lim;
    if (raised.rlim_cur == RLIM_INFINITY || raised.rlim_cur < kWanted) raised.rlim_cur = kWanted;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

    // Fill every descriptor below 1024 so the next socket lands above.
    std::vector<int> fillers;
    for (;;) {
        int fd = open("/dev/null", O_RDONLY);
        ASSERT_GE(fd, 0);
        if (fd >= 1024) {
            close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    {
        BoundUdp u; // its descriptor is 1024 or more
        for (int fd : fillers)
            close(fd);
        fillers.clear();
        RawUdp sender;
        ASSERT_TRUE(sender.sendTo(u.port, "far"));
        char buf[8] = {};
        EXPECT_EQ(u.sock.Receive(buf, 1, 8, 20, 0), 3);
        EXPECT_EQ(std::string(buf, 3), "far");
        EXPECT_EQ(u.sock.Receive(buf, 1, 8, 2, 0), 0);
        EXPECT_EQ(u.sock.GetLastError(), SockErr_TIMEOUT);
    }
    for (int fd : fillers)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &lim);
}

// ---------------------------------------------------------------------------
// TCP send buffer

TEST(TcpSend, FullBuffersLeaveAtOnceTheRestOnTheFlush) {
    TcpPair p;
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(p.sock.Send(data.data(), 3000, 20, 0), 3000);
    Bytes before = p.peer.readQuiet(200);
    EXPECT_EQ(before.size(), 2920u);
    EXPECT_EQ(p.sock.FlushSend(0), -1);
    Bytes rest = p.peer.readN(80);
    before.insert(before.end(), rest.begin(), rest.end());
    EXPECT_EQ(before, data);
}

TEST(TcpSend, FlushFlagsOfSend) {
    struct Case {
        const char* name;
        unsigned flags;
        bool atOnce;
    } const cases[] = {
        {"none", 0, false},
        {"flush", 0x0001, true},
        {"flush on idle", 0x0004, true},
        {"10 ms mark", 0x0002, false},
        {"on-idle 10 ms mark", 0x0008, false},
        {"flush and mark", 0x0003, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPair p;
        EXPECT_EQ(p.sock.Send("0123456789", 10, 20, c.flags), 10);
        Bytes seen = p.peer.readQuiet(150);
        EXPECT_EQ(seen.size(), c.atOnce ? 10u : 0u);
        if (!c.atOnce) {
            // Nothing runs the marks: the bytes wait for the next flush.
            EXPECT_EQ(p.sock.FlushSend(0), -1);
            EXPECT_EQ(p.peer.readN(10), bytesOf("0123456789"));
        }
    }
}

TEST(TcpSend, FlushVariants) {
    TcpPair p;
    p.sock.Send("abc", 3, 20, 0);
    EXPECT_EQ(p.sock.FlushSendOnIdle10Ms(), -1);
    EXPECT_EQ(p.sock.FlushSend10Ms(), -1);
    EXPECT_TRUE(p.peer.readQuiet(150).empty());
    EXPECT_EQ(p.sock.FlushSendOnIdle(), -1);
    EXPECT_EQ(p.peer.readN(3), bytesOf("abc"));
    p.sock.Send("de", 2, 20, 0);
    EXPECT_EQ(p.sock.Push(0), -1);
    EXPECT_EQ(p.peer.readN(2), bytesOf("de"));
    // UDP flushes do nothing and succeed; a TCP socket without connection
    // cannot flush.
    LSocket udp(IpProto_UDP, 0);
    EXPECT_EQ(udp.FlushSend(0), -1);
    EXPECT_EQ(udp.FlushSendOnIdle10Ms(), -1);
    LSocket tcp(IpProto_TCP, 0);
    EXPECT_EQ(tcp.FlushSend(0), 0);
    EXPECT_EQ(tcp.GetLastError(), SockErr_NOT_CONNECTED);
}

TEST(TcpSend, IntoEmptyOnlyTakesNothingWhileBytesWait) {
    TcpPair p;
    EXPECT_EQ(p.sock.Send("first", 5, 20, 0), 5);
    EXPECT_EQ(p.sock.Send("second", 6, 20, LiSocketVCpp::kSendIntoEmpty | kFlush), 0);
    EXPECT_EQ(p.peer.readQuiet(150), bytesOf("first")); // the flush step still ran
    EXPECT_EQ(p.sock.Send("third", 5, 20, LiSocketVCpp::kSendIntoEmpty | kFlush), 5);
    EXPECT_EQ(p.peer.readN(5), bytesOf("third"));
}

TEST(TcpSend, SendWithoutConnectionFails) {
    LSocket tcp(IpProto_TCP, 0);
    EXPECT_EQ(tcp.Send("x", 1, 1, 0), -1);
    EXPECT_EQ(tcp.GetLastError(), SockErr_NOT_CONNECTED);
}

// While a Send waits for the peer, a second Send is turned away as busy
// and a flush request is carried out by the running Send before it returns.
TEST(TcpSend, BusyFromASecondThread) {
    TcpPair p;
    constexpr int kTotal = 1460 * 6000 + 100; // about three times what the kernel buffers
    std::vector<unsigned char> data(kTotal, 0x5A);
    std::atomic<int> firstResult{-2};
    LSocket shared(p.sock);
    std::thread first([&] { firstResult = shared.Send(data.data(), kTotal, 1000, 0); });
    SleepMs(300); // the first Send now waits for room
    ASSERT_EQ(firstResult.load(), -2);
    EXPECT_EQ(p.sock.Send("x", 1, 20, 0), -1);
    EXPECT_EQ(p.sock.GetLastError(), SockErr_BUSY);
    EXPECT_EQ(p.sock.FlushSend(0), -1); // pending: the running Send flushes
    Bytes got = p.peer.readN(kTotal, 20000);
    first.join();
    EXPECT_EQ(firstResult.load(), kTotal);
    EXPECT_EQ(got.size(), static_cast<size_t>(kTotal));
}

// A failing Send gives the buffer back, so the next one fails for its own
// reason rather than as busy.
TEST(TcpSend, FailureDoesNotLeaveTheSocketBusy) {
    TcpPair p;
    EXPECT_EQ(p.sock.ShutdownSend(), -1);
    EXPECT_TRUE(p.peer.waitEof());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(p.sock.Send("x", 1, 1, 0), -1);
        EXPECT_EQ(p.sock.GetLastError(), SockErr_CONNECTION_SHUTDOWN);
    }
}

TEST(TcpSend, ShutdownWithBytesBufferedIsPending) {
    TcpPair p;
    LSocket shared(p.sock);
    // Fill the kernel's buffers so the flush inside ShutdownSend cannot
    // take everything.
    std::vector<unsigned char> data(1460 * 6000, 1);
    int sent = p.sock.Send(data.data(), static_cast<int>(data.size()), 0, 0);
    ASSERT_GT(sent, 0);
    ASSERT_LT(sent, static_cast<int>(data.size()));
    EXPECT_EQ(p.sock.ShutdownSend(), -1);
    EXPECT_EQ(p.sock.Send("x", 1, 1, 0), -1);
    EXPECT_EQ(p.sock.GetLastError(), SockErr_CONNECTION_SHUTDOWN);
}

// After the peer's reset, the first send reports the reset and the second
// would raise SIGPIPE; both must come back as error 7.
TEST(TcpSend, ResetPeerIsAnErrorNotASignal) {
    TcpPair p;
    p.peer.reset();
    SleepMs(50);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        p.sock.Send("data", 4, 5, kFlush);
        EXPECT_EQ(p.sock.GetLastError(), SockErr_GENERAL);
    }
}

// ---------------------------------------------------------------------------
// Connects and receives

TEST(TcpConnect, RefusedConnectTimesOutAndPrintsItsLine) {
    uint16_t port = closedPort();
    LSocket s(IpProto_TCP, 0);
    testing::internal::CaptureStdout();
    int64_t start = nowMs();
    EXPECT_EQ(s.Connect(kLoopback, port, 15), 0);
    int64_t took = nowMs() - start;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.GetLastError(), SockErr_TIMEOUT);
    EXPECT_GE(took, 130);
    EXPECT_EQ(out, "Connect:127.0.0.1 " + std::to_string(port) + " 15\n");
}

TEST(TcpConnect, ConnectLinePerCall) {
    TcpPair p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.sock.Connect(kLoopback, p.listener.port(), 7), -1); // already connected
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Connect:127.0.0.1 " + std::to_string(p.listener.port()) + " 7\n");
    unsigned int addr = 0;
    IpPort port = 0;
    EXPECT_TRUE(p.sock.GetDAddrDPort(addr, port));
    EXPECT_EQ(addr, kLoopback);
    EXPECT_EQ(port, p.listener.port());
    EXPECT_TRUE(p.sock.WaitForConnect(0));
    LSocket fresh(IpProto_TCP, 0);
    EXPECT_EQ(fresh.WaitForConnect(0), 0);
    EXPECT_EQ(fresh.GetLastError(), SockErr_GENERAL);
    EXPECT_EQ(fresh.GetDAddrDPort(addr, port), 0);
    EXPECT_EQ(fresh.GetLastError(), SockErr_NOT_CONNECTED);
}

TEST(TcpReceive, PiecesAddUpAndMinimumZeroDoesNotWait) {
    TcpPair p;
    char buf[16] = {};
    int64_t start = nowMs();
    EXPECT_EQ(p.sock.Receive(buf, 0, 16, 500, 0), 0);
    EXPECT_EQ(p.sock.GetLastError(), SockErr_TIMEOUT);
    EXPECT_LT(nowMs() - start, 2000); // far below the 5 s a wait would take

    p.peer.write("abc");
    std::thread later([&] {
        SleepMs(30);
        p.peer.write("defg");
    });
    EXPECT_EQ(p.sock.Receive(buf, 6, 16, 100, 0), 7);
    later.join();
    EXPECT_EQ(std::string(buf, 7), "abcdefg");
    p.peer.write("xyz");
    for (int i = 0; i < 100 && p.sock.ReceiveAvail() < 3; ++i)
        SleepMs(5);
    EXPECT_EQ(p.sock.ReceiveAvail(), 3);
    EXPECT_EQ(p.sock.Receive(buf, 1, 16, 20, 0), 3);
}

TEST(TcpReceive, PeerCloseAfterSomeBytes) {
    TcpPair p;
    p.peer.write("12345");
    p.peer.close();
    char buf[10];
    EXPECT_EQ(p.sock.Receive(buf, 10, 10, 20, 0), 5);
    EXPECT_EQ(p.sock.GetLastError(), SockErr_CONNECTION_SHUTDOWN);
    int64_t start = nowMs();
    EXPECT_EQ(p.sock.Receive(buf, 1, 10, 500, 0), -1);
    EXPECT_LT(nowMs() - start, 2000); // far below the 5 s a wait would take
    EXPECT_EQ(str(p.sock.GetErrorTxt()), "Socket error: Connection shutdown!");
}

TEST(TcpReceive, PeerCloseWithNothingSent) {
    TcpPair p;
    p.peer.close();
    char buf[4];
    EXPECT_EQ(p.sock.Receive(buf, 4, 4, 20, 0), -1);
    EXPECT_EQ(str(p.sock.GetErrorTxt()), "Socket error: Connection shutdown!");
}

TEST(TcpReceive, AbortFromAnotherThreadEndsABlockedReceive) {
    TcpPair p;
    LSocket other(p.sock);
    std::atomic<int> result{-2};
    std::atomic<int64_t> ended{0};
    std::thread receiver([&] {
        char buf[10];
        result = p.sock.Receive(buf, 1, 10, 1000, 0);
        ended = nowMs();
    });
    SleepMs(100);
    int64_t aborted = nowMs();
    EXPECT_EQ(other.Abort(-1), -1);
    receiver.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_LT(ended.load() - aborted, 500);
    EXPECT_TRUE(p.peer.waitEof());
}

TEST(TcpReceive, ShutdownReceive) {
    TcpPair p;
    p.peer.write("drained");
    SleepMs(20);
    EXPECT_EQ(p.sock.ShutdownReceive(-1), -1); // drains, peer still open: pending
    char buf[8];
    EXPECT_EQ(p.sock.Receive(buf, 1, 8, 1, 0), -1);
    EXPECT_EQ(p.sock.GetLastError(), SockErr_CONNECTION_SHUTDOWN);
    // Sending still works; both halves then shut.
    EXPECT_EQ(p.sock.Send("s", 1, 20, kFlush), 1);
    EXPECT_EQ(p.peer.readN(1), bytesOf("s"));
    EXPECT_EQ(p.sock.ShutdownBoth(0), -1);
    EXPECT_TRUE(p.peer.waitEof());
}

// ---------------------------------------------------------------------------
// Signals: a host process takes them all the time; a wait they interrupt goes
// on to its deadline.

// Bytes that come kLateMs after the wait began still arrive.
constexpr int kLateMs = 300;

void afterLate(std::thread& t, std::function<void()> action) {
    t = std::thread([action] {
        SleepMs(kLateMs);
        action();
    });
}

TEST(Signals, AWaitGetsWhatArrivesLate) {
    {
        SCOPED_TRACE("tcp receive");
        TcpPair p;
        std::thread later;
        char buf[16] = {};
        int got = 0;
        {
            SignalStorm storm;
            afterLate(later, [&] { p.peer.write("late data"); });
            got = p.sock.Receive(buf, 9, 16, 300, 0);
            later.join();
            EXPECT_GT(SignalStorm::handled(), 10);
        }
        EXPECT_EQ(got, 9) << str(p.sock.GetErrorTxt());
        EXPECT_EQ(std::string(buf, 9), "late data");
    }
    {
        SCOPED_TRACE("tcp send waiting for room");
        TcpPair p;
        constexpr int kTotal = 1460 * 6000; // about three times what the kernel buffers
        std::vector<unsigned char> data(kTotal, 0x3C);
        std::thread later;
        Bytes seen;
        int sent = 0;
        {
            SignalStorm storm;
            afterLate(later, [&] { seen = p.peer.readN(kTotal, 20000); });
            sent = p.sock.Send(data.data(), kTotal, 1000, kFlush);
            later.join();
            EXPECT_GT(SignalStorm::handled(), 10);
        }
        EXPECT_EQ(sent, kTotal) << str(p.sock.GetErrorTxt());
        EXPECT_EQ(seen.size(), static_cast<size_t>(kTotal));
    }
    {
        SCOPED_TRACE("select");
        BoundUdp u;
        LSocketSet readSet;
        readSet.Add(u.sock);
        RawUdp sender;
        std::thread later;
        short ready = 0;
        {
            SignalStorm storm;
            afterLate(later, [&] { sender.sendTo(u.port, "dgram"); });
            ready = LSocket::Select(&readSet, nullptr, nullptr, 300, 0);
            later.join();
        }
        EXPECT_EQ(ready, -1);
        char buf[8] = {};
        EXPECT_EQ(u.sock.Receive(buf, 1, 8, 20, 0), 5);
    }
}

TEST(Signals, AWaitThatRunsOutEndsAtItsDeadline) {
    constexpr long kTicks = 30;
    constexpr int64_t kMs = kTicks * 10;
    TcpPair p;
    BoundUdp u;
    LSocketSet readSet;
    readSet.Add(u.sock);
    char buf[8];
    struct Case {
        const char* name;
        std::function<int()> wait;
        int result;
        SockErr error; // of the socket waited on; 0: not looked at
        LSocket* sock;
    } const cases[] = {
        {"tcp receive", [&] { return p.sock.Receive(buf, 1, 8, kTicks, 0); }, 0, SockErr_TIMEOUT,
         &p.sock},
        {"udp receive", [&] { return u.sock.Receive(buf, 1, 8, kTicks, 0); }, 0, SockErr_TIMEOUT,
         &u.sock},
        {"select", [&] { return LSocket::Select(&readSet, nullptr, nullptr, kTicks, 0); }, 0,
         SockErr_NO_ERROR, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -2;
        int64_t took = 0;
        {
            SignalStorm storm;
            int64_t start = nowMs();
            result = c.wait();
            took = nowMs() - start;
            EXPECT_GT(SignalStorm::handled(), 10);
        }
        EXPECT_EQ(result, c.result);
        if (c.sock) {
            EXPECT_EQ(c.sock->GetLastError(), c.error);
        }
        EXPECT_GE(took, kMs - 10);
        EXPECT_LT(took, kMs + 1000);
    }
}

// ---------------------------------------------------------------------------
// Close

// A peer that keeps sending holds neither Close beyond its deadline nor, by
// way of the global lock, another thread's socket calls.
TEST(TcpClose, APeerThatKeepsSendingDoesNotHoldCloseBeyondItsDeadline) {
    TcpPair p;
    // Ends when Close has closed; before the mend Close took as long as this.
    std::thread flood([&] { p.peer.flood(8000); });
    for (int i = 0; i < 600 && p.sock.ReceiveAvail() == 0; ++i)
        SleepMs(5);
    EXPECT_GT(p.sock.ReceiveAvail(), 0);

    BoundUdp other;
    std::atomic<bool> closing{false}, closed{false};
    std::atomic<int64_t> longestCall{0};
    std::atomic<int> callsDuringClose{0};
    std::thread caller([&] {
        char buf[4];
        while (!closed.load()) {
            const bool afterCloseBegan = closing.load();
            int64_t start = nowMs();
            other.sock.Receive(buf, 0, 4, 0, 0); // takes the global lock, never waits
            int64_t took = nowMs() - start;
            if (took > longestCall.load()) longestCall = took;
            // Only calls that ran wholly inside Close show that it gave the
            // lock up, whatever the machine's load.
            if (afterCloseBegan && !closed.load()) ++callsDuringClose;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    closing = true;
    int64_t start = nowMs();
    const short result = p.sock.Close(20, 0);
    closed = true;
    int64_t took = nowMs() - start;
    EXPECT_EQ(result, -1);
    caller.join();
    flood.join();
    EXPECT_GE(took, 180); // the peer never stopped: the drain ran to its deadline
    EXPECT_LT(took, 1200);
    EXPECT_GE(callsDuringClose.load(), 5);
    EXPECT_LT(longestCall.load(), 1000);
}

// ---------------------------------------------------------------------------
// Timer list

TEST(TimerList, TheObjectBeyond256IsNotListedButWorks) {
    SemLock global(Sem::ms_forbid_sem);
    const int before = LiSocketVCpp::ms_timer_sockets;
    std::vector<std::unique_ptr<LSocket>> sockets;
    while (LiSocketVCpp::ms_timer_sockets < LiSocketVCpp::kTimerListSize) {
        sockets.push_back(std::make_unique<LSocket>(IpProto_TCP, 0));
        ASSERT_TRUE(sockets.back()->Bind(kLoopback, 0));
    }
    LSocket extra(IpProto_TCP, 0);
    ASSERT_TRUE(extra.Bind(kLoopback, 0));
    EXPECT_EQ(LiSocketVCpp::ms_timer_sockets, LiSocketVCpp::kTimerListSize);
    EXPECT_TRUE(extra.Listen(2));
    unsigned int addr = 0;
    IpPort port = 0;
    ASSERT_TRUE(extra.GetLAddrLPort(addr, port));
    LSocket client(IpProto_TCP, 0);
    EXPECT_TRUE(client.Connect(kLoopback, port, 20));
    EXPECT_NE(extra.Accept(20).GetLastError(), SockErr_INVALID_SOCKET);
    sockets.clear();
    EXPECT_LE(LiSocketVCpp::ms_timer_sockets, before + 3);
}

TEST(TimerList, ShutdownLeavesSocketsUsable) {
    LiSocketVCpp::Shutdown();
    EXPECT_NE(LiSocketVCpp::ms_shutdown.load(), 0);
    TcpPair p;
    EXPECT_EQ(p.sock.Send("ok", 2, 20, kFlush), 2);
    EXPECT_EQ(p.peer.readN(2), bytesOf("ok"));
}

} // namespace
