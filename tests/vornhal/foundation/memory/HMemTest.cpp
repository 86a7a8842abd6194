// Handle memory: reference and lock counts, transfers, destructors and the
// refused sizes.
#include "HMem.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

struct DestructorLog {
    int calls = 0;
    long elements = -1;
    void* data = nullptr;
};
DestructorLog g_log;

void count_destructor(void* data, long elements) {
    ++g_log.calls;
    g_log.elements = elements;
    g_log.data = data;
}

TEST(HMem, ReferenceAndLockCountsOfOneBlock) {
    g_log = {};
    HMem h;
    {
        HMemAccess view(10, 0, count_destructor, 3);
        ASSERT_NE(view.address(), nullptr);
        std::memset(view.address(), 0xAB, 12); // the whole rounded size is usable
        HMem copy(view);
        EXPECT_EQ(copy.size(), 12); // rounded up to a multiple of 4
        EXPECT_EQ(copy.elements(), 3);
        EXPECT_EQ(copy.refcnt(), 2);
        EXPECT_EQ(copy.locks(), 1);
        EXPECT_EQ(copy.get_address_in_interrupt_but_dont_lock(), view.address());
        h = copy;
        EXPECT_EQ(h.refcnt(), 3);
    }
    // The view and the copy are gone: one reference, no lock.
    EXPECT_EQ(h.refcnt(), 1);
    EXPECT_EQ(h.locks(), 0);
    EXPECT_EQ(g_log.calls, 0);
    void* data = h.get_address_in_interrupt_but_dont_lock();
    h.do_free();
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(g_log.elements, 3);
    EXPECT_EQ(g_log.data, data);
    EXPECT_TRUE(h.is_none());
}

TEST(HMem, NoneAndSelfAssignment) {
    HMem none, other_none;
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.elements(), 0);
    EXPECT_EQ(none.refcnt(), 0);
    EXPECT_EQ(none.locks(), 0);
    EXPECT_EQ(none.get_address_in_interrupt_but_dont_lock(), nullptr);
    none = other_none;
    EXPECT_TRUE(none.is_none());

    HMem h;
    ASSERT_TRUE(h.alloc(5));
    const HMem& same = h;
    h = same;
    EXPECT_EQ(h.refcnt(), 1);
    HMemAccess a(h);
    EXPECT_EQ(a.address(), h.get_address_in_interrupt_but_dont_lock());
    a = a;
    EXPECT_EQ(h.refcnt(), 2);
    EXPECT_EQ(h.locks(), 1);
}

TEST(HMem, Transfers) {
    HMem src;
    ASSERT_TRUE(src.alloc(8));
    const uint64_t handle = src.handle();
    HMem dst;
    dst.transfer(src);
    EXPECT_TRUE(src.is_none());
    EXPECT_EQ(dst.handle(), handle);
    EXPECT_EQ(dst.refcnt(), 1);

    // HMem -> view: the reference moves, a lock is added.
    HMemAccess view;
    view.transfer(dst);
    EXPECT_TRUE(dst.is_none());
    HMem probe(view);
    EXPECT_EQ(probe.refcnt(), 2);
    EXPECT_EQ(probe.locks(), 1);

    // View -> view moves reference and lock.
    HMemAccess view2;
    view2.transfer(view);
    EXPECT_TRUE(view.is_none());
    EXPECT_EQ(view.address(), nullptr);
    EXPECT_EQ(probe.refcnt(), 2);
    EXPECT_EQ(probe.locks(), 1);

    // View -> HMem: the reference moves, the lock is released.
    HMem back;
    back.transfer(view2);
    EXPECT_TRUE(view2.is_none());
    EXPECT_EQ(probe.refcnt(), 2);
    EXPECT_EQ(probe.locks(), 0);
}

