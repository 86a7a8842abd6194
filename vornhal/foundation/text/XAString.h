#pragma once
// XAString: the library's string value, a data pointer and a length whose
// characters live in a counted block (AMem.h) shared by all copies. T is
// unsigned char (controller code page or Windows-1252) or unsigned short
// (UTF-16).
//
// - An empty string holds no buffer: data null, length 0. Its text reads as
//   XEmptyString, never as null.
// - Copies share the buffer; a shared buffer is never written. Every change
//   builds a new buffer (or drops the buffer) and releases the old one.
// - Buffers are made without throwing; when no memory is left the result is
//   the empty string (realloc returns null).

#include <cstdint>
#include <type_traits>

#include "AMem.h"
#include "CodePage.h"

// The shared empty text, usable as an 8-bit or a 16-bit text (so aligned
// for 16-bit reads).
extern "C" alignas(8) const unsigned char XEmptyString[8];

namespace vx_string_detail {
template <class T> int64_t text_length(const T* text) {
    int64_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}
// A zero-filled, unshared buffer of length + 1 characters (the last one the
// terminator), its character area rounded up to a multiple of 4 bytes; null
// when the length is out of range or no memory is left.
template <class T> T* new_buffer(int64_t length) {
    if (length < 1 || length > INT32_MAX - 1) return nullptr;
    size_t bytes = static_cast<size_t>(length + 1) * sizeof(T);
    size_t rounded = (bytes + 3) & ~static_cast<size_t>(3);
    return static_cast<T*>(vx_block_alloc(length + 1, sizeof(T), rounded - bytes, nullptr));
}
template <class T> void copy_chars(const T* from, int64_t n, T* to) {
    for (int64_t i = 0; i < n; ++i)
        to[i] = from[i];
}
} // namespace vx_string_detail

template <class T> class XAString {
    static_assert(std::is_same<T, unsigned char>::value || std::is_same<T, unsigned short>::value,
                  "8-bit or 16-bit characters");

  public:
    XAString() noexcept = default;
    XAString(const T* text) { assign_text(text, vx_string_detail::text_length(text)); }
    // The first n characters of text (n is clamped to 0 at the low end; the
    // caller guarantees n characters are there).
    XAString(const T* text, int n) { assign_text(text, n < 0 ? 0 : n); }
    XAString(const XAString& other) noexcept : data_(other.data_), length_(other.length_) {
        if (data_) vx_block_add_ref(data_);
    }
    XAString(XAString&& other) noexcept : data_(other.data_), length_(other.length_) {
        other.data_ = nullptr;
        other.length_ = 0;
    }
    ~XAString() { drop(); }

    XAString& operator=(const XAString& other) noexcept {
        if (data_ != other.data_) {
            if (other.data_) vx_block_add_ref(other.data_);
            T* old = data_;
            data_ = other.data_;
            length_ = other.length_;
            if (old) vx_block_release(old);
        }
        return *this;
    }
    XAString& operator=(XAString&& other) noexcept {
        if (this != &other) {
            T* old = data_;
            data_ = other.data_;
            length_ = other.length_;
            other.data_ = nullptr;
            other.length_ = 0;
            if (old) vx_block_release(old);
        }
        return *this;
    }
    // The text may lie in this string's own buffer: the copy is made first.
    XAString& operator=(const T* text) {
        XAString fresh(text);
        return *this = static_cast<XAString&&>(fresh);
    }

    // Sets the length to n and returns a new, unshared, zero-filled buffer of
    // n + 1 characters (terminator at n) for the caller to fill; the old
    // content is not kept. n < 1, or no memory: the string becomes empty and
    // the result is null. The flag has no effect.
    T* realloc(int n, bool = false) {
        drop();
        if (n < 1) return nullptr;
        T* buf = vx_string_detail::new_buffer<T>(n);
        if (!buf) return nullptr;
        data_ = buf;
        length_ = n;
        return buf;
    }

    // Characters [start, end): start below 0 counts as 0, end beyond the
    // length as the length. The whole text shares the buffer.
    XAString substr(int start, int end) const {
        if (start < 0) start = 0;
        if (end > length_) end = length_;
        if (start >= length_ || start >= end) return XAString();
        if (start == 0 && end == length_) return *this;
        return XAString(data_ + start, end - start);
    }

    XAString& operator+=(const T* text) { return *this = *this + text; }

    friend XAString operator+(const XAString& left, const T* right) {
        int64_t rn = vx_string_detail::text_length(right);
        if (left.length_ == 0) return XAString(right);
        if (rn == 0) return left;
        return concat(left.data_, left.length_, right, rn);
    }
    friend XAString operator+(const T* left, const XAString& right) {
        int64_t ln = vx_string_detail::text_length(left);
        if (ln == 0) return right;
        if (right.length_ == 0) return XAString(left);
        return concat(left, ln, right.data_, right.length_);
    }
    friend XAString operator+(const XAString& left, const XAString& right) {
        if (right.length_ == 0) return left;
        if (left.length_ == 0) return right;
        return concat(left.data_, left.length_, right.data_, right.length_);
    }

    // Code-page conversions of the whole text (8-bit strings only). A text
    // that the conversion would not change shares the buffer.
    XAString ConvertDsp2Ansi() const;
    XAString ConvertAnsi2Dsp() const;

    // Formats with the library's own directives (8-bit strings only; defined
    // with the formatter).
    static XAString Form(const unsigned char* format, ...);

    int length() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    // Never null: the shared empty text for an empty string.
    const T* text() const noexcept {
        return length_ > 0 ? data_ : reinterpret_cast<const T*>(XEmptyString);
    }
    // The buffer itself, null when empty.
    T* data() const noexcept { return data_; }
    const T& operator[](int i) const noexcept { return data_[i]; }
    // Reference count of the buffer, 0 when empty (diagnostics and tests).
    LONG refcnt() const noexcept {
        return data_ ? __atomic_load_n(&vx_block_header(data_)->refs, __ATOMIC_ACQUIRE) : 0;
    }

  private:
    void drop() noexcept {
        if (data_) {
            T* old = data_;
            data_ = nullptr;
            length_ = 0;
            vx_block_release(old);
        }
        length_ = 0;
    }
    void assign_text(const T* text, int64_t n) {
        if (n < 1) return;
        T* buf = vx_string_detail::new_buffer<T>(n);
        if (!buf) return;
        vx_string_detail::copy_chars(text, n, buf);
        data_ = buf;
        length_ = static_cast<int32_t>(n);
    }
    static XAString concat(const T* a, int64_t an, const T* b, int64_t bn) {
        XAString out;
        T* buf = vx_string_detail::new_buffer<T>(an + bn);
        if (!buf) return out;
        vx_string_detail::copy_chars(a, an, buf);
        vx_string_detail::copy_chars(b, bn, buf + an);
        out.data_ = buf;
        out.length_ = static_cast<int32_t>(an + bn);
        return out;
    }

    T* data_ = nullptr;
    int32_t length_ = 0;
};

