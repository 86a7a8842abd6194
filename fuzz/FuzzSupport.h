// Shared pieces of the fuzz targets: a check that stops the run with a
// message (libFuzzer then keeps the input as a reproducer), a watch on the
// largest heap allocation of one input, and a scratch file for readers that
// take a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Prints the failed invariant and aborts.
[[noreturn]] void fail(const char* file, int line, const char* what);

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond);                                      \
    } while (0)

// Records the largest single allocation between start() and stop(). The
// readers may size memory from bytes that arrived, never from a count that
// merely announces them: each target bounds the largest allocation by a
// small fixed allowance plus a multiple of the input's length.
class AllocationWatch {
  public:
    // True when the sanitizer runtime offers allocation hooks (not in the
    // coverage build, where nothing is checked).
    static bool available();
    static void start();
    static size_t stop();
    // stop(), then checks largest <= fixed + perByte * inputSize.
    static void expectAtMost(size_t fixed, size_t perByte, size_t inputSize, const char* target);
};

// A file of this process that holds the bytes of the current input.
class ScratchFile {
  public:
    explicit ScratchFile(const char* tag);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void write(const uint8_t* data, size_t size);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace fuzz
