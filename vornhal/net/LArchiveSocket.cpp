/*
 * Moves the archive's bytes over an LSocket: reads fill the caller's memory by repeated receives
 * of at least one byte each, and writes repeat sends until every byte is taken or one fails. Every
 * failure ends in err with code 0. Methods that change or give up the socket, and each flush
 * method, first call Flush so bytes waiting in the write buffer leave over the connection they
 * were written for.
 */
#include "LArchiveSocket.h"

namespace {
const char kReadTimeout[] = "UnbufferedReadRaw: Timeout!";
const char kWriteTimeout[] = "UnbufferedWriteRaw: Timeout!";
} // namespace

LArchiveSocket::LArchiveSocket() = default;

LArchiveSocket::LArchiveSocket(const LSocket& s) : socket(s) {}

LArchiveSocket::~LArchiveSocket() {
    // Pending bytes go out before the handle does; the handle's own
    // destruction then aborts the connection if it was the last one.
    Flush();
}

short LArchiveSocket::SetSocket(const LSocket& s) {
    Flush();
    return socket.Create(s);
}

LSocket LArchiveSocket::ReleaseSocket() {
    Flush();
    // The copy raises the handle count first, so Abort(0) only lets this handle go and the
    // connection stays open for the returned one.
    LSocket handedOver(socket);
    socket.Abort(0);
    return handedOver;
}

short LArchiveSocket::FlushSend() {
    Flush();
    return socket.FlushSend(0);
}

short LArchiveSocket::FlushSendOnIdle() {
    Flush();
    return socket.FlushSendOnIdle();
}

short LArchiveSocket::FlushSend10Ms() {
    Flush();
    return socket.FlushSend10Ms();
}

short LArchiveSocket::FlushSendOnIdle10Ms() {
    Flush();
    return socket.FlushSendOnIdle10Ms();
}

short LArchiveSocket::WaitForData(long t) {
    if (ReadDataAvail() > 0) return -1;
    int r = socket.Receive(rd_start_, 1, rd_size_, t, receive_flags);
    if (r < 0) {
        SetSocketError();
        return 0;
    }
    if (r == 0) return 0;
    // The read buffer now holds exactly the r received bytes, and AddPosition is told of them.
    rd_cur_ = rd_start_;
    rd_end_ = rd_start_ + r;
    AddPosition(r);
    return -1;
}

int LArchiveSocket::UnbufferedReadRaw(void* destination, int min, int max) {
    auto* into = static_cast<unsigned char*>(destination);
    int got = 0;
    for (;;) {
        // At least one byte when bytes are wanted (each call may wait the
        // whole timeout anew), none otherwise, which does not wait.
        int r = socket.Receive(into ? into + got : nullptr, min >= 1 ? 1 : 0, max - got, timeout,
                               receive_flags);
        if (r < 0) {
            SetSocketError();
            return got;
        }
        // No byte within the timeout ends the loop; a timeout is reported only when fewer than min
        // bytes arrived.
        if (r == 0) break;
        got += r;
        if (got >= min) return got;
    }
    if (got < min) err.SetErr(kReadTimeout, 0);
    return got;
}

int LArchiveSocket::UnbufferedSkipRaw(int min, int max) {
    return LArchiveBase::UnbufferedSkipRaw(min, max);
}

int LArchiveSocket::UnbufferedWriteRaw(const void* source, int n) {
    if (n < 1) return 0;
    const auto* from = static_cast<const unsigned char*>(source);
    int sent = 0;
    while (sent < n) {
        int r = socket.Send(from + sent, n - sent, timeout, send_flags);
        // Partial counts are returned as they stand, so the caller sees how many bytes went out
        // before the failure.
        if (r < 0) {
            SetSocketError();
            return sent;
        }
        if (r == 0) {
            err.SetErr(kWriteTimeout, 0);
            return sent;
        }
        sent += r;
    }
    return sent;
}

bool LArchiveSocket::Close(bool force) {
    if (wr_start_) {
        Flush();
        socket.FlushSend(0);
    }
    // force becomes Abort(-1), which ends the connection even while other handles share it.
    socket.Abort(force ? -1 : 0);
    return err.level < CError::kError;
}

void LArchiveSocket::SetSocketError() {
    err.SetErr(socket.GetErrorTxt().text(), 0);
}
