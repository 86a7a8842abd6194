#pragma once
// GArray: the library's dynamic array over a counted block, with its
// iterator GArrayItor and the quicksort template QSort.
//
// Storage B holds the block and makes new ones (newa); access A is the
// plain counted reference an iterator keeps. Elements from count to
// capacity - 1 are constructed objects too (default values or whatever a
// larger count left in them).
//
// Truth values are 16-bit: -1 for success, 0 for failure.

#include <climits>
#include <cstdint>
#include <optional>

#include "AMem.h"

template <class T, class B = AMemB<T>, class A = AMem<T>> class GArray;

template <class T, class B = AMemB<T>, class A = AMem<T>> class GArrayItor {
  public:
    GArrayItor() noexcept = default;
    // At the start of the array; invalid when the array has no elements.
    explicit GArrayItor(const GArray<T, B, A>& array) { SetToStart(array); }
    // At element index (which may be the count: one past the last element),
    // counting to the array's current count.
    GArrayItor(const GArray<T, B, A>& array, int index)
        : block_(array.block_), cur_(array.block_.get() ? array.block_.get() + index : nullptr),
          index_(index), count_(static_cast<int32_t>(array.count_)) {}

    void SetToStart(const GArray<T, B, A>& array) {
        if (array.count_ < 1) {
            Invalidate();
            return;
        }
        block_ = A(array.block_);
        cur_ = block_.get();
        index_ = 0;
        count_ = static_cast<int32_t>(array.count_);
    }

    // Next element; after the last one the iterator lets go of its block.
    GArrayItor& operator++() {
        if (!cur_) return *this;
        ++cur_;
        ++index_;
        if (index_ >= count_) Invalidate();
        return *this;
    }

    void Invalidate() noexcept {
        block_.release();
        cur_ = nullptr;
        index_ = 0;
        count_ = 0;
    }

    bool Valid() const noexcept { return cur_ != nullptr; }
    explicit operator bool() const noexcept { return Valid(); }
    T& operator*() const noexcept { return *cur_; }
    T* operator->() const noexcept { return cur_; }
    T* Current() const noexcept { return cur_; }
    int Index() const noexcept { return index_; }
    int Count() const noexcept { return count_; }
    const A& Block() const noexcept { return block_; }

  private:
    friend class GArray<T, B, A>;
    A block_;
    T* cur_ = nullptr;
    int32_t index_ = 0;
    int32_t count_ = 0;
};

