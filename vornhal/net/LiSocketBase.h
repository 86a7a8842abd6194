#pragma once
// LiSocketBase: the abstract socket implementation behind the LSocket
// handles, with the socket layer's shared types. Several handles may share
// one implementation object, which lives in a counted block (AMem.h) and goes
// away with its last reference.
//
// Conventions of the interface:
// - Addresses are IPv4 in host order, the first dotted field in the most
//   significant byte (1.2.3.4 is 0x01020304); ports are host-order numbers.
// - Times are ticks of 10 ms, measured from the call.
// - "short" results are truth values: -1 (all bits) for true, 0 for false.
// - Callers hold the global lock Sem::ms_forbid_sem (the LSocket handles take
//   it); an implementation gives it up only while it waits.
// - Every failure records a SockErr as the last error; success leaves it.

#include "GList.h"

#include <cstdint>

// Port number: held and passed in 32 bits; only the low 16 bits reach the
// network.
typedef uint32_t IpPort;

// Protocol argument of LSocket::Create (IANA protocol numbers); any other
// value is refused.
enum IpProto : int {
    IpProto_TCP = 6,
    IpProto_UDP = 17,
};

// Socket error codes; LSocket::GetErrorTxt gives their texts. Codes 8, 9,
// 11, 13, 14, 15 and 19 have texts but nothing records them.
enum SockErr : uint32_t {
    SockErr_NO_ERROR = 0,
    SockErr_INVALID_SOCKET = 1, // a handle without implementation
    SockErr_INVALID_TYPE = 2,
    SockErr_INVALID_PROTOCOL = 3,
    SockErr_OUT_OF_MEMORY = 4,
    SockErr_TIMEOUT = 5,
    SockErr_INVALID = 6, // local address asked before a bind
    SockErr_GENERAL = 7, // a socket call failed, or the wrong state
    SockErr_ADDRESS_IN_USE = 8,
    SockErr_DESTINATION_UNREACHABLE = 9,
    SockErr_NOT_SUPPORTED = 10,
    SockErr_BROKEN_PIPE = 11,
    SockErr_NOT_CONNECTED = 12,
    SockErr_CONNECTION_RESET = 13,
    SockErr_CONNECTION_REFUSED = 14,
    SockErr_CONNECTION_ABORTED = 15,
    SockErr_CONNECTION_SHUTDOWN = 16, // after a shutdown or the peer's close
    SockErr_RECEIVE_TIMEOUT = 17,
    SockErr_BUSY = 18, // another Send or flush works on the send buffer
    SockErr_UNKNOWN = 19,
};

// Named by the interface; the library never defines it, and the operations
// that take it only report that they are unsupported.
class UserWaitNode;

class LiSocketBase
    : public GNode<LiSocketBase, AMemB<LiSocketBase>, AMem<LiSocketBase>, AMemU<LiSocketBase>> {
  public:
    LiSocketBase() = default;
    ~LiSocketBase() override;

    // Virtual operations in slot order. The base bodies return 0, false or a
    // null reference and record nothing.
    virtual bool IsLiSocketTCP() const;
    virtual bool IsLiSocketUDP() const;
    virtual bool IsLiSocketRAW() const;
    virtual short GetLAddrLPort(unsigned int& addr, IpPort& port);
    virtual short GetDAddrDPort(unsigned int& addr, IpPort& port);
    virtual short Bind(unsigned int addr, IpPort port);
    virtual short Listen(int backlog);
    virtual AMem<LiSocketBase> Accept(long t);
    virtual short Connect(unsigned int addr, IpPort port, long t);
    virtual short WaitForConnect(long t);
    virtual bool IsConnected();
    virtual int ReceiveAvail();
    virtual int ReceiveAvailPkts();
    virtual int ReceiveNextPktSize();
    virtual int SendAvail();
    virtual int NotYetDelivered();
    virtual int PendingConnections();
    virtual short RegisterReadable(UserWaitNode& node);
    virtual short RegisterWriteable(UserWaitNode& node);
    virtual short RegisterStateChange(UserWaitNode& node);
    // Give out the descriptor to wait on; true means it cannot be waited
    // for (the wait should end at once).
    virtual short RegisterReadable(int& fd);
    virtual short RegisterWriteable(int& fd);
    virtual short RegisterStateChange(int& fd);
    virtual short DeRegisterReadable(UserWaitNode& node);
    virtual short DeRegisterWriteable(UserWaitNode& node);
    virtual short DeRegisterStateChange(UserWaitNode& node);
    virtual int Receive(void* buffer, int min, int max, long t, unsigned int flags);
    virtual int ReceiveFrom(void* buffer, int min, int max, long t, unsigned int flags,
                            unsigned int& addr, IpPort& port);
    virtual int Send(void const* data, int n, long t, unsigned int flags);
    virtual int SendTo(void const* data, int n, long t, unsigned int flags, unsigned int addr,
                       IpPort port);
    virtual short FlushSend(short unused);
    virtual short FlushSend10Ms();
    virtual short FlushSendOnIdle();
    virtual short FlushSendOnIdle10Ms();
    virtual short FlushACKOnIdle();
    virtual short FlushACKOnIdle10Ms();
    virtual short Push(long t);
    virtual short ShutdownReceive(short drain);
    virtual short ShutdownSend();
    virtual short AttemptClose(long t);
    virtual short Abort();
    virtual short Close(long t);

    // Not supported: reports that through the failure hook and returns 0.
    static int AllSocketsFreeMemory(int bytes);

    // Handles (LSocket) attached to this implementation; the block's
    // reference count also counts short holds of running operations.
    // Changes only under the global lock.
    uint32_t handle_count = 0;
    // Error of the most recent failure.
    SockErr last_error = SockErr_NO_ERROR;
};
