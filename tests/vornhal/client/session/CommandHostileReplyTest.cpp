// Replies a controller should never send: counts of FF 7F FF FF FF for
// arrays and texts, silence after the reply's record or inside a result,
// and bytes nobody asked for before the next command. None may size memory
// from a count, hold the client for more than one timeout, or leak into the
// next reply.
#include "CommandTestSupport.h"

#include "AllocationProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

using namespace command_test;
using lt_peer::After;
using lt_peer::Reply;

namespace {

// Far below what any of the hostile counts would ask for.
constexpr size_t kAllocationLimit = 1 << 20;

// One hostile-count case: a label for the trace, the command code the last recorded request must
// carry, and a call that runs that command on the session and hands back its error for the shared
// checks.
struct HugeCase {
    const char* name;
    int code;
    std::function<CError(LDspDllConnectionToServer&)> run;
};

class HostileReply : public CommandSessionTest {};

// For each case the fake answers any request with the hostile count and then closes, and the loop
// checks that the command fails with the transport error and drops the session. It also checks
// that no single allocation reached kAllocationLimit, that the call returned well within one
// timeout, and that the request really carried the case's code.
TEST_F(HostileReply, HugeCountsNeverSizeMemory) {
    using S = LDspDllConnectionToServer;
    const HugeCase cases[] = {
        {"7 version text", 7,
         [](S& s) {
             // Preset to a non-empty text so the length check shows the failed read cleared the
             // output instead of leaving it alone.
             XAString<unsigned char> text = xs("old");
             const CError e = s.CmdGetDspVersion(text, false);
             EXPECT_EQ(text.length(), 0);
             return e;
         }},
        {"13 value text", 13,
         [](S& s) {
             int i = 1;
             double d = 1;
             XAString<unsigned char> text = xs("old");
             const CError e = s.CmdQueryValue(xs("x"), 0, 0, 0, 0, i, d, &text, kT);
             EXPECT_EQ(text.length(), 0);
             return e;
         }},
        {"19 names", 19,
         [](S& s) {
             XAStringArray names;
             names.AddLast(xs("old"));
             const CError e = s.CmdGetObjNames(0, nullptr, names, kT);
             EXPECT_EQ(names.count(), 0);
             return e;
         }},
        {"20 pictures", 20,
         [](S& s) {
             PicArray pics;
             const CError e = s.CmdGetPics(u8("c"), u8("p"), pics, kT);
             EXPECT_EQ(pics.count(), 0);
             return e;
         }},
        {"21 animations", 21,
         [](S& s) {
             AniArray anis;
             const CError e = s.CmdGetAnis(u8("a"), anis, kT);
             EXPECT_EQ(anis.count(), 0);
             return e;
         }},
        {"31 button words", 31,
         [](S& s) {
             // Both states start true; only the first is checked, and it must be false after the
             // failed read.
             bool states[2] = {true, true};
             const CError e = s.CmdGetFaderButtons(0, 2, states);
             EXPECT_FALSE(states[0]);
             return e;
         }},
        {"35 dropped status bytes", 35,
         [](S& s) {
             unsigned short u = 0;
             unsigned char b1 = 0, b2 = 0;
             long l1 = 0, l2 = 0;
             // The status outputs are not checked here; this case is only about the error, the
             // time taken and the size of allocations.
             return s.CmdGetStatus(u, b1, b2, l1, l2, kT);
         }},
        {"101 dropped status bytes", 101,
         [](S& s) {
             unsigned short u = 0;
             unsigned char b[10] = {};
             return s.CmdQueryStatus(u, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]);
         }},
        {"103 entry flags", 103,
         [](S& s) {
             bool flags[4] = {};
             return s.CmdQueryEntries(0, flags, 4);
         }},
        {"104 entry name", 104,
         [](S& s) {
             XAString<unsigned char> name;
             return s.CmdQueryEntryName(0, 0, name);
         }},
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case ends with a closed connection, so a new one is made whenever there is no
        // session or its archive already holds an error.
        if (!session || session->archive.err.level >= CError::kError) connect();
        // The count, then an orderly close: the missing items fail at once.
        fake.scriptAnyReply(Reply::hugeCount().then(After::CLOSE));
        // The probe spans only the command call, so the connect above does not count toward the
        // largest allocation that stop returns.
        alloc_probe::start();
        const auto began = std::chrono::steady_clock::now();
        const CError e = c.run(*session);
        const auto took = std::chrono::steady_clock::now() - began;
        const size_t largest = alloc_probe::stop();
        EXPECT_LT(largest, kAllocationLimit);
        EXPECT_EQ(e.level, CError::kError);
        EXPECT_EQ(str(e.message), "Socket error: Connection shutdown!");
        EXPECT_EQ(session->connected, 0) << "a transport failure aborts the session";
        // Five seconds is well below the nine-second lower bound that StalledReply expects for one
        // receive timeout, so passing shows the close was noticed without waiting for a timeout.
        EXPECT_LT(took, std::chrono::seconds(5));
        const auto all = fake.requests();
        ASSERT_FALSE(all.empty());
        // The last request must be this case's code, so the error comes from this command and not
        // from something left over from the previous case.
        EXPECT_EQ(all.back().code, c.code);
    }
}

