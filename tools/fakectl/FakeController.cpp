/*
 * Runs a fake controller on a single server thread that polls every socket it owns. A client first
 * connects to the setup port; each accepted setup gets a SetupExchange and its own session
 * listener, and a connection on that listener becomes the one command session for that setup,
 * whose CommandSession parses requests against the shared reply book. Replies leave through a
 * per-connection out buffer that writeOut drains, optionally followed by a close or a reset. The
 * scripts, request log, session infos and address counts are shared with test threads under
 * `lock`, and `changed` wakes waitUntil callers after each update. stop() wakes the thread through
 * a pipe and must run before any descriptor is closed.
 */
#include "FakeController.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0 // macOS: SO_NOSIGPIPE is set on each connection instead
#endif

namespace lt_peer {

namespace {
// One recv reads at most this many bytes; larger input arrives over several poll passes.
constexpr size_t kReadChunk = 65536;
constexpr int kBacklog = 64;

// Must be called right after the failing call, before anything else can change errno.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

// An accepted connection: non-blocking, no delay, no SIGPIPE when the client is gone.
void prepareConnection(int fd) {
    // Non-blocking sockets let the single server thread return on EAGAIN instead of stalling every
    // other connection.
    setNonBlocking(fd);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#ifdef SO_NOSIGPIPE
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

// A listening TCP socket on address:port (port 0: ephemeral); -1 on failure.
int listenOn(uint32_t address, uint16_t port, std::string* error) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        if (error) *error = errnoText("socket");
        return -1;
    }
    // SO_REUSEADDR lets a fixed port be bound again while an earlier connection on it is still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, kBacklog) != 0) {
        if (error) *error = errnoText("bind/listen port " + std::to_string(port));
        ::close(fd);
        return -1;
    }
    // Set only after listen, so acceptSetup's accept loop ends with EAGAIN once the queue is
    // empty.
    setNonBlocking(fd);
    return fd;
}

// Returns the host-order port, or 0 when getsockname fails.
uint16_t localPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

// The local address the client reached, in host order; it keys setupsByAddress.
uint32_t localAddress(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohl(a.sin_addr.s_addr);
}

uint32_t peerAddress(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohl(a.sin_addr.s_addr);
}
} // namespace

// kind decides which of setup and commands is in use; SESSION_LISTEN uses neither and only
// accepts.
struct FakeController::Conn {
    enum class Kind { SETUP, SESSION_LISTEN, SESSION };
    Kind kind = Kind::SETUP;
    int fd = -1;
    // The 1-based id of the setup this connection belongs to, an index into infos through info().
    int session = 0;
    std::unique_ptr<SetupExchange> setup;
    std::unique_ptr<CommandSession> commands;
    // Bytes queued but not yet sent; run() asks for POLLOUT only while this is non-empty.
    std::vector<uint8_t> out;
    After afterOut = After::NOTHING;
    // Marks the connection for removal at the end of the current poll pass, so indices into fds
    // stay aligned during the pass.
    bool dead = false;
};

FakeController::FakeController(FakeControllerOptions options) : options(options) {
    // A first session port of 0 keeps every session listener on an ephemeral port.
    nextSessionPort = options.firstSessionPort;
}

FakeController::~FakeController() {
    stop();
}

bool FakeController::start() {
    if (running) return true;
    std::string err;
    listenFd = listenOn(options.listenAddress, options.setupPort, &err);
    // When listenOn fails the pipe is never created; an empty err then means the pipe call is what
    // failed.
    if (listenFd < 0 || ::pipe(wakePipe) != 0) {
        std::lock_guard<std::mutex> g(lock);
        setupError = err.empty() ? errnoText("pipe") : err;
        if (listenFd >= 0) ::close(listenFd);
        listenFd = -1;
        return false;
    }
    running = true;
    thread = std::thread([this] { run(); });
    return true;
}

