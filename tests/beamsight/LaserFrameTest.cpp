/*
 * Checks one laser frame: construction and resize, append rules, scene-marker tests and search,
 * cutting, marker decoding, blank stripping, blank padding, colour delay, and building frames from
 * interleaved float and 32-bit audio. framePattern builds XY_RGB frames where x is the sample
 * index and y its negative. A kept or shifted range can then be read back from the values, and the
 * colour channels follow the pattern letters.
 */
#include "LaserFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Used to pin how each check treats NaN colours and delays.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds an XY_RGB frame from a pattern: '.' blank, 'L' lit, 'M' scene marker.
LaserFrame framePattern(const std::string& pattern, uint64_t rate = 48000) {
    LaserFrame f(ChannelFormat::XY_RGB, rate);
    f.resize(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        f.samples[0][i] = static_cast<float>(i);
        f.samples[1][i] = -static_cast<float>(i);
        // 'L' sets all three colours to 1, 'M' to -1 and '.' to 0.
        float colour = pattern[i] == 'L' ? 1.0f : pattern[i] == 'M' ? -1.0f : 0.0f;
        for (int j = 2; j < 5; ++j)
            f.samples[j][i] = colour;
    }
    return f;
}

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

TEST(LaserFrame, ConstructionAndResize) {
    LaserFrame f;
    EXPECT_EQ(f.getChannelCount(), 5u);
    EXPECT_EQ(f.getPointCount(), 0u);
    EXPECT_EQ(f.sampleRate, 48000u);
    EXPECT_FALSE(f.lastFrame);
    EXPECT_EQ(f.format, ChannelFormat::XY_RGB);

    f.samples[0].push_back(3.0f);
    // resize gives zeroed channels of the new length; the pushed 3.0 does not survive.
    f.resize(4);
    EXPECT_EQ(f.getChannelCount(), 5u);
    EXPECT_EQ(f.samples[0], std::vector<float>(4, 0.0f)); // earlier samples are not kept
    // Passing a format changes the channel count with it, from 5 to 8 here.
    f.resize(2, ChannelFormat::XY_RGB_Y_C_D);
    EXPECT_EQ(f.getChannelCount(), 8u);
    EXPECT_EQ(f.format, ChannelFormat::XY_RGB_Y_C_D);
}

TEST(LaserFrame, AppendReplacesOnRateOrFormatChange) {
    struct Case {
        const char* name;
        LaserFrame other;
        uint64_t points;
    } cases[] = {
        {"same rate and format extends", framePattern("LL"), 5},
        {"other rate replaces", framePattern("LL", 44100), 2},
        {"other format replaces", LaserFrame(ChannelFormat::XY_RGB_Y, 48000), 0},
    };
    // Append extends only when rate and format both match (3 + 2 = 5 points); otherwise the frame
    // becomes the other, taking its rate, format, channel count and points.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrame f = framePattern("...");
        f.append(c.other);
        EXPECT_EQ(f.getPointCount(), c.points);
        EXPECT_EQ(f.sampleRate, c.other.sampleRate);
        EXPECT_EQ(f.format, c.other.format);
        EXPECT_EQ(f.getChannelCount(), c.other.getChannelCount());
    }
}

TEST(LaserFrame, SceneMarkerSamples) {
    struct Case {
        const char* name;
        float r, g, b;
        bool marker;
    } cases[] = {
        {"all -1", -1, -1, -1, true},
        {"at -0.5 is not below", -0.5f, -0.5f, -0.5f, false},
        {"spread just under 0.01", -0.8f, -0.805f, -0.795f, true},
        {"g too far from r", -0.8f, -0.82f, -0.8f, false},
        {"b too far from r", -0.8f, -0.8f, -0.7f, false},
        {"one channel lit", -1, -1, 0.5f, false},
        {"NaN counts as below", kNaN, kNaN, kNaN, true},
        {"blank", 0, 0, 0, false},
    };
    // A marker needs all three colours below -0.5 and close together: g and b 0.005 from r pass,
    // 0.02 or 0.1 away fail. NaN colours pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrame f = framePattern(".");
        f.samples[2][0] = c.r;
        f.samples[3][0] = c.g;
        f.samples[4][0] = c.b;
        EXPECT_EQ(f.isSceneMarker(0), c.marker);
    }
    // Index 1 of a one-sample frame is past the end and is never a marker.
    EXPECT_FALSE(framePattern("M").isSceneMarker(1)); // past the end
    LaserFrame narrow(ChannelFormat::parse("XY"), 48000);
    narrow.resize(1);
    EXPECT_FALSE(narrow.isSceneMarker(0)); // no colour channels to read
}

