// Picture processing: the edge cases of every operation as one table of
// source points and expected result points, then headers, joining, the
// in-place shift and the interpolation table.
#include "PictureTestSupport.h"

#include <climits>
#include <functional>

namespace {

// Control words: lit or blank ordinary points, vector points.
unsigned short lit(int ci = 0, int rep = 0, int type = 0) {
    // Sets 0x0080, puts the colour index in the low bits, the repeat from bit 9 and the type from
    // bit 13; for example lit(0, 2) is 0x0480 and lit(0, 0, 2) is 0x4080.
    return static_cast<unsigned short>(0x0080 | ci | rep << 9 | type << 13);
}
unsigned short blk(int ci = 0, int rep = 0, int type = 0) {
    // blk() with defaults is 0x00C0, the control that the empty and all-blank cases expect.
    return static_cast<unsigned short>(lit(ci, rep, type) | 0x0040);
}
unsigned short vec(int ci = 0) {
    // A vector point has no 0x0080 bit, only its colour index.
    return static_cast<unsigned short>(ci);
}

// A point with a colour given by its hue (no colours when the picture has
// none); times repeats it in an expected list.
struct P {
    // A hue of -1 means no colour; times is read only by expect_points, to expand an expected
    // point into repeated copies.
    unsigned short control;
    short x, y, z;
    int hue = -1;
    int times = 1;
};

// Every point gets a colour record whatever its hue, but the picture keeps colours only when the
// first point has a hue of 0 or more; a negative hue is stored as 0.
AMem<Pic> make(const std::vector<P>& pts) {
    std::vector<ein_punkt_typ> p;
    std::vector<HSVColor> c;
    for (const P& q : pts) {
        p.push_back(point(q.control, q.x, q.y, q.z));
        c.push_back(hsv(q.hue < 0 ? 0 : q.hue, 255, 255));
    }
    // Only the first point decides, so a table entry must give hues to all its points or to none.
    const bool colors = !pts.empty() && pts[0].hue >= 0;
    return Pic::NewPicHSV(u8("SOURCE"), static_cast<int>(p.size()), colors, 0, p.data(), c.data());
}

// Same means the op returned the source handle itself, Empty means a null handle, and Points means
// a new picture matching out.
enum class Want { Same, Empty, Points };

using Op = std::function<AMem<Pic>(const AMem<Pic>&)>;

// Each Op captures its arguments by value, so the table's entries are complete before any test
// runs.
Op collapse(int tolerance, bool ignore) {
    return [=](const AMem<Pic>& s) { return s->CollapseRepeats(tolerance, ignore); };
}
Op switches(int maxTotal, int tolerance) {
    return [=](const AMem<Pic>& s) { return s->CollapseBlankSwitches(maxTotal, tolerance); };
}
Op precompute(float litStep, float blankStep, long leadIn, long offHold, long offBlanks,
              long onBlanks, long onHold, long shift, float scale) {
    return [=](const AMem<Pic>& s) {
        return Pic::PreCompute(s, litStep, blankStep, leadIn, offHold, offBlanks, onBlanks, onHold,
                               shift, scale);
    };
}
const Op kRemoveVectors = [](const AMem<Pic>& s) { return Pic::RemoveVectorPoints(s); };
const Op kOptimize = [](const AMem<Pic>& s) { return Pic::OptimizeBlanking(s); };

std::vector<P> repeated(const P& p, int n) {
    return std::vector<P>(static_cast<size_t>(n), p);
}

struct Case {
    const char* name;
    std::vector<P> in;
    Op op;
    Want want;
    std::vector<P> out;
};

// Worked numbers: the repeat field runs from bit 9 to bit 12, so 17 equal points give one point
// with repeat 15, covering 16 points, plus one alone. The move from 0 to 8192 at step 0.1 inserts
// 2730 and 5461, the floors of 8192 times one third and two thirds, and the final point becomes
// blank.
const Case kCases[] = {
    // --- CollapseRepeats ---
    {"three equal points become one with repeat 2",
     repeated({lit(), 1, 2, 3}, 3),
     collapse(0, false),
     Want::Points,
     {{lit(0, 2), 1, 2, 3}}},
    {"17 equal points: fields 15 and 0",
     repeated({lit(), 1, 2, 3}, 17),
     collapse(0, false),
     Want::Points,
     {{lit(0, 15), 1, 2, 3}, {lit(), 1, 2, 3}}},
    {"lit points differing in colour index",
     {{lit(1), 0, 0, 0}, {lit(2), 0, 0, 0}},
     collapse(0, true),
     Want::Same,
     {}},
    {"blank points differing in colour index, ignored",
     {{blk(1), 0, 0, 0}, {blk(2), 0, 0, 0}},
     collapse(0, true),
     Want::Points,
     {{blk(2, 1), 0, 0, 0}}},
    {"blank points differing in colour index, not ignored",
     {{blk(1), 0, 0, 0}, {blk(2), 0, 0, 0}},
     collapse(0, false),
     Want::Same,
     {}},
    {"vector points are never merged",
     {{vec(), 0, 0, 0}, {vec(), 0, 0, 0}},
     collapse(0, false),
     Want::Same,
     {}},
    {"one point is returned as it is", {{lit(), 0, 0, 0}}, collapse(0, false), Want::Same, {}},
    {"different types are not merged",
     {{lit(0, 0, 1), 0, 0, 0}, {lit(0, 0, 2), 0, 0, 0}},
     collapse(0, false),
     Want::Same,
     {}},
    {"within tolerance: the earlier position stays",
     {{lit(), 10, 10, 10}, {lit(), 12, 8, 11}, {lit(), 20, 10, 10}},
     collapse(2, false),
     Want::Points,
     {{lit(0, 1), 10, 10, 10}, {lit(), 20, 10, 10}}},
    {"the point after a blank switch absorbs nothing",
     {{lit(), 0, 0, 0}, {blk(), 0, 0, 0}, {blk(), 0, 0, 0}, {blk(), 0, 0, 0}},
     collapse(0, false),
     Want::Points,
     {{lit(), 0, 0, 0}, {blk(), 0, 0, 0}, {blk(0, 1), 0, 0, 0}}},
    {"colours must match",
     {{lit(), 0, 0, 0, 10}, {lit(), 0, 0, 0, 20}},
     collapse(0, false),
     Want::Same,
     {}},
    {"matching colours merge, taking the later colour record",
     {{lit(), 0, 0, 0, 10}, {lit(), 0, 0, 0, 10}, {lit(5), 0, 0, 0, 30}},
     collapse(0, false),
     Want::Points,
     {{lit(0, 1), 0, 0, 0, 10}, {lit(5), 0, 0, 0, 30}}},
    {"blank colours ignored",
     {{blk(), 0, 0, 0, 10}, {blk(3), 0, 0, 0, 20}},
     collapse(0, true),
     Want::Points,
     {{blk(3, 1), 0, 0, 0, 20}}},

    // --- CollapseBlankSwitches ---
    {"dwell around a switch becomes one point",
     {{blk(), 0, 0, 0}, {blk(), 0, 0, 0}, {lit(), 2, 1, 0}, {lit(), 2, 1, 0}, {lit(), 9000, 0, 0}},
     switches(2, 10),
     Want::Points,
     {{lit(0, 1), 2, 1, 0}, {lit(), 9000, 0, 0}}},
    {"short dwell below maxTotal stays",
     {{blk(), 0, 0, 0}, {blk(), 0, 0, 0}, {lit(), 2, 1, 0}, {lit(), 2, 1, 0}, {lit(), 9000, 0, 0}},
     switches(100, 10),
     Want::Same,
     {}},
    {"switch point with a repeat field always collapses",
     {{blk(), 0, 0, 0}, {lit(0, 2), 0, 0, 0}, {lit(), 500, 0, 0}},
     switches(100, 10),
     Want::Points,
     {{lit(0, 1), 0, 0, 0}, {lit(), 500, 0, 0}}},
    {"switch point too far away",
     {{blk(), 0, 0, 0}, {lit(0, 2), 50, 0, 0}},
     switches(1, 10),
     Want::Same,
     {}},
    {"run broken by a point of another type",
     {{blk(), 0, 0, 0}, {blk(0, 0, 3), 0, 0, 0}, {lit(0, 0, 3), 0, 0, 0}},
     switches(1, 10),
     Want::Points,
     {{blk(), 0, 0, 0}, {lit(0, 1, 3), 0, 0, 0}}},
    {"a collapse just before lets the next short dwell collapse too",
     {{blk(), 0, 0, 0},
      {lit(0, 1), 0, 0, 0},
      {lit(0, 0, 1), 0, 0, 0},
      {blk(0, 0, 1), 0, 0, 0},
      {lit(0, 0, 1), 5000, 0, 0}},
     switches(100, 10),
     Want::Points,
     {{lit(0, 1), 0, 0, 0}, {blk(0, 1, 1), 0, 0, 0}, {lit(0, 0, 1), 5000, 0, 0}}},

    // --- RemoveVectorPoints ---
    {"a vector point takes its companion along",
     {{lit(), 1, 0, 0}, {vec(), 2, 0, 0}, {lit(), 3, 0, 0}, {lit(), 4, 0, 0}},
     kRemoveVectors,
     Want::Points,
     {{lit(), 1, 0, 0}, {lit(), 4, 0, 0}}},
    {"a vector point in the last record goes alone",
     {{lit(), 1, 0, 0, 10}, {lit(), 2, 0, 0, 20}, {vec(), 3, 0, 0, 30}},
     kRemoveVectors,
     Want::Points,
     {{lit(), 1, 0, 0, 10}, {lit(), 2, 0, 0, 20}}},
    {"no vector points", {{lit(), 1, 0, 0}, {blk(), 2, 0, 0}}, kRemoveVectors, Want::Same, {}},

    // --- PreCompute ---
    {"a long lit move gets interpolation_table[10] = 2 points",
     {{lit(), 0, 0, 0}, {lit(), 8192, 0, 0}},
     precompute(0.1f, 0.1f, 0, 0, 0, 0, 0, 0, 1.0f),
     Want::Points,
     {{lit(), 0, 0, 0}, {lit(), 2730, 0, 0}, {lit(), 5461, 0, 0}, {blk(), 8192, 0, 0}}},
    {"inserted points take the previous control without its repeat field, and its colour",
     {{static_cast<unsigned short>(blk(5, 3, 2) | PIC_CTRL_ILLEGAL), 0, 0, 0, 20},
      {lit(9, 0, 6), 8192, 0, 0, 50}},
     precompute(1.0f, 0.1f, 0, 0, 0, 0, 0, 0, 1.0f),
     Want::Points,
     {{static_cast<unsigned short>(blk(5, 0, 2) | PIC_CTRL_ILLEGAL), 0, 0, 0, 20, 4},
      {static_cast<unsigned short>(blk(5, 0, 2) | PIC_CTRL_ILLEGAL), 2730, 0, 0, 20},
      {static_cast<unsigned short>(blk(5, 0, 2) | PIC_CTRL_ILLEGAL), 5461, 0, 0, 20},
      {lit(9, 0, 6), 8192, 0, 0, 50}}},
    {"a blank move uses the blank step",
     {{blk(), 0, 0, 0}, {blk(), 8192, 0, 0}},
     precompute(0.1f, 1.0f, 0, 0, 0, 0, 0, 0, 1.0f),
     Want::Points,
     {{blk(), 0, 0, 0}, {blk(), 8192, 0, 0}}},
    {"empty picture, no lead-in: one blank point at the origin",
     {},
     precompute(0.1f, 0.1f, 0, 0, 0, 0, 0, 0, 1.0f),
     Want::Points,
     {{0x00C0, 0, 0, 0}}},
    {"empty picture, lead-in 3",
     {},
     precompute(0.1f, 0.1f, 3, 0, 0, 0, 0, 0, 1.0f),
     Want::Points,
     {{0x00C0, 0, 0, 0, -1, 3}}},
    {"switching on and off with anchors and holds",
     {{blk(5), 0, 0, 0, 10},
      {lit(7, 1), 10, 0, 0, 20},
      {lit(7), 20, 0, 0, 30},
      {blk(3, 2), 30, 0, 0, 40},
      {lit(9), 40, 0, 0, 50}},
     precompute(1.0f, 1.0f, 2, 1, 1, 2, 1, 0, 1.0f),
     Want::Points,
     {{blk(5), 0, 0, 0, 10, 3},
      {blk(5), 10, 0, 0, 10, 2},
      {lit(7), 10, 0, 0, 20, 2},
      {lit(7), 20, 0, 0, 30},
      {lit(7), 30, 0, 0, 30, 2},
      {blk(3), 30, 0, 0, 40, 2},
      {lit(9), 40, 0, 0, 50}}},
    {"lead-in, scale and shift",
     {{lit(4, 1), 5, -5, 7}, {lit(), 5, -5, 7}},
     precompute(1.0f, 1.0f, 2, 0, 0, 0, 1, 1, 0.5f),
     Want::Points,
     {{blk(4), 2, -2, 3, -1, 3}, {lit(4), 2, -2, 3, -1, 3}}},
    {"vector points are removed first",
     {{lit(), 0, 0, 0}, {vec(), 9, 9, 9}, {lit(), 9, 9, 9}, {lit(), 100, 0, 0}},
     precompute(1.0f, 1.0f, 0, 0, 0, 0, 0, 0, 1.0f),
     Want::Points,
     {{lit(), 0, 0, 0}, {blk(), 100, 0, 0}}},
    {"more than 32767 points are refused",
     {{lit(), -32767, 0, 0}, {lit(), 32767, 0, 0}, {lit(), -32767, 0, 0}, {lit(), 32767, 0, 0}},
     precompute(0.0f, 0.0f, 0, 0, 0, 0, 0, 0, 1.0f),
     Want::Empty,
     {}},
    {"huge hold counts are refused",
     {{lit(), 0, 0, 0}},
     precompute(1.0f, 1.0f, LONG_MAX, 0, 0, 0, LONG_MAX, 0, 1.0f),
     Want::Empty,
     {}},

    // --- OptimizeBlanking ---
    {"blank runs shrink, the picture ends blanked",
     {{blk(1), 0, 0, 0},
      {blk(2), 1, 0, 0},
      {lit(3, 1), 2, 0, 0},
      {lit(4), 3, 0, 0},
      {blk(5, 2), 4, 0, 0},
      {blk(6), 5, 0, 0},
      {lit(7), 6, 0, 0}},
     kOptimize,
     Want::Points,
     {{lit(3, 1), 2, 0, 0}, {lit(4), 3, 0, 0}, {blk(5, 1), 4, 0, 0}, {blk(7, 1), 6, 0, 0}}},
    {"all blank: one blank point at the origin",
     {{blk(1), 5, 5, 5, 10}, {blk(2), 6, 6, 6, 20}},
     kOptimize,
     Want::Points,
     {{0x00C0, 0, 0, 0, 0}}},
    {"no points: a new empty picture", {}, kOptimize, Want::Points, {}},
};

// The expected list is expanded by times, then the count and the presence of colours are asserted
// before any point is indexed; hue is compared only when colours are expected.
void expect_points(const Pic& got, const std::vector<P>& want) {
    std::vector<P> flat;
    for (const P& p : want)
        for (int k = 0; k < p.times; ++k)
            flat.push_back(p);
    ASSERT_EQ(got.count, static_cast<int>(flat.size()));
    const bool colors = !flat.empty() && flat[0].hue >= 0;
    ASSERT_EQ(got.HasColors(), colors);
    for (size_t i = 0; i < flat.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point " << i);
        const ein_punkt_typ& g = got.points()[i];
        EXPECT_EQ(g.control, flat[i].control);
        EXPECT_EQ(g.x, flat[i].x);
        EXPECT_EQ(g.y, flat[i].y);
        EXPECT_EQ(g.z, flat[i].z);
        if (colors) {
            EXPECT_EQ(got.colors()[i].hue, flat[i].hue);
        }
    }
}

// Built on PinnedClock so that new stamps can be compared with kPinnedDate and kPinnedTime.
class PicProcessing : public PinnedClock {};

TEST_F(PicProcessing, EdgeCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        AMem<Pic> source = make(c.in);
        ASSERT_TRUE(source);
        // The controls are copied before the op runs, to show later that the op did not write into
        // its source.
        const std::vector<ein_punkt_typ> before(source->points(), source->points() + source->count);
        AMem<Pic> got = c.op(source);
        switch (c.want) {
        case Want::Same:
            // Handle equality: no new picture was made.
            EXPECT_EQ(got, source);
            break;
        case Want::Empty:
            EXPECT_FALSE(got);
            break;
        case Want::Points:
            ASSERT_TRUE(got);
            // A result equal to the expected points is still wrong if it is the source handle.
            EXPECT_NE(got, source);
            expect_points(*got, c.out);
            break;
        }
        // The source is left as it was.
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(source->points()[i].control, before[i].control);
    }
}

