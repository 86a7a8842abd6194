// GList ring with guard, LList with its end markers, and struct_list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GList.h"
#include "LList.h"

namespace {

// Each node appends its name to a shared string when destroyed, so a test sees which nodes died
// and in what order.
struct Item : GNode<Item> {
    explicit Item(char n, std::string* log) : name(n), log_(log) {}
    ~Item() override { *log_ += name; }
    char name;
    std::string* log_;
};
using ItemList = GList<Item>;

// Walks front to back with the iterator, which stops before the guard.
std::string order(const ItemList& list) {
    std::string s;
    for (GListItor<Item> it(list); it.Valid(); ++it)
        s += it->name;
    return s;
}

struct GListFixture : ::testing::Test {
    // Declared first, so it is destroyed last, after the items that write into it.
    std::string destroyed;
    ItemList list;
    // Each New leaves the fixture holding one reference per item.
    AMem<Item> a = AMem<Item>::New('a', &destroyed);
    AMem<Item> b = AMem<Item>::New('b', &destroyed);
    AMem<Item> c = AMem<Item>::New('c', &destroyed);
    void add_abc() {
        // Each node is added at the front, so the list reads c, b, a.
        for (auto* n : {&a, &b, &c})
            ASSERT_EQ(list.AddFirst(*n), -1);
    }
    // Runs before the members are destroyed, so the ring lets go of its nodes while a, b and c
    // still exist.
    ~GListFixture() override { list.destroy(); }
};

TEST_F(GListFixture, NewListIsEmpty) {
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.First());
    EXPECT_FALSE(list.RemLast());
    ASSERT_TRUE(list.guard());
    EXPECT_TRUE(list.guard()->IsGuard());
    EXPECT_FALSE(GListItor<Item>(list).Valid());
    // An empty AMem is refused with 0.
    EXPECT_EQ(list.AddFirst(AMem<Item>()), 0);
}

TEST_F(GListFixture, AddFirstRemLastAndRemove) {
    add_abc();
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(order(list), "cba");
    EXPECT_EQ(list.First(), c);
    EXPECT_EQ(b->Next(), a);
    EXPECT_EQ(b->Prev(), c);
    EXPECT_FALSE(a->Next());  // the guard is no element
    EXPECT_EQ(a.refcnt(), 3); // ours and two links

    AMem<Item> last = list.RemLast();
    EXPECT_EQ(last, a);
    EXPECT_FALSE(a->InList());
    // The two links are gone, and a is now held by the fixture and by last.
    EXPECT_EQ(a.refcnt(), 2);
    EXPECT_EQ(order(list), "cb");
    ASSERT_EQ(list.AddFirst(a), -1);
    EXPECT_EQ(order(list), "acb");

    GListItor<Item> it(list);
    ++it; // on c
    ASSERT_EQ(it.get(), c.get());
    // -1 is success here, and 0 is failure.
    EXPECT_EQ(list.Remove(it), -1);
    EXPECT_EQ(order(list), "ab");
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(it.get(), c.get());  // still refers to the removed node
    EXPECT_EQ(list.Remove(it), 0); // its links are gone
    // With no links left, advancing gives an invalid iterator.
    ++it;
    EXPECT_FALSE(it.Valid());
    // A default iterator refers to no node and is refused.
    EXPECT_EQ(list.Remove(GListItor<Item>()), 0);
}

TEST_F(GListFixture, IteratorEndsBeforeTheGuard) {
    add_abc();
    // a was added first, so it sits last; the next step would reach the guard.
    GListItor<Item> it(a); // the last node
    ++it;
    EXPECT_FALSE(it.Valid());
    ++it; // stays null
    EXPECT_FALSE(it.Valid());
}

TEST_F(GListFixture, DestroyFreesUnheldNodesAndAllowsReuse) {
    add_abc();
    // After this the ring's links are b's only references, so destroy frees b alone.
    b.release(); // only the ring holds b now
    list.destroy();
    EXPECT_EQ(destroyed, "b");
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.guard());
    EXPECT_FALSE(a->InList());
    // destroy dropped the links to a, leaving only the fixture's reference.
    EXPECT_EQ(a.refcnt(), 1);
    EXPECT_FALSE(list.First());
    EXPECT_FALSE(list.RemLast());

    // Adding to a destroyed list first makes a new guard.
    ASSERT_EQ(list.AddFirst(a), -1); // a new guard
    EXPECT_TRUE(list.guard());
    EXPECT_EQ(order(list), "a");
}

