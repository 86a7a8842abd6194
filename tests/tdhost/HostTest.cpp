// The host library driven directly: loading, parameters, input, pulses,
// cooks and what is collected from CHOP and SOP plug-ins.
#include "tdhost/Host.h"
#include "OP_Common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

using tdhost::CookResult;
using tdhost::HostError;
using tdhost::InputChannels;
using tdhost::Operator;
using tdhost::ParKind;
using tdhost::Plugin;
using tdhost::PluginFault;

namespace {

// The message of the HostError that f throws; fails when it throws none.
template <class F> std::string errorOf(F&& f) {
    // Only HostError is caught; any other exception escapes and fails the test.
    try {
        f();
    } catch (const HostError& e) {
        return e.what();
    }
    // This records a failure without stopping the test. The empty result then also fails the
    // caller's comparison.
    ADD_FAILURE() << "no HostError thrown";
    return "";
}

// Two channels named x1 and y1, at 100 samples per second unless a rate is given.
InputChannels twoChannels(std::vector<float> a, std::vector<float> b, double rate = 100.0) {
    InputChannels in;
    in.names = {"x1", "y1"};
    in.samples = {std::move(a), std::move(b)};
    in.sampleRate = rate;
    return in;
}

} // namespace

// Checks that every field the fixture CHOP fills into its info record reaches PluginInfo
// unchanged.
TEST(TdhostPlugin, ReadsTheInfoRecordAndKeepsParameterOrder) {
    Operator op(FIXTURE_CHOP);
    const tdhost::PluginInfo& i = op.info();
    EXPECT_EQ(i.kind, tdhost::OpKind::CHOP);
    EXPECT_EQ(i.apiVersion, 8);
    EXPECT_EQ(i.opType, "Fixturechop");
    EXPECT_EQ(i.opLabel, "Fixture CHOP");
    EXPECT_EQ(i.opIcon, "FXC");
    EXPECT_EQ(i.minInputs, 0);
    EXPECT_EQ(i.maxInputs, 1);
    EXPECT_EQ(i.authorName, "Test Author");
    EXPECT_EQ(i.majorVersion, 1);
    EXPECT_EQ(i.minorVersion, 2);
    EXPECT_TRUE(i.cookOnStart);

    // Parameters appear in the order they were appended, and refused ones are absent.
    std::vector<std::string> names;
    for (const tdhost::Parameter& p : op.parameters())
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Label", "Gain", "Count", "Mode", "Offset", "Enable",
                                               "Follow", "Reset", "Misbehave"}));
    EXPECT_EQ(op.parameter("Label").kind, ParKind::String);
    EXPECT_EQ(op.parameter("Reset").kind, ParKind::Pulse);
    EXPECT_EQ(op.parameter("Offset").size, 3);

    // Defaults are applied before the first cook.
    EXPECT_EQ(op.parText("Label"), "hello");
    // Gain and Offset component 2 come from defaults, although no cook has run yet.
    EXPECT_DOUBLE_EQ(op.parDouble("Gain"), 1.5);
    EXPECT_DOUBLE_EQ(op.parDouble("Offset", 2), 3.0);
    EXPECT_DOUBLE_EQ(op.parDouble("Enable"), 1.0);
}

// The fixture appends a second Gain and the name "bad name". The host refuses both with
// InvalidName.
TEST(TdhostPlugin, RefusesDuplicateAndMalformedParameterNames) {
    Operator op(FIXTURE_CHOP);
    ASSERT_EQ(op.refusedParameters().size(), 2u);
    EXPECT_EQ(op.refusedParameters()[0].name, "Gain");
    EXPECT_EQ(op.refusedParameters()[0].reason, "InvalidName");
    EXPECT_EQ(op.refusedParameters()[1].name, "bad name");
    EXPECT_EQ(op.refusedParameters()[1].reason, "InvalidName");
    // The plug-in saw the refusal, and the first Gain keeps its description.
    CookResult r = op.cook();
    // InvalidName is 1 (pinned in LayoutTest), so the fixture reports 1.0 in its dup_result
    // channel.
    EXPECT_EQ(r.infoValue("dup_result"), float(OP_ParAppendResult::InvalidName));
    // A maximum of 10 shows the first Gain's description survived the refused duplicate.
    EXPECT_DOUBLE_EQ(op.parameter("Gain").maxs[0], 10.0);
}

