// Counted blocks, GArray with its iterator, and QSort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "AMem.h"
#include "GArray.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC signals the address sanitizer with this macro; Clang does so through __has_feature, checked
// in the branch below.
#define VX_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

// An element that logs its destruction, so order and timing can be checked.
struct Tracked {
    // A function-local static, so the log exists before any Tracked is destroyed and is shared by
    // every test; tests clear it before the part they check.
    static std::vector<int>& log() {
        static std::vector<int> l;
        return l;
    }
    // Counts constructions minus destructions, so zero means every Tracked made so far has been
    // destroyed.
    static int& live() {
        static int n = 0;
        return n;
    }
    int v = 0;
    Tracked() { ++live(); }
    Tracked(int value) : v(value) { ++live(); }
    // Copies count as new objects too, so copies made inside the array keep the live count
    // balanced.
    Tracked(const Tracked& o) : v(o.v) { ++live(); }
    // Assignment copies only the value and leaves live unchanged, so elements moved by assignment
    // can be told apart from ones destroyed and rebuilt.
    Tracked& operator=(const Tracked&) = default;
    // Each destruction appends the element's value, so a test reads both which elements died and
    // in what order.
    ~Tracked() {
        --live();
        log().push_back(v);
    }
};

using Ints = GArray<int>;
using TrackedArray = GArray<Tracked>;

// Copies the count() elements starting at first() into a vector that gtest can compare and print.
std::vector<int> values(const Ints& a) {
    return std::vector<int>(a.first(), a.first() + a.count());
}

// The reserve is set before any element is added, so each growth of the built array follows it; -1
// is the success value and 0 the failure value throughout these tests.
Ints make(std::initializer_list<int> list, int64_t reserve = 0) {
    Ints a;
    a.set_reserve(reserve);
    for (int v : list)
        EXPECT_EQ(a.AddLast(v), -1);
    return a;
}

