/*
 * Tests channel types and channel formats. It covers how parse turns whitespace-separated tokens
 * into one channel per letter, and the validity rules with their messages and check order. It also
 * covers how toString writes runs, index and colour lookups, and padding. The helper formatOf
 * builds formats that parse cannot produce, such as a repeated letter or a run shorter than its
 * group.
 */
#include "ChannelFormat.h"

#include <gtest/gtest.h>

namespace {

// Builds a format channel by channel from (group, letter) pairs and skips parse, so malformed runs
// can be tested directly.
ChannelFormat formatOf(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<ChannelType> channels;
    for (const auto& c : list)
        channels.emplace_back(c.first, c.second);
    return ChannelFormat(channels);
}

TEST(ChannelType, OneCharacterCodeIsItsOwnLetter) {
    // For the one-letter group "Y" the single code is "Y" even though "Q" is passed. A
    // multi-letter group such as "XY" keeps its given letter instead.
    ChannelType y("Y", "Q");
    EXPECT_EQ(y.getSingleCode(), "Y");
    EXPECT_TRUE(y.isSingle());
    EXPECT_TRUE(y.isColor());
    ChannelType x("XY", "X");
    EXPECT_EQ(x.getSingleCode(), "X");
    EXPECT_TRUE(x.isXY());
    EXPECT_FALSE(x.isColor());
    EXPECT_FALSE(ChannelType("Z", "").isColor());
    EXPECT_FALSE(ChannelType("D", "").isColor());
    EXPECT_TRUE(ChannelType("CIE", "C").isColor());
    EXPECT_NE(ChannelType("RGB", "R"), ChannelType("RGB", "G"));
}

TEST(ChannelFormat, ParseSplitsTokensIntoLetters) {
    // Leading, tab and newline whitespace is dropped, and each token becomes one channel per
    // letter, shown by toRawString as group(letter).
    ChannelFormat f = ChannelFormat::parse("  XY\tRGB\n");
    EXPECT_EQ(f.toRawString(), "XY(X) XY(Y) RGB(R) RGB(G) RGB(B)");
    // A token is never split into known groups: "RGBX" stays one group of four letters.
    EXPECT_EQ(ChannelFormat::parse("RGBX").toRawString(), "RGBX(R) RGBX(G) RGBX(B) RGBX(X)");
    EXPECT_EQ(ChannelFormat::parse("").getChannelCount(), 0u);
    EXPECT_EQ(ChannelFormat::XY_RGB.getChannelCount(), 5u);
    EXPECT_EQ(ChannelFormat::XY_RGB_Y.getChannelCount(), 6u);
    EXPECT_EQ(ChannelFormat::XY_RGB_Z.getChannelCount(), 6u);
    EXPECT_EQ(ChannelFormat::XY_RGB_Z_Y_D.getChannelCount(), 8u);
    EXPECT_EQ(ChannelFormat::XY_RGB_Y_C_D.getChannelCount(), 8u);
}

TEST(ChannelFormat, ValidationMessages) {
    struct Case {
        const char* name;
        ChannelFormat format;
        const char* message; // empty when valid
    } cases[] = {
        {"xy rgb", ChannelFormat::parse("XY RGB"), ""},
        {"xy rgb y c d", ChannelFormat::parse("XY RGB Y C D"), ""},
        {"xy cie", ChannelFormat::parse("XY CIE"), ""},
        {"repeated group is one run", ChannelFormat::parse("XY XY RGB"),
         "Got too many channels (X) for multi-channel XY."},
        {"wrong letter",
         formatOf({{"XY", "X"}, {"XY", "X"}, {"RGB", "R"}, {"RGB", "G"}, {"RGB", "B"}}),
         "Expected channel Y, got X in multi-channel XY."},
        {"too few", ChannelFormat::parse("XY RG"),
         "Format must contain at least 5 channels (XY COLOR), got only 4."},
        {"empty", ChannelFormat(),
         "Format must contain at least 5 channels (XY COLOR), got only 0."},
        {"rgb first", ChannelFormat::parse("RGB XY"), "Format must start with channels XY."},
        {"z between", ChannelFormat::parse("XY Z RGB"),
         "XY channels must be followed by RGB or CIE."},
        {"short run passes the group walk",
         formatOf({{"XY", "X"}, {"RGB", "R"}, {"RGB", "G"}, {"RGB", "B"}, {"Y", "Y"}}),
         "Format must start with channels XY."},
        {"group error hides count error", ChannelFormat::parse("XY XY"),
         "Got too many channels (X) for multi-channel XY."},
    };
    // The cases show the check order. The group walk runs first: a run must carry its group's
    // letters in order and no more. Then come the count check of at least 5 channels and the check
    // that the format starts with XY. So "XY XY" reports too many channels rather than too few. A
    // one-letter XY run passes the walk but fails the start check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message starts as "stale" to show that isValid always overwrites it, with an empty
        // string when the format is valid.
        std::string message = "stale";
        EXPECT_EQ(c.format.isValid(message), *c.message == '\0');
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(c.format.isValid(), *c.message == '\0');
    }
}

