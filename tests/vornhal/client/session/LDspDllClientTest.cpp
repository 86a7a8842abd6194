// The command client against the fake controller on loopback: the idle
// sessions in most-recently-used order, the command timeout rules, the one
// retry of a command on a new session, and the lock held across it.
#include "LDspDllClient.h"

#include "FakeCommandTable.h"
#include "FakeController.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using lt_peer::After;
using lt_peer::FakeController;
using lt_peer::Reply;
using lt_peer::Request;
using lt_peer::SetupScript;

namespace {

namespace code = lt_peer::code;

constexpr int kWaitMs = 5000;
const char kNoConnection[] = "No current connection";
const char kNewer[] = "Cannot handle incompatible (newer) format!";

// 127.0.0.n in the socket layer's form.
unsigned int loop(int n) {
    std::string dotted = "127.0.0." + std::to_string(n);
    return InAddrOf(reinterpret_cast<const unsigned char*>(dotted.c_str()));
}

// 127.0.0.n in host order, as the fake counts it.
uint32_t hostLoop(int n) {
    return 0x7F000000u + static_cast<uint32_t>(n);
}

class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(fake.start()) << fake.error(); }

    void expectClear(const CError& e) { EXPECT_EQ(e.level, CError::kNone) << str(e.message); }
    void expectError(const CError& e, const std::string& message) {
        EXPECT_EQ(e.level, CError::kError);
        EXPECT_EQ(str(e.message), message);
    }
    bool sessionClosed(int id) const {
        for (const auto& si : fake.sessions())
            if (si.id == id) return si.sessionClosed;
        return false;
    }

    FakeController fake;
    LDspDllClient client;
};

TEST_F(ClientTest, SetServerToTheCurrentAddressOnlyChangesTheTimeout) {
    expectClear(client.SetServer(loop(1), 1000));
    // Below the minimum of SetCmdTimeout: SetServer takes any timeout.
    expectClear(client.SetServer(loop(1), 50));
    EXPECT_EQ(fake.setupCount(), 1);

    long t = 0;
    expectClear(client.GetCmdTimeout(t));
    EXPECT_EQ(t, 50);
    expectClear(client.CmdStop());
    ASSERT_TRUE(fake.waitForRequests(1, kWaitMs));
    EXPECT_EQ(fake.requests()[0].timeout, 50);
}

TEST_F(ClientTest, TwelveAddressesKeepTheTenMostRecentlyUsed) {
    // Set-ups are accepted in this order, so session n belongs to 127.0.0.n.
    for (int n = 1; n <= 12; ++n)
        expectClear(client.SetServer(loop(n), 1000));
    EXPECT_EQ(fake.setupCount(), 12);
    // The eleventh idle session was the oldest: 127.0.0.1's is dropped.
    EXPECT_TRUE(fake.waitForSessionClosed(1, kWaitMs));
    for (int n = 2; n <= 12; ++n)
        EXPECT_FALSE(sessionClosed(n)) << n;

    // Back to an idle session: no traffic, and commands go there.
    expectClear(client.SetServer(loop(2), 1000));
    EXPECT_EQ(fake.setupCount(), 12);
    expectClear(client.CmdStop());
    ASSERT_TRUE(fake.waitForRequests(1, kWaitMs));
    EXPECT_EQ(fake.requests()[0].session, 2);

    // Idle now, most recent first: 2, 12, 11, ..., 3. A new address pushes
    // the least recently used one out: 3, although 2 was set up before it.
    expectClear(client.SetServer(loop(1), 1000));
    EXPECT_EQ(fake.setupCount(hostLoop(1)), 2);
    EXPECT_TRUE(fake.waitForSessionClosed(3, kWaitMs));
    EXPECT_FALSE(sessionClosed(2));
    expectClear(client.SetServer(loop(2), 1000));
    expectClear(client.SetServer(loop(3), 1000));
    EXPECT_EQ(fake.setupCount(hostLoop(2)), 1);
    EXPECT_EQ(fake.setupCount(hostLoop(3)), 2);
}

