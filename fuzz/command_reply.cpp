// A controller's reply read by one remote command: byte 0 picks the command
// (its code, or any other byte as an index into the 44 codes), the rest is
// what the controller sends back before it closes the session connection.
// The controller is this process: a loopback listener on the set-up port
// hands out a session port; each input gets a fresh session, because the
// close that ends the reply also ends the session. Invariants: no read past
// the received bytes (the sanitizer sees the archive's block); a count never
// sizes memory ahead of its bytes; the command returns, with a valid record.
#include "CommandCalls.h"
#include "FuzzSupport.h"
#include "LDspDllConnection.h"
#include "TextHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using S = LDspDllConnectionToServer;
constexpr long kT = 0; // the close ends a cut reply, not the timeout

// Runs the command byte `b` picks (its code, or any other byte as an index
// into the 44 codes) with the arguments of the command vectors, so the seed
// replies fit it, and checks what it gives back.
CError run(S& s, uint8_t b) {
    const std::vector<command_calls::CommandCall>& calls = command_calls::commandCalls();
    const command_calls::CommandCall* call = command_calls::findCall(b);
    if (!call) call = &calls[b % calls.size()];
    command_calls::Outputs o;
    const CError e = call->run(s, o, kT);
    FUZZ_CHECK(e.level < CError::kError ||
               (o.names.count() == 0 && o.pics.count() == 0 && o.anis.count() == 0));
    for (int i = 0; i < o.pics.count(); ++i)
        FUZZ_CHECK(!o.pics[i] || (o.pics[i]->count >= 0 && o.pics[i]->count <= Pic::kMaxPoints));
    return e;
}

int listenOn(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(fd >= 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    FUZZ_CHECK(::listen(fd, 4) == 0);
    return fd;
}

uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    FUZZ_CHECK(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0);
    return ntohs(a.sin_port);
}

bool sendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// A connection that does not come within 5 s means the client gave up.
int acceptWithin(int listener) {
    pollfd p = {listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return -1;
    return ::accept(listener, nullptr, nullptr);
}

// Small writes leave at once rather than wait for an acknowledgement.
void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The controller's side of the set-up: version record 01 00, the client's
// own (two bytes), the session port; then the session connection.
int controllerSetup(int setupListener, int sessionListener, uint16_t sessionPort) {
    const int setup = acceptWithin(setupListener);
    if (setup < 0) return -1;
    noDelay(setup);
    const uint8_t hello[] = {0x01, 0x00};
    const uint8_t port[] = {0xFE, uint8_t(sessionPort >> 8), uint8_t(sessionPort)};
    uint8_t theirs[2];
    int session = -1;
    if (sendAll(setup, hello, sizeof hello) && ::recv(setup, theirs, 2, MSG_WAITALL) == 2 &&
        sendAll(setup, port, sizeof port))
        session = acceptWithin(sessionListener);
    if (session >= 0) noDelay(session);
    ::close(setup);
    return session;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Replies stay far below what loopback buffers hold, so the reply can be
    // sent whole before the request.
    if (size < 1 || size > 16384) return -1;
    static const int setupListener = listenOn(LDspDllConnection::kSetupPort);
    static const int sessionListener = listenOn(0);
    static const uint16_t sessionPort = portOf(sessionListener);
    static AMemB<unsigned char> block;
    if (!block) FUZZ_CHECK(block.newa(LDspDllConnection::kBufferSize));

    // A set-up fails now and then on a loaded machine (about once in a few
    // thousand runs); the session then goes, which frees the controller's
    // side, and the set-up is tried again.
    AMem<S> session;
    int controller = -1;
    for (int attempt = 0; attempt < 3 && controller < 0; ++attempt) {
        std::thread peer(
            [&] { controller = controllerSetup(setupListener, sessionListener, sessionPort); });
        session = S::New(InAddrOf(u8("127.0.0.1")), block);
        if (!session || session->archive.err.level >= CError::kError) session = AMem<S>();
        peer.join();
        if (!session && controller >= 0) {
            ::close(controller);
            controller = -1;
        }
    }
    FUZZ_CHECK(session && controller >= 0);

    FUZZ_CHECK(sendAll(controller, data + 1, size - 1));
    ::shutdown(controller, SHUT_WR);
    fuzz::AllocationWatch::start();
    const CError e = run(*session, data[0]);
    fuzz::AllocationWatch::expectAtMost(LArchiveBase::kTextChunk + 4096, 8, size, "command_reply");
    FUZZ_CHECK(e.level <= CError::kFsError);
    session = AMem<S>();
    ::close(controller);
    return 0;
}