// --- silence: one wait of 1000 ticks, then nothing more is read -------------

struct StallCase {
    const char* name;
    std::vector<uint8_t> reply; // record and the fields that arrive
    std::function<CError(LDspDllConnectionToServer&)> run;
};

std::vector<StallCase> stallCases() {
    using S = LDspDllConnectionToServer;
    // Builds a reply that stops in the middle of a picture. It has record 00 and one picture, then
    // the picture's header fields, and a point count of 8 * 32767: eight bytes for each of 32767
    // points of four 16-bit words. Only two points follow.
    lt_peer::WireWriter insidePicture;
    insidePicture.count(0).count(1); // record 00, one picture
    insidePicture.version(0, 0).count(32767).boolean(false).string("P").count(0);
    for (int i = 0; i < 5; ++i)
        insidePicture.ushort(0); // flags, reserved, type mask, date, time
    insidePicture.count(8 * 32767);
    for (int i = 0; i < 2 * 4; ++i)
        insidePicture.ushort(1); // two of the 32767 points
    return {
        {"32 a million values after the record",
         {0x00},
         [](S& s) {
             // Preset to 9.0 so the zero checks show the failed read cleared both ends. 1000001 is
             // the largest count the command accepts.
             std::vector<double> values(1000001, 9.0);
             const CError e = s.CmdGetGlobalValues(0, 1000001, values.data(), kT);
             EXPECT_EQ(values.front(), 0.0);
             EXPECT_EQ(values.back(), 0.0);
             return e;
         }},
        {"20 inside a picture of 32767 points", insidePicture.take(),
         [](S& s) {
             PicArray pics;
             const CError e = s.CmdGetPics(u8("c"), u8("p"), pics, kT);
             EXPECT_EQ(pics.count(), 0);
             return e;
         }},
        {"19 a huge name count, then one name",
         {0x00, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x01, 0x41},
         [](S& s) {
             XAStringArray names;
             const CError e = s.CmdGetObjNames(0, nullptr, names, kT);
             EXPECT_EQ(names.count(), 0);
             return e;
         }},
        {"31 a huge word count, then one word",
         {0x00, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x01},
         [](S& s) {
             bool states[64] = {};
             return s.CmdGetFaderButtons(0, 64, states);
         }},
    };
}

class StalledReply : public CommandSessionTest, public ::testing::WithParamInterface<int> {};

TEST_P(StalledReply, ReturnsAfterOneWait) {
    // The case list is rebuilt for each instance; the index comes from the Range given at
    // registration below.
    const StallCase c = stallCases()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    // The fake sends the record and fields and then goes quiet without closing, so only the
    // client's own receive timeout can end the call.
    fake.scriptAnyReply(Reply::raw(c.reply).then(After::STALL));
    const auto began = std::chrono::steady_clock::now();
    const CError e = c.run(*session);
    const auto took = std::chrono::steady_clock::now() - began;
    // The failure must come from the raw read's timeout, and the session must be dropped
    // (connected 0) instead of being kept with a half-read reply.
    EXPECT_EQ(str(e.message), "UnbufferedReadRaw: Timeout!");
    EXPECT_EQ(session->connected, 0);
    // One receive of 1000 ticks; a second would be 20 s.
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(19));
}

// Registers one instance for each stall case; the list size is read when the suite is registered.
INSTANTIATE_TEST_SUITE_P(Commands, StalledReply,
                         ::testing::Range(0, static_cast<int>(stallCases().size())));

// --- bytes no request asked for ---------------------------------------------

TEST_F(HostileReply, ExtraBytesNeverReachTheNextReply) {
    // Level 238 if they were read as the next record.
    fake.scriptReply(code::kGetScriptTime, Reply::ok(vec("rep_004")).plus({0xEE, 0xEE}));
    // Stop also gets extra bytes. The fader reply scripted after it is clean, so any leftover byte
    // read as the next record would spoil the fader result.
    fake.scriptReply(code::kStop, Reply::ok().plus({0xEE, 0xEE, 0xEE}));
    fake.scriptReply(code::kGetFaderValues, Reply::ok(vec("rep_026")));
    // Preset to 0 so the -2 from rep_004 shows the field was really read.
    long time = 0;
    EXPECT_EQ(session->CmdGetScriptTime(time, kT).level, CError::kNone);
    EXPECT_EQ(time, -2);
    const CError stop = session->CmdStop(kT);
    EXPECT_EQ(stop.level, CError::kNone) << describe(stop);
    unsigned short faders[2] = {};
    const CError get = session->CmdGetFaderValues(62, 2, faders);
    EXPECT_EQ(get.level, CError::kNone) << describe(get);
    EXPECT_EQ(faders[0], 5);
    EXPECT_EQ(faders[1], 65535);
    // The session is still live (-1), as after every case of the command table.
    EXPECT_EQ(session->connected, -1);
    const auto all = fake.requests();
    // The extra bytes produced no request, and the last two requests match their vectors byte for
    // byte, so the client's own output stayed in step too.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].bytes, vec("req_006"));
    EXPECT_EQ(all[2].bytes, vec("req_026"));
}

} // namespace
