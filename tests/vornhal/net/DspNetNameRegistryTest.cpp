// The controller registry: refresh versus new entries, case-insensitive
// names, expiry by age on a controlled clock, deregistration and shutdown.
#include <gtest/gtest.h>

#include "CodePage.h"
#include "DspNetNameRegistry.h"
#include "Printff.h"
#include "SysTime.h"
#include "TextHelpers.h"
#include "task_std.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A frozen millisecond clock, installed before the time base is first read
// (continuing from the system clock if something read it already); tests
// move it on by hand. It stays installed for the rest of the process.
std::atomic<uint32_t> g_fake_ms{0};
DWORD fake_ms() {
    return g_fake_ms.load();
}

void install_clock() {
    static bool installed = false;
    if (installed) return;
    g_fake_ms = timeGetTime();
    vx_set_millisecond_source(fake_ms);
    installed = true;
}

// Moves the clock on by ticks, in steps the time base can follow.
void advance_ticks(uint64_t ticks) {
    constexpr uint64_t kStepMs = 864000000u; // ten days
    uint64_t ms = ticks * kTickMs;
    while (ms > 0) {
        const uint64_t step = ms < kStepMs ? ms : kStepMs;
        g_fake_ms += static_cast<uint32_t>(step);
        GetSysTimeUsWithResync(true);
        ms -= step;
    }
}

class Registry : public testing::Test {
  protected:
    void SetUp() override {
        install_clock();
        DspNetNameRegistry::ms_shutdown = false;
    }
    void TearDown() override { DspNetNameRegistry::ms_shutdown = false; }

    std::vector<std::string> names() {
        auto copy = reg.GetCopyOfRegisteredNames();
        std::vector<std::string> out;
        for (int i = 0; i < copy.count(); ++i)
            out.push_back(str(copy[i].name));
        return out;
    }

    DspNetNameRegistry reg;
};

TEST_F(Registry, SameNameAndAddressRefreshesTheEntry) {
    reg.Update(u8("Dsp1"), 0x0A000005, 1);
    const int64_t first = reg.GetCopyOfRegisteredNames()[0].update_tick;
    advance_ticks(500);
    reg.Update(u8("DSP1"), 0x0A000005, 6);
    auto copy = reg.GetCopyOfRegisteredNames();
    ASSERT_EQ(copy.count(), 1);
    EXPECT_EQ(str(copy[0].name), "Dsp1"); // the stored name stays
    EXPECT_EQ(copy[0].flags, 6u);
    EXPECT_EQ(copy[0].update_tick, first + 500);
}

TEST_F(Registry, SameNameFromAnotherAddressIsAnotherEntry) {
    reg.Update(u8("Dsp1"), 0x0A000005, 0);
    reg.Update(u8("dsp1"), 0x0A000006, 0);
    reg.Update(u8("Other"), 0x0A000005, 0); // one address, two names
    EXPECT_EQ(names(), (std::vector<std::string>{"Dsp1", "dsp1", "Other"}));
    DspNetNameEntry e;
    ASSERT_TRUE(reg.GetEntryByName(u8("DSP1"), e));
    EXPECT_EQ(e.address, 0x0A000005u); // the first in list order
    ASSERT_TRUE(reg.GetEntryByIpAddr(0x0A000006, e));
    EXPECT_EQ(str(e.name), "dsp1");

    DspNetNameEntry untouched(u8("keep"), 7, 8);
    EXPECT_FALSE(reg.GetEntryByName(u8("nobody"), untouched));
    EXPECT_FALSE(reg.GetEntryByIpAddr(0x0A000007, untouched));
    EXPECT_FALSE(reg.GetEntryByName(nullptr, untouched));
    EXPECT_EQ(str(untouched.name), "keep");
    EXPECT_EQ(untouched.address, 7u);
}

TEST_F(Registry, ExpiryAtThirtyThousandTicks) {
    struct Case {
        const char* name;
        uint64_t age;
        bool stays;
    } cases[] = {
        {"just made", 0, true},
        {"29999 ticks old", 29999, true},
        {"30000 ticks old", 30000, false},
        {"far older", 90000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            DspNetNameRegistry r;
            r.Update(u8("Dsp1"), 0x0A000005, 0);
            r.Update(u8("Dsp2"), 0x0A000006, 0);
            advance_ticks(c.age);
            r.Update(u8("Fresh"), 0x0A000007, 0); // its search runs the purge
            auto copy = r.GetCopyOfRegisteredNames();
            EXPECT_EQ(copy.count(), c.stays ? 3 : 1);
            DspNetNameEntry e;
            EXPECT_EQ(r.GetEntryByName(u8("dsp2"), e) != 0, c.stays);
        }
        DspNetNameRegistry::ms_shutdown = false; // set by the destructor
    }
}

