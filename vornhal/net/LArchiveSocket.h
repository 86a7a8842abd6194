#pragma once
// LArchiveSocket: the buffered big-endian archive (LArchiveBase) over a TCP
// socket handle. Each unbuffered read and write is bounded by `timeout`
// ticks. The owner attaches the read and write buffers (the archive never
// owns them), hangs a connection on it and ends each request with a flush:
//
//   LArchiveSocket ar;
//   ar.SetReadBuffer(buf, 1460);
//   ar.SetWriteBuffer(buf, 1460);
//   ar.SetSocket(connection);
//   ar.WriteCount(code); ...
//   ar.FlushSend();              // archive bytes to the socket, then on the wire
//   CError reply;
//   reply.Read(ar); ...          // each refill waits up to `timeout` ticks
//
// FlushSend pushes the socket's own send buffer out at once with the
// no-delay option set; FlushSendOnIdle does so with Nagle's algorithm on;
// FlushSend10Ms and FlushSendOnIdle10Ms only mark it, so those bytes leave
// with the socket's next flush, flush flag, full buffer, abort or close.
//
// Transport failures land in the error record `err` (code 0, first error
// wins): the socket's error text ("Socket error: Not connected!",
// "Socket error: Connection shutdown!", ...), "UnbufferedReadRaw: Timeout!"
// when a read brings too little within the timeout, or
// "UnbufferedWriteRaw: Timeout!" when a write takes nothing. The archive has
// no lock: one thread at a time uses it.

#include "LArchiveBase.h"
#include "LSocket.h"

class LArchiveSocket : public LArchiveBase {
  public:
    // Timeout after construction, in ticks.
    static constexpr long kDefaultTimeout = 1500;

    LArchiveSocket();
    // Shares the given connection.
    explicit LArchiveSocket(const LSocket& s);
    // Sends pending bytes, then lets the socket handle go (which aborts the
    // connection when this was its last handle, after flushing it).
    ~LArchiveSocket() override;

    // Writes out pending bytes over the socket held so far, then shares s
    // (a connection losing its last handle by this is aborted). True when
    // the archive then holds a socket implementation.
    short SetSocket(const LSocket& s);
    // Writes out pending bytes and hands the socket over: the returned
    // handle shares it, the archive's own handle lets go.
    LSocket ReleaseSocket();

    // Pending bytes to the socket, then the socket's flush of that name.
    // Result: that of the socket's flush.
    short FlushSend();
    short FlushSendOnIdle();
    short FlushSend10Ms();
    short FlushSendOnIdle10Ms();

    // Unread bytes in the read buffer: true. Else one receive of at least
    // one byte into the read buffer within t ticks; true when it brought any.
    short WaitForData(long t);

    int UnbufferedReadRaw(void* destination, int min, int max) override;
    int UnbufferedSkipRaw(int min, int max) override;
    int UnbufferedWriteRaw(const void* source, int n) override;
    // With a write buffer: pending bytes out and the socket flushed. Then the
    // handle lets go (Abort with force). True while the record holds no error.
    bool Close(bool force) override;

    // Records the socket's current error text (code 0).
    void SetSocketError();

    // Public fields the session sets directly.
    LSocket socket;
    // Bound of each receive and send call, in ticks.
    long timeout = kDefaultTimeout;
    // Flags of every Send and Receive; 0 (nothing in the library changes them).
    unsigned int send_flags = 0;
    unsigned int receive_flags = 0;
};
