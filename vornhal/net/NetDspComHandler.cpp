/*
 * Runs a UDP message service on kNetDspComPort that carries three kinds of payload: name service,
 * time code and IP configuration. NetDspComHandler owns the socket and a receive task. InitOnce
 * creates and binds the socket and starts the task, whose loop receives with a wait taken from the
 * name-service schedule and hands each datagram to the payload class chosen by its type. Outgoing
 * payloads go through Broadcast, which wraps them in a NetDspComMsg and passes them either to a
 * replaceable BroadcastFn or to the global handler's socket, aimed at the broadcast address. Each
 * payload class keeps its state in static atomics, some of them changed under Sem::ms_forbid_sem,
 * and the RepeatEver_* hooks age that state.
 */
#include "NetDspComHandler.h"

#include "Crc.h"
#include "DspNetNameRegistry.h"
#include "NetWireBytes.h"
#include "Random.h"
#include "Sem.h"
#include "SysTime.h"
#include "Task.h"

#include <algorithm>
#include <cstring>

namespace {

int64_t now_ticks() {
    return static_cast<int64_t>(GetSysTime().ticks());
}

uint64_t now_us() {
    return GetSysTimeUsWithResync(false);
}

// The bytes that arrived, at most size of them; the rest stays zero.
void copy_received(unsigned char* payload, int size, const unsigned char* received, int n) {
    if (!received || n < 1) return;
    std::memcpy(payload, received, static_cast<size_t>(std::min(n, size)));
}

// Flags of a broadcast alternating with every send: the generic broadcast
// when the toggle was false before.
unsigned int next_toggle_flags(std::atomic<bool>& toggle) {
    // The compare-exchange loop flips the toggle atomically, so concurrent senders alternate. For
    // example, starting from false, the first call gets kNetDspComGenericBroadcast and the second
    // gets 0.
    bool was = toggle.load();
    while (!toggle.compare_exchange_weak(was, !was)) {
    }
    return was ? 0 : kNetDspComGenericBroadcast;
}

} // namespace

// ---------------------------------------------------------------------------
// Name service

std::atomic<int64_t> NetDspComNameService::ms_vf_collect_requests_sent{5};
std::atomic<int64_t> NetDspComNameService::ms_collect_requests_sent{0};
std::atomic<int64_t> NetDspComNameService::ms_vf_announcements_sent{5};
std::atomic<int64_t> NetDspComNameService::ms_fast_announcements_sent{0};
std::atomic<int64_t> NetDspComNameService::ms_next_announcement_at{0};
std::atomic<short> NetDspComNameService::ms_shutting_down{0};
std::atomic<bool> NetDspComNameService::ms_collect_generic_broadcast{false};

NetDspComNameService::NetDspComNameService(const unsigned char* received, int n) {
    copy_received(payload, kPayloadSize, received, n);
}

void NetDspComNameService::InitMsg(unsigned int kind, unsigned int address,
                                   const unsigned char* name) {
    // The payload is zeroed first, so a name shorter than kNameSize is followed by zero bytes, and
    // a name of exactly kNameSize bytes has no terminator.
    std::memset(payload, 0, sizeof payload);
    put_be32(payload + kKindAt, kind);
    put_be32(payload + kFlagsAt, 0);
    put_be32(payload + kAddressAt, address);
    for (int i = 0; name && i < kNameSize && name[i]; ++i)
        payload[kNameAt + i] = name[i];
}

uint32_t NetDspComNameService::Kind() const {
    return get_be32(payload + kKindAt);
}

uint32_t NetDspComNameService::Flags() const {
    return get_be32(payload + kFlagsAt);
}

uint32_t NetDspComNameService::Address() const {
    return get_be32(payload + kAddressAt);
}

XAString<unsigned char> NetDspComNameService::Name() const {
    const unsigned char* name = payload + kNameAt;
    int n = 0;
    // The name ends at its first zero byte or at kNameSize, whichever comes first.
    while (n < kNameSize && name[n])
        ++n;
    return XAString<unsigned char>(name, n);
}

