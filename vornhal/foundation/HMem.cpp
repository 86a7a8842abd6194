/*
 * Reference-counted heap blocks whose handle is simply the address of the block header, with one
 * process-wide semaphore, hmemsem, guarding the reference and lock counts. HMem holds a reference
 * only. HMemAccess holds a reference plus a lock and caches the data pointer, so a transfer
 * between the two kinds adds or releases exactly one lock. Blocks come only from new_block, which
 * first calls InitializeHMemOnce, so the paths that lock hmemsem without that call reach it only
 * once it is set up. A block is freed by the drop that takes its reference count from 1 to 0,
 * after its destructor, if any, has run.
 */
#include "HMem.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// This is set last in InitializeHMemOnce, with release order, so a thread that reads true also
// sees hmemsem initialised.
std::atomic<bool> HMem::ms_hmem_initialized{false};
std::atomic<bool> HMem::ms_hmem_AllocMem_mode{false};
// Trivial and zeroed: set up at first use, never torn down (exit-time
// shutdown still drops handles).
Sem HMem::hmemsem;

namespace {

// Heap-mode figures the manager reports.
constexpr long kHeapBlocks = 1000;
constexpr long kHeapFreeBlocks = 999;
constexpr long kHeapFreeBytes = 0x4000000;
constexpr long kHeapTotalBytes = 0x4100000;

// Turns a handle back into its block. The handle is the block's own address, as new_block stores
// it.
HMemBlock* block_of(uint64_t h)
{
    return h == HMem::kNone ? nullptr : reinterpret_cast<HMemBlock*>(uintptr_t(h));
}

// Data size for a request: the larger size rounded up to a multiple of 4;
// -1 when it is negative or the block would not fit in the address space.
long block_size(long minimum, long maximum)
{
    long n = minimum > maximum ? minimum : maximum;
    // Example: minimum 5 and maximum 3 give 8, and minimum 10 and maximum 13 give 16. The upper
    // test leaves room for the header and for the +3 of the rounding, so neither can overflow.
    if (n < 0 || n > LONG_MAX - long(sizeof(HMemBlock)) - 3)
        return -1;
    return (n + 3) & ~3L;
}

// A new block under hmemsem; kNone when it cannot be made.
uint64_t new_block(long minimum, long maximum, HMemDestructor destructor, long elements,
                   int64_t locks)
{
    // This must come before the SemLock on hmemsem, which it initialises.
    HMem::InitializeHMemOnce();
    long n = block_size(minimum, maximum);
    if (n < 0)
        return HMem::kNone;
    SemLock lock(HMem::hmemsem);
    void* mem = std::malloc(sizeof(HMemBlock) + size_t(n));
    if (!mem)
        return HMem::kNone;
    HMemBlock* b = static_cast<HMemBlock*>(mem);
    b->area[0] = b->area[1] = 0;
    b->size = uint64_t(n);
    // The handle is the address itself, so block_of recovers the header without any lookup table.
    b->handle = uint64_t(uintptr_t(b));
    // The lock count starts at 0 for a plain HMem and at 1 for an HMemAccess, which owns a lock
    // from the start.
    b->locks = locks;
    b->references = 1;
    b->destructor = destructor;
    b->elements = elements;
    return b->handle;
}

// Adds a reference (and a lock for a view); kNone stays kNone.
uint64_t add_ref(uint64_t h, bool lock_too)
{
    HMemBlock* b = block_of(h);
    // A none handle returns before InitializeHMemOnce and before the semaphore, so copying an
    // empty handle takes no lock.
    if (!b)
        return HMem::kNone;
    HMem::InitializeHMemOnce();
    SemLock lock(HMem::hmemsem);
    ++b->references;
    if (lock_too)
        ++b->locks;
    return h;
}

// Drops a reference (and a lock for a view, never below 0); frees the
// block with the last reference. The destructor runs without hmemsem so it
// may drop references of its own.
void drop_ref(uint64_t h, bool unlock_too)
{
    HMemBlock* b = block_of(h);
    if (!b)
        return;
    HMem::InitializeHMemOnce();
    SemLock lock(HMem::hmemsem);
    if (unlock_too && b->locks > 0)
        --b->locks;
    // This is a post-decrement, so only the caller that held the last reference (count 1) goes on
    // to free the block.
    if (b->references-- != 1)
        return;
    if (HMemDestructor d = b->destructor) {
        b->locks = 1;
        b->references = 1;
        b->destructor = nullptr; // it cannot be freed twice from inside
        int depth = 0;
        // hmemsem is given up around the destructor call and taken back with the same depth before
        // the SemLock scope ends.
        HMem::hmemsem.AutoRelease(depth);
        d(b->data(), b->elements);
        HMem::hmemsem.AutoObtain(depth);
    }
    std::free(b);
}

} // namespace

