#pragma once
// The library's side of the discovery protocol. NetDspComHandler owns the
// UDP socket on port 8201 and the receive task "NDspCom Receiver"; three
// static classes hold the protocol parts, each also being the payload it
// reads and writes:
// - NetDspComNameService: the schedule of collect requests that makes the
//   controllers announce themselves, and the handling of announcements,
//   deregistrations and other hosts' collect requests;
// - NetDspComTimecode: time code broadcast and received;
// - NetDspComIpConfig: IP-configuration messages (sent only on request,
//   ignored when received).
//
// Ticks are the 64-bit tick count of GetSysTime(); "now" arguments are such
// counts. Every broadcast goes through the broadcast function, which
// tests replace (SetBroadcastFn).
//
//   net_dspcom_handler.InitOnce(true);        // socket, task, collect burst
//   SleepRel(net_dspcom_handler.InitOnceWaitTime());
//   ... dsp_net_name_registry.GetCopyOfRegisteredNames() ...
//   net_dspcom_handler.Shutdown();            // task ended, registry shut

#include "LSocket.h"
#include "NetDspComMsg.h"
#include "XAString.h"

#include <atomic>
#include <cstdint>

class Task;

class NetDspComNameService {
  public:
    enum eKind : uint32_t {
        eAnnouncement = 0,
        eDeregistration = 1,
        eCollectRequest = 2,
        eVeryFastCollectRequest = 3,
    };

    static constexpr int kKindAt = 0;
    static constexpr int kFlagsAt = 4;
    static constexpr int kAddressAt = 8;
    static constexpr int kNameAt = 12;
    static constexpr int kNameSize = 32;
    static constexpr int kReservedAt = 44;
    static constexpr int kPayloadSize = 48;

    // Sizes of the schedule (see NextDelay).
    static constexpr int64_t kBurstLength = 5;     // very-fast requests and cycles
    static constexpr int64_t kCollectRequests = 3; // ordinary requests after them
    static constexpr int64_t kFastCycles = 5;      // cycles of the fast spacing
    static constexpr long kVeryFastTicks = 20;
    static constexpr long kFastTicks = 100;
    static constexpr long kSlowTicks = 2000;
    static constexpr long kShuttingDownTicks = 5;

    NetDspComNameService() = default;
    // A received payload: its first n bytes (at most 48); bytes that did not
    // arrive read as zero.
    NetDspComNameService(const unsigned char* received, int n);

    // kind, flags 0, address, the name (at most 32 bytes, zero-terminated
    // when shorter; null is empty), reserved 0.
    void InitMsg(unsigned int kind, unsigned int address, const unsigned char* name);

    uint32_t Kind() const;
    uint32_t Flags() const;
    uint32_t Address() const;
    // The name field up to its first zero byte, at most 32 bytes.
    XAString<unsigned char> Name() const;

    // Acts on a received payload that came from source_address (host order).
    void HandleIncoming(unsigned int source_address) const;

    // One cycle of the schedule: sends the request that is due, if any, and
    // returns the delay until the next cycle.
    static long HandleAnnouncements(long now);
    // The time the receive loop may wait before its next pass, running a
    // cycle when one is due; an unscheduled cycle is scheduled first.
    static long NextPassWait(long now);
    // Distance to the scheduled cycle, scheduling one when there is none.
    static long NextHandleAnnouncementsDelay(long now);
    // Delay of the next cycle from the counters as they are.
    static long NextDelay();
    static void SendAnnouncement(short send, short unused, short very_fast);
    // Starts a new burst of very-fast requests once the last one is done.
    static void EarlyTriggerVFCollectRequests();
    static void ShutdownFinal();

    static std::atomic<int64_t> ms_vf_collect_requests_sent;
    static std::atomic<int64_t> ms_collect_requests_sent;
    static std::atomic<int64_t> ms_vf_announcements_sent;
    static std::atomic<int64_t> ms_fast_announcements_sent;
    static std::atomic<int64_t> ms_next_announcement_at; // 0: not scheduled
    static std::atomic<short> ms_shutting_down;
    static std::atomic<bool> ms_collect_generic_broadcast;

