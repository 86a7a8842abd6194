/*
 * Replaces the global operator new and delete of the test binary so that every heap request passes
 * through allocate. While watching, it keeps the largest size asked for; while failFrom is
 * non-zero, requests of at least that size fail, with null for the nothrow forms and
 * std::bad_alloc for the others. start resets the maximum before watching, and stop ends watching
 * and returns it. Every delete form calls free, which matches the malloc in allocate.
 */
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};
std::atomic<size_t> failFrom{0}; // 0: nothing fails

void* allocate(size_t n) noexcept {
    if (watching.load(std::memory_order_relaxed)) {
        size_t seen = largest.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads seen, so the loop ends once our size is stored
        // or another thread has stored a larger one.
        while (n > seen && !largest.compare_exchange_weak(seen, n)) {
        }
    }
    size_t limit = failFrom.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit) return nullptr;
    // Asking for 1 byte when n is 0 keeps malloc(0) from returning null, which would read as a
    // failed request.
    return std::malloc(n == 0 ? 1 : n);
}
void* allocate_or_throw(size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
} // namespace

namespace alloc_probe {
void start() {
    largest = 0;
    watching = true;
}
size_t stop() {
    watching = false;
    return largest;
}
void fail_from(size_t bytes) {
    failFrom = bytes;
}
void disarm() {
    failFrom = 0;
}
} // namespace alloc_probe

void* operator new(size_t n) {
    return allocate_or_throw(n);
}
void* operator new[](size_t n) {
    return allocate_or_throw(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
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
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