template <class T, class B, class A> class GArray {
  public:
    GArray() noexcept = default;
    GArray(const GArray& other) { *this = other; }
    ~GArray() = default; // the block releases itself

    // Sets the count to n; see the class comment for what stays in the
    // block. Fails (leaving the array as it was) only when no block can be
    // made.
    short size_to(int n) {
        if (reserve_ < 0) reserve_ = 0;
        if (n <= 0) {
            block_.release();
            capacity_ = 0;
            count_ = 0;
            return -1;
        }
        if (capacity_ >= n && capacity_ - n <= reserve_) {
            count_ = n;
            return -1;
        }
        // (reserve + 1) / 2 without overflowing for the largest reserve.
        int64_t c = static_cast<int64_t>(n) + reserve_ / 2 + (reserve_ & 1);
        if (c < reserve_) c = reserve_;
        B fresh;
        T* first = fresh.newa(c, 0);
        if (!first) return 0;
        A old(block_); // keeps the old block alive while its elements are copied
        int64_t keep = count_ < n ? count_ : n;
        if (old.get()) copy_down(old.get(), first, static_cast<int>(keep));
        block_ = fresh;
        capacity_ = c;
        count_ = n;
        return -1;
    }

    // Element-wise copy; the two arrays never share a block.
    GArray& operator=(const GArray& other) {
        if (this == &other) return *this;
        int64_t saved_reserve = reserve_;
        reserve_ = 0;
        if (!size_to(static_cast<int>(other.count_)) || !block_.get()) {
            block_.release();
            capacity_ = 0;
            count_ = 0;
        } else {
            T* to = block_.get();
            const T* from = other.block_.get();
            for (int64_t i = 0; i < count_; ++i)
                to[i] = from[i];
        }
        reserve_ = saved_reserve;
        return *this;
    }

    // dst[i] = src[i] for i = 0 .. n-1, ascending, skipping self-assignment.
    static void copy_down(const T* src, T* dst, int n) {
        for (int i = 0; i < n; ++i)
            if (&src[i] != &dst[i]) dst[i] = src[i];
    }

    // Inserts n elements at the iterator's index, each a copy of *value (or
    // whatever the move left there when value is null). The iterator must
    // refer to the array's current block, with 0 <= index <= count.
    short InsertMulti(const GArrayItor<T, B, A>& pos, int n, const T* value) {
        if (n < 0 || pos.block_.get() != block_.get() || pos.index_ < 0 || pos.index_ > count_)
            return 0;
        if (n == 0) return -1;
        if (count_ + static_cast<int64_t>(n) > INT_MAX) return 0;
        // The value may live in this very array: copy it before anything moves.
        std::optional<T> copy;
        if (value) copy.emplace(*value);

        const int64_t old_count = count_;
        const int64_t index = pos.index_;
        if (!size_to(static_cast<int>(old_count + n)) || !block_.get()) return 0;
        A keep(block_);
        T* data = keep.get();
        for (int64_t i = old_count - 1; i >= index; --i)
            data[i + n] = data[i];
        if (copy)
            for (int64_t i = index; i < index + n; ++i)
                data[i] = *copy;
        return -1;
    }

    // Removes n elements from the iterator's index on; later elements move
    // down n places in ascending order (by assignment). Fails when n is
    // negative, the iterator belongs to another block, its index is
    // negative, or fewer than n elements are left from it.
    short DeleteMulti(const GArrayItor<T, B, A>& pos, int n) {
        if (n < 0 || pos.block_.get() != block_.get() || pos.index_ < 0 || count_ - pos.index_ < n)
            return 0;
        if (n < 1) return -1;
        T* data = block_.get();
        for (int64_t i = pos.index_ + n; i < count_; ++i)
            data[i - n] = data[i];
        return size_to(static_cast<int>(count_ - n));
    }

    short AddFirst(const T* value) {
        GArrayItor<T, B, A> start(*this, 0);
        return InsertMulti(start, 1, value);
    }

    short AddLast(const T& value) {
        GArrayItor<T, B, A> end(*this, static_cast<int>(count_));
        return InsertMulti(end, 1, &value);
    }

    int count() const noexcept { return static_cast<int>(count_); }
    int64_t capacity() const noexcept { return capacity_; }
    int64_t reserve() const noexcept { return reserve_; }
    void set_reserve(int64_t r) noexcept { reserve_ = r; }
    T& operator[](int i) const noexcept { return block_.get()[i]; }
    T* first() const noexcept { return block_.get(); }
    const B& block() const noexcept { return block_; }

  private:
    friend class GArrayItor<T, B, A>;
    B block_;
    int64_t capacity_ = 0;
    int64_t count_ = 0;
    int64_t reserve_ = 0;
};

// Sorts elements[low..high] (inclusive) ascending by less, in place. The
// pivot is compared where it stands and its index follows it through swaps.
// temp carries elements during swaps and keeps the last one it held.
template <class P, class T, class Less>
void QSort(const P& elements, T& temp, int low, int high, Less less) {
    while (low < high) {
        int i = low;
        int j = high;
        int m = static_cast<int>((static_cast<int64_t>(low) + high) / 2);
        while (i <= j) {
            while (less(elements[i], elements[m]))
                ++i;
            while (less(elements[m], elements[j]))
                --j;
            if (i <= j) {
                if (m == i)
                    m = j;
                else if (m == j)
                    m = i;
                if (i != j) {
                    temp = elements[i];
                    elements[i] = elements[j];
                    elements[j] = temp;
                }
                ++i;
                --j;
            }
        }
        // The two parts are sorted independently; recursing into the smaller
        // one and looping on the larger keeps the stack depth logarithmic
        // even for inputs that split badly.
        if (j - low < high - i) {
            QSort(elements, temp, low, j, less);
            low = i;
        } else {
            QSort(elements, temp, i, high, less);
            high = j;
        }
    }
}
