#include "HMem.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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

// Handle-table mode: handles are (level-1 index << 10) | level-2 index.
constexpr int kTableBits = 10;
constexpr uint64_t kTableSize = 1u << kTableBits;
constexpr size_t kSystemPoolSize = 64 * 1024;
constexpr uint64_t kBlockAlign = 16;
constexpr uint64_t kUsedBit = 1;

// Allocation takes the upper end of the highest free block that fits, so
// compaction gathers the blocks at the top and the free space below.
constexpr bool hmem_topdown = true;

uint64_t round_up(uint64_t n, uint64_t to) {
    return (n + to - 1) & ~(to - 1);
}

// One memory area of the handle-table mode: a chain of adjacent blocks,
// each starting with an HMemBlock header whose area[0] is its length.
class HMemArea {
  public:
    void init(void* pool, uint64_t size, uint64_t number) {
        uintptr_t b = round_up(uintptr_t(pool), kBlockAlign);
        uintptr_t e = (uintptr_t(pool) + size) & ~uintptr_t(kBlockAlign - 1);
        begin_ = reinterpret_cast<unsigned char*>(b);
        end_ = e > b ? reinterpret_cast<unsigned char*>(e) : begin_;
        number_ = number;
        if (uint64_t(end_ - begin_) >= sizeof(HMemBlock))
            make_free(begin_, uint64_t(end_ - begin_));
        else
            end_ = begin_;
    }

    HMemBlock* alloc(uint64_t len) {
        HMemBlock* best = nullptr;
        for (HMemBlock* b = first(); b; b = next(b))
            if (!used(b) && b->area[0] >= len) {
                best = b;
                if (!hmem_topdown) break;
            }
        if (!best) return nullptr;
        uint64_t rest = best->area[0] - len;
        HMemBlock* nb = best;
        if (rest >= sizeof(HMemBlock)) {
            best->area[0] = rest;
            nb = reinterpret_cast<HMemBlock*>(reinterpret_cast<unsigned char*>(best) + rest);
            nb->area[0] = len;
        }
        nb->area[1] = (number_ << 1) | kUsedBit;
        return nb;
    }

    void release(HMemBlock* b) {
        b->area[1] = number_ << 1;
        HMemBlock* n = next(b);
        if (n && !used(n)) b->area[0] += n->area[0];
        HMemBlock* prev = nullptr;
        for (HMemBlock* p = first(); p && p != b; p = next(p))
            prev = p;
        if (prev && !used(prev)) prev->area[0] += b->area[0];
    }

    // Moves unlocked blocks to the top of the area, closing the gaps
    // between them; locked blocks stay. relocate(block) updates the table.
    template <typename Relocate> void defrag(Relocate relocate) {
        std::vector<HMemBlock*> blocks;
        for (HMemBlock* b = first(); b; b = next(b))
            blocks.push_back(b);
        std::vector<std::pair<unsigned char*, uint64_t>> placed; // descending
        unsigned char* cursor = end_;
        for (size_t i = blocks.size(); i-- > 0;) {
            HMemBlock* b = blocks[i];
            if (!used(b)) continue;
            uint64_t len = b->area[0];
            unsigned char* at = reinterpret_cast<unsigned char*>(b);
            if (b->locks == 0) {
                unsigned char* to = cursor - len;
                if (to != at) {
                    std::memmove(to, at, len);
                    relocate(reinterpret_cast<HMemBlock*>(to));
                }
                at = to;
            }
            placed.push_back({at, len});
            cursor = at;
        }
        // Rebuild the free blocks in the gaps.
        unsigned char* pos = begin_;
        for (size_t i = placed.size(); i-- > 0;) {
            if (placed[i].first > pos) make_free(pos, uint64_t(placed[i].first - pos));
            pos = placed[i].first + placed[i].second;
        }
        if (pos < end_) make_free(pos, uint64_t(end_ - pos));
    }

    uint64_t largest_free() const {
        uint64_t best = 0;
        for (HMemBlock* b = first(); b; b = next(b))
            if (!used(b) && b->area[0] > best) best = b->area[0];
        return best;
    }

