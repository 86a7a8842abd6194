/*
 * Keeps the newest samples of one stream in a circular store and counts the samples since the last
 * accepted scene marker while appending. The store first grows at its end up to room samples per
 * channel, then overwrites its oldest samples at writePos. get, findSceneMarkers and extractFrame
 * all read the newest m samples through the same start position, so the marker search and the cut
 * need no copy of the whole window. LaserFrames holds one LaserFrame per stream number in an
 * ordered map and merges incoming frames stream by stream.
 */
#include "LaserFrameRingBuffer.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {
// Capacity of a new buffer; the store itself still only grows as samples arrive.
constexpr uint64_t kDefaultCapacity = 1000;
// A marker sample this close after the last accepted one belongs to the same marker.
constexpr uint64_t kMarkerRun = 20;
} // namespace

// Called by append just before the store grows, inside its bad_alloc handler, so a throwing hook
// acts like a failed allocation.
void (*LaserFrameRingBuffer::allocationFailureHook)() = nullptr;

LaserFrameRingBuffer::LaserFrameRingBuffer()
    : store(ChannelFormat::XY_RGB, LaserFrame::DEFAULT_SAMPLE_RATE) {
    // The initialiser sets the store's rate, which setCapacity leaves untouched; setCapacity sets
    // every counter.
    setCapacity(kDefaultCapacity, ChannelFormat::XY_RGB);
}

void LaserFrameRingBuffer::setCapacity(uint64_t capacity_, const ChannelFormat& format) {
    capacity = capacity_;
    size = 0;
    writePos = 0;
    // A count equal to capacity reads as no marker in the buffer; it is also the value the
    // counting in append saturates at.
    markerLastSeen = capacity;
    // Capacity 48000 keeps 48000 samples, while capacity 10,000,000 keeps only 2,097,152.
    room = std::min(capacity, MAX_STORED_SAMPLES);
    allocationFailed = false;
    // Empties every channel while setting the format; shrink_to_fit then asks to release the
    // memory as well.
    store.resize(0, format);
    for (std::vector<float>& channel : store.samples)
        channel.shrink_to_fit();
}

void LaserFrameRingBuffer::clear() {
    // Capacity, format and rate all stay; only the contents, counters and any allocation failure
    // are reset.
    setCapacity(capacity, store.format);
}

void LaserFrameRingBuffer::append(const LaserFrame& frame) {
    // A change empties the buffer and clears a failure; the rate is set afterwards because
    // setCapacity does not set it.
    if (frame.sampleRate != store.sampleRate || frame.format != store.format) {
        setCapacity(capacity, frame.format);
        store.sampleRate = frame.sampleRate;
    }
    // Without room there is nothing to keep (and no position to wrap to).
    if (room == 0) return;
    // Only channels both frames have are copied, and n is cut to the shortest of them, so no
    // copied channel is read past its end.
    const size_t channels = std::min(frame.samples.size(), store.samples.size());
    uint64_t n = frame.getPointCount();
    for (size_t j = 0; j < channels; ++j)
        n = std::min<uint64_t>(n, frame.samples[j].size());
    // Marker counting sees every sample, also those that do not stay.
    const bool hasColours = frame.samples.size() > 4 && n > 0;
    const float* r = hasColours ? frame.samples[2].data() : nullptr;
    const float* g = hasColours ? frame.samples[3].data() : nullptr;
    const float* b = hasColours ? frame.samples[4].data() : nullptr;
    // A marker resets the count only when more than kMarkerRun samples have passed, so a run
    // counts once: markers at samples 0 to 5 reset at 0, and the count reads 5 after sample 5.
    for (uint64_t i = 0; i < n; ++i) {
        if (hasColours && markerLastSeen > kMarkerRun &&
            LaserFrame::isSceneMarkerColour(r[i], g[i], b[i]))
            markerLastSeen = 0;
        else
            markerLastSeen = std::min(markerLastSeen + 1, capacity);
    }

    // Only the newest `room` samples can stay; they land where writing every
    // sample in turn would put them.
    const uint64_t skipped = n > room ? n - room : 0;
    // With room 100 and n 250, skipped is 150, so copying starts at 150 with 100 samples left.
    uint64_t from = skipped;
    uint64_t left = n - skipped;
    // While the store is not full it grows at its end, where writePos is.
    if (size < room && left > 0) {
        // With size 90, room 100 and left 30, 10 samples are appended and 20 go on to the
        // overwrite step.
        const uint64_t grow = std::min(left, room - size);
        try {
            if (allocationFailureHook) allocationFailureHook();
            for (size_t j = 0; j < store.samples.size(); ++j) {
                std::vector<float>& to = store.samples[j];
                // Store channels the frame lacks get zeros, so every channel stays exactly size
                // long.
                if (j < channels)
                    to.insert(to.end(), frame.samples[j].begin() + from,
                              frame.samples[j].begin() + from + grow);
                else
                    to.resize(to.size() + grow, 0.0f);
            }
        } catch (const std::bad_alloc&) {
            // Remembered, so later cooks at the same rate and format do not try again.
            setCapacity(capacity, store.format);
            // setCapacity has emptied the store, whose channels may have grown unevenly before the
            // throw; room 0 makes append return early until setCapacity runs again.
            room = 0;
            allocationFailed = true;
            return;
        }
        size += grow;
        // Below room writePos equals size; reaching room wraps it to 0, the oldest sample.
        writePos = size % room;
        from += grow;
        left -= grow;
    }
    // Full: the rest overwrites the oldest, in at most two runs per channel.
    if (left > 0) {
        // With room 100, writePos 80 and left 30: 20 samples go to 80 to 99, 10 to 0 to 9, and
        // writePos becomes 10.
        const uint64_t firstRun = std::min(left, room - writePos);
        for (size_t j = 0; j < channels; ++j) {
            const float* src = frame.samples[j].data() + from;
            float* to = store.samples[j].data();
            std::copy(src, src + firstRun, to + writePos);
            std::copy(src + firstRun, src + left, to);
        }
        writePos = (writePos + left) % room;
    }
}

