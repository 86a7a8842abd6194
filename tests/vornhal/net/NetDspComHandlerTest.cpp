// The discovery protocol without sockets: the datagram function with its
// header test and payload handling, the collect-request schedule on a
// simulated clock (with and without the system looping broadcasts back),
// the time code's rates and limits, and the exact bytes of every datagram
// the library sends.
#include <gtest/gtest.h>

#include "DspNetNameRegistry.h"
#include "HexVectors.h"
#include "NetDspComHandler.h"
#include "NetWireBytes.h"
#include "SysTime.h"

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The vector file is loaded on first use only, and every test shares the one HexVectors through
// this function-local static.
const HexVectors& vectors() {
    static const HexVectors v("discovery_vectors.hex");
    return v;
}

// Sender addresses are passed to HandleDatagram as plain integers; kDsp5 is the address the
// deregistration cases preset their Dsp5 entry with.
constexpr unsigned int kLoopback = 0x7F000001;
constexpr unsigned int kDsp5 = 0x7F000005;

// One captured datagram, with the flags argument the library passed along with it.
struct Sent {
    Bytes bytes;
    unsigned int flags;
};

// Every access to g_sent, in record and in take_sent, goes through g_sent_lock.
std::mutex g_sent_lock;
std::vector<Sent> g_sent;
// When nonzero, record returns this value instead of the length, so tests can make a send look
// short (10) or failed (-1).
int g_sink_result = 0; // 0: all bytes go out

// Installed as the broadcast function in SetUp. It copies exactly length bytes, so the captures
// hold what was passed at the moment of the call.
int record(const unsigned char* datagram, int length, unsigned int flags) {
    std::lock_guard<std::mutex> hold(g_sent_lock);
    g_sent.push_back({Bytes(datagram, datagram + length), flags});
    return g_sink_result ? g_sink_result : length;
}

// std::exchange hands back everything captured and leaves an empty vector. Each call therefore
// sees only what was sent since the previous call, and SetUp uses it to drop leftovers.
std::vector<Sent> take_sent() {
    std::lock_guard<std::mutex> hold(g_sent_lock);
    return std::exchange(g_sent, {});
}

// Empties the registry one entry at a time. A fresh copy is taken after each Deregister because
// the copy is a snapshot that does not shrink.
void clear_registry() {
    DspNetNameRegistry::ms_shutdown = false;
    for (;;) {
        auto copy = dsp_net_name_registry.GetCopyOfRegisteredNames();
        if (copy.count() == 0) return;
        dsp_net_name_registry.Deregister(copy[0].address);
    }
}

// The registry as (name, address) pairs in registry order, so EXPECT_EQ compares the contents and
// the order. Names are read as NUL-terminated strings.
std::vector<std::pair<std::string, unsigned int>> registry() {
    auto copy = dsp_net_name_registry.GetCopyOfRegisteredNames();
    std::vector<std::pair<std::string, unsigned int>> out;
    for (int i = 0; i < copy.count(); ++i)
        out.emplace_back(reinterpret_cast<const char*>(copy[i].name.text()), copy[i].address);
    return out;
}

// The name-service counters as a fresh library has them right after its
// first start (the burst of very-fast requests is due).
void reset_schedule() {
    NetDspComNameService::ms_vf_collect_requests_sent = 0;
    NetDspComNameService::ms_collect_requests_sent = 0;
    // The very-fast announcement counter starts at 5. The incoming-request test shows that a
    // very-fast collect request resets this counter to 0.
    NetDspComNameService::ms_vf_announcements_sent = 5;
    NetDspComNameService::ms_fast_announcements_sent = 0;
    // Due time 0 is also the value an incoming collect request sets. run_schedule does not count a
    // pass that started with due time 0 as a cycle.
    NetDspComNameService::ms_next_announcement_at = 0;
    NetDspComNameService::ms_shutting_down = 0;
    NetDspComNameService::ms_collect_generic_broadcast = false;
}

// -1 marks "no value" for the distributed, received and reported times. 0xFFFFFFFF is the time
// code that ageing leaves behind, and 25 is the rate that rate 0 maps to.
void reset_timecode() {
    NetDspComTimecode::ms_last_distributed = -1;
    NetDspComTimecode::ms_distribution_enabled = 0;
    NetDspComTimecode::ms_distribute_generic_broadcast = false;
    NetDspComTimecode::ms_last_received = -1;
    NetDspComTimecode::ms_last_received_at = 0;
    NetDspComTimecode::ms_last_reported = -1;
    NetDspComTimecode::ms_timecode = 0xFFFFFFFFu;
    NetDspComTimecode::ms_fps = 25;
}