    // Compacts only when no free block is large enough but the free space
    // in total would be.
    template <typename Relocate> void defrag_hmem_cond(uint64_t len, Relocate relocate) {
        if (largest_free() < len && free_bytes() >= len) defrag(relocate);
    }

    uint64_t free_bytes() const {
        uint64_t n = 0;
        for (HMemBlock* b = first(); b; b = next(b))
            if (!used(b)) n += b->area[0];
        return n;
    }
    void count(long& blocks, long& free_blocks) const {
        for (HMemBlock* b = first(); b; b = next(b)) {
            ++blocks;
            if (!used(b)) ++free_blocks;
        }
    }
    uint64_t size() const { return uint64_t(end_ - begin_); }

  private:
    static bool used(const HMemBlock* b) { return b->area[1] & kUsedBit; }
    HMemBlock* first() const {
        return begin_ < end_ ? reinterpret_cast<HMemBlock*>(begin_) : nullptr;
    }
    HMemBlock* next(HMemBlock* b) const {
        unsigned char* n = reinterpret_cast<unsigned char*>(b) + b->area[0];
        return n < end_ ? reinterpret_cast<HMemBlock*>(n) : nullptr;
    }
    void make_free(unsigned char* at, uint64_t len) {
        HMemBlock* b = reinterpret_cast<HMemBlock*>(at);
        std::memset(static_cast<void*>(b), 0, sizeof(HMemBlock));
        b->area[0] = len;
        b->area[1] = number_ << 1;
    }

    unsigned char* begin_ = nullptr;
    unsigned char* end_ = nullptr;
    uint64_t number_ = 0;
};

// Handle-table state, guarded by hmemsem.
alignas(16) unsigned char hmem_system_pool[kSystemPoolSize];
HMemBlock** hmem_lvl1_tab[kTableSize];
HMemArea g_areas[2];

bool table_mode() {
    return !HMem::ms_hmem_AllocMem_mode.load(std::memory_order_relaxed);
}

void relocate(HMemBlock* moved) {
    hmem_lvl1_tab[moved->handle >> kTableBits][moved->handle & (kTableSize - 1)] = moved;
}

// The block a handle names, or null. Under hmemsem in table mode.
HMemBlock* block_of(uint64_t h) {
    if (h == HMem::kNone) return nullptr;
    if (!table_mode()) return reinterpret_cast<HMemBlock*>(uintptr_t(h));
    if ((h >> kTableBits) >= kTableSize) return nullptr;
    HMemBlock** level2 = hmem_lvl1_tab[h >> kTableBits];
    return level2 ? level2[h & (kTableSize - 1)] : nullptr;
}

// A free handle slot, making a level-2 table in the system area when
// needed; kNone when there is none.
uint64_t free_handle() {
    for (uint64_t i = 0; i < kTableSize; ++i) {
        if (!hmem_lvl1_tab[i]) {
            uint64_t len =
                round_up(sizeof(HMemBlock) + kTableSize * sizeof(HMemBlock*), kBlockAlign);
            HMemBlock* t = g_areas[1].alloc(len);
            if (!t) return HMem::kNone;
            t->handle = HMem::kNone;
            t->locks = 1; // tables never move
            t->references = 1;
            t->destructor = nullptr;
            t->elements = long(kTableSize);
            t->size = kTableSize * sizeof(HMemBlock*);
            hmem_lvl1_tab[i] = static_cast<HMemBlock**>(t->data());
            std::memset(hmem_lvl1_tab[i], 0, kTableSize * sizeof(HMemBlock*));
        }
        for (uint64_t j = 0; j < kTableSize; ++j)
            if (!hmem_lvl1_tab[i][j]) return (i << kTableBits) | j;
    }
    return HMem::kNone;
}

HMemBlock* table_alloc(uint64_t len, uint32_t flags) {
    for (int a = 0; a < ((flags & HMEM_SYSTEM) ? 2 : 1); ++a) {
        HMemBlock* b = g_areas[a].alloc(len);
        if (!b) {
            g_areas[a].defrag_hmem_cond(len, relocate);
            b = g_areas[a].alloc(len);
        }
        if (b) return b;
    }
    return nullptr;
}

