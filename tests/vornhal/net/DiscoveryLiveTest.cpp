// Discovery started for real against the discovery half of the fake
// controller, inside the test's private network namespace, where the
// broadcasts to 255.255.255.255:8201 loop back on lo: the library hears its
// own collect requests (from 127.0.0.1) as well as the fake does.
//
// Discovery starts once per process and its shutdown is for good, so every
// case needs a process of its own (ctest gives it one; the binary carries
// the label "per-process").
#include <gtest/gtest.h>

#include "DspNetNameRegistry.h"
#include "FakeDiscovery.h"
#include "NetDspComHandler.h"
#include "SysTime.h"
#include "Task.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using lt_peer::FakeDiscovery;
using lt_peer::ipv4;

int64_t ticks() {
    return static_cast<int64_t>(GetSysTime().ticks());
}

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool registered(const char* name, unsigned int address) {
    auto copy = dsp_net_name_registry.GetCopyOfRegisteredNames();
    for (int i = 0; i < copy.count(); ++i)
        if (std::string(reinterpret_cast<const char*>(copy[i].name.text())) == name &&
            copy[i].address == address)
            return true;
    return false;
}

// Polls every tick until the registry holds (or, with present false, no
// longer holds) the entry; the tick it was seen, or -1 after limit ticks.
int64_t wait_for_entry(const char* name, unsigned int address, int64_t limit, bool present = true) {
    const int64_t start = ticks();
    while (ticks() - start <= limit) {
        if (registered(name, address) == present) return ticks();
        SleepRel(1);
    }
    return -1;
}

// Allowed jitter of an arrival on the fake's clock, in milliseconds: the
// tick grid, scheduling, and the sanitizer builds' slower threads.
constexpr int64_t kEarlyMs = 20;
constexpr int64_t kLateMs = 80;

TEST(DiscoveryLive, ALibraryStartAsAControllerSeesIt) {
    FakeDiscovery::Options o;
    o.name = "LASER1";
    o.address = ipv4("127.0.0.3"); // announced from 127.0.0.1: a second address
    FakeDiscovery fake(o);
    ASSERT_TRUE(fake.start()) << fake.error();

    const int64_t start_ms = fake.nowMs();
    const int64_t start = ticks();
    net_dspcom_handler.InitOnce(true);
    const long wait = net_dspcom_handler.InitOnceWaitTime();
    EXPECT_LE(wait, 150);
    EXPECT_GE(wait, 140);

    // The fake answers the first request; its announcement is in the
    // registry before the facade's start-up wait ends.
    const int64_t seen = wait_for_entry("LASER1", ipv4("127.0.0.3"), 300);
    ASSERT_GE(seen, 0);
    EXPECT_LE(seen - start, 150);

    // The burst: five very-fast requests and three ordinary ones, spaced as
    // when the system hands our own broadcasts back to us.
    ASSERT_TRUE(fake.waitForCollects(8, 10000));
    std::vector<lt_peer::CollectRequest> collects = fake.collectRequests();
    struct Step {
        uint32_t kind;
        int64_t min_ticks, max_ticks; // after the request before (the start for the first)
    } const steps[] = {{3, 20, 29}, {3, 20, 29}, {3, 20, 29},   {3, 20, 29},
                       {3, 20, 29}, {2, 20, 29}, {2, 100, 149}, {2, 100, 149}};
    int64_t before = start_ms;
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1));
        EXPECT_EQ(collects[i].kind, steps[i].kind);
        EXPECT_EQ(collects[i].source, ipv4("127.0.0.1"));
        const int64_t gap = collects[i].atMs - before;
        EXPECT_GE(gap, steps[i].min_ticks * 10 - kEarlyMs);
        EXPECT_LE(gap, steps[i].max_ticks * 10 + kLateMs);
        before = collects[i].atMs;
    }
    EXPECT_EQ(net_dspcom_handler.InitOnceWaitTime(), 0);

    // A second start changes nothing: no new burst follows.
    net_dspcom_handler.InitOnce(true);

    // 12 s after the start the handler is inside its long wait (which
    // begins 6.2 to 9.2 s in): nothing more has been sent.
    const int64_t until = start_ms + 12000;
    while (fake.nowMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::min<int64_t>(100, std::max<int64_t>(1, until - fake.nowMs()))));
    EXPECT_EQ(fake.collectRequests().size(), 8u);
    ASSERT_NE(net_dspcom_handler.receive_task.load(), nullptr);

    const int64_t before_shutdown = steady_ms();
    net_dspcom_handler.Shutdown();
    EXPECT_LE(steady_ms() - before_shutdown, 200);
    EXPECT_EQ(net_dspcom_handler.receive_task.load(), nullptr);
    EXPECT_EQ(Task::FindTask(NetDspComHandler::kTaskName), nullptr);
    EXPECT_EQ(dsp_net_name_registry.GetCopyOfRegisteredNames().count(), 0);

    // After the shutdown a start does nothing, and announcements are not taken.
    net_dspcom_handler.InitOnce(true);
    EXPECT_EQ(net_dspcom_handler.receive_task.load(), nullptr);
    fake.announce();
    SleepRel(20);
    EXPECT_EQ(dsp_net_name_registry.GetCopyOfRegisteredNames().count(), 0);
}

