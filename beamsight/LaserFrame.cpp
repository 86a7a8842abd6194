#include "LaserFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {
constexpr size_t kRed = 2, kGreen = 3, kBlue = 4;
// Value marker: a colour channel inside this range (inclusive) takes part.
constexpr float kValueMarkerLow = -0.81f;
constexpr float kValueMarkerHigh = -0.49f;
// The reference level of a value marker; a value sample at the reference's
// own level reads as 1.
constexpr float kValueMarkerReference = -0.8f;
// The check channel of a readable value marker stays this close to 0.
constexpr float kValueMarkerCheck = 0.01f;
// Value samples outside -1 to 0 make a marker unreadable.
constexpr float kValueSampleLowest = -1.0f;
constexpr float kValueSampleHighest = 0.0f;
// Colour below this level: blank.
constexpr float kBlankLevel = 0.01f;
// stripNonBlank cuts only when the blank-to-blank span covers at least this
// share of the frame.
constexpr float kMinStripShare = 0.5f;

// A sample counts as below a threshold unless it is at or above it (NaN is below).
bool below(float value, float threshold) {
    return !(value >= threshold);
}

// Whether r, g and b all hold a sample at the index.
bool hasColourAt(const std::vector<std::vector<float>>& samples, uint64_t index) {
    return samples.size() > kBlue && index < samples[kRed].size() &&
           index < samples[kGreen].size() && index < samples[kBlue].size();
}

// Full-scale 32-bit audio to -1..1: negative values by 2^31, positive by 2^31 - 1.
float unitFromS32(int32_t sample) {
    const double v = sample;
    const double scaled = v <= 0 ? v * std::ldexp(1.0, -31)
                                 : v / static_cast<double>(std::numeric_limits<int32_t>::max());
    return static_cast<float>(scaled);
}

float unitFromFloat(float sample) {
    return sample;
}

// Point i of channel j is data[i x stride + offset + j]; only the channels
// that lie inside one interleaved frame are read, the rest stay 0.
template <typename Sample>
LaserFrame fromInterleaved(const Sample* data, uint64_t count, uint64_t stride, uint64_t offset,
                           const ChannelFormat& format, uint64_t rate,
                           float (*toUnit)(Sample sample)) {
    LaserFrame frame(format, rate);
    frame.resize(count);
    const uint64_t channels = format.channels.size();
    if (channels == 0 || offset >= stride || data == nullptr) return frame;
    for (uint64_t j = 0; j < channels && offset + j < stride; ++j) {
        for (uint64_t i = 0; i < count; ++i)
            frame.samples[j][i] = toUnit(data[i * stride + offset + j]);
    }
    return frame;
}
} // namespace

LaserFrame::LaserFrame(const ChannelFormat& format_, uint64_t sampleRate_)
    : format(format_), sampleRate(sampleRate_) {
    clear();
}

void LaserFrame::clear() {
    samples.assign(format.channels.size(), std::vector<float>());
}

uint64_t LaserFrame::getPointCount() const {
    return samples.empty() ? 0 : samples[0].size();
}

void LaserFrame::resize(uint64_t count, const ChannelFormat& newFormat) {
    const ChannelFormat& target = newFormat.channels.empty() ? format : newFormat;
    // Built aside first, so a failed allocation leaves the frame as it was.
    std::vector<std::vector<float>> fresh(target.channels.size());
    for (std::vector<float>& channel : fresh)
        channel.assign(count, 0.0f);
    if (!newFormat.channels.empty()) format = newFormat;
    samples.swap(fresh);
}

void LaserFrame::append(const LaserFrame& other) {
    if (other.sampleRate != sampleRate || other.format != format) {
        format = other.format;
        sampleRate = other.sampleRate;
        clear();
    }
    for (size_t j = 0; j < other.samples.size() && j < samples.size(); ++j)
        samples[j].insert(samples[j].end(), other.samples[j].begin(), other.samples[j].end());
}

bool LaserFrame::isSceneMarker(uint64_t index) const {
    if (!hasColourAt(samples, index)) return false;
    return isSceneMarkerColour(samples[kRed][index], samples[kGreen][index], samples[kBlue][index]);
}

