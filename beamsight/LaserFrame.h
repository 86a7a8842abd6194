#pragma once
// One block of laser samples: a float vector per channel, described by a
// ChannelFormat and a sample rate. Positions run -1..1, colours 0..1 when lit;
// a sample whose r, g and b are all well below zero is a scene marker.

#include "ChannelFormat.h"

#include <cmath>
#include <cstdint>
#include <vector>

class LaserFrame {
  public:
    // Samples per second of a frame built without a rate.
    static constexpr uint64_t DEFAULT_SAMPLE_RATE = 48000;

    explicit LaserFrame(const ChannelFormat& format = ChannelFormat::XY_RGB,
                        uint64_t sampleRate = DEFAULT_SAMPLE_RATE);

    void clear();
    uint64_t getPointCount() const;
    uint64_t getChannelCount() const { return samples.size(); }

    // Replaces every channel by `count` zero samples; an empty format keeps the frame's own.
    void resize(uint64_t count, const ChannelFormat& newFormat = ChannelFormat());
    // A frame of another rate or format replaces the samples instead of extending them.
    void append(const LaserFrame& other);

    // What extractMarker finds at a sample. A value marker is named by its
    // reference channel, the one whose level sets the value's scale.
    enum MarkerKind : int32_t {
        NO_MARKER = 0,
        SCENE_MARKER = 1,
        RED_REFERENCE_MARKER = 2,
        GREEN_REFERENCE_MARKER = 3,
        BLUE_REFERENCE_MARKER = 4,
        MALFORMED_MARKER = 5, // colours in the marker range that carry no readable value
    };

    bool isSceneMarker(uint64_t index) const;
    // The same test on one sample's r, g and b: each below -0.5, g and b
    // within 0.01 of r (NaN counts as below a level).
    static bool isSceneMarkerColour(float r, float g, float b) {
        return !(r >= -0.5f) && !(g >= -0.5f) && !(b >= -0.5f) && !(std::fabs(g - r) >= 0.01f) &&
               !(std::fabs(b - r) >= 0.01f);
    }
    // Decodes a value marker carried in the colour channels; `kind` is a MarkerKind.
    bool extractMarker(uint64_t index, int32_t& kind, float& value) const;
    // The latest marker sample and the latest one at least 21 samples before it.
    bool findSceneMarkers(int64_t& start, int64_t& end) const;
    // The same search over n samples that `colourAt(i, r, g, b)` reads: the
    // latest marker sample is the end, the latest one at least
    // MARKER_MIN_DISTANCE before it the start.
    static constexpr int64_t MARKER_MIN_DISTANCE = 21;
    template <class ColourAt>
    static bool findSceneMarkersIn(int64_t n, const ColourAt& colourAt, int64_t& start,
                                   int64_t& end) {
        start = -1;
        end = -1;
        for (int64_t i = n - 1; i >= 0; --i) {
            float r, g, b;
            colourAt(i, r, g, b);
            if (!isSceneMarkerColour(r, g, b)) continue;
            if (end < 0) {
                end = i;
            } else if (end - i >= MARKER_MIN_DISTANCE) {
                start = i;
                break;
            }
        }
        return start >= 0 && end >= 0;
    }

    void extractFrame(int64_t start, int64_t end, LaserFrame& out) const;
    void extractFrame(int64_t start, int64_t end, LaserFrame& out, LaserFrame& rest) const;

    void stripNonBlank();
    void padBlankingPoints(int64_t count);
    // Writes into `out` a copy whose colours are shifted against x and y by
    // the delay at this frame's rate (colorDelaySamples, signed as ms).
    void applyColorDelay(double ms, LaserFrame& out) const;
    // The same for a shift in samples: a positive shift delays the colours,
    // a negative one the positions; out gets n + |shift| points.
    void applyColorShift(int32_t shift, LaserFrame& out) const;
    // The colour delay in whole samples: |ms / 1000 x rate|, NaN as 0, at most INT32_MAX.
    static int32_t colorDelaySamples(double ms, uint64_t sampleRate);
    void validate() {}

    static LaserFrame fromInterleavedAudioFrames(const float* data, uint64_t count, uint64_t stride,
                                                 uint64_t offset, const ChannelFormat& format,
                                                 uint64_t rate);
    static LaserFrame fromInterleavedAudioFramesS32(const int32_t* data, uint64_t count,
                                                    uint64_t stride, uint64_t offset,
                                                    const ChannelFormat& format, uint64_t rate);

    std::vector<std::vector<float>> samples;
    ChannelFormat format;
    uint64_t sampleRate;
    bool lastFrame = false;
};
