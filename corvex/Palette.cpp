/*
 * Provides the default 64-entry palette, where entries 0 to 15 are distinct colours and all later
 * ones are white, and converts the controller's HSV colour records to 8-bit RGB with the
 * six-sector formula.
 */
#include "Palette.h"

namespace FILEIMPORT_NS {

namespace {
constexpr PaletteEntry W{255, 255, 255};
} // namespace

// Four entries a line, as the table is usually listed.
// clang-format off
const PaletteEntry phosvantixDefaultPalette[64] = {
    {255, 255, 255}, {255, 128, 128}, {128, 255, 128}, {128, 128, 255}, // 0..3
    {255, 0, 0},     {255, 128, 0},   {255, 255, 0},   {128, 255, 0},   // 4..7
    {0, 255, 0},     {0, 255, 128},   {0, 255, 255},   {0, 128, 255},   // 8..11
    {0, 0, 255},     {128, 0, 255},   {255, 0, 255},   {255, 0, 128},   // 12..15
    W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W,                     // 16..31
    W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W,                     // 32..47
    W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W,                     // 48..63
};
// clang-format on

void HsvToRgb(unsigned char h, unsigned char s, unsigned char v, unsigned char& r, unsigned char& g,
              unsigned char& b) {
    // Zero saturation gives grey at the value's level, whatever the hue.
    if (s == 0) {
        r = g = b = v;
        return;
    }
    // The controller's hue runs 0..239 for the full circle.
    const double H = h / 239.0 * 360.0;
    const double S = s / 255.0;
    const double V = v / 255.0;
    // Hue 239 or more reaches 360 and is sent to sector 0, which is red; h = 40 gives H ≈ 60.25
    // and X ≈ 1.004, so sector 1.
    const double X = H >= 360.0 ? 0.0 : H / 60.0;
    const int k = static_cast<int>(X);
    const double f = X - k;
    const double p = (1.0 - S) * V;
    const double q = (1.0 - S * f) * V;
    const double t = (1.0 - S * (1.0 - f)) * V;
    double rr, gg, bb;
    switch (k) {
    case 0:
        rr = V, gg = t, bb = p;
        break;
    case 1:
        rr = q, gg = V, bb = p;
        break;
    case 2:
        rr = p, gg = V, bb = t;
        break;
    case 3:
        rr = p, gg = q, bb = V;
        break;
    case 4:
        rr = t, gg = p, bb = V;
        break;
    // Sector 5 lands here; k never exceeds 5 because X stays below 6.
    default:
        rr = V, gg = p, bb = q;
        break;
    }
    // Truncates rather than rounds, so 0.999 of full scale gives 254.
    r = static_cast<unsigned char>(rr * 255.0);
    g = static_cast<unsigned char>(gg * 255.0);
    b = static_cast<unsigned char>(bb * 255.0);
}

} // namespace FILEIMPORT_NS
