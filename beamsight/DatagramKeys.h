#pragma once
#include <cstddef>
#include <cstdint>

// The standard 32-bit Mersenne Twister (the same outputs as std::mt19937
// from the same seed), worked out only as far as the outputs drawn: a frame
// draws a few keys from a fresh source, and seeding and twisting all 624
// words for each would cost more than packing the frame.
class LazyMt19937 {
  public:
    explicit LazyMt19937(uint32_t seed);
    uint32_t operator()();

  private:
    static constexpr size_t N = 624, M = 397;
    uint32_t seededWord(size_t i);

    uint32_t seeded[N]; // the seeding's words, made up to `seededCount`
    uint32_t state[N];  // the twisted words, made up to `index`
    size_t seededCount = 1;
    size_t index = 0;
    bool firstRound = true;
};

// Random source of the datagram keys: one Mersenne Twister per sendFrame
// call, seeded from the system random device.
class DatagramKeys {
  public:
    static constexpr const char* RANDOM_DEVICE = "/dev/urandom";

    explicit DatagramKeys(uint32_t seed) : engine(seed) {}
    // Seeded from the device; from the clock when the device cannot be read,
    // since a missing device must not end the host's cook.
    static DatagramKeys fromSystem(const char* device = RANDOM_DEVICE) {
        return DatagramKeys(systemSeed(device));
    }
    static uint32_t systemSeed(const char* device = RANDOM_DEVICE);

    uint32_t next() { return static_cast<uint32_t>(engine()); }

  private:
    LazyMt19937 engine;
};