void NetDspComNameService::HandleIncoming(unsigned int source_address) const {
    const uint32_t kind = Kind();
    const uint32_t address = Address();
    switch (kind) {
    case eDeregistration:
        // Only the controller itself may take its entry away; anyone else's
        // claim just leaves the entry to expire.
        if (address != 0 && address == source_address) dsp_net_name_registry.Deregister(address);
        return;
    case eCollectRequest:
        // A collect request restarts the fast announcement cycle only once the previous cycle has
        // finished. Clearing the next time makes the next pass schedule afresh from NextDelay.
        if (ms_fast_announcements_sent >= kFastCycles) {
            ms_fast_announcements_sent = 0;
            ms_next_announcement_at = 0;
        }
        break;
    case eVeryFastCollectRequest:
        if (ms_vf_announcements_sent >= kBurstLength) {
            ms_vf_announcements_sent = 0;
            ms_next_announcement_at = 0;
        }
        break;
    case eAnnouncement:
        break;
    default:
        return;
    }
    // Announcements and both kinds of collect request enter the sender into the registry, unless
    // the address is 0.
    if (address != 0) dsp_net_name_registry.Update(Name().text(), address, Flags());
}

long NetDspComNameService::NextDelay() {
    // After ShutdownFinal, every pass waits kShuttingDownTicks.
    if (ms_shutting_down) return kShuttingDownTicks;
    long base;
    // The very fast pace lasts while either burst counter is below kBurstLength. The fast pace
    // lasts while collect requests or fast cycles remain; after that the slow pace applies.
    if (ms_vf_collect_requests_sent < kBurstLength || ms_vf_announcements_sent < kBurstLength)
        base = kVeryFastTicks;
    else if (ms_collect_requests_sent < kCollectRequests)
        base = kFastTicks;
    else if (ms_fast_announcements_sent < kFastCycles)
        base = kFastTicks;
    else
        base = kSlowTicks;
    // A random part from rnd(base / 2) is added so that controllers on the same network do not
    // send in step.
    return base + rnd(base / 2);
}

void NetDspComNameService::SendCollectRequest(uint32_t kind) {
    NetDspComNameService request;
    request.InitMsg(kind, 0, nullptr);
    NetDspComHandler::Broadcast(NetDspComMsg::eMsgNameService, request.payload, kPayloadSize,
                                next_toggle_flags(ms_collect_generic_broadcast));
}

long NetDspComNameService::HandleAnnouncements(long now) {
    const int64_t vc = ms_vf_collect_requests_sent;
    int64_t kind = -1;
    // The first kBurstLength passes send very fast collect requests and the next kCollectRequests
    // passes send plain ones; after that a pass sends none.
    if (vc < kBurstLength) {
        ms_vf_collect_requests_sent = vc + 1;
        kind = eVeryFastCollectRequest;
    } else if (ms_collect_requests_sent < kCollectRequests) {
        ++ms_collect_requests_sent;
        kind = eCollectRequest;
    }
    if (!ms_shutting_down) {
        if (ms_vf_announcements_sent < kBurstLength)
            ++ms_vf_announcements_sent;
        else if (vc >= kBurstLength && ms_fast_announcements_sent < kFastCycles)
            ++ms_fast_announcements_sent;
    }
    if (kind >= 0) SendCollectRequest(static_cast<uint32_t>(kind));
    const long delay = NextDelay();
    // The next due time is stored here; the receive loop compares it with the current time on each
    // pass.
    ms_next_announcement_at = now + delay;
    return delay;
}

long NetDspComNameService::NextHandleAnnouncementsDelay(long now) {
    const int64_t at = ms_next_announcement_at;
    if (at != 0) return static_cast<long>(at - now);
    const long delay = NextDelay();
    ms_next_announcement_at = now + delay;
    return delay;
}

long NetDspComNameService::NextPassWait(long now) {
    const int64_t at = ms_next_announcement_at;
    if (at == 0) return NextHandleAnnouncementsDelay(now);
    // A due or overdue pass runs now and returns the delay to the one after it.
    if (at - now <= 0) return HandleAnnouncements(now);
    return static_cast<long>(at - now);
}

void NetDspComNameService::SendAnnouncement(short send, short, short very_fast) {
    // Sends only a collect request; the second argument is not used.
    if (send) SendCollectRequest(very_fast ? eVeryFastCollectRequest : eCollectRequest);
}