TEST(CountedBlock, ReferencesAndDestructionOrder) {
    Tracked::log().clear();
    {
        AMemB<Tracked> holder;
        Tracked* first = holder.newa(3);
        ASSERT_NE(first, nullptr);
        for (int i = 0; i < 3; ++i)
            first[i].v = i;
        EXPECT_EQ(holder.elements(), 3);
        EXPECT_EQ(holder.refcnt(), 1);
        AMem<Tracked> copy(holder);
        EXPECT_EQ(copy.refcnt(), 2);
        copy = copy; // self-assignment changes nothing
        EXPECT_EQ(copy.refcnt(), 2);
        // Dropping the holder's reference leaves copy as the only owner, so no element destructor
        // may run yet.
        holder.release();
        EXPECT_EQ(copy.refcnt(), 1);
        EXPECT_TRUE(Tracked::log().empty());
    }
    // The last reference went with copy at the closing brace, and the elements died from the
    // highest index down: 2, 1, 0.
    EXPECT_EQ(Tracked::log(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(Tracked::live(), 0);

    // Header words: count 1 for a single object, high half of the count 0.
    auto one = AMem<int>::New(7);
    EXPECT_EQ(*one, 7);
    EXPECT_EQ(one.elements(), 1);
    EXPECT_EQ(vx_block_header(one.get())->refs_high, 0);
    EXPECT_EQ(vx_block_header(one.get())->destructor, nullptr); // ints need none
}

struct Base {
    virtual ~Base() = default;
    int tag = 1;
};
struct Derived : Base {
    explicit Derived(int* counter) : counter_(counter) {}
    ~Derived() override { ++*counter_; }
    int* counter_;
};

TEST(CountedBlock, DerivedObjectAndTrailingData) {
    int destroyed = 0;
    {
        AMem<Base> base;
        {
            // NewWithExtra places 64 extra bytes right after the Derived object, so get() + 1 is
            // the first of them.
            auto derived = AMem<Derived>::NewWithExtra(64, &destroyed);
            ASSERT_TRUE(derived);
            auto* trailing = reinterpret_cast<unsigned char*>(derived.get() + 1);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(trailing[i], 0) << "trailing room starts zeroed";
            // An AMem<Base> shares the block of the AMem<Derived> and its count, which becomes 2.
            base = derived;
            EXPECT_EQ(base.refcnt(), 2);
        }
        // derived has gone, but base still holds the block, so the destructor has not run.
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1); // through the stored destructor of the made type
}

TEST(CountedBlock, ImpossibleSizesGiveNoBlock) {
    // Each call is refused: a count of -1; INT64_MAX / 2 elements of 16 bytes, whose product
    // exceeds int64_t; and a third size of SIZE_MAX - 8, too close to the top of size_t for any
    // block.
    EXPECT_EQ(vx_block_alloc(-1, 4, 0, nullptr), nullptr);
    EXPECT_EQ(vx_block_alloc(INT64_MAX / 2, 16, 0, nullptr), nullptr);
    EXPECT_EQ(vx_block_alloc(1, 1, SIZE_MAX - 8, nullptr), nullptr);
#if !defined(VX_TEST_UNDER_ASAN)
    // A size that passes every check but that no heap can supply: the
    // allocator's failure comes back as null, not as an exception. (The
    // address sanitizer reports such a request instead of failing it.)
    EXPECT_EQ(vx_block_alloc(int64_t(1) << 58, 8, 0, nullptr), nullptr);
#endif
    AMemB<int> b;
    // A request for zero elements gives no block, and the holder then tests false.
    EXPECT_EQ(b.newa(0), nullptr);
    EXPECT_FALSE(b);
}

TEST(GArray, SizeToTable) {
    // Each case sets the count to from, then to to, and checks the capacity reached and whether
    // first() still points at the same block; with reserve 16, 17 elements sit in a block of 25, a
    // drop to 9 keeps it, and a drop to 8 moves to a new block of 16.
    struct Case {
        const char* name;
        int64_t reserve;
        int from, to;
        bool same_block;
        int64_t capacity;
    } cases[] = {
        {"zero frees the block", 0, 3, 0, false, 0},
        {"negative frees the block", 0, 3, -5, false, 0},
        {"reserve 0: any other count reallocates exactly", 0, 5, 4, false, 4},
        {"reserve 0: growth reallocates exactly", 0, 5, 6, false, 6},
        {"reserve 16: drop to 9 keeps 25", 16, 17, 9, true, 25},
        {"reserve 16: drop to 8 makes 16", 16, 17, 8, false, 16},
        {"negative reserve counts as 0", -3, 5, 4, false, 4},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ints a;
        a.set_reserve(c.reserve);
        ASSERT_EQ(a.size_to(c.from), -1);
        for (int i = 0; i < c.from; ++i)
            a[i] = i + 1;
        int* before = a.first();
        EXPECT_EQ(a.size_to(c.to), -1);
        // A negative target count ends at 0, like an explicit 0.
        EXPECT_EQ(a.count(), c.to < 0 ? 0 : c.to);
        EXPECT_EQ(a.capacity(), c.capacity);
        // A capacity of 0 means the block was freed, so first() must be null.
        if (c.capacity == 0)
            EXPECT_EQ(a.first(), nullptr);
        else
            EXPECT_EQ(a.first() == before, c.same_block);
        // Only indexes below both the new count and from held set values; slots added by growth
        // are not checked.
        for (int i = 0; i < a.count() && i < c.from; ++i)
            EXPECT_EQ(a[i], i + 1);
        // The negative-reserve case must be stored as 0 or more.
        EXPECT_GE(a.reserve(), 0);
    }
}

TEST(GArray, GrowthWithReserve) {
    Ints a;
    a.set_reserve(16);
    std::vector<int64_t> capacities;
    for (int i = 0; i < 44; ++i) {
        ASSERT_EQ(a.AddLast(i), -1);
        if (capacities.empty() || capacities.back() != a.capacity())
            capacities.push_back(a.capacity());
    }
    // The first add makes room for 16, and each later growth adds 9 more, so 16, 25, 34, 43 and 52
    // cover the 44 elements.
    EXPECT_EQ(capacities, (std::vector<int64_t>{16, 25, 34, 43, 52}));
    for (int i = 0; i < 44; ++i)
        EXPECT_EQ(a[i], i);

    // Growing within the capacity shows what a smaller count had hidden.
    ASSERT_EQ(a.size_to(40), -1);
    // Only a kept block still holds element 43 once the count grows back to 44.
    ASSERT_EQ(a.capacity(), 52);
    ASSERT_EQ(a.size_to(44), -1);
    EXPECT_EQ(a[43], 43);
}

TEST(GArray, FailedBlockLeavesTheArray) {
    struct Huge {
        Huge() {} // never reached: no block of that many can be made
        char bytes[1ull << 33];
    };
    GArray<Huge> a;
    // 2^30 + 1 elements of 2^33 bytes each come to more than 2^63 bytes, so no block can be sized;
    // size_to returns 0 and the array stays empty.
    EXPECT_EQ(a.size_to((1 << 30) + 1), 0);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), 0);
}

