/*
 * Wraps memmove, memset and memcmp in the library's source, count, destination order, returning
 * before any pointer is touched when the count is below 1.
 */
#include "ByteRoutines.h"

#include <cstring>

#include "VxAssert.h"

void CopyBytes(const void* source, int32_t n, void* destination) {
    if (n < 1 || !source || !destination) return;
    std::memmove(destination, source, static_cast<size_t>(n));
}

void FillBytes(int32_t value, int32_t n, void* destination) {
    if (n < 1 || !destination) return;
    std::memset(destination, value & 0xFF, static_cast<size_t>(n));
}

short CompareBytes(const void* a, int32_t n, const void* b) {
    if (n < 1) return -1;
    VX_ASSERT(a && b);
    // Only equality is reported: the sign memcmp gives is dropped, so no ordering can be read from
    // the result.
    return std::memcmp(a, b, static_cast<size_t>(n)) == 0 ? -1 : 0;
}
