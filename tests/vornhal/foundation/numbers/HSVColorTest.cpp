// Colour records: integer and float HSV/RGB conversions and the controller's
// 48-colour index.
#include "HSVColor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct Rgb2HsvCase {
    const char* name;
    int r, g, b;
    int h, s, v;
};

// Hue runs 0..239 in six sectors of 40: red 0, yellow 40, green 80, cyan 120, blue 160, magenta
// 200. Saturation and value run 0..255. For orange, 40 × 128 / 255 = 20.08 gives 20. Negative hues
// gain 240: 40 × (0 - 128) / 255 truncates to -20, giving 220, while (255, 0, 1) gives -0.16,
// which truncates to 0. For dark red, 255 × 5 / 10 = 127.5 gives 127.
const Rgb2HsvCase kRgb2Hsv[] = {
    {"red", 255, 0, 0, 0, 255, 255},
    {"green", 0, 255, 0, 80, 255, 255},
    {"blue", 0, 0, 255, 160, 255, 255},
    {"magenta", 255, 0, 255, 200, 255, 255},
    {"yellow: red wins the tie", 255, 255, 0, 40, 255, 255},
    {"cyan: green wins the tie", 0, 255, 255, 120, 255, 255},
    {"orange", 255, 128, 0, 20, 255, 255},
    {"negative hue wraps", 255, 0, 128, 220, 255, 255},
    {"truncation toward zero", 255, 0, 1, 0, 255, 255},
    {"grey", 128, 128, 128, 0, 0, 128},
    {"black", 0, 0, 0, 0, 0, 0},
    {"white", 255, 255, 255, 0, 0, 255},
    {"dark red", 10, 5, 5, 0, 127, 10},
    {"faint", 1, 0, 0, 0, 255, 1},
};

TEST(HSVColor, FromRgb) {
    for (const Rgb2HsvCase& c : kRgb2Hsv) {
        SCOPED_TRACE(c.name);
        HSVColor hsv;
        // The unused byte is preset to show that SetRGB leaves it alone.
        hsv.unused = 0xAB;
        hsv.SetRGB(c.r, c.g, c.b);
        EXPECT_EQ(c.h, hsv.hue);
        EXPECT_EQ(c.s, hsv.saturation);
        EXPECT_EQ(c.v, hsv.value);
        EXPECT_EQ(0xAB, hsv.unused);

        // The constructor from an RGB record and RGBColor::GetHSVi must agree with SetRGB.
        HSVColor from_record{RGBColor(c.r, c.g, c.b)};
        EXPECT_EQ(c.h, from_record.hue);
        EXPECT_EQ(c.s, from_record.saturation);
        EXPECT_EQ(c.v, from_record.value);

        int h = -1, s = -1, v = -1;
        RGBColor(c.r, c.g, c.b).GetHSVi(h, s, v);
        EXPECT_EQ(c.h, h);
        EXPECT_EQ(c.s, s);
        EXPECT_EQ(c.v, v);
    }
}

TEST(HSVColor, SetRgbUsesLowEightBits) {
    HSVColor hsv;
    // Only the low 8 bits of each argument count: 0x1FF is 255, 0x100 is 0 and -256 is 0.
    hsv.SetRGB(0x1FF, 0x100, -256); // 255, 0, 0
    EXPECT_EQ(0, hsv.hue);
    EXPECT_EQ(255, hsv.saturation);
    EXPECT_EQ(255, hsv.value);
}

struct Hsv2RgbCase {
    const char* name;
    int h, s, v;
    int r, g, b;
};

