// The facade's core: the buffer copy, the last error, the controller search
// against fake controllers announcing from 127.0.0.x, Reconnect, and the
// behaviour after shutdown.
//
// Discovery starts with the first facade call and its shutdown is for good,
// so every case needs a process of its own (ctest gives it one; the binary
// carries the label "per-process").
#include "LVornhalDll.h"

#include "DspNetNameRegistry.h"
#include "FakeCommandTable.h"
#include "FakeController.h"
#include "FakeDiscovery.h"
#include "LSocket.h"
#include "NetDspComHandler.h"
#include "PortProbe.h"
#include "SysTime.h"
#include "TextHelpers.h"
#include "VornhalDllGlobals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using lt_peer::FakeController;
using lt_peer::FakeDiscovery;
using lt_peer::ipv4;

namespace {

namespace code = lt_peer::code;

using Text = XAString<unsigned char>;

// Exact text every refused call leaves as the last error after shutdown; the death test below
// matches it literally, with its brackets escaped.
const char kShutdownMessage[] = "Dll already shutdown!";
// wait_registered turns this into 5000 / 10 = 500 registry checks with SleepRel(1) between them.
constexpr int kWaitMs = 5000;

// The socket layer's address of a dotted text (host order, as the registry keeps it).
unsigned int addr(const char* dotted) {
    // Registry keys and FindDsp results both go through this one conversion, so equality checks
    // never mix byte orders.
    return InAddrOf(u8(dotted));
}

// Results are compared against tick bounds of 140, 150 and 50 below, next to the discovery wait
// that the first facade call starts.
int64_t ticks() {
    return static_cast<int64_t>(GetSysTime().ticks());
}

// Measured on the steady clock, so system time changes cannot shorten or stretch the bounds that
// are given in milliseconds.
int64_t ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t)
        .count();
}

// Scans a copy of the registry, so the check never holds the registry while discovery updates it.
bool registered(unsigned int address) {
    auto copy = dsp_net_name_registry.GetCopyOfRegisteredNames();
    for (int i = 0; i < copy.count(); ++i)
        if (copy[i].address == address) return true;
    return false;
}

// Returns false instead of failing, so callers wrap it in ASSERT_TRUE; the death test's child
// ignores the result.
bool wait_registered(unsigned int address) {
    for (int i = 0; i < kWaitMs / 10; ++i) {
        if (registered(address)) return true;
        SleepRel(1);
    }
    return false;
}

// True when UDP port 8201 can be bound again (nobody holds it).
bool discovery_port_free() {
    return lt_test::udp_port_free(lt_peer::DISCOVERY_PORT);
}

// The source address equals the announced one, so each fake seems to send from its own 127.0.0.x.
// With answer false the fake ignores collect requests and is registered only when announce() is
// called.
FakeDiscovery::Options announcer(const char* name, const char* dotted, bool answer = true) {
    FakeDiscovery::Options o;
    o.name = name;
    o.address = ipv4(dotted);
    o.sourceAddress = o.address;
    o.answerCollects = answer;
    return o;
}

// Access to the facade's protected state for checks.
class TestDll : public LVornhalDll {
  public:
    TestDll() : LVornhalDll(false) {}
    // Reads lastError without taking it, whereas GetLastError and GetLastCError clear it; used to
    // prove that a take left kNone behind.
    const CError& last() const { return lastError; }
};

// ---- the buffer copy ----

