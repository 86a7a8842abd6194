// Real datagrams on loopback, inside the test runner's private namespace: a
// receiver joined to the groups gets and decodes what each sender sends.
#include "SenderTestSupport.h"
#include "UDPSender.h"
#include "VisualizerReceiver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace sender_test;
using lt_peer::VisualizerReceiver;

constexpr unsigned kStream = 3;

std::vector<std::string> allGroups() {
    std::vector<std::string> g = {"239.255.0.1", "239.255.1.1"};
    for (const std::string& s : VisualizerReceiver::streamGroups(kStream, 3))
        g.push_back(s);
    return g;
}

// Datagrams of one protocol among everything received, in arrival order.
std::vector<lt_peer::Decoded> ofProtocol(const std::vector<std::vector<uint8_t>>& all, Protocol p) {
    std::vector<lt_peer::Decoded> out;
    for (const auto& d : all)
        if (lt_peer::classify(d.data(), d.size()) == p) out.push_back(lt_peer::decode(d));
    return out;
}

TEST(SenderRoundTrip, EveryProtocolDeliversA470PointFrame) {
    const std::vector<VisualizationPoint> frame = somePoints(470);
    for (Protocol p : kAllProtocols) {
        SCOPED_TRACE(lt_peer::protocolName(p));
        bool preview = p == Protocol::Preview;
        VisualizerReceiver rx(expectedPort(p), preview ? std::vector<std::string>{} : allGroups());
        ASSERT_EQ(rx.error(), "");
        auto sender = makeSender(p, "TouchDesigner");
        sender->startNewFrame();
        sender->sendFrame(frame, 48, kStream);

        bool timedOut = false;
        auto all = rx.collectUntilMarker(preview ? "127.0.0.1" : "239.255.0.1", 20000, &timedOut);
        ASSERT_FALSE(timedOut);
        auto got = ofProtocol(all, p);
        const size_t m = lt_peer::layoutOf(p)->maxPoints;
        std::vector<lt_peer::PeerPoint> want = expectedPoints(p, frame);
        ASSERT_EQ(got.size(), (want.size() + m - 1) / m);
        std::vector<lt_peer::PeerPoint> points;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].error, "");
            EXPECT_TRUE(got[k].crcOk());
            EXPECT_EQ(got[k].packet, k + 1);
            EXPECT_EQ(got[k].packetCount, got.size());
            EXPECT_EQ(got[k].stream, kStream);
            EXPECT_EQ(got[k].counter, 1);
            EXPECT_EQ(got[k].name,
                      preview || p == Protocol::LightConverse ? "TouchDesigner" : "TouchDesign");
            points.insert(points.end(), got[k].points.begin(), got[k].points.end());
        }
        EXPECT_TRUE(points == want);
    }
}

TEST(SenderRoundTrip, PerPacketGroupsReachOnlyTheirMembers) {
    // A receiver joined only to 239.255.3.2 sees Depence's second packet.
    VisualizerReceiver rx(lt_peer::MULTICAST_PORT, {"239.255.3.2"});
    ASSERT_EQ(rx.error(), "");
    DepenceSender s("x", false);
    s.sendFrame(somePoints(470), 48, kStream);
    bool timedOut = false;
    auto got =
        ofProtocol(rx.collectUntilMarker("239.255.3.2", 20000, &timedOut), Protocol::Depence);
    ASSERT_FALSE(timedOut);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].packet, 2);
    EXPECT_EQ(got[0].pointCount, 202);
}

struct RouteRemoved {
    bool ok;
    RouteRemoved() { ok = std::system("ip route del 239.255.0.0/16 2>/dev/null") == 0; }
    // Put it back, so later tests in the same namespace still have it.
    ~RouteRemoved() {
        if (ok) (void)!std::system("ip route add 239.255.0.0/16 dev lo 2>/dev/null");
    }
};

TEST(SenderRoundTrip, SendFailureIsPrintedAndLaterPacketsAreStillTried) {
    RouteRemoved route;
    if (!route.ok) GTEST_SKIP() << "cannot change the namespace's routes";
    DepenceSender s("x", false);
    testing::internal::CaptureStdout();
    s.sendFrame(somePoints(470), 48, kStream);
    std::string out = testing::internal::GetCapturedStdout();
    // One line per datagram: the failure of the first stops none of the others.
    size_t lines = 0;
    for (size_t at = 0; (at = out.find("sendto() failed with error: ", at)) != std::string::npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, 3u) << out;
    EXPECT_NE(out.find("Network is unreachable\n"), std::string::npos) << out;
}

TEST(SenderRoundTrip, InvalidAddressIsReportedAndNothingSent) {
    UDPSender udp;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(udp.sendDatagram({1, 2, 3}, "239.255.x.1", 5568));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "inet_aton: invalid address 239.255.x.1\n");
    VisualizerReceiver rx(lt_peer::PREVIEW_PORT, {});
    ASSERT_EQ(rx.error(), "");
    EXPECT_TRUE(udp.sendDatagram({1, 2, 3}, "127.0.0.1", 8300));
    auto got = rx.collectUntilMarker("127.0.0.1");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<uint8_t>{1, 2, 3}));

    // A batch: the bad address is reported and skipped, the others still go, in order.
    const uint8_t batch[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    testing::internal::CaptureStderr();
    EXPECT_EQ(udp.sendDatagrams(batch, 3, 3, {"127.0.0.1", "127.0.0.x", "127.0.0.1"}, 8300), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "inet_aton: invalid address 127.0.0.x\n");
    got = rx.collectUntilMarker("127.0.0.1");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(got[1], (std::vector<uint8_t>{7, 8, 9}));
}

TEST(SenderRoundTrip, SenderWithoutSocketReportsOnceAndEverySendFails) {
    // The undefined-behaviour checker opens descriptors of its own the first
    // time it checks a type: let it meet these types while it still can.
    { CaptureSender warm("warm"); }
    std::cerr << std::endl;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // With the limit at the lowest free descriptor, no new one can be opened.
    int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    auto s = std::make_unique<CaptureSender>("x");
    setrlimit(RLIMIT_NOFILE, &old);
    s->sendFrame(somePoints(300), 48, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to create socket!\n");
    size_t lines = 0;
    for (size_t at = 0; (at = out.find("sendto() failed with error: ", at)) != std::string::npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, 2u) << out;
}

} // namespace