TEST(GArray, InsertMultiTable) {
    // An index may equal the count, which appends, but may not exceed it; in the null-value case
    // the opened slot keeps the 2 that shifting copied out of it, so {1, 2, 3} becomes {1, 2, 2,
    // 3}.
    struct Case {
        const char* name;
        int64_t reserve;
        int index, n;
        bool null_value;
        short result;
        std::vector<int> after;
    } cases[] = {
        {"three copies at 1", 0, 1, 3, false, -1, {1, 9, 9, 9, 2, 3}},
        {"at the count appends", 0, 3, 1, false, -1, {1, 2, 3, 9}},
        {"at 0", 16, 0, 2, false, -1, {9, 9, 1, 2, 3}},
        {"past the count fails", 0, 4, 1, false, 0, {1, 2, 3}},
        {"negative index fails", 0, -1, 1, false, 0, {1, 2, 3}},
        {"negative n fails", 0, 1, -1, false, 0, {1, 2, 3}},
        {"n 0 changes nothing", 0, 1, 0, false, -1, {1, 2, 3}},
        {"null value keeps what the move left", 16, 1, 1, true, -1, {1, 2, 2, 3}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ints a = make({1, 2, 3}, c.reserve);
        int nine = 9;
        // The iterator carries both the array and the position at which InsertMulti opens its gap.
        GArrayItor<int> at(a, c.index);
        EXPECT_EQ(a.InsertMulti(at, c.n, c.null_value ? nullptr : &nine), c.result);
        EXPECT_EQ(values(a), c.after);
    }
}

TEST(GArray, InsertMultiRefusesStaleOrForeignIterators) {
    Ints a = make({1, 2, 3});
    Ints other = make({1, 2, 3});
    GArrayItor<int> stale(a, 1);
    int v = 5;
    ASSERT_EQ(a.AddLast(4), -1); // reserve 0: a new block
    // With reserve 0 the AddLast above moved a to a new block, so stale still refers to the old
    // one and the insert is refused.
    EXPECT_EQ(a.InsertMulti(stale, 1, &v), 0);
    // An iterator over another array is refused as well, and a keeps its four values.
    EXPECT_EQ(a.InsertMulti(GArrayItor<int>(other, 1), 1, &v), 0);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3, 4}));

    Ints empty;
    // On an empty array position 0 equals the count, so two copies of 5 are appended.
    EXPECT_EQ(empty.InsertMulti(GArrayItor<int>(empty, 0), 2, &v), -1);
    EXPECT_EQ(values(empty), (std::vector<int>{5, 5}));
}

