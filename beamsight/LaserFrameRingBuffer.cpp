#include "LaserFrameRingBuffer.h"

#include <algorithm>
#include <new>

namespace {
constexpr uint64_t kDefaultCapacity = 1000;
// A marker sample this close after the last accepted one belongs to the same marker.
constexpr uint64_t kMarkerRun = 20;
} // namespace

void (*LaserFrameRingBuffer::allocationFailureHook)() = nullptr;

LaserFrameRingBuffer::LaserFrameRingBuffer() : store(ChannelFormat::XY_RGB, 48000) {
    setCapacity(kDefaultCapacity, ChannelFormat::XY_RGB);
}

bool LaserFrameRingBuffer::setCapacity(uint64_t capacity_, const ChannelFormat& format) {
    capacity = capacity_;
    size = 0;
    writePos = 0;
    markerLastSeen = capacity;
    room = 0;
    allocationFailed = false;
    // The old store goes first, so the new one is never held beside it.
    store.resize(0, format);
    const uint64_t wanted = std::min(capacity, MAX_STORED_SAMPLES);
    try {
        if (allocationFailureHook) allocationFailureHook();
        store.resize(wanted, format);
        room = wanted;
    } catch (const std::bad_alloc&) {
        // Remembered, so later cooks at the same rate and format do not try again.
        allocationFailed = true;
    }
    return !allocationFailed;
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
    if (room == 0) return;
    const size_t channels = std::min(frame.samples.size(), store.samples.size());
    uint64_t n = frame.getPointCount();
    for (size_t j = 0; j < channels; ++j)
        n = std::min<uint64_t>(n, frame.samples[j].size());
    // Marker counting sees every sample, also those that do not stay.
    const bool hasColours = frame.samples.size() > 4 && n > 0;
    const float* r = hasColours ? frame.samples[2].data() : nullptr;
    const float* g = hasColours ? frame.samples[3].data() : nullptr;
    const float* b = hasColours ? frame.samples[4].data() : nullptr;
    for (uint64_t i = 0; i < n; ++i) {
        if (hasColours && markerLastSeen > kMarkerRun &&
            LaserFrame::isSceneMarkerColour(r[i], g[i], b[i]))
            markerLastSeen = 0;
        else
            markerLastSeen = std::min(markerLastSeen + 1, capacity);
    }
    // Only the newest `room` samples can stay; they land where writing every
    // sample in turn would put them, in at most two runs per channel.
    const uint64_t skipped = n > room ? n - room : 0;
    const uint64_t kept = n - skipped;
    const uint64_t at = (writePos + skipped % room) % room;
    const uint64_t firstRun = std::min(kept, room - at);
    for (size_t j = 0; j < channels; ++j) {
        const float* from = frame.samples[j].data() + skipped;
        float* to = store.samples[j].data();
        std::copy(from, from + firstRun, to + at);
        std::copy(from + firstRun, from + kept, to);
    }
    writePos = (at + kept) % room;
    size = std::min(size + n, room);
}

LaserFrame LaserFrameRingBuffer::get(uint64_t count) const {
    const uint64_t m = std::min(size, count);
    LaserFrame result(store.format, store.sampleRate);
    if (m == 0) return result;
    // The newest m samples end just before writePos, maybe wrapping past the end.
    const uint64_t from = (writePos + room - m) % room;
    const uint64_t firstRun = std::min(m, room - from);
    for (size_t j = 0; j < store.samples.size() && j < result.samples.size(); ++j) {
        const float* src = store.samples[j].data();
        std::vector<float>& to = result.samples[j];
        to.reserve(m);
        to.insert(to.end(), src + from, src + from + firstRun);
        to.insert(to.end(), src, src + (m - firstRun));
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