TEST_F(ClientTest, FailedSessionIsCurrentAndReplacedByTheNextSetServer) {
    SetupScript refuse;
    refuse.compatibility = 2;
    fake.scriptSetup(refuse);
    expectError(client.SetServer(loop(1), 1000), kNewer);
    // A session with an error never stays: the same address is set up anew.
    expectClear(client.SetServer(loop(1), 1000));
    EXPECT_EQ(fake.setupCount(hostLoop(1)), 2);
    expectClear(client.CmdStop());
    ASSERT_TRUE(fake.waitForRequests(1, kWaitMs));
    EXPECT_EQ(fake.requests()[0].session, 2);
}

TEST_F(ClientTest, CutSessionIsRetriedOnceOnANewSession) {
    struct Case {
        const char* name;
        After cut;
    };
    const Case cases[] = {{"orderly close", After::CLOSE}, {"reset", After::RESET}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.stop();
        FakeController peer;
        ASSERT_TRUE(peer.start()) << peer.error();
        LDspDllClient fresh;
        expectClear(fresh.SetServer(loop(1), 1000));
        peer.scriptReply(code::kStop, Reply::silent().then(c.cut));
        expectClear(fresh.CmdStop());

        EXPECT_EQ(peer.setupCount(), 2);
        std::vector<Request> stops = peer.requestsWithCode(code::kStop);
        ASSERT_EQ(stops.size(), 2u);
        EXPECT_EQ(stops[0].session, 1);
        EXPECT_EQ(stops[1].session, 2);
        // The new session stays current.
        expectClear(fresh.CmdNop());
        ASSERT_TRUE(peer.waitForRequests(3, kWaitMs));
        EXPECT_EQ(peer.requests()[2].session, 2);
        EXPECT_EQ(peer.setupCount(), 2);
    }
}

TEST_F(ClientTest, SecondCutFailsWithTheTransportTextAndNoThirdTry) {
    expectClear(client.SetServer(loop(1), 1000));
    fake.scriptReply(code::kStop, Reply::silent().then(After::CLOSE), 2);
    CError e = client.CmdStop();
    EXPECT_EQ(e.level, CError::kError);
    // The peer's close as the socket layer words it.
    EXPECT_EQ(str(e.message), "Socket error: Connection shutdown!");

    // Each try waited for the fake, so both are recorded once the call is back.
    EXPECT_EQ(fake.setupCount(), 2);
    std::vector<Request> stops = fake.requestsWithCode(code::kStop);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].session, 1);
    EXPECT_EQ(stops[1].session, 2);

    // The next command starts with a fresh budget: the dead session is
    // replaced once more. It is also the fence: a late third try of the
    // first command would have been recorded before it.
    expectClear(client.CmdStop());
    EXPECT_EQ(fake.setupCount(), 3);
    EXPECT_EQ(fake.requestsWithCode(code::kStop).size(), 3u);
}

TEST_F(ClientTest, RefusalsOnALiveSessionAreNotRetried) {
    expectClear(client.SetServer(loop(1), 1000));
    fake.scriptReply(code::kStop, Reply::error(5, "abc"));
    CError e = client.CmdStop();
    EXPECT_EQ(e.level, CError::kError);
    EXPECT_EQ(e.code, 5);
    EXPECT_EQ(str(e.message), "abc");

    const unsigned short values[5] = {};
    expectError(client.CmdSetFaderValues(60, 5, values), "Invalid parameter!");

    // The fence: a retry or a refused request sent anyway would be recorded
    // before this one.
    expectClear(client.CmdNop());
    const std::vector<Request> log = fake.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].code, code::kNop);
    EXPECT_EQ(fake.requestsWithCode(code::kSetFaderValues).size(), 0u);
    EXPECT_EQ(fake.setupCount(), 1);
}