// A value that lives in the array itself is copied before anything moves.
TEST(GArray, InsertMultiOfAnOwnElement) {
    // Reserve 0 makes the insert take a new block and 16 lets it shift in place; either way &a[1]
    // points into storage the insert rewrites, so "b" must be read first.
    for (int64_t reserve : {0, 16}) {
        SCOPED_TRACE(reserve);
        GArray<std::string> a;
        a.set_reserve(reserve);
        for (const char* s : {"a", "b", "c"})
            a.AddLast(s);
        GArrayItor<std::string> at(a, 0);
        // Two copies of "b" go in front of "a": a b c becomes b b a b c.
        ASSERT_EQ(a.InsertMulti(at, 2, &a[1]), -1);
        std::vector<std::string> got(a.first(), a.first() + a.count());
        EXPECT_EQ(got, (std::vector<std::string>{"b", "b", "a", "b", "c"}));
        // a[4] is "c", and appending it grows the array, the same case of a source inside the
        // array.
        ASSERT_EQ(a.AddLast(a[4]), -1);
        EXPECT_EQ(a[5], "c");
    }
}

TEST(GArray, DeleteMultiTable) {
    // index plus n may reach the count but not pass it; n 0 is allowed at the count, but an index
    // past the count fails even then, returning 0 and leaving all five values.
    struct Case {
        const char* name;
        int64_t reserve;
        int index, n;
        short result;
        std::vector<int> after;
    } cases[] = {
        {"one from the middle", 0, 1, 1, -1, {1, 3, 4, 5}},
        {"two from the front", 0, 0, 2, -1, {3, 4, 5}},
        {"the last one", 0, 4, 1, -1, {1, 2, 3, 4}},
        {"everything", 0, 0, 5, -1, {}},
        {"all that is left from 2", 16, 2, 3, -1, {1, 2}},
        {"n 0 changes nothing", 0, 2, 0, -1, {1, 2, 3, 4, 5}},
        {"n 0 at the count", 0, 5, 0, -1, {1, 2, 3, 4, 5}},
        {"more than are left fails", 0, 3, 3, 0, {1, 2, 3, 4, 5}},
        {"at the count fails", 0, 5, 1, 0, {1, 2, 3, 4, 5}},
        {"past the count fails even for n 0", 0, 6, 0, 0, {1, 2, 3, 4, 5}},
        {"negative index fails", 0, -1, 1, 0, {1, 2, 3, 4, 5}},
        {"negative n fails", 0, 1, -1, 0, {1, 2, 3, 4, 5}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ints a = make({1, 2, 3, 4, 5}, c.reserve);
        GArrayItor<int> at(a, c.index);
        EXPECT_EQ(a.DeleteMulti(at, c.n), c.result);
        EXPECT_EQ(a.count(), static_cast<int>(c.after.size()));
        // Contents are compared only when elements remain; the empty case is covered by the count
        // check above.
        if (a.count() > 0) {
            EXPECT_EQ(values(a), c.after);
        }
    }
}

TEST(GArray, DeleteMultiRefusesForeignIteratorsAndMovesByAssignment) {
    Ints a = make({1, 2, 3});
    Ints other = make({1, 2, 3});
    EXPECT_EQ(a.DeleteMulti(GArrayItor<int>(other, 0), 1), 0);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3}));

    // Elements are moved down by assignment, the block keeps its objects
    // when the reserve allows, and the removed ones are not destroyed early.
    Tracked::log().clear();
    {
        TrackedArray t;
        t.set_reserve(16);
        for (int v : {10, 11, 12, 13})
            t.AddLast(Tracked(v));
        // The temporaries passed to AddLast were destroyed after being copied in, and logged;
        // clearing here keeps only what DeleteMulti itself destroys.
        Tracked::log().clear();
        Tracked* before = t.first();
        ASSERT_EQ(t.DeleteMulti(GArrayItor<Tracked>(t, 1), 2), -1);
        // With reserve 16 the deletion keeps the block, and 13 is assigned down into index 1 over
        // 11.
        EXPECT_EQ(t.first(), before);
        ASSERT_EQ(t.count(), 2);
        EXPECT_EQ(t[0].v, 10);
        EXPECT_EQ(t[1].v, 13);
        // Neither 11 nor 12 was destroyed by DeleteMulti itself.
        EXPECT_TRUE(Tracked::log().empty());
    }
}

