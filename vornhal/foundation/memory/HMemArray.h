#pragma once
// Storage and access parameters of a GArray whose elements live in handle
// memory: HMemT holds the block, HMemA is the locked view an iterator keeps.
//   GArray<T, HMemT<T>, HMemA<T>>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "AMem.h"
#include "HMem.h"

template <class T> void vx_hmem_array_destruct(void* first, long n) {
    destruct(static_cast<T*>(first), static_cast<int64_t>(n));
}

template <class T> class HMemT {
  public:
    HMemT() = default;

    // Drops the current block and makes one of n elements in their default
    // (zero) state, with destruct for T as its element destructor. Null when
    // n < 1, the size does not fit, or no memory is left.
    T* newa(int64_t n, unsigned = 0) {
        h_.do_free();
        if (n < 1 || static_cast<uint64_t>(n) > static_cast<uint64_t>(LONG_MAX) / sizeof(T))
            return nullptr;
        long bytes = static_cast<long>(n * static_cast<int64_t>(sizeof(T)));
        if (!h_.alloc(bytes, 0, &vx_hmem_array_destruct<T>, static_cast<long>(n))) return nullptr;
        T* first = get();
        std::memset(static_cast<void*>(first), 0, static_cast<size_t>(bytes));
        for (int64_t i = 0; i < n; ++i)
            new (first + i) T();
        return first;
    }
    // Blocks never move in heap mode, so the address stays valid while a
    // reference is held.
    T* get() const noexcept { return static_cast<T*>(h_.get_address_in_interrupt_but_dont_lock()); }
    void release() { h_.do_free(); }
    const HMem& hmem() const noexcept { return h_; }
    explicit operator bool() const noexcept { return get() != nullptr; }

  private:
    HMem h_;
};

template <class T> class HMemA {
  public:
    HMemA() = default;
    HMemA(const HMemT<T>& storage) : a_(storage.hmem()) {}
    T* get() const noexcept { return static_cast<T*>(a_.address()); }
    void release() { a_.do_free(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

  private:
    HMemAccess a_;
};
