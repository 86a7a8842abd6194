#pragma once
// Arrays of archive objects: a count, then each element's WriteObject form.
// T provides WriteObject (LArchiveBase&) const and ReadObject (LArchiveBase&).

#include "GArray.h"
#include "LArchiveBase.h"

#include <algorithm>
#include <cstdint>

constexpr char kHArrayOutOfMemory[] = "HArray: Out of memory!";

// Count n and the n elements; an array without storage or elements is the
// single count 0.
template <class T, class B, class A>
void WriteArrayO(LArchiveBase& archive, const GArray<T, B, A>& array) {
    const int n = array.first() ? array.count() : 0;
    archive.WriteCount(n < 1 ? 0 : n);
    for (int i = 0; i < n; ++i)
        array[i].WriteObject(archive);
}

// Reads a count and that many elements. The count comes from the data, so
// the array grows as elements arrive instead of being sized from it, and
// reading stops when the data runs out (the transport has recorded why).
// When the array cannot grow, the remaining elements are read and dropped,
// so the archive stays in step, and "HArray: Out of memory!" is recorded.
// Nothing more is read once the archive holds an error.
template <class T, class B, class A>
void ReadArrayO(LArchiveBase& archive, GArray<T, B, A>& array) {
    constexpr int64_t kFirstCapacity = 16;
    int n = archive.ReadCount();
    if (n < 0) n = 0;
    array.size_to(0);
    if (n < 1) return;
    const int64_t savedReserve = array.reserve();
    bool outOfMemory = false;
    T scratch;
    for (int i = 0; i < n; ++i) {
        // After a failure every further read would wait a full timeout again.
        if (archive.err.level >= CError::kError) break;
        const unsigned before = static_cast<unsigned>(archive.ArchivePos());
        scratch.ReadObject(archive);
        if (static_cast<unsigned>(archive.ArchivePos()) == before) break; // no data left
        if (outOfMemory) continue;
        const int64_t k = array.count();
        if (k == array.capacity()) {
            // Grow geometrically up to n: size_to makes k + 1 + reserve / 2.
            const int64_t target = std::min<int64_t>(n, std::max(kFirstCapacity, 2 * k));
            array.set_reserve(2 * (target - (k + 1)));
        }
        if (!array.size_to(static_cast<int>(k + 1))) {
            outOfMemory = true;
            array.size_to(0);
            continue;
        }
        array[static_cast<int>(k)] = scratch;
    }
    array.set_reserve(savedReserve);
    // Recorded only after the dropped elements were read, so the archive
    // stays in step with the data.
    if (outOfMemory) archive.err.SetErr(kHArrayOutOfMemory, 0);
}