TEST(LaserFrame, FindSceneMarkers) {
    struct Case {
        const char* name;
        std::string pattern;
        bool found;
        int64_t start, end;
    } cases[] = {
        {"21 apart", "L" + repeat('L', 4) + "M" + repeat('L', 20) + "M" + "LL", true, 5, 26},
        {"20 apart", repeat('L', 5) + "M" + repeat('L', 19) + "M" + "LL", false, -1, 25},
        {"20 apart with an earlier one", "M" + repeat('L', 4) + "M" + repeat('L', 19) + "M" + "LL",
         true, 0, 25},
        {"run found by its last sample", repeat('L', 3) + "M" + repeat('L', 30) + "MMMM", true, 3,
         37},
        {"no markers", repeat('L', 50), false, -1, -1},
        {"one marker", "LLM", false, -1, 2},
        {"empty", "", false, -1, -1},
    };
    // end is the last marker sample; start is an earlier marker more than 20 before it: markers at
    // 5 and 26 pass, at 5 and 25 do not, and with 0, 5 and 25 the start is 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrame f = framePattern(c.pattern);
        // Starting at 99 shows both outputs are written on every path, -1 where nothing fits.
        int64_t start = 99, end = 99;
        EXPECT_EQ(f.findSceneMarkers(start, end), c.found);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }

    // NaN colours at 0 and 31 act as the two markers, 31 apart.
    LaserFrame nan = framePattern("L" + repeat('L', 30) + "L");
    for (int j = 2; j < 5; ++j) {
        nan.samples[j][0] = kNaN;
        nan.samples[j][31] = kNaN;
    }
    int64_t start, end;
    EXPECT_TRUE(nan.findSceneMarkers(start, end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 31);
}

TEST(LaserFrame, ExtractFrame) {
    LaserFrame f = framePattern("LLMLL", 30000);
    LaserFrame out, rest;
    // out gets samples [1, 3) and rest gets everything from 3 to the end, both at the source rate.
    f.extractFrame(1, 3, out, rest);
    EXPECT_EQ(out.sampleRate, 30000u);
    EXPECT_EQ(out.samples[0], (std::vector<float>{1, 2}));
    EXPECT_EQ(rest.samples[0], (std::vector<float>{3, 4}));
    f.extractFrame(2, 2, out);
    EXPECT_EQ(out.getPointCount(), 0u);
    EXPECT_EQ(out.getChannelCount(), 5u);
    // start after end, or end past the 5 samples, throws length_error.
    EXPECT_THROW(f.extractFrame(3, 2, out), std::length_error);
    EXPECT_THROW(f.extractFrame(0, 6, out), std::length_error);
}

TEST(LaserFrame, ExtractMarker) {
    struct Case {
        const char* name;
        float r, g, b;
        bool result;
        int32_t kind;
        float value;
    } cases[] = {
        {"scene marker", -1, -1, -1, true, 1, 0},
        {"nothing in range", 0.5f, 0.5f, 0.5f, false, 0, 0},
        {"red reference, value in blue", -0.8f, 0, -0.4f, true, 2, 0.4f},
        {"green reference, value in red", -0.4f, -0.5f, 0, true, 3, 0.64f},
        {"blue reference, value in green", 0, -0.2f, -0.8f, true, 4, 0.2f},
        {"check channel off", -0.8f, 0.3f, -0.4f, true, 5, 0},
        {"value above 0", -0.8f, 0, 0.2f, true, 5, 0},
        {"all three in range", -0.6f, -0.7f, -0.8f, true, 5, 0},
        {"two in range, red out: blue reference", 0, -0.6f, -0.6f, true, 4, 0.8f},
        {"two in range, green out: red reference", -0.6f, 0.5f, -0.6f, true, 5, 0},
        {"two in range, blue out: green reference", -0.5f, -0.8f, 0, true, 3, 0.5f},
        {"value below -1", -0.8f, 0, -1.5f, true, 5, 0},
        {"NaN value counts as below -1", -0.8f, 0, kNaN, true, 5, 0},
        {"NaN check is not above 0.01", -0.8f, kNaN, -0.4f, true, 2, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrame f = framePattern(".");
        f.samples[2][0] = c.r;
        f.samples[3][0] = c.g;
        f.samples[4][0] = c.b;
        // Starting at -7 shows kind and value are written on every path; with nothing in range
        // both become 0.
        int32_t kind = -7;
        float value = -7;
        EXPECT_EQ(f.extractMarker(0, kind, value), c.result);
        EXPECT_EQ(kind, c.kind);
        EXPECT_NEAR(value, c.value, 1e-6);
    }
    // A colour channel shorter than the frame is not read past its end.
    LaserFrame shortBlue = framePattern("..");
    shortBlue.samples[4].resize(1);
    int32_t kind = -7;
    float value = -7;
    // Blue has one sample, so index 1 cannot be read and the result is false with kind 0.
    EXPECT_FALSE(shortBlue.extractMarker(1, kind, value));
    EXPECT_EQ(kind, 0);
}

TEST(LaserFrame, StripNonBlank) {
    struct Case {
        const char* name;
        std::string pattern;
        int64_t first, last; // kept range, or -1 when unchanged
    } cases[] = {
        {"blank lit blank", repeat('.', 10) + repeat('L', 80) + repeat('.', 10), 0, 99},
        {"all lit", repeat('L', 100), -1, -1},
        {"blank then lit", repeat('.', 30) + repeat('L', 70), -1, -1},
        {"blank range under half",
         repeat('L', 10) + repeat('.', 20) + repeat('L', 20) + repeat('.', 10) + repeat('L', 40),
         -1, -1},
        {"blank range exactly half", "L.LLLL.L", 1, 6},
        {"blank range under half of odd count", "L.LL.LLLL", -1, -1},
        {"single blank", "LL.LL", -1, -1},
        {"empty", "", -1, -1},
    };
    // Traces: 10 blank, 80 lit, 10 blank keeps x 0..98, from the first blank to just before the
    // last; "L.LLLL.L" keeps x 1..5. When that stretch is short the frame is left unchanged, as
    // with 49 of 100 samples or 3 of 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrame f = framePattern(c.pattern);
        const LaserFrame before = f;
        f.stripNonBlank();
        if (c.first < 0) {
            EXPECT_EQ(f.samples, before.samples);
        } else {
            // The kept count is last - first, and every channel is cut to it.
            EXPECT_EQ(f.getPointCount(), static_cast<uint64_t>(c.last - c.first));
            for (size_t j = 0; j < 5; ++j)
                EXPECT_EQ(f.samples[j].size(), f.getPointCount());
            EXPECT_EQ(f.samples[0].front(), static_cast<float>(c.first));
            EXPECT_EQ(f.samples[0].back(), static_cast<float>(c.last - 1));
        }
    }

    // NaN colours count as lit, so a NaN sample between blanks keeps the cut.
    LaserFrame nan = framePattern("..L.");
    for (int j = 2; j < 5; ++j)
        nan.samples[j][1] = kNaN;
    // Blanks at 0 and 3 keep x 0..2, so the NaN sample between them is kept.
    nan.stripNonBlank();
    EXPECT_EQ(nan.getPointCount(), 3u);
}

