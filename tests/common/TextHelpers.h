#pragma once
// Literals as the library's 8-bit texts, and its strings back as std::string,
// for tests and fuzz targets.
#include "XAString.h"

#include <cstddef>
#include <string>

inline const unsigned char* u8(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

// The whole string, inner zero bytes included.
inline std::string str(const XAString<unsigned char>& s) {
    return std::string(reinterpret_cast<const char*>(s.text()), static_cast<size_t>(s.length()));
}
// A zero-terminated text.
inline std::string str(const unsigned char* s) {
    return reinterpret_cast<const char*>(s);
}
