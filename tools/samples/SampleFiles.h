// Small sample picture files: a PIC picture with colours, blanked jumps and
// repeated corners, and an ILDA file of three frames in formats 5, 0 and 4.
#pragma once

#include "IldaWriter.h"
#include "PicWriter.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace fileimport_test {

inline std::vector<uint8_t> samplePic() {
    struct P {
        int16_t x, y;
        bool blanked;
        int repeatField; // shown field + 1 times
        uint8_t hue;
    };
    const P points[] = {
        {-16000, -16000, true, 0, 0}, // jump to the square
        {-16000, -16000, false, 3, 0},   {16000, -16000, false, 3, 40},
        {16000, 16000, false, 3, 80},    {-16000, 16000, false, 3, 120},
        {-16000, -16000, false, 3, 160}, {0, -8000, true, 0, 0}, // jump to the triangle
        {0, -8000, false, 1, 200},       {7000, 6000, false, 1, 200},
        {-7000, 6000, false, 1, 200},    {0, -8000, false, 1, 200},
    };
    const uint16_t n = sizeof points / sizeof points[0];
    PicWriter w;
    w.header(20, n, 8 + 4u * n, 0x0001).chunk(2, 4u * n);
    for (const P& p : points)
        w.hsv(p.hue, 255, p.blanked ? 0 : 255);
    for (const P& p : points) {
        const uint16_t control =
            static_cast<uint16_t>(0x0080 | (p.blanked ? 0x0040 : 0) | (p.repeatField << 9));
        w.point(control, p.x, p.y, 0);
    }
    return w.bytes;
}

inline std::vector<uint8_t> sampleIlda() {
    constexpr double kPi = 3.14159265358979323846;
    IldaWriter w;
    // Frame 0, format 5: a circle fading through the hues, entered blanked.
    const int circle = 48;
    w.header(5, circle + 1, "circle", "sample", 0, 3);
    w.true2D(20000, 0, 0x40, 0, 0, 0);
    for (int i = 0; i < circle; ++i) {
        const double a = 2 * kPi * i / (circle - 1);
        const auto c = static_cast<uint8_t>(255 * i / (circle - 1));
        w.true2D(static_cast<int16_t>(20000 * std::cos(a)),
                 static_cast<int16_t>(20000 * std::sin(a)), i == circle - 1 ? 0x80 : 0, 255, c,
                 static_cast<uint8_t>(255 - c));
    }
    // Frame 1, format 0: a square in default-palette colours, with a blanked
    // jump to a second square.
    w.header(0, 10, "squares", "sample", 1, 3);
    w.indexed3D(-20000, -20000, 0, 0x40, 0)
        .indexed3D(20000, -20000, 0, 0, 0)
        .indexed3D(20000, 20000, 0, 0, 16)
        .indexed3D(-20000, 20000, 0, 0, 24)
        .indexed3D(-20000, -20000, 0, 0, 40)
        .indexed3D(-8000, -8000, 500, 0x40, 0)
        .indexed3D(8000, -8000, 500, 0, 48)
        .indexed3D(8000, 8000, 500, 0, 48)
        .indexed3D(-8000, 8000, 500, 0, 48)
        .indexed3D(-8000, -8000, 500, 0xC0, 48);
    // Frame 2, format 4: a white line in depth.
    w.header(4, 2, "line", "sample", 2, 3)
        .true3D(-30000, 0, -10000, 0, 255, 255, 255)
        .true3D(30000, 0, 10000, 0x80, 255, 255, 255);
    w.end(0);
    return w.bytes;
}

} // namespace fileimport_test