bool LaserFrame::extractMarker(uint64_t index, int32_t& kind, float& value) const {
    value = 0;
    if (isSceneMarker(index)) {
        kind = SCENE_MARKER;
        return true;
    }
    if (!hasColourAt(samples, index)) {
        kind = NO_MARKER;
        return false;
    }
    const float colour[3] = {samples[kRed][index], samples[kGreen][index], samples[kBlue][index]};
    bool inRange[3];
    int count = 0;
    for (int c = 0; c < 3; ++c) {
        inRange[c] = colour[c] >= kValueMarkerLow && colour[c] <= kValueMarkerHigh;
        count += inRange[c] ? 1 : 0;
    }
    if (count == 0) {
        kind = NO_MARKER;
    } else if (count == 3) {
        kind = MALFORMED_MARKER;
    } else if (count == 1) { // the one channel in range is the reference
        kind = inRange[0]   ? RED_REFERENCE_MARKER
               : inRange[1] ? GREEN_REFERENCE_MARKER
                            : BLUE_REFERENCE_MARKER;
    } else { // the one channel out of range decides
        kind = !inRange[0]   ? BLUE_REFERENCE_MARKER
               : !inRange[1] ? RED_REFERENCE_MARKER
                             : GREEN_REFERENCE_MARKER;
    }
    // Reference, value and check channel per kind (0 = r, 1 = g, 2 = b).
    float reference = kValueMarkerReference, valueSample = 0.0f, check = 0.0f;
    if (kind == RED_REFERENCE_MARKER) {
        reference = colour[0], valueSample = colour[2], check = colour[1];
    } else if (kind == GREEN_REFERENCE_MARKER) {
        reference = colour[1], valueSample = colour[0], check = colour[2];
    } else if (kind == BLUE_REFERENCE_MARKER) {
        reference = colour[2], valueSample = colour[1], check = colour[0];
    }
    if (std::fabs(check) > kValueMarkerCheck || kind == MALFORMED_MARKER) {
        kind = MALFORMED_MARKER;
        return true;
    }
    // A NaN value counts as below the lowest, like every threshold test on samples.
    if (valueSample > kValueSampleHighest || below(valueSample, kValueSampleLowest)) {
        kind = MALFORMED_MARKER;
        return true;
    }
    value = std::clamp(valueSample * kValueMarkerReference / std::fabs(reference), 0.0f, 1.0f);
    return kind != NO_MARKER;
}

bool LaserFrame::findSceneMarkers(int64_t& start, int64_t& end) const {
    start = -1;
    end = -1;
    if (samples.size() <= kBlue) return false;
    const uint64_t n =
        std::min({getPointCount(), uint64_t(samples[kRed].size()), uint64_t(samples[kGreen].size()),
                  uint64_t(samples[kBlue].size())});
    const float* r = samples[kRed].data();
    const float* g = samples[kGreen].data();
    const float* b = samples[kBlue].data();
    return findSceneMarkersIn(
        static_cast<int64_t>(n),
        [&](int64_t i, float& rr, float& gg, float& bb) {
            rr = r[i];
            gg = g[i];
            bb = b[i];
        },
        start, end);
}

void LaserFrame::extractFrame(int64_t start, int64_t end, LaserFrame& out) const {
    if (start < 0 || end < start || static_cast<uint64_t>(end) > getPointCount())
        throw std::length_error("LaserFrame::extractFrame: range outside the frame");
    out.format = format;
    out.sampleRate = sampleRate;
    out.samples.assign(samples.size(), std::vector<float>());
    for (size_t j = 0; j < samples.size(); ++j) {
        size_t last = std::min<size_t>(static_cast<size_t>(end), samples[j].size());
        size_t first = std::min<size_t>(static_cast<size_t>(start), last);
        out.samples[j].assign(samples[j].begin() + first, samples[j].begin() + last);
    }
}

void LaserFrame::extractFrame(int64_t start, int64_t end, LaserFrame& out, LaserFrame& rest) const {
    extractFrame(start, end, out);
    rest.format = format;
    rest.sampleRate = sampleRate;
    rest.samples.assign(samples.size(), std::vector<float>());
    for (size_t j = 0; j < samples.size(); ++j) {
        size_t first = std::min<size_t>(static_cast<size_t>(end), samples[j].size());
        rest.samples[j].assign(samples[j].begin() + first, samples[j].end());
    }
}

