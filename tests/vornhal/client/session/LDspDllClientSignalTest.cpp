// The command client under a storm of signals on its calling thread, as a
// host process takes them: every command succeeds on its first session and
// the controller runs it once.
#include "LDspDllClient.h"

#include "FakeCommandTable.h"
#include "FakeController.h"
#include "RawPeer.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using lt_peer::FakeController;
using lt_peer::Reply;
using lt_peer::Request;
using lt_peer::WireWriter;

namespace {

namespace code = lt_peer::code;

constexpr int kCommands = 8;
// The fake answers each request this late, so the client waits in poll
// while the signals come.
constexpr int kReplyDelayMs = 30;

TEST(ClientUnderSignals, EachCommandRunsOnceOnOneSession) {
    FakeController fake;
    fake.onRequest([](const Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReplyDelayMs));
    });
    ASSERT_TRUE(fake.start()) << fake.error();
    fake.scriptReply(code::kGetScriptTime, Reply::ok(WireWriter().ulong(123456).take()));

    LDspDllClient client;
    CError results[kCommands + 2];
    long scriptTime = -1;
    int signals = 0;
    {
        net_test::SignalStorm storm;
        results[0] = client.SetServer(InAddrOf(u8("127.0.0.1")), 1000);
        for (int i = 0; i < kCommands; ++i)
            results[1 + i] = client.CmdExeCmd(u8(("run " + std::to_string(i)).c_str()));
        results[kCommands + 1] = client.CmdGetScriptTime(scriptTime);
        signals = net_test::SignalStorm::handled();
    }
    EXPECT_GT(signals, kCommands * 5);
    for (const CError& e : results)
        EXPECT_EQ(e.level, CError::kNone) << str(e.message);
    EXPECT_EQ(scriptTime, 123456);

    EXPECT_EQ(fake.setupCount(), 1);
    std::vector<Request> seen = fake.requests();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kCommands + 1));
    for (int i = 0; i < kCommands; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].code, code::kExeCmd);
        EXPECT_EQ(seen[i].text("command"), "run " + std::to_string(i));
    }
    EXPECT_EQ(seen[kCommands].code, code::kGetScriptTime);
}

} // namespace