void release_block(HMemBlock* b) {
    if (!table_mode()) {
        std::free(b);
        return;
    }
    hmem_lvl1_tab[b->handle >> kTableBits][b->handle & (kTableSize - 1)] = nullptr;
    g_areas[(b->area[1] >> 1) & 1].release(b);
}

// Data size for a request: the larger size rounded up to a multiple of 4;
// -1 when it is negative or the block would not fit in the address space.
long block_size(long minimum, long maximum) {
    long n = minimum > maximum ? minimum : maximum;
    if (n < 0 || n > LONG_MAX - long(sizeof(HMemBlock)) - long(kBlockAlign)) return -1;
    return (n + 3) & ~3L;
}

// A new block; kNone when it cannot be made.
uint64_t new_block(long minimum, long maximum, uint32_t flags, HMemDestructor destructor,
                   long elements, int64_t locks) {
    HMem::InitializeHMemOnce();
    long n = block_size(minimum, maximum);
    if (n < 0) return HMem::kNone;
    SemLock lock(HMem::hmemsem);
    HMemBlock* b;
    uint64_t h;
    if (table_mode()) {
        h = free_handle();
        if (h == HMem::kNone) return HMem::kNone;
        b = table_alloc(round_up(sizeof(HMemBlock) + uint64_t(n), kBlockAlign), flags);
        if (!b) return HMem::kNone;
        hmem_lvl1_tab[h >> kTableBits][h & (kTableSize - 1)] = b;
    } else {
        void* mem = std::malloc(sizeof(HMemBlock) + size_t(n));
        if (!mem) return HMem::kNone;
        b = static_cast<HMemBlock*>(mem);
        b->area[0] = b->area[1] = 0;
        h = uint64_t(uintptr_t(b));
    }
    b->size = uint64_t(n);
    b->handle = h;
    b->locks = locks;
    b->references = 1;
    b->destructor = destructor;
    b->elements = elements;
    return h;
}

// Adds a reference (and a lock for a view); a handle that names no block
// gives kNone. data receives the block's data address.
uint64_t add_ref(uint64_t h, bool lock_too, void** data = nullptr) {
    if (data) *data = nullptr;
    if (h == HMem::kNone) return HMem::kNone;
    HMem::InitializeHMemOnce();
    SemLock lock(HMem::hmemsem);
    HMemBlock* b = block_of(h);
    if (!b) return HMem::kNone;
    ++b->references;
    if (lock_too) ++b->locks;
    if (data) *data = b->data();
    return h;
}

// Adds or removes one lock without touching references; the data address.
void* change_lock(uint64_t h, int delta) {
    if (h == HMem::kNone) return nullptr;
    SemLock lock(HMem::hmemsem);
    HMemBlock* b = block_of(h);
    if (!b) return nullptr;
    if (delta > 0)
        ++b->locks;
    else if (delta < 0 && b->locks > 0)
        --b->locks;
    return b->data();
}

// Drops a reference (and a lock for a view, never below 0); frees the
// block with the last reference. The destructor runs without hmemsem so it
// may drop references of its own.
void drop_ref(uint64_t h, bool unlock_too) {
    if (h == HMem::kNone) return;
    HMem::InitializeHMemOnce();
    SemLock lock(HMem::hmemsem);
    HMemBlock* b = block_of(h);
    if (!b) return;
    if (unlock_too && b->locks > 0) --b->locks;
    if (b->references-- != 1) return;
    if (HMemDestructor d = b->destructor) {
        b->locks = 1; // also keeps it in place in the table mode
        b->references = 1;
        b->destructor = nullptr; // it cannot be freed twice from inside
        int depth = 0;
        HMem::hmemsem.AutoRelease(depth);
        d(b->data(), b->elements);
        HMem::hmemsem.AutoObtain(depth);
    }
    release_block(b);
}

