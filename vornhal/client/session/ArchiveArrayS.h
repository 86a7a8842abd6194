#pragma once
// String arrays in an archive: Count n, then n Strings. Also the growth rule
// for arrays filled from a count that the data announced.

#include "GArray.h"
#include "LArchiveBase.h"
#include "XAString.h"

#include <algorithm>
#include <cstdint>

using XAStringArray = GArray<XAString<unsigned char>>;

// An array without storage or elements is the single Count 0.
void WriteArrayS(LArchiveBase& archive, const XAStringArray& array);
// Count n (negative counts as 0), then n Strings, each whole. The array
// grows as strings arrive, never sized from the count. Reading stops at the
// first transport error. When the array cannot grow, the remaining strings
// are read and dropped, then "HArray: Out of memory!" is recorded.
void ReadArrayS(LArchiveBase& archive, XAStringArray& array);

// Appends value to an array that is being filled with up to `announced`
// elements. The block grows geometrically with the elements that really
// arrived (at most 16 up front), never to the announced count at once.
// Keep the array's reserve aside while filling it (set_reserve afterwards).
template <class T, class B, class A>
bool AppendArrived(GArray<T, B, A>& array, const T& value, int64_t announced) {
    constexpr int64_t kFirstCapacity = 16;
    const int64_t k = array.count();
    if (k >= array.capacity()) {
        const int64_t target =
            std::max(k + 1, std::min(announced, std::max(kFirstCapacity, 2 * k)));
        // size_to makes room for k + 1 + reserve / 2 elements.
        array.set_reserve(2 * (target - (k + 1)));
    }
    return array.AddLast(value) != 0;
}
