// Picture processing: merging repeats, collapsing blank switches, joining,
// shifting colours against positions, removing vector points, output
// preparation and blanking tidy-up.
//
// Every operation that makes a picture walks its source twice with the same
// rules: once counting, once writing into a picture of exactly that size.
// The steps are specified in single precision; this unit is built without
// fused multiply-adds so every target computes the same points.
#include "Pic.h"

#include "DateStamp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// interpolate_move indexes this with its division count, which kMaxDivisions keeps between 0 and
// 99. The entry it finds is how many evenly spaced points go between the two ends of the move.
const int32_t interpolation_table[PIC_INTERPOLATION_STEPS] = {
    0,    1,    1,    1,    1,    1,    1,    1,     2,     2,    //
    2,    2,    3,    3,    3,    4,    4,    5,     5,     6,    //
    6,    7,    8,    8,    9,    10,   11,   13,    14,    15,   //
    17,   19,   21,   23,   25,   28,   30,   34,    37,    41,   //
    45,   49,   54,   60,   66,   72,   80,   88,    97,    106,  //
    117,  129,  142,  156,  171,  189,  207,  228,   251,   276,  //
    304,  334,  368,  405,  445,  490,  539,  593,   652,   717,  //
    789,  868,  955,  1051, 1156, 1271, 1399, 1538,  1692,  1862, //
    2048, 2253, 2478, 2726, 2999, 3298, 3628, 3991,  4390,  4830, //
    5313, 5844, 6428, 7071, 7778, 8556, 9412, 10353, 11388, 12527,
};

namespace {

// Control-word masks of the emitted points.
constexpr unsigned short kAllButRepeat = 0xE1FF;
// Clears the repeat field and the blank bit, so a point is lit and shown once before new repeats
// are added.
constexpr unsigned short kAllButRepeatAndBlank = 0xE1BF;
// Keeps the type, illegal and ordinary bits and drops the colour index, blank bit and repeats; the
// caller then adds another point's colour index.
constexpr unsigned short kTypeBit8Ordinary = 0xE180;
constexpr unsigned short kTypeBit8OrdinaryBlank = 0xE1C0;
// A repeat field of 1, so the point is shown twice.
constexpr unsigned short kRepeatOne = 0x0200;
constexpr unsigned short kBlankRepeatOne = 0x0240;
// Type 0, ordinary, blank and colour index 0; with a zeroed record this gives one unlit point at
// the origin.
constexpr unsigned short kBlankOrdinaryAtOrigin = 0x00C0;
// Two merged fields a and b become a + b + 1. Keeping a + b at most 14 keeps the result at most
// 15, which still fits the four repeat bits.
constexpr int kMaxRepeatSum = 14;              // merged fields must stay below 15 + 1
// Bit 3, the colour flag, survives, so the flags still agree with the colour room new_from asked
// for.
constexpr unsigned short kFlagsKeptB = 0xFEFD; // all but bits 1 and 8
// Coordinates are divided by this, so move lengths and the step parameters are in units of full
// scale.
constexpr float kFullScale = 32767.0f;
// Dividing a squared length by 1.21 shortens the length itself by a factor of 1.1.
constexpr float kDivision = 1.21f;
// Caps the division loop so the count stays a valid index of interpolation_table.
constexpr int kMaxDivisions = 99;
// Counts from the caller are held to this, so a few of them summed never
// overflow; anything near it is refused as too many points anyway.
constexpr int64_t kCountLimit = int64_t(1) << 40;

// Gives the raw four-bit field, 0 to 15; the point is shown one more time than this.
int rep(const ein_punkt_typ& p) {
    return (p.control & PIC_CTRL_REPEAT) >> PIC_CTRL_REPEAT_SHIFT;
}
// The control word is unsigned, so the shift leaves only bits 13 to 15, a type from 0 to 7.
int type_of(const ein_punkt_typ& p) {
    return p.control >> PIC_CTRL_TYPE_SHIFT;
}
bool blank(const ein_punkt_typ& p) {
    return (p.control & PIC_CTRL_BLANK) != 0;
}
bool ordinary(const ein_punkt_typ& p) {
    return (p.control & PIC_CTRL_ORDINARY) != 0;
}
// The short differences are promoted to int before abs, so even opposite extremes cannot overflow.
bool within(const ein_punkt_typ& a, const ein_punkt_typ& b, int tolerance) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
           std::abs(a.z - b.z) <= tolerance;
}
// Neighbours that may be joined: same type, both ordinary, close enough.
bool alike(const ein_punkt_typ& a, const ein_punkt_typ& b, int tolerance) {
    return type_of(a) == type_of(b) && ordinary(a) && ordinary(b) && within(a, b, tolerance);
}
bool same_color(const HSVColor& a, const HSVColor& b) {
    return a.hue == b.hue && a.saturation == b.saturation && a.value == b.value;
}
ein_punkt_typ with_control(ein_punkt_typ p, unsigned int control) {
    p.control = static_cast<unsigned short>(control);
    return p;
}
// Clamps a caller's long to plus or minus 2^40. Sums such as r + onHold then stay far inside
// int64_t on every platform.
int64_t held(long v) {
    return std::max<int64_t>(-kCountLimit, std::min<int64_t>(kCountLimit, v));
}