TEST(HMem, AllocationsAndRefusedSizes) {
    struct Case {
        const char* name;
        long minimum, maximum;
        bool ok;
        long size;
    };
    const Case cases[] = {
        {"zero bytes", 0, 0, true, 0},
        {"rounded to 4", 1, 1, true, 4},
        {"larger of min and max", 6, 17, true, 20},
        {"min above max", 33, 2, true, 36},
        {"negative size", -1, -1, false, 0},
        {"negative max, small min", -8, -4, false, 0},
        {"header plus size overflows", LONG_MAX - 8, LONG_MAX - 8, false, 0},
        {"rounding overflows", LONG_MAX, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HMem h;
        EXPECT_EQ(h.alloc_min_max(c.minimum, c.maximum), c.ok);
        EXPECT_EQ(h.is_none(), !c.ok);
        EXPECT_EQ(h.size(), c.size);
        HMemAccess a;
        EXPECT_EQ(a.alloc_min_max(c.minimum, c.maximum) != nullptr, c.ok);
        HMem viewed(a);
        EXPECT_EQ(viewed.locks(), c.ok ? 1 : 0);
    }
    // A failed alloc still dropped the old block.
    HMem h;
    ASSERT_TRUE(h.alloc(4));
    EXPECT_FALSE(h.alloc(-5));
    EXPECT_TRUE(h.is_none());
}

// Element destructor that drops another block's last reference.
HMem* g_inner = nullptr;
int g_inner_freed = 0;
void drop_inner(void*, long) {
    g_inner->do_free();
}
void count_inner(void*, long) {
    ++g_inner_freed;
}

TEST(HMem, DestructorMayDropOtherBlocks) {
    g_inner_freed = 0;
    HMem inner;
    ASSERT_TRUE(inner.alloc(4, 0, count_inner, 1));
    g_inner = &inner;
    {
        HMemAccess outer(16, 0, drop_inner, 2);
        ASSERT_NE(outer.address(), nullptr);
    }
    EXPECT_EQ(g_inner_freed, 1);
    EXPECT_TRUE(inner.is_none());
}

TEST(HMem, HeapModeFigures) {
    long blocks = 0, free_blocks = 0;
    EXPECT_EQ(HMem::free_memory(&blocks, &free_blocks, 0), 67108864);
    EXPECT_EQ(blocks, 1000);
    EXPECT_EQ(free_blocks, 999);
    EXPECT_EQ(HMem::free_memory(0), 67108864);
    EXPECT_EQ(HMem::total_memory(0), 68157440);
    HMem::defrag();
    EXPECT_TRUE(HMem::ms_hmem_initialized.load());
    EXPECT_TRUE(HMem::ms_hmem_AllocMem_mode.load());
}

// Handle-table mode: set up over a caller's pool before any other use, so
// only in a fresh process (ctest runs each test in its own).
class HMemTable : public testing::Test {
  protected:
    void SetUp() override {
        if (HMem::ms_hmem_initialized.load())
            GTEST_SKIP() << "the manager is already set up in this process";
        ASSERT_TRUE(HMem::init_vor_constructors(pool_, sizeof pool_));
        ASSERT_FALSE(HMem::ms_hmem_AllocMem_mode.load());
    }
    bool in_pool(const void* p) const {
        auto* b = static_cast<const unsigned char*>(p);
        return b >= pool_ && b < pool_ + sizeof pool_;
    }
    static void fill(HMem& h, unsigned char v) {
        std::memset(h.get_address_in_interrupt_but_dont_lock(), v, size_t(h.size()));
    }
    static bool holds(const HMem& h, unsigned char v) {
        auto* p = static_cast<const unsigned char*>(h.get_address_in_interrupt_but_dont_lock());
        for (long i = 0; i < h.size(); ++i)
            if (p[i] != v) return false;
        return true;
    }
    alignas(16) unsigned char pool_[4096];
};

TEST_F(HMemTable, BlocksLiveInThePoolUnderSmallHandles) {
    EXPECT_FALSE(HMem::init_vor_constructors(pool_, sizeof pool_)); // once only
    const long total = HMem::total_memory(0);
    EXPECT_EQ(total, long(sizeof pool_));
    const long free_before = HMem::free_memory(0);

    g_log = {};
    HMem h;
    ASSERT_TRUE(h.alloc(10, 0, count_destructor, 2));
    EXPECT_LT(h.handle(), 1u << 20); // an index, not an address
    EXPECT_EQ(h.size(), 12);
    EXPECT_TRUE(in_pool(h.get_address_in_interrupt_but_dont_lock()));
    long blocks = 0, free_blocks = 0;
    EXPECT_LT(HMem::free_memory(&blocks, &free_blocks, 0), free_before);
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(free_blocks, 1);
    {
        HMemAccess view(h);
        EXPECT_EQ(view.address(), h.get_address_in_interrupt_but_dont_lock());
        EXPECT_EQ(h.locks(), 1);
        EXPECT_EQ(h.refcnt(), 2);
    }
    h.do_free();
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(g_log.elements, 2);
    // Freed blocks merge back into one.
    EXPECT_EQ(HMem::free_memory(&blocks, &free_blocks, 0), free_before);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(free_blocks, 1);
}

TEST_F(HMemTable, FullPoolFailsAndTheSystemAreaIsOptIn) {
    std::vector<HMem> blocks;
    for (;;) {
        HMem h;
        if (!h.alloc(200)) break;
        EXPECT_TRUE(in_pool(h.get_address_in_interrupt_but_dont_lock()));
        blocks.push_back(h);
    }
    EXPECT_GE(blocks.size(), 10u);
    EXPECT_LE(blocks.size(), 16u);
    HMem extra;
    EXPECT_FALSE(extra.alloc(200));
    EXPECT_TRUE(extra.alloc(200, HMEM_SYSTEM));
    EXPECT_FALSE(in_pool(extra.get_address_in_interrupt_but_dont_lock()));
    HMemAccess too_big;
    EXPECT_EQ(too_big.alloc(1 << 20, HMEM_SYSTEM), nullptr);
}

TEST_F(HMemTable, CompactionMovesUnlockedBlocksOnly) {
    // Layout (top-down): a b c d e; free b and d, keep c locked.
    HMem a, b, d, e;
    ASSERT_TRUE(a.alloc(600));
    ASSERT_TRUE(b.alloc(600));
    HMemAccess c(600, 0, nullptr, 0);
    ASSERT_NE(c.address(), nullptr);
    ASSERT_TRUE(d.alloc(600));
    ASSERT_TRUE(e.alloc(600));
    fill(a, 0xA1);
    std::memset(c.address(), 0xC3, 600);
    fill(e, 0xE5);
    void* c_at = c.address();
    void* e_at = e.get_address_in_interrupt_but_dont_lock();
    b.do_free();
    d.do_free();

    // 1300 bytes fit in no single gap, but in the space below the locked
    // block once the unlocked one there has moved up.
    HMem big;
    ASSERT_TRUE(big.alloc(1300));
    EXPECT_TRUE(in_pool(big.get_address_in_interrupt_but_dont_lock()));
    EXPECT_EQ(c.address(), c_at);                                // locked: never moved
    EXPECT_NE(e.get_address_in_interrupt_but_dont_lock(), e_at); // moved up
    EXPECT_TRUE(holds(a, 0xA1));
    EXPECT_TRUE(holds(e, 0xE5));
    EXPECT_EQ(static_cast<unsigned char*>(c.address())[599], 0xC3);

    // An explicit compaction keeps every handle resolving to its data.
    e.do_free();
    HMem::defrag();
    EXPECT_TRUE(holds(a, 0xA1));
    EXPECT_EQ(c.address(), c_at);
}

} // namespace
