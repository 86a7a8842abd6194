#pragma once
// Counted blocks: one allocation holding a small header (reference count,
// element count, element destructor) followed by the elements. Handles hold
// the address of the first element and step back to reach the header.
//
// AMem is a counted reference to such a block (a single object or an
// array); AMemB adds newa, which makes an array block; AMemU is a pure tag
// for the list templates.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "VxAssert.h"
#include "task_std.h"

// Called once with the first element and the element count when the last
// reference to a block goes; null when the elements need no destruction.
typedef void (*VxElementDestructor)(void* first, int64_t count);

struct VxBlockHeader {
    // The reference count is a 64-bit word of which only the low half is
    // ever changed (atomically); the high half stays 0.
    LONG refs;
    LONG refs_high;
    int64_t count;
    VxElementDestructor destructor;
};
static_assert(sizeof(VxBlockHeader) == 3 * sizeof(uint64_t), "three 64-bit header words");

// Makes a block for n elements of elem_size bytes plus extra trailing bytes,
// rounded up to whole 64-bit words and zero-filled, with reference count 1.
// Returns the first element's address, or null when n is negative, the size
// overflows, or no memory is left. Never throws.
void* vx_block_alloc(int64_t n, size_t elem_size, size_t extra_bytes,
                     VxElementDestructor destructor);
// Frees a block whose elements were never constructed (no destructor runs).
void vx_block_free_raw(void* first);
void vx_block_add_ref(void* first);
// Drops one reference; the last one runs the destructor and frees the block.
void vx_block_release(void* first);

inline VxBlockHeader* vx_block_header(const void* first) {
    return reinterpret_cast<VxBlockHeader*>(const_cast<char*>(static_cast<const char*>(first)) -
                                            sizeof(VxBlockHeader));
}

// Destroys n elements from the last to the first.
template <class T> void destruct(T* first, int64_t n) {
    for (int64_t i = n - 1; i >= 0; --i)
        first[i].~T();
}
// Text and byte buffers need nothing.
inline void destruct(unsigned char*, int64_t) {}
inline void destruct(unsigned short*, int64_t) {}

template <class T> void vx_destruct_thunk(void* first, int64_t n) {
    destruct(static_cast<T*>(first), n);
}
// The destructor stored in every block made for T.
template <class T> constexpr VxElementDestructor vx_element_destructor() {
    return std::is_trivially_destructible<T>::value ? nullptr : &vx_destruct_thunk<T>;
}

template <class T> class AMem {
  public:
    AMem() noexcept = default;
    AMem(const AMem& other) noexcept : p_(other.p_) {
        if (p_) vx_block_add_ref(p_);
    }
    AMem(AMem&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    // A handle to a derived object seen as its base; the base must sit at the
    // start of the object, since the header is found from this address.
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    AMem(const AMem<U>& other) noexcept : p_(other.get()) {
        VX_ASSERT(static_cast<const void*>(p_) == static_cast<const void*>(other.get()));
        if (p_) vx_block_add_ref(p_);
    }
    ~AMem() { release(); }

    AMem& operator=(const AMem& other) noexcept {
        if (p_ != other.p_) {
            T* old = p_;
            if (other.p_) vx_block_add_ref(other.p_);
            p_ = other.p_;
            if (old) vx_block_release(old);
        }
        return *this;
    }
    AMem& operator=(AMem&& other) noexcept {
        if (this != &other) {
            T* old = p_;
            p_ = other.p_;
            other.p_ = nullptr;
            if (old) vx_block_release(old);
        }
        return *this;
    }

    // Takes over a reference the caller already owns (for example a block
    // just made with a count of 1).
    static AMem adopt(T* first) noexcept {
        AMem m;
        m.p_ = first;
        return m;
    }

    // Makes a block holding one T built from args, with extra_bytes of zeroed
    // trailing room behind it; an empty handle when no memory is left.
    template <class U = T, class... Args>
    static AMem NewWithExtra(size_t extra_bytes, Args&&... args) {
        static_assert(std::is_base_of<T, U>::value || std::is_same<T, U>::value, "U must be a T");
        static_assert(alignof(U) <= alignof(uint64_t), "elements follow a header of 64-bit words");
        void* mem = vx_block_alloc(1, sizeof(U), extra_bytes, vx_element_destructor<U>());
        if (!mem) return AMem();
        U* obj;
        try {
            obj = new (mem) U(std::forward<Args>(args)...);
        } catch (...) {
            vx_block_free_raw(mem);
            throw;
        }
        VX_ASSERT(static_cast<void*>(static_cast<T*>(obj)) == mem);
        return adopt(obj);
    }
    template <class U = T, class... Args> static AMem New(Args&&... args) {
        return NewWithExtra<U>(0, std::forward<Args>(args)...);
    }

    void release() noexcept {
        if (p_) {
            T* old = p_;
            p_ = nullptr;
            vx_block_release(old);
        }
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    T& operator[](int64_t i) const noexcept { return p_[i]; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    bool operator==(const AMem& o) const noexcept { return p_ == o.p_; }
    bool operator!=(const AMem& o) const noexcept { return p_ != o.p_; }

    // Element count of the block, 0 without one.
    int64_t elements() const noexcept { return p_ ? vx_block_header(p_)->count : 0; }
    // Current reference count, 0 without a block (for diagnostics and tests).
    LONG refcnt() const noexcept {
        return p_ ? __atomic_load_n(&vx_block_header(p_)->refs, __ATOMIC_ACQUIRE) : 0;
    }

  protected:
    T* p_ = nullptr;
};

template <class T> class AMemB : public AMem<T> {
  public:
    using AMem<T>::AMem;
    AMemB() noexcept = default;
    AMemB(const AMem<T>& other) noexcept : AMem<T>(other) {}

    // Drops the current block and makes a new one of n default-constructed
    // elements (first to last). Returns the first element, or null when n is
    // below 1 or no memory is left (the holder is then empty). The second
    // argument has no effect.
    T* newa(int64_t n, unsigned = 0) {
        static_assert(alignof(T) <= alignof(uint64_t), "elements follow a header of 64-bit words");
        this->release();
        if (n < 1) return nullptr;
        void* mem = vx_block_alloc(n, sizeof(T), 0, vx_element_destructor<T>());
        if (!mem) return nullptr;
        T* first = static_cast<T*>(mem);
        int64_t built = 0;
        try {
            for (; built < n; ++built)
                new (first + built) T();
        } catch (...) {
            destruct(first, built);
            vx_block_free_raw(mem);
            throw;
        }
        this->p_ = first;
        return first;
    }
};

// Tag argument of the list templates; no operations of its own.
template <class T> class AMemU {};