LaserFrame LaserFrameRingBuffer::get(uint64_t count) const {
    const uint64_t m = std::min(size, count);
    LaserFrame result(store.format, store.sampleRate);
    if (m == 0) return result;
    // The newest m samples end just before writePos, maybe wrapping past the
    // end (only once the store is full; until then writePos is its end).
    const uint64_t from = writePos >= m ? writePos - m : writePos + size - m;
    const uint64_t firstRun = std::min(m, size - from);
    for (size_t j = 0; j < store.samples.size() && j < result.samples.size(); ++j) {
        const float* src = store.samples[j].data();
        std::vector<float>& to = result.samples[j];
        to.reserve(m);
        to.insert(to.end(), src + from, src + from + firstRun);
        to.insert(to.end(), src, src + (m - firstRun));
    }
    return result;
}

// A store with no channels 2 to 4 has no colours, so no marker is found.
bool LaserFrameRingBuffer::findSceneMarkers(uint64_t count, int64_t& start, int64_t& end) const {
    const uint64_t m = std::min(size, count);
    if (store.samples.size() <= 4) {
        start = end = -1;
        return false;
    }
    const float* r = store.samples[2].data();
    const float* g = store.samples[3].data();
    const float* b = store.samples[4].data();
    return LaserFrame::findSceneMarkersIn(
        static_cast<int64_t>(m),
        [&](int64_t i, float& rr, float& gg, float& bb) {
            // positionOf maps window index i to its store position, so start and end are indices
            // into the window, as they would be in get(count).
            const uint64_t p = positionOf(m, static_cast<uint64_t>(i));
            rr = r[p];
            gg = g[p];
            bb = b[p];
        },
        start, end);
}

void LaserFrameRingBuffer::extractFrame(uint64_t count, int64_t start, int64_t end,
                                        LaserFrame& out) const {
    const uint64_t m = std::min(size, count);
    // Throws length_error for a range outside the newest m samples; start equal to end is allowed
    // and leaves out with empty channels.
    if (start < 0 || end < start || static_cast<uint64_t>(end) > m)
        throw std::length_error("LaserFrameRingBuffer::extractFrame: range outside the samples");
    out.format = store.format;
    out.sampleRate = store.sampleRate;
    out.samples.assign(store.samples.size(), std::vector<float>());
    const uint64_t n = static_cast<uint64_t>(end - start);
    if (n == 0) return;
    // At most two runs: up to the store's end, then from its start.
    const uint64_t first = positionOf(m, static_cast<uint64_t>(start));
    const uint64_t firstRun = std::min(n, size - first);
    for (size_t j = 0; j < store.samples.size(); ++j) {
        const float* src = store.samples[j].data();
        std::vector<float>& to = out.samples[j];
        to.reserve(n);
        to.insert(to.end(), src + first, src + first + firstRun);
        to.insert(to.end(), src, src + (n - firstRun));
    }
}

uint64_t LaserFrames::getStreamCount() const {
    // Highest stream number plus one, not the number of entries: streams 0 and 3 give 4.
    return frames.empty() ? 0 : frames.rbegin()->first + 1;
}

uint64_t LaserFrames::getSampleRate() const {
    // The first stream's rate stands for all streams.
    return frames.empty() ? 0 : frames.begin()->second.sampleRate;
}

uint64_t LaserFrames::getTotalChannelCount() const {
    uint64_t total = 0;
    for (const auto& entry : frames)
        total += entry.second.getChannelCount();
    return total;
}

uint64_t LaserFrames::getMinPointCount() const {
    // An empty set reports 0 instead of a minimum.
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

// Each incoming stream merges into the frame with the same number, created empty if absent;
// LaserFrame::append replaces it on a rate or format change. lastFrame can only be set here, never
// cleared.
void LaserFrames::append(const LaserFrames& other, bool removeMissing) {
    for (const auto& entry : other.frames) {
        LaserFrame& mine = frames[entry.first];
        mine.append(entry.second);
        if (entry.second.lastFrame) mine.lastFrame = true;
    }
    // An empty other never removes streams, even with removeMissing.
    if (!other.frames.empty() && removeMissing) {
        for (auto it = frames.begin(); it != frames.end();) {
            if (other.frames.count(it->first) == 0)
                it = frames.erase(it);
            else
                ++it;
        }
    }
}
