// Frame conversion (colour delay, Y and C mixing, scaling) and the combined
// sender's fan-out, checked through the receiver peer on loopback.
#include "CombinedVisualizationSender.h"
#include "LaserFrame.h"
#include "SenderTestSupport.h"
#include "VisualizerReceiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {

using Combined = CombinedVisualizationSender;
using lt_peer::Protocol;
using lt_peer::VisualizerReceiver;

// A frame of one format whose samples are given per point, channel by channel.
LaserFrame frameOf(const ChannelFormat& format, const std::vector<std::vector<float>>& points,
                   uint64_t rate = 48000) {
    // Samples are stored channel-major, as samples[channel][point]. resize runs first so every
    // channel has a slot for each point before point i's j-th value goes to samples[j][i].
    LaserFrame f(format, rate);
    f.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = 0; j < points[i].size(); ++j)
            f.samples[j][i] = points[i][j];
    return f;
}

VisualizationPoint convertOne(const ChannelFormat& format, std::vector<float> sample) {
    std::vector<VisualizationPoint> out;
    EXPECT_TRUE(Combined::convertFrame(frameOf(format, {sample}), 0.0, out));
    // A conversion that does not yield exactly one point returns (-1, -1, 1, 1, 1), which no case
    // expects, so the comparison fails visibly.
    return out.size() == 1 ? out[0] : VisualizationPoint(-1, -1, 1, 1, 1);
}

TEST(FrameConversion, ColoursPositionsAndMixing) {
    // NaN is expected to convert to 0 in position and colour alike, while the other channels of
    // the same sample convert normally.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        const ChannelFormat& format;
        std::vector<float> sample;
        VisualizationPoint want;
    } cases[] = {
        {"saturating colours",
         ChannelFormat::XY_RGB,
         {0, 0, 2.0f, -0.3f, 0.5f},
         {0, 0, 255, 0, 127}},
        {"positions", ChannelFormat::XY_RGB, {1.5f, -1.0f, 0, 0, 0}, {32767, -32767, 0, 0, 0}},
        {"half position", ChannelFormat::XY_RGB, {0.5f, -0.5f, 0, 0, 0}, {16383, -16383, 0, 0, 0}},
        {"NaN", ChannelFormat::XY_RGB, {nan, 0.25f, nan, 1, 0}, {0, 8191, 0, 255, 0}},
        {"Y scaled by the sum",
         ChannelFormat::XY_RGB_Y_C_D,
         {0, 0, 0, 0, 0, 1, 0, 0},
         {0, 0, 127, 127, 0}},
        {"sum below 1 is not scaled",
         ChannelFormat::XY_RGB_Y_C_D,
         {0, 0, 0.2f, 0.2f, 0.2f, 0, 0, 0},
         {0, 0, 51, 51, 51}},
        {"C into green and blue",
         ChannelFormat::XY_RGB_Y_C_D,
         {0, 0, 0, 0, 0, 0, 0.4f, 0},
         {0, 0, 0, 102, 102}},
        {"negative Y lowers red and green",
         ChannelFormat::XY_RGB_Y,
         {0, 0, 0.5f, 0.5f, 0.1f, -0.2f},
         {0, 0, 76, 76, 25}},
        {"negative colour raised before mixing",
         ChannelFormat::XY_RGB_Y,
         {0, 0, -0.5f, 0, 0, 0.25f},
         {0, 0, 63, 63, 0}},
        {"channel 1 of another group",
         ChannelFormat::parse("XY RGB"),
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0}},
    };
    // Worked values from the table. Colours are scaled by 255, truncated and clamped: 0.5 gives
    // 127, 2.0 gives 255 and -0.3 gives 0. Positions are scaled by 32767 and clamped: 0.5 gives
    // 16383 and 1.5 gives 32767. Y = 1 with dark RGB adds to red and green, which end at 127. C =
    // 0.4 adds 102 to green and blue. Y = -0.2 on 0.5 gives 0.3, which is 76. Red of -0.5 is first
    // raised to 0, so Y = 0.25 gives 63.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convertOne(c.format, c.sample), c.want);
    }
    // Channel 1 is read as y whatever its group.
    ChannelFormat odd({ChannelType("XY", "X"), ChannelType("Z", "Z"), ChannelType("RGB", "R"),
                       ChannelType("RGB", "G"), ChannelType("RGB", "B")});
    EXPECT_EQ(convertOne(odd, {0, 0.5f, 1, 1, 1}), VisualizationPoint(0, 16383, 255, 255, 255));
}

