#pragma once
#include <cstdint>

// One point as the visualizers receive it: full-range signed positions and
// 8-bit colour.
struct VisualizationPoint {
    int16_t x = 0;
    int16_t y = 0;
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    VisualizationPoint() = default;
    VisualizationPoint(int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b)
        : x(x), y(y), r(r), g(g), b(b) {}

    // Normalised position (-1..1) and colour (0..1) to integer ranges; values
    // outside saturate, NaN gives 0.
    static VisualizationPoint fromFloat(float x, float y, float r, float g, float b);

    static int16_t positionFromFloat(float v) {
        if (v < -1.0f) return -32767;
        if (v > 1.0f) return 32767;
        if (!(v == v)) return 0;
        return static_cast<int16_t>(v * 32767.0f);
    }
    static uint8_t colorFromFloat(float v) {
        if (v < 0.0f) return 0;
        if (v > 1.0f) return 255;
        if (!(v == v)) return 0;
        return static_cast<uint8_t>(v * 255.0f);
    }

    bool operator==(const VisualizationPoint& o) const {
        return x == o.x && y == o.y && r == o.r && g == o.g && b == o.b;
    }
    bool operator!=(const VisualizationPoint& o) const { return !(*this == o); }
};
