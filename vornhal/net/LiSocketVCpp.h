#pragma once
// LiSocketVCpp: the socket implementation over non-blocking IPv4 BSD
// sockets. One object owns one descriptor, TCP or UDP (fixed by New). It
// makes the descriptor on first need (a UDP socket binds itself to any
// address and an ephemeral port), keeps a small state of 16-bit flags
// (listening, connecting, connected, the two halves of shutdown), waits with
// poll under a deadline in ticks, and for TCP collects outgoing bytes in a
// 1460-byte send buffer:
//
//   Send            copies into the buffer; each full buffer goes out at once
//                   (Nagle's algorithm on); the flags choose what happens to
//                   the rest (kSendFlush... below)
//   FlushSend       sends what the system takes at once, no-delay option set
//   FlushSendOnIdle the same with Nagle's algorithm on
//   FlushSend10Ms, FlushSendOnIdle10Ms
//                   only mark the buffer: no timer task runs, so the bytes
//                   leave with the next flush, flush flag, full buffer,
//                   Abort, Close or destruction
//
// Callers hold the global lock Sem::ms_forbid_sem (LSocket takes it). The
// object gives it up only inside its waits (poll of at least one tick, the
// 1 ms sleeps) and looks at its state again afterwards, since another thread
// may have aborted it meanwhile. The send buffer has its own lock.
//
// Faults a caller never sees: a send on a connection the peer has reset
// fails with error 7 instead of raising SIGPIPE, descriptors of any number
// can be waited on, and a signal that interrupts a wait or a call is not a
// failure (the wait goes on to its deadline).

#include "LiSocketBase.h"
#include "Sem.h"
#include "SysTime.h"

#include <atomic>

class Task;

class LiSocketVCpp : public LiSocketBase {
  public:
    static constexpr int kSendBufferSize = 1460;
    static constexpr int kTimerListSize = 256;

    // Objects are made only here: one counted block holding one object.
    // Empty when no memory is left.
    static AMem<LiSocketBase> New(short isTcp);

    LiSocketVCpp();
    ~LiSocketVCpp() override;
    LiSocketVCpp(const LiSocketVCpp&) = delete;
    LiSocketVCpp& operator=(const LiSocketVCpp&) = delete;

    // --- slots of LiSocketBase ---
    short GetLAddrLPort(unsigned int& addr, IpPort& port) override;
    short GetDAddrDPort(unsigned int& addr, IpPort& port) override;
    short Bind(unsigned int addr, IpPort port) override;
    short Listen(int backlog) override;
    AMem<LiSocketBase> Accept(long t) override;
    // Writes "Connect:<a.b.c.d> <port> <t>" to the standard output first.
    short Connect(unsigned int addr, IpPort port, long t) override;
    short WaitForConnect(long t) override;
    bool IsConnected() override;
    int ReceiveAvail() override;
    int ReceiveAvailPkts() override;
    int ReceiveNextPktSize() override;
    int SendAvail() override;
    int NotYetDelivered() override;
    int PendingConnections() override;
    short RegisterReadable(UserWaitNode& node) override;
    short RegisterWriteable(UserWaitNode& node) override;
    short RegisterStateChange(UserWaitNode& node) override;
    short RegisterReadable(int& fd) override;
    short RegisterWriteable(int& fd) override;
    short RegisterStateChange(int& fd) override;
    short DeRegisterReadable(UserWaitNode& node) override;
    short DeRegisterWriteable(UserWaitNode& node) override;
    short DeRegisterStateChange(UserWaitNode& node) override;
    // At least min (max when min > max and max is not 0) and at most max
    // bytes within t ticks; min below 1 never waits. Result: the count, 0
    // when the time ran out (error 5), -1 on failure. A TCP receive that
    // fails after some bytes returns those bytes. The peer's close (or an
    // empty datagram) records 16. No flags are supported (error 10).
    int Receive(void* buffer, int min, int max, long t, unsigned int flags) override;
    int ReceiveFrom(void* buffer, int min, int max, long t, unsigned int flags, unsigned int& addr,
                    IpPort& port) override;
    // UDP: one datagram to the peer. TCP: into the send buffer (see above);
    // the result is the count taken.
    int Send(void const* data, int n, long t, unsigned int flags) override;
    // UDP only: one datagram; flags other than kSendAccepted: error 10.
    int SendTo(void const* data, int n, long t, unsigned int flags, unsigned int addr,
               IpPort port) override;
    short FlushSend(short unused) override;
    short FlushSend10Ms() override;
    short FlushSendOnIdle() override;
    short FlushSendOnIdle10Ms() override;
    short FlushACKOnIdle() override;
    short FlushACKOnIdle10Ms() override;
    short Push(long t) override;
    short ShutdownReceive(short drain) override;
    short ShutdownSend() override;
    short AttemptClose(long t) override;
    // Flushes what the system takes at once, then closes and forgets all
    // but the TCP flag, the last error and the busy flag.
    short Abort() override;
    // Flushes, shuts the send side, drains what arrives until the peer
    // closes, at most until t ticks from now (a peer that keeps sending does
    // not hold it longer), then Abort.
    short Close(long t) override;
    virtual bool IsLiSocketVCpp() const;