// The output of one walk: counts always; writes only into a picture it was
// given, and only inside it.
class Walk {
  public:
    // A null picture gives a counting-only walk. Capacity is the picture's point count, and
    // colours are written only when that picture has colour room.
    explicit Walk(Pic* out)
        : points_(out ? out->points() : nullptr), colors_(out ? out->colors() : nullptr),
          capacity_(out ? out->count : 0) {}

    // Repeats p times over, writing only the copies that fit. For example, with capacity 5, count
    // 3 and times 4, indices 3 and 4 are written and the count becomes 7. The count saturates at
    // kCountLimit, and a times of 0 or less does nothing.
    void put(const ein_punkt_typ& p, const HSVColor& c, int64_t times = 1) {
        if (times < 1) return;
        last_ = p;
        lastColor_ = c;
        if (points_) {
            const int64_t room = std::max<int64_t>(0, capacity_ - count_);
            for (int64_t i = count_, end = count_ + std::min(times, room); i < end; ++i) {
                points_[i] = p;
                if (colors_) colors_[i] = c;
            }
        }
        // The count keeps growing past capacity, so the counting walk and a writing walk into a
        // picture that is too small report the same total.
        count_ = std::min(count_ + times, kCountLimit);
    }
    // Changes the last point put (there must be one).
    void replace_last(const ein_punkt_typ& p, const HSVColor& c) {
        last_ = p;
        lastColor_ = c;
        // Only the slot of the last copy changes, so with a repeated put only the final copy is
        // replaced.
        const int64_t i = count_ - 1;
        if (points_ && i < capacity_) {
            points_[i] = p;
            if (colors_) colors_[i] = c;
        }
    }
    bool has_last() const { return count_ > 0; }
    const ein_punkt_typ& last() const { return last_; }
    const HSVColor& last_color() const { return lastColor_; }
    int64_t count() const { return count_; }
    // Clamped so the Sub functions can return it as an int.
    int result() const { return static_cast<int>(std::min<int64_t>(count_, INT_MAX)); }

  private:
    ein_punkt_typ* points_;
    HSVColor* colors_;
    int64_t capacity_;
    int64_t count_ = 0;
    ein_punkt_typ last_{};
    HSVColor lastColor_{};
};

// Read access to a source picture; colour 0 when it has none.
struct Source {
    // Snapshot of the picture's arrays; colors() is null when the picture was made without
    // colours.
    explicit Source(const Pic& pic) : p(pic.points()), c(pic.colors()), n(pic.count) {}
    HSVColor color(int i) const { return c ? c[i] : HSVColor(); }
    const ein_punkt_typ* p;
    const HSVColor* c;
    int n;
};