TEST(GList, DestroyedWithItsNodes) {
    std::string destroyed;
    {
        ItemList list;
        for (char n : {'x', 'y', 'z'})
            list.AddFirst(AMem<Item>::New(n, &destroyed));
    }
    // Leaving scope destroyed the nodes front to back; z was added last and so sat first.
    EXPECT_EQ(destroyed, "zyx");
}

// LList nodes carry a letter for readable orders.
struct Letter : LNode {
    explicit Letter(char c) : name(c) {}
    char name;
};

// Comparing the forward walk with one along prev links catches a node whose two directions
// disagree.
std::string walk(const LList& l) {
    std::string s;
    for (LNode* n = l.First(); n; n = n->Succ())
        s += static_cast<Letter*>(n)->name;
    // Backwards along prev links down to the head marker, whose prev is null.
    std::string back;
    for (LNode* n = l.tailpred; n->prev; n = n->prev)
        back.insert(back.begin(), static_cast<Letter*>(n)->name);
    EXPECT_EQ(s, back);
    return s;
}

TEST(LList, EndMarkersAndCounts) {
    LList l;
    EXPECT_EQ(l.CountElements(), 0);
    // An empty list has head pointing at the tail marker and tailpred at the head marker, with
    // tail null between them.
    EXPECT_EQ(l.head, l.TailMarker());
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(l.tailpred, l.HeadMarker());
    // Removing from an empty list returns null and leaves the markers as they were.
    EXPECT_EQ(l.RemHead(), nullptr);
    EXPECT_EQ(l.RemTail(), nullptr);
    EXPECT_EQ(l.SafeRemHead(), nullptr);
    EXPECT_EQ(l.SafeRemTail(), nullptr);
    EXPECT_EQ(l.head, l.TailMarker());
    EXPECT_EQ(l.tailpred, l.HeadMarker());

    Letter a('a'), b('b'), c('c'), d('d');
    l.AddTail(&a);
    l.AddTail(&b);
    l.AddTail(&c);
    EXPECT_EQ(l.CountElements(), 3);
    EXPECT_EQ(a.prev, l.HeadMarker());
    EXPECT_EQ(c.next, l.TailMarker());
    l.AddHead(&d);
    EXPECT_EQ(walk(l), "dabc");

    // RemHead unlinks d but leaves d's own links set, while SafeRemTail below sets both to null.
    EXPECT_EQ(l.RemHead(), &d);
    EXPECT_NE(d.next, nullptr); // links left as they were
    EXPECT_EQ(l.SafeRemTail(), &c);
    EXPECT_EQ(c.next, nullptr);
    EXPECT_EQ(c.prev, nullptr);
    EXPECT_EQ(walk(l), "ab");

    // c goes in front of b.
    LList::Insert(&c, &b);
    EXPECT_EQ(walk(l), "acb");
    b.Remove();
    EXPECT_EQ(walk(l), "ac");
    // SafeRemove nulls c's links, so IsLinked is false and a second call finds nothing to do.
    c.SafeRemove();
    EXPECT_FALSE(c.IsLinked());
    c.SafeRemove(); // not linked: nothing
    EXPECT_EQ(walk(l), "a");
    // SafeDestruct on a node takes it out of its list.
    a.SafeDestruct();
    EXPECT_EQ(l.CountElements(), 0);
}

TEST(LList, SafeFormsMoveLinkedNodes) {
    LList one, two;
    Letter a('a'), b('b'), c('c');
    one.AddTail(&a);
    one.AddTail(&b);
    two.AddTail(&c);
    // a is still in one, and SafeAddTail takes it out of there before adding it to two.
    two.SafeAddTail(&a);
    EXPECT_EQ(walk(one), "b");
    EXPECT_EQ(walk(two), "ca");
    one.SafeAddHead(&c);
    EXPECT_EQ(walk(one), "cb");
    EXPECT_EQ(walk(two), "a");
    // a leaves two and goes in front of b.
    LList::SafeInsert(&a, &b);
    EXPECT_EQ(walk(one), "cab");
    EXPECT_EQ(two.CountElements(), 0);
    Letter fresh('f');
    one.SafeAddTail(&fresh); // an unlinked node is simply added
    EXPECT_EQ(walk(one), "cabf");

    // SafeDestruct on a list unlinks each of its nodes.
    one.SafeDestruct();
    for (Letter* n : {&a, &b, &c, &fresh})
        EXPECT_FALSE(n->IsLinked());
}

