/*
 * Allocates, counts and frees the counted blocks. Each block is an array of 64-bit words whose
 * first three hold the header, and handles get the address just past it. The element destructor
 * runs only when the last reference goes.
 */
#include "AMem.h"

#include <cstring>
#include <limits>

namespace {
constexpr size_t kWord = sizeof(uint64_t);
}

void* vx_block_alloc(int64_t n, size_t elem_size, size_t extra_bytes,
                     VxElementDestructor destructor) {
    if (n < 0) return nullptr;
    // Every size in 64 bits, checked before it is used.
    const uint64_t limit = std::numeric_limits<size_t>::max() / 2;
    uint64_t count = static_cast<uint64_t>(n);
    if (extra_bytes > limit) return nullptr;
    // Keeps header, elements, extra bytes and one rounding word below half of size_t, so the sums
    // below cannot overflow.
    if (elem_size != 0 && count > (limit - sizeof(VxBlockHeader) - extra_bytes - kWord) / elem_size)
        return nullptr;
    uint64_t bytes = sizeof(VxBlockHeader) + count * elem_size + extra_bytes;
    // Rounds up to whole words: 24 + 3 * 5 = 39 bytes becomes 5 words.
    uint64_t words = (bytes + kWord - 1) / kWord;
    uint64_t* block = new (std::nothrow) uint64_t[words];
    if (!block) return nullptr;
    std::memset(block, 0, words * kWord);
    auto* header = reinterpret_cast<VxBlockHeader*>(block);
    header->refs = 1;
    header->refs_high = 0;
    header->count = n;
    header->destructor = destructor;
    return block + sizeof(VxBlockHeader) / kWord;
}

void vx_block_free_raw(void* first) {
    delete[] reinterpret_cast<uint64_t*>(vx_block_header(first));
}

void vx_block_add_ref(void* first) {
    InterlockedIncrement(&vx_block_header(first)->refs);
}

void vx_block_release(void* first) {
    VxBlockHeader* header = vx_block_header(first);
    // Only the call that brings the count to zero destroys and frees the block.
    if (InterlockedDecrement(&header->refs) != 0) return;
    if (header->destructor) header->destructor(first, header->count);
    delete[] reinterpret_cast<uint64_t*>(header);
}