TEST(TdhostPlugin, RefusesFilesThatAreNotUsablePlugins) {
    // A file with text in it, to make the loader fail on a file that exists but is not a library.
    std::string notLib = ::testing::TempDir() + "tdhost_not_a_library.so";
    std::ofstream(notLib) << "just text\n";
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"missing file", "/nonexistent/Nothing.so",
         "cannot load plug-in '/nonexistent/Nothing.so': no such file"},
        {"empty path", "", "cannot load plug-in '': no such file"},
        {"directory", "/tmp", "cannot load plug-in '/tmp': not a regular file"},
        {"not a library", notLib, "cannot load plug-in '" + notLib + "': "},
        {"missing entry point", FIXTURE_NO_CREATE,
         std::string("cannot load plug-in '") + FIXTURE_NO_CREATE +
             "': missing entry point CreateCHOPInstance"},
        {"wrong API version", FIXTURE_CHOP_OLD_API,
         std::string("cannot load plug-in '") + FIXTURE_CHOP_OLD_API +
             "': CHOP API version 7, this host supports 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string msg = errorOf([&] { Plugin::load(c.path); });
        // Only the prefix is compared. For "not a library", any loader detail after the colon is
        // accepted.
        EXPECT_EQ(msg.substr(0, c.message.size()), c.message);
    }
}

// Gain clamps to 0..10 and Count to 1..4, with 2.6 rounding to 3. Mode keeps any value. Toggles
// accept on, off and numbers, in any case.
TEST(TdhostParameters, ClampWhereTheParameterAsks) {
    Operator op(FIXTURE_CHOP);
    struct Case {
        const char* par;
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"Gain", "-5", 0.0},      {"Gain", "20", 10.0},  {"Gain", "3.25", 3.25},
        {"Count", "0", 1.0},      {"Count", "9", 4.0},   {"Count", "2.6", 3.0},
        {"Mode", "1000", 1000.0}, {"Mode", "-3", -3.0}, // bounds not clamped
        {"Enable", "off", 0.0},   {"Enable", "ON", 1.0}, {"Enable", "0", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.par) + "=" + c.text);
        // The op is shared, so each case starts from the value the previous case left.
        op.setPar(c.par, c.text);
        EXPECT_DOUBLE_EQ(op.parDouble(c.par), c.expected);
    }
    // Numeric setters clamp the same way, and the operator reads the result.
    op.setPar("Gain", 99.0);
    op.setPar("Count", -7.0);
    CookResult r = op.cook();
    EXPECT_FLOAT_EQ(r.infoValue("gain"), 10.0f);
    EXPECT_FLOAT_EQ(r.infoValue("count"), 1.0f);

    // A three-value list sets each component; a single value sets all three.
    op.setPar("Offset", "4,5,6");
    EXPECT_DOUBLE_EQ(op.parDouble("Offset", 1), 5.0);
    op.setPar("Offset", "9");
    EXPECT_DOUBLE_EQ(op.parDouble("Offset", 0), 9.0);
    EXPECT_DOUBLE_EQ(op.parDouble("Offset", 2), 9.0);
}

