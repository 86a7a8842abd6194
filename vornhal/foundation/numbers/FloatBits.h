#pragma once
// The bit patterns of floats and doubles, and the values of bit patterns.
// Copied through memcpy, the one well-defined way before C++20's bit_cast.

#include <cstdint>
#include <cstring>
#include <type_traits>

template <class To, class From> To float_bits_cast(const From& from) {
    static_assert(sizeof(To) == sizeof(From), "both sides have the same size");
    static_assert(std::is_trivially_copyable<To>::value && std::is_trivially_copyable<From>::value,
                  "plain values only");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

inline uint32_t bits_of(float f) {
    return float_bits_cast<uint32_t>(f);
}
inline uint64_t bits_of(double d) {
    return float_bits_cast<uint64_t>(d);
}
inline float float_of_bits(uint32_t bits) {
    return float_bits_cast<float>(bits);
}
inline double double_of_bits(uint64_t bits) {
    return float_bits_cast<double>(bits);
}
