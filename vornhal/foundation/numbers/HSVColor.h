#pragma once
// Colour records of the controller: four bytes each, a leading byte that the
// colour operations neither read nor write, then three components. Hue runs
// 0..239 (40 steps per 60 degrees: 0 red, 80 green, 160 blue).
//
// The 48-colour index of picture points: 0 for a colour without hue (grey,
// black, white), 16..63 for 48 hues five steps apart.

class RGBColor;

constexpr int HSV_HUE_STEPS = 240;
constexpr int DSP48_FIRST_HUE_INDEX = 16;

class HSVColor {
  public:
    unsigned char unused = 0; // not touched by the colour operations
    unsigned char hue = 0;
    unsigned char saturation = 0;
    unsigned char value = 0;

    HSVColor() = default;
    HSVColor(const RGBColor& rgb);

    // Components outside 0..255 use their low 8 bits.
    void SetRGB(int red, int green, int blue);
    int GetDsp48Index() const;
    static int GetHueOfDsp48Index(int index);
};

class RGBColor {
  public:
    unsigned char unused = 0; // not touched by the colour operations
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;

    RGBColor() = default;
    RGBColor(int r, int g, int b)
        : red(static_cast<unsigned char>(r)), green(static_cast<unsigned char>(g)),
          blue(static_cast<unsigned char>(b)) {}
    RGBColor(const HSVColor& hsv);

    // Integer HSV: hue 0..239 (outside that range it counts as 0),
    // saturation and value 0..255; results are held to 0..255.
    void SetHSVi(int hue, int saturation, int value);
    void GetHSVi(int& hue, int& saturation, int& value) const;
    // Float HSV: hue in degrees, saturation and value 0..1 (clamped; NaN
    // counts as 0).
    void SetHSVf(float hue, float saturation, float value);
    void GetHSVf(float& hue, float& saturation, float& value) const;
};

static_assert(sizeof(HSVColor) == 4, "HSVColor is a four-byte record");
static_assert(sizeof(RGBColor) == 4, "RGBColor is a four-byte record");