    unsigned char payload[kPayloadSize] = {};

  private:
    static void SendCollectRequest(uint32_t kind);
};

class NetDspComTimecode {
  public:
    static constexpr int kRateAt = 0;
    static constexpr int kReservedAt = 4;
    static constexpr int kValueAt = 8;
    static constexpr int kPayloadSize = 12;
    static constexpr uint32_t kNoTimecode = 0xFFFFFFFFu;
    // Rate code of a value in milliseconds.
    static constexpr uint32_t kRateMilliseconds = 1;

    NetDspComTimecode() = default;
    NetDspComTimecode(const unsigned char* received, int n);

    // Rate code 0 (25 frames per second), reserved 0, the value.
    void InitMsg(long value);
    uint32_t RateCode() const;
    uint32_t Value() const;

    // Acts on a received payload; the caller holds the global lock.
    void HandleIncomingInterrupt() const;

    static void Distribute(long value, bool force);
    static void DisableDistribution();
    static long LastReceived();
    static long LastReceived25();
    static void LastReceived(long& frames, long& rate);
    static void RepeatEver_25Hz();
    static void RepeatEver_1Hz();

    static std::atomic<int64_t> ms_last_distributed;
    static std::atomic<short> ms_distribution_enabled;
    static std::atomic<bool> ms_distribute_generic_broadcast;
    static std::atomic<int64_t> ms_last_received;     // microseconds
    static std::atomic<uint64_t> ms_last_received_at; // microsecond count at reception
    static std::atomic<int64_t> ms_last_reported;
    static std::atomic<int64_t> ms_timecode; // frames
    static std::atomic<int64_t> ms_fps;

    unsigned char payload[kPayloadSize] = {};

  private:
    static void Broadcast(long value);
};

// Repeats the time-code broadcast on behalf of scripts.
class CScriptTimeCtrl {
  public:
    static void Distribute(long value, bool force);
};

class NetDspComIpConfig {
  public:
    static constexpr unsigned char kMagic[4] = {0x23, 0xDF, 0x1A, 0x4B};
    static constexpr int kMagicAt = 0;
    static constexpr int kChecksumAt = 4;
    static constexpr int kLengthAt = 8; // the checksum covers this field on
    static constexpr int kCommandAt = 12;
    static constexpr int kArgument1At = 16;
    static constexpr int kArgument2At = 20;
    static constexpr int kArgument3At = 24;
    static constexpr int kPayloadSize = 28;
    // The sender's own identity in this protocol.
    static constexpr unsigned int kOwnSerial = 9876;

    enum eCommand : uint32_t { eCollect = 0, eAnnounce = 1, eSet = 2, eAck = 3, eNak = 4 };

    NetDspComIpConfig() = default;
    NetDspComIpConfig(const unsigned char* received, int n);

    // Fills the payload; returns the checksum as it lies on the wire (its
    // four bytes in memory are the wire bytes).
    unsigned int InitMsg(unsigned int command, unsigned int a1, unsigned int a2, unsigned int a3);
    // The library ignores IP-configuration commands.
    void HandleIncoming() const {}

    static void SendCollect();
    static void SendAnnounce();
    static void SendSet(unsigned int a1, unsigned int a2, unsigned int a3);
    static void SendAck(unsigned int a, unsigned int b);
    static void SendNak(unsigned int a, unsigned int b);
    static void SendMsgMySer(unsigned int command, unsigned int a, unsigned int b);
    static void SendMsg(unsigned int command, unsigned int a1, unsigned int a2, unsigned int a3);
    static void RepeatEver_25Hz();
    static void RepeatEver_1Hz() {}

    static std::atomic<int64_t> ms_next_announce_at; // tick, 0: none