TEST(TdhostParameters, RefusesBadNamesAndValuesWithoutChangingAnything) {
    Operator op(FIXTURE_CHOP);
    struct Case {
        const char* par;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"Nosuch", "1", "unknown parameter Nosuch"},
        {"Gain", "abc", "bad value 'abc' for parameter Gain: expected a number"},
        {"Gain", "", "bad value '' for parameter Gain: expected a number"},
        {"Gain", "1.5x", "bad value '1.5x' for parameter Gain: expected a number"},
        {"Gain", "1,2", "bad value '1,2' for parameter Gain: expected 1 value"},
        {"Offset", "1,2", "bad value '1,2' for parameter Offset: expected 1 or 3 values"},
        {"Count", "inf", "bad value 'inf' for parameter Count: expected an integer"},
        {"Enable", "maybe", "bad value 'maybe' for parameter Enable: expected on or off"},
        {"Reset", "1", "parameter Reset is a pulse; press it instead of setting it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.par) + "=" + c.text);
        EXPECT_EQ(errorOf([&] { op.setPar(c.par, c.text); }), c.message);
    }
    EXPECT_DOUBLE_EQ(op.parDouble("Gain"), 1.5);
    EXPECT_DOUBLE_EQ(op.parDouble("Count"), 2.0);
    EXPECT_EQ(errorOf([&] { op.pulse("Gain"); }), "parameter Gain is not a pulse");
    // Gain has one component, so index 1 is out of range.
    EXPECT_EQ(errorOf([&] { op.setPar("Gain", 1.0, 1); }), "parameter Gain has no component 1");
    // NaN is refused before any clamping could turn it into a bound.
    EXPECT_EQ(errorOf([&] { op.setPar("Count", std::nan("")); }),
              "bad value for parameter Count: not a finite number");
}

TEST(TdhostParameters, NameWithNulByteIsUnknownToEveryLookup) {
    // As a C string the name reads "Gain", a parameter that exists.
    Operator op(FIXTURE_CHOP);
    // The length of 6 keeps the NUL and the x in the name. The message shows the NUL as a
    // backslash and 0.
    const std::string name("Gain\0x", 6);
    const std::string message = "unknown parameter Gain\\0x";
    EXPECT_EQ(errorOf([&] { op.setPar(name, "2"); }), message);
    EXPECT_EQ(errorOf([&] { op.setPar(name, 2.0); }), message);
    EXPECT_EQ(errorOf([&] { op.checkPar(name, "2"); }), message);
    EXPECT_EQ(errorOf([&] { op.parDouble(name); }), message);
    // "Reset\0" has 6 characters, so the NUL is part of the name.
    EXPECT_EQ(errorOf([&] { op.pulse(std::string("Reset\0", 6)); }), "unknown parameter Reset\\0");
    // No failed lookup reached the real Gain.
    EXPECT_DOUBLE_EQ(op.parDouble("Gain"), 1.5);
}

// The label "fail" makes the fixture report an error, and the missing input makes it report a
// warning. Count 3 gives three output channels.
TEST(TdhostCook, CollectsInfoChannelsTextsInfoTableAndOutput) {
    Operator op(FIXTURE_CHOP);
    op.setPar("Label", "fail");
    op.setPar("Count", "3");
    op.setPar("Gain", "2");
    CookResult r = op.cook();

    EXPECT_TRUE(r.general.cookEveryFrame);
    EXPECT_EQ(r.infoChannels.size(), 11u);
    EXPECT_EQ(r.infoChannels[0].name, "cooks");
    EXPECT_EQ(r.infoValue("cooks"), 1.0f);
    EXPECT_EQ(r.warning, "no input");
    EXPECT_EQ(r.error, "label says fail");
    EXPECT_EQ(r.infoPopup, "cooked 1 times");
    ASSERT_TRUE(r.hasInfoDAT);
    EXPECT_EQ(r.infoDAT, (std::vector<std::vector<std::string>>{{"label", "fail"}, {"input", ""}}));

    ASSERT_EQ(r.outputChannels.size(), 3u);
    EXPECT_EQ(r.outputChannels[2].name, "out3");
    EXPECT_EQ(r.outputChannels[2].samples, (std::vector<float>{6.0f, 7.0f}));
    EXPECT_DOUBLE_EQ(r.outputSampleRate, 30.0);
    // Asking for an info channel the cook did not produce throws, rather than returning a value.
    EXPECT_THROW(r.infoValue("nosuch"), HostError);
}

