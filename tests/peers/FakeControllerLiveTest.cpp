// The fake controller over loopback, driven by a plain POSIX client written
// here (not the library's): set-up, session requests, several controllers
// at once and the fault knobs as a client sees them; then its command-line
// front end.
#include "ChildProcess.h"
#include "FakeController.h"
#include "HexVectors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace lt_peer;

namespace {

constexpr int kWaitMs = 5000;

const HexVectors& vectors() {
    static const HexVectors v("fake_controller_vectors.hex");
    return v;
}

// A blocking TCP client with a receive timeout.
class Client {
  public:
    ~Client() { close(); }
    bool connect(uint32_t address, uint16_t port) {
        close();
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{kWaitMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(address);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool send(const std::vector<uint8_t>& b) {
        return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }
    // Exactly n bytes, or fewer when the peer closed or the wait ran out.
    std::vector<uint8_t> read(size_t n) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        while (got < n) {
            ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
            if (r <= 0) {
                lastErrno = r < 0 ? errno : 0;
                break;
            }
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
    // A count in 1, 3 or 5 bytes; its bytes go to `raw`.
    int32_t readCount(std::vector<uint8_t>* raw = nullptr) {
        std::vector<uint8_t> b = read(1);
        if (b.empty()) return -1;
        size_t more = b[0] == 0xFE ? 2 : b[0] == 0xFF ? 4 : 0;
        std::vector<uint8_t> rest = read(more);
        b.insert(b.end(), rest.begin(), rest.end());
        if (raw) *raw = b;
        if (more == 0) return b[0];
        int64_t v = 0;
        for (size_t i = 1; i < b.size(); ++i)
            v = (v << 8) | b[i];
        return static_cast<int32_t>(v);
    }
    // True when nothing arrives within ms (the connection stays open).
    bool quietFor(int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    int fd = -1;
    int lastErrno = 0;
};

// The client's side of a set-up: version record in, 01 00 out, session port
// in, then the session connection.
struct Session {
    Client setup, session;
    int32_t port = -1;
    std::vector<uint8_t> portBytes;

    bool open(uint32_t address) {
        if (!setup.connect(address, SETUP_PORT)) return false;
        std::vector<uint8_t> version = setup.read(2);
        EXPECT_EQ(version, vectors().bytes("setup_version_1_0"));
        setup.send(vectors().bytes("setup_client_version"));
        port = setup.readCount(&portBytes);
        if (port <= 0) return false;
        return session.connect(address, static_cast<uint16_t>(port));
    }
};

// Two requests sent in one write test that the fake splits a byte stream into requests by their
// own lengths rather than by reads; the session's recorded bytes must equal the glued buffer
// exactly.
TEST(FakeControllerLive, SetUpThenGluedRequestsOnTheSession) {
    FakeController fake;
    ASSERT_TRUE(fake.start()) << fake.error();
    Session s;
    ASSERT_TRUE(s.open(ipv4("127.0.0.1")));
    std::vector<uint8_t> glued = vectors().bytes("req_set_global_values_nowait");
    std::vector<uint8_t> stop = vectors().bytes("req_stop");
    glued.insert(glued.end(), stop.begin(), stop.end());
    ASSERT_TRUE(s.session.send(glued));
    // Only one byte is read, so a reply to the no-wait request would surface as a mismatch here or
    // as leftover bytes.
    EXPECT_EQ(s.session.read(1), vectors().bytes("reply_none")); // only the stop is answered
    // The request list is read only after the wait, since the fake records requests on its own
    // threads.
    ASSERT_TRUE(fake.waitForRequests(2, kWaitMs));
    std::vector<Request> reqs = fake.requests();
    EXPECT_EQ(reqs[0].code, 8);
    EXPECT_TRUE(reqs[0].noWait);
    EXPECT_EQ(reqs[1].code, 6);
    // The 1000 here is the same T=1000 the command-line front end prints for a stop.
    EXPECT_EQ(reqs[1].timeout, 1000);
    EXPECT_EQ(reqs[1].localAddress, ipv4("127.0.0.1"));
    std::vector<SessionInfo> infos = fake.sessions();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].setupBytes, vectors().bytes("setup_client_version"));
    EXPECT_TRUE(infos[0].clientVersionRead);
    EXPECT_TRUE(infos[0].sessionConnected);
    EXPECT_EQ(infos[0].sessionPort, s.port);
    EXPECT_EQ(infos[0].sessionBytes, glued);
    EXPECT_EQ(fake.setupCount(ipv4("127.0.0.1")), 1);

    // Both client sockets are closed before waiting, so the fake's session count of closed
    // sessions can reach one.
    s.session.close();
    s.setup.close();
    EXPECT_TRUE(fake.waitForSessionClosed(1, kWaitMs));
    fake.stop();
}

// Every 127.0.0.x address reaches the loopback interface, so three set-ups from distinct addresses
// can run side by side against one fake.
TEST(FakeControllerLive, ConcurrentAndRepeatedSetUpsAreCountedPerAddress) {
    FakeController fake;
    ASSERT_TRUE(fake.start()) << fake.error();
    Session a, b, c;
    ASSERT_TRUE(a.open(ipv4("127.0.0.2")));
    ASSERT_TRUE(b.open(ipv4("127.0.0.3")));
    ASSERT_TRUE(c.open(ipv4("127.0.0.12")));
    // The script is set after all three sessions are open; only b's request below gets the
    // scripted value.
    fake.scriptReply(4, Reply::ok(WireWriter().ulong(0x01020304).take()));
    // Interleaved: each reply goes to the session that asked.
    ASSERT_TRUE(b.session.send(vectors().bytes("req_get_script_time")));
    // Five bytes: one leading byte, then the four bytes of 0x01020304 high byte first.
    EXPECT_EQ(hexText(b.session.read(5)), "00 01 02 03 04");
    ASSERT_TRUE(a.session.send(vectors().bytes("req_get_script_time")));
    ASSERT_TRUE(c.session.send(vectors().bytes("req_nop")));
    // a sends the same code after b, yet gets zeros, so the scripted reply did not answer this
    // second request.
    EXPECT_EQ(hexText(a.session.read(5)), "00 00 00 00 00");
    EXPECT_EQ(hexText(c.session.read(1)), "00");

    // Closing a and setting up again from the same address must yield a new session port and raise
    // that address's count to 2.
    a.session.close();
    a.setup.close();
    Session again;
    ASSERT_TRUE(again.open(ipv4("127.0.0.2")));
    EXPECT_NE(again.port, a.port);
    // Four set-ups in all: a, b, c and again.
    EXPECT_EQ(fake.setupCount(), 4);
    std::map<uint32_t, int> counts = fake.setupCounts();
    EXPECT_EQ(counts,
              (std::map<uint32_t, int>{
                  {ipv4("127.0.0.2"), 2}, {ipv4("127.0.0.3"), 1}, {ipv4("127.0.0.12"), 1}}));
    // Requests are listed in arrival order (b, a, c); b's carries session 2 because sessions are
    // numbered in set-up order starting from a as 1.
    ASSERT_TRUE(fake.waitForRequests(3, kWaitMs));
    std::vector<Request> reqs = fake.requests();
    EXPECT_EQ(reqs[0].localAddress, ipv4("127.0.0.3"));
    EXPECT_EQ(reqs[0].session, 2);
    EXPECT_EQ(reqs[2].localAddress, ipv4("127.0.0.12"));
}

// One fake serves every case; each case replaces the reply scripted for code 7 and opens a fresh
// session, so no case sees an earlier one's connection.
TEST(FakeControllerLive, FaultKnobsAsTheClientSeesThem) {
    struct Case {
        const char* name;
        Reply reply;
        std::vector<uint8_t> expected; // bytes before the end
        enum { CLOSED, RESET, QUIET } end;
    };
    const Case cases[] = {
        // The default reply of code 7: level 0 and an empty version text.
        {"close after reply", Reply::ok().then(After::CLOSE), {0x00, 0x00}, Case::CLOSED},
        {"reset after request", Reply::silent().then(After::RESET), {}, Case::RESET},
        {"stall after header", Reply::headerOnly().then(After::STALL), {0x00}, Case::QUIET},
        {"extra bytes", Reply::ok().plus({0xAB, 0xCD}), {0x00, 0x00, 0xAB, 0xCD}, Case::QUIET},
    };
    FakeController fake;
    ASSERT_TRUE(fake.start()) << fake.error();
    // For CLOSED and RESET the trailing read must come back empty, and lastErrno tells an orderly
    // close (0) from a reset (ECONNRESET); QUIET means the socket stays open with nothing more
    // within 200 ms.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.scriptReply(7, c.reply);
        Session s;
        ASSERT_TRUE(s.open(ipv4("127.0.0.1")));
        ASSERT_TRUE(s.session.send({0x07, 0x00})); // CmdGetDspVersion, flag false
        EXPECT_EQ(hexText(s.session.read(c.expected.size())), hexText(c.expected));
        if (c.end == Case::QUIET) {
            EXPECT_TRUE(s.session.quietFor(200));
        } else {
            EXPECT_TRUE(s.session.read(1).empty());
            EXPECT_EQ(s.session.lastErrno, c.end == Case::RESET ? ECONNRESET : 0);
        }
    }
}

TEST(FakeControllerLive, SetUpFaultsAndAFixedSessionPort) {
    FakeControllerOptions options;
    // 300 is above 255, so the port record can only arrive in readCount's longer form.
    options.firstSessionPort = 300;
    FakeController fake(options);
    ASSERT_TRUE(fake.start()) << fake.error();

    Session first;
    ASSERT_TRUE(first.open(ipv4("127.0.0.1")));
    EXPECT_EQ(first.portBytes, vectors().bytes("setup_port_300"));

    // Compatibility 2 changes the version record the fake sends first; CLOSE_BEFORE_PORT then ends
    // the connection in an orderly way (lastErrno 0) right after the client's version.
    SetupScript newer;
    newer.compatibility = 2;
    newer.fault = SetupFault::CLOSE_BEFORE_PORT;
    fake.scriptSetup(newer);
    Client c;
    ASSERT_TRUE(c.connect(ipv4("127.0.0.1"), SETUP_PORT));
    EXPECT_EQ(c.read(2), vectors().bytes("setup_version_1_2"));
    c.send(vectors().bytes("setup_client_version"));
    EXPECT_TRUE(c.read(1).empty()); // closed before the port
    EXPECT_EQ(c.lastErrno, 0);

    // With NO_SESSION_LISTENER the port record still arrives but nothing listens on it, so the
    // session connect fails while port stays positive.
    SetupScript nobody;
    nobody.fault = SetupFault::NO_SESSION_LISTENER;
    fake.scriptSetup(nobody);
    Session refused;
    EXPECT_FALSE(refused.open(ipv4("127.0.0.1")));
    EXPECT_GT(refused.port, 0);
    // Failed set-ups count too: first, newer and refused make three.
    EXPECT_EQ(fake.setupCount(), 3);
}

TEST(FakeControllerLive, StopsCleanlyWithConnectionsOpen) {
    FakeController fake;
    ASSERT_TRUE(fake.start()) << fake.error();
    Session s;
    ASSERT_TRUE(s.open(ipv4("127.0.0.1")));
    // A single byte leaves the fake holding an unfinished request when stop() runs.
    ASSERT_TRUE(s.session.send({0x06})); // half a request
    ASSERT_TRUE(fake.waitForSessionBytes(1, 1, kWaitMs));
    fake.stop();
    // stop() must end the open session connection, so the client sees end of stream rather than
    // the 5 s timeout.
    EXPECT_TRUE(s.session.read(1).empty());
    // A second fake starting at once shows stop() released the listening ports.
    FakeController again; // the port is free again
    EXPECT_TRUE(again.start()) << again.error();
}

// One line of fd within kWaitMs; empty on timeout or end of output.
std::string readLine(int fd) {
    return lt_test::readLine(fd, kWaitMs);
}

// The front end run as a child process.
struct Cli : lt_test::ChildProcess {
    // The program path from LT_FAKE_CONTROLLER_CLI is put in front as the first argument, so
    // callers pass only the options.
    explicit Cli(const std::vector<std::string>& args) : ChildProcess(withProgram(args)) {}
    static std::vector<std::string> withProgram(std::vector<std::string> args) {
        args.insert(args.begin(), LT_FAKE_CONTROLLER_CLI);
        return args;
    }
};

TEST(FakeControllerCli, ReportsReadyAndEveryRequestUntilTerminated) {
    Cli cli({"--name", "LASER6", "--address", "127.0.0.6"});
    ASSERT_TRUE(cli.started());
    // The ready line comes before any set-up is attempted, so reading it first means the fake is
    // listening.
    EXPECT_EQ(readLine(cli.out()), "ready name=LASER6 address=127.0.0.6 setup-port=8204");
    Session s;
    ASSERT_TRUE(s.open(ipv4("127.0.0.6")));
    ASSERT_TRUE(s.session.send(vectors().bytes("req_stop")));
    EXPECT_EQ(s.session.read(1), vectors().bytes("reply_none"));
    EXPECT_EQ(readLine(cli.out()), "request code=6 op=CmdStop T=1000");
    // SIGTERM must end the process with exit status 0.
    EXPECT_EQ(cli.end(SIGTERM), 0);
}

// --address is where the set-up and the session ports listen, so a fake on
// each 127.0.0.x serves its own sessions.
TEST(FakeControllerCli, FakesOnTwoAddressesServeASessionEach) {
    // Both fakes use set-up port 8204; binding to different addresses lets the two processes share
    // that port.
    Cli six({"--name", "LASER6", "--address", "127.0.0.6"});
    ASSERT_EQ(readLine(six.out()), "ready name=LASER6 address=127.0.0.6 setup-port=8204");
    Cli seven({"--name", "LASER7", "--address", "127.0.0.7"});
    // On failure the second fake's stderr is shown, which holds its error text.
    ASSERT_EQ(readLine(seven.out()), "ready name=LASER7 address=127.0.0.7 setup-port=8204")
        << lt_test::readAll(seven.err());
    for (Cli* cli : {&six, &seven}) {
        const char* address = cli == &six ? "127.0.0.6" : "127.0.0.7";
        SCOPED_TRACE(address);
        Session s;
        ASSERT_TRUE(s.open(ipv4(address)));
        ASSERT_TRUE(s.session.send(vectors().bytes("req_stop")));
        EXPECT_EQ(s.session.read(1), vectors().bytes("reply_none"));
        EXPECT_EQ(readLine(cli->out()), "request code=6 op=CmdStop T=1000");
    }
    // Nothing listens on the other addresses.
    Client other;
    EXPECT_FALSE(other.connect(ipv4("127.0.0.8"), SETUP_PORT));
    EXPECT_EQ(six.end(SIGTERM), 0);
    EXPECT_EQ(seven.end(SIGTERM), 0);
}

TEST(FakeControllerCli, HelpAndMalformedCommandLines) {
    const std::string hint = " (run with --help for usage)\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err; // the whole of stderr
    };
    // Usage errors exit with status 2 and write only to stderr, as the program name, a colon, the
    // message and the hint; help exits 0 with usage on stdout and nothing on stderr.
    const Case cases[] = {
        {"help", {"--help"}, 0, ""},
        {"help after options", {"--name", "X", "-h"}, 0, ""},
        {"nothing", {}, 2, "--name and --address are required"},
        {"no address", {"--name", "X"}, 2, "--name and --address are required"},
        {"unknown option", {"--bogus"}, 2, "unknown option '--bogus'"},
        {"missing value", {"--address", "127.0.0.6", "--name"}, 2, "missing value after --name"},
        {"bad address", {"--name", "X", "--address", "127.0.0"}, 2, "bad address '127.0.0'"},
        {"bad port",
         {"--name", "X", "--address", "127.0.0.6", "--setup-port", "65536"},
         2,
         "bad port '65536': 1 to 65535"},
        {"bad interval",
         {"--name", "X", "--address", "127.0.0.6", "--announce-every", "5ms"},
         2,
         "bad interval '5ms': 1 to 3600000 ms"},
        {"bad flags",
         {"--name", "X", "--address", "127.0.0.6", "--flags", "-1"},
         2,
         "bad flags '-1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cli cli(c.args);
        ASSERT_TRUE(cli.started());
        // Both streams are read to their end before end(0) returns the status.
        const std::string out = lt_test::readAll(cli.out());
        const std::string err = lt_test::readAll(cli.err());
        EXPECT_EQ(cli.end(0), c.status);
        if (c.status == 0) {
            // rfind with start 0 checks only that the output begins with the usage line.
            EXPECT_EQ(out.rfind("usage: lt_fake_controller_cli --name NAME", 0), 0u) << out;
            EXPECT_NE(out.find("--announce-every MS"), std::string::npos) << out;
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, "lt_fake_controller_cli: " + c.err + hint);
        }
    }
}

} // namespace
