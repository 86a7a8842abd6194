/*
 * Replaces the global operator new and delete for the whole test binary; while start() has the
 * probe switched on, each new request may raise a shared maximum, which stop() switches off and
 * returns.
 */
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> active{false};
std::atomic<size_t> largest{0};

void* allocate(size_t n) {
    if (active.load(std::memory_order_relaxed)) {
        size_t seen = largest.load(std::memory_order_relaxed);
        // compare_exchange_weak reloads seen on failure, so the loop ends once the stored maximum
        // is at least n, even while other threads race.
        while (n > seen && !largest.compare_exchange_weak(seen, n)) {
        }
    }
    // malloc(0) may return null, so a zero-byte request asks for 1 to keep a successful new
    // non-null.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
} // namespace

namespace alloc_probe {
void start() {
    largest = 0;
    active = true;
}
size_t stop() {
    active = false;
    return largest;
}
} // namespace alloc_probe

void* operator new(size_t n) {
    return allocate(n);
}
void* operator new[](size_t n) {
    return allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