void NetDspComNameService::EarlyTriggerVFCollectRequests() {
    // A burst still in progress is left alone. Clearing the time does not send at once, it lets
    // the next pass reschedule at the very fast pace.
    if (ms_vf_collect_requests_sent >= kBurstLength) {
        ms_vf_collect_requests_sent = 0;
        ms_next_announcement_at = 0;
    }
}

void NetDspComNameService::ShutdownFinal() {
    // Besides the slow fixed pace, this stops the announcement counters in HandleAnnouncements
    // from advancing.
    ms_shutting_down = -1;
    ms_fast_announcements_sent = 0;
    ms_next_announcement_at = 0;
}

// ---------------------------------------------------------------------------
// Time code

std::atomic<int64_t> NetDspComTimecode::ms_last_distributed{-1};
std::atomic<short> NetDspComTimecode::ms_distribution_enabled{0};
std::atomic<bool> NetDspComTimecode::ms_distribute_generic_broadcast{false};
std::atomic<int64_t> NetDspComTimecode::ms_last_received{-1};
std::atomic<uint64_t> NetDspComTimecode::ms_last_received_at{0};
std::atomic<int64_t> NetDspComTimecode::ms_last_reported{-1};
// kNoTimecode is assumed to be this initial value; RepeatEver_1Hz compares against it.
std::atomic<int64_t> NetDspComTimecode::ms_timecode{0xFFFFFFFFu};
std::atomic<int64_t> NetDspComTimecode::ms_fps{25};

NetDspComTimecode::NetDspComTimecode(const unsigned char* received, int n) {
    copy_received(payload, kPayloadSize, received, n);
}

void NetDspComTimecode::InitMsg(long value) {
    put_be32(payload + kRateAt, 0);
    put_be32(payload + kReservedAt, 0);
    put_be32(payload + kValueAt, static_cast<uint32_t>(value));
}

uint32_t NetDspComTimecode::RateCode() const {
    return get_be32(payload + kRateAt);
}

uint32_t NetDspComTimecode::Value() const {
    return get_be32(payload + kValueAt);
}

void NetDspComTimecode::HandleIncomingInterrupt() const {
    struct Rate {
        uint32_t code;
        int64_t us_numerator; // microseconds = value * numerator / denominator
        int64_t us_denominator;
        int64_t frame_limit; // 100 hours of frames; 0: none
        int64_t fps;         // 0: unchanged
    };
    static constexpr Rate kRates[] = {
        {0, 40000, 1, 9000000, 25},     {25, 40000, 1, 9000000, 25},
        {24, 1000000, 24, 8640000, 24}, {30, 1000000, 30, 10800000, 30},
        {50, 20000, 1, 18000000, 50},   {60, 1000000, 60, 21600000, 60},
        {100, 10000, 1, 36000000, 100}, {kRateMilliseconds, 1000, 1, 0, 0},
    };
    const uint32_t code = RateCode();
    const uint32_t value = Value();
    for (const Rate& r : kRates) {
        // An unknown rate code leaves all received state as it was.
        if (r.code != code) continue;
        ms_last_received_at = now_us();
        // The value is converted to microseconds by the rate's fraction. For example, code 25 with
        // value 100 gives 100 * 40000 / 1 = 4,000,000, and code 24 with value 48 gives 48 *
        // 1000000 / 24 = 2,000,000.
        ms_last_received = static_cast<int64_t>(value) * r.us_numerator / r.us_denominator;
        // The frame count and rate are updated only for a frame-based rate and only within its
        // limit, or for the no-time-code marker. The millisecond rate updates just the microsecond
        // value.
        if (r.frame_limit != 0 && (value < r.frame_limit || value == kNoTimecode)) {
            ms_timecode = value;
            ms_fps = r.fps;
        }
        return;
    }
}

void NetDspComTimecode::Broadcast(long value) {
    NetDspComTimecode msg;
    msg.InitMsg(value);
    NetDspComHandler::Broadcast(NetDspComMsg::eMsgTimecode, msg.payload, kPayloadSize,
                                next_toggle_flags(ms_distribute_generic_broadcast));
}