// Merges each source point into the last output point where it can, so the output can only shrink.
// Every merge removes exactly one point, so an equal count means nothing merged.
void collapse_repeats(const Pic& pic, Walk& out, int tolerance, bool ignoreBlankColors) {
    const Source src(pic);
    bool afterSwitch = false;
    for (int i = 0; i < src.n; ++i) {
        const ein_punkt_typ& p = src.p[i];
        const HSVColor pc = src.color(i);
        if (out.has_last() && !afterSwitch) {
            const ein_punkt_typ& o = out.last();
            // A blank last point with ignoreBlankColors set waives both the colour index and the
            // HSV comparison, since an unlit point shows no colour.
            const bool anyColor = blank(o) && ignoreBlankColors;
            const bool merge =
                type_of(p) == type_of(o) && blank(p) == blank(o) &&
                ((p.control & PIC_CTRL_COLOR_INDEX) == (o.control & PIC_CTRL_COLOR_INDEX) ||
                 anyColor) &&
                ordinary(p) && ordinary(o) && rep(p) + rep(o) <= kMaxRepeatSum &&
                (!src.c || anyColor || same_color(pc, out.last_color())) && within(p, o, tolerance);
            if (merge) {
                // Keeps the total number of shows. For example, fields 0 and 2 (shown 1 and 3
                // times) become field 3, which is shown 4 times.
                const unsigned int field = static_cast<unsigned int>(rep(p) + rep(o) + 1);
                // The merged point keeps the earlier point's coordinates but takes the later
                // point's control bits and colour.
                out.replace_last(with_control(o, (p.control & ~PIC_CTRL_REPEAT) |
                                                     (field << PIC_CTRL_REPEAT_SHIFT)),
                                 pc);
                continue;
            }
        }
        // The point after a change of the blank state never absorbs its successor.
        afterSwitch = out.has_last() && blank(p) != blank(out.last());
        out.put(p, pc);
    }
}

// Looks for a run in one blank state followed by a run in the other, all alike with their
// neighbours. It either copies it unchanged or replaces the whole stretch from s to e with one
// point shown twice. Each replacement drops at least one point, because e is always greater than
// s.
void collapse_blank_switches(const Pic& pic, Walk& out, int maxTotal, int tolerance) {
    const Source src(pic);
    const ein_punkt_typ* P = src.p;
    const int n = src.n;
    bool emitted = false;
    auto copy = [&](int a, int b) {
        for (int k = a; k <= b; ++k)
            out.put(P[k], src.color(k));
        emitted = false;
    };
    int i = 0;
    while (i < n) {
        const int s = i;
        // The point right after a blank switch is always copied alone, so a switch is never
        // swallowed from its far side.
        if (s > 0 && blank(P[s - 1]) != blank(P[s])) {
            copy(s, s);
            i = s + 1;
            continue;
        }
        if (s == n - 1) {
            copy(s, s);
            break;
        }
        // First run: the points of P[s]'s blank state.
        int j = s + 1;
        // Starts at the repeat field rather than the number of shows, so total is one less than
        // the number of shows counted.
        int64_t total = rep(P[s]);
        bool broken = false;
        while (j < n && blank(P[j]) == blank(P[s])) {
            if (!alike(P[j - 1], P[j], tolerance)) {
                copy(s, j - 1);
                i = j;
                broken = true;
                break;
            }
            total += rep(P[j]) + 1;
            ++j;
        }
        if (broken) continue;
        if (j == n) {
            copy(s, n - 1);
            break;
        }
        // P[j] switches the blank state.
        if (!alike(P[j], P[s], tolerance)) {
            copy(s, j - 1);
            i = j;
            continue;
        }
        total += rep(P[j]) + 1;
        int e = j;
        for (int m = j + 1; m < n && blank(P[m]) == blank(P[j]); ++m) {
            if (!alike(P[m - 1], P[m], tolerance)) break;
            total += rep(P[m]) + 1;
            e = m;
        }
        // Copies up to and including the switching point when it has no repeats, the run is short
        // and this is not right after a collapse at the same place. emitted is only true once s is
        // above 0, so P[s - 1] is never read before the start. For example, lit, lit, blank, blank
        // with no repeats gives a total of 3. With maxTotal 5 the switch is kept; with maxTotal 2
        // it collapses.
        if (rep(P[j]) == 0 && total < maxTotal && !(emitted && within(P[s], P[s - 1], tolerance))) {
            copy(s, j);
            i = j + 1;
            continue;
        }
        // The collapsed stretch becomes its last point, in the second run's blank state and with
        // that point's colour, shown twice.
        out.put(with_control(P[e], (P[e].control & kAllButRepeat) | kRepeatOne), src.color(e));
        emitted = true;
        i = e + 1;
    }
}

