#pragma once
#include <cstdint>
#include <random>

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
    std::mt19937 engine;
};
