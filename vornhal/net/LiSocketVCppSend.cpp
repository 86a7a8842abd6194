// LiSocketVCpp: sends, the send buffer and the flush family.
#include "LiSocketVCpp.h"

#include "LiSocketVCppCommon.h"
#include "sock_posix.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Sends

int LiSocketVCpp::DoSendTo(void const* data, int n, long t, unsigned int flags, unsigned int addr,
                           IpPort port) {
    // Flags are checked before anything else, so a UDP Send with any flag outside kSendAccepted
    // fails here, while the buffer flush always passes 0.
    if (flags & ~kSendAccepted) {
        Fail(SockErr_NOT_SUPPORTED);
        return -1;
    }
    // A count of zero or less returns 0 at once and leaves last_error as it was.
    if (n < 1) return 0;
    SysTime deadline = deadline_after(t);
    const auto* from = static_cast<const unsigned char*>(data);
    int sent = 0;
    for (;;) {
        // The loop goes round again after a successful send only for TCP; a UDP call returns after
        // its first accepted send, even if only part of the datagram was taken.
        if (!tcp && sent > 0) return sent; // one datagram per call
        if (!WaitWriteable(ticks_left(deadline))) {
            if (sent > 0) return sent;
            // Bytes already sent take precedence; otherwise the error the wait left in last_error
            // decides between 0 for a timeout and -1.
            return last_error == SockErr_TIMEOUT ? 0 : -1;
        }
        // Descriptor and state as they are now, after the wait.
        vx_sock::Result r = Unconnected()
                                ? vx_sock::send_to(descriptor, from + sent, n - sent, addr, port)
                                : vx_sock::send_some(descriptor, from + sent, n - sent);
        if (r.ok()) {
            sent += static_cast<int>(r.value);
            if (sent >= n) return n;
            continue;
        }
        // Only a would-block result is retried, after a 1 ms sleep; any other error is recorded as
        // general and ends the call.
        if (!vx_sock::would_block(r.error)) {
            Fail(SockErr_GENERAL);
            return sent > 0 ? sent : -1;
        }
        // When the deadline has passed, the timeout is recorded but the partial count is still
        // returned, which is 0 when nothing went out.
        if (ticks_left(deadline) <= 0) {
            Fail(SockErr_TIMEOUT);
            return sent;
        }
        SleepMs(1);
    }
}

int LiSocketVCpp::DoFlushSend(long t, short noDelay) {
    // The marks are cleared even when the buffer is empty, so any flush, including an empty one,
    // satisfies a waiting 10 ms mark.
    mark_10ms = mark_on_idle_10ms = kFalse;
    if (fill == 0) return 0;
    const short wanted = truth(noDelay != 0);
    // The option is set only when it differs from the cached no_delay; the cache changes even when
    // there is no descriptor yet.
    if (wanted != no_delay) {
        if (descriptor >= 0) vx_sock::set_nodelay(descriptor, wanted != 0);
        no_delay = wanted;
    }
    int r = DoSendTo(send_buffer, fill, t, 0, peer_addr, peer_port);
    if (r <= 0) return r;
    // The unsent tail moves to the front. For example, with fill 1460 and r 1000, 460 bytes move
    // and fill becomes 460.
    std::memmove(send_buffer, send_buffer + r, static_cast<size_t>(fill - r));
    fill -= r;
    return r;
}

