#include "VisualizationPoint.h"
#include "DatagramKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(VisualizationPoint, FromFloatSaturatesAndTruncates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float in;
        int16_t position;
        uint8_t colour;
    } cases[] = {
        {"above range", 1.5f, 32767, 255},
        {"top", 1.0f, 32767, 255},
        {"half", 0.5f, 16383, 127},
        {"zero", 0.0f, 0, 0},
        {"small negative", -0.3f, -9830, 0},
        {"bottom", -1.0f, -32767, 0},
        {"below range", -2.0f, -32767, 0},
        {"NaN", nan, 0, 0},
        {"infinity", std::numeric_limits<float>::infinity(), 32767, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualizationPoint p = VisualizationPoint::fromFloat(c.in, c.in, c.in, c.in, c.in);
        EXPECT_EQ(p.x, c.position);
        EXPECT_EQ(p.y, c.position);
        EXPECT_EQ(p.r, c.colour);
        EXPECT_EQ(p.g, c.colour);
        EXPECT_EQ(p.b, c.colour);
    }
    VisualizationPoint mixed = VisualizationPoint::fromFloat(0, 0, 2.0f, -0.3f, 0.5f);
    EXPECT_EQ(mixed, VisualizationPoint(0, 0, 255, 0, 127));
}

TEST(DatagramKeys, FollowTheStandardGeneratorFromTheSeed) {
    std::mt19937 reference(12345u);
    DatagramKeys keys(12345u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(keys.next(), static_cast<uint32_t>(reference()));
}

TEST(DatagramKeys, MissingRandomDeviceFallsBackToTheClock) {
    uint32_t a = 0, b = 0;
    EXPECT_NO_THROW(a = DatagramKeys::systemSeed("/nonexistent/random-device"));
    EXPECT_NO_THROW(b = DatagramKeys::systemSeed("/nonexistent/random-device"));
    EXPECT_NE(a, b);
    // A device that yields nothing is treated the same way.
    EXPECT_NO_THROW(DatagramKeys::fromSystem("/dev/null").next());
    EXPECT_NO_THROW(DatagramKeys::fromSystem().next());
}

} // namespace
