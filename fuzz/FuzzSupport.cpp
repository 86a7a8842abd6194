/*
 * Supplies the fuzz-target helpers: fail() prints the failed check and aborts. AllocationWatch
 * installs sanitizer allocation hooks once; between start() and stop() the hook keeps the largest
 * single size, and expectAtMost() compares it with a bound. ScratchFile names a per-process file,
 * rewrites it with each input and unlinks it when destroyed.
 */
#include "FuzzSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Provided by the sanitizer runtime; absent in the coverage build.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace fuzz {

namespace {
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void onMalloc(const volatile void*, size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    size_t seen = largest.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen, so the loop ends once a larger value is
    // stored, by this or another thread: seen 100, size 300 stores 300; if 500 lands first, seen
    // becomes 500 and the loop stops.
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

void onFree(const volatile void*) {}

bool installHooks() {
    // The weak symbol is null without the sanitizer runtime, so available() reports false.
    if (!__sanitizer_install_malloc_and_free_hooks) return false;
    return __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
}
} // namespace

void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "==fuzz== invariant failed at %s:%d: %s\n", file, line, what);
    std::abort();
}

bool AllocationWatch::available() {
    // The static initialiser installs the hooks once, on the first call.
    static const bool installed = installHooks();
    return installed;
}

void AllocationWatch::start() {
    if (!available()) return;
    largest = 0;
    watching = true;
}

size_t AllocationWatch::stop() {
    watching = false;
    return largest;
}

void AllocationWatch::expectAtMost(size_t fixed, size_t perByte, size_t inputSize,
                                   const char* target) {
    const size_t seen = stop();
    const size_t bound = fixed + perByte * inputSize;
    // With no hooks nothing is checked. Example: fixed 4096, perByte 4 and a 100-byte input allow
    // 4496 bytes.
    if (available() && seen > bound) {
        std::fprintf(stderr,
                     "==fuzz== %s: an allocation of %zu bytes for an input of %zu bytes "
                     "(allowed: %zu)\n",
                     target, seen, inputSize, bound);
        std::abort();
    }
}

ScratchFile::ScratchFile(const char* tag) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The process id keeps parallel fuzzing processes from sharing a file.
    path_ = std::string(dir) + "/lt_fuzz_" + tag + "_" + std::to_string(getpid());
}

ScratchFile::~ScratchFile() {
    unlink(path_.c_str());
}

void ScratchFile::write(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    // "wb" truncates the file, so an empty input leaves an empty file.
    if (size > 0) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
}

} // namespace fuzz