template <> XAString<unsigned char> XAString<unsigned char>::ConvertDsp2Ansi() const;
template <> XAString<unsigned char> XAString<unsigned char>::ConvertAnsi2Dsp() const;
template <> XAString<unsigned char> XAString<unsigned char>::Form(const unsigned char* format, ...);

// A path or file name: an XAString with GetName.
template <class T> class XAFsName : public XAString<T> {
  public:
    using XAString<T>::XAString;
    XAFsName() noexcept = default;
    XAFsName(const XAString<T>& s) noexcept : XAString<T>(s) {}

    // The file name without directory and extension.
    XAString<T> GetName() const;
};

// Natural-order, case-insensitive compare: -1, 0 or 1 (below).
template <class T> int xstring_cmp_smart(const T* a, const T* b);

// True when xstring_cmp_smart(a, b) is -1.
bool CompareStringSmartLt(const unsigned char* a, const unsigned char* b);

template <class T, class B, class A> class GArray;
// Sorts the strings ascending by CompareStringSmartLt, in place.
void QSortSmartLt(GArray<XAString<unsigned char>, AMemB<XAString<unsigned char>>,
                         AMem<XAString<unsigned char>>>& array);

namespace vx_string_detail {
inline bool is_digit(unsigned c) {
    return c >= '0' && c <= '9';
}
template <class T> unsigned fold(T c) {
    return c < 256 ? cvt_to_upper[c] : c;
}
// "#u_" (u either case) opens a name compared without the number rule.
template <class T> bool starts_plain(const T* s) {
    return s[0] == '#' && (s[1] == 'u' || s[1] == 'U') && s[2] == '_';
}
template <class T> int cmp_plain(const T* a, const T* b) {
    for (;; ++a, ++b) {
        unsigned fa = fold(*a), fb = fold(*b);
        if (fa != fb) return fa < fb ? -1 : 1;
        if (*a == 0) return 0;
    }
}
} // namespace vx_string_detail

template <class T> int xstring_cmp_smart(const T* a, const T* b) {
    using namespace vx_string_detail;
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    if (!init_strings_done) init_strings();
    if (starts_plain(a) && starts_plain(b)) return cmp_plain(a, b);
    for (;;) {
        if (is_digit(*a) && is_digit(*b)) {
            uint32_t na = 0, nb = 0;
            int da = 0, db = 0;
            for (; is_digit(*a); ++a, ++da)
                na = na * 10u + static_cast<uint32_t>(*a - '0');
            for (; is_digit(*b); ++b, ++db)
                nb = nb * 10u + static_cast<uint32_t>(*b - '0');
            if (na != nb) return na < nb ? -1 : 1;
            if (da != db) return da < db ? -1 : 1;
        }
        // A pair of characters (after digit runs: the ones that follow them).
        unsigned fa = fold(*a), fb = fold(*b);
        if (fa != fb) return fa < fb ? -1 : 1;
        // Both at their ends: nothing may be read beyond them.
        if (*a == 0) return 0;
        if ((*a == '/' || *a == '\\') && starts_plain(a + 1) && starts_plain(b + 1))
            return cmp_plain(a + 1, b + 1);
        ++a;
        ++b;
    }
}

template <class T> XAString<T> XAFsName<T>::GetName() const {
    const T* s = this->text();
    const int n = this->length();
    auto is_sep = [](T c) { return c == '/' || c == '\\'; };
    int start = 0;
    if (n >= 2 && is_sep(s[0]) && is_sep(s[1])) {
        // Network prefix: server and share name, each closed by a separator.
        int seps = 0;
        int i = 2;
        for (; i < n && seps < 2; ++i)
            if (is_sep(s[i])) ++seps;
        if (seps < 2) return XAString<T>();
        start = i;
    }
    int name = start;
    for (int i = start; i < n; ++i)
        if (is_sep(s[i]) || s[i] == ':') name = i + 1;
    int end = n;
    const int len = end - name;
    int dot = -1;
    for (int i = end - 1; i >= name; --i)
        if (s[i] == '.') {
            dot = i;
            break;
        }
    bool dots_only =
        (len == 1 && s[name] == '.') || (len == 2 && s[name] == '.' && s[name + 1] == '.');
    if (dot >= 0 && !dots_only) end = dot;
    return this->substr(name, end);
}