TEST(LaserFrame, PadBlankingPoints) {
    LaserFrame f = framePattern(repeat('L', 100));
    // 25 blank points go on each end, 100 + 50 = 150.
    f.padBlankingPoints(25);
    ASSERT_EQ(f.getPointCount(), 150u);
    for (size_t j = 0; j < 5; ++j)
        ASSERT_EQ(f.samples[j].size(), 150u);
    EXPECT_EQ(f.samples[0][0], 0.0f);
    EXPECT_EQ(f.samples[0][24], 0.0f);
    EXPECT_EQ(f.samples[0][25], 0.0f);
    // The trailing blank points repeat the last position (99, -99) and the leading ones the first
    // (0, 0).
    EXPECT_EQ(f.samples[0][149], 99.0f);
    EXPECT_EQ(f.samples[1][149], -99.0f);
    EXPECT_EQ(f.samples[1][125], -99.0f);
    EXPECT_EQ(f.samples[2][24], 0.0f);
    // Padded points are blank (colour 0) and the original lit points follow at 25..124.
    EXPECT_EQ(f.samples[2][25], 1.0f);
    EXPECT_EQ(f.samples[4][125], 0.0f);
    EXPECT_EQ(f.samples[4][124], 1.0f);

    LaserFrame empty;
    // An empty frame gets no padding.
    empty.padBlankingPoints(25);
    EXPECT_EQ(empty.getPointCount(), 0u);
}