void LaserFrame::stripNonBlank() {
    const uint64_t n = getPointCount();
    if (n == 0) return;
    std::vector<size_t> colour;
    for (size_t j = 0; j < format.channels.size() && j < samples.size(); ++j) {
        if (format.channels[j].isColor()) colour.push_back(j);
    }
    auto isBlank = [&](size_t i) {
        for (size_t j : colour) {
            if (i >= samples[j].size() || !(samples[j][i] < kBlankLevel)) return false;
        }
        return true;
    };
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < n; ++i) {
        if (isBlank(i)) {
            if (first < 0) first = static_cast<int64_t>(i);
            last = static_cast<int64_t>(i);
        }
    }
    if (first < 0 || last <= first) return;
    bool anyLit = false;
    for (int64_t i = first; i < last && !anyLit; ++i)
        anyLit = !isBlank(static_cast<size_t>(i));
    if (!anyLit) return;
    if (static_cast<float>(last - first) < static_cast<float>(n) * kMinStripShare) return;
    for (std::vector<float>& channel : samples) {
        size_t to = std::min<size_t>(static_cast<size_t>(last), channel.size());
        size_t from = std::min<size_t>(static_cast<size_t>(first), to);
        channel.erase(channel.begin() + to, channel.end());
        channel.erase(channel.begin(), channel.begin() + from);
    }
}

void LaserFrame::padBlankingPoints(int64_t count) {
    if (getPointCount() == 0 || count <= 0) return;
    const size_t k = static_cast<size_t>(count);
    for (size_t j = 0; j < samples.size(); ++j) {
        std::vector<float>& channel = samples[j];
        // Blank points hold the beam at the frame's first and last positions.
        float head = 0.0f, tail = 0.0f;
        if (j < 2 && !channel.empty()) {
            head = channel.front();
            tail = channel.back();
        }
        channel.insert(channel.begin(), k, head);
        channel.insert(channel.end(), k, tail);
    }
}

int32_t LaserFrame::colorDelaySamples(double ms, uint64_t sampleRate) {
    // A NaN delay means no delay; the clamp keeps the conversion to int32 defined.
    if (std::isnan(ms)) return 0;
    const double shift = std::fabs(ms / 1000.0 * static_cast<double>(sampleRate));
    if (std::isnan(shift)) // an infinite delay at a rate of 0
        return 0;
    const double maxShift = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (!(shift < maxShift)) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(shift);
}

void LaserFrame::applyColorDelay(double ms, LaserFrame& out) const {
    const int32_t s = colorDelaySamples(ms, sampleRate); // 0 for NaN
    applyColorShift(ms < 0 ? -s : s, out);
}

void LaserFrame::applyColorShift(int32_t shift, LaserFrame& out) const {
    // In 64 bits, where the magnitude of INT32_MIN fits too.
    const uint64_t s = static_cast<uint64_t>(std::abs(static_cast<int64_t>(shift)));
    const uint64_t n = getPointCount();
    out.resize(n + s, format);
    const size_t positionOffset = shift < 0 ? static_cast<size_t>(s) : 0;
    const size_t colourOffset = shift > 0 ? static_cast<size_t>(s) : 0;
    for (size_t j = 0; j < samples.size() && j < out.samples.size(); ++j) {
        const size_t offset = j < 2 ? positionOffset : colourOffset;
        const size_t count = std::min<size_t>(samples[j].size(), n);
        std::copy(samples[j].begin(), samples[j].begin() + count, out.samples[j].begin() + offset);
    }
}

LaserFrame LaserFrame::fromInterleavedAudioFrames(const float* data, uint64_t count,
                                                  uint64_t stride, uint64_t offset,
                                                  const ChannelFormat& format, uint64_t rate) {
    return fromInterleaved(data, count, stride, offset, format, rate, &unitFromFloat);
}

LaserFrame LaserFrame::fromInterleavedAudioFramesS32(const int32_t* data, uint64_t count,
                                                     uint64_t stride, uint64_t offset,
                                                     const ChannelFormat& format, uint64_t rate) {
    return fromInterleaved(data, count, stride, offset, format, rate, &unitFromS32);
}
