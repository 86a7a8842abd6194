// Command round trips of the command client on loopback, against a minimal
// in-process controller (a thread that answers every request with the
// single error-record byte 00):
//   measured: CmdNop (1 request byte) and CmdSetGlobalValues of 64 values
//   (522 request bytes), each a whole client operation: the client's lock,
//   framing into the shared buffer, the socket layer's send and select-based
//   receive of the 1-byte reply, and the reply record's decoding;
//   not measured: the session set-up (done once) and the peer's parsing,
//   which reads a fixed size per command code.
// The baseline, in the same run: a raw TCP ping-pong of the same byte counts
// (blocking send of the request bytes, recv of one byte) with TCP_NODELAY,
// against the same peer loop.
// Run it inside a private network namespace: tools/netns-run build/bench/client_bench
#include "CommandCalls.h"
#include "LDspDllClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace code = command_calls::code;

constexpr uint16_t kSetupPort = 8204;
constexpr int kValues = 64;
constexpr long kCmdTimeout = 1000;
// Code; T 1000 as FE 03 E8; Bool no-wait; Count 0; Count first 0; Count
// last 63; Count 64 twice; 64 pairs of 32-bit words.
constexpr size_t kSetGlobalBytes = 1 + 3 + 1 + 1 + 1 + 1 + 1 + 1 + kValues * 8;

size_t requestBytes(uint8_t code) {
    return code == code::kSetGlobalValues ? kSetGlobalBytes : 1;
}

bool readAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void noDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A listener on 127.0.0.1 (port 0: ephemeral); its port in *port.
int listenOn(uint16_t want, uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(want);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Answers each request (its size known from its code) with the record 00.
void serve(int fd) {
    noDelay(fd);
    std::vector<uint8_t> in(kSetGlobalBytes);
    const uint8_t ok = 0;
    while (readAll(fd, in.data(), 1) && readAll(fd, in.data() + 1, requestBytes(in[0]) - 1) &&
           writeAll(fd, &ok, 1)) {
    }
    ::close(fd);
}

// The minimal controller: one set-up (version 1, compatibility 0; the
// client's two bytes; the session port as FE hi lo), then one session.
void controller(int setupFd, int sessionListenFd, uint16_t sessionPort) {
    int fd = ::accept(setupFd, nullptr, nullptr);
    if (fd < 0) return;
    const uint8_t version[2] = {1, 0};
    uint8_t theirs[2];
    const uint8_t port[3] = {0xFE, uint8_t(sessionPort >> 8), uint8_t(sessionPort & 0xFF)};
    if (writeAll(fd, version, 2) && readAll(fd, theirs, 2) && writeAll(fd, port, 3)) {
        int session = ::accept(sessionListenFd, nullptr, nullptr);
        if (session >= 0) serve(session);
    }
    ::close(fd);
}

struct Peer {
    int setupFd = -1, sessionFd = -1, rawFd = -1;
    uint16_t sessionPort = 0, rawPort = 0;
    std::thread controllerThread, rawThread;

    bool start() {
        uint16_t unused = 0;
        setupFd = listenOn(kSetupPort, &unused);
        sessionFd = listenOn(0, &sessionPort);
        rawFd = listenOn(0, &rawPort);
        if (setupFd < 0 || sessionFd < 0 || rawFd < 0) return false;
        controllerThread = std::thread(controller, setupFd, sessionFd, sessionPort);
        rawThread = std::thread([this] {
            int fd = ::accept(rawFd, nullptr, nullptr);
            if (fd >= 0) serve(fd);
        });
        return true;
    }
};

Peer& peer() {
    static Peer p;
    return p;
}

std::vector<uint8_t> rawRequest(uint8_t code) {
    std::vector<uint8_t> r(requestBytes(code), 0);
    r[0] = code;
    return r;
}

LDspDllClient& client() {
    static LDspDllClient c;
    static bool ready = [] {
        return !c.SetServer(InAddrOf(reinterpret_cast<const unsigned char*>("127.0.0.1")),
                            kCmdTimeout)
                    .IsError();
    }();
    (void)ready;
    return c;
}

int rawSocket() {
    static int fd = [] {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(peer().rawPort);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
        noDelay(s);
        return s;
    }();
    return fd;
}

void rawRoundTrips(benchmark::State& state, uint8_t code) {
    int fd = rawSocket();
    if (fd < 0) {
        state.SkipWithError("raw connect failed");
        return;
    }
    const std::vector<uint8_t> request = rawRequest(code);
    uint8_t reply = 0;
    for (auto _ : state)
        if (!writeAll(fd, request.data(), request.size()) || !readAll(fd, &reply, 1)) {
            state.SkipWithError("raw round trip failed");
            break;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(request.size() + 1));
}

void BM_ClientNop(benchmark::State& state) {
    LDspDllClient& c = client();
    for (auto _ : state) {
        CError e = c.CmdNop();
        if (e.IsError()) {
            state.SkipWithError(reinterpret_cast<const char*>(e.message.text()));
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(requestBytes(code::kNop) + 1));
}

void BM_RawPingPongNop(benchmark::State& state) {
    rawRoundTrips(state, code::kNop);
}

void BM_ClientSetGlobalValues64(benchmark::State& state) {
    LDspDllClient& c = client();
    std::vector<DspFloat> values(kValues);
    for (int i = 0; i < kValues; ++i)
        DspFloat::dsp_float_of_double(double(i) * 0.25, values[size_t(i)].e, values[size_t(i)].m);
    for (auto _ : state) {
        CError e = c.CmdSetGlobalValues(0, kValues - 1, kValues, values.data(), false);
        if (e.IsError()) {
            state.SkipWithError(reinterpret_cast<const char*>(e.message.text()));
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSetGlobalBytes + 1));
}

void BM_RawPingPongSetGlobalValues64(benchmark::State& state) {
    rawRoundTrips(state, code::kSetGlobalValues);
}

BENCHMARK(BM_ClientNop)->UseRealTime();
BENCHMARK(BM_RawPingPongNop)->UseRealTime();
BENCHMARK(BM_ClientSetGlobalValues64)->UseRealTime();
BENCHMARK(BM_RawPingPongSetGlobalValues64)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!peer().start()) {
        fprintf(stderr,
                "client_bench: cannot listen on loopback (run it through tools/netns-run)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The peer threads block in their sockets until the process ends.
    std::_Exit(0);
}