// All of this state is static in the library. Each test therefore starts with the recorder
// installed, full-length sends, no captures, an empty registry and reset schedule and time code
// counters.
class Discovery : public testing::Test {
  protected:
    void SetUp() override {
        NetDspComHandler::SetBroadcastFn(record);
        g_sink_result = 0;
        take_sent();
        clear_registry();
        reset_schedule();
        reset_timecode();
    }
    void TearDown() override {
        // Removes the recorder. The last test shows that Send then returns false.
        NetDspComHandler::SetBroadcastFn(nullptr);
        clear_registry();
    }
};

// The vector's size is passed as int. source is the sender's address as an integer.
void handle(const Bytes& d, unsigned int source) {
    NetDspComHandler::HandleDatagram(d.data(), static_cast<int>(d.size()), source);
}

// ---------------------------------------------------------------------------
// The datagram function

TEST_F(Discovery, DatagramTable) {
    // Reference announcement: a 16-byte header (type at 0, version at 4, reserved at 8, payload
    // length at 12) and a 48-byte payload (kind at 16, address at 24, a 32-byte name at 28).
    const Bytes announce = vectors().bytes("announcement_dsp1");
    // Overwrites bytes from offset at onward in a copy, so the reference datagram is never
    // changed.
    auto with = [&](Bytes d, int at, std::initializer_list<unsigned char> bytes) {
        for (unsigned char b : bytes)
            d[static_cast<size_t>(at++)] = b;
        return d;
    };
    // Truncates a copy to n bytes.
    auto cut = [](Bytes d, size_t n) {
        d.resize(n);
        return d;
    };
    // Writes v big-endian at offset at in a copy. This is how header and payload words are
    // altered.
    auto set32 = [](Bytes d, int at, uint32_t v) {
        put_be32(d.data() + at, v);
        return d;
    };
    // Fills all 32 name bytes (offsets 28 to 59) with A to Z and then A to F, since i = 26 gives
    // 'A' again. No NUL is left inside the payload.
    Bytes long_name = announce;
    for (int i = 0; i < 32; ++i)
        long_name[28 + static_cast<size_t>(i)] = static_cast<unsigned char>('A' + i % 26);
    // 30 bytes with header length 14. The payload covers the kind, the address at 24..27 and two
    // name bytes at 28..29, so the name reads "Ds".
    Bytes short_payload = set32(cut(announce, 16 + 14), 12, 14); // name cut after "Ds"
    Bytes dereg = vectors().bytes("deregistration_loopback");
    // Collect requests with a nonzero address at offset 24. The first cases show the reference
    // requests have address 0 there.
    Bytes collect_from_host = set32(vectors().bytes("collect_request"), 24, 0x0A000009);
    Bytes vf_collect_from_host =
        set32(vectors().bytes("collect_request_very_fast"), 24, 0x0A00000A);

    using Registry = std::vector<std::pair<std::string, unsigned int>>;
    // Expected registry contents after each case. The address for dsp1 is the one carried at
    // offset 24 of the announcement.
    const Registry dsp1 = {{"Dsp1", 0xC0A80114}};
    const Registry dsp5 = {{"Dsp5", kDsp5}};
    // preset_dsp5 makes the case start with the Dsp5 entry, so deregistration can be observed.
    struct Case {
        const char* name;
        Bytes datagram;
        unsigned int source;
        bool preset_dsp5; // the registry holds Dsp5 at 127.0.0.5 before
        Registry after;
    } cases[] = {
        {"a whole announcement", announce, kLoopback, false, dsp1},
        {"15 bytes", cut(announce, 15), kLoopback, false, {}},
        {"header only, length 48", cut(announce, 16), kLoopback, false, {}},
        {"length beyond the data", set32(announce, 12, 49), kLoopback, false, {}},
        {"length 0xFFFFFFF0 does not wrap", set32(announce, 12, 0xFFFFFFF0u), kLoopback, false, {}},
        {"length 0xFFFFFFFF", set32(announce, 12, 0xFFFFFFFFu), kLoopback, false, {}},
        {"reserved 2 is dropped", set32(announce, 8, 2), kLoopback, false, {}},
        {"reserved 1 is taken", set32(announce, 8, 1), kLoopback, false, dsp1},
        {"version 7 is taken", set32(announce, 4, 7), kLoopback, false, dsp1},
        {"length 0 with the whole payload", set32(announce, 12, 0), kLoopback, false, dsp1},
        {"a short payload reads as zero-filled",
         short_payload,
         kLoopback,
         false,
         {{"Ds", 0xC0A80114}}},
        {"the payload ends before the address",
         set32(cut(announce, 16 + 8), 12, 8),
         kLoopback,
         false,
         {}},
        {"the address cut in two reads as zero-filled",
         set32(cut(announce, 16 + 10), 12, 10),
         kLoopback,
         false,
         {{"", 0xC0A80000}}},
        {"a 32-byte name without terminator",
         long_name,
         kLoopback,
         false,
         {{"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", 0xC0A80114}}},
        {"address 0 changes nothing", set32(announce, 24, 0), kLoopback, false, {}},
        {"kind 4 is ignored", set32(announce, 16, 4), kLoopback, false, {}},
        {"kind 1 from another sender leaves the entry", dereg, kLoopback, true, dsp5},
        {"kind 1 from the controller itself removes it", dereg, kDsp5, true, {}},
        {"kind 1 with address 0", set32(dereg, 24, 0), 0, true, dsp5},
        {"a collect request with an address registers that host",
         collect_from_host,
         kLoopback,
         false,
         {{"", 0x0A000009}}},
        {"a very-fast collect request too",
         vf_collect_from_host,
         kLoopback,
         false,
         {{"", 0x0A00000A}}},
        {"our own collect request", vectors().bytes("collect_request"), kLoopback, false, {}},
        {"IP configuration has no effect",
         vectors().bytes("ipconfig_announce"),
         kLoopback,
         false,
         {}},
        {"an unknown type", set32(announce, 0, 9), kLoopback, false, {}},
        {"trailing bytes after the payload", with(announce, 0, {0, 0, 0, 2}), kLoopback, false,
         dsp1},
    };
    // Each case starts from an empty registry. Together they show the header rules: under 16
    // bytes, a length beyond the data, reserved 2 or address 0 are dropped, while reserved 1,
    // version 7 and length 0 are accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_registry();
        // Registers Dsp5 at kDsp5 directly. The third argument is passed as 0.
        if (c.preset_dsp5)
            dsp_net_name_registry.Update(reinterpret_cast<const unsigned char*>("Dsp5"), kDsp5, 0);
        handle(c.datagram, c.source);
        EXPECT_EQ(registry(), c.after);
    }
    // A second announcement of the same name and address only refreshes.
    clear_registry();
    handle(announce, kLoopback);
    // The second announcement differs only in the letter case of the name. One entry remains,
    // still spelled "Dsp1".
    handle(with(announce, 28, {'D', 'S', 'P', '1'}), kLoopback);
    EXPECT_EQ(registry(), dsp1);
    // A datagram too short for its name is never completed from the one before.
    handle(short_payload, kLoopback);
    // "Ds" at the same address becomes a second entry, so entries are not keyed by address alone.
    EXPECT_EQ(registry(), (Registry{{"Dsp1", 0xC0A80114}, {"Ds", 0xC0A80114}}));
}

