// Input layout of the targets that read through an archive: byte 0 picks
// the transport (bit 0: chunked) and the chunked transport's read buffer
// size (bits 1-3), bytes 1-2 seed its chunk sizes, the rest is the data.
// Bits 4-7 of byte 0 are left to the target. Shorter inputs are all data,
// read through the string archive.
#pragma once

#include "ArchiveHarness.h"

namespace fuzz {

struct LibraryInput {
    static constexpr int kBufferSizes[8] = {8, 9, 13, 16, 64, 255, 1024, 4096};

    LibraryInput(const uint8_t* d, size_t n) : data(d), size(n) {
        if (n >= 3) {
            mode = d[0];
            seed = (uint32_t(d[1]) << 8) | d[2];
            data += 3;
            size -= 3;
        }
    }
    bool chunked() const { return (mode & 1) != 0; }
    int bufferSize() const { return kBufferSizes[(mode >> 1) & 7]; }
    int targetBits() const { return mode >> 4; }

    // Calls f with the archive the input asks for.
    template <class F> void withArchive(F&& f) const {
        if (chunked()) {
            ChunkedArchive a(data, size, bufferSize(), seed);
            f(static_cast<LArchiveBase&>(a));
            checkArchiveState(a);
        } else {
            CheckedStringArchive a(data, size);
            f(static_cast<LArchiveBase&>(a));
            checkArchiveState(a);
        }
    }

    const uint8_t* data;
    size_t size;
    uint8_t mode = 0;
    uint32_t seed = 1;
};

} // namespace fuzz
