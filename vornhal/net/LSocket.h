#pragma once
// LSocket: the handle through which the library uses sockets, with the
// socket error texts, the fixed socket set of Select and the IPv4 address
// functions.
//
// A handle holds a counted reference to a shared implementation
// (LiSocketBase; the only one is LiSocketVCpp). Copying a handle shares the
// implementation; it is aborted or closed only when its last handle lets go
// (or a caller forces it):
//
//   LSocket s(IpProto_TCP, 0);          // TCP; the descriptor comes later
//   if (!s.Connect(InAddrOf(text), 8204, 100)) ... s.GetErrorTxt() ...
//   LSocket other(s);                   // shares the connection
//   s.Send(data, n, 100, LiSocketVCpp::kSendFlush);
//   int got = s.Receive(buffer, 1, size, 100, 0);   // 0: timeout, -1: failure
//
// Every operation takes the global lock Sem::ms_forbid_sem for its whole
// duration (the implementation gives it up while it waits), except the
// static Select and GetErrorTxt(SockErr). Operations that may wait hold their
// own reference to the implementation, so another handle's Abort cannot
// destroy it under them. Without an implementation every operation records
// error 1 (SockErr_INVALID_SOCKET) in the handle and returns its failure
// value: false, -1 for counts, 0 with address and port 0 for the queries.
// Failures are never printed, except that Connect on an empty handle writes
// "SockErr_INVALID_SOCKET" to the standard output.

#include "LiSocketBase.h"
#include "LiSocketVCpp.h"
#include "Sem.h"
#include "XAString.h"

#include <type_traits>
#include <utility>

class LSocketSet;

class LSocket {
  public:
    // Socket type argument of Create; only 0 is accepted.
    typedef int Type;

    // An empty handle (own error 1).
    LSocket();
    // An empty handle, then Create(proto, type).
    LSocket(IpProto proto, Type type);
    // Shares other's implementation (Create(other)).
    LSocket(const LSocket& other);
    // Shares other's implementation; the one held so far is let go.
    LSocket& operator=(const LSocket& other);
    // Abort(0): the implementation is aborted when this was its last handle.
    virtual ~LSocket();

    // Lets go of any implementation, then makes a new one: proto 17 UDP,
    // 6 TCP. Errors: type not 0: 2; other protocols: 3; no memory: 4.
    short Create(IpProto proto, Type type);
    // Shares other's implementation and takes other's own error (handles that
    // share one already stay as they are). True when it holds one now.
    short Create(const LSocket& other);

    // Lets go of the implementation and lowers its handle count. It is
    // aborted (its send buffer flushed first) when force is set or no
    // handles remain; the handle keeps its last error.
    short Abort(short force);
    // The same with a graceful Close(t) of the implementation.
    short Close(long t, short force);
    // A new handle holding the accepted connection, or an empty one.
    LSocket Accept(long t);

    // The implementation's last error when there is one, else the handle's own.
    SockErr GetLastError() const;
    XAString<unsigned char> GetErrorTxt() const;
    // The text of a code; codes above 19 give "Socket error: <unknown>?!".
    static XAString<unsigned char> GetErrorTxt(SockErr e);

    // Delegated to the implementation (LiSocketVCpp describes each).
    short GetLAddrLPort(unsigned int& addr, IpPort& port);
    short GetDAddrDPort(unsigned int& addr, IpPort& port);
    short Bind(unsigned int addr, IpPort port);
    short Listen(int backlog);
    short Connect(unsigned int addr, IpPort port, long t);
    short WaitForConnect(long t);
    bool IsConnected();
    int ReceiveAvail();
    int ReceiveAvailPkts();
    int ReceiveNextPktSize();
    int SendAvail();
    int NotYetDelivered();
    int PendingConnections();
    int Receive(void* buffer, int min, int max, long t, unsigned int flags);
    int ReceiveFrom(void* buffer, int min, int max, long t, unsigned int flags, unsigned int& addr,
                    IpPort& port);
    int Send(void const* data, int n, long t, unsigned int flags);
    int SendTo(void const* data, int n, long t, unsigned int flags, unsigned int addr, IpPort port);
    short FlushSend(short unused);
    short FlushSend10Ms();
    short FlushSendOnIdle();
    short FlushSendOnIdle10Ms();
    short FlushACKOnIdle();
    short FlushACKOnIdle10Ms();
    short Push(long t);
    short ShutdownReceive(short drain);
    short ShutdownSend();
    short AttemptClose(long t);