// Has no assertions and passes if nothing crashes. It tries every prefix length from 0, each byte
// set to five edge values, and a negative length.
TEST_F(Discovery, DatagramsDoNotCrashOnAnyLengthOrByte) {
    const Bytes base = vectors().bytes("announcement_dsp1");
    for (size_t n = 0; n <= base.size(); ++n) {
        Bytes d(base.begin(), base.begin() + static_cast<long>(n));
        // For length 0 a null pointer is passed rather than the data pointer of an empty vector.
        NetDspComHandler::HandleDatagram(n ? d.data() : nullptr, static_cast<int>(n), kLoopback);
    }
    for (size_t i = 0; i < base.size(); ++i)
        for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            Bytes d = base;
            d[i] = static_cast<unsigned char>(v);
            handle(d, kLoopback);
        }
    NetDspComHandler::HandleDatagram(base.data(), -5, kLoopback);
}

// Collect requests from elsewhere change the timing, never the sending;
// those with address 0 (our own, looped back) count the same.
TEST_F(Discovery, IncomingCollectRequestsRestartTheFastCycles) {
    const Bytes collect = vectors().bytes("collect_request");
    const Bytes very_fast = vectors().bytes("collect_request_very_fast");
    // Counters at 5 mean both fast cycles have completed. The due time is set to a nonzero value
    // to see whether a request clears it.
    NetDspComNameService::ms_fast_announcements_sent = 5;
    NetDspComNameService::ms_vf_announcements_sent = 5;
    NetDspComNameService::ms_next_announcement_at = 1234;
    // Source 0 is the case the comment above describes: our own request looped back.
    handle(collect, 0);
    // An ordinary collect request resets only the fast counter. The due time goes to 0, so the
    // next pass acts at once.
    EXPECT_EQ(NetDspComNameService::ms_fast_announcements_sent, 0);
    EXPECT_EQ(NetDspComNameService::ms_vf_announcements_sent, 5);
    EXPECT_EQ(NetDspComNameService::ms_next_announcement_at, 0);

    NetDspComNameService::ms_next_announcement_at = 1234;
    // The fast counter is 0 after the first request, so a repeat changes nothing. Only a completed
    // cycle is restarted.
    handle(collect, 0); // the counter is below 5 now: no change
    EXPECT_EQ(NetDspComNameService::ms_next_announcement_at, 1234);
    handle(very_fast, kLoopback);
    EXPECT_EQ(NetDspComNameService::ms_vf_announcements_sent, 0);
    EXPECT_EQ(NetDspComNameService::ms_next_announcement_at, 0);
    // Incoming requests cause no sends. Address 0 in them registers nothing.
    EXPECT_TRUE(take_sent().empty());
    EXPECT_TRUE(registry().empty());
}

