#include "LaserFrameRingBuffer.h"

#include <algorithm>

namespace {
constexpr uint64_t kDefaultCapacity = 1000;
// A marker sample this close after the last accepted one belongs to the same marker.
constexpr uint64_t kMarkerRun = 20;
} // namespace

LaserFrameRingBuffer::LaserFrameRingBuffer() : store(ChannelFormat::XY_RGB, 48000) {
    setCapacity(kDefaultCapacity, ChannelFormat::XY_RGB);
}

void LaserFrameRingBuffer::setCapacity(uint64_t capacity_, const ChannelFormat& format) {
    store.resize(capacity_, format); // may fail; the buffer then stays as it was
    capacity = capacity_;
    size = 0;
    writePos = 0;
    markerLastSeen = capacity;
}

void LaserFrameRingBuffer::clear() {
    setCapacity(capacity, store.format);
}

void LaserFrameRingBuffer::append(const LaserFrame& frame) {
    if (frame.sampleRate != store.sampleRate || frame.format != store.format) {
        setCapacity(capacity, frame.format);
        store.sampleRate = frame.sampleRate;
    }
    // Without room there is nothing to keep (and no position to wrap to).
    if (capacity == 0) return;
    const size_t channels = std::min(frame.samples.size(), store.samples.size());
    uint64_t n = frame.getPointCount();
    for (size_t j = 0; j < channels; ++j)
        n = std::min<uint64_t>(n, frame.samples[j].size());
    for (uint64_t i = 0; i < n; ++i) {
        if (frame.isSceneMarker(i) && markerLastSeen > kMarkerRun)
            markerLastSeen = 0;
        else
            markerLastSeen = std::min(markerLastSeen + 1, capacity);
        for (size_t j = 0; j < channels; ++j)
            store.samples[j][writePos] = frame.samples[j][i];
        writePos = (writePos + 1) % capacity;
    }
    size = std::min(size + n, capacity);
}

LaserFrame LaserFrameRingBuffer::get(uint64_t count) const {
    const uint64_t m = std::min(size, count);
    LaserFrame result(store.format, store.sampleRate);
    result.resize(m);
    if (m == 0) return result;
    for (size_t j = 0; j < store.samples.size(); ++j) {
        const std::vector<float>& from = store.samples[j];
        std::vector<float>& to = result.samples[j];
        uint64_t pos = writePos;
        for (uint64_t k = m; k > 0; --k) {
            pos = pos == 0 ? capacity - 1 : pos - 1;
            to[k - 1] = from[pos];
        }
    }
    return result;
}

uint64_t LaserFrames::getStreamCount() const {
    return frames.empty() ? 0 : frames.rbegin()->first + 1;
}

uint64_t LaserFrames::getSampleRate() const {
    return frames.empty() ? 0 : frames.begin()->second.sampleRate;
}

uint64_t LaserFrames::getTotalChannelCount() const {
    uint64_t total = 0;
    for (const auto& entry : frames)
        total += entry.second.getChannelCount();
    return total;
}

uint64_t LaserFrames::getMinPointCount() const {
    if (frames.empty()) return 0;
    uint64_t least = frames.begin()->second.getPointCount();
    for (const auto& entry : frames)
        least = std::min(least, entry.second.getPointCount());
    return least;
}

uint64_t LaserFrames::getMaxPointCount() const {
    uint64_t most = 0;
    for (const auto& entry : frames)
        most = std::max(most, entry.second.getPointCount());
    return most;
}

bool LaserFrames::areAllLastFrames() const {
    for (const auto& entry : frames) {
        if (!entry.second.lastFrame) return false;
    }
    return true;
}

void LaserFrames::append(const LaserFrames& other, bool removeMissing) {
    for (const auto& entry : other.frames) {
        LaserFrame& mine = frames[entry.first];
        mine.append(entry.second);
        if (entry.second.lastFrame) mine.lastFrame = true;
    }
    if (!other.frames.empty() && removeMissing) {
        for (auto it = frames.begin(); it != frames.end();) {
            if (other.frames.count(it->first) == 0)
                it = frames.erase(it);
            else
                ++it;
        }
    }
}
