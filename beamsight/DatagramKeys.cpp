#include "DatagramKeys.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {
uint32_t clockSeed() {
    // Two calls within one clock tick still get different seeds.
    static std::atomic<uint32_t> calls{0};
    uint64_t t =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    uint64_t mixed = t ^ (static_cast<uint64_t>(calls.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
    mixed ^= mixed >> 33;
    mixed *= 0xFF51AFD7ED558CCDull;
    mixed ^= mixed >> 33;
    return static_cast<uint32_t>(mixed);
}

// The system device stays open for the process: every frame of every sender
// reads a seed, and opening it each time costs more than the read. A failed
// open is tried again at the next frame, so a moment without free descriptors
// does not leave the process on clock seeds for good.
int systemDevice() {
    static std::atomic<int> descriptor{-1};
    int fd = descriptor.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    fd = ::open(DatagramKeys::RANDOM_DEVICE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int none = -1;
    if (!descriptor.compare_exchange_strong(none, fd, std::memory_order_acq_rel)) {
        ::close(fd); // another thread opened it first
        return none;
    }
    return fd;
}

// Seeds from the system device come in blocks, as through a buffered
// stream: every frame of every sender takes one, and a system call for each
// costs more than the rest of the key source. (The keys travel in clear in
// every datagram, so a forked child repeating a few of them harms nothing.)
struct SeedBlock {
    std::mutex lock;
    uint32_t seeds[64] = {};
    size_t next = 0, count = 0;
};

SeedBlock& seedBlock() {
    static SeedBlock block;
    return block;
}

bool bufferedSystemSeed(uint32_t& seed) {
    SeedBlock& block = seedBlock();
    std::lock_guard<std::mutex> hold(block.lock);
    if (block.next == block.count) {
        const int fd = systemDevice();
        if (fd < 0) return false;
        const ssize_t got = ::read(fd, block.seeds, sizeof block.seeds);
        if (got < static_cast<ssize_t>(sizeof(uint32_t))) return false;
        block.next = 0;
        block.count = static_cast<size_t>(got) / sizeof(uint32_t);
    }
    seed = block.seeds[block.next++];
    return true;
}
} // namespace

LazyMt19937::LazyMt19937(uint32_t seed) {
    seeded[0] = seed;
}

uint32_t LazyMt19937::seededWord(size_t i) {
    for (; seededCount <= i; ++seededCount) {
        const uint32_t prev = seeded[seededCount - 1];
        seeded[seededCount] =
            1812433253u * (prev ^ (prev >> 30)) + static_cast<uint32_t>(seededCount);
    }
    return seeded[i];
}

uint32_t LazyMt19937::operator()() {
    constexpr uint32_t upper = 0x80000000u, lower = 0x7FFFFFFFu, matrix = 0x9908B0DFu;
    auto twist = [](uint32_t word, uint32_t next, uint32_t far) {
        const uint32_t y = (word & upper) | (next & lower);
        return far ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
    };
    if (index == N) {
        // Later rounds twist all words in place, as the standard engine does.
        for (size_t k = 0; k < N; ++k)
            state[k] = twist(state[k], state[(k + 1) % N], state[(k + M) % N]);
        index = 0;
        firstRound = false;
    }
    if (firstRound) {
        // Word i of the first round needs seeded words i, i + 1 and i + 397;
        // past the end those are words of this round already made.
        const size_t i = index;
        const uint32_t next = i + 1 < N ? seededWord(i + 1) : state[0];
        const uint32_t far = i + M < N ? seededWord(i + M) : state[i + M - N];
        state[i] = twist(seededWord(i), next, far);
    }
    uint32_t y = state[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

uint32_t DatagramKeys::systemSeed(const char* device) {
    const bool isSystem = device == nullptr || std::strcmp(device, RANDOM_DEVICE) == 0;
    uint32_t seed = 0;
    if (isSystem) return bufferedSystemSeed(seed) ? seed : clockSeed();
    const int fd = ::open(device, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return clockSeed();
    const ssize_t got = ::read(fd, &seed, sizeof seed);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof seed)) return clockSeed();
    return seed;
}