// ---------------------------------------------------------------------------
// The schedule

struct Cycle {
    // Tick of the pass that was due. The kind is read from the sent datagram, or -1 if none was
    // sent.
    long at;
    int kind; // -1: nothing sent
};

// Runs the receive loop's passes on a simulated clock from tick 0 until
// `until`, jumping to each wake-up. With loop_back, every broadcast also
// arrives at once, as the system hands it back to the handler's socket.
std::vector<Cycle> run_schedule(long until, bool loop_back,
                                const std::vector<std::pair<long, Bytes>>& incoming = {}) {
    std::vector<Cycle> cycles;
    size_t next_incoming = 0;
    long now = 0;
    while (now <= until) {
        // The due time is read before NextPassWait because the pass may reschedule. A pass counts
        // as a cycle only if it was nonzero and reached.
        const int64_t at = NetDspComNameService::ms_next_announcement_at;
        // Runs one pass at now and returns the ticks until the next one. A wait of 0 or less would
        // stall the simulated clock.
        long wait = NetDspComNameService::NextPassWait(now);
        EXPECT_GT(wait, 0);
        std::vector<Sent> sent = take_sent();
        EXPECT_LE(sent.size(), 1u);
        if (at != 0 && at <= now)
            cycles.push_back({now, sent.empty() ? -1 : int(get_be32(sent[0].bytes.data() + 16))});
        if (loop_back && !sent.empty()) {
            handle(sent[0].bytes, kLoopback);
            // The echo is handled and the pass is repeated at the same tick, without advancing
            // now.
            continue; // the receive returns at once; the next pass is now
        }
        // A scheduled incoming datagram that arrives before the next wake-up ends the wait early.
        // The clock jumps to its time and the pass runs there.
        if (next_incoming < incoming.size() && incoming[next_incoming].first < now + wait) {
            now = incoming[next_incoming].first;
            handle(incoming[next_incoming].second, 0x0A000063);
            ++next_incoming;
            continue;
        }
        // Nothing arrives before the wake-up, so the whole wait elapses.
        now += wait;
    }
    return cycles;
}

// Checks kinds and gaps: each expected step is (kind, least gap, most gap)
// from the cycle before (from tick 0 for the first).
struct Step {
    int kind;
    long min_gap, max_gap;
};

// ASSERT stops the test if too few cycles occurred; cycles beyond the expected steps are ignored.
// Each gap is measured from the previous cycle.
void expect_cycles(const std::vector<Cycle>& cycles, const std::vector<Step>& steps) {
    ASSERT_GE(cycles.size(), steps.size());
    long before = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i + 1) + " at " + std::to_string(cycles[i].at));
        EXPECT_EQ(cycles[i].kind, steps[i].kind);
        EXPECT_GE(cycles[i].at - before, steps[i].min_gap);
        EXPECT_LE(cycles[i].at - before, steps[i].max_gap);
        before = cycles[i].at;
    }
}

// Kinds: 3 for a very-fast collect request, 2 for an ordinary one, -1 for a silent cycle. Ticks
// are 10 ms, so the gaps are 200 to 290 ms, 1 to 1.49 s and 20 to 29.99 s.
const Step kVeryFast = {3, 20, 29};
const Step kCollect = {2, 100, 149};
const Step kFastSilent = {-1, 100, 149};
const Step kSlowSilent = {-1, 2000, 2999};

// Expected: five very-fast requests, three ordinary ones, two silent fast cycles, then slow
// cycles. Twenty rounds cover the random spread of the gaps.
TEST_F(Discovery, ScheduleOfAFreshStart) {
    for (int round = 0; round < 20; ++round) { // rnd varies the gaps
        SCOPED_TRACE(round);
        reset_schedule();
        std::vector<Cycle> cycles = run_schedule(12000, false);
        expect_cycles(cycles,
                      {kVeryFast, kVeryFast, kVeryFast, kVeryFast, kVeryFast, kCollect, kCollect,
                       kCollect, kFastSilent, kFastSilent, kSlowSilent, kSlowSilent});
    }
}