void NetDspComTimecode::Distribute(long value, bool force) {
    // Once distribution is enabled, a repeat of the last value is not sent again unless forced.
    if (ms_distribution_enabled && !force && value == ms_last_distributed) return;
    ms_distribution_enabled = -1;
    ms_last_distributed = value;
    Broadcast(value);
}

void NetDspComTimecode::DisableDistribution() {
    if (!ms_distribution_enabled) return;
    // Resetting the last value makes the next Distribute send even the same value; the
    // no-time-code marker goes out once before distribution stops.
    ms_last_distributed = -1;
    Broadcast(static_cast<long>(kNoTimecode));
    ms_distribution_enabled = 0;
}

long NetDspComTimecode::LastReceived() {
    const int64_t received = ms_last_received;
    ms_last_reported = received;
    // Negative values below -1 are reported as -1.
    return received < -1 ? -1 : static_cast<long>(received);
}

long NetDspComTimecode::LastReceived25() {
    const int64_t received = ms_last_received;
    ms_last_reported = received;
    // Converts microseconds to 25 fps frames; for example, 4,000,000 / 40000 = 100.
    return received < 0 ? -1 : static_cast<long>(received / 40000);
}

void NetDspComTimecode::LastReceived(long& frames, long& rate) {
    SemLock global(Sem::ms_forbid_sem);
    frames = static_cast<long>(ms_timecode);
    rate = static_cast<long>(ms_fps);
}

void NetDspComTimecode::RepeatEver_25Hz() {
    // The unlocked compare avoids taking the global lock when nothing has changed.
    if (ms_last_reported == ms_last_received) return;
    SemLock global(Sem::ms_forbid_sem);
    ms_last_reported = ms_last_received.load();
}

void NetDspComTimecode::RepeatEver_1Hz() {
    // When everything is already reset, the check ends early.
    if (ms_last_reported == -1 && ms_timecode == kNoTimecode) return;
    const uint64_t now = now_us();
    // A time code older than one second (1,000,000 µs) is dropped. The received time is set to now
    // so the next reset waits another second.
    if (now - ms_last_received_at <= 1000000) return;
    SemLock global(Sem::ms_forbid_sem);
    ms_last_received = -1;
    ms_last_reported = -1;
    ms_last_received_at = now;
    ms_timecode = kNoTimecode;
}

void CScriptTimeCtrl::Distribute(long value, bool force) {
    NetDspComTimecode::Distribute(value, force);
}

// ---------------------------------------------------------------------------
// IP configuration

std::atomic<int64_t> NetDspComIpConfig::ms_next_announce_at{0};

NetDspComIpConfig::NetDspComIpConfig(const unsigned char* received, int n) {
    copy_received(payload, kPayloadSize, received, n);
}

unsigned int NetDspComIpConfig::InitMsg(unsigned int command, unsigned int a1, unsigned int a2,
                                        unsigned int a3) {
    std::memcpy(payload + kMagicAt, kMagic, sizeof kMagic);
    put_be32(payload + kLengthAt, kPayloadSize);
    put_be32(payload + kCommandAt, command);
    put_be32(payload + kArgument1At, a1);
    put_be32(payload + kArgument2At, a2);
    put_be32(payload + kArgument3At, a3);
    // The CRC covers the bytes from kLengthAt to the end of the payload. The checksum is returned
    // as its raw wire bytes, so its numeric value depends on host byte order.
    put_be32(payload + kChecksumAt, compute_crc32(payload + kLengthAt, kPayloadSize - kLengthAt));
    unsigned int wire;
    std::memcpy(&wire, payload + kChecksumAt, sizeof wire);
    return wire;
}

void NetDspComIpConfig::SendMsg(unsigned int command, unsigned int a1, unsigned int a2,
                                unsigned int a3) {
    NetDspComIpConfig msg;
    msg.InitMsg(command, a1, a2, a3);
    NetDspComHandler::Broadcast(NetDspComMsg::eMsgIpConfig, msg.payload, kPayloadSize,
                                kNetDspComGenericBroadcast);
}

void NetDspComIpConfig::SendCollect() {
    SendMsg(eCollect, 0, 0, 0);
}

void NetDspComIpConfig::SendAnnounce() {
    SendMsg(eAnnounce, kOwnSerial, 0x01020304u, 0x05060708u);
}