TEST(FrameConversion, UnusableFormatsAreReported) {
    struct Case {
        const char* name;
        ChannelFormat format;
        const char* tail;
    } cases[] = {
        {"four channels", ChannelFormat::parse("XY RG"),
         "Unable to visualize frame of format XY RG\n"},
        {"colour first", ChannelFormat::parse("RGB XY"),
         "Unable to visualize frame of format RGB XY\n"},
        {"no RGB at 2", ChannelFormat::parse("XY CIE"),
         "Unable to visualize frame of format XY CIE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame has 3 points, so the rejection comes from the format alone and not from an
        // empty frame.
        LaserFrame f(c.format, 48000);
        f.resize(3);
        std::vector<VisualizationPoint> out;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Combined::convertFrame(f, 0.0, out));
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_GE(err.size(), std::strlen(c.tail));
        // Only the tail of stderr is compared, so any earlier text before the format line is
        // allowed.
        EXPECT_EQ(err.substr(err.size() - std::strlen(c.tail)), c.tail);
    }
}

TEST(FrameConversion, ColourDelayShiftsColoursAgainstPositions) {
    // 0.11 ms at 48000 samples per second is 5 samples.
    std::vector<std::vector<float>> pts;
    for (int i = 0; i < 10; ++i)
        pts.push_back({0.5f, 0.5f, 1, 1, 1});
    std::vector<VisualizationPoint> out;
    ASSERT_TRUE(Combined::convertFrame(frameOf(ChannelFormat::XY_RGB, pts), 0.11, out));
    // A delay of 5 samples lengthens the frame from 10 to 15 points. A positive delay moves
    // colours later: points 0 to 4 are dark and points 10 to 14 keep colour at position 0. A
    // negative delay moves the positions later instead.
    ASSERT_EQ(out.size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].x, i < 10 ? 16383 : 0);
        EXPECT_EQ(out[i].r, i < 5 ? 0 : 255);
    }
    ASSERT_TRUE(Combined::convertFrame(frameOf(ChannelFormat::XY_RGB, pts), -0.11, out));
    ASSERT_EQ(out.size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].x, i < 5 ? 0 : 16383);
        EXPECT_EQ(out[i].r, i < 10 ? 255 : 0);
    }
}