// The walk that purges an expired entry must still look at the one behind
// it. Each look runs on a fresh registry, since the first search purges.
TEST_F(Registry, AnExpiredEntryRightBeforeALiveOne) {
    struct Case {
        const char* name;
        std::function<void(DspNetNameRegistry&)> look;
    } const cases[] = {
        {"found by name",
         [](DspNetNameRegistry& r) {
             DspNetNameEntry e;
             ASSERT_TRUE(r.GetEntryByName(u8("live"), e));
             EXPECT_EQ(e.address, 0x0A000006u);
         }},
        {"found by address",
         [](DspNetNameRegistry& r) {
             DspNetNameEntry e;
             ASSERT_TRUE(r.GetEntryByIpAddr(0x0A000006, e));
             EXPECT_EQ(str(e.name), "Live");
         }},
        {"refreshed in place",
         [](DspNetNameRegistry& r) {
             r.Update(u8("Live"), 0x0A000006, 3);
             auto copy = r.GetCopyOfRegisteredNames();
             ASSERT_EQ(copy.count(), 1);
             EXPECT_EQ(copy[0].flags, 3u);
         }},
        {"listed once", [](DspNetNameRegistry&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            DspNetNameRegistry r;
            r.Update(u8("Old"), 0x0A000005, 0);
            advance_ticks(100);
            r.Update(u8("Live"), 0x0A000006, 0);
            advance_ticks(29950); // Old is 30050 ticks old, Live 29950
            c.look(r);
            auto copy = r.GetCopyOfRegisteredNames();
            ASSERT_EQ(copy.count(), 1);
            EXPECT_EQ(str(copy[0].name), "Live");
        }
        DspNetNameRegistry::ms_shutdown = false; // set by the destructor
    }
}

// In its own process the clock starts at tick 0 here: an entry made at the
// start lives its full 300 s, as it does anywhere later, and the ages stay
// right across the wrap of a 32-bit tick count.
TEST_F(Registry, EntriesLiveTheirFullTimeAtStartAndAcrossTheTickWrap) {
    reg.Update(u8("Early"), 0x0A000001, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Early"}));
    advance_ticks(29999);
    EXPECT_EQ(names(), (std::vector<std::string>{"Early"}));
    advance_ticks(1);
    EXPECT_TRUE(names().empty());

    // Up to 100 ticks before the low 32 bits of the tick count wrap.
    const uint64_t now = GetSysTime().ticks();
    const uint64_t to_wrap = 0x100000000ull - (now & 0xFFFFFFFFull);
    advance_ticks(to_wrap - 100);
    ASSERT_GE(CurrentTime(), 0xFFFFFF00u);
    reg.Update(u8("Wrap"), 0x0A000002, 0);
    advance_ticks(200);
    ASSERT_LT(CurrentTime(), 0x100u);
    EXPECT_EQ(names(), (std::vector<std::string>{"Wrap"}));
    advance_ticks(29799);
    EXPECT_EQ(names(), (std::vector<std::string>{"Wrap"}));
    advance_ticks(1);
    EXPECT_TRUE(names().empty());
}

TEST_F(Registry, DeregisterRemovesOnlyTheFirstEntryOfTheAddress) {
    reg.Update(u8("A"), 0x0A000005, 0);
    reg.Update(u8("B"), 0x0A000005, 0);
    reg.Update(u8("C"), 0x0A000006, 0);
    reg.Deregister(0x0A000005);
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C"}));
    reg.Deregister(0x0A000009);
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C"}));
}

TEST_F(Registry, SetFirstAndRemoveFlags) {
    reg.Update(u8("A"), 1, 0xF);
    reg.Update(u8("B"), 2, 0xF);
    reg.Update(u8("C"), 3, 0xF);
    reg.SetFirst(3);
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "A", "B"}));
    reg.SetFirst(3);
    reg.SetFirst(9);
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "A", "B"}));
    reg.RemoveFlags(2, 0x5);
    DspNetNameEntry e;
    ASSERT_TRUE(reg.GetEntryByIpAddr(2, e));
    EXPECT_EQ(e.flags, 0xAu);
}

TEST_F(Registry, AfterShutdownTheListStaysEmpty) {
    reg.Update(u8("A"), 1, 0);
    reg.Shutdown();
    EXPECT_TRUE(names().empty());
    reg.Update(u8("B"), 2, 0);
    EXPECT_EQ(reg.GetCopyOfRegisteredNames().count(), 0);
    DspNetNameEntry e;
    EXPECT_FALSE(reg.GetEntryByName(u8("B"), e));
}

TEST_F(Registry, NamesMatchThroughTheCodePageCaseTable) {
    init_strings();
    // e acute and E acute in the controller code page.
    const unsigned char lower[] = {'D', 's', 'p', 0x82, 0};
    const unsigned char upper[] = {'D', 'S', 'P', 0x90, 0};
    ASSERT_EQ(cvt_to_upper[0x82], cvt_to_upper[0x90]);
    reg.Update(lower, 0x0A000005, 0);
    reg.Update(upper, 0x0A000005, 0);
    EXPECT_EQ(reg.GetCopyOfRegisteredNames().count(), 1);
    DspNetNameEntry e;
    EXPECT_TRUE(reg.GetEntryByName(upper, e));
    // A name that is only a prefix does not match.
    EXPECT_FALSE(reg.GetEntryByName(u8("Dsp"), e));
}

TEST_F(Registry, PrintListsEveryEntry) {
    reg.Update(u8("Dsp1"), 0xC0A80114, 0x80000001);
    reg.Update(u8("Dsp2"), 0x0A000006, 0);
    advance_ticks(6000);
    testing::internal::CaptureStdout();
    reg.Print();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Registered Network DSPs:"), std::string::npos) << out;
    EXPECT_NE(out.find("$$c1  Dsp1              192.168.1.20     cap: $80000001  upd: 60 "
                       "secs (2-3 lost)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("$$c0  Dsp2              10.0.0.6         cap: $00000000"),
              std::string::npos)
        << out;
}

// Print works on a copy, so it never reads the list while the receive task
// changes it.
TEST_F(Registry, PrintWhileTheListChangesNoRaceUnderSanitizers) {
    const short saved = printff_mode_dbg;
    printff_mode_dbg = -1; // formats and drops the text
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            reg.Update(u8("Dsp"), 0x0A000000u + (i % 40), 0);
            if (i % 3 == 0) reg.Deregister(0x0A000000u + (i % 40));
        }
        done = true;
    });
    while (!done)
        reg.Print();
    writer.join();
    printff_mode_dbg = saved;
}

} // namespace