// The operator keeps counting pulses across cooks. A cook with no new pulses still reports 2, so
// the count is not reset per cook.
TEST(TdhostCook, PulsesReachTheOperatorBetweenCooks) {
    Operator op(FIXTURE_CHOP);
    EXPECT_EQ(op.cook().infoValue("pulses"), 0.0f);
    op.pulse("Reset");
    op.pulse("Reset");
    EXPECT_EQ(op.cook().infoValue("pulses"), 2.0f);
    EXPECT_EQ(op.cook().infoValue("pulses"), 2.0f);
}

TEST(TdhostCook, InputIsConnectedReplacedAndDisconnected) {
    Operator op(FIXTURE_CHOP);
    // The rate 48000.5 is compared as a float. The sum 1+2+3+10+20+30 gives 66.
    op.connectInput(twoChannels({1, 2, 3}, {10, 20, 30}, 48000.5));
    CookResult r = op.cook();
    EXPECT_EQ(r.infoValue("connected"), 1.0f);
    EXPECT_EQ(r.infoValue("channels"), 2.0f);
    EXPECT_EQ(r.infoValue("samples"), 3.0f);
    EXPECT_EQ(r.infoValue("rate"), float(48000.5));
    EXPECT_EQ(r.infoValue("sum"), 66.0f);
    EXPECT_EQ(r.infoDAT[1][1], "x1,y1");
    EXPECT_EQ(r.warning, "");

    // A parameter changed between cooks is seen by the next cook.
    op.setPar("Gain", "4");
    // An input with no samples still counts as connected; only the sample count drops to 0.
    op.connectInput(twoChannels({}, {}));
    r = op.cook();
    EXPECT_EQ(r.infoValue("samples"), 0.0f);
    EXPECT_EQ(r.infoValue("gain"), 4.0f);

    op.disconnectInput();
    r = op.cook();
    EXPECT_EQ(r.infoValue("connected"), 0.0f);
    EXPECT_EQ(r.infoValue("channels"), 0.0f);
    EXPECT_EQ(r.warning, "no input");
}

// With Follow on, the output takes the input's channel names, length and rate: 4 samples at 200.
TEST(TdhostCook, OutputFollowsTheInputWhenTheOperatorLeavesIt) {
    Operator op(FIXTURE_CHOP);
    op.setPar("Follow", "on");
    op.connectInput(twoChannels({1, 2, 3, 4}, {5, 6, 7, 8}, 200.0));
    CookResult r = op.cook();
    ASSERT_EQ(r.outputChannels.size(), 2u);
    EXPECT_EQ(r.outputChannels[0].name, "x1");
    EXPECT_EQ(r.outputChannels[1].name, "y1");
    EXPECT_EQ(r.outputChannels[1].samples.size(), 4u);
    EXPECT_DOUBLE_EQ(r.outputSampleRate, 200.0);
}

TEST(TdhostCook, RefusesMalformedInputs) {
    Operator op(FIXTURE_CHOP);
    // The second channel is one sample shorter; the message names both channels and both lengths.
    InputChannels uneven = twoChannels({1, 2, 3}, {1, 2});
    EXPECT_EQ(errorOf([&] { op.connectInput(uneven); }),
              "input channel y1 has 2 samples, channel x1 has 3");
    InputChannels unnamed = twoChannels({1}, {2});
    // Leaves one name for two channels.
    unnamed.names.pop_back();
    EXPECT_EQ(errorOf([&] { op.connectInput(unnamed); }),
              "input has 1 channel names but 2 channels");
    // Neither refused input was connected.
    EXPECT_FALSE(op.inputConnected());

    Operator sop(FIXTURE_SOP);
    EXPECT_EQ(errorOf([&] { sop.connectInput(twoChannels({1}, {2})); }),
              "plug-in Fixturesop takes no inputs");
}