struct PreComputeParams {
    float litStep, blankStep;
    int64_t leadIn, offHold, offBlanks, onBlanks, onHold;
    float scale;
};

// Counts written as sums emit at least one point.
void emit(Walk& out, const ein_punkt_typ& p, unsigned int control, const HSVColor& c,
          int64_t times) {
    out.put(with_control(p, control), c, std::max<int64_t>(times, 1));
}

// A move from prev to cur longer than step gets points inserted along it,
// with prev's control (no repeats) and colour.
void interpolate_move(Walk& out, const ein_punkt_typ& prev, const ein_punkt_typ& cur,
                      const HSVColor& pc, float step) {
    // The differences are taken in int before dividing, so they cannot overflow a short.
    const float dx = static_cast<float>(prev.x - cur.x) / kFullScale;
    const float dy = static_cast<float>(prev.y - cur.y) / kFullScale;
    const float dz = static_cast<float>(prev.z - cur.z) / kFullScale;
    float d2 = dx * dx + dy * dy + dz * dz;
    const float step2 = step * step;
    // Written as a negated comparison so that a NaN length or step inserts nothing.
    if (!(d2 > step2)) return;
    int m = 0;
    while (d2 > step2 && m < kMaxDivisions) {
        d2 = d2 / kDivision;
        ++m;
    }
    // Example: a move 1.5 times the step has a d2 of 2.25 times step squared. It needs 5 divisions
    // to fall below it, and entry 5 puts one point at the midpoint.
    const int inserted = interpolation_table[m];
    const float dt = 1.0f / static_cast<float>(inserted + 1);
    const unsigned int control = prev.control & kAllButRepeat;
    float t = 0.0f;
    for (int j = 1; j <= inserted; ++j) {
        t += dt;
        // The sum of repeated dt can drift slightly above 1; clamping keeps the inserted points
        // between prev and cur.
        const float u = std::min(std::max(t, 0.0f), 1.0f);
        ein_punkt_typ p = prev;
        // The product is truncated toward zero and then added to prev, so the result stays between
        // the two shorts.
        p.x = static_cast<short>(prev.x + static_cast<int>(u * static_cast<float>(cur.x - prev.x)));
        p.y = static_cast<short>(prev.y + static_cast<int>(u * static_cast<float>(cur.y - prev.y)));
        p.z = static_cast<short>(prev.z + static_cast<int>(u * static_cast<float>(cur.z - prev.z)));
        out.put(with_control(p, control), pc);
    }
}

// cur after prev (pc, cc their colours): switching off or the last point,
// switching on, or cur as it is with its repeats.
void emit_transition(Walk& out, const ein_punkt_typ& prev, const ein_punkt_typ& cur,
                     const HSVColor& pc, const HSVColor& cc, bool last, const PreComputeParams& q) {
    const bool prevLit = !blank(prev);
    int r = rep(cur);
    // A final point after a lit one gets a repeat of at least 1, so the picture always ends
    // through the switch-off branch.
    if (last && prevLit && r == 0) r = 1;
    const bool end = last || blank(cur);
    // Example: r = 2, offHold = 3 and offBlanks = 1 give 4 lit holds with prev's colour, then 2
    // blanked copies with cur's colour.
    if (prevLit && end && r != 0) {
        // Switching off, or the last point: hold, then anchor blanked.
        const int64_t hold = r - 1 + q.offHold;
        if (hold > 0)
            out.put(with_control(cur, (cur.control & kTypeBit8Ordinary) |
                                          (prev.control & PIC_CTRL_COLOR_INDEX)),
                    pc, hold);
        emit(out, cur, (cur.control & kAllButRepeatAndBlank) | PIC_CTRL_BLANK, cc, q.offBlanks + 1);
    } else if (!prevLit && !end && r != 0) {
        // Switching on: blank anchors, then the lit hold.
        if (q.onBlanks > 0)
            out.put(with_control(cur, (cur.control & kTypeBit8OrdinaryBlank) |
                                          (prev.control & PIC_CTRL_COLOR_INDEX) | PIC_CTRL_BLANK),
                    pc, q.onBlanks);
        emit(out, cur, cur.control & kAllButRepeatAndBlank, cc, r + q.onHold);
    } else {
        // Also covers a lit-to-blank change when cur has no repeats: cur is then shown once,
        // keeping its own blank bit.
        emit(out, cur, cur.control & kAllButRepeat, cc, r + 1);
    }
}