// A null handle goes in and a null handle comes out, with nothing made.
TEST_F(PicProcessing, EmptyHandlesStayEmpty) {
    EXPECT_FALSE(Pic::RemoveVectorPoints(AMem<Pic>()));
    EXPECT_FALSE(Pic::PreCompute(AMem<Pic>(), 1, 1, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(Pic::OptimizeBlanking(AMem<Pic>()));
}

TEST_F(PicProcessing, SubWalksCountAndFill) {
    AMem<Pic> source = make({{lit(), 0, 0, 0}, {lit(), 8192, 0, 0}});
    // A null target makes the walk count only: the start, two inserted points and the end give 4.
    EXPECT_EQ(source->PreComputeSub(AMem<Pic>(), 0.1f, 0.1f, 0, 0, 0, 0, 0, 1.0f), 4);
    // A too-small picture is written only within its points.
    AMem<Pic> small = Pic::NewPicHSV(u8("S"), 2, false, 0, nullptr, nullptr);
    // The count is still 4, but only points 0 and 1 are written; point 1 is the first inserted
    // point, at 2730.
    EXPECT_EQ(source->PreComputeSub(small, 0.1f, 0.1f, 0, 0, 0, 0, 0, 1.0f), 4);
    EXPECT_EQ(small->points()[1].x, 2730);
    EXPECT_EQ(source->OptimizeBlankingSub(AMem<Pic>()), 2);
    // Three longest moves with no step allowed: 12527 points inserted into
    // each, beyond what a picture holds.
    AMem<Pic> far = make(
        {{lit(), -32767, 0, 0}, {lit(), 32767, 0, 0}, {lit(), -32767, 0, 0}, {lit(), 32767, 0, 0}});
    // 1 + 3 × 12528 = 37585: the first point, then for each move 12527 inserted points plus its
    // end point, above the 32767 a picture holds, which is why the table expects this input to be
    // refused.
    EXPECT_EQ(far->PreComputeSub(AMem<Pic>(), 0, 0, 0, 0, 0, 0, 0, 1), 1 + 3 * (12527 + 1));
    // The counting walk saturates instead of wrapping.
    EXPECT_EQ(source->PreComputeSub(AMem<Pic>(), 1, 1, LONG_MAX, 0, 0, 0, 0, 1), INT_MAX);
}

TEST_F(PicProcessing, HeadersOfNewPictures) {
    AMem<Pic> source = make(repeated({lit(0, 0, 2), 1, 2, 3}, 3));
    // 0x0F02 has bits 1, 8, 9, 10 and 11 set.
    source->flags = 0x0F02;
    source->reserved = 0x1234;
    source->type_mask = 0x44;
    source->extra = 5;
    source->date = 0x0101;
    source->time = 0x0202;

    // Kind A: through NewPicByOtherHSV, stamped now.
    AMem<Pic> a = source->CollapseRepeats(0, false);
    ASSERT_TRUE(a);
    EXPECT_EQ(str(a->name), "SOURCE");
    // 0x0F02 becomes 0x0E01: bits 1 and 8 are cleared and bit 0 is set, because points are
    // present.
    EXPECT_EQ(a->flags, 0x0E01);
    EXPECT_EQ(a->reserved, 0x1234);
    EXPECT_EQ(a->type_mask, 0x44);
    EXPECT_EQ(a->extra, 5);
    EXPECT_EQ(a->date, kPinnedDate);
    EXPECT_EQ(a->time, kPinnedTime);

    // Kind B: the source's stamps and reserved word, no extra.
    AMem<Pic> b = Pic::OptimizeBlanking(source);
    ASSERT_TRUE(b);
    EXPECT_EQ(str(b->name), "SOURCE");
    EXPECT_EQ(b->flags, 0x0E01);
    EXPECT_EQ(b->reserved, 0x1234);
    EXPECT_EQ(b->type_mask, 0x44);
    EXPECT_EQ(b->extra, 0);
    EXPECT_EQ(b->date, 0x0101);
    EXPECT_EQ(b->time, 0x0202);

    AMem<Pic> none = Pic::OptimizeBlanking(make({}));
    // An empty result does not get the modified flag.
    EXPECT_EQ(none->flags & PIC_FLAG_MODIFIED, 0);
}

TEST_F(PicProcessing, JoiningPictures) {
    std::vector<ein_punkt_typ> first(20000, point(lit(0, 0, 1), 1, 1, 1));
    std::vector<ein_punkt_typ> second(15000, point(lit(0, 0, 2), 2, 2, 2));
    second[12000] = point(lit(0, 0, 6), 3, 3, 3); // among the points that are dropped
    AMem<Pic> a = Pic::NewPicHSV(u8("A"), 20000, false, 0, first.data(), nullptr);
    AMem<Pic> b = Pic::NewPicHSV(u8("B"), 15000, true, 0, second.data(), nullptr);
    a->extra = 20000;
    b->extra = 20000;
    a->flags = 0x0102;
    EXPECT_EQ(b->type_mask, 0x44);

    // 20000 + 15000 points are more than the join keeps, so only the first 10000 of b follow a's
    // points and b[12000] is dropped.
    AMem<Pic> joined = *a + *b;
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->count, 30000);
    EXPECT_EQ(str(joined->name), "A");
    EXPECT_FALSE(joined->HasColors()); // only one of them has colours
    EXPECT_EQ(joined->points()[19999].x, 1);
    EXPECT_EQ(joined->points()[20000].x, 2);
    EXPECT_EQ(joined->points()[29999].x, 2);
    // 0x06 holds only types 1 and 2; b's own mask had bit 6 as well.
    EXPECT_EQ(joined->type_mask, 0x06); // recomputed: type 6 was dropped
    // 20000 + 20000 = 40000, which is capped at 32767.
    EXPECT_EQ(joined->extra, 32767);
    // 0x0102 becomes 0x0001: bits 1 and 8 are cleared and bit 0 is set.
    EXPECT_EQ(joined->flags, 0x0001);
    EXPECT_EQ(joined->date, kPinnedDate);

    // Both with colours, nothing dropped: the union of the masks.
    const HSVColor c1[] = {hsv(10, 1, 1)}, c2[] = {hsv(20, 1, 1), hsv(30, 1, 1)};
    const ein_punkt_typ p1[] = {point(lit(), 1, 0, 0)};
    const ein_punkt_typ p2[] = {point(lit(0, 0, 3), 2, 0, 0), point(lit(), 3, 0, 0)};
    AMem<Pic> x = Pic::NewPicHSV(u8("X"), 1, true, 0x80, p1, c1);
    AMem<Pic> y = Pic::NewPicHSV(u8("Y"), 2, true, 0, p2, c2);
    x->extra = -5;
    AMem<Pic> xy = *x + *y;
    ASSERT_EQ(xy->count, 3);
    // 0x89 is x's given mask 0x80 together with y's types 0 and 3 (0x01 and 0x08).
    EXPECT_EQ(xy->type_mask, 0x89);
    EXPECT_EQ(xy->colors()[2].hue, 30);
    // -5 + 0 comes out as 0, so a negative sum is not kept.
    EXPECT_EQ(xy->extra, 0);

    AMem<Pic> empty = Pic::NewPicHSV(u8("E"), 0, false, 0, nullptr, nullptr);
    // Joining with an empty picture, on either side, returns the other handle itself.
    EXPECT_EQ(*x + *empty, x);
    EXPECT_EQ(*empty + *x, x);
    std::vector<ein_punkt_typ> full(30000, point(lit(), 0, 0, 0));
    AMem<Pic> f = Pic::NewPicHSV(u8("F"), 30000, false, 0, full.data(), nullptr);
    // f already holds 30000 points, the most a join yields, so f is returned unchanged.
    EXPECT_EQ(*f + *x, f);
}

TEST_F(PicProcessing, ShiftColorsAndBlankingInPlace) {
    struct Shift {
        const char* name;
        int shift;
        std::vector<int> indices;
    };
    // indices[i] is the source point whose control and colour point i ends up with; places beyond
    // the list take the first or last point.
    const Shift kShifts[] = {
        {"forward 2", 2, {1, 1, 1, 2, 3}},
        {"back 2", -2, {3, 4, 5, 5, 5}},
        {"far beyond the list", INT_MIN, {5, 5, 5, 5, 5}},
    };
    for (const Shift& s : kShifts) {
        SCOPED_TRACE(s.name);
        for (bool colors : {false, true}) {
            std::vector<P> pts;
            for (int i = 1; i <= 5; ++i)
                pts.push_back(
                    {i == 3 ? blk(i) : lit(i), static_cast<short>(i), 0, 0, colors ? 10 * i : -1});
            AMem<Pic> pic = make(pts);
            EXPECT_TRUE(pic->ShiftColorsAndBlanking(s.shift));
            for (int i = 0; i < 5; ++i) {
                const int from = s.indices[static_cast<size_t>(i)];
                EXPECT_EQ(pic->points()[i].control, from == 3 ? blk(3) : lit(from)) << i;
                EXPECT_EQ(pic->points()[i].x, i + 1); // positions never move
                if (colors) {
                    EXPECT_EQ(pic->colors()[i].hue, 10 * from);
                }
            }
        }
    }
    AMem<Pic> one = make({{lit(1), 0, 0, 0}});
    // A zero shift changes nothing and returns false; shifting a single point by 3 returns true
    // but leaves its control as it was.
    EXPECT_FALSE(one->ShiftColorsAndBlanking(0));
    EXPECT_TRUE(one->ShiftColorsAndBlanking(3));
    EXPECT_EQ(one->points()[0].control, lit(1));
}

TEST(InterpolationTable, HoldsTheFloorOfPowersOf1_1) {
    // Entry 0 is 0 even though 1.1 to the power 0 is 1.
    EXPECT_EQ(interpolation_table[0], 0);
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(interpolation_table[k], 1) << k;
    const struct {
        int k, value;
    } kValues[] = {{8, 2}, {10, 2}, {20, 6}, {40, 45}, {60, 304}, {80, 2048}, {99, 12527}};
    for (const auto& v : kValues)
        EXPECT_EQ(interpolation_table[v.k], v.value) << v.k;
    // Entries never decrease from k = 1 up to the end of the table.
    for (int k = 2; k < PIC_INTERPOLATION_STEPS; ++k)
        EXPECT_GE(interpolation_table[k], interpolation_table[k - 1]) << k;
}

} // namespace