TEST(GArray, AddFirst) {
    for (int64_t reserve : {0, 16}) {
        SCOPED_TRACE(reserve);
        Ints a = make({}, reserve);
        int v = 3;
        EXPECT_EQ(a.AddFirst(&v), -1);
        v = 2;
        EXPECT_EQ(a.AddFirst(&v), -1);
        // a[1] holds 3 and lies inside the array that AddFirst shifts, so it is copied before the
        // move: {2, 3} becomes {3, 2, 3}.
        EXPECT_EQ(a.AddFirst(&a[1]), -1); // an own element is copied first
        EXPECT_EQ(values(a), (std::vector<int>{3, 2, 3}));
        EXPECT_EQ(a.AddFirst(nullptr), -1); // keeps what the move left
        // The opened slot 0 keeps the 3 that the shift copied up out of it.
        EXPECT_EQ(values(a), (std::vector<int>{3, 3, 2, 3}));
    }
}

TEST(GArray, AssignmentCopiesElements) {
    Ints a = make({1, 2, 3}, 16);
    Ints b;
    // b gets a new block of exactly 3 elements, so writing into b leaves a unchanged.
    b = a;
    EXPECT_EQ(values(b), values(a));
    EXPECT_NE(b.first(), a.first());
    EXPECT_EQ(b.capacity(), 3);
    b[0] = 7;
    EXPECT_EQ(a[0], 1);
    int* before = a.first();
    // Self-assignment keeps both the block and the reserve.
    a = a;
    EXPECT_EQ(a.first(), before);
    EXPECT_EQ(a.reserve(), 16);

    Tracked::log().clear();
    TrackedArray t;
    // size_to default-constructs two Tracked with v 0; they are then set to 10 and 11.
    t.size_to(2);
    t[0].v = 10;
    t[1].v = 11;
    // Assigning an empty array destroys the old elements from the last down, 11 then 10; the
    // temporary holds no elements, so it adds nothing to the log.
    t = TrackedArray();
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.first(), nullptr);
    EXPECT_EQ(Tracked::log(), (std::vector<int>{11, 10}));
}

TEST(GArray, IteratorKeepsItsBlock) {
    Tracked::log().clear();
    TrackedArray a;
    a.size_to(3);
    for (int i = 0; i < 3; ++i)
        a[i].v = i + 1;
    // The iterator takes its own reference to the block, so size_to(0) below frees nothing.
    GArrayItor<Tracked> it(a);
    ASSERT_TRUE(it.Valid());
    a.size_to(0);
    EXPECT_TRUE(Tracked::log().empty()); // the iterator still holds the block
    std::vector<int> seen;
    for (; it.Valid(); ++it)
        seen.push_back(it->v);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // Moving past the last element released the iterator's reference, the final one, so the
    // elements died last index first.
    EXPECT_EQ(Tracked::log(), (std::vector<int>{3, 2, 1})); // freed as it ended
    // An iterator over an empty array is invalid from the start.
    EXPECT_FALSE(GArrayItor<Tracked>(a).Valid());
    ++it; // advancing an invalid iterator does nothing
    EXPECT_FALSE(it.Valid());
}