// A throw from execute surfaces as a PluginFault, and the same operator still cooks afterwards.
// The count of 2 includes the cook that threw.
TEST(TdhostCook, AThrowingOperatorIsAFaultNotACrash) {
    Operator op(FIXTURE_CHOP);
    op.setPar("Label", "throw");
    try {
        op.cook();
        FAIL() << "no fault reported";
    } catch (const PluginFault& e) {
        EXPECT_STREQ(e.what(), "plug-in fault: execute threw: fixture asked to throw");
    }
    op.setPar("Label", "fine");
    EXPECT_EQ(op.cook().infoValue("cooks"), 2.0f);
}

// Each Misbehave value makes the fixture misreport one size or throw from one call. The host turns
// every case into a PluginFault.
TEST(TdhostCook, BadSizesAndExceptionsFromTheOperatorAreFaults) {
    struct Case {
        int misbehave;
        const char* message;
    };
    const Case cases[] = {
        {1, "plug-in fault: getOutputInfo asked for -1 channels of 1 samples"},
        {2, "plug-in fault: getOutputInfo asked for 100000 channels of 100000 samples"},
        {3, "plug-in fault: getNumInfoCHOPChans returned -1"},
        {4, "plug-in fault: getInfoDATSize gave -2 rows and 2 columns"},
        {5, "plug-in fault: getWarningString threw an unknown exception"},
    };
    // One operator serves every case, so a fault must not leave it unusable for the next.
    Operator op(FIXTURE_CHOP);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misbehave);
        op.setPar("Misbehave", double(c.misbehave));
        try {
            op.cook();
            ADD_FAILURE() << "no fault";
        } catch (const PluginFault& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    op.setPar("Misbehave", 0.0);
    EXPECT_NO_THROW(op.cook());

    // errorOf catches HostError, so this construction failure arrives as a HostError carrying the
    // plug-in fault text.
    EXPECT_EQ(errorOf([] { Operator bad(FIXTURE_NULL_CREATE); }),
              "plug-in fault: CreateCHOPInstance returned no operator");
}

