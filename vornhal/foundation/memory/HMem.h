#pragma once
// Handle memory: reference-counted blocks with a size, an element count and
// an optional destructor. HMem is a plain reference; HMemAccess also keeps
// the block locked and its data address at hand. The library runs in heap
// mode: every block is one heap allocation and its handle is its address.

#include "Sem.h"

#include <cstdint>

// Runs over a block's elements before the block is freed.
typedef void (*HMemDestructor)(void* data, long elements);

// Allocation flag: in handle-table mode the block may also come from the
// system area. Heap mode ignores the flags.
constexpr uint32_t HMEM_SYSTEM = 0x1;

class HMemAccess;
class HMemUnlocked;

// Header in front of every block's data.
struct HMemBlock {
    // Bookkeeping of the handle-table mode, 0 in heap mode: the block's
    // length in its area, and its area number and in-use bit.
    uint64_t area[2];
    uint64_t size;   // data bytes
    uint64_t handle; // the block's own handle
    int64_t locks;   // HMemAccess views
    int64_t references;
    HMemDestructor destructor;
    long elements;

    void* data() { return this + 1; }
};

class HMem {
  public:
    static constexpr uint64_t kNone = ~uint64_t(0);

    HMem() = default;
    HMem(const HMem& other);
    HMem(const HMemAccess& other);
    HMem(const HMemUnlocked& other);
    ~HMem();

    HMem& operator=(const HMem& other) { return assign(other); }
    HMem& operator=(const HMemAccess& other) { return assign(other); }
    HMem& operator=(const HMemUnlocked& other);

    HMem& assign(const HMem& other);
    HMem& assign(const HMemAccess& other);
    HMem& assign(const HMemUnlocked& other);

    // Move the other's reference into this holder; the other becomes none.
    void transfer(HMem& other);
    void transfer(HMemAccess& other);

    // Drop the old block and make a new one (references 1, locks 0). A
    // negative or unrepresentable size, or no memory, gives false and none.
    bool alloc(long size, uint32_t flags = 0, HMemDestructor destructor = nullptr,
               long elements = 0);
    bool alloc_min_max(long minimum, long maximum, uint32_t flags = 0,
                       HMemDestructor destructor = nullptr, long elements = 0);
    void do_free();

    long size() const;
    long elements() const;
    long refcnt() const;
    long locks() const;
    void* get_address_in_interrupt_but_dont_lock() const;

    uint64_t handle() const { return h_; }
    bool is_none() const { return h_ == kNone; }

    static long free_memory(long* blocks, long* free_blocks, uint32_t flags);
    static long free_memory(uint32_t flags);
    static long total_memory(uint32_t flags);
    static void defrag();
    // Sets the manager up in handle-table mode over a caller's pool (area 0)
    // and the static system pool (area 1); handles then index a two-level
    // table and unlocked blocks may move when areas are compacted. Only
    // before any other use; false (and heap mode stays) otherwise.
    static bool init_vor_constructors(void* pool, long pool_size);

    static void InitializeHMemOnce();

    static std::atomic<bool> ms_hmem_initialized;
    static std::atomic<bool> ms_hmem_AllocMem_mode; // true: heap mode
    static Sem hmemsem;

  protected:
    friend class HMemAccess;
    uint64_t h_ = kNone;
};

// Behaves exactly as an HMem when copied from or assigned.
class HMemUnlocked : public HMem {
  public:
    HMemUnlocked() = default;
    HMemUnlocked(const HMem& other) : HMem(other) {}
};

class HMemAccess {
  public:
    HMemAccess() = default;
    HMemAccess(long size, uint32_t flags, HMemDestructor destructor, long elements);
    HMemAccess(const HMem& other);
    HMemAccess(const HMemAccess& other);
    HMemAccess(const HMemUnlocked& other);
    ~HMemAccess();

    HMemAccess& operator=(const HMemAccess& other) { return assign(other); }
    HMemAccess& operator=(const HMem& other) { return assign(other); }

    HMemAccess& assign(const HMem& other);
    HMemAccess& assign(const HMemAccess& other);
    HMemAccess& assign(const HMemUnlocked& other);

    void transfer(HMem& other);
    void transfer(HMemAccess& other);

    // Drop the old view and make a new block (references 1, locks 1);
    // the data address, or null on failure.
    void* alloc(long size, uint32_t flags = 0, HMemDestructor destructor = nullptr,
                long elements = 0);
    void* alloc_min_max(long minimum, long maximum, uint32_t flags = 0,
                        HMemDestructor destructor = nullptr, long elements = 0);
    void do_free();

    void* address() const { return data_; }
    uint64_t handle() const { return h_; }
    bool is_none() const { return h_ == HMem::kNone; }

  private:
    friend class HMem;
    uint64_t h_ = HMem::kNone;
    void* data_ = nullptr;
};