TEST(FacadeBuffer, EveryBufferFormCopiesAlike) {
    // Each row drives three copy paths with one buffer and size. A null written means the first
    // byte must still be 'x'.
    struct Case {
        const char* name;
        const char* text;
        bool nullBuffer;
        int size;
        const char* written; // null: nothing written
        bool setBuffer;      // SetBufferNotNil and GetLastError(buffer)
        bool getNextDsp;     // GetNextDsp(buffer) with the text as the entry's name
    };
    // "cut" with size 4 writes "Las" plus a terminator, and "exact fit" needs 6 bytes for five
    // letters plus a terminator. A null buffer makes SetBufferNotNil false, yet GetNextDsp still
    // true because the entry itself was found. "empty text" writes a terminator but both calls
    // return false.
    const Case cases[] = {
        {"null buffer", "Laser", true, 16, nullptr, false, true},
        {"size -1", "Laser", false, -1, nullptr, false, false},
        {"size 0", "Laser", false, 0, nullptr, false, false},
        {"size 1", "Laser", false, 1, "", true, true},
        {"exact fit", "Laser", false, 6, "Laser", true, true},
        {"cut", "Laser", false, 4, "Las", true, true},
        {"empty text", "", false, 8, "", false, false},
    };
    // One facade serves every row, so each iteration must end with no pending error and the
    // registry entry removed.
    TestDll dll;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char fill[16];
        // The 'x' fill shows an untouched buffer, while a written terminator ends the std::string
        // read in expect_written.
        std::memset(fill, 'x', sizeof fill);
        unsigned char* buffer = c.nullBuffer ? nullptr : fill;
        auto expect_written = [&] {
            if (c.written) {
                EXPECT_EQ(std::string(reinterpret_cast<char*>(fill)), c.written);
            } else {
                EXPECT_EQ(fill[0], 'x');
            }
        };

        EXPECT_EQ(LVornhalDll::SetBufferNotNil(Text(u8(c.text)), buffer, c.size), c.setBuffer);
        expect_written();

        std::memset(fill, 'x', sizeof fill);
        // An empty text sets no error, so GetLastError has nothing to copy and returns false, as
        // the "empty text" row expects.
        if (*c.text) dll.SetErrorForm("%s", c.text);
        EXPECT_EQ(dll.GetLastError(buffer, c.size), c.setBuffer);
        expect_written();
        // The buffer form took the pending error even when size or buffer prevented the copy.
        EXPECT_TRUE(dll.GetLastError(false).empty()); // taken even without a buffer

        std::memset(fill, 'x', sizeof fill);
        // FindDsps(false) snapshots the registry into the facade's walk, here exactly this one
        // entry.
        dsp_net_name_registry.Update(u8(c.text), addr("10.0.0.1"), 0);
        ASSERT_EQ(dll.FindDsps(false), 1);
        // Starts at 7 to show that GetNextDsp overwrites it with the entry's address even when the
        // name copy fails.
        unsigned int a = 7;
        EXPECT_EQ(dll.GetNextDsp(a, buffer, c.size), c.getNextDsp);
        EXPECT_EQ(a, addr("10.0.0.1"));
        expect_written();
        // The entry was used up whatever the buffer.
        Text rest;
        EXPECT_FALSE(dll.GetNextDsp(a, rest));
        EXPECT_EQ(a, 0u);
        dll.GetLastError(false);
        // Keeps the next row's FindDsps at exactly one entry.
        dsp_net_name_registry.Deregister(addr("10.0.0.1"));
    }
}

