// The example C host against the fake controller, both as separate processes
// in this case's private network namespace: the host finds the controller by
// discovery, connects by its listed text and sets a global value that the
// fake records.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace lt_test;

TEST(ExampleHost, FindsConnectsAndSetsAGlobalValueOnTheFakeController) {
    ChildProcess fake({LT_FAKE_CONTROLLER_CLI, "--name", "Stage left", "--address", "127.0.0.5"});
    ASSERT_TRUE(fake.started());
    ASSERT_EQ(readLine(fake.out(), 10000),
              "ready name=Stage left address=127.0.0.5 setup-port=8204");

    const ChildResult host = runToEnd({VH_EXAMPLE_HOST, VH_LIBRARY_FILE, "3", "0.75"});
    const std::string& printed = host.out;
    EXPECT_EQ(host.status, 0) << printed << host.err;
    for (const char* expected :
         {"controller: Stage left (127.0.0.5)\n", "connected: Stage left (127.0.0.5)\n",
          "set: global value 3 = 0.75\n", "last error: none\n"})
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;

    EXPECT_EQ(fake.end(SIGTERM), 0);
    const std::string recorded = readAll(fake.out());
    // Code 8 with the host's timeout of 300 ticks, index 3 alone, 0.75 as the
    // controller's float: exponent word 0x8000, mantissa 0.75 * 2^23.
    EXPECT_NE(recorded.find("request code=8 op=CmdSetGlobalValues T=300 no_wait=0 zero=0 first=3 "
                            "last=3 m=1 m_again=1 value=32768/6291456\n"),
              std::string::npos)
        << recorded;
}