    // Exactly n bytes within t ticks: n; fewer: the implementation's last
    // error becomes 17 ("Receive timeout!") and the result is -1.
    int ReceiveLen(void* buffer, int n, long t, unsigned int flags);
    // ShutdownReceive(drain) and ShutdownSend(), both always; true when both are.
    short ShutdownBoth(short drain);

    // Not supported: reports that through the failure hook and returns 0.
    static int AllSocketsFreeMemory(int bytes);
    static void InitWinsock();

    // Waits until a socket of the read set is readable or one of the write
    // set writable (true), one of the mask's signal bits reaches the calling
    // task (true), or t ticks pass (false). A socket that cannot be waited
    // for ends it at once with true. The exception set is not used. Without
    // sockets it waits for the signal bits alone. Sets must not change while
    // it runs.
    static short Select(LSocketSet const* readSet, LSocketSet const* writeSet,
                        LSocketSet const* exceptSet, long t, unsigned int signalMask);

  private:
    friend class LSocketSet;
    // Held implementation (under the global lock), or empty.
    AMem<LiSocketBase> Hold();
    // Runs op on the held implementation under the global lock; a handle
    // without one answers fallback.
    template <typename R, typename... P, typename... A>
    R Forward(std::common_type_t<R> fallback, R (LiSocketBase::*op)(P...), A&&... args) {
        SemLock global(Sem::ms_forbid_sem);
        AMem<LiSocketBase> impl = Hold();
        return impl ? (impl.operator->()->*op)(std::forward<A>(args)...) : fallback;
    }
    void Adopt(AMem<LiSocketBase> impl);

    AMem<LiSocketBase> impl_;
    SockErr own_error_ = SockErr_INVALID_SOCKET;
};

// A fixed set of up to 32 sockets for LSocket::Select; slots 0 to count - 1
// are in use. All operations take the global lock.
class LSocketSet {
  public:
    static constexpr int kSlots = 32;

    // Lets go of every slot (aborting implementations whose last handle that was).
    void Init();
    // False for an empty handle or a full set; a socket already in the set
    // keeps its one slot (true).
    short Add(const LSocket& s);
    // False when the socket is not in the set; later slots move down.
    short Remove(const LSocket& s);

    LSocket slot[kSlots];
    int count = 0;
};

// --- IPv4 addresses (no lock) ---

// a.b.c.d as (a << 24) + (b << 16) + (c << 8) + d. Each field is decimal
// digits of value at most 255 (an empty field counts 0). Null, a missing or
// fifth field, any other character or a value above 255: 0 (as is
// 0.0.0.0, which callers read as "not an address").
unsigned int InAddrOf(unsigned char const* text);
// Reads one field's digits into value and moves the pointer past them; true
// when they end at '.' or at the end of the text, false at another
// character or once the value exceeds 255 (the pointer then stays there).
short InAddrOf_readno(unsigned char const*& text, int& value);
// "a.b.c.d".
XAString<unsigned char> InAddrAscii(unsigned int addr);
// Neither 0.x.x.x nor 127.x.x.x, and below 224.0.0.0.
bool ValidHostAddr(unsigned int addr);
bool ValidHostSubnet(unsigned int mask);
// A valid host address whose host part under mask is neither all zeros
// (network) nor all ones (broadcast).
bool ValidHostAddrSubnet(unsigned int addr, unsigned int mask);
