#include "VisualizationPoint.h"
#include "DatagramKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <limits>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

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
    // Across the first round's three parts and into the second and third rounds.
    for (uint32_t seed : {12345u, 0u, 1u, 0xFFFFFFFFu, 5489u}) {
        SCOPED_TRACE(seed);
        std::mt19937 reference(seed);
        DatagramKeys keys(seed);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(keys.next(), static_cast<uint32_t>(reference())) << "draw " << i;
    }
}

TEST(DatagramKeys, KeysChangeFromFrameToFrameAndDatagramToDatagram) {
    // A device that cannot be opened or yields nothing must not leave every
    // frame on one fixed seed: the clock then seeds each frame's source anew.
    struct Case {
        const char* name;
        const char* device;
    } cases[] = {
        {"system device", DatagramKeys::RANDOM_DEVICE},
        {"missing device", "/nonexistent/random-device"},
        {"device that yields nothing", "/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(DatagramKeys::systemSeed(c.device), DatagramKeys::systemSeed(c.device));
        DatagramKeys frame1 = DatagramKeys::fromSystem(c.device);
        DatagramKeys frame2 = DatagramKeys::fromSystem(c.device);
        const uint32_t first = frame1.next();
        EXPECT_NE(first, frame2.next());
        EXPECT_NE(first, frame1.next());
    }
}

// Descriptors of this process that are open on the system random device.
int openRandomDevices() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent* e = readdir(dir)) {
        char target[256] = {};
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == DatagramKeys::RANDOM_DEVICE)
            ++count;
    }
    closedir(dir);
    return count;
}

TEST(DatagramKeys, SystemDeviceIsOpenedAgainAfterAFailedOpen) {
    // With no descriptor free the seed comes from the clock; once descriptors
    // are free again the next frame reads the device (kept open from then on).
    // Run alone, this is the process's first open of the device.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    EXPECT_NO_THROW(DatagramKeys::systemSeed());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    DatagramKeys::systemSeed();
    EXPECT_GE(openRandomDevices(), 1);
}

} // namespace