int LiSocketVCpp::Send(void const* data, int n, long t, unsigned int flags) {
    if (!tcp) return DoSendTo(data, n, t, flags, peer_addr, peer_port);
    if (Unconnected()) {
        Fail(SockErr_NOT_CONNECTED);
        return -1;
    }
    if (busy) {
        Fail(SockErr_BUSY);
        return -1;
    }
    // When kSendIntoEmpty is set and the buffer holds bytes, nothing is copied and the result is
    // 0, but the flag handling after the loop still runs on the bytes already there.
    if ((flags & kSendIntoEmpty) && fill > 0) n = 0;
    busy = kTrue;
    buffer_lock.Obtain();
    const SysTime start = GetSysTime();
    const SysTime deadline = sys_time_add(start, t);
    const auto* from = static_cast<const unsigned char*>(data);
    int taken = 0;
    int result = 0;
    bool ended = false;
    // For example, with n 3000 and an empty buffer, the first 1460 bytes are copied and sent with
    // Nagle's algorithm on. The next 1460 bytes are then copied and sent the same way once that
    // send has emptied the buffer. The last 80 bytes stay buffered for the flags below.
    while (taken < n) {
        // Another thread may have aborted the object during the last wait.
        if (Unconnected()) {
            Fail(SockErr_NOT_CONNECTED);
            result = -1;
            ended = true;
            break;
        }
        if (send_shutdown_pending || send_shut) {
            Fail(SockErr_CONNECTION_SHUTDOWN);
            result = -1;
            ended = true;
            break;
        }
        int room = kSendBufferSize - fill;
        int part = n - taken < room ? n - taken : room;
        std::memcpy(send_buffer + fill, from + taken, static_cast<size_t>(part));
        fill += part;
        taken += part;
        if (taken < n) {
            int r = DoFlushSend(ticks_left(deadline), kFalse);
            if (r <= 0) {
                // The count taken is returned even though part of it may still sit in the buffer;
                // -1 or 0 comes back only when nothing was taken.
                result = taken > 0 ? taken : r;
                ended = true;
                break;
            }
        }
    }
    // A pending flush left by FlushNowOrLater during this send is handled here. A no-delay flush
    // comes before an on-idle flush, and each flushes only what the system takes at once (t = 0).
    if (!ended) {
        result = taken;
        if (fill == 0) {
            on_idle_pending = flush_pending = kFalse;
        } else if ((flags & kSendFlush) || flush_pending) {
            on_idle_pending = flush_pending = kFalse;
            DoFlushSend(0, kTrue);
        } else if ((flags & kSendFlushOnIdle) || on_idle_pending) {
            on_idle_pending = flush_pending = kFalse;
            DoFlushSend(0, kFalse);
        } else if (flags & kSendFlush10Ms) {
            mark_10ms = kTrue;
        } else if (flags & kSendFlushOnIdle10Ms) {
            mark_on_idle_10ms = kTrue;
        }
    }
    // Every way out gives the buffer back, so one failure does not make
    // every later Send fail as busy.
    buffer_lock.Release();
    busy = kFalse;
    return result;
}

int LiSocketVCpp::SendTo(void const* data, int n, long t, unsigned int flags, unsigned int addr,
                         IpPort port) {
    // TCP objects never take SendTo; they are reached through Send.
    if (tcp || (flags & ~kSendAccepted)) {
        Fail(SockErr_NOT_SUPPORTED);
        return -1;
    }
    return DoSendTo(data, n, t, flags, addr, port);
}

// ---------------------------------------------------------------------------
// Flushes

short LiSocketVCpp::FlushSend(short) {
    // UDP has no send buffer, so there is nothing to flush and the result is true.
    if (!tcp) return kTrue;
    return FlushNowOrLater(flush_pending, kTrue);
}

short LiSocketVCpp::FlushSend10Ms() {
    if (!tcp) return kTrue;
    // Only marks the buffer, under the same connection check as an immediate flush.
    if (Unconnected() || descriptor < 0) return Fail(SockErr_NOT_CONNECTED);
    mark_10ms = kTrue;
    return kTrue;
}

short LiSocketVCpp::FlushSendOnIdle() {
    if (!tcp) return kTrue;
    // The mark is dropped because the flush it asks for happens now, or is left to the busy send.
    mark_on_idle_10ms = kFalse;
    return FlushNowOrLater(on_idle_pending, kFalse);
}

// Flushes at once, or, while a send is busy, leaves the flush to it through
// its pending flag.
short LiSocketVCpp::FlushNowOrLater(short& pending, short noDelay) {
    // An unconnected object, or one without a descriptor, returns what Fail returns for
    // NOT_CONNECTED.
    if (Unconnected() || descriptor < 0) return Fail(SockErr_NOT_CONNECTED);
    if (busy) {
        pending = kTrue;
        return kTrue;
    }
    busy = kTrue;
    {
        SemLock lock(buffer_lock);
        DoFlushSend(0, noDelay);
    }
    busy = kFalse;
    return kTrue;
}

short LiSocketVCpp::FlushSendOnIdle10Ms() {
    if (!tcp) return kTrue;
    if (Unconnected() || descriptor < 0) return Fail(SockErr_NOT_CONNECTED);
    mark_on_idle_10ms = kTrue;
    return kTrue;
}

// The time limit is ignored; Push is a no-delay flush.
short LiSocketVCpp::Push(long) {
    return FlushSend(0);
}
