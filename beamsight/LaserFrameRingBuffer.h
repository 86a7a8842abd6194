#pragma once
// Per-stream store of the most recent samples (the operator keeps one second)
// with a count of samples since the last accepted scene marker, so a cook can
// ask for exactly the window it needs. LaserFrames groups frames by stream.

#include "LaserFrame.h"

#include <cstdint>
#include <map>

class LaserFrameRingBuffer {
  public:
    LaserFrameRingBuffer();

    // No sender carries more than 59944 points of a frame, so no more samples
    // than this are ever kept per channel, whatever the capacity asked for:
    // an absurd sample rate must not take the host's memory.
    static constexpr uint64_t MAX_STORED_SAMPLES = uint64_t(1) << 21;

    // Empties the buffer and forgets the last marker. The store grows with
    // the samples appended, so an empty buffer holds no memory.
    void setCapacity(uint64_t capacity, const ChannelFormat& format);
    uint64_t getCapacity() const { return capacity; }
    // Set when the store could not grow: the buffer then holds nothing and
    // takes no samples until setCapacity, or a change of rate or format in
    // append, starts it again.
    bool hasAllocationFailed() const { return allocationFailed; }
    void clear();

    // A frame of another rate or format first empties the buffer.
    void append(const LaserFrame& frame);
    // The min(size, count) newest samples, oldest first.
    LaserFrame get(uint64_t count) const;
    LaserFrame get() const { return get(capacity); }
    // What get(count).findSceneMarkers and get(count).extractFrame would give,
    // without copying the newest `count` samples first.
    bool findSceneMarkers(uint64_t count, int64_t& start, int64_t& end) const;
    void extractFrame(uint64_t count, int64_t start, int64_t end, LaserFrame& out) const;
    uint64_t getMarkerLastSeen() const { return markerLastSeen; }
    uint64_t getSize() const { return size; }

    // Tests make the store's growth fail through this; null in use.
    static void (*allocationFailureHook)();

  private:
    // Store position of sample i of the newest m (m <= size).
    uint64_t positionOf(uint64_t m, uint64_t i) const {
        const uint64_t from = writePos >= m ? writePos - m : writePos + size - m;
        const uint64_t p = from + i;
        return p >= size ? p - size : p;
    }

    uint64_t capacity = 0; // as asked for: the marker count runs up to it
    uint64_t size = 0;     // also the length of the store's channels
    LaserFrame store;
    uint64_t writePos = 0;
    uint64_t markerLastSeen = 0;
    uint64_t room = 0; // most samples kept: min(capacity, MAX_STORED_SAMPLES); 0 after a failure
    bool allocationFailed = false;
};

class LaserFrames {
  public:
    uint64_t getStreamCount() const;
    uint64_t getSampleRate() const;
    uint64_t getTotalChannelCount() const;
    uint64_t getMinPointCount() const;
    uint64_t getMaxPointCount() const;
    bool areAllLastFrames() const;
    void append(const LaserFrames& other, bool removeMissing);

    std::map<uint64_t, LaserFrame> frames;
};
