// Corvex and Tralvin loaded into one host process: their classes share names
// but not layouts, so each plug-in must keep to its own copy.
#include "IldaWriter.h"
#include "PicWriter.h"
#include "SampleFiles.h"
#include "TempFiles.h"

#include "tdhost/Host.h"

#include <gtest/gtest.h>

using namespace fileimport_test;

namespace {

using Strips = std::vector<std::vector<int32_t>>;

TEST(BothPlugins, InfoRecordAndFileParameters) {
    struct Case {
        const char* name;
        const char* plugin;
        const char* opType;
        const char* opLabel;
        const char* opIcon;
        size_t parameterCount;
    } cases[] = {
        {"Corvex", CORVEX_PLUGIN, "Corvex", "Corvex", "Cvx", 3},
        {"Tralvin", TRALVIN_PLUGIN, "Tralvin", "Tralvin", "Tvn", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tdhost::Operator op(c.plugin);
        const tdhost::PluginInfo& info = op.info();
        EXPECT_EQ(info.kind, tdhost::OpKind::SOP);
        EXPECT_EQ(info.apiVersion, 2);
        EXPECT_EQ(info.opType, c.opType);
        EXPECT_EQ(info.opLabel, c.opLabel);
        EXPECT_EQ(info.opIcon, c.opIcon);
        EXPECT_EQ(info.minInputs, 0);
        EXPECT_EQ(info.maxInputs, 0);

        EXPECT_TRUE(op.refusedParameters().empty());
        const auto& pars = op.parameters();
        ASSERT_EQ(pars.size(), c.parameterCount);
        EXPECT_EQ(pars[0].name, "File");
        EXPECT_EQ(pars[0].label, "File");
        EXPECT_EQ(pars[0].kind, tdhost::ParKind::File);
        EXPECT_EQ(pars[0].defaultText, "");
        EXPECT_EQ(pars[1].name, "Reload");
        EXPECT_EQ(pars[1].label, "Reload");
        EXPECT_EQ(pars[1].kind, tdhost::ParKind::Pulse);
    }
}

TEST(BothPlugins, EachOperatorsWholeNumberParameter) {
    // Third in each list. Tralvin's frame maximum is only the slider's, so
    // later frames stay selectable.
    struct Case {
        const char* name;
        const char* plugin;
        const char* label;
        double defaultValue, min, max, sliderMin, sliderMax;
        bool clampMin, clampMax;
        // Set below the minimum and above the maximum, and what the host keeps.
        double below, keptBelow, above, keptAbove;
    };
    // clang-format off
    const Case cases[] = {
        // name, plugin, label
        //  default   min     max  slider min, max  clamp min, max  set below, kept  above, kept
        {"Scanrate", CORVEX_PLUGIN, "Scanrate (for repeat timings)",
              27000, 1000, 256000,      1000, 60000,    true,  true,       500, 1000, 300000, 256000},
        {"Frame", TRALVIN_PLUGIN, "Frame",
                  0,    0,      1,         0,    10,    true, false,        -1,    0,      7,      7},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tdhost::Operator op(c.plugin);
        ASSERT_GE(op.parameters().size(), 3u);
        const tdhost::Parameter& p = op.parameters()[2];
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.label, c.label);
        EXPECT_EQ(p.kind, tdhost::ParKind::Int);
        EXPECT_EQ(p.size, 1);
        EXPECT_EQ(p.defaults[0], c.defaultValue);
        EXPECT_EQ(p.mins[0], c.min);
        EXPECT_EQ(p.maxs[0], c.max);
        EXPECT_EQ(p.sliderMin[0], c.sliderMin);
        EXPECT_EQ(p.sliderMax[0], c.sliderMax);
        EXPECT_EQ(p.clampMin[0], c.clampMin);
        EXPECT_EQ(p.clampMax[0], c.clampMax);
        op.setPar(c.name, c.below);
        EXPECT_EQ(op.parDouble(c.name), c.keptBelow);
        op.setPar(c.name, c.above);
        EXPECT_EQ(op.parDouble(c.name), c.keptAbove);
    }
}

TEST(BothPlugins, OneSequenceGivesEachOperatorsStrips) {
    // A lit red, B blanked, C and D lit green, as a PIC picture and as an
    // ILDA frame.
    TempDir dir;
    PicWriter pic;
    pic.header(20, 4, 0)
        .point(0x0084, 0, 0, 0)
        .point(0x00C8, 1, 0, 0)
        .point(0x0088, 2, 0, 0)
        .point(0x0088, 3, 0, 0);
    IldaWriter ilda;
    ilda.header(5, 4)
        .true2D(0, 0, 0x00, 255, 0, 0)
        .true2D(1, 0, 0x40, 0, 255, 0)
        .true2D(2, 0, 0x00, 0, 255, 0)
        .true2D(3, 0, 0x00, 0, 255, 0);

    tdhost::Operator corvex(CORVEX_PLUGIN);
    tdhost::Operator tralvin(TRALVIN_PLUGIN);
    corvex.setPar("File", dir.write("seq.pic", pic.bytes));
    tralvin.setPar("File", dir.write("seq.ild", ilda.bytes));
    for (int cook = 0; cook < 2; ++cook) {
        const tdhost::CookResult c = corvex.cook();
        const tdhost::CookResult t = tralvin.cook();
        ASSERT_EQ(c.error, "");
        ASSERT_EQ(t.error, "");
        // Corvex: the blanked point ends the red stretch, drawn red.
        EXPECT_EQ(c.geometry.lineStrips, (Strips{{0, 1}, {2, 3}}));
        EXPECT_EQ(c.geometry.colors[1], (std::array<float, 4>{1, 0, 0, 1}));
        EXPECT_EQ(c.geometry.attributes.size(), 3u);
        // Tralvin: it opens the green stretch, transparent black; A alone is no strip.
        EXPECT_EQ(t.geometry.lineStrips, (Strips{{1, 2, 3}}));
        EXPECT_EQ(t.geometry.colors[1], (std::array<float, 4>{0, 0, 0, 0}));
        EXPECT_TRUE(t.geometry.attributes.empty());
    }
}

TEST(BothPlugins, CookTheSampleFiles) {
    TempDir dir;
    tdhost::Operator corvex(CORVEX_PLUGIN);
    tdhost::Operator tralvin(TRALVIN_PLUGIN);
    corvex.setPar("File", dir.write("sample.pic", samplePic()));
    tralvin.setPar("File", dir.write("sample.ild", sampleIlda()));
    const tdhost::CookResult c = corvex.cook();
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.infoValue("file_loaded"), 1.0f);
    EXPECT_EQ(c.geometry.positions.size(), 11u);
    EXPECT_EQ(c.geometry.lineStrips.size(), 2u);
    for (int frame = 0; frame < 3; ++frame) {
        tralvin.setPar("Frame", frame);
        const tdhost::CookResult t = tralvin.cook();
        EXPECT_EQ(t.error, "");
        EXPECT_EQ(t.infoValue("num_frames"), 3.0f);
        EXPECT_FALSE(t.geometry.positions.empty());
        EXPECT_FALSE(t.geometry.lineStrips.empty());
        EXPECT_EQ(t.geometry.refusedCalls, 0);
    }
}

} // namespace