TEST_F(Discovery, ScheduleWithBroadcastsLoopedBack) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        reset_schedule();
        std::vector<Cycle> cycles = run_schedule(12000, true);
        // The echo of the first request reschedules from scratch; the first
        // ordinary request follows the fifth very-fast one closely, and a
        // third silent cycle comes before the long spacing.
        expect_cycles(cycles, {kVeryFast,
                               {3, 20, 29},
                               kVeryFast,
                               kVeryFast,
                               kVeryFast,
                               {2, 20, 29},
                               kCollect,
                               kCollect,
                               kFastSilent,
                               kFastSilent,
                               kFastSilent,
                               kSlowSilent});
        // The lower bound is 6×20 + 5×100 = 620 ticks and the upper bound is 6×29 + 5×149 = 919
        // ticks. These are the sums of the first eleven steps' gap bounds.
        ASSERT_GE(cycles.size(), 11u);
        EXPECT_GE(cycles[10].at, 620); // the long spacing begins 6.2 to 9.2 s in
        EXPECT_LE(cycles[10].at, 919);
    }
}

TEST_F(Discovery, ACollectRequestDuringTheLongSpacingRestartsFastCycles) {
    // The request arrives 50 s after the start.
    const long t = 5000; // well inside the first long wait
    std::vector<Cycle> cycles =
        run_schedule(20000, false, {{t, vectors().bytes("collect_request")}});
    size_t i = 0;
    // Counts the cycles that came before the request.
    while (i < cycles.size() && cycles[i].at < t)
        ++i;
    ASSERT_EQ(i, 11u); // the burst and the first long wait
    std::vector<Cycle> after(cycles.begin() + static_cast<long>(i), cycles.end());
    // Times are shifted so the first gap after the request is measured from the request itself.
    for (Cycle& c : after)
        c.at -= t;
    // After the request: five silent fast cycles, then a slow one.
    expect_cycles(after,
                  {kFastSilent, kFastSilent, kFastSilent, kFastSilent, kFastSilent, kSlowSilent});
}

TEST_F(Discovery, ScheduleWhileShuttingDownAndEarlyTrigger) {
    // Both bursts are done and fast cycles were counted before shutdown.
    NetDspComNameService::ms_vf_collect_requests_sent = 5;
    NetDspComNameService::ms_collect_requests_sent = 3;
    NetDspComNameService::ms_fast_announcements_sent = 5;
    // Final shutdown clears the fast counter. Passes then come every 5 ticks and are not counted:
    // at 100 the next pass is due at 105.
    NetDspComNameService::ShutdownFinal();
    EXPECT_EQ(NetDspComNameService::ms_fast_announcements_sent, 0);
    EXPECT_EQ(NetDspComNameService::NextDelay(), 5);
    EXPECT_EQ(NetDspComNameService::HandleAnnouncements(100), 5);
    EXPECT_EQ(NetDspComNameService::ms_fast_announcements_sent, 0); // not counted on
    EXPECT_EQ(NetDspComNameService::ms_next_announcement_at, 105);

    reset_schedule();
    NetDspComNameService::ms_vf_collect_requests_sent = 5;
    NetDspComNameService::ms_next_announcement_at = 777;
    // An early trigger restarts the very-fast burst only when the burst has completed (counter 5).
    // It sets the due time to 0.
    NetDspComNameService::EarlyTriggerVFCollectRequests();
    EXPECT_EQ(NetDspComNameService::ms_vf_collect_requests_sent, 0);
    EXPECT_EQ(NetDspComNameService::ms_next_announcement_at, 0);
    NetDspComNameService::ms_vf_collect_requests_sent = 2;
    NetDspComNameService::ms_next_announcement_at = 777;
    // With the counter at 2, the trigger leaves the due time untouched.
    NetDspComNameService::EarlyTriggerVFCollectRequests(); // a burst is running
    EXPECT_EQ(NetDspComNameService::ms_next_announcement_at, 777);

    NetDspComNameService::ms_next_announcement_at = 0;
    // With nothing scheduled, the call schedules d ticks ahead of 50. Asked again at 60, it
    // returns the remainder, d - 10, without rescheduling.
    const long d = NetDspComNameService::NextHandleAnnouncementsDelay(50);
    EXPECT_EQ(NetDspComNameService::ms_next_announcement_at, 50 + d);
    EXPECT_EQ(NetDspComNameService::NextHandleAnnouncementsDelay(60), d - 10);
}