void NetDspComIpConfig::SendSet(unsigned int a1, unsigned int a2, unsigned int a3) {
    SendMsg(eSet, a1, a2, a3);
}

void NetDspComIpConfig::SendAck(unsigned int a, unsigned int b) {
    SendMsg(eAck, kOwnSerial, a, b);
}

void NetDspComIpConfig::SendNak(unsigned int a, unsigned int b) {
    SendMsg(eNak, kOwnSerial, a, b);
}

void NetDspComIpConfig::SendMsgMySer(unsigned int command, unsigned int a, unsigned int b) {
    SendMsg(command, kOwnSerial, a, b);
}

void NetDspComIpConfig::RepeatEver_25Hz() {
    SemLock global(Sem::ms_forbid_sem);
    const int64_t at = ms_next_announce_at;
    // A time of 0 means no announcement is scheduled; a due one is cleared before sending so that
    // it goes out once.
    if (at == 0 || now_ticks() - at < 0) return;
    ms_next_announce_at = 0;
    SendAnnounce();
}

// ---------------------------------------------------------------------------
// Handler

std::atomic<NetDspComHandler::BroadcastFn> NetDspComHandler::ms_broadcast_fn{nullptr};

NetDspComHandler::~NetDspComHandler() {
    Shutdown();
}

void NetDspComHandler::InitOnce(bool early) {
    // The unlocked check makes repeated calls cheap; the second check under the lock keeps two
    // first calls from both setting up.
    if (initialised) return;
    SemLock global(Sem::ms_forbid_sem);
    if (initialised) return;
    if (early) NetDspComNameService::EarlyTriggerVFCollectRequests();
    // Failures are not looked at: an unbound socket still sends, it only
    // hears nothing on port 8201.
    socket.Create(IpProto_UDP, 0);
    socket.Bind(0, kNetDspComPort);
    // The new thread takes the global lock before it runs its entry, so the
    // user pointer is in place by then.
    Task* task = Task::CreateTask(kTaskName, kTaskPriority, &StaticReceiveHandlerTask,
                                  kTaskStackSize, nullptr, nullptr);
    task->user = this;
    receive_task = task;
    const int64_t now = now_ticks();
    // The start tick before the flag: whoever sees the handler initialised
    // also sees when the start-up wait ends.
    init_tick = now != 0 ? now : 1;
    initialised = true;
}

long NetDspComHandler::InitOnceWaitTime() {
    if (!initialised) InitOnce(true);
    if (init_tick == 0) return 0;
    SemLock global(Sem::ms_forbid_sem);
    const int64_t start = init_tick;
    if (start == 0) return 0;
    // For example, with a start tick of 1000 and a current tick of 1150, left is 1000 +
    // kStartupWaitTicks - 1150. Once that falls below 1, the wait is over for good and init_tick
    // is cleared.
    const int64_t left = start + kStartupWaitTicks - now_ticks();
    if (left < 1) {
        init_tick = 0;
        return 0;
    }
    return static_cast<long>(std::min<int64_t>(left, kStartupWaitTicks));
}

void NetDspComHandler::WaitInitOnceFinished() {
    const long t = InitOnceWaitTime();
    if (t <= 0) return;
    SleepRel(t);
    // After one full wait, later calls return at once.
    init_tick = 0;
}

void NetDspComHandler::Shutdown() {
    SemLock global(Sem::ms_forbid_sem);
    shutting_down = true;
    // Closing shuts the descriptor down first, which ends a receive that is
    // waiting on it; the task then sees the flag.
    socket.Close(0, -1);
    // The receive task clears receive_task itself on its way out; the wait is bounded by
    // kShutdownWaitTicks.
    if (Task* task = receive_task) task->WaitForTaskToDie(kShutdownWaitTicks);
    dsp_net_name_registry.Shutdown();
}

void NetDspComHandler::StaticReceiveHandlerTask(void*, void*) {
    Task* self = Task::FindTask(nullptr);
    // The handler comes from the running task's user pointer, set in InitOnce; without one the
    // task simply ends.
    if (auto* handler = static_cast<NetDspComHandler*>(self ? self->user : nullptr))
        handler->ReceiveHandlerTask();
}