TEST_F(ClientTest, RetryWhoseSetupFailsLeavesTheFailedSessionCurrent) {
    expectClear(client.SetServer(loop(1), 1000));
    fake.scriptReply(code::kStop, Reply::silent().then(After::CLOSE));
    SetupScript refuse;
    refuse.compatibility = 2;
    fake.scriptSetup(refuse);
    expectError(client.CmdStop(), kNewer);
    EXPECT_EQ(fake.requestsWithCode(code::kStop).size(), 1u);
    EXPECT_EQ(fake.setupCount(), 2);

    // The next command fails on that session without sending and is retried
    // on a third one.
    expectClear(client.CmdStop());
    EXPECT_EQ(fake.setupCount(), 3);
    std::vector<Request> stops = fake.requestsWithCode(code::kStop);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1].session, 3);
}

TEST_F(ClientTest, CommandTimeoutRules) {
    long t = 0;
    expectError(client.SetCmdTimeout(500), kNoConnection);
    expectError(client.GetCmdTimeout(t), kNoConnection);
    EXPECT_EQ(t, 1000);

    expectClear(client.SetServer(loop(1), 250));
    expectClear(client.GetCmdTimeout(t));
    EXPECT_EQ(t, 250);

    struct Case {
        const char* name;
        long set;
        const char* message; // null: accepted
        long after;
    };
    const Case cases[] = {
        {"below the minimum", 99, "Invalid SetCmdTimeout (99) (min = 100)", 250},
        {"the minimum", 100, nullptr, 100},
        {"above 32 bits", 5000000000L, nullptr, 5000000000L},
        {"negative beyond 32 bits", -5000000000L, "Invalid SetCmdTimeout (-5000000000) (min = 100)",
         5000000000L},
        {"back to a small one", 300, nullptr, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CError e = client.SetCmdTimeout(c.set);
        if (c.message)
            expectError(e, c.message);
        else
            expectClear(e);
        expectClear(client.GetCmdTimeout(t));
        EXPECT_EQ(t, c.after);
    }
    expectClear(client.CmdStop());
    ASSERT_TRUE(fake.waitForRequests(1, kWaitMs));
    EXPECT_EQ(fake.requests()[0].timeout, 300);
}

TEST_F(ClientTest, WithoutASessionNothingIsSentAndOutputsArePreset) {
    long time = 7;
    expectError(client.CmdGetScriptTime(time), kNoConnection);
    EXPECT_EQ(time, -1);
    XAString<unsigned char> version(reinterpret_cast<const unsigned char*>("old"));
    expectError(client.CmdGetDspVersion(version, false), kNoConnection);
    EXPECT_EQ(version.length(), 0);
    expectError(client.CmdNop(), kNoConnection);
    expectError(client.Flush(), kNoConnection);

    // After closing everything the client is idle again; the timeout stays.
    expectClear(client.SetServer(loop(1), 400));
    client.CloseAllConnectionsAndReleaseAllBuffers();
    EXPECT_TRUE(fake.waitForSessionClosed(1, kWaitMs));
    expectError(client.CmdStop(), kNoConnection);
    EXPECT_EQ(fake.requests().size(), 0u);
    expectClear(client.SetServer(loop(1), 400));
    EXPECT_EQ(fake.setupCount(), 2);
}

TEST_F(ClientTest, CommandOutputsWithASession) {
    expectClear(client.SetServer(loop(1), 1000));
    long time = 7;
    expectClear(client.CmdGetScriptTime(time));
    EXPECT_EQ(time, 0) << "the fake's default reply field";
    // Sends nothing and leaves its outputs alone.
    unsigned short u[6] = {1, 1, 1, 1, 1, 1};
    long l1 = 1;
    XAString<unsigned char> s[4];
    unsigned long ul[12] = {};
    unsigned char c[2] = {1, 1};
    expectClear(client.CmdQueryConfig(u[0], l1, s[0], ul[0], ul[1], u[1], ul[2], ul[3], u[2], s[1],
                                      s[2], s[3], u[3], u[4], u[5], ul[4], ul[5], ul[6], ul[7],
                                      ul[8], ul[9], ul[10], ul[11], c[0], c[1]));
    EXPECT_EQ(u[0], 1);
    EXPECT_EQ(l1, 1);
    expectClear(client.Flush());
    // The fence: bytes the two calls had left would be recorded before it.
    expectClear(client.CmdNop());
    const std::vector<Request> log = fake.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].code, code::kNop);
}