void precompute(const Pic& pic, Walk& out, const PreComputeParams& q) {
    const Source src(pic);
    const HSVColor none{};
    // An empty source still gives leadIn unlit origin points, and at least one.
    if (src.n == 0) {
        out.put(with_control(ein_punkt_typ{}, kBlankOrdinaryAtOrigin), none,
                std::max<int64_t>(q.leadIn, 1));
        return;
    }
    float s = q.scale;
    // A NaN or non-positive scale becomes 0, which puts every point at the origin; a scale above 1
    // becomes 1.
    if (!(s > 0.0f)) s = 0.0f;
    if (s > 1.0f) s = 1.0f;
    auto at = [&](int i) {
        ein_punkt_typ p = src.p[i];
        if (s < 1.0f) {
            p.x = static_cast<short>(static_cast<float>(p.x) * s);
            p.y = static_cast<short>(static_cast<float>(p.y) * s);
            p.z = static_cast<short>(static_cast<float>(p.z) * s);
        }
        return p;
    };

    const ein_punkt_typ p0 = at(0);
    const HSVColor c0 = src.color(0);
    // A lit first point is preceded by leadIn blanked copies. A blank first point simply gets
    // leadIn more shows.
    if (!blank(p0)) {
        if (q.leadIn > 0)
            out.put(with_control(p0, (p0.control & kAllButRepeatAndBlank) | PIC_CTRL_BLANK), c0,
                    q.leadIn);
        emit(out, p0, p0.control & kAllButRepeatAndBlank, c0, rep(p0) + 1 + q.onHold);
    } else {
        emit(out, p0, p0.control & kAllButRepeat, c0, rep(p0) + 1 + q.leadIn);
    }

    for (int k = 1; k < src.n; ++k) {
        const ein_punkt_typ prev = at(k - 1);
        const ein_punkt_typ cur = at(k);
        const HSVColor pc = src.color(k - 1);
        // The step follows the state of the point the move starts from.
        interpolate_move(out, prev, cur, pc, blank(prev) ? q.blankStep : q.litStep);
        emit_transition(out, prev, cur, pc, src.color(k), k == src.n - 1, q);
    }
}

// Drops leading blank points and every blank point after the first of its run. Each switch point
// is shown twice, and the picture ends on a blank point. An empty source gives no points at all.
void optimize_blanking(const Pic& pic, Walk& out) {
    const Source src(pic);
    if (src.n == 0) return;
    int first = 0;
    while (first < src.n && blank(src.p[first]))
        ++first;
    if (first == src.n) {
        out.put(with_control(ein_punkt_typ{}, kBlankOrdinaryAtOrigin), HSVColor());
        return;
    }
    // The first lit point is copied with its own repeat field.
    out.put(src.p[first], src.color(first));
    for (int k = first + 1; k < src.n; ++k) {
        const ein_punkt_typ& p = src.p[k];
        if (blank(p) == blank(src.p[k - 1])) {
            if (!blank(p)) out.put(p, src.color(k));
        } else {
            out.put(with_control(p, (p.control & kAllButRepeat) | kRepeatOne), src.color(k));
        }
    }
    // A final lit point is blanked rather than another being added, so the count matches what the
    // first walk found.
    if (!blank(out.last()))
        out.replace_last(with_control(out.last(), (out.last().control & kAllButRepeatAndBlank) |
                                                      kBlankRepeatOne),
                         out.last_color());
}

// Kind A: the source's header through NewPicByOtherHSV.
AMem<Pic> new_like(const Pic& src, int n, bool colors, unsigned int mask) {
    return Pic::NewPicByOtherHSV(&src, n, colors, mask, nullptr, nullptr);
}
void mark_modified(Pic& pic, unsigned int mask) {
    // Clearing bits 0 and 1 before setting bit 0 leaves PIC_FLAG_BIT1 cleared.
    pic.type_mask = static_cast<unsigned short>(mask & 0xFF);
    pic.flags = static_cast<unsigned short>((pic.flags & 0xFFFC) | PIC_FLAG_MODIFIED);
    pic.date = iobox_dd_get();
    pic.time = iobox_dt_get();
}