// Ends without a shutdown: the handler's destruction at exit ends the task
// while the registry still exists, and the process exits cleanly.
TEST(DiscoveryLive, DeregistrationIsTakenOnlyFromTheControllerItself) {
    FakeDiscovery::Options o;
    o.name = "LASER3";
    o.address = ipv4("127.0.0.3");
    o.sourceAddress = o.address; // every datagram leaves from 127.0.0.3
    o.answerCollects = false;
    FakeDiscovery fake(o);
    ASSERT_TRUE(fake.start()) << fake.error();
    net_dspcom_handler.InitOnce(true);

    ASSERT_TRUE(fake.announce());
    ASSERT_GE(wait_for_entry("LASER3", ipv4("127.0.0.3"), 300), 0);

    // From 127.0.0.1, claiming 127.0.0.3: ignored. The announcement sent
    // after it shows that it was handled.
    ASSERT_TRUE(fake.sendNameService(lt_peer::KIND_DEREGISTRATION, ipv4("127.0.0.3"), "LASER3", 0));
    ASSERT_TRUE(fake.sendNameService(lt_peer::KIND_ANNOUNCEMENT, ipv4("127.0.0.9"), "MARK", 0));
    ASSERT_GE(wait_for_entry("MARK", ipv4("127.0.0.9"), 300), 0);
    EXPECT_TRUE(registered("LASER3", ipv4("127.0.0.3")));

    // From the controller's own address: taken.
    ASSERT_TRUE(fake.sendNameService(lt_peer::KIND_DEREGISTRATION, ipv4("127.0.0.3"), "LASER3",
                                     ipv4("127.0.0.3")));
    EXPECT_GE(wait_for_entry("LASER3", ipv4("127.0.0.3"), 300, false), 0);
    EXPECT_TRUE(registered("MARK", ipv4("127.0.0.9")));
}

TEST(DiscoveryLive, WaitInitOnceFinishedStartsDiscoveryAndSleepsOutTheWait) {
    const int64_t start = ticks();
    net_dspcom_handler.WaitInitOnceFinished();
    const int64_t slept = ticks() - start;
    EXPECT_GE(slept, 145);
    EXPECT_LE(slept, 175);
    EXPECT_TRUE(net_dspcom_handler.initialised);
    EXPECT_EQ(net_dspcom_handler.init_tick, 0);
    EXPECT_EQ(net_dspcom_handler.InitOnceWaitTime(), 0);
    ASSERT_NE(net_dspcom_handler.receive_task.load(), nullptr);

    // A shutdown right after the start, inside a short wait.
    const int64_t before = steady_ms();
    net_dspcom_handler.Shutdown();
    EXPECT_LE(steady_ms() - before, 200);
    EXPECT_EQ(net_dspcom_handler.receive_task.load(), nullptr);
    net_dspcom_handler.Shutdown(); // twice: nothing left to do
}

} // namespace