TEST(FacadeBuffer, VersionAndTimecodeTexts) {
    TestDll dll;
    EXPECT_EQ(str(dll.GetDllVersion()), "2002/04/11");
    unsigned char b[5];
    // Five bytes hold four characters plus the terminator, so the version text is cut to "2002".
    EXPECT_TRUE(dll.GetDllVersion(b, sizeof b));
    EXPECT_STREQ(reinterpret_cast<char*>(b), "2002");

    // 100 ticks make one second and 360000 make one hour, so ten hours prints as "10:00:00,00". 7
    // ticks, below a second, shows frame 01. A single-digit hour is padded with a space, and
    // negative ticks print dashes.
    struct Case {
        const char* name;
        long ticks;
        const char* text;
    } cases[] = {
        {"zero", 0, " 0:00:00,00"},         {"7 ticks: frame 1", 7, " 0:00:00,01"},
        {"one second", 100, " 0:00:01,00"}, {"ten hours", 360000L * 10, "10:00:00,00"},
        {"negative", -5, "--:--:--,--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str(dll.TimecodeToAscii(c.ticks)), c.text);
    }
}

// ---- the last error ----

TEST(FacadeLastError, TakenOnceAndCleared) {
    TestDll dll;
    // The setter formats like printf and returns false, so failing paths can return its result.
    EXPECT_FALSE(dll.SetErrorHost("first %s", "error"));
    dll.SetErrorHost("second"); // the first error wins
    dll.SetErrorHost(nullptr);
    EXPECT_EQ(str(dll.GetLastError(true)), "first error");
    // Taking clears the error, so a second take is empty.
    EXPECT_TRUE(dll.GetLastError(true).empty());
    // Only b[0] is 'x'. With no pending error the call returns false but still writes an empty
    // text, turning b[0] into 0.
    unsigned char b[8] = {'x'};
    EXPECT_FALSE(dll.GetLastError(b, sizeof b));
    EXPECT_EQ(b[0], 0);

    // A warning is no error message, and still taken.
    CError w = CError::CreateWarn("careful", 3);
    // A warning is stored as the last error, yet the check reports success.
    EXPECT_TRUE(dll.CheckCErrorHost(w));
    CError taken = dll.GetLastCError(false);
    EXPECT_EQ(taken.level, CError::kWarning);
    EXPECT_EQ(taken.code, 3);
    EXPECT_EQ(dll.last().level, CError::kNone);
}

TEST(FacadeLastError, CopiedBeforeTheFirstInitClearsIt) {
    TestDll dll;
    dll.SetErrorHost("before init");
    EXPECT_FALSE(net_dspcom_handler.initialised);
    // The message is copied before the first initialisation of net_dspcom_handler clears
    // lastError; that initialisation starts here, which is why this case needs a fresh process.
    CError e = dll.GetLastCError(true);
    EXPECT_EQ(str(e.message), "before init");
    EXPECT_TRUE(net_dspcom_handler.initialised); // the read started discovery
    EXPECT_EQ(dll.last().level, CError::kNone);
}

TEST(FacadeLastError, FixedMessages) {
    TestDll dll;
    struct Case {
        const char* name;
        // Pointer to each fixed-message setter; each returns false and leaves its text for the
        // take below.
        bool (LVornhalDll::*set)();
        const char* text;
    } cases[] = {
        {"out of memory", &LVornhalDll::SetErrorOutOfMemory, "Client: Out of memory!"},
        {"invalid parameters", &LVornhalDll::SetErrorInvalidParameters,
         "Client: Invalid Parameters!"},
        {"shutdown", &LVornhalDll::SetErrorShutdown, kShutdownMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE((dll.*c.set)());
        EXPECT_EQ(str(dll.GetLastError(true)), c.text);
    }
    // CheckDspPicLegal checks only the first n points. With n = 1 only the legal point is seen,
    // while n = 2 reaches the second point's attribute word and fails.
    ein_punkt_typ points[2] = {{0x0040, 0, 0, 0}, {0x0140, 1, 1, 1}};
    EXPECT_TRUE(dll.CheckDspPicLegal(points, 1));
    EXPECT_FALSE(dll.CheckDspPicLegal(points, 2));
    EXPECT_EQ(str(dll.GetLastError(true)), "Invalid image (attr)!");
}

// The walk follows registry order, so A comes before B.
TEST(FacadeSnapshot, WalkEndsWithItsMessage) {
    TestDll dll;
    dsp_net_name_registry.Update(u8("A"), addr("10.0.0.1"), 0);
    dsp_net_name_registry.Update(u8("B"), addr("10.0.0.2"), 0);
    ASSERT_EQ(dll.FindDsps(false), 2);
    unsigned int a = 0;
    Text name;
    // Each successful step writes both the entry's address and its name.
    ASSERT_TRUE(dll.GetNextDsp(a, name));
    EXPECT_EQ(str(name), "A");
    ASSERT_TRUE(dll.GetNextDsp(a, name));
    EXPECT_EQ(a, addr("10.0.0.2"));
    // Past the end the walk returns false, zeroes the address and empties the name, then leaves
    // its own message.
    EXPECT_FALSE(dll.GetNextDsp(a, name));
    EXPECT_EQ(a, 0u);
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(str(dll.GetLastError(true)), "No more dsps in current list!");
}

// ---- the search ----

TEST(FacadeSearch, AddressTextsNeedNoLookup) {
    // These texts resolve without discovery. In a listing with several parenthesised pairs, the
    // last pair that holds an address wins, and a trailing pair with no address is skipped.
    struct Case {
        const char* name;
        const char* text;
        const char* address;
    } cases[] = {
        {"dotted quad", "192.168.0.10", "192.168.0.10"},
        {"in parentheses", "Stage (10.0.0.5)", "10.0.0.5"},
        // The listing appends the real address last.
        {"own pair before the address", "Evil (10.0.0.9) (10.0.0.5)", "10.0.0.5"},
        {"last pair no address", "Stage (10.0.0.5) (spare)", "10.0.0.5"},
    };
    TestDll dll;
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dll.FindDsp(Text(u8(c.text))), addr(c.address));
        unsigned int a = 0;
        EXPECT_TRUE(dll.FindDsp(Text(u8(c.text)), a));
        EXPECT_EQ(a, addr(c.address));
    }
    // A fast answer and an uninitialised handler together show that no discovery ran.
    EXPECT_LT(ms_since(start), 1000);             // below the 1.5 s discovery wait
    EXPECT_FALSE(net_dspcom_handler.initialised); // nothing looked up
}