void HMem::InitializeHMemOnce()
{
    // Once the flag is published this fast path takes no lock. The second check under
    // ms_forbid_sem stops two threads that both saw false from initialising hmemsem twice.
    if (ms_hmem_initialized.load(std::memory_order_acquire))
        return;
    SemLock lock(Sem::ms_forbid_sem);
    if (ms_hmem_initialized.load(std::memory_order_relaxed))
        return;
    hmemsem.Init();
    ms_hmem_AllocMem_mode.store(true);
    ms_hmem_initialized.store(true, std::memory_order_release);
}

// --------------------------------------------------------------------------
// HMem

HMem::HMem(const HMem& other) : h_(add_ref(other.h_, false)) {}
HMem::HMem(const HMemAccess& other) : h_(add_ref(other.h_, false)) {}
HMem::HMem(const HMemUnlocked& other) : h_(add_ref(other.h_, false)) {}
HMem::~HMem() { drop_ref(h_, false); }

HMem& HMem::operator=(const HMemUnlocked& other) { return assign(other); }

HMem& HMem::assign(const HMem& other)
{
    // Both checks return early, so assigning a handle to itself can never drop its only reference.
    if (&other == this || other.h_ == h_)
        return *this; // also none to none: nothing changes
    uint64_t old = h_;
    // The new reference is taken and h_ updated before the old one is dropped, so a destructor run
    // by that drop already sees this object holding its new block.
    h_ = add_ref(other.h_, false);
    drop_ref(old, false);
    return *this;
}

HMem& HMem::assign(const HMemAccess& other)
{
    if (other.h_ == h_)
        return *this;
    uint64_t old = h_;
    h_ = add_ref(other.h_, false);
    drop_ref(old, false);
    return *this;
}

HMem& HMem::assign(const HMemUnlocked& other) { return assign(static_cast<const HMem&>(other)); }

void HMem::transfer(HMem& other)
{
    if (&other == this)
        return;
    uint64_t old = h_;
    h_ = other.h_;
    other.h_ = kNone;
    drop_ref(old, false);
}

// No self check is needed because other is a different type. It is emptied so that its destructor
// drops nothing.
void HMem::transfer(HMemAccess& other)
{
    uint64_t old = h_;
    h_ = other.h_;
    if (HMemBlock* b = block_of(h_)) {
        SemLock lock(hmemsem);
        if (b->locks > 0)
            --b->locks; // the reference moves over, the lock is released
    }
    other.h_ = kNone;
    other.data_ = nullptr;
    drop_ref(old, false);
}

bool HMem::alloc(long size, uint32_t flags, HMemDestructor destructor, long elements)
{
    return alloc_min_max(size, size, flags, destructor, elements);
}

bool HMem::alloc_min_max(long minimum, long maximum, uint32_t, HMemDestructor destructor,
                         long elements)
{
    // The flags are ignored. The old block is dropped first, so when creation fails the object is
    // left empty and false is returned.
    do_free();
    h_ = new_block(minimum, maximum, destructor, elements, 0);
    return h_ != kNone;
}

void HMem::do_free()
{
    uint64_t old = h_;
    h_ = kNone;
    drop_ref(old, false);
}

// Reports the rounded data size, for example 8 after alloc(5). The size and the element count
// never change after new_block, so they are read without hmemsem.
long HMem::size() const
{
    HMemBlock* b = block_of(h_);
    return b ? long(b->size) : 0;
}

long HMem::elements() const
{
    HMemBlock* b = block_of(h_);
    return b ? b->elements : 0;
}

long HMem::refcnt() const
{
    HMemBlock* b = block_of(h_);
    if (!b)
        return 0;
    SemLock lock(hmemsem);
    return long(b->references);
}

long HMem::locks() const
{
    HMemBlock* b = block_of(h_);
    if (!b)
        return 0;
    SemLock lock(hmemsem);
    return long(b->locks);
}

// Returns the data address without taking hmemsem and without adding a lock.
void* HMem::get_address_in_interrupt_but_dont_lock() const
{
    HMemBlock* b = block_of(h_);
    return b ? b->data() : nullptr;
}