// A field of the block, read under hmemsem; 0 for none.
template <typename Get> long read_block(uint64_t h, Get get) {
    if (h == HMem::kNone) return 0;
    HMem::InitializeHMemOnce();
    SemLock lock(HMem::hmemsem);
    HMemBlock* b = block_of(h);
    return b ? long(get(b)) : 0;
}

} // namespace

void HMem::InitializeHMemOnce() {
    if (ms_hmem_initialized.load(std::memory_order_acquire)) return;
    SemLock lock(Sem::ms_forbid_sem);
    if (ms_hmem_initialized.load(std::memory_order_relaxed)) return;
    hmemsem.Init();
    ms_hmem_AllocMem_mode.store(true);
    ms_hmem_initialized.store(true, std::memory_order_release);
}

bool HMem::init_vor_constructors(void* pool, long pool_size) {
    if (ms_hmem_initialized.load(std::memory_order_acquire) || !pool ||
        pool_size < long(sizeof(HMemBlock)))
        return false;
    SemLock lock(Sem::ms_forbid_sem);
    if (ms_hmem_initialized.load(std::memory_order_relaxed)) return false;
    hmemsem.Init();
    g_areas[0].init(pool, uint64_t(pool_size), 0);
    g_areas[1].init(hmem_system_pool, sizeof hmem_system_pool, 1);
    ms_hmem_AllocMem_mode.store(false);
    ms_hmem_initialized.store(true, std::memory_order_release);
    return true;
}

// --------------------------------------------------------------------------
// HMem

HMem::HMem(const HMem& other) : h_(add_ref(other.h_, false)) {}
HMem::HMem(const HMemAccess& other) : h_(add_ref(other.h_, false)) {}
HMem::HMem(const HMemUnlocked& other) : h_(add_ref(other.h_, false)) {}
HMem::~HMem() {
    drop_ref(h_, false);
}

HMem& HMem::operator=(const HMemUnlocked& other) {
    return assign(other);
}

HMem& HMem::assign(const HMem& other) {
    if (&other == this || other.h_ == h_) return *this; // also none to none: nothing changes
    uint64_t old = h_;
    h_ = add_ref(other.h_, false);
    drop_ref(old, false);
    return *this;
}

HMem& HMem::assign(const HMemAccess& other) {
    if (other.h_ == h_) return *this;
    uint64_t old = h_;
    h_ = add_ref(other.h_, false);
    drop_ref(old, false);
    return *this;
}

HMem& HMem::assign(const HMemUnlocked& other) {
    return assign(static_cast<const HMem&>(other));
}

void HMem::transfer(HMem& other) {
    if (&other == this) return;
    uint64_t old = h_;
    h_ = other.h_;
    other.h_ = kNone;
    drop_ref(old, false);
}

void HMem::transfer(HMemAccess& other) {
    uint64_t old = h_;
    h_ = other.h_;
    change_lock(h_, -1); // the reference moves over, the lock is released
    other.h_ = kNone;
    other.data_ = nullptr;
    drop_ref(old, false);
}

bool HMem::alloc(long size, uint32_t flags, HMemDestructor destructor, long elements) {
    return alloc_min_max(size, size, flags, destructor, elements);
}

bool HMem::alloc_min_max(long minimum, long maximum, uint32_t flags, HMemDestructor destructor,
                         long elements) {
    do_free();
    h_ = new_block(minimum, maximum, flags, destructor, elements, 0);
    return h_ != kNone;
}

void HMem::do_free() {
    uint64_t old = h_;
    h_ = kNone;
    drop_ref(old, false);
}

long HMem::size() const {
    return read_block(h_, [](HMemBlock* b) { return b->size; });
}

long HMem::elements() const {
    return read_block(h_, [](HMemBlock* b) { return b->elements; });
}

long HMem::refcnt() const {
    return read_block(h_, [](HMemBlock* b) { return b->references; });
}

long HMem::locks() const {
    return read_block(h_, [](HMemBlock* b) { return b->locks; });
}