    unsigned char payload[kPayloadSize] = {};
};

class NetDspComHandler {
  public:
    // Sends one whole datagram (header and payload) to the broadcast
    // address, port 8201, with timeout 0 and the given send flags; the
    // result is the number of bytes sent, or -1.
    using BroadcastFn = int (*)(const unsigned char* datagram, int length, unsigned int flags);

    // How long the facade waits for the first announcements after the start.
    static constexpr long kStartupWaitTicks = 150;
    // Longest single receive wait: the loop comes round at least this often
    // to look at the shutting-down flag, even where closing the socket does
    // not wake a waiting receive.
    static constexpr long kMaxReceiveWaitTicks = 100;
    static constexpr long kShutdownWaitTicks = 1000;
    static constexpr int kTaskPriority = 1;
    static constexpr uint32_t kTaskStackSize = 4096;
    static constexpr const char* kTaskName = "NDspCom Receiver";

    NetDspComHandler() = default;
    // Shutdown(); the socket handle goes with the object.
    virtual ~NetDspComHandler();
    NetDspComHandler(const NetDspComHandler&) = delete;
    NetDspComHandler& operator=(const NetDspComHandler&) = delete;

    // Starts discovery once: the UDP socket on port 8201 and the receive
    // task. With early set, a finished burst of very-fast collect requests
    // is started again. Later calls, also after Shutdown, do nothing.
    void InitOnce(bool early);
    // Ticks the facade may still wait for announcements after the start
    // (starting discovery first when needed): at most 150, and 0 for good
    // once that time has passed.
    long InitOnceWaitTime();
    // Sleeps out the rest of that wait.
    void WaitInitOnceFinished();
    // Closes the socket, which ends the receive task's wait, waits up to
    // 1000 ticks for the task to end, and shuts the registry for good.
    void Shutdown();

    // Entry of the receive task: runs ReceiveHandlerTask of the handler in
    // the task's user pointer.
    static void StaticReceiveHandlerTask(void* argument1, void* argument2);
    // Runs the collect schedule and handles every datagram received until
    // the shutting-down flag is set.
    void ReceiveHandlerTask();

    // Broadcasts the payload with the header of its type (flags 0x2000 when
    // toggle is true); true when all length + 16 bytes went out.
    bool Send(NetDspComMsg::eMsgType type, const void* payload, int length, bool toggle);

    // One datagram of n bytes received from source_address (host order):
    // the header test, then the handling of its type. The time code is
    // handled under the global lock, the name service without it.
    static void HandleDatagram(const unsigned char* datagram, int n, unsigned int source_address);

    static void RepeatEver_25Hz();
    static void RepeatEver_1Hz();

    // Builds the datagram and hands it to the broadcast function.
    static int Broadcast(NetDspComMsg::eMsgType type, const void* payload, int length,
                         unsigned int flags);
    // Replaces the broadcast function; returns the one before. Null
    // restores the default, which sends through the library's handler's
    // socket (nothing goes out before InitOnce made it).
    static BroadcastFn SetBroadcastFn(BroadcastFn fn);

    // Read and written by the facade's threads and the receive task.
    std::atomic<bool> initialised{false};
    std::atomic<int64_t> init_tick{0}; // tick of the start; 0 once the start-up wait is over
    LSocket socket;                    // used under the global lock, as every LSocket
    std::atomic<bool> shutting_down{false};
    std::atomic<Task*> receive_task{nullptr};

  private:
    // Sends a whole datagram through this handler's socket.
    int SendDatagram(const unsigned char* datagram, int length, unsigned int flags);
    // The default broadcast function: through the library's handler.
    static int SocketBroadcast(const unsigned char* datagram, int length, unsigned int flags);

    static std::atomic<BroadcastFn> ms_broadcast_fn;
};

// The library's discovery handler, built at load time after the registry.
extern NetDspComHandler net_dspcom_handler;
