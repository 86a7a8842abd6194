/*
 * Supplies the out-of-line parts of the 8-bit XAString: code-page conversions, natural-order
 * sorting, conversions from UTF-16, the shared empty text and explicit instantiations of the
 * string templates. A conversion first scans the text and returns the original, sharing its
 * buffer, when no byte would change. Otherwise it fills a fresh zero-filled buffer of the same
 * length. A failed allocation gives the empty string.
 */
#include "XAString.h"

#include "GArray.h"

// Eight aligned zero bytes, so the text reads as an empty 8-bit or 16-bit string.
extern "C" alignas(8) const unsigned char XEmptyString[8] = {0, 0, 0, 0, 0, 0, 0, 0};

namespace {

// Whether the conversion with this table would change any byte of the text
// (raw sections, 01 01 ... 01 02, are passed over).
bool conversion_changes(const unsigned char* s, const unsigned char* table) {
    bool raw = false;
    for (; *s; ++s) {
        // A marker pair switches raw mode and is skipped as a unit; inside a raw section only
        // bytes above the marker value are passed over.
        if (s[0] == kRawMarker && (s[1] == kRawOn || s[1] == kRawOff)) {
            raw = s[1] == kRawOn;
            ++s;
            continue;
        }
        if (raw && *s > kRawMarker) continue;
        if (table[*s] != *s) return true;
    }
    return false;
}

template <class Convert>
XAString<unsigned char> convert_string(const XAString<unsigned char>& s, const unsigned char* table,
                                       Convert convert) {
    // Empty or unchanged texts return a copy of s that shares its buffer.
    if (s.empty() || !conversion_changes(s.data(), table)) return s;
    XAString<unsigned char> out;
    // A fresh buffer is zero-filled, so bytes after an embedded 0 stay 0.
    unsigned char* buf = out.realloc(s.length());
    if (buf) convert(s.data(), buf);
    return out;
}

} // namespace

template <> XAString<unsigned char> XAString<unsigned char>::ConvertDsp2Ansi() const {
    return convert_string(*this, tab_ansi_from_dsp, Dsp2Ansi);
}

template <> XAString<unsigned char> XAString<unsigned char>::ConvertAnsi2Dsp() const {
    // The ANSI-to-display table is built on first use.
    if (!init_ansi2dsp_done) init_ansi2dsp();
    return convert_string(*this, tab_dsp_from_ansi, Ansi2Dsp);
}

template class XAString<unsigned char>;
template class XAString<unsigned short>;
template class XAFsName<unsigned char>;
template class XAFsName<unsigned short>;
template int xstring_cmp_smart<unsigned char>(const unsigned char*, const unsigned char*);

bool CompareStringSmartLt(const unsigned char* a, const unsigned char* b) {
    // Only -1 counts as less, so equal texts compare false both ways, as a strict ordering needs.
    return xstring_cmp_smart(a, b) == -1;
}

void QSortSmartLt(GArray<XAString<unsigned char>, AMemB<XAString<unsigned char>>,
                         AMem<XAString<unsigned char>>>& array) {
    XAString<unsigned char> temp;
    QSort(array.first(), temp, 0, array.count() - 1,
          [](const XAString<unsigned char>& a, const XAString<unsigned char>& b) {
              return CompareStringSmartLt(a.text(), b.text());
          });
}

namespace {
template <class Convert>
XAString<unsigned char> from_unicode(const unsigned short* text, Convert convert) {
    XAString<unsigned char> out;
    int64_t n = vx_string_detail::text_length(text);
    // An empty text, or a length beyond the 32-bit buffer limit, gives the empty string.
    if (n < 1 || n > INT32_MAX - 1) return out;
    unsigned char* buf = out.realloc(static_cast<int>(n));
    if (buf) convert(text, buf, static_cast<unsigned char>(0x20));
    return out;
}
} // namespace

XAString<unsigned char> AString_ConvertUnicode2Dsp(unsigned short const* text) {
    // The cast selects one overload of Unicode2Dsp, so the template receives a single function
    // pointer.
    return from_unicode(
        text,
        static_cast<void (*)(const unsigned short*, unsigned char*, unsigned char)>(Unicode2Dsp));
}

XAString<unsigned char> AString_ConvertUnicode2Ansi(unsigned short const* text) {
    return from_unicode(text, Unicode2Ansi);
}