// ---------------------------------------------------------------------------
// Bytes of what the library sends

TEST_F(Discovery, CollectRequestsAlternateTheBroadcastFlag) {
    // A fresh schedule sends very-fast requests at 0 and again at 30, past the 20 to 29 tick gap.
    // The flags passed alternate between 0x2000 and 0.
    NetDspComNameService::HandleAnnouncements(0);
    NetDspComNameService::HandleAnnouncements(30);
    NetDspComNameService::SendAnnouncement(-1, 0, 0);
    // A third argument of -1 sends nothing, so three captures are expected, not four.
    NetDspComNameService::SendAnnouncement(0, 0, -1); // send false: nothing
    std::vector<Sent> sent = take_sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, vectors().bytes("collect_request_very_fast"));
    EXPECT_EQ(sent[0].flags, 0x2000u);
    EXPECT_EQ(sent[1].bytes, vectors().bytes("collect_request_very_fast"));
    EXPECT_EQ(sent[1].flags, 0u);
    EXPECT_EQ(sent[2].bytes, vectors().bytes("collect_request"));
    EXPECT_EQ(sent[2].flags, 0x2000u);

    NetDspComNameService msg;
    // With the flags word set to 1, the built payload equals the reference announcement's 48
    // payload bytes.
    msg.InitMsg(0, 0xC0A80114, reinterpret_cast<const unsigned char*>("Dsp1"));
    put_be32(msg.payload + NetDspComNameService::kFlagsAt, 1);
    const Bytes announce = vectors().bytes("announcement_dsp1");
    EXPECT_EQ(Bytes(msg.payload, msg.payload + 48), Bytes(announce.begin() + 16, announce.end()));
    // A 34-character name is cut to 32 characters, and the reserved word stays 0.
    msg.InitMsg(0, 1, reinterpret_cast<const unsigned char*>("0123456789abcdef0123456789ABCDEF++"));
    EXPECT_EQ(msg.Name().length(), 32);
    EXPECT_EQ(get_be32(msg.payload + NetDspComNameService::kReservedAt), 0u);
}

TEST_F(Discovery, TimecodeDistribution) {
    // The first distribution is sent with 0x2000. An unchanged value sends nothing, and passing
    // true sends it again with flags 0.
    NetDspComTimecode::Distribute(1000, false);
    NetDspComTimecode::Distribute(1000, false); // unchanged: nothing
    NetDspComTimecode::Distribute(1000, true);
    // CScriptTimeCtrl::Distribute works on the same static members, so 1000 counts as already
    // distributed.
    CScriptTimeCtrl::Distribute(1000, false); // the same members: nothing
    // Disabling sends the no-timecode datagram once and resets the distributed value and the
    // enabled flag.
    NetDspComTimecode::DisableDistribution();
    NetDspComTimecode::DisableDistribution(); // already disabled: nothing
    std::vector<Sent> sent = take_sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, vectors().bytes("timecode_1000"));
    EXPECT_EQ(sent[0].flags, 0x2000u);
    EXPECT_EQ(sent[1].bytes, vectors().bytes("timecode_1000"));
    EXPECT_EQ(sent[1].flags, 0u);
    EXPECT_EQ(sent[2].bytes, vectors().bytes("timecode_none"));
    EXPECT_EQ(sent[2].flags, 0x2000u);
    EXPECT_EQ(NetDspComTimecode::ms_last_distributed, -1);
    EXPECT_EQ(NetDspComTimecode::ms_distribution_enabled, 0);
}