TEST(FacadeSearch, ThreeArgumentFormNeedsTheAddressRegistered) {
    FakeDiscovery stage(announcer("Stage", "127.0.0.5"));
    ASSERT_TRUE(stage.start()) << stage.error();
    TestDll dll;
    unsigned int a = 1;
    Text found;
    // The address is parsed from the text, but success needs it registered, and found returns the
    // registered name "Stage" rather than the text's name.
    EXPECT_TRUE(dll.FindDsp(Text(u8("Other name (127.0.0.5)")), a, found));
    EXPECT_EQ(a, addr("127.0.0.5"));
    EXPECT_EQ(str(found), "Stage");

    // Never announced: false once the discovery wait is over.
    EXPECT_FALSE(dll.FindDsp(Text(u8("Stage (10.0.0.5)")), a, found));
    // After a miss, the address and name outputs are cleared, and no discovery wait is left for
    // later calls.
    EXPECT_EQ(a, 0u);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(net_dspcom_handler.InitOnceWaitTime(), 0);
}

TEST(FacadeSearch, NamesIgnoreCaseAndAnswerToTheCollectBurst) {
    // The fakes only answer collect requests, which the first facade call's
    // discovery start sends.
    FakeDiscovery one(announcer("Laser-One", "127.0.0.3"));
    FakeDiscovery two(announcer("laser-two", "127.0.0.4"));
    ASSERT_TRUE(one.start()) << one.error();
    ASSERT_TRUE(two.start()) << two.error();
    TestDll dll;
    // The first FindDsp starts discovery and its collect burst, which these answering fakes reply
    // to.
    const int64_t start = ticks();
    struct Case {
        const char* name;
        const char* wanted;
        const char* address;
        const char* found;
    } cases[] = {
        {"upper", "LASER-ONE", "127.0.0.3", "Laser-One"},
        {"lower", "laser-one", "127.0.0.3", "Laser-One"},
        {"mixed", "Laser-TWO", "127.0.0.4", "laser-two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned int a = 0;
        Text found;
        EXPECT_TRUE(dll.FindDsp(Text(u8(c.wanted)), a, found));
        EXPECT_EQ(a, addr(c.address));
        EXPECT_EQ(str(found), c.found);
    }
    // A name search returns as soon as its match registers, instead of sitting out the whole wait.
    EXPECT_LT(ticks() - start, 150); // found within the wait, not after it

    // A prefix or a longer name is another name.
    unsigned int a = 9;
    // Matching is whole-name and case-insensitive, so a prefix or an extension misses, and a miss
    // zeroes the address from 9 to 0.
    Text found;
    EXPECT_FALSE(dll.FindDsp(Text(u8("Laser")), a, found));
    EXPECT_FALSE(dll.FindDsp(Text(u8("Laser-One-X")), a, found));
    EXPECT_EQ(a, 0u);
}

TEST(FacadeSearch, NonAsciiNamesAreComparedInTheControllerCodePage) {
    // Host text 0xC4 (A umlaut) and 0xE4 (a umlaut) are one letter in two
    // cases; 0xC5 (A ring) is another letter.
    TestDll dll;
    ASSERT_TRUE(dll.Init());
    Text host_upper(u8("\xC4RGER"));
    // Registered as the controller would send it, in the controller's code page, so the search
    // must convert the wanted host text before comparing.
    Text dsp_upper = host_upper.ConvertAnsi2Dsp();
    dsp_net_name_registry.Update(dsp_upper.text(), addr("127.0.0.3"), 0);
    unsigned int a = 0;
    Text found;
    // The lowercase host text matches after conversion, and found comes back in host text.
    EXPECT_TRUE(dll.FindDsp(Text(u8("\xE4rger")), a, found));
    EXPECT_EQ(a, addr("127.0.0.3"));
    EXPECT_EQ(str(found), "\xC4RGER");
    EXPECT_FALSE(dll.FindDsp(Text(u8("\xC5RGER")), a, found));
}

TEST(FacadeSearch, AnyControllerOnlyAfterTheWaitFirstOrLastPreferred) {
    // These fakes stay silent to the collect burst, so registration order follows the explicit
    // announce() calls.
    FakeDiscovery a1(announcer("Alpha", "127.0.0.3", false));
    FakeDiscovery a2(announcer("Beta", "127.0.0.4", false));
    ASSERT_TRUE(a1.start()) << a1.error();
    ASSERT_TRUE(a2.start()) << a2.error();
    TestDll dll;
    ASSERT_TRUE(dll.Init());
    const int64_t start = ticks();
    // Announced in this order: the registry keeps it.
    ASSERT_TRUE(a1.announce());
    ASSERT_TRUE(wait_registered(addr("127.0.0.3")));
    ASSERT_TRUE(a2.announce());
    ASSERT_TRUE(wait_registered(addr("127.0.0.4")));

    unsigned int a = 0;
    Text found;
    // An empty name means any controller; the call blocks until the discovery wait ends (140 ticks
    // or more), then takes the first registered entry.
    ASSERT_TRUE(dll.FindDsp(Text(), a, found));
    EXPECT_GE(ticks() - start, 140);
    EXPECT_EQ(a, addr("127.0.0.3"));
    EXPECT_EQ(str(found), "Alpha");

    // Two preferred controllers: the last one wins over the first entry.
    FakeDiscovery p1(announcer("CF-Marwick 1", "127.0.0.5", false));
    // Both names contain the preferred text. The later preferred entry beats the first entry, and
    // the non-preferred Gamma registered after it.
    FakeDiscovery p2(announcer("my CF-Marwick", "127.0.0.6", false));
    FakeDiscovery late(announcer("Gamma", "127.0.0.7", false));
    for (FakeDiscovery* d : {&p1, &p2, &late}) {
        ASSERT_TRUE(d->start()) << d->error();
        ASSERT_TRUE(d->announce());
    }
    ASSERT_TRUE(wait_registered(addr("127.0.0.5")));
    ASSERT_TRUE(wait_registered(addr("127.0.0.6")));
    ASSERT_TRUE(wait_registered(addr("127.0.0.7")));
    const int64_t before = ticks();
    ASSERT_TRUE(dll.FindDsp(Text(), a, found));
    // The wait has already passed, so the answer comes without delay.
    EXPECT_LT(ticks() - before, 50); // the wait is over: at once
    EXPECT_EQ(a, addr("127.0.0.6"));
    EXPECT_EQ(str(found), "my CF-Marwick");
}

// With nothing registered, the first search sits out the discovery wait and fails; later searches
// in both forms answer at once.
TEST(FacadeSearch, EmptyRegistryAfterTheWaitAnswersAtOnce) {
    TestDll dll;
    unsigned int a = 5;
    Text found;
    const int64_t start = ticks();
    EXPECT_FALSE(dll.FindDsp(Text(), a, found));
    EXPECT_GE(ticks() - start, 140);
    EXPECT_EQ(a, 0u);
    const int64_t again = ticks();
    EXPECT_FALSE(dll.FindDsp(Text(u8("nobody")), a, found));
    EXPECT_EQ(dll.FindDsp(Text(u8("nobody"))), 0u);
    EXPECT_LT(ticks() - again, 50);
}

TEST(FacadeSearch, ConcurrentSearchesKeepTheirOwnWalks) {
    std::vector<std::unique_ptr<FakeDiscovery>> fakes;
    TestDll dll;
    ASSERT_TRUE(dll.Init());
    for (int i = 0; i < 6; ++i) {
        std::string name = "L" + std::to_string(i);
        std::string dotted = "127.0.0." + std::to_string(10 + i);
        fakes.push_back(std::make_unique<FakeDiscovery>(announcer(name.c_str(), dotted.c_str())));
    }
    for (auto& f : fakes)
        ASSERT_TRUE(f->start()) << f->error();
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(wait_registered(addr(("127.0.0." + std::to_string(10 + i)).c_str())));
    // Searches then never block on the discovery wait, so the threads race only each other.
    net_dspcom_handler.WaitInitOnceFinished();

    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Rotates each thread over different names every round; any shared walk position
                // or result would surface as a wrong address.
                int i = (t + round) % 6;
                std::string name = "l" + std::to_string(i);
                unsigned int a = 0;
                Text found;
                if (!dll.FindDsp(Text(u8(name.c_str())), a, found) ||
                    a != addr(("127.0.0." + std::to_string(10 + i)).c_str()))
                    ++misses;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(misses.load(), 0);
}

// ---- connect and Reconnect ----

class FacadeConnect : public ::testing::Test {
  protected:
    // An ASSERT here ends the test before its body when either fake cannot bind its socket.
    void SetUp() override {
        ASSERT_TRUE(controller.start()) << controller.error();
        ASSERT_TRUE(discovery.start()) << discovery.error();
    }

    FakeController controller;
    FakeDiscovery discovery{announcer("Stage Left", "127.0.0.3")};
};

TEST_F(FacadeConnect, ConnectAndTheCommandTimeout) {
    TestDll dll;
    long t = 0;
    // With no session, the call fails but still fills in the default timeout.
    EXPECT_FALSE(dll.GetCmdTimeout(t)); // no current session yet
    EXPECT_EQ(t, LDspDllClient::kDefaultCmdTimeout);
    EXPECT_EQ(str(dll.GetLastError(true)), "No current connection");
    // The connection needs no reply; the given timeout of 42 becomes the session's.
    EXPECT_TRUE(dll.ConnectDsp(addr("127.0.0.3"), 42)); // unchecked
    EXPECT_TRUE(dll.GetCmdTimeout(t));
    EXPECT_EQ(t, 42);
    // 99 is refused with an error, while 100 is accepted.
    EXPECT_FALSE(dll.SetCmdTimeout(99));
    EXPECT_FALSE(dll.GetLastError(true).empty());
    EXPECT_TRUE(dll.SetCmdTimeout(100));

    // The scripted reply answers the next version request, and exactly one such request reaches
    // the controller.
    controller.scriptReply(code::kGetDspVersion,
                           lt_peer::Reply::ok(lt_peer::WireWriter().string("V 1.2").take()));
    EXPECT_EQ(str(dll.GetDspVersion(true)), "V 1.2");
    ASSERT_EQ(controller.requestsWithCode(code::kGetDspVersion).size(), 1u);
    // An error reply makes the text empty and turns the controller's message into the facade's
    // last error.
    controller.scriptReply(code::kGetDspVersion, lt_peer::Reply::error(5, "no version"));
    EXPECT_TRUE(dll.GetDspVersion(false).empty());
    EXPECT_EQ(str(dll.GetLastError(true)), "no version");

    // Address 0: the session's own message.
    EXPECT_FALSE(dll.ConnectDsp(0, 1000));
    EXPECT_EQ(str(dll.GetLastError(true)), "Cannot connect to DSP!");
}

TEST_F(FacadeConnect, ReconnectToAKnownAddressSendsNothing) {
    LVornhalDllOneDsp dll;
    CError sink;
    ASSERT_TRUE(dll.Reconnect(u8("STAGE LEFT"), &sink, true)) << str(sink.message);
    EXPECT_EQ(controller.setupCount(ipv4("127.0.0.3")), 1);
    long t = 0;
    EXPECT_TRUE(dll.GetCmdTimeout(t));
    EXPECT_EQ(t, 1000);
    // Recorded so the later Reconnects can be shown to send no request at all.
    const size_t requests = controller.requests().size();

    // Null, empty, and the current name in any case all count as the current controller, so no new
    // setup happens.
    for (const unsigned char* same :
         {static_cast<const unsigned char*>(nullptr), u8(""), u8("stage left"), u8("Stage Left")}) {
        EXPECT_TRUE(dll.Reconnect(same, nullptr, false));
    }
    // Gives any stray send time to arrive before the counts are compared.
    SleepRel(5);
    EXPECT_EQ(controller.setupCount(), 1);
    EXPECT_EQ(controller.requests().size(), requests);
    EXPECT_EQ(sink.level, CError::kNone);
}

TEST_F(FacadeConnect, ReconnectFailuresNameTheController) {
    LVornhalDllOneDsp dll;
    CError sink;
    // The message keeps the percent sign as written. It goes both to the sink and to the facade's
    // last error.
    EXPECT_FALSE(dll.Reconnect(u8("100% missing"), &sink, true));
    EXPECT_EQ(str(sink.message), "Cannot find DSP '100% missing'!");
    EXPECT_EQ(str(dll.GetLastError(true)), "Cannot find DSP '100% missing'!");

    // A sink that holds an error keeps it.
    EXPECT_FALSE(dll.Reconnect(nullptr, &sink, false));
    // With no name and no current controller, Reconnect fails without overwriting the sink's
    // pending message.
    EXPECT_EQ(str(sink.message), "Cannot find DSP '100% missing'!");

    // Found, but nobody listens at its address: the session's message.
    controller.stop();
    // The name is still registered by the discovery fake, but the connect fails; its exact text
    // comes from the session and is not fixed here.
    CError refused;
    EXPECT_FALSE(dll.Reconnect(u8("Stage Left"), &refused, true));
    EXPECT_EQ(refused.level, CError::kError);
    EXPECT_FALSE(str(refused.message).empty());
}

// ---- shutdown ----

TEST(FacadeShutdown, AfterDiscoveryRan) {
    FakeDiscovery d(announcer("Stage", "127.0.0.3"));
    ASSERT_TRUE(d.start()) << d.error();
    TestDll dll;
    ASSERT_TRUE(dll.Init());
    ASSERT_TRUE(wait_registered(addr("127.0.0.3")));
    // Port still taken after the fake stops, which proves the facade itself holds the discovery
    // socket.
    d.stop(); // the fake shares the port
    EXPECT_FALSE(discovery_port_free());

    // Releases the discovery port; from then on Init and every controller call are refused.
    dll.Shutdown();
    dll.Shutdown(); // nothing more
    EXPECT_TRUE(discovery_port_free());
    EXPECT_FALSE(dll.Init());

    // Each refused call returns false and leaves the shutdown message; GetCmdTimeout must also
    // leave its output untouched at -77.
    struct Case {
        const char* name;
        std::function<bool()> call;
    } refused[] = {
        {"GetDspVersion", [&] { return !dll.GetDspVersion(false).empty(); }},
        {"ConnectDsp", [&] { return dll.ConnectDsp(addr("127.0.0.3"), 1000); }},
        {"SetCmdTimeout", [&] { return dll.SetCmdTimeout(500); }},
        {"GetCmdTimeout",
         [&] {
             long t = -77;
             bool ok = dll.GetCmdTimeout(t);
             EXPECT_EQ(t, -77);
             return ok;
         }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(str(dll.GetLastError(true)), kShutdownMessage);
    }

    // Still working.
    EXPECT_EQ(str(dll.GetDllVersion()), "2002/04/11");
    EXPECT_EQ(str(dll.TimecodeToAscii(0)), " 0:00:00,00");
    EXPECT_TRUE(dll.GetLastError(true).empty());

    // Searches find nothing, at once.
    const auto start = std::chrono::steady_clock::now();
    // After shutdown every search form fails without waiting and without rebinding the port.
    unsigned int a = 1;
    Text found;
    EXPECT_FALSE(dll.FindDsp(Text(u8("Stage")), a, found));
    EXPECT_EQ(dll.FindDsp(Text(u8("Stage"))), 0u);
    EXPECT_FALSE(dll.FindDsp(Text(), a, found));
    EXPECT_EQ(dll.FindDsps(true), 0);
    EXPECT_LT(ms_since(start), 1000); // below the 1.5 s discovery wait
    EXPECT_TRUE(discovery_port_free());
}

TEST(FacadeShutdown, BeforeAnyDiscoveryLeavesThePortUnbound) {
    // Shutdown before any facade call started discovery: the handler never initialises and the
    // port is never bound.
    TestDll dll;
    dll.Shutdown();
    // Shutdown itself must not start discovery just to stop it.
    EXPECT_FALSE(net_dspcom_handler.initialised);
    const auto start = std::chrono::steady_clock::now();
    unsigned int a = 1;
    Text found;
    EXPECT_FALSE(dll.FindDsp(Text(), a, found));
    EXPECT_EQ(dll.FindDsps(true), 0);
    EXPECT_TRUE(dll.GetDspVersion(false).empty());
    EXPECT_EQ(str(dll.GetLastError(true)), kShutdownMessage);
    EXPECT_LT(ms_since(start), 1000); // below the 1.5 s discovery wait
    EXPECT_FALSE(net_dspcom_handler.initialised);
    EXPECT_TRUE(discovery_port_free());
}

// A call that arrives after the exit-time shutdown, from a static destructor
// that runs after the facade's exit hook: built before the facade, so
// destroyed after it.
std::atomic<bool> late_call_armed{false};
// Acts only when armed, so ordinary exits of this binary are unaffected. It prints the version,
// the error and the port state, then calls _exit(3), which skips the remaining destructors and
// gives the death test a distinct code.
struct LateCaller {
    ~LateCaller() {
        if (!late_call_armed) return;
        Text v = dspdll->GetDspVersion(false);
        Text e = dspdll->GetLastError(true);
        std::fprintf(stderr, "late: [%s] [%s] port free %d\n", str(v).c_str(), str(e).c_str(),
                     discovery_port_free() ? 1 : 0);
        std::fflush(stderr);
        _exit(3);
    }
};
// init_priority constructs this object ahead of default-priority statics, and statics are
// destroyed in reverse order of construction.
LateCaller late_caller __attribute__((init_priority(1001)));

TEST(FacadeShutdownDeathTest, ExitHookShutsDownAndLaterCallsAreRefused) {
    // The threadsafe style re-runs the test binary for the child, so its statics, late_caller
    // included, start fresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs the facade's exit hook, which shuts it down; afterwards LateCaller must see
    // an empty version, the shutdown message and a free port, then exit with 3.
    EXPECT_EXIT(
        {
            FakeDiscovery d(announcer("Stage", "127.0.0.3"));
            d.start();
            dspdll->Init();
            wait_registered(addr("127.0.0.3"));
            d.stop();
            late_call_armed = true;
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "late: \\[\\] \\[Dll already shutdown!\\] port free 1");
}

} // namespace
