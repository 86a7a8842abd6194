/*
 * Converts colours between RGBColor and HSVColor in an integer form (hue in steps of 40 per
 * sector, saturation and value 0..255) and a float form (hue in degrees, saturation and value
 * 0..1). Both integer directions share hsv_of_rgb and pick_sector, so each class's constructor
 * taking the other class goes through SetRGB or SetHSVi. GetDsp48Index folds the integer hue into
 * a 6-bit index. Inputs are masked or clamped to their ranges before the arithmetic.
 */
#include "HSVColor.h"

#include <algorithm>
#include <cmath>

namespace {

// Integer RGB to HSV (hue 0..239).
void hsv_of_rgb(int r, int g, int b, int& h, int& s, int& v) {
    const int mx = std::max(r, std::max(g, b));
    const int mn = std::min(r, std::min(g, b));
    const int d = mx - mn;
    v = mx;
    h = 0;
    s = 0;
    if (mx == 0 || d == 0) return;
    s = d * 255 / mx;
    if (s == 0) return;
    // (g − b) × 80 / (2d) is (g − b) × 40 / d, so pure red, green and blue land on 0, 80 and 160.
    // Example: (255, 128, 0) gives h = 5120 / 255 = 20 and s = 255.
    if (mx == r)
        h = (g - b) * 80 / (2 * d);
    else if (mx == g)
        h = (b - r) * 80 / (2 * d) + 80;
    else
        h = (r - g) * 80 / (2 * d) + 160;
    // The red sector can give a negative hue, which wraps once around the circle.
    if (h < 0) h += HSV_HUE_STEPS;
    if (h >= HSV_HUE_STEPS) h -= HSV_HUE_STEPS;
}

unsigned char clamp_byte(int x) {
    return static_cast<unsigned char>(std::min(255, std::max(0, x)));
}

// 0 for NaN; otherwise x held to lo..hi.
float clamp_f(float x, float lo, float hi) {
    // NaN fails the comparison, so it returns lo.
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

unsigned char byte_of_unit(float x) {
    // NaN and values ≤ 0 both give 0; adding 0.5 rounds to the nearest byte.
    if (!(x > 0.0f)) return 0;
    if (x >= 1.0f) return 255;
    return static_cast<unsigned char>(static_cast<int>(x * 255.0f + 0.5f));
}

// The sector table shared by the integer and float forms; any sector other
// than 1..5 is the red sector 0.
template <typename T> void pick_sector(int sector, T v, T p, T q, T t, T& r, T& g, T& b) {
    switch (sector) {
    case 1:
        r = q;
        g = v;
        b = p;
        break;
    case 2:
        r = p;
        g = v;
        b = t;
        break;
    case 3:
        r = p;
        g = q;
        b = v;
        break;
    case 4:
        r = t;
        g = p;
        b = v;
        break;
    case 5:
        r = v;
        g = p;
        b = q;
        break;
    default:
        r = v;
        g = t;
        b = p;
        break;
    }
}

} // namespace

HSVColor::HSVColor(const RGBColor& rgb) {
    SetRGB(rgb.red, rgb.green, rgb.blue);
}

void HSVColor::SetRGB(int red, int green, int blue) {
    int h, s, v;
    hsv_of_rgb(red & 0xFF, green & 0xFF, blue & 0xFF, h, s, v);
    hue = static_cast<unsigned char>(h);
    saturation = static_cast<unsigned char>(s);
    value = static_cast<unsigned char>(v);
}

int HSVColor::GetDsp48Index() const {
    // Grey and black have no hue, so they map to index 0.
    if (saturation == 0 || value == 0) return 0;
    // hue / 5 turns the integer hue into index steps, and the mask keeps the index within 0..63.
    return (hue / 5 + DSP48_FIRST_HUE_INDEX) & 63;
}

int HSVColor::GetHueOfDsp48Index(int index) {
    // Indices below the first hue index have no hue and give 0.
    if (index < DSP48_FIRST_HUE_INDEX) return 0;
    return 5 * index - 80;
}

RGBColor::RGBColor(const HSVColor& hsv) {
    SetHSVi(hsv.hue, hsv.saturation, hsv.value);
}

void RGBColor::SetHSVi(int h, int s, int v) {
    if (s <= 0) {
        red = green = blue = clamp_byte(v);
        return;
    }
    // Out-of-range components would otherwise push the products below
    // out of 0..255 (or overflow them); hold them to their ranges.
    s = std::min(s, 255);
    v = std::min(std::max(v, 0), 255);
    if (h < 0 || h >= HSV_HUE_STEPS) h = 0;
    const int p = (255 - s) * v / 255;
    const int i = h / 40;
    const int f = h - 40 * i;
    // 20400 = 2 × 40 × 255, so q = v × (1 − f × s / 10200). Example: h = 20, s = 255, v = 255
    // gives p = 0 and q = t = 127, so sector 0 yields (255, 127, 0).
    const int q = (20400 - 2 * f * s) * v / 20400;
    const int t = (20400 - 2 * (40 - f) * s) * v / 20400;
    int r, g, b;
    pick_sector(i, v, p, q, t, r, g, b);
    red = clamp_byte(r);
    green = clamp_byte(g);
    blue = clamp_byte(b);
}

void RGBColor::GetHSVi(int& hue, int& saturation, int& value) const {
    hsv_of_rgb(red, green, blue, hue, saturation, value);
}

void RGBColor::SetHSVf(float h, float s, float v) {
    v = clamp_f(v, 0.0f, 1.0f);
    if (!(s > 0.0f)) {
        red = green = blue = byte_of_unit(v);
        return;
    }
    // Saturations above 1 are held at 1; a NaN saturation has already taken the grey path above.
    s = std::min(s, 1.0f);
    if (h < 0.0f)
        h += 360.0f;
    else if (h >= 360.0f)
        h -= 360.0f;
    // A hue still outside the circle (or NaN) counts as 0, as in the integer form.
    if (!(h >= 0.0f && h < 360.0f)) h = 0.0f;
    const float x = h / 60.0f;
    // After the wrap, h is in [0, 360), so the sector is 0..5.
    const int sector = static_cast<int>(x);
    const float f = x - static_cast<float>(sector);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - s * f) * v;
    const float t = (1.0f - s * (1.0f - f)) * v;
    float r, g, b;
    pick_sector(sector, v, p, q, t, r, g, b);
    red = byte_of_unit(r);
    green = byte_of_unit(g);
    blue = byte_of_unit(b);
}

void RGBColor::GetHSVf(float& hue, float& saturation, float& value) const {
    const float r = red / 255.0f, g = green / 255.0f, b = blue / 255.0f;
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    const float d = mx - mn;
    value = mx;
    // Black has no saturation, which avoids dividing by zero.
    saturation = mx > 0.0f ? d / mx : 0.0f;
    if (saturation == 0.0f) {
        hue = 0.0f;
        return;
    }
    float h;
    // Sector offsets of 2 and 4 become 120 and 240 degrees after the scaling below.
    if (mx == r)
        h = (g - b) / d;
    else if (mx == g)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
    if (h >= 360.0f) h -= 360.0f;
    hue = h;
}