// A command that fails leaves its outputs as the command table says, also
// when its session had failed before it (nothing is sent then) and the
// retry's new set-up fails too: the caller never sees the values of an
// earlier call. The same with a session that dies during the command.
TEST_F(ClientTest, FailedCommandsClearTheirOutputsWhenTheRetryFails) {
    constexpr float kMarkF = 7.25f;
    constexpr double kMarkD = 9.5;
    constexpr unsigned short kMarkU = 0x7777;
    const auto u8 = [](const char* t) { return reinterpret_cast<const unsigned char*>(t); };
    long time = 0;
    int iv = 0;
    double dv = 0, doubles[2] = {};
    XAString<unsigned char> out;
    XAStringArray names;
    PicArray pics;
    AniArray anis;
    unsigned short faders[2] = {};
    float vars[2] = {};
    bool states[2] = {};
    const auto mark = [&] {
        time = 777;
        iv = 779;
        dv = kMarkD;
        out = XAString<unsigned char>(u8("old"));
        names = XAStringArray();
        names.AddLast(out);
        pics = PicArray();
        pics.AddLast(Pic::NewPicHSV(u8("OLD"), 0, false, 0, nullptr, nullptr));
        anis = AniArray();
        anis.AddLast(AMem<LDspDllAni>::New());
        for (int i = 0; i < 2; ++i) {
            doubles[i] = kMarkD;
            faders[i] = kMarkU;
            vars[i] = kMarkF;
            states[i] = true;
        }
    };
    const XAString<unsigned char> name(u8("x"));

    struct Case {
        const char* name;
        int code;
        std::function<CError()> run;
        std::function<bool()> cleared;
    };
    const Case cases[] = {
        {"4 GetScriptTime", 4, [&] { return client.CmdGetScriptTime(time); },
         [&] { return time == 0; }},
        {"7 GetDspVersion", 7, [&] { return client.CmdGetDspVersion(out, false); },
         [&] { return out.length() == 0; }},
        {"11 QueryValue", 11,
         [&] { return client.CmdQueryValue(name, 1, 2, 3, 4, iv, dv, nullptr); },
         [&] { return iv == 0 && dv == 0.0; }},
        {"13 QueryValue text", 13,
         [&] { return client.CmdQueryValue(name, 1, 2, 3, 4, iv, dv, &out); },
         [&] { return iv == 0 && dv == 0.0 && out.length() == 0; }},
        {"19 GetObjNames", 19, [&] { return client.CmdGetObjNames(0, nullptr, names); },
         [&] { return names.count() == 0; }},
        {"20 GetPics", 20, [&] { return client.CmdGetPics(u8("c"), u8("p"), pics); },
         [&] { return pics.count() == 0; }},
        {"21 GetAnis", 21, [&] { return client.CmdGetAnis(u8("a"), anis); },
         [&] { return anis.count() == 0; }},
        {"26 GetFaderValues", 26, [&] { return client.CmdGetFaderValues(3, 2, faders); },
         [&] { return faders[0] == 0 && faders[1] == 0; }},
        {"28 GetSharedVars", 28, [&] { return client.CmdGetSharedVars(3, 2, vars); },
         [&] { return vars[0] == 0.0f && vars[1] == 0.0f; }},
        {"31 GetFaderButtons", 31, [&] { return client.CmdGetFaderButtons(3, 2, states); },
         [&] { return !states[0] && !states[1]; }},
        {"32 GetGlobalValues", 32, [&] { return client.CmdGetGlobalValues(3, 2, doubles); },
         [&] { return doubles[0] == 0.0 && doubles[1] == 0.0; }},
    };

    SetupScript refuse;
    refuse.compatibility = 2;
    for (bool diesDuring : {false, true}) {
        SCOPED_TRACE(diesDuring ? "session dies during the command" : "session failed before");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            fake.clearScripts();
            if (diesDuring) {
                // A live session that the controller cuts instead of replying.
                expectClear(client.SetServer(loop(1), 1000));
                fake.scriptReply(c.code, Reply::silent().then(After::CLOSE));
            } else {
                fake.scriptSetup(refuse);
                expectError(client.SetServer(loop(1), 1000), kNewer);
            }
            fake.scriptSetup(refuse); // the retry's set-up
            const size_t sent = fake.requestsWithCode(c.code).size();
            const int setups = fake.setupCount();
            mark();
            expectError(c.run(), kNewer);
            EXPECT_TRUE(c.cleared());
            EXPECT_EQ(fake.setupCount(), setups + 1) << "one retry";
            EXPECT_EQ(fake.requestsWithCode(c.code).size(), sent + (diesDuring ? 1 : 0));
        }
    }
}