TEST_F(Discovery, IpConfigurationMessages) {
    NetDspComIpConfig::SendAnnounce();
    NetDspComIpConfig::SendCollect();
    NetDspComIpConfig::SendAck(7, 8);
    // The extra arguments (3, 9876) do not change the bytes. All three calls give the same
    // acknowledgement for 7 and 8.
    NetDspComIpConfig::SendMsgMySer(3, 7, 8);
    NetDspComIpConfig::SendMsg(3, 9876, 7, 8);
    std::vector<Sent> sent = take_sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].bytes, vectors().bytes("ipconfig_announce"));
    EXPECT_EQ(sent[1].bytes, vectors().bytes("ipconfig_collect"));
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(sent[i].bytes, vectors().bytes("ipconfig_ack_7_8"));
    for (const Sent& s : sent)
        EXPECT_EQ(s.flags, 0x2000u);

    NetDspComIpConfig msg;
    // The returned 32-bit word is compared in memory byte order with four fixed bytes.
    const unsigned int wire = msg.InitMsg(1, 9876, 0x01020304, 0x05060708);
    const unsigned char want[4] = {0xDF, 0xD8, 0x84, 0x2D};
    EXPECT_EQ(std::memcmp(&wire, want, 4), 0);

    // Announcement due on the 25 Hz step: sent once.
    while (GetSysTime().ticks() < 1) // tick 0 would read as "not set"
        SleepRel(1);
    // Tick 1 is already past, so the first 25 Hz step sends the announcement and clears the due
    // time. The second step sends nothing.
    NetDspComIpConfig::ms_next_announce_at = 1;
    NetDspComHandler::RepeatEver_25Hz();
    NetDspComHandler::RepeatEver_25Hz();
    sent = take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, vectors().bytes("ipconfig_announce"));
    EXPECT_EQ(NetDspComIpConfig::ms_next_announce_at, 0);
    // A due time far ahead sends nothing.
    NetDspComIpConfig::ms_next_announce_at = static_cast<int64_t>(GetSysTime().ticks()) + 100000;
    NetDspComHandler::RepeatEver_25Hz();
    EXPECT_TRUE(take_sent().empty());
    // Cleared so no announcement is pending for later tests.
    NetDspComIpConfig::ms_next_announce_at = 0;
}

TEST_F(Discovery, SendBuildsTheHeaderAndReportsShortSends) {
    NetDspComHandler& handler = net_dspcom_handler;
    const Bytes announce = vectors().bytes("announcement_dsp1");
    // Send prepends the 16-byte header to the 48-byte payload. The result is byte for byte the
    // reference announcement, and the flag argument is 0x2000 for true and 0 for false.
    EXPECT_TRUE(handler.Send(NetDspComMsg::eMsgNameService, announce.data() + 16, 48, true));
    EXPECT_TRUE(handler.Send(NetDspComMsg::eMsgNameService, announce.data() + 16, 48, false));
    g_sink_result = 10;
    // A return of 10 for 64 bytes, or of -1, makes Send report false. The datagram was still
    // passed on, so four captures are expected.
    EXPECT_FALSE(handler.Send(NetDspComMsg::eMsgNameService, announce.data() + 16, 48, true));
    g_sink_result = -1;
    EXPECT_FALSE(handler.Send(NetDspComMsg::eMsgNameService, announce.data() + 16, 48, true));
    std::vector<Sent> sent = take_sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].bytes, announce);
    EXPECT_EQ(sent[0].flags, 0x2000u);
    EXPECT_EQ(sent[1].flags, 0u);

    // Lengths -1 and 257 are refused before the broadcast function is called.
    EXPECT_FALSE(handler.Send(NetDspComMsg::eMsgNameService, announce.data(), -1, true));
    EXPECT_FALSE(handler.Send(NetDspComMsg::eMsgNameService, announce.data(), 257, true));
    EXPECT_TRUE(take_sent().empty());
    NetDspComHandler::SetBroadcastFn(nullptr);
    EXPECT_FALSE(handler.Send(NetDspComMsg::eMsgNameService, announce.data() + 16, 48, true));
}

// ---------------------------------------------------------------------------
// Time code received