    // --- flags of Send ---
    static constexpr unsigned kSendFlush = 0x0001;           // flush at once, no-delay on
    static constexpr unsigned kSendFlush10Ms = 0x0002;       // mark for the 10 ms flush
    static constexpr unsigned kSendFlushOnIdle = 0x0004;     // flush at once, Nagle on
    static constexpr unsigned kSendFlushOnIdle10Ms = 0x0008; // mark for the idle flush
    static constexpr unsigned kSendIntoEmpty = 0x1000; // take nothing unless the buffer is empty
    // Accepted by SendTo and the datagram path; they change nothing.
    static constexpr unsigned kSendAccepted = 0x2000 | 0x4000;

    // --- set-up and waits ---
    // Drops the connection state and the buffered bytes, closes the
    // descriptor; keeps local address, port, bound, TCP, busy, last error.
    void ReInitFor_CLOSED();
    // Makes the descriptor ready: created, non-blocking, options set, and
    // bound when a local address is asked for.
    short SetupWin32Socket();
    short AutoBind();
    short CheckReadable();
    short CheckWriteable();
    void RegisterSocketAtTimer();
    void DeRegisterSocketFromTimer();
    short WaitReadable(long t);
    short WaitWriteable(long t);
    int DoSendTo(void const* data, int n, long t, unsigned int flags, unsigned int addr,
                 IpPort port);
    // Sends the buffer (buffer lock held); bytes sent, 0 or -1.
    int DoFlushSend(long t, short noDelay);
    short FlushNowOrLater(short& pending, short noDelay);

    // --- timer tasks (nothing in the library starts them) ---
    static void Shutdown();
    static void TimerTask_100ms();
    static void TimerTask_10ms();
    void DoTick_100ms();
    void DoTick_10ms();
    static void InitWinsock();

    static std::atomic<short> ms_shutdown;
    static std::atomic<short> ms_winsock_initialized;
    static Task* ms_TimerTask_100ms;
    static Task* ms_TimerTask_10ms;
    // TCP objects that have a descriptor; guarded by the global lock.
    static LiSocketVCpp* ms_timer_socket[kTimerListSize];
    static int ms_timer_sockets;

    // --- state (read under the global lock) ---
    int descriptor = -1;
    short tcp = 0;
    short listening = 0;
    short connecting = 0;
    short connected = 0;
    short send_shutdown_pending = 0;
    short send_shut = 0;
    short receive_shutdown_pending = 0;
    short receive_shut = 0;
    unsigned int local_addr = 0;
    IpPort local_port = 0;
    short bound = 0;
    unsigned int peer_addr = 0;
    IpPort peer_port = 0;
    short no_delay = 0;
    short busy = 0;
    Sem buffer_lock;
    unsigned char send_buffer[kSendBufferSize];
    int fill = 0;
    short on_idle_pending = 0;
    short flush_pending = 0;
    short mark_10ms = 0;
    short mark_on_idle_10ms = 0;

  private:
    short Fail(SockErr e);
    bool Unconnected() const { return !connecting && !connected; }
    // Sets up a UDP descriptor on first need; false when that fails.
    bool SetUpUdpDescriptor();
    // One poll of the descriptor; the global lock is given up when left >= 1.
    unsigned PollOnce(bool forRead, long left, long& result);
};