// Kind B: the source's name, colours and mask; its reserved word and stamps.
AMem<Pic> new_from(const Pic& src, int64_t n) {
    // Too many points give an empty handle, which rebuild_from passes on.
    if (n > Pic::kMaxPoints) return AMem<Pic>();
    AMem<Pic> pic = Pic::NewPicHSV(src.name, static_cast<int>(n), src.HasColors(), src.type_mask,
                                   nullptr, nullptr);
    if (!pic) return pic;
    pic->reserved = src.reserved;
    pic->date = src.date;
    pic->time = src.time;
    pic->flags = static_cast<unsigned short>(src.flags & kFlagsKeptB);
    // An empty result keeps the source's flags without the modified bit.
    if (n >= 1) pic->flags |= PIC_FLAG_MODIFIED;
    return pic;
}

// Counts, makes a picture of kind A of that size and fills it; the source
// itself when nothing changes.
template <class Fill> AMem<Pic> rebuild_like(const Pic& src, Fill fill) {
    Walk counting(nullptr);
    fill(counting);
    // Each walk used here can only drop points, so an unchanged count means nothing changed, and
    // the count always fits an int.
    if (counting.count() == src.count) return src.Self();
    AMem<Pic> pic =
        new_like(src, static_cast<int>(counting.count()), src.HasColors(), src.type_mask);
    if (!pic) return pic;
    Walk writing(pic.get());
    fill(writing);
    mark_modified(*pic, src.type_mask);
    return pic;
}

// Counts, makes a picture of kind B of that size and fills it; empty when
// the count is too large or the second walk disagrees.
template <class Fill> AMem<Pic> rebuild_from(const Pic& src, Fill fill) {
    Walk counting(nullptr);
    fill(counting);
    AMem<Pic> pic = new_from(src, counting.count());
    if (!pic) return pic;
    Walk writing(pic.get());
    fill(writing);
    // Both walks use the same rules, so a mismatch means the picture could not be filled as
    // counted.
    if (writing.count() != counting.count()) return AMem<Pic>();
    return pic;
}

} // namespace

AMem<Pic> Pic::CollapseRepeats(int tolerance, bool ignoreBlankColors) const {
    // With fewer than two points there is nothing to merge.
    if (count < 2) return Self();
    return rebuild_like(*this,
                        [&](Walk& w) { collapse_repeats(*this, w, tolerance, ignoreBlankColors); });
}

AMem<Pic> Pic::CollapseBlankSwitches(int maxTotal, int tolerance) const {
    if (count < 2) return Self();
    return rebuild_like(*this,
                        [&](Walk& w) { collapse_blank_switches(*this, w, maxTotal, tolerance); });
}

AMem<Pic> Pic::operator+(const Pic& other) const {
    if (other.count == 0) return Self();
    if (count == 0) return other.Self();
    // A picture already at the cap gets nothing appended.
    if (count >= kMaxFilePoints) return Self();
    const int sum = count + other.count;
    const int total = std::min(sum, kMaxFilePoints);
    const bool colors = HasColors() && other.HasColors();
    AMem<Pic> pic = new_like(*this, total, colors, type_mask | other.type_mask);
    if (!pic) return pic;
    // Only the part of other that fits under kMaxFilePoints is taken. For example, 29990 plus 50
    // points takes the first 10 of other.
    const int fromOther = total - count;
    std::copy(points(), points() + count, pic->points());
    std::copy(other.points(), other.points() + fromOther, pic->points() + count);
    // Colours are kept only when both pictures have them; otherwise the result has none.
    if (colors) {
        std::copy(this->colors(), this->colors() + count, pic->colors());
        std::copy(other.colors(), other.colors() + fromOther, pic->colors() + count);
    }
    pic->extra = static_cast<short>(std::min(std::max(extra + other.extra, 0), int(kMaxPoints)));
    // Only a cut result gets fresh stamps and a mask computed from the points it really kept.
    if (total < sum) mark_modified(*pic, pic_type_mask(pic->points(), total));
    return pic;
}