// Each command hands its session the right timeout: the command timeout
// where T is carried, the caller's own for CmdGetStatus, none elsewhere.
TEST_F(ClientTest, EachCommandSendsItsTimeout) {
    constexpr long kSet = 300;
    constexpr long kOwn = 777;
    expectClear(client.SetServer(loop(1), kSet));
    const unsigned char* txt = reinterpret_cast<const unsigned char*>("x");
    XAString<unsigned char> s, out;
    XAStringArray names;
    PicArray pics;
    AniArray anis;
    unsigned short u = 0, faders[1] = {0};
    unsigned char c1 = 0, c2 = 0, dmx[1] = {0};
    long l1 = 0, l2 = 0;
    int iv = 0;
    double dv = 0, globals[1] = {0};
    float vars[1] = {0};
    bool states[1] = {false};
    const DspFloat values[1];

    struct Case {
        const char* name;
        std::function<CError()> run;
        int code;
        long timeout; // -1: no T on the wire
    };
    const Case cases[] = {
        {"Nop", [&] { return client.CmdNop(); }, 0, -1},
        {"ExeCmd", [&] { return client.CmdExeCmd(txt); }, 1, kSet},
        {"Reboot", [&] { return client.CmdReboot(txt); }, 2, kSet},
        {"SetScriptTime", [&] { return client.CmdSetScriptTime(5); }, 3, kSet},
        {"GetScriptTime", [&] { return client.CmdGetScriptTime(l1); }, 4, kSet},
        {"Play", [&] { return client.CmdPlay(5); }, 5, kSet},
        {"Stop", [&] { return client.CmdStop(); }, 6, kSet},
        {"GetDspVersion", [&] { return client.CmdGetDspVersion(out, true); }, 7, -1},
        {"SetGlobalValues", [&] { return client.CmdSetGlobalValues(0, 0, 1, values, false); }, 8,
         kSet},
        {"PeditNop", [&] { return client.CmdPeditNop(false); }, 9, kSet},
        {"SetGlobalText", [&] { return client.CmdSetGlobalText(s, s, s, s, false); }, 10, kSet},
        {"QueryValue", [&] { return client.CmdQueryValue(s, 1, 2, 3, 4, iv, dv, nullptr); }, 11,
         kSet},
        {"QueryValue text", [&] { return client.CmdQueryValue(s, 1, 2, 3, 4, iv, dv, &out); }, 13,
         kSet},
        {"LockDsp", [&] { return client.CmdLockDsp(1, false, 1, false); }, 15, kSet},
        {"LoadAni", [&] { return client.CmdLoadAni(txt, txt, nullptr, names); }, 17, kSet},
        {"GetObjNames", [&] { return client.CmdGetObjNames(0, nullptr, names); }, 19, kSet},
        {"GetPics", [&] { return client.CmdGetPics(txt, txt, pics); }, 20, kSet},
        {"GetAnis", [&] { return client.CmdGetAnis(txt, anis); }, 21, kSet},
        {"SetPics", [&] { return client.CmdSetPics(txt, txt, nullptr, 0, false); }, 22, kSet},
        {"DeletePics", [&] { return client.CmdDeletePics(txt, txt, nullptr, 0, false, false); }, 23,
         kSet},
        {"WriteFile", [&] { return client.CmdWriteFile(txt, false, s); }, 24, kSet},
        {"SetFaderValues", [&] { return client.CmdSetFaderValues(0, 1, faders); }, 25, -1},
        {"GetFaderValues", [&] { return client.CmdGetFaderValues(0, 1, faders); }, 26, -1},
        {"SetSharedVars", [&] { return client.CmdSetSharedVars(0, 1, vars); }, 27, kSet},
        {"GetSharedVars", [&] { return client.CmdGetSharedVars(0, 1, vars); }, 28, kSet},
        {"Goto", [&] { return client.CmdGoto(1, 2); }, 29, kSet},
        {"SetFaderButtons", [&] { return client.CmdSetFaderButtons(0, 1, states); }, 30, -1},
        {"GetFaderButtons", [&] { return client.CmdGetFaderButtons(0, 1, states); }, 31, -1},
        {"GetGlobalValues", [&] { return client.CmdGetGlobalValues(0, 1, globals); }, 32, kSet},
        {"SetDmxOut", [&] { return client.CmdSetDmxOut(0, 1, dmx); }, 33, kSet},
        {"GetStatus", [&] { return client.CmdGetStatus(u, c1, c2, l1, l2, kOwn); }, 35, kOwn},
        {"SetMode", [&] { return client.CmdSetMode(3); }, 102, -1},
        {"StopTimeScript", [&] { return client.CmdStopTimeScript(); }, 107, -1},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectClear(c.run());
        ASSERT_TRUE(fake.waitForRequests(++seen, kWaitMs));
        Request r = fake.requests().back();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.hasTimeout, c.timeout >= 0);
        if (c.timeout >= 0) {
            EXPECT_EQ(r.timeout, c.timeout);
        }
    }
    EXPECT_EQ(fake.setupCount(), 1);
}

