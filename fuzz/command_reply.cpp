// A controller's reply read by one remote command: byte 0 picks the command
// (its code, or any other byte as an index into the 44 codes), the rest is
// what the controller sends back before it closes the session connection.
// The controller is this process: a loopback listener on the set-up port
// hands out a session port; each input gets a fresh session, because the
// close that ends the reply also ends the session. Invariants: no read past
// the received bytes (the sanitizer sees the archive's block); a count never
// sizes memory ahead of its bytes; the command returns, with a valid record.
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

namespace {

using S = LDspDllConnectionToServer;
using Str = XAString<unsigned char>;
constexpr long kT = 0; // the close ends a cut reply, not the timeout

constexpr int kCodes[] = {0,  1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  13,  15, 17,
                          19, 20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32, 33,
                          35, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113};
constexpr int kCodeCount = sizeof kCodes / sizeof kCodes[0];
static_assert(kCodeCount == 44, "every command code");

int pickCode(uint8_t b) {
    for (int c : kCodes)
        if (c == b) return c;
    return kCodes[b % kCodeCount];
}

// Runs command `code` with fixed arguments (those of the command vectors,
// so the seed replies fit them) and checks what it gives back.
CError run(S& s, int code) {
    static const unsigned short faders[] = {1, 0x1234, 0xFFFF};
    static const float vars[] = {1.0f, -0.5f};
    static const bool buttons[] = {true, false};
    static const unsigned char dmx[] = {0x10, 0xFF};
    static const unsigned long script[] = {1, 0xFFFFFFFFul};
    static const unsigned char mapping[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    long l1 = 0, l2 = 0;
    int i1 = 0;
    double d1 = 0;
    Str text;
    unsigned short us = 0, faderOut[64] = {};
    unsigned char b[10] = {};
    float floats[64] = {};
    bool flags[64] = {};
    double doubles[8] = {};
    switch (code) {
    case 0:
        return s.CmdNop();
    case 1:
        return s.CmdExeCmd(u8("go"), kT);
    case 2:
        return s.CmdReboot(u8("now"), kT);
    case 3:
        return s.CmdSetScriptTime(0x12345678, kT);
    case 4:
        return s.CmdGetScriptTime(l1, kT);
    case 5:
        return s.CmdPlay(-1, kT);
    case 6:
        return s.CmdStop(kT);
    case 7:
        return s.CmdGetDspVersion(text, true);
    case 8: {
        const DspFloat v[3] = {};
        return s.CmdSetGlobalValues(7, 9, 3, v, false, kT);
    }
    case 9:
        return s.CmdPeditNop(false, kT);
    case 10:
        return s.CmdSetGlobalText(Str(u8("a")), Str(), Str(u8("bc")), Str(), true, kT);
    case 11:
        return s.CmdQueryValue(Str(u8("x")), 1, 2, 300, -1, i1, d1, nullptr, kT);
    case 13:
        return s.CmdQueryValue(Str(u8("x")), 1, 2, 300, -1, i1, d1, &text, kT);
    case 15:
        return s.CmdLockDsp(0x01020304, true, 5, false, kT);
    case 17: {
        XAStringArray catalogs, pictures;
        catalogs.AddLast(Str(u8("c1")));
        pictures.AddLast(Str(u8("p1")));
        return s.CmdLoadAni(u8("an"), u8("cat"), &catalogs, pictures, kT);
    }
    case 19: {
        XAStringArray names;
        const CError e = s.CmdGetObjNames(1, u8("abc"), names, kT);
        FUZZ_CHECK(e.level < CError::kError || names.count() == 0);
        return e;
    }
    case 20: {
        PicArray pics;
        const CError e = s.CmdGetPics(u8("cat"), u8("p"), pics, kT);
        FUZZ_CHECK(e.level < CError::kError || pics.count() == 0);
        for (int i = 0; i < pics.count(); ++i)
            FUZZ_CHECK(!pics[i] || (pics[i]->count >= 0 && pics[i]->count <= Pic::kMaxPoints));
        return e;
    }
    case 21: {
        AniArray anis;
        const CError e = s.CmdGetAnis(u8("an"), anis, kT);
        FUZZ_CHECK(e.level < CError::kError || anis.count() == 0);
        return e;
    }
    case 22: {
        const ein_punkt_typ point = {0x00C0, 1, 2, 3};
        const AMem<Pic> pics[1] = {Pic::NewPicHSV(u8("P"), 1, false, 0, &point, nullptr)};
        return s.CmdSetPics(u8("cat"), u8("p"), pics, 1, false, kT);
    }
    case 23: {
        const Str names[2] = {Str(u8("a")), Str(u8("b"))};
        return s.CmdDeletePics(u8("cat"), u8("p"), names, 2, true, false, kT);
    }
    case 24:
        return s.CmdWriteFile(u8("/f"), true, Str(u8("xyz")), kT);
    case 25:
        return s.CmdSetFaderValues(2, 3, faders);
    case 26:
        return s.CmdGetFaderValues(62, 2, faderOut);
    case 27:
        return s.CmdSetSharedVars(0, 2, vars, kT);
    case 28:
        return s.CmdGetSharedVars(10, 1, floats, kT);
    case 29:
        return s.CmdGoto(3, 260, kT);
    case 30:
        return s.CmdSetFaderButtons(17, 2, buttons);
    case 31:
        return s.CmdGetFaderButtons(15, 3, flags);
    case 32:
        return s.CmdGetGlobalValues(5, 2, doubles, kT);
    case 33:
        return s.CmdSetDmxOut(254, 2, dmx, kT);
    case 35:
        return s.CmdGetStatus(us, b[0], b[1], l1, l2, 300);
    case 101:
        return s.CmdQueryStatus(us, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]);
    case 102:
        return s.CmdSetMode(0x1234);
    case 103:
        return s.CmdQueryEntries(300, flags, 12);
    case 104:
        return s.CmdQueryEntryName(1, -1, text);
    case 105:
        return s.CmdGenerateTimeScript(2, script);
    case 106:
        return s.CmdStartTimeScript(7);
    case 107:
        return s.CmdStopTimeScript();
    case 108:
        return s.CmdSetEditPosition(-2);
    case 109:
        return s.CmdSaveBoot(5, u8("ab"), kT);
    case 110:
        return s.CmdLoadBoot(6, nullptr, kT);
    case 111:
        return s.CmdDspMapping(mapping);
    case 112:
        return s.CmdSaveEntry(2, 70000, 9, u8("e"), kT);
    case 113:
        return s.CmdLoadEntry(-1, 70000, 1, u8(""), i1, kT);
    }
    fuzz::fail(__FILE__, __LINE__, "unknown code");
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
    const CError e = run(*session, pickCode(data[0]));
    fuzz::AllocationWatch::expectAtMost(LArchiveBase::kTextChunk + 4096, 8, size, "command_reply");
    FUZZ_CHECK(e.level <= CError::kFsError);
    session = AMem<S>();
    ::close(controller);
    return 0;
}
