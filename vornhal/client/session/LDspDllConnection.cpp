#include "LDspDllConnection.h"

#include <algorithm>
#include <climits>

namespace {
const char kCannotConnect[] = "Cannot connect to DSP!";
const char kCannotConnectSession[] = "Cannot connect to DSP! (2)";
const char kConnectionFailed[] = "Connection failed!";
const char kConnectionAborted[] = "Connection Aborted!";

// T + 1000 ticks without overflow: a huge command timeout waits for ever
// rather than wrapping to a negative wait.
long ReplyWait(long t) {
    return t > LONG_MAX - LDspDllConnection::kTimeout ? LONG_MAX : t + LDspDllConnection::kTimeout;
}
} // namespace

// ---------------------------------------------------------------------------
// LDspDllConnection

LDspDllConnection::LDspDllConnection() = default;

LDspDllConnection::~LDspDllConnection() {
    Abort();
    buffer.release();
    // The archive must not touch the block while it goes: the socket is shut
    // down, so nothing pending could leave anyway, and the block may already
    // be gone with the client.
    archive.DiscardAll();
    archive.SetReadBuffer(nullptr, 0);
    archive.SetWriteBuffer(nullptr, 0);
}

short LDspDllConnection::SetupArchive(const AMemB<unsigned char>& buf) {
    Abort();
    // Bytes pending from an earlier life of this session could only go to a
    // shut-down socket; dropping them keeps the cleared record clear.
    archive.DiscardAll();
    archive.err = CError();
    if (buf) {
        buffer = buf;
    } else {
        buffer.newa(kBufferSize);
    }
    // Never more than the block holds: a smaller block given by a caller is
    // used as far as it goes (an empty one when memory is gone).
    const int size = static_cast<int>(std::min<int64_t>(buffer.elements(), kBufferSize));
    archive.SetReadBuffer(buffer.get(), size);
    archive.SetWriteBuffer(buffer.get(), size);
    archive.timeout = kTimeout;
    return -1;
}

short LDspDllConnection::SetupSocket(const LSocket& s) {
    unsigned int peer = 0;
    IpPort port = 0;
    LSocket probe(s);
    if (!probe.GetDAddrDPort(peer, port)) {
        archive.err.SetErr(kConnectionFailed, 0);
        return 0;
    }
    address = peer;
    archive.SetSocket(s);
    connected = -1;
    return -1;
}

void LDspDllConnection::SetupSession(const LSocket& s) {
    archive.SetSocket(s);
    archive.timeout = kTimeout;
}

void LDspDllConnection::Abort() {
    connected = 0;
    archive.socket.ShutdownBoth(0);
    buffer.release();
    server_version = 0;
    archive.err.SetErr(kConnectionAborted, 0);
}

// ---------------------------------------------------------------------------
// LDspDllConnectionToServer

LDspDllConnectionToServer::LDspDllConnectionToServer() = default;

LDspDllConnectionToServer::~LDspDllConnectionToServer() = default;

AMem<LDspDllConnectionToServer> LDspDllConnectionToServer::New(unsigned int addr,
                                                               const AMemB<unsigned char>& buf) {
    AMem<LDspDllConnectionToServer> session = AMem<LDspDllConnectionToServer>::New();
    if (session) session->Reconnect(addr, buf);
    return session;
}

short LDspDllConnectionToServer::Reconnect(unsigned int addr, const AMemB<unsigned char>& buf) {
    SetupArchive(buf);
    address = addr;
    if (addr == 0) {
        archive.err.SetErr(kCannotConnect, 0);
        return 0;
    }

    LSocket setup;
    if (!setup.Create(IpProto_TCP, 0) || !setup.Connect(addr, kSetupPort, kTimeout)) {
        archive.err.SetErr(kCannotConnect, 0);
        return 0;
    }
    if (!SetupSocket(setup)) return 0;

    // The controller's version record, then ours, then the session port.
    int version = 0;
    const bool accepted = archive.ReadVersionG(kOwnVersion, 0, version);
    server_version = version;
    if (!accepted) return 0;
    archive.WriteVersion(kOwnVersion, kOwnCompatibility);
    archive.FlushSend();
    const int sessionPort = archive.ReadCount();
    if (archive.err.level > CError::kWarning) return 0;

    LSocket session;
    if (!session.Create(IpProto_TCP, 0) ||
        !session.Connect(addr, static_cast<uint16_t>(sessionPort), kTimeout)) {
        archive.err.SetErr(kCannotConnectSession, 0);
        return 0;
    }
    // The archive lets go of the set-up connection here; `setup` is its last
    // handle and aborts it on the way out.
    SetupSession(session);
    return -1;
}

void LDspDllConnectionToServer::Abort() {
    LDspDllConnection::Abort();
}

bool LDspDllConnectionToServer::TakeArchiveError(CError& e) {
    if (archive.err.level < CError::kError) return false;
    e = archive.err;
    Abort();
    return true;
}

bool LDspDllConnectionToServer::BeginRequest(CError& e, int code) {
    if (TakeArchiveError(e)) return false;
    // Whatever an earlier reply left unread shares the block with the request
    // about to be built; it must never be decoded as part of the next reply.
    archive.DiscardRead();
    archive.WriteCount(code);
    return true;
}

bool LDspDllConnectionToServer::BeginRequest(CError& e, int code, long t) {
    if (!BeginRequest(e, code)) return false;
    archive.WriteCount(static_cast<int>(t));
    return true;
}

CError LDspDllConnectionToServer::FlushSendAndReadResponse(long t, bool no_wait) {
    CError result;
    if (no_wait) {
        archive.FlushSendOnIdle10Ms();
    } else {
        archive.FlushSend();
        archive.timeout = ReplyWait(t);
        result.Read(archive);
        archive.timeout = kTimeout;
    }
    TakeArchiveError(result);
    return result;
}

bool LDspDllConnectionToServer::CheckErrorAndArchive(CError& e) {
    if (e.level >= CError::kError) return true;
    return TakeArchiveError(e);
}

CError LDspDllConnectionToServer::Flush() {
    CError result;
    archive.FlushSend();
    TakeArchiveError(result);
    return result;
}