void FakeController::stop() {
    if (!running) return;
    // One byte on the wake pipe makes poll return and run() exit.
    char c = 0;
    (void)!::write(wakePipe[1], &c, 1);
    // The thread has to end before conns and descriptors are freed, since it uses them without
    // holding the lock.
    thread.join();
    running = false;
    for (auto& conn : conns)
        if (conn->fd >= 0) ::close(conn->fd);
    conns.clear();
    for (int* fd : {&listenFd, &wakePipe[0], &wakePipe[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

std::string FakeController::error() const {
    std::lock_guard<std::mutex> g(lock);
    return setupError;
}

void FakeController::onRequest(std::function<void(const Request&)> cb) {
    callback = std::move(cb);
}

void FakeController::scriptReply(int code, Reply reply, int times) {
    std::lock_guard<std::mutex> g(lock);
    book.script(code, std::move(reply), times);
}

void FakeController::scriptAnyReply(Reply reply, int times) {
    std::lock_guard<std::mutex> g(lock);
    book.scriptAny(std::move(reply), times);
}

void FakeController::scriptSetup(SetupScript script, int times) {
    std::lock_guard<std::mutex> g(lock);
    // A count of 0 is ignored; a negative count never reaches 0, so that script is used for every
    // setup from then on.
    if (times != 0) setupScripts.emplace_back(script, times);
}

void FakeController::clearScripts() {
    std::lock_guard<std::mutex> g(lock);
    book.clear();
    setupScripts.clear();
}

std::vector<Request> FakeController::requests() const {
    std::lock_guard<std::mutex> g(lock);
    return log;
}

std::vector<Request> FakeController::requestsWithCode(int code) const {
    std::lock_guard<std::mutex> g(lock);
    std::vector<Request> out;
    for (const Request& r : log)
        if (r.code == code) out.push_back(r);
    return out;
}

std::vector<SessionInfo> FakeController::sessions() const {
    std::lock_guard<std::mutex> g(lock);
    return infos;
}

// Every accepted setup adds exactly one info, so this counts setups, including ones whose session
// never connected.
int FakeController::setupCount() const {
    std::lock_guard<std::mutex> g(lock);
    return static_cast<int>(infos.size());
}

int FakeController::setupCount(uint32_t address) const {
    std::lock_guard<std::mutex> g(lock);
    auto it = setupsByAddress.find(address);
    return it == setupsByAddress.end() ? 0 : it->second;
}

std::map<uint32_t, int> FakeController::setupCounts() const {
    std::lock_guard<std::mutex> g(lock);
    return setupsByAddress;
}

bool FakeController::waitUntil(
    const std::function<bool(const std::vector<SessionInfo>&, const std::vector<Request>&)>& check,
    int timeoutMs) const {
    std::unique_lock<std::mutex> g(lock);
    // The check runs under the lock on each wake-up; the result is the predicate's value when the
    // wait ends, true or false on timeout.
    return changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                            [&] { return check(infos, log); });
}

bool FakeController::waitForRequests(size_t count, int timeoutMs) const {
    return waitUntil([count](const auto&, const auto& reqs) { return reqs.size() >= count; },
                     timeoutMs);
}

bool FakeController::waitForSetups(int count, int timeoutMs) const {
    return waitUntil(
        [count](const auto& s, const auto&) { return static_cast<int>(s.size()) >= count; },
        timeoutMs);
}

bool FakeController::waitForSessionBytes(int id, size_t count, int timeoutMs) const {
    return waitUntil(
        [id, count](const std::vector<SessionInfo>& s, const auto&) {
            // Ids are 1-based, so id 1 reads s[0]; any id out of range waits until the timeout.
            return id >= 1 && static_cast<size_t>(id) <= s.size() &&
                   s[id - 1].sessionBytes.size() >= count;
        },
        timeoutMs);
}

bool FakeController::waitForSessionClosed(int id, int timeoutMs) const {
    return waitUntil(
        [id](const std::vector<SessionInfo>& s, const auto&) {
            return id >= 1 && static_cast<size_t>(id) <= s.size() && s[id - 1].sessionClosed;
        },
        timeoutMs);
}

// Caller must hold lock; an id of 0 or past the end gives nullptr.
SessionInfo* FakeController::info(int id) {
    return id >= 1 && static_cast<size_t>(id) <= infos.size() ? &infos[id - 1] : nullptr;
}

// --- server thread ---

void FakeController::run() {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        // Slots 0 and 1 are the wake pipe and the setup listener, so connection i sits at fds[i +
        // 2].
        fds.push_back({wakePipe[0], POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        for (auto& c : conns) {
            short events = POLLIN;
            if (!c->out.empty()) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
        }
        // An interrupted poll is retried; any other poll error ends the server thread.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake pipe stops the thread before other events are handled.
        if (fds[0].revents) return;
        // Connections accepted in this pass are polled from the next one on.
        size_t polled = conns.size();
        for (size_t i = 0; i < polled; ++i) {
            // Conns are held by unique_ptr, so this reference stays valid when acceptSession
            // appends to conns.
            Conn& c = *conns[i];
            short ev = fds[i + 2].revents;
            if (c.dead || !ev) continue;
            // Any event on a session listener means a client is waiting to be accepted.
            if (c.kind == Conn::Kind::SESSION_LISTEN) {
                acceptSession(c);
                continue;
            }
            if (ev & POLLOUT) writeOut(c);
            // writeOut can close the connection, so the read is skipped once it is dead; HUP and
            // ERR go to readFrom so the failing recv closes it.
            if (!c.dead && (ev & (POLLIN | POLLHUP | POLLERR))) readFrom(c);
        }
        if (fds[1].revents & POLLIN) acceptSetup(listenFd);
        // Dead connections are closed and erased only now, after every index into fds has been
        // used.
        for (size_t i = 0; i < conns.size();) {
            if (conns[i]->dead) {
                if (conns[i]->fd >= 0) ::close(conns[i]->fd);
                conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
}

void FakeController::acceptSetup(int fd) {
    for (;;) {
        // Loops until the non-blocking listener has no pending connection left.
        int s = ::accept(fd, nullptr, nullptr);
        if (s < 0) return;
        prepareConnection(s);
        auto conn = std::make_unique<Conn>();
        conn->kind = Conn::Kind::SETUP;
        conn->fd = s;

        SetupScript script;
        uint16_t wanted = 0;
        {
            std::lock_guard<std::mutex> g(lock);
            if (!setupScripts.empty()) {
                script = setupScripts.front().first;
                // Only a positive count is used up; the script is dropped when its count reaches
                // 0.
                if (setupScripts.front().second > 0 && --setupScripts.front().second == 0)
                    setupScripts.erase(setupScripts.begin());
            }
            // With a first session port set, each setup asks for the next port: 5000, then 5001
            // and so on.
            if (nextSessionPort) wanted = nextSessionPort++;
        }
        int sessionFd = listenOn(options.listenAddress, wanted, nullptr);
        // Asking for port 0 gets an ephemeral port, so the actual port is read back; a failed
        // listener gives port 0.
        uint16_t port = sessionFd >= 0 ? localPort(sessionFd) : 0;
        if (sessionFd >= 0 && script.fault == SetupFault::NO_SESSION_LISTENER) {
            // The port was free a moment ago and nobody listens on it now.
            ::close(sessionFd);
            sessionFd = -1;
        }
        // The exchange is given the port even when the listener has just been closed for the fault
        // script.
        conn->setup = std::make_unique<SetupExchange>(script, port);
        {
            std::lock_guard<std::mutex> g(lock);
            SessionInfo si;
            si.id = static_cast<int>(infos.size()) + 1;
            si.localAddress = localAddress(s);
            si.peerAddress = peerAddress(s);
            si.sessionPort = sessionFd >= 0 ? port : 0;
            infos.push_back(si);
            // Counted by the local address the client connected to, not by the client's address.
            ++setupsByAddress[si.localAddress];
            conn->session = si.id;
            changed.notify_all();
        }
        if (sessionFd >= 0) {
            auto listener = std::make_unique<Conn>();
            listener->kind = Conn::Kind::SESSION_LISTEN;
            listener->fd = sessionFd;
            listener->session = conn->session;
            conns.push_back(std::move(listener));
        }
        // The listener is queued first and the setup connection after it; the greeting is applied
        // once the connection sits in conns.
        Action greeting = conn->setup->greeting();
        conns.push_back(std::move(conn));
        apply(*conns.back(), std::move(greeting));
    }
}

// Only one connection is accepted; the listener is removed at the end of this pass.
void FakeController::acceptSession(Conn& listener) {
    int s = ::accept(listener.fd, nullptr, nullptr);
    if (s < 0) return;
    prepareConnection(s);
    // One session per set-up: the port is not offered again.
    listener.dead = true;
    auto conn = std::make_unique<Conn>();
    conn->kind = Conn::Kind::SESSION;
    conn->fd = s;
    conn->session = listener.session;
    {
        std::lock_guard<std::mutex> g(lock);
        SessionInfo* si = info(conn->session);
        // Falls back to the socket's own local address when no info matches the id.
        uint32_t local = si ? si->localAddress : localAddress(s);
        if (si) si->sessionConnected = true;
        conn->commands = std::make_unique<CommandSession>(book, conn->session, local);
        changed.notify_all();
    }
    conns.push_back(std::move(conn));
}

// The reply actions are applied only after the lock is released, because writeOut and closeConn
// take the same non-recursive mutex.
void FakeController::readFrom(Conn& c) {
    uint8_t buf[kReadChunk];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    // Would-block and interrupted reads just wait for the next poll event.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // A 0-byte read is the client's close; other errors close too.
    if (n <= 0) {
        closeConn(c, false);
        return;
    }
    std::vector<Action> actions;
    std::vector<Request> fresh;
    {
        std::lock_guard<std::mutex> g(lock);
        SessionInfo* si = info(c.session);
        if (c.kind == Conn::Kind::SETUP) {
            actions.push_back(c.setup->feed(buf, static_cast<size_t>(n)));
            if (si) {
                si->setupBytes = c.setup->received();
                si->clientVersionRead = c.setup->clientVersionRead();
            }
        } else {
            // New requests are found by the log size before and after feeding: 3 before and 5
            // after makes entries 3 and 4 fresh.
            size_t before = c.commands->requests().size();
            actions = c.commands->feed(buf, static_cast<size_t>(n));
            const std::vector<Request>& all = c.commands->requests();
            fresh.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            log.insert(log.end(), fresh.begin(), fresh.end());
            if (si) {
                si->sessionBytes.insert(si->sessionBytes.end(), buf, buf + n);
                si->requests = all.size();
            }
        }
        changed.notify_all();
    }
    // The callback runs without the lock, so it may call requests() or other locking accessors.
    if (callback)
        for (const Request& r : fresh)
            callback(r);
    // An earlier action may close the connection; the rest are then dropped.
    for (Action& a : actions)
        if (!c.dead) apply(c, std::move(a));
}

void FakeController::apply(Conn& c, Action a) {
    c.out.insert(c.out.end(), a.send.begin(), a.send.end());
    // A plain action leaves a pending close or reset in place.
    if (a.after == After::CLOSE || a.after == After::RESET) c.afterOut = a.after;
    writeOut(c);
}

void FakeController::writeOut(Conn& c) {
    while (!c.out.empty()) {
        // A partial send removes only the sent prefix; the rest waits for POLLOUT.
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            closeConn(c, false);
            return;
        }
        c.out.erase(c.out.begin(), c.out.begin() + n);
    }
    // The close or reset is applied only once the out buffer has fully drained.
    if (c.afterOut == After::CLOSE) {
        // Orderly close: FIN now; what the client still sends is read and dropped.
        c.afterOut = After::NOTHING;
        ::shutdown(c.fd, SHUT_WR);
    } else if (c.afterOut == After::RESET) {
        closeConn(c, true);
    }
}

void FakeController::closeConn(Conn& c, bool reset) {
    // Repeated calls do nothing, so a connection is closed and counted once.
    if (c.dead) return;
    if (reset) {
        linger l{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(c.fd);
    // fd -1 keeps run() and stop() from closing the descriptor a second time.
    c.fd = -1;
    c.dead = true;
    // Taken after the socket is closed; callers must not hold lock here.
    std::lock_guard<std::mutex> g(lock);
    if (SessionInfo* si = info(c.session)) {
        if (c.kind == Conn::Kind::SETUP) si->setupClosed = true;
        if (c.kind == Conn::Kind::SESSION) si->sessionClosed = true;
    }
    changed.notify_all();
}

} // namespace lt_peer