// Hue 20 is halfway through sector 0, so green is 255 × 20 / 40 = 127.5, giving 127. At hue 40,
// blue is 200 × (255 - 128) / 255 = 99.6, giving 99. Hue 130 is 10 into sector 3, so green is 255
// × 30 / 40 = 191.25. Hues outside 0..239 give red, as hue 0 does. Saturation and value above 255
// are held at 255. A negative saturation gives grey and a negative value gives black.
const Hsv2RgbCase kHsv2Rgb[] = {
    {"red", 0, 255, 255, 255, 0, 0},
    {"green", 80, 255, 255, 0, 255, 0},
    {"blue", 160, 255, 255, 0, 0, 255},
    {"magenta", 200, 255, 255, 255, 0, 255},
    {"orange: sector 0 halfway", 20, 255, 255, 255, 127, 0},
    {"sector 1 at its start", 40, 128, 200, 200, 200, 99},
    {"sector 3", 130, 255, 255, 0, 191, 255},
    {"grey", 17, 0, 77, 77, 77, 77},
    {"negative saturation is grey", 17, -5, 77, 77, 77, 77},
    {"hue 240 is red", 240, 255, 255, 255, 0, 0},
    {"hue 300 is red", 300, 255, 255, 255, 0, 0},
    {"negative hue is red", -40, 255, 255, 255, 0, 0},
    {"value above 255 held", 80, 255, 1000, 0, 255, 0},
    {"saturation above 255 held", 0, 1000, 255, 255, 0, 0},
    {"grey value above 255 held", 0, 0, 300, 255, 255, 255},
    {"negative value is black", 80, 255, -10, 0, 0, 0},
};

TEST(RGBColor, FromIntegerHsv) {
    for (const Hsv2RgbCase& c : kHsv2Rgb) {
        SCOPED_TRACE(c.name);
        RGBColor rgb;
        rgb.unused = 0xCD;
        rgb.SetHSVi(c.h, c.s, c.v);
        EXPECT_EQ(c.r, rgb.red);
        EXPECT_EQ(c.g, rgb.green);
        EXPECT_EQ(c.b, rgb.blue);
        EXPECT_EQ(0xCD, rgb.unused);
        // The record fields are unsigned char, so only inputs already in range can pass through
        // the record constructor unchanged.
        if (c.h >= 0 && c.h < 240 && c.s >= 0 && c.s <= 255 && c.v >= 0 && c.v <= 255) {
            HSVColor hsv;
            hsv.hue = static_cast<unsigned char>(c.h);
            hsv.saturation = static_cast<unsigned char>(c.s);
            hsv.value = static_cast<unsigned char>(c.v);
            RGBColor from_record{hsv};
            EXPECT_EQ(c.r, from_record.red);
            EXPECT_EQ(c.g, from_record.green);
            EXPECT_EQ(c.b, from_record.blue);
        }
    }
}

// Pure colours survive a trip through HSV at every hue step of 40.
TEST(RGBColor, PrimaryAndSecondaryColoursRoundTrip) {
    // Each pure colour lands on a hue multiple of 40 with saturation and value 255, so rounding
    // loses nothing.
    const int pure[][3] = {{255, 0, 0},   {255, 255, 0}, {0, 255, 0},
                           {0, 255, 255}, {0, 0, 255},   {255, 0, 255}};
    for (const auto& p : pure) {
        RGBColor back{HSVColor{RGBColor(p[0], p[1], p[2])}};
        EXPECT_EQ(p[0], back.red);
        EXPECT_EQ(p[1], back.green);
        EXPECT_EQ(p[2], back.blue);
    }
}