TEST(LList, Append) {
    LList dst, src, empty;
    Letter a('a'), d('d'), e('e');
    dst.AddTail(&a);
    // Appending an empty list changes nothing.
    dst.Append(empty);
    EXPECT_EQ(walk(dst), "a");
    src.AddTail(&d);
    src.AddTail(&e);
    // Append moves all of src to the end of dst and leaves src empty, with tailpred back on its
    // head marker.
    dst.Append(src);
    EXPECT_EQ(walk(dst), "ade");
    EXPECT_EQ(src.CountElements(), 0);
    EXPECT_EQ(src.tailpred, src.HeadMarker());
    LList fresh;
    // An empty destination takes the whole list.
    fresh.Append(dst);
    EXPECT_EQ(walk(fresh), "ade");
    EXPECT_EQ(dst.CountElements(), 0);
}

TEST(TList, TypedNodesInTheirOrder) {
    TList<Letter> l;
    EXPECT_EQ(l.First(), nullptr);
    EXPECT_EQ(l.Last(), nullptr);
    EXPECT_EQ(l.RemHead(), nullptr);
    Letter a('a'), b('b'), c('c');
    l.AddTail(&b);
    l.AddHead(&a);
    l.AddTail(&c);
    std::string names;
    // Next is a static that steps to the following typed node and gives null after the last.
    for (Letter* n = l.First(); n; n = TList<Letter>::Next(n))
        names += n->name;
    EXPECT_EQ(names, "abc");
    EXPECT_EQ(l.Last(), &c);
    EXPECT_EQ(l.SafeRemHead(), &a);
    EXPECT_FALSE(a.IsLinked());
    EXPECT_EQ(l.RemTail(), &c);
    EXPECT_EQ(walk(l), "b");
}

TEST(StructList, Operations) {
    struct_list l, other;
    initl(&l);
    initl(&other);
    EXPECT_EQ(getf(&l), nullptr);
    struct_knot k[4];
    appkl(&k[0], &l);
    appkl(&k[2], &l);
    // inskl puts its first knot in front of the second.
    inskl(&k[1], &k[2], &l);
    inskl(&k[3], &k[0], &l); // in front of the first
    EXPECT_EQ(l.count, 4);
    std::vector<struct_knot*> seen;
    for (struct_knot* n = l.first; n; n = n->next)
        seen.push_back(n);
    EXPECT_EQ(seen, (std::vector<struct_knot*>{&k[3], &k[0], &k[1], &k[2]}));
    EXPECT_EQ(l.last, &k[2]);

    remkl(&k[2], &l); // the last
    EXPECT_EQ(l.last, &k[1]);
    EXPECT_EQ(k[1].next, nullptr);
    // getf takes the first knot off and returns it, so k[0] becomes first with no prev.
    EXPECT_EQ(getf(&l), &k[3]);
    EXPECT_EQ(l.first, &k[0]);
    EXPECT_EQ(k[0].prev, nullptr);
    EXPECT_EQ(l.count, 2);

    // appll moves all knots of its first list to the end of the second; an empty source leaves l
    // as it was.
    appll(&other, &l); // empty source
    EXPECT_EQ(l.count, 2);
    EXPECT_EQ(l.first, &k[0]);
    // l's knots move into the empty other, and l ends empty.
    appll(&l, &other); // into an empty destination
    EXPECT_EQ(other.first, &k[0]);
    EXPECT_EQ(other.last, &k[1]);
    EXPECT_EQ(other.count, 2);
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.count, 0);
    appkl(&k[2], &l);
    appll(&l, &other);
    EXPECT_EQ(other.last, &k[2]);
    EXPECT_EQ(k[2].prev, &k[1]);
    EXPECT_EQ(other.count, 3);
}

TEST(StructList, CountWrapsAt16Bits) {
    std::vector<struct_knot> knots(65537);
    struct_list l;
    initl(&l);
    for (auto& k : knots)
        appkl(&k, &l);
    // 65537 appends leave a count of 1, since the count keeps only 16 bits: 65537 - 65536 = 1; the
    // links stay right regardless.
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.last, &knots.back());
}

} // namespace
