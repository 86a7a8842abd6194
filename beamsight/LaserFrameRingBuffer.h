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

    // Empties the buffer and forgets the last marker.
    void setCapacity(uint64_t capacity, const ChannelFormat& format);
    uint64_t getCapacity() const { return capacity; }
    void clear();

    // A frame of another rate or format first empties the buffer.
    void append(const LaserFrame& frame);
    // The min(size, count) newest samples, oldest first.
    LaserFrame get(uint64_t count) const;
    LaserFrame get() const { return get(capacity); }
    uint64_t getMarkerLastSeen() const { return markerLastSeen; }
    uint64_t getSize() const { return size; }

  private:
    uint64_t capacity = 0;
    uint64_t size = 0;
    LaserFrame store;
    uint64_t writePos = 0;
    uint64_t markerLastSeen = 0;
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