TEST(FrameConversion, HugeColourDelayIsCappedWithoutChangingWhatIsSent) {
    const size_t n = 100;
    std::vector<std::vector<float>> pts;
    for (size_t i = 0; i < n; ++i)
        pts.push_back({float(i) / n, -float(i) / n, 1, 0.5f, 0.25f});
    LaserFrame frame = frameOf(ChannelFormat::XY_RGB, pts);
    for (double ms : {1250.0, -1250.0, 1e12, -1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(ms);
        std::vector<VisualizationPoint> out;
        ASSERT_TRUE(Combined::convertFrame(frame, ms, out));
        // Every delay in the list, including infinity and -1e300, must give the same capped length
        // of n + 59944 points.
        ASSERT_EQ(out.size(), n + 59944);
        // Only delays of 2000 ms or less are compared against an uncapped copy. Larger ones would
        // need a copy far too big to build, so only their length is checked.
        if (std::fabs(ms) > 2000) continue;
        // 1250 ms at 48000 is 60000 samples, just above the cap: the points a
        // sender can carry match the uncapped copy.
        LaserFrame full;
        // applyColorDelay writes the full uncapped result into a separate frame, which serves as
        // the reference for the capped conversion.
        frame.applyColorDelay(ms, full);
        ASSERT_EQ(full.getPointCount(), n + 60000);
        for (size_t i = 0; i < 59944; ++i) {
            VisualizationPoint want = VisualizationPoint::fromFloat(
                full.samples[0][i], full.samples[1][i], full.samples[2][i], full.samples[3][i],
                full.samples[4][i]);
            ASSERT_EQ(out[i], want) << i;
        }
        // The preview's lead-out takes the last point's position: the same too.
        const size_t last = n + 60000 - 1;
        EXPECT_EQ(out.back().x, VisualizationPoint::positionFromFloat(full.samples[0][last]));
        EXPECT_EQ(out.back().y, VisualizationPoint::positionFromFloat(full.samples[1][last]));
    }
}

// Every datagram that reaches a receiver joined to all groups of stream S.
struct Capture {
    // Two receivers are used. One is on the multicast port, joined to the two fixed groups plus
    // four groups of the stream. The other is on the preview port and joins no groups.
    VisualizerReceiver multicast;
    VisualizerReceiver preview;
    explicit Capture(unsigned stream)
        : multicast(lt_peer::MULTICAST_PORT, groups(stream)), preview(lt_peer::PREVIEW_PORT, {}) {}
    static std::vector<std::string> groups(unsigned stream) {
        std::vector<std::string> g = {"239.255.0.1", "239.255.1.1"};
        for (auto& s : VisualizerReceiver::streamGroups(stream, 4))
            g.push_back(s);
        return g;
    }
    std::map<Protocol, std::vector<lt_peer::Decoded>> collect() {
        std::map<Protocol, std::vector<lt_peer::Decoded>> out;
        bool t1 = false, t2 = false;
        // Both reads stop at a datagram for their marker address or after 20000. The flags
        // collectUntilMarker sets must stay false for the test to pass.
        auto all = multicast.collectUntilMarker("239.255.0.1", 20000, &t1);
        auto more = preview.collectUntilMarker("127.0.0.1", 20000, &t2);
        EXPECT_FALSE(t1 || t2);
        all.insert(all.end(), more.begin(), more.end());
        // Datagrams are grouped by decoded protocol, so tests can count packets per protocol and
        // see any Unknown ones.
        for (const auto& d : all) {
            lt_peer::Decoded dec = lt_peer::decode(d);
            out[dec.protocol].push_back(dec);
        }
        return out;
    }
};

// Builds n identical lit points at (0.1, 0.2) in full white.
LaserFrame litFrame(size_t n, uint64_t rate = 48000) {
    std::vector<std::vector<float>> pts;
    for (size_t i = 0; i < n; ++i)
        pts.push_back({0.1f, 0.2f, 1, 1, 1});
    return frameOf(ChannelFormat::XY_RGB, pts, rate);
}

TEST(CombinedSender, StartsWithEverySenderDisabled) {
    Combined c("TouchDesigner");
    EXPECT_FALSE(c.isAnySenderEnabled());
    // Sender ids 0 to 5 exist and share the name given to the combined sender.
    for (int id = 0; id <= 5; ++id) {
        ASSERT_NE(c.getSender(id), nullptr);
        EXPECT_EQ(c.getSender(id)->getName(), "TouchDesigner");
        EXPECT_FALSE(c.isSenderEnabled(id));
    }
    // Ids outside 0 to 5 are ignored by setSenderEnabled and read back as disabled.
    c.setSenderEnabled(6, true); // no such sender: ignored
    c.setSenderEnabled(-1, true);
    EXPECT_FALSE(c.isAnySenderEnabled());
    EXPECT_FALSE(c.isSenderEnabled(6));
    c.setSenderEnabled(Combined::SENDER_CAPTURE, true);
    EXPECT_TRUE(c.isAnySenderEnabled());
    EXPECT_TRUE(c.isSenderEnabled(3));
    EXPECT_NE(dynamic_cast<DepenceSender*>(c.getSender(Combined::SENDER_VISTREL).get()), nullptr);
    EXPECT_TRUE(
        static_cast<DepenceSender&>(*c.getSender(Combined::SENDER_VISTREL)).isVistrelMode());
    EXPECT_FALSE(
        static_cast<DepenceSender&>(*c.getSender(Combined::SENDER_DEPENCE)).isVistrelMode());
}

TEST(CombinedSender, NothingIsSentWithoutEnabledSendersOrAboveStream255) {
    Capture rx(3);
    ASSERT_EQ(rx.multicast.error(), "");
    ASSERT_EQ(rx.preview.error(), "");
    Combined c("TouchDesigner");
    // With no sender enabled nothing reaches either receiver.
    c.sendFrame(litFrame(10), 3, 0.0);
    EXPECT_TRUE(rx.collect().empty());
    for (int id = 0; id <= 5; ++id)
        c.setSenderEnabled(id, true);
    // Even with every sender enabled, streams 256 and 300 produce no datagrams.
    c.sendFrame(litFrame(10), 300, 0.0);
    c.sendFrame(litFrame(10), 256, 0.0);
    EXPECT_TRUE(rx.collect().empty());
}

TEST(CombinedSender, EveryEnabledSenderGetsTheFrame) {
    Capture rx(3);
    ASSERT_EQ(rx.multicast.error(), "");
    Combined c("TouchDesigner");
    for (int id = 0; id <= 5; ++id)
        c.setSenderEnabled(id, true);
    c.startNewFrame();
    c.sendFrame(litFrame(470), 3, 0.0);
    auto got = rx.collect();
    struct Want {
        Protocol protocol;
        size_t packets;
    } wants[] = {{Protocol::Preview, 3}, {Protocol::Depence, 3}, {Protocol::Vistrel, 3},
                 {Protocol::Capture, 2}, {Protocol::Wysiwyg, 2}, {Protocol::LightConverse, 3}};
    for (const Want& w : wants) {
        SCOPED_TRACE(lt_peer::protocolName(w.protocol));
        ASSERT_EQ(got[w.protocol].size(), w.packets);
        for (const auto& d : got[w.protocol]) {
            EXPECT_TRUE(d.crcOk());
            EXPECT_EQ(d.stream, 3);
            // One startNewFrame call takes every enabled sender's counter from 0 to 1.
            EXPECT_EQ(d.counter, 1);
            // 48000 samples per second travels as 48. One protocol always reports -1 for the rate.
            EXPECT_EQ(d.rate, w.protocol == Protocol::LightConverse ? -1 : 48);
        }
        // 0.1 and 0.2 scaled, low bits dropped by every encoding.
        EXPECT_EQ(got[w.protocol][0].points.back().x, int16_t(3276 & 0xFFF0));
        EXPECT_EQ(got[w.protocol][0].points.back().y, int16_t(6553 & 0xFFF0));
    }
    EXPECT_EQ(got.count(Protocol::Unknown), 0u);
}

TEST(CombinedSender, RateByteAndCountersOfDisabledSenders) {
    Capture rx(0);
    ASSERT_EQ(rx.multicast.error(), "");
    Combined c("TouchDesigner");
    c.setSenderEnabled(Combined::SENDER_CAPTURE, true);
    c.startNewFrame();
    c.startNewFrame(); // Capture at 2, wysiwyg still at 0
    c.setSenderEnabled(Combined::SENDER_WSYSIWYG, true);
    c.startNewFrame(); // Capture 3, wysiwyg 1
    // getFrameCounter reports 3, the same value as the sender that was enabled for all three
    // calls.
    EXPECT_EQ(c.getFrameCounter(), 3);
    // 300000 samples per second is 300 in thousands, more than the rate byte holds.
    c.sendFrame(litFrame(5, 300000), 0, 0.0);
    auto got = rx.collect();
    ASSERT_EQ(got[Protocol::Capture].size(), 1u);
    ASSERT_EQ(got[Protocol::Wysiwyg].size(), 1u);
    EXPECT_EQ(got[Protocol::Capture][0].rate, 44); // 300 modulo 256
    EXPECT_EQ(got[Protocol::Capture][0].counter, 3);
    EXPECT_EQ(got[Protocol::Wysiwyg][0].counter, 1);
    // Only the two enabled senders sent anything.
    EXPECT_EQ(got.size(), 2u);
}

} // namespace