TEST_F(Discovery, TimecodeRatesAndLimits) {
    // -7 marks an unchanged field. kUnset is the "not stamped" value for the receive time.
    constexpr int64_t kKeep = -7; // marks "unchanged"
    constexpr uint64_t kUnset = ~uint64_t(0);
    struct Case {
        const char* name;
        // Rate at offset 16 and value at offset 24. last_received is value × 1,000,000 / fps
        // microseconds; for example, 25 frames at 24 fps give 1,041,666 µs.
        uint32_t rate, value;
        int64_t last_received; // microseconds; kKeep: unchanged
        int64_t timecode, fps; // kKeep: unchanged
    } cases[] = {
        {"rate 0 is 25 fps", 0, 1000, 40000000, 1000, 25},
        {"rate 25", 25, 8999999, 359999960000, 8999999, 25},
        {"25 at the limit", 25, 9000000, 360000000000, kKeep, kKeep},
        {"rate 24", 24, 25, 1041666, 25, 24},
        {"24 at the limit", 24, 8640000, 360000000000, kKeep, kKeep},
        {"rate 30", 30, 10799999, 359999966666, 10799999, 30},
        {"30 at the limit", 30, 10800000, 360000000000, kKeep, kKeep},
        {"30 without time code", 30, 0xFFFFFFFFu, 143165576500000, 0xFFFFFFFFu, 30},
        {"rate 50", 50, 100, 2000000, 100, 50},
        {"50 at the limit", 50, 18000000, 360000000000, kKeep, kKeep},
        {"rate 60", 60, 21599999, 359999983333, 21599999, 60},
        {"60 at the limit", 60, 21600000, 360000000000, kKeep, kKeep},
        {"rate 100", 100, 35999999, 359999990000, 35999999, 100},
        {"100 at the limit", 100, 36000000, 360000000000, kKeep, kKeep},
        {"milliseconds", 1, 5000, 5000000, kKeep, kKeep},
        {"milliseconds, all ones", 1, 0xFFFFFFFFu, 4294967295000, kKeep, kKeep},
        {"an unknown rate", 7, 1000, kKeep, kKeep, kKeep},
        {"rate 2", 2, 1000, kKeep, kKeep, kKeep},
    };
    const Bytes base = vectors().bytes("timecode_1000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are preset to values that no case produces, so each change can be seen.
        NetDspComTimecode::ms_last_received = -5;
        NetDspComTimecode::ms_last_received_at = kUnset;
        NetDspComTimecode::ms_timecode = 123;
        NetDspComTimecode::ms_fps = 99;
        Bytes d = base;
        put_be32(d.data() + 16, c.rate);
        put_be32(d.data() + 24, c.value);
        handle(d, kLoopback);
        EXPECT_EQ(NetDspComTimecode::ms_last_received,
                  c.last_received == kKeep ? -5 : c.last_received);
        // The receive time is stamped exactly when last_received changes.
        EXPECT_EQ(NetDspComTimecode::ms_last_received_at != kUnset, c.last_received != kKeep);
        EXPECT_EQ(NetDspComTimecode::ms_timecode, c.timecode == kKeep ? 123 : c.timecode);
        EXPECT_EQ(NetDspComTimecode::ms_fps, c.fps == kKeep ? 99 : c.fps);
    }
    // A payload cut short reads as zeros: rate 0, value 0.
    Bytes cut = base;
    // Only 6 payload bytes remain, so the rate and the value both read as 0. Rate 0 maps to 25
    // fps.
    cut.resize(16 + 6);
    put_be32(cut.data() + 12, 6);
    handle(cut, kLoopback);
    EXPECT_EQ(NetDspComTimecode::ms_last_received, 0);
    EXPECT_EQ(NetDspComTimecode::ms_timecode, 0);
    EXPECT_EQ(NetDspComTimecode::ms_fps, 25);
}

TEST_F(Discovery, TimecodeReadersAndAgeing) {
    // 10,000,000 µs. LastReceived returns it and records it as reported; at 40,000 µs per frame,
    // LastReceived25 gives 250.
    NetDspComTimecode::ms_last_received = 40000 * 250;
    EXPECT_EQ(NetDspComTimecode::LastReceived(), 10000000);
    EXPECT_EQ(NetDspComTimecode::ms_last_reported, 10000000);
    EXPECT_EQ(NetDspComTimecode::LastReceived25(), 250);
    // Any negative receive time reads back as -1.
    NetDspComTimecode::ms_last_received = -3;
    EXPECT_EQ(NetDspComTimecode::LastReceived(), -1);
    EXPECT_EQ(NetDspComTimecode::LastReceived25(), -1);
    NetDspComTimecode::ms_timecode = 77;
    NetDspComTimecode::ms_fps = 30;
    long frames = 0, rate = 0;
    NetDspComTimecode::LastReceived(frames, rate);
    EXPECT_EQ(frames, 77);
    EXPECT_EQ(rate, 30);

    NetDspComTimecode::ms_last_received = 500;
    NetDspComTimecode::ms_last_reported = 400;
    // The 25 Hz step copies last_received (500) into last_reported.
    NetDspComHandler::RepeatEver_25Hz();
    EXPECT_EQ(NetDspComTimecode::ms_last_reported, 500);

    // Fresh reception: kept. Older than a second: forgotten.
    NetDspComTimecode::ms_last_received_at = GetSysTimeUsWithResync(false);
    NetDspComHandler::RepeatEver_1Hz();
    EXPECT_EQ(NetDspComTimecode::ms_timecode, 77);
    // (Unsigned: a second and a microsecond ago even right after the start.)
    NetDspComTimecode::ms_last_received_at = GetSysTimeUsWithResync(false) - 1000001u;
    NetDspComHandler::RepeatEver_1Hz();
    EXPECT_EQ(NetDspComTimecode::ms_timecode, 0xFFFFFFFFu);
    EXPECT_EQ(NetDspComTimecode::ms_last_received, -1);
    EXPECT_EQ(NetDspComTimecode::ms_last_reported, -1);
    // After forgetting, the stamp is not in the future.
    EXPECT_LE(NetDspComTimecode::ms_last_received_at, GetSysTimeUsWithResync(false));
}

} // namespace