// A second caller waits for the whole first operation, retry included: its
// request never lands between the two attempts.
TEST_F(ClientTest, LockIsHeldAcrossTheRetry) {
    std::mutex m;
    std::condition_variable cv;
    bool firstSeen = false;
    fake.stop();
    FakeController peer;
    peer.onRequest([&](const Request& r) {
        if (r.code != code::kStop || r.session != 1) return;
        {
            std::lock_guard<std::mutex> g(m);
            firstSeen = true;
        }
        cv.notify_all();
        // Holds the cut back while the second caller tries to get in.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    ASSERT_TRUE(peer.start()) << peer.error();
    expectClear(client.SetServer(loop(1), 1000));
    peer.scriptReply(code::kStop, Reply::silent().then(After::CLOSE));

    std::thread first([&] { expectClear(client.CmdStop()); });
    {
        std::unique_lock<std::mutex> g(m);
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(5), [&] { return firstSeen; }));
    }
    std::thread second([&] { expectClear(client.CmdNop()); });
    first.join();
    second.join();

    ASSERT_TRUE(peer.waitForRequests(3, kWaitMs));
    std::vector<Request> log = peer.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].code, code::kStop);
    EXPECT_EQ(log[1].code, code::kStop);
    EXPECT_EQ(log[1].session, 2);
    EXPECT_EQ(log[2].code, code::kNop);
    EXPECT_EQ(log[2].session, 2);
    EXPECT_EQ(peer.setupCount(), 2);
}

} // namespace
