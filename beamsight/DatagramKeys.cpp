#include "DatagramKeys.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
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
} // namespace

uint32_t DatagramKeys::systemSeed(const char* device) {
    const bool isSystem = device == nullptr || std::strcmp(device, RANDOM_DEVICE) == 0;
    int fd = isSystem ? systemDevice() : ::open(device, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return clockSeed();
    uint32_t seed = 0;
    ssize_t got = ::read(fd, &seed, sizeof seed);
    if (!isSystem) ::close(fd);
    if (got != static_cast<ssize_t>(sizeof seed)) return clockSeed();
    return seed;
}