TEST(ChannelFormat, ToStringWritesEachRunOnce) {
    EXPECT_EQ(ChannelFormat::XY_RGB.toString(), "XY RGB");
    EXPECT_EQ(ChannelFormat::XY_RGB_Y.toString(), "XY RGB Y");
    EXPECT_EQ(ChannelFormat::XY_RGB_Z.toString(), "XY RGB Z");
    EXPECT_EQ(ChannelFormat::XY_RGB_Z_Y_D.toString(), "XY RGB Z Y D");
    EXPECT_EQ(ChannelFormat::XY_RGB_Y_C_D.toString(), "XY RGB Y C D");
    EXPECT_EQ(ChannelFormat().toString(), "");

    // An invalid format is still turned into text, but toString writes its validation message to
    // stderr. Capturing stderr pins that warning.
    testing::internal::CaptureStderr();
    std::string text = ChannelFormat::parse("XY XY RGB Y Y").toString();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "XY RGB Y Y");
    EXPECT_EQ(err, "Invalid channel format turned to string: Got too many channels (X) for "
                   "multi-channel XY.\n");
}

TEST(ChannelFormat, LookupsAndPadding) {
    const ChannelFormat& f = ChannelFormat::XY_RGB_Y_C_D;
    // Single-letter groups are looked up with an empty letter. Y sits at index 5 and C at 6, after
    // two position channels and three colours.
    EXPECT_EQ(f.getChannelIndex("Y", ""), 5);
    EXPECT_EQ(f.getChannelIndex("C", ""), 6);
    EXPECT_EQ(ChannelFormat::XY_RGB.getChannelIndex("RGB", "G"), 3);
    // A group absent from the format, or a letter its group lacks, gives -1.
    EXPECT_EQ(ChannelFormat::XY_RGB.getChannelIndex("Y", ""), -1);
    EXPECT_EQ(ChannelFormat::XY_RGB.getChannelIndex("RGB", "Q"), -1);
    // The colour channels are the three RGB ones plus Y and C (indices 2 to 6). D at index 7 is
    // left out, matching isColor being false for D.
    EXPECT_EQ(f.getColorChannels(), (std::vector<uint64_t>{2, 3, 4, 5, 6}));

    // pad appends placeholder channels, shown as _(_), until the count reaches the target. A
    // target below the current count returns an equal format.
    ChannelFormat padded = ChannelFormat::XY_RGB.pad(7);
    EXPECT_EQ(padded.toRawString(), "XY(X) XY(Y) RGB(R) RGB(G) RGB(B) _(_) _(_)");
    EXPECT_EQ(ChannelFormat::XY_RGB.pad(3), ChannelFormat::XY_RGB);
    EXPECT_NE(padded, ChannelFormat::XY_RGB);
}

} // namespace