void NetDspComHandler::ReceiveHandlerTask() {
    // Zeroed once; each datagram is handled by its received length only.
    unsigned char buffer[NetDspComMsg::kMaxSize] = {};
    while (!shutting_down) {
        long wait = NetDspComNameService::NextPassWait(static_cast<long>(now_ticks()));
        // The next pass works the remaining wait out afresh, so a shorter
        // receive wait leaves the schedule as it is.
        wait = std::max(1L, std::min(wait, kMaxReceiveWaitTicks));
        unsigned int source = 0;
        IpPort port = 0;
        const int n = socket.ReceiveFrom(buffer, NetDspComMsg::kHeaderSize, NetDspComMsg::kMaxSize,
                                         wait, 0, source, port);
        // A receive that timed out, failed or was shorter than a header is ignored, and the loop
        // goes on.
        if (n >= NetDspComMsg::kHeaderSize) HandleDatagram(buffer, n, source);
    }
    SemLock global(Sem::ms_forbid_sem);
    receive_task = nullptr;
}

NetDspComHandler::BroadcastFn NetDspComHandler::SetBroadcastFn(BroadcastFn fn) {
    // Returns the previous function, so a caller can put it back later; nullptr restores sending
    // on the socket.
    return ms_broadcast_fn.exchange(fn);
}

int NetDspComHandler::SendDatagram(const unsigned char* datagram, int length, unsigned int flags) {
    return socket.SendTo(datagram, length, 0, flags, kNetDspComBroadcastAddress, kNetDspComPort);
}

int NetDspComHandler::SocketBroadcast(const unsigned char* datagram, int length,
                                      unsigned int flags) {
    // Static broadcasts always go through the global handler's socket, not through any particular
    // handler object.
    return net_dspcom_handler.SendDatagram(datagram, length, flags);
}

int NetDspComHandler::Broadcast(NetDspComMsg::eMsgType type, const void* payload, int length,
                                unsigned int flags) {
    NetDspComMsg msg;
    // A message that InitMsg rejects, for example a payload too large, sends nothing and returns
    // -1.
    if (!msg.InitMsg(type, payload, length)) return -1;
    BroadcastFn fn = ms_broadcast_fn.load();
    return fn ? fn(msg.Data(), msg.Size(), flags) : SocketBroadcast(msg.Data(), msg.Size(), flags);
}

bool NetDspComHandler::Send(NetDspComMsg::eMsgType type, const void* payload, int length,
                            bool toggle) {
    NetDspComMsg msg;
    if (!msg.InitMsg(type, payload, length)) return false;
    const unsigned int flags = toggle ? kNetDspComGenericBroadcast : 0;
    BroadcastFn fn = ms_broadcast_fn.load();
    const int sent =
        fn ? fn(msg.Data(), msg.Size(), flags) : SendDatagram(msg.Data(), msg.Size(), flags);
    // True only when the whole message, header included, was accepted.
    return sent == msg.Size();
}

void NetDspComHandler::HandleDatagram(const unsigned char* datagram, int n,
                                      unsigned int source_address) {
    uint32_t type;
    const unsigned char* payload;
    int payload_bytes;
    // Datagrams that do not parse are dropped silently.
    if (!NetDspComMsg::Parse(datagram, n, type, payload, payload_bytes)) return;
    switch (type) {
    case NetDspComMsg::eMsgTimecode: {
        NetDspComTimecode timecode(payload, payload_bytes);
        // Only time-code handling runs under the global lock; the other two kinds are handled
        // without it.
        SemLock global(Sem::ms_forbid_sem);
        timecode.HandleIncomingInterrupt();
        break;
    }
    case NetDspComMsg::eMsgNameService:
        NetDspComNameService(payload, payload_bytes).HandleIncoming(source_address);
        break;
    case NetDspComMsg::eMsgIpConfig:
        NetDspComIpConfig(payload, payload_bytes).HandleIncoming();
        break;
    default:
        break;
    }
}

void NetDspComHandler::RepeatEver_25Hz() {
    NetDspComTimecode::RepeatEver_25Hz();
    NetDspComIpConfig::RepeatEver_25Hz();
}

void NetDspComHandler::RepeatEver_1Hz() {
    NetDspComTimecode::RepeatEver_1Hz();
}
