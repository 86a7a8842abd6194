// The frame and point model; compiled once for each plug-in's variant.
#include "IldaFrame.h"

#include <gtest/gtest.h>

using namespace FILEIMPORT_NS;

namespace {

// A point whose fields all differ from the neutral point's, with y the negation of x so swapped or
// lost coordinates show; litPoint(-2) gives x -2, y 2.
IldaPoint litPoint(int16_t x) {
    IldaPoint p;
    p.x = x;
    p.y = static_cast<int16_t>(-x);
    p.z = 7;
    p.blanked = false;
    p.r = 10;
    p.g = 20;
    p.b = 30;
    return p;
}

// The point getPoint returns for an index outside the frame: origin, blanked, black, and a repeat
// count of 1 in the variant that has one.
void expectNeutral(const IldaPoint& p) {
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 0);
    EXPECT_TRUE(p.blanked);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.b, 0);
#if FILEIMPORT_WITH_REPEAT
    EXPECT_EQ(p.repeat, 1);
#endif
}

TEST(IldaFrame, KeepsHeaderValuesAndPointsInOrder) {
    IldaFrame frame("name", "company", 3, 9);
    EXPECT_EQ(frame.name, "name");
    EXPECT_EQ(frame.company, "company");
    EXPECT_EQ(frame.frameNumber, 3);
    EXPECT_EQ(frame.totalFrames, 9);
    frame.appendPoint(litPoint(1));
    frame.appendPoint(litPoint(-2));
    ASSERT_EQ(frame.getNumberOfPoints(), 2u);
    const IldaPoint p = frame.getPoint(1);
    EXPECT_EQ(p.x, -2);
    EXPECT_EQ(p.y, 2);
    EXPECT_EQ(p.z, 7);
    EXPECT_FALSE(p.blanked);
    EXPECT_EQ(p.b, 30);

    // The copy must keep both the header values and the stored points.
    const IldaFrame copy(frame);
    EXPECT_EQ(copy.name, "name");
    EXPECT_EQ(copy.getNumberOfPoints(), 2u);
    EXPECT_EQ(copy.getPoint(0).x, 1);
}

TEST(IldaFrame, KeepsOnlyTheFirst32768Points) {
    IldaFrame frame("", "", 0, 1);
    // Of 40000 appends only 32768 are kept, and the last kept x being 32767 shows the earliest
    // points stay and later ones are dropped.
    for (int i = 0; i < 40000; ++i)
        frame.appendPoint(litPoint(static_cast<int16_t>(i)));
    ASSERT_EQ(frame.getNumberOfPoints(), 32768u);
    EXPECT_EQ(frame.getPoint(32767).x, 32767);
}

TEST(IldaFrame, OutOfRangeIndicesGiveTheNeutralPoint) {
    IldaFrame empty("", "", 0, 1);
    for (int i : {-1, 0, 1, 1000})
        expectNeutral(empty.getPoint(i));
    IldaFrame frame("", "", 0, 1);
    frame.appendPoint(litPoint(5));
    frame.appendPoint(litPoint(6));
    expectNeutral(frame.getPoint(-1));
    // An index equal to the point count is one past the last point.
    expectNeutral(frame.getPoint(static_cast<int>(frame.getNumberOfPoints())));
}

#if FILEIMPORT_WITH_REPEAT
TEST(IldaFrame, KeepsTheRepeatCount) {
    IldaFrame frame("", "", 0, 1);
    IldaPoint p = litPoint(1);
    p.repeat = 5;
    frame.appendPoint(p);
    EXPECT_EQ(frame.getPoint(0).repeat, 5);
}
#endif

} // namespace
