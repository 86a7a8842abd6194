#pragma once
// Strings held in handle memory (HMem.h): XHString keeps an unlocked handle,
// XHStringA keeps its block locked (HMemAccess) for as long as it lives. The
// block holds the text with its terminator; an empty string has no block.
// Blocks are made without throwing; when none can be made the string is
// empty.

#include <cstdint>
#include <cstring>

#include "AMem.h"
#include "HMem.h"
#include "XAString.h"

template <class T> void vx_hmem_destruct_thunk(void* first, long n) {
    destruct(static_cast<T*>(first), static_cast<int64_t>(n));
}

template <class T> class XHString;

template <class T> class XHStringA {
  public:
    XHStringA() = default;
    XHStringA(const T* text) { set_text(text); }
    // Locks the block of a handle string while this view lives.
    XHStringA(const XHString<T>& s)
        : access_(s.hmem()), length_(access_.address() ? s.length() : 0) {}

    XHStringA& operator=(const T* text) {
        XHStringA fresh(text);
        access_.assign(fresh.access_);
        length_ = fresh.length_;
        return *this;
    }

    // A new, zero-filled block of n + 1 characters (terminator at n) for the
    // caller to fill; n < 1 or no memory: empty, null.
    T* realloc(int n) {
        access_.do_free();
        length_ = 0;
        if (n < 1 || n > INT32_MAX - 1) return nullptr;
        T* p = alloc_block(n);
        if (p) length_ = n;
        return p;
    }

    int length() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    // Never null: the shared empty text for an empty string.
    const T* text() const noexcept {
        return length_ > 0 ? static_cast<const T*>(access_.address())
                           : reinterpret_cast<const T*>(XEmptyString);
    }
    T* data() const noexcept { return length_ > 0 ? static_cast<T*>(access_.address()) : nullptr; }
    const HMemAccess& access() const noexcept { return access_; }
    // Takes over another view's block and length; the other ends empty.
    void transfer(XHStringA& other) {
        access_.transfer(other.access_);
        length_ = other.length_;
        other.length_ = 0;
    }

  private:
    T* alloc_block(int64_t n) {
        long count = static_cast<long>(n + 1);
        void* p = access_.alloc(count * static_cast<long>(sizeof(T)), 0, &vx_hmem_destruct_thunk<T>,
                                count);
        if (p) std::memset(p, 0, static_cast<size_t>(count) * sizeof(T));
        return static_cast<T*>(p);
    }
    void set_text(const T* text) {
        int64_t n = vx_string_detail::text_length(text);
        if (n < 1 || n > INT32_MAX - 1) return;
        T* p = alloc_block(n);
        if (!p) return;
        vx_string_detail::copy_chars(text, n + 1, p);
        length_ = static_cast<int32_t>(n);
    }

    HMemAccess access_;
    int32_t length_ = 0;
};

template <class T> class XHString {
  public:
    XHString() = default;
    XHString(const T* text) {
        XHStringA<T> a(text);
        *this = a;
    }
    XHString(const XHStringA<T>& a) : hmem_(a.access()), length_(a.length()) {}
    XHString& operator=(const XHStringA<T>& a) {
        hmem_.assign(a.access());
        length_ = a.length();
        return *this;
    }
    XHString& operator=(const T* text) {
        XHStringA<T> a(text);
        return *this = a;
    }
    // Takes over a view's block (its lock is released) and length.
    void transfer(XHStringA<T>& a) {
        HMemAccess view(a.access());
        int n = a.length();
        a = static_cast<const T*>(nullptr);
        hmem_.transfer(view);
        length_ = n;
    }

    int length() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    const HMem& hmem() const noexcept { return hmem_; }

  private:
    HMem hmem_;
    int32_t length_ = 0;
};
