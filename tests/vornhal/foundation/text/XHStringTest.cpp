// Strings in handle memory and arrays whose elements live there.
#include <gtest/gtest.h>

#include <string>

#include "GArray.h"
#include "HMemArray.h"
#include "TextHelpers.h"
#include "XHString.h"

namespace {

// A snapshot of a block's reference count, lock count, byte size and element count, compared as a
// whole so one expectation checks all four.
struct Counts {
    long refs, locks, size, elements;
    bool operator==(const Counts& o) const {
        return refs == o.refs && locks == o.locks && size == o.size && elements == o.elements;
    }
};
// Counts of the block behind a view, not counting the probe's own reference.
Counts counts(const HMemAccess& a) {
    // The probe is a further handle to the same block, so one is taken off its reference count;
    // the HMem overload below does the same for a plain handle.
    HMem probe(a);
    return {probe.refcnt() - 1, probe.locks(), probe.size(), probe.elements()};
}
Counts counts(const HMem& h) {
    HMem probe(h);
    return {probe.refcnt() - 1, probe.locks(), probe.size(), probe.elements()};
}

TEST(XHStringA, BlocksAndLocks) {
    // A null pointer and the empty string both end with no block at all, yet text() still yields a
    // readable terminating zero.
    XHStringA<unsigned char> none(static_cast<const unsigned char*>(nullptr)), empty(u8(""));
    for (auto* s : {&none, &empty}) {
        EXPECT_EQ(s->length(), 0);
        EXPECT_TRUE(s->access().is_none());
        EXPECT_EQ(s->text()[0], 0);
    }

    XHStringA<unsigned char> s(u8("hello"));
    EXPECT_EQ(s.length(), 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(s.text()), "hello");
    // Six characters rounded up to whole 4-byte units; element count length + 1.
    EXPECT_EQ(counts(s.access()), (Counts{1, 1, 8, 6}));

    // Copying the view into a handle string adds a reference but no lock, so refs go from 1 to 2
    // while locks stay at 1.
    XHString<unsigned char> h(s);
    EXPECT_EQ(h.length(), 5);
    EXPECT_EQ(counts(s.access()), (Counts{2, 1, 8, 6}));
    // Assigning new text puts s on another block and drops its reference and lock on the old one,
    // which h then holds alone.
    s = u8("other text");
    EXPECT_EQ(counts(h.hmem()), (Counts{1, 0, 8, 6}));
    EXPECT_STREQ(reinterpret_cast<const char*>(s.text()), "other text");

    XHStringA<unsigned char> view(h); // locks the handle string's block
    EXPECT_EQ(counts(h.hmem()), (Counts{2, 1, 8, 6}));
    EXPECT_STREQ(reinterpret_cast<const char*>(view.text()), "hello");

    XHString<unsigned char> moved;
    // Transfer hands the view's reference to moved and releases the lock: refs stay at 2 while
    // locks fall to 0.
    moved.transfer(view);
    EXPECT_EQ(view.length(), 0);
    EXPECT_EQ(moved.length(), 5);
    EXPECT_EQ(counts(h.hmem()), (Counts{2, 0, 8, 6}));
}

TEST(XHStringA, ReallocAndWideText) {
    XHStringA<unsigned char> s(u8("abc"));
    // The old characters are not kept: positions 0 to 6, the terminator included, all read as
    // zero.
    unsigned char* p = s.realloc(6);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(p[i], 0);
    EXPECT_EQ(s.length(), 6);
    EXPECT_EQ(s.realloc(0), nullptr);
    EXPECT_TRUE(s.access().is_none());

    const unsigned short wide[] = {0x20AC, 'x', 0};
    XHStringA<unsigned short> w(wide);
    EXPECT_EQ(w.length(), 2);
    EXPECT_EQ(w.text()[0], 0x20AC);
    EXPECT_EQ(w.text()[2], 0);
    // Three 2-byte elements take 6 bytes, rounded up to 8.
    EXPECT_EQ(counts(w.access()), (Counts{1, 1, 8, 3}));
}

using HStrings =
    GArray<XHString<unsigned char>, HMemT<XHString<unsigned char>>, HMemA<XHString<unsigned char>>>;

TEST(HMemArray, ElementsLiveInHandleMemory) {
    XHString<unsigned char> probe_text(u8("kept"));
    HMem probe(probe_text.hmem());
    ASSERT_EQ(probe.refcnt(), 2);
    {
        HStrings a;
        a.set_reserve(4);
        ASSERT_EQ(a.AddLast(probe_text), -1);
        ASSERT_EQ(a.AddLast(XHString<unsigned char>(u8("two"))), -1);
        EXPECT_EQ(a.count(), 2);
        // With reserve 4 and n 2: max(4, 2 + 5 / 2) = max(4, 4) = 4.
        EXPECT_EQ(a.capacity(), 4); // max(reserve, n + (reserve + 1) / 2)
        EXPECT_EQ(probe.refcnt(), 3);
        // The elements past the count are in their default (empty) state.
        EXPECT_EQ(a[3].length(), 0);
        EXPECT_TRUE(a[3].hmem().is_none());

        HStrings b;
        // Assignment copies each element into new storage, so the copy of "kept" adds a reference:
        // 3 becomes 4.
        b = a;
        EXPECT_EQ(probe.refcnt(), 4);
        EXPECT_NE(b.first(), a.first());

        GArrayItor<XHString<unsigned char>, HMemT<XHString<unsigned char>>,
                   HMemA<XHString<unsigned char>>>
            it(a);
        a.size_to(0);
        EXPECT_EQ(probe.refcnt(), 4); // the iterator keeps the old block
        int seen = 0;
        for (; it.Valid(); ++it)
            ++seen;
        EXPECT_EQ(seen, 2);
        EXPECT_EQ(probe.refcnt(), 3); // freed when the iterator let go
    }
    EXPECT_EQ(probe.refcnt(), 2);
}

} // namespace