// Reports fixed constants rather than measuring the heap. The flags are ignored and null
// out-pointers are skipped.
long HMem::free_memory(long* blocks, long* free_blocks, uint32_t)
{
    InitializeHMemOnce();
    if (blocks)
        *blocks = kHeapBlocks;
    if (free_blocks)
        *free_blocks = kHeapFreeBlocks;
    return kHeapFreeBytes;
}

long HMem::free_memory(uint32_t flags) { return free_memory(nullptr, nullptr, flags); }

long HMem::total_memory(uint32_t)
{
    InitializeHMemOnce();
    return kHeapTotalBytes;
}

// There is nothing to compact in heap mode; this only makes sure the manager is set up.
void HMem::defrag() { InitializeHMemOnce(); }

// --------------------------------------------------------------------------
// HMemAccess

HMemAccess::HMemAccess(long size, uint32_t flags, HMemDestructor destructor, long elements)
{
    alloc(size, flags, destructor, elements);
}

// The new reference comes with a lock, and data_ is cached once.
HMemAccess::HMemAccess(const HMem& other) : h_(add_ref(other.h_, true))
{
    if (HMemBlock* b = block_of(h_))
        data_ = b->data();
}

HMemAccess::HMemAccess(const HMemAccess& other) : h_(add_ref(other.h_, true))
{
    if (HMemBlock* b = block_of(h_))
        data_ = b->data();
}

HMemAccess::HMemAccess(const HMemUnlocked& other)
    : HMemAccess(static_cast<const HMem&>(other))
{
}

HMemAccess::~HMemAccess() { drop_ref(h_, true); }

// There is no self or same-block check. The reference and lock are added before the old ones are
// dropped, so reassigning the block already held takes its counts, for example, from 2 to 3 and
// back to 2, never through zero.
HMemAccess& HMemAccess::assign(const HMem& other)
{
    uint64_t old = h_;
    h_ = add_ref(other.h_, true);
    HMemBlock* b = block_of(h_);
    data_ = b ? b->data() : nullptr;
    drop_ref(old, true);
    return *this;
}

HMemAccess& HMemAccess::assign(const HMemAccess& other)
{
    if (&other == this)
        return *this;
    uint64_t old = h_;
    h_ = add_ref(other.h_, true);
    HMemBlock* b = block_of(h_);
    data_ = b ? b->data() : nullptr;
    drop_ref(old, true);
    return *this;
}

HMemAccess& HMemAccess::assign(const HMemUnlocked& other)
{
    return assign(static_cast<const HMem&>(other));
}

// The reference of the HMem is taken over unchanged, and one lock is added under hmemsem because a
// view holds a lock.
void HMemAccess::transfer(HMem& other)
{
    uint64_t old = h_;
    h_ = other.h_;
    other.h_ = HMem::kNone;
    HMemBlock* b = block_of(h_);
    if (b) {
        SemLock lock(HMem::hmemsem);
        ++b->locks;
    }
    data_ = b ? b->data() : nullptr;
    drop_ref(old, true);
}

// The reference, the lock and the cached pointer all move together, so no count changes.
void HMemAccess::transfer(HMemAccess& other)
{
    if (&other == this)
        return;
    uint64_t old = h_;
    h_ = other.h_;
    data_ = other.data_;
    other.h_ = HMem::kNone;
    other.data_ = nullptr;
    drop_ref(old, true);
}

void* HMemAccess::alloc(long size, uint32_t flags, HMemDestructor destructor, long elements)
{
    return alloc_min_max(size, size, flags, destructor, elements);
}

void* HMemAccess::alloc_min_max(long minimum, long maximum, uint32_t, HMemDestructor destructor,
                                long elements)
{
    do_free();
    // The block is made with one lock. data_ is null when the block could not be made, and alloc
    // returns data_.
    h_ = new_block(minimum, maximum, destructor, elements, 1);
    HMemBlock* b = block_of(h_);
    data_ = b ? b->data() : nullptr;
    return data_;
}

void HMemAccess::do_free()
{
    uint64_t old = h_;
    h_ = HMem::kNone;
    data_ = nullptr;
    drop_ref(old, true);
}

// Only initialises the manager, and always reports false.
bool HMem::init_vor_constructors(void*, long)
{
    InitializeHMemOnce();
    return false;
}