// Returns false only for a shift of 0. Positions, types and repeats stay where they are; only the
// blank bit, colour index and colour move.
bool Pic::ShiftColorsAndBlanking(int shift) {
    if (shift == 0) return false;
    const int n = count;
    if (n < 2) return true;
    ein_punkt_typ* p = points();
    HSVColor* c = colors();
    const unsigned short taken = PIC_CTRL_BLANK | PIC_CTRL_COLOR_INDEX;
    auto take = [&](int i, int64_t src) {
        p[i].control =
            static_cast<unsigned short>((p[i].control & ~taken) | (p[src].control & taken));
        if (c) c[i] = c[src];
    };
    // Widened before abs, so a shift of INT_MIN does not overflow.
    const int64_t by = std::abs(static_cast<int64_t>(shift));
    if (shift > 0) {
        // Runs backwards so every source index, being lower, is still unchanged. Example: with
        // shift 2 and 5 points, point 4 takes from 2, point 3 from 1, and points 2 and 1 from 0.
        for (int i = n - 1; i >= 1; --i)
            take(i, std::max<int64_t>(i - by, 0));
    } else {
        // Runs forwards for the same reason; points near the end take from the last point, and the
        // last point keeps its own state.
        for (int i = 0; i <= n - 2; ++i)
            take(i, std::min<int64_t>(i + by, n - 1));
    }
    return true;
}

AMem<Pic> Pic::RemoveVectorPoints(AMem<Pic> pic) {
    if (!pic) return pic;
    const Pic& src = *pic;
    auto fill = [&](Walk& w) {
        const Source s(src);
        for (int i = 0; i < s.n;) {
            if (!ordinary(s.p[i])) {
                i += 2; // a vector point and the record after it
                continue;
            }
            w.put(s.p[i], s.color(i));
            ++i;
        }
    };
    Walk counting(nullptr);
    fill(counting);
    // Nothing was removed, so the caller's handle is returned unchanged.
    if (counting.count() == src.count) return pic;
    return rebuild_from(src, fill);
}

AMem<Pic> Pic::PreCompute(AMem<Pic> pic, float litStep, float blankStep, long leadIn, long offHold,
                          long offBlanks, long onBlanks, long onHold, long shift, float scale) {
    // Vector points are removed before the walk, so precompute only sees ordinary points.
    pic = RemoveVectorPoints(pic);
    if (!pic) return pic;
    const PreComputeParams q{litStep,         blankStep,      held(leadIn), held(offHold),
                             held(offBlanks), held(onBlanks), held(onHold), scale};
    AMem<Pic> out = rebuild_from(*pic, [&](Walk& w) { precompute(*pic, w, q); });
    if (!out) return out;
    const long most = kMaxPoints + 1; // any shift beyond the picture acts as this one
    // The shift acts on the finished output, so held and inserted points move as well.
    out->ShiftColorsAndBlanking(static_cast<int>(std::max(-most, std::min(most, shift))));
    return out;
}

// Unlike PreCompute, this neither removes vector points nor applies a shift. An empty out only
// counts, and a smaller out is filled up to its own count.
int Pic::PreComputeSub(AMem<Pic> out, float litStep, float blankStep, long leadIn, long offHold,
                       long offBlanks, long onBlanks, long onHold, float scale) const {
    const PreComputeParams q{litStep,         blankStep,      held(leadIn), held(offHold),
                             held(offBlanks), held(onBlanks), held(onHold), scale};
    Walk w(out.get());
    precompute(*this, w, q);
    return w.result();
}

// An empty picture gives an empty result, not an origin point.
AMem<Pic> Pic::OptimizeBlanking(AMem<Pic> pic) {
    if (!pic) return pic;
    return rebuild_from(*pic, [&](Walk& w) { optimize_blanking(*pic, w); });
}

// With out empty this only counts; the result is the size OptimizeBlanking would make.
int Pic::OptimizeBlankingSub(AMem<Pic> out) const {
    Walk w(out.get());
    optimize_blanking(*this, w);
    return w.result();
}