// Seven points with default scale 0.25: point 4 is at x = 1.0, blanked point 5 is all zero, and
// strips break after points 2 and 5.
TEST(TdhostSop, CollectsPointsAttributesLineStripsAndBoundingBox) {
    Operator op(FIXTURE_SOP);
    EXPECT_EQ(op.info().kind, tdhost::OpKind::SOP);
    EXPECT_EQ(op.info().apiVersion, 2);
    op.setPar("Points", "7");
    CookResult r = op.cook();
    const tdhost::Geometry& g = r.geometry;
    EXPECT_FALSE(r.directToGPU);
    ASSERT_EQ(g.positions.size(), 7u);
    EXPECT_EQ(g.positions[4], (std::array<float, 3>{1.0f, 0.5f, -0.25f}));
    EXPECT_EQ(g.normals[6], (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(g.colors[0], (std::array<float, 4>{1.0f, 0.5f, 0.0f, 1.0f}));
    EXPECT_EQ(g.colors[5], (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(g.lineStrips, (std::vector<std::vector<int32_t>>{{0, 1, 2}, {3, 4, 5}, {6}}));
    const tdhost::PointAttribute* w = g.attribute("Weight");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->components, 1);
    EXPECT_EQ(w->floats, (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3}));
    ASSERT_TRUE(g.boundingBox.has_value());
    EXPECT_EQ(*g.boundingBox, (std::array<float, 6>{-1, -1, -1, 1, 1, 1}));
    EXPECT_EQ(g.refusedCalls, 0);
    EXPECT_EQ(r.infoPopup, "No file.");
    EXPECT_FALSE(r.hasInfoDAT);

    // Points clamp to 0..1000: no points, no strips, no attribute.
    op.setPar("Points", "-4");
    r = op.cook();
    EXPECT_TRUE(r.geometry.positions.empty());
    EXPECT_TRUE(r.geometry.lineStrips.empty());
    EXPECT_EQ(r.geometry.attribute("Weight"), nullptr);
}

// With 2 points no point is blanked, so the only strip is {0, 1}. The three bad calls are counted
// and add nothing.
TEST(TdhostSop, RefusesBadIndicesFromTheOperator) {
    Operator op(FIXTURE_SOP);
    op.setPar("Points", "2");
    op.setPar("Badindex", "on");
    CookResult r = op.cook();
    EXPECT_EQ(r.geometry.refusedCalls, 3);
    EXPECT_EQ(r.geometry.lineStrips, (std::vector<std::vector<int32_t>>{{0, 1}}));
}

// Two row points plus three batch points make 5. Batch point 2 is red, and the strip pair {2, 5}
// is the single refused call.
TEST(TdhostSop, ArrayCallsAddPointsColoursStripsAndTriangles) {
    Operator op(FIXTURE_SOP);
    op.setPar("Points", "2");
    op.setPar("Batch", "on");
    const tdhost::Geometry g = op.cook().geometry;
    ASSERT_EQ(g.positions.size(), 5u);
    EXPECT_EQ(g.positions[4], (std::array<float, 3>{2.0f, 2.0f, 0.0f}));
    EXPECT_EQ(g.colors[2], (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(g.lineStrips, (std::vector<std::vector<int32_t>>{{0, 1}, {2, 3}, {3, 4}}));
    EXPECT_EQ(g.triangles, (std::vector<std::array<int32_t, 3>>{{2, 3, 4}}));
    EXPECT_EQ(g.refusedCalls, 1);
}

// A pulse before the first cook is still counted by that cook.
TEST(TdhostSop, FileParameterAndReloadPulse) {
    Operator op(FIXTURE_SOP);
    op.setPar("File", "/some/where/pic.ild");
    op.pulse("Reload");
    CookResult r = op.cook();
    EXPECT_EQ(r.infoValue("reloads"), 1.0f);
    EXPECT_EQ(r.infoValue("file_set"), 1.0f);
    EXPECT_EQ(r.infoPopup, "File: /some/where/pic.ild\n");
}

// With Gpu on, the VBO path fills lines rather than lineStrips: two points and one line.
TEST(TdhostSop, TheGpuPathIsTakenOnlyWhenTheOperatorKeepsIt) {
    Operator op(FIXTURE_SOP);
    op.setPar("Gpu", "on");
    CookResult r = op.cook();
    EXPECT_TRUE(r.directToGPU);
    ASSERT_EQ(r.geometry.positions.size(), 2u);
    EXPECT_EQ(r.geometry.lines, (std::vector<std::vector<int32_t>>{{0, 1}}));
}

// Two operators share one loaded library but not state. b sees defaults, no pulse and no input,
// and a's second cook counts only its own cooks.
TEST(TdhostTwoPlugins, LiveInOneProcessWithSeparateState) {
    auto chopLib = Plugin::load(FIXTURE_CHOP);
    Operator a(chopLib);
    Operator b(chopLib);
    Operator sop(FIXTURE_SOP);
    a.pulse("Reset");
    a.setPar("Gain", "3");
    a.connectInput(twoChannels({1}, {2}));
    sop.setPar("Points", "3");

    CookResult ra = a.cook();
    CookResult rs = sop.cook();
    CookResult rb = b.cook();
    EXPECT_EQ(ra.infoValue("pulses"), 1.0f);
    EXPECT_EQ(ra.infoValue("sum"), 3.0f);
    EXPECT_EQ(rb.infoValue("pulses"), 0.0f);
    EXPECT_EQ(rb.infoValue("gain"), 1.5f);
    EXPECT_EQ(rb.infoValue("connected"), 0.0f);
    EXPECT_EQ(rs.geometry.positions.size(), 3u);
    EXPECT_EQ(a.cook().infoValue("cooks"), 2.0f);
}