struct FloatHsvCase {
    const char* name;
    float h, s, v;
    int r, g, b;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Float hue is in degrees. 30° gives green 127.5, which rounds to 128, unlike the truncating
// integer path. -60 and 420 wrap to 300 and 60, but 5000 and NaN count as hue 0. Saturation or
// value above 1 is held at 1, and a negative value gives black. A NaN saturation acts as 0, and a
// NaN value gives black.
const FloatHsvCase kFloatHsv[] = {
    {"red", 0.0f, 1.0f, 1.0f, 255, 0, 0},
    {"green", 120.0f, 1.0f, 1.0f, 0, 255, 0},
    {"orange rounds half up", 30.0f, 1.0f, 1.0f, 255, 128, 0},
    {"minus 60 degrees is magenta", -60.0f, 1.0f, 1.0f, 255, 0, 255},
    {"420 degrees is yellow-green side", 420.0f, 1.0f, 1.0f, 255, 255, 0},
    {"grey", 200.0f, 0.0f, 0.5f, 128, 128, 128},
    {"value above 1 held", 240.0f, 1.0f, 7.0f, 0, 0, 255},
    {"saturation above 1 held", 240.0f, 3.0f, 1.0f, 0, 0, 255},
    {"negative value is black", 240.0f, 1.0f, -1.0f, 0, 0, 0},
    {"hue far outside counts as 0", 5000.0f, 1.0f, 1.0f, 255, 0, 0},
    {"NaN hue counts as 0", kNaN, 1.0f, 1.0f, 255, 0, 0},
    {"NaN saturation is grey", 120.0f, kNaN, 1.0f, 255, 255, 255},
    {"NaN value is black", 120.0f, 1.0f, kNaN, 0, 0, 0},
};

TEST(RGBColor, FromFloatHsv) {
    for (const FloatHsvCase& c : kFloatHsv) {
        SCOPED_TRACE(c.name);
        RGBColor rgb;
        rgb.SetHSVf(c.h, c.s, c.v);
        EXPECT_EQ(c.r, rgb.red);
        EXPECT_EQ(c.g, rgb.green);
        EXPECT_EQ(c.b, rgb.blue);
    }
}

// Hue comes back in degrees with negative hues wrapped up, so magenta is 300. For half-saturated
// blue, max 102 gives v = 102 / 255 = 0.4 and s = (102 - 51) / 102 = 0.5.
TEST(RGBColor, ToFloatHsv) {
    struct Case {
        const char* name;
        int r, g, b;
        float h, s, v;
    } const cases[] = {
        {"red", 255, 0, 0, 0.0f, 1.0f, 1.0f},
        {"green", 0, 255, 0, 120.0f, 1.0f, 1.0f},
        {"magenta wraps below zero", 255, 0, 255, 300.0f, 1.0f, 1.0f},
        {"white", 255, 255, 255, 0.0f, 0.0f, 1.0f},
        {"black", 0, 0, 0, 0.0f, 0.0f, 0.0f},
        {"half-saturated blue", 51, 51, 102, 240.0f, 0.5f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float h = -1, s = -1, v = -1;
        RGBColor(c.r, c.g, c.b).GetHSVf(h, s, v);
        EXPECT_NEAR(c.h, h, 1e-3);
        EXPECT_NEAR(c.s, s, 1e-5);
        EXPECT_NEAR(c.v, v, 1e-5);
    }
}

// Index 0 stands for zero saturation or value. Hue indices run 16..63, one per 5 hue steps: 16 +
// hue / 5, so 100 gives 36 and 239 gives 63. Hue 250 expects 2, which is 16 + 50 = 66 taken modulo
// 64.
TEST(HSVColor, Dsp48Index) {
    struct Case {
        const char* name;
        int h, s, v;
        int index;
    } const cases[] = {
        {"hue 0", 0, 10, 10, 16},     {"hue 4", 4, 10, 10, 16},
        {"hue 5", 5, 10, 10, 17},     {"hue 100", 100, 255, 1, 36},
        {"hue 239", 239, 1, 1, 63},   {"no saturation", 100, 0, 255, 0},
        {"no value", 100, 255, 0, 0}, {"hue beyond 239 wraps", 250, 9, 9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HSVColor hsv;
        hsv.hue = static_cast<unsigned char>(c.h);
        hsv.saturation = static_cast<unsigned char>(c.s);
        hsv.value = static_cast<unsigned char>(c.v);
        EXPECT_EQ(c.index, hsv.GetDsp48Index());
    }
    // Index i maps back to hue (i - 16) × 5, and every index below 16 maps to 0.
    EXPECT_EQ(0, HSVColor::GetHueOfDsp48Index(0));
    EXPECT_EQ(0, HSVColor::GetHueOfDsp48Index(15));
    EXPECT_EQ(0, HSVColor::GetHueOfDsp48Index(16));
    EXPECT_EQ(100, HSVColor::GetHueOfDsp48Index(36));
    EXPECT_EQ(235, HSVColor::GetHueOfDsp48Index(63));
    // Every hue index leads back to itself.
    for (int i = 16; i < 64; ++i) {
        HSVColor hsv;
        hsv.hue = static_cast<unsigned char>(HSVColor::GetHueOfDsp48Index(i));
        hsv.saturation = 255;
        hsv.value = 255;
        EXPECT_EQ(i, hsv.GetDsp48Index());
    }
}

} // namespace
