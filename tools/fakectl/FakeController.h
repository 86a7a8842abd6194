#pragma once
// A fake laser controller for tests: the socket-free models of
// FakeControllerModel.h behind one poll thread on loopback.
//
//   lt_peer::FakeController fake;          // port 8204 on 0.0.0.0
//   ASSERT_TRUE(fake.start()) << fake.error();
//   fake.scriptReply(8, lt_peer::Reply::error(5, "abc"));   // next code 8 fails
//   ... drive the library against 127.0.0.1 (or 127.0.0.2 .. 127.0.0.12) ...
//   ASSERT_TRUE(fake.waitForRequests(1, 5000));
//   auto r = fake.requests()[0];            // r.code, r.timeout, r.num("first"), r.bytes
//
// Scripting replies and set-ups (FakeControllerModel.h has every kind):
//   Reply::ok(WireWriter().count(1).picObject("P", {{0xC0, 1, 2, 3}}).take())
//                                         scripted result fields (code 20: one picture)
//   Reply::hugeCount()                    the first count of the reply is FF 7F FF FF FF
//   Reply::headerOnly().then(After::STALL) the record 00, then silence
//   Reply::silent().then(After::CLOSE)    no reply, orderly close (RESET: abortive)
//   Reply::invalidLevel()                 a record of level 4
//   Reply::warning(7, "w")                level 1, then the fields
//   Reply::ok().plus({0xEE, 0xEE})        extra bytes after the reply
//   fake.scriptReply(code, reply[, times])
//   SetupScript s; s.compatibility = 2; fake.scriptSetup(s);  // a version no client takes
//   s.fault = SetupFault::STALL_BEFORE_VERSION;               // accept, then silence
// A no-wait request (codes 8, 9, 15, 22 with their Bool set) never uses a script.
//
// Set-up: every connection to the set-up port is one set-up, counted by the
// local address the client connected to. The fake opens a session listener on
// its listen address (an ephemeral port, or options.firstSessionPort, +1, +2, ... for
// later set-ups), sends its version record, reads the client's, sends the
// session port as a Count and keeps the set-up connection open (reading and
// recording) until the client closes it. The session listener accepts one
// connection and closes. Several set-ups and sessions may run at once and one
// after the other.
// Sessions: requests are parsed by the command table, recorded in arrival
// order over all sessions, and answered from the scripts (Reply, After).
// Faults of a set-up come from scriptSetup (SetupScript, SetupFault).
//
// Every accessor is thread-safe; the server runs on its own thread from
// start() to stop() (or destruction). Use only inside the private network
// namespace of the test runner.
#include "FakeControllerModel.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lt_peer {

constexpr uint16_t SETUP_PORT = 8204;

struct FakeControllerOptions {
    uint32_t listenAddress = 0; // host order; 0 is 0.0.0.0
    uint16_t setupPort = SETUP_PORT;
    uint16_t firstSessionPort = 0; // 0: ephemeral session ports
};

// One set-up and the session it led to.
struct SessionInfo {
    int id = 0;                // from 1, in accept order of the set-ups
    uint32_t localAddress = 0; // the address the client connected to (host order)
    uint32_t peerAddress = 0;
    uint16_t sessionPort = 0;          // the port opened for it (0 when none)
    std::vector<uint8_t> setupBytes;   // everything the client sent on the set-up connection
    bool clientVersionRead = false;    // the client's version record arrived
    bool setupClosed = false;          // the set-up connection is closed
    bool sessionConnected = false;     // the client connected to the session port
    bool sessionClosed = false;        // the session connection is closed (either side)
    std::vector<uint8_t> sessionBytes; // everything the client sent on the session
    size_t requests = 0;               // requests parsed on the session
};

class FakeController {
  public:
    explicit FakeController(FakeControllerOptions options = {});
    ~FakeController();
    FakeController(const FakeController&) = delete;
    FakeController& operator=(const FakeController&) = delete;

    // Binds the set-up port and starts the server thread; false (see error())
    // when the port cannot be bound.
    bool start();
    // Closes every socket and joins the thread; idempotent.
    void stop();
    std::string error() const;

    // Called on the server thread for every parsed request, outside the lock.
    // Set before start().
    void onRequest(std::function<void(const Request&)> callback);

    // Scripts (see ReplyBook): the next `times` requests of `code` that expect
    // a reply (negative: all of them) get `reply`.
    void scriptReply(int code, Reply reply, int times = 1);
    void scriptAnyReply(Reply reply, int times = 1);
    // The next `times` set-ups follow `script` (default: version 1, compatibility 0).
    void scriptSetup(SetupScript script, int times = 1);
    void clearScripts();

    // Observations (copies, taken under the lock).
    std::vector<Request> requests() const;
    std::vector<Request> requestsWithCode(int code) const;
    std::vector<SessionInfo> sessions() const;
    int setupCount() const;
    int setupCount(uint32_t localAddress) const;
    std::map<uint32_t, int> setupCounts() const;

    // Waits (real time) until the condition holds; false on timeout.
    bool waitForRequests(size_t count, int timeoutMs) const;
    bool waitForSetups(int count, int timeoutMs) const;
    bool waitForSessionBytes(int sessionId, size_t count, int timeoutMs) const;
    bool waitForSessionClosed(int sessionId, int timeoutMs) const;
    // Waits for any condition on the observations; `check` runs under the lock.
    bool waitUntil(const std::function<bool(const std::vector<SessionInfo>&,
                                            const std::vector<Request>&)>& check,
                   int timeoutMs) const;

  private:
    struct Conn;
    void run();
    void acceptSetup(int listenFd);
    void acceptSession(Conn& listener);
    void readFrom(Conn& c);
    void apply(Conn& c, Action a);
    void writeOut(Conn& c);
    void closeConn(Conn& c, bool reset);
    SessionInfo* info(int id);

    FakeControllerOptions options;
    std::function<void(const Request&)> callback;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::string setupError;
    ReplyBook book;
    std::vector<std::pair<SetupScript, int>> setupScripts;
    std::vector<Request> log;
    std::vector<SessionInfo> infos;
    std::map<uint32_t, int> setupsByAddress;
    uint16_t nextSessionPort = 0;

    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::vector<std::unique_ptr<Conn>> conns; // server thread only
    std::thread thread;
    bool running = false;
};

} // namespace lt_peer