TEST(LaserFrame, ColorDelay) {
    // Positions 0..3, colours 10..13 (r), 20..23 (g), 30..33 (b); 1 ms at 2000/s shifts 2.
    LaserFrame f(ChannelFormat::XY_RGB, 2000);
    f.resize(4);
    for (int i = 0; i < 4; ++i) {
        f.samples[0][i] = 1.0f + i;
        f.samples[1][i] = 5.0f + i;
        for (int j = 2; j < 5; ++j)
            f.samples[j][i] = 10.0f * (j - 1) + i;
    }
    struct Case {
        const char* name;
        double ms;
        std::vector<float> x, r;
    } cases[] = {
        {"zero copies", 0.0, {1, 2, 3, 4}, {10, 11, 12, 13}},
        {"positive delays colour", 1.0, {1, 2, 3, 4, 0, 0}, {0, 0, 10, 11, 12, 13}},
        {"negative delays position", -1.0, {0, 0, 1, 2, 3, 4}, {10, 11, 12, 13, 0, 0}},
        {"under one sample", 0.4, {1, 2, 3, 4}, {10, 11, 12, 13}},
        {"NaN counts as zero", std::nan(""), {1, 2, 3, 4}, {10, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaserFrame out(ChannelFormat::XY_RGB, 777);
        // 0.4 ms at 2000 per second is 0.8 samples, which drops to 0 and copies the frame
        // unchanged.
        f.applyColorDelay(c.ms, out);
        EXPECT_EQ(out.sampleRate, 777u); // out keeps its own rate
        EXPECT_EQ(out.samples[0], c.x);
        EXPECT_EQ(out.samples[2], c.r);
        ASSERT_EQ(out.samples[1].size(), c.x.size());
        ASSERT_EQ(out.samples[4].size(), c.r.size());
    }

    // 0.11 ms at 48000 per second is 5 samples.
    LaserFrame g(ChannelFormat::XY_RGB, 48000);
    LaserFrame out;
    // g is empty, so the output holds only the 5 padding samples from the delay.
    g.applyColorDelay(0.11, out);
    EXPECT_EQ(out.getPointCount(), 5u);
}

TEST(LaserFrame, ColorDelaySamples) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double ms;
        uint64_t rate;
        int32_t samples;
    } cases[] = {
        {"0.11 ms at 48000", 0.11, 48000, 5},
        {"single-precision 0.11 at 100000", static_cast<double>(0.11f), 100000, 10},
        {"negative counts by magnitude", -0.11, 48000, 5},
        {"zero", 0.0, 48000, 0},
        {"NaN is zero", std::nan(""), 48000, 0},
        {"huge is clamped", 1e300, 48000, INT32_MAX},
        {"huge negative is clamped", -1e300, 48000, INT32_MAX},
        {"infinite is clamped", -inf, 1, INT32_MAX},
        {"just below the limit", 2147483646.0, 1000, 2147483646},
        {"rate 0", 1e300, 0, 0},
    };
    // Traces: 0.11 ms at 48000 is 5.28, giving 5; 0.11f widened is just under 0.11, so at 100000
    // it is just under 11 and gives 10, showing the count is cut down, not rounded. Sign is
    // dropped, NaN and rate 0 give 0, and anything past INT32_MAX is clamped to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaserFrame::colorDelaySamples(c.ms, c.rate), c.samples);
    }
}

TEST(LaserFrame, FromInterleavedAudio) {
    // Two interleaved frames of stride 4: the frame takes channels from offset 1.
    const float data[] = {0.0f, 0.1f, 0.2f, 0.3f, 1.0f, 1.1f, 1.2f, 1.3f};
    // Channel k of frame i reads data[i * 4 + 1 + k] while 1 + k is below the stride: x gets 0.1
    // and 1.1, channel 2 reads offset 3.
    LaserFrame f =
        LaserFrame::fromInterleavedAudioFrames(data, 2, 4, 1, ChannelFormat::XY_RGB, 96000);
    EXPECT_EQ(f.sampleRate, 96000u);
    EXPECT_EQ(f.samples[0], (std::vector<float>{0.1f, 1.1f}));
    EXPECT_EQ(f.samples[2], (std::vector<float>{0.3f, 1.3f}));
    EXPECT_EQ(f.samples[3], (std::vector<float>{0.0f, 0.0f})); // past the stride
    LaserFrame none =
        LaserFrame::fromInterleavedAudioFrames(data, 2, 4, 4, ChannelFormat::XY_RGB, 96000);
    // An offset equal to the stride reads nothing, so every channel is zero.
    EXPECT_EQ(none.samples[0], (std::vector<float>{0.0f, 0.0f}));

    const int32_t ints[] = {0, INT32_MIN, INT32_MAX, 1073741824, -1073741824, 7};
    LaserFrame s =
        LaserFrame::fromInterleavedAudioFramesS32(ints, 2, 3, 0, ChannelFormat::XY_RGB, 48000);
    // Integers are scaled by 2^31: 1073741824 gives 0.5, INT32_MIN gives -1 and INT32_MAX rounds
    // to 1.0 as a float.
    EXPECT_EQ(s.samples[0], (std::vector<float>{0.0f, 0.5f}));
    EXPECT_EQ(s.samples[1], (std::vector<float>{-1.0f, -0.5f}));
    EXPECT_EQ(s.samples[2][0], 1.0f);
    // Channels 3 and 4 lie past the stride of 3 and are not read (the data has 6 values).
    EXPECT_EQ(s.samples[3], (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(s.samples[4], (std::vector<float>{0.0f, 0.0f}));
    LaserFrame t =
        LaserFrame::fromInterleavedAudioFramesS32(ints, 2, 3, 3, ChannelFormat::XY_RGB, 48000);
    // Offset 3 equals the stride of 3, so no value is read.
    EXPECT_EQ(t.samples[0], (std::vector<float>{0.0f, 0.0f}));
}

} // namespace