TEST(QSort, AgreesWithStdSort) {
    // A fixed seed makes the 400 rounds the same on each run.
    std::mt19937 rng(12345);
    auto less = [](int x, int y) { return x < y; };
    for (int round = 0; round < 400; ++round) {
        int n = static_cast<int>(rng() % 60);
        int spread = 1 + static_cast<int>(rng() % 20); // many duplicates at times
        std::vector<int> v(n);
        for (int& x : v)
            x = static_cast<int>(rng() % spread);
        // Round 0 takes both branches and ends reversed.
        if (round % 7 == 0) std::sort(v.begin(), v.end());    // sorted input
        if (round % 11 == 0) std::sort(v.rbegin(), v.rend()); // reversed input
        std::vector<int> want = v;
        std::sort(want.begin(), want.end());
        int* p = v.data();
        int temp = -1;
        // The bounds are inclusive, so n 0 gives the empty range 0 to -1.
        QSort(p, temp, 0, n - 1, less);
        ASSERT_EQ(v, want) << "round " << round;
    }
    // A sub-range only; an empty range does nothing.
    std::vector<int> v = {9, 3, 1, 2, 0};
    int* p = v.data();
    int temp = 0;
    // Indexes 1 to 3 hold 3, 1, 2 and come out as 1, 2, 3; the 9 and 0 at the ends stay put.
    QSort(p, temp, 1, 3, less);
    EXPECT_EQ(v, (std::vector<int>{9, 1, 2, 3, 0}));
    // A low bound of 2 above a high bound of 1 is an empty range and changes nothing.
    QSort(p, temp, 2, 1, less);
    EXPECT_EQ(v, (std::vector<int>{9, 1, 2, 3, 0}));
}

// An input on which the middle pivot keeps landing on the largest value, so
// every split leaves nearly all elements on the left. Built by an adversary
// that decides values lazily (gas below every solid value, solids frozen in
// descending order), then replayed as plain data.
std::vector<int> pivot_killer(int n) {
    // Every solid value lies in 0 to n - 1, so -1 compares below all of them.
    const int gas = -1;
    std::vector<int> val(n, gas);
    // Solids are handed out from n - 1 downward, so each newly frozen element is smaller than all
    // those frozen before it.
    int next_solid = n - 1;
    // Holds the gas element compared most recently; when two gas elements meet, this one is
    // frozen.
    int candidate = 0;
    std::vector<int> ids(n);
    for (int i = 0; i < n; ++i)
        ids[i] = i;
    auto less = [&](int x, int y) {
        // Freezing the candidate with the highest remaining value makes the repeatedly compared
        // element, the pivot, larger than everything still gas.
        if (val[x] == gas && val[y] == gas) val[x == candidate ? x : y] = next_solid--;
        if (val[x] == gas)
            candidate = x;
        else if (val[y] == gas)
            candidate = y;
        // Answers come from val alone, so they stay consistent with the values fixed at the end.
        return val[x] < val[y];
    };
    int* p = ids.data();
    int temp = 0;
    // QSort permutes ids, but val is indexed by element id, so it keeps describing the original
    // positions.
    QSort(p, temp, 0, n - 1, less);
    // Elements never frozen get the lowest values; any order among them agrees with the answers,
    // since no comparison of two gas elements was answered without freezing one.
    for (int& v : val)
        if (v == gas) v = next_solid--;
    return val; // val[k] is the value of the element first at k
}

TEST(QSort, StackStaysShallowOnBadSplits) {
    const int n = 8000;
    // Sorting these values replays the comparisons the adversary answered, so QSort meets the same
    // bad pivots.
    std::vector<int> v = pivot_killer(n);
    std::vector<int> want = v;
    std::sort(want.begin(), want.end());
    char top;
    const char* base = &top;
    std::ptrdiff_t deepest = 0;
    // The comparator runs inside QSort's recursion, so the distance from the test's local top down
    // to the comparator's own local measures the stack in use, on a stack that grows toward lower
    // addresses.
    auto less = [&](int x, int y) {
        char here;
        deepest = std::max(deepest, base - &here);
        return x < y;
    };
    int* p = v.data();
    int temp = 0;
    QSort(p, temp, 0, n - 1, less);
    EXPECT_EQ(v, want);
    // A recursion per element would need megabytes here.
    EXPECT_LT(deepest, 64 * 1024) << "stack bytes used";
}

} // namespace