void* HMem::get_address_in_interrupt_but_dont_lock() const {
    if (h_ == kNone) return nullptr;
    InitializeHMemOnce();
    SemLock lock(hmemsem);
    HMemBlock* b = block_of(h_);
    return b ? b->data() : nullptr;
}

long HMem::free_memory(long* blocks, long* free_blocks, uint32_t flags) {
    InitializeHMemOnce();
    long n = kHeapBlocks, nfree = kHeapFreeBlocks, bytes = kHeapFreeBytes;
    if (table_mode()) {
        SemLock lock(hmemsem);
        n = nfree = 0;
        uint64_t free_total = 0;
        for (int a = 0; a < ((flags & HMEM_SYSTEM) ? 2 : 1); ++a) {
            g_areas[a].count(n, nfree);
            free_total += g_areas[a].free_bytes();
        }
        bytes = long(free_total);
    }
    if (blocks) *blocks = n;
    if (free_blocks) *free_blocks = nfree;
    return bytes;
}

long HMem::free_memory(uint32_t flags) {
    return free_memory(nullptr, nullptr, flags);
}

long HMem::total_memory(uint32_t flags) {
    InitializeHMemOnce();
    if (!table_mode()) return kHeapTotalBytes;
    SemLock lock(hmemsem);
    return long(g_areas[0].size() + ((flags & HMEM_SYSTEM) ? g_areas[1].size() : 0));
}

void HMem::defrag() {
    InitializeHMemOnce();
    if (!table_mode()) return;
    SemLock lock(hmemsem);
    g_areas[0].defrag(relocate);
    g_areas[1].defrag(relocate);
}

// --------------------------------------------------------------------------
// HMemAccess

HMemAccess::HMemAccess(long size, uint32_t flags, HMemDestructor destructor, long elements) {
    alloc(size, flags, destructor, elements);
}

// The data address is filled in the body: a member initialiser would run
// before data_'s own default initialiser and be overwritten.
HMemAccess::HMemAccess(const HMem& other) {
    h_ = add_ref(other.h_, true, &data_);
}

HMemAccess::HMemAccess(const HMemAccess& other) {
    h_ = add_ref(other.h_, true, &data_);
}

HMemAccess::HMemAccess(const HMemUnlocked& other) : HMemAccess(static_cast<const HMem&>(other)) {}

HMemAccess::~HMemAccess() {
    drop_ref(h_, true);
}

HMemAccess& HMemAccess::assign(const HMem& other) {
    uint64_t old = h_;
    h_ = add_ref(other.h_, true, &data_);
    drop_ref(old, true);
    return *this;
}

HMemAccess& HMemAccess::assign(const HMemAccess& other) {
    if (&other == this) return *this;
    uint64_t old = h_;
    h_ = add_ref(other.h_, true, &data_);
    drop_ref(old, true);
    return *this;
}

HMemAccess& HMemAccess::assign(const HMemUnlocked& other) {
    return assign(static_cast<const HMem&>(other));
}

void HMemAccess::transfer(HMem& other) {
    uint64_t old = h_;
    h_ = other.h_;
    other.h_ = HMem::kNone;
    data_ = change_lock(h_, +1);
    drop_ref(old, true);
}

void HMemAccess::transfer(HMemAccess& other) {
    if (&other == this) return;
    uint64_t old = h_;
    h_ = other.h_;
    data_ = other.data_;
    other.h_ = HMem::kNone;
    other.data_ = nullptr;
    drop_ref(old, true);
}

void* HMemAccess::alloc(long size, uint32_t flags, HMemDestructor destructor, long elements) {
    return alloc_min_max(size, size, flags, destructor, elements);
}

void* HMemAccess::alloc_min_max(long minimum, long maximum, uint32_t flags,
                                HMemDestructor destructor, long elements) {
    do_free();
    h_ = new_block(minimum, maximum, flags, destructor, elements, 1);
    data_ = h_ == HMem::kNone ? nullptr : change_lock(h_, 0);
    return data_;
}

void HMemAccess::do_free() {
    uint64_t old = h_;
    h_ = HMem::kNone;
    data_ = nullptr;
    drop_ref(old, true);
}
