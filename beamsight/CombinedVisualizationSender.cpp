/*
 * Fans one visualization stream out to six protocol senders held in a map by identifier, each
 * created at construction and starting disabled. startNewFrame and the point-list sendFrame
 * forward only to enabled senders, in ascending identifier order, which is the map's order. The
 * LaserFrame sendFrame first runs convertFrame into the reused points buffer, which applies a
 * capped colour shift and mixes any Y and C channels into RGB, then derives the rate byte and
 * forwards the list.
 */
#include "CombinedVisualizationSender.h"

#include "CaptureSender.h"
#include "DepenceSender.h"
#include "LaserFrame.h"
#include "LightConverseSender.h"
#include "WQPreviewSender.h"
#include "WYSIWYGSender.h"

#include <algorithm>
#include <iostream>

// Out-of-class definitions of the in-class constants: std::map::operator[] and std::min in
// cappedShift bind them to references, which needs a definition.
const int32_t CombinedVisualizationSender::SENDER_WQPREVIEW;
const int32_t CombinedVisualizationSender::SENDER_LIGHTCONVERSE;
const int32_t CombinedVisualizationSender::SENDER_DEPENCE;
const int32_t CombinedVisualizationSender::SENDER_CAPTURE;
const int32_t CombinedVisualizationSender::SENDER_VISTREL;
const int32_t CombinedVisualizationSender::SENDER_WSYSIWYG;
const int32_t CombinedVisualizationSender::MAX_SENT_POINTS;

CombinedVisualizationSender::CombinedVisualizationSender(const std::string& name)
    : VisualizationSender(name) {
    senders[SENDER_WQPREVIEW] = std::make_shared<WQPreviewSender>(name);
    senders[SENDER_DEPENCE] = std::make_shared<DepenceSender>(name, false);
    senders[SENDER_CAPTURE] = std::make_shared<CaptureSender>(name);
    senders[SENDER_WSYSIWYG] = std::make_shared<WYSIWYGSender>(name);
    senders[SENDER_LIGHTCONVERSE] = std::make_shared<LightConverseSender>(name);
    senders[SENDER_VISTREL] = std::make_shared<DepenceSender>(name, true);
    // Every sender starts off, and enabled gets exactly the senders' keys, so setSenderEnabled
    // ignores unknown identifiers.
    for (const auto& s : senders)
        enabled[s.first] = false;
}

CombinedVisualizationSender::~CombinedVisualizationSender() = default;

void CombinedVisualizationSender::setSenderEnabled(int32_t id, bool on) {
    auto it = enabled.find(id);
    if (it != enabled.end()) it->second = on;
}

bool CombinedVisualizationSender::isSenderEnabled(int32_t id) const {
    auto it = enabled.find(id);
    return it != enabled.end() && it->second;
}

bool CombinedVisualizationSender::isAnySenderEnabled() const {
    return std::any_of(enabled.begin(), enabled.end(), [](const auto& e) { return e.second; });
}

std::shared_ptr<VisualizationSender> CombinedVisualizationSender::getSender(int32_t id) const {
    auto it = senders.find(id);
    return it == senders.end() ? nullptr : it->second;
}

void CombinedVisualizationSender::startNewFrame() {
    VisualizationSender::startNewFrame();
    for (const auto& s : senders)
        if (isSenderEnabled(s.first)) s.second->startNewFrame();
}

void CombinedVisualizationSender::sendFrame(const std::vector<VisualizationPoint>& list,
                                            uint8_t rateKpps, uint8_t stream) {
    for (const auto& s : senders)
        if (isSenderEnabled(s.first)) s.second->sendFrame(list, rateKpps, stream);
}

namespace {
// The colour shift in samples, signed as the delay. A shift beyond what any
// sender can carry is cut to that many samples: the points that are sent stay
// the same, the memory does not grow with the delay.
int32_t cappedShift(double ms, uint64_t sampleRate) {
    // colorDelaySamples returns the delay's magnitude, so the sign is put back afterwards; for
    // example, -2 ms at 48000 Hz gives 96 samples, below the cap, returned as -96.
    const int32_t s = std::min(LaserFrame::colorDelaySamples(ms, sampleRate),
                               CombinedVisualizationSender::MAX_SENT_POINTS);
    return ms < 0 ? -s : s;
}

float positive(float v) {
    return v < 0.0f ? 0.0f : v;
}
} // namespace

bool CombinedVisualizationSender::convertFrame(const LaserFrame& frame, double colorDelayMs,
                                               std::vector<VisualizationPoint>& out) {
    const ChannelFormat& format = frame.format;
    // The count test comes first, so channels[2] is read only when it exists; the samples are
    // checked too, since the loop below reads rows 0 to 4.
    if (format.getChannelCount() < 5 || format.channels[0].code != "XY" ||
        format.channels[2].code != "RGB" || frame.samples.size() < 5) {
        // The format's own text first: an invalid format writes its own line.
        std::string text = format.toString();
        std::cerr << "Unable to visualize frame of format " << text << std::endl;
        return false;
    }
    const int32_t yIndex = format.getChannelIndex("Y", "");
    const int32_t cIndex = format.getChannelIndex("C", "");

    // The format given here does not last: applyColorShift resizes delayed to the frame's own
    // format, so yIndex and cIndex still index its rows.
    LaserFrame delayed(ChannelFormat::XY_RGB, LaserFrame::DEFAULT_SAMPLE_RATE);
    frame.applyColorShift(cappedShift(colorDelayMs, frame.sampleRate), delayed);

    const auto& ch = delayed.samples;
    // n is the frame's point count plus the shift's magnitude; with a shift of +2 and 3 points,
    // colours fill rows 2 to 4 and positions fill rows 0 to 2, and the uncovered ends stay 0.
    const size_t n = delayed.getPointCount();
    const bool mixed = yIndex >= 0 || cIndex >= 0;
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        float r = positive(ch[2][i]), g = positive(ch[3][i]), b = positive(ch[4][i]);
        if (yIndex >= 0) {
            float y = ch[static_cast<size_t>(yIndex)][i];
            r += y;
            g += y;
        }
        if (cIndex >= 0) {
            float c = ch[static_cast<size_t>(cIndex)][i];
            g += c;
            b += c;
        }
        // Colours are normalized only when Y or C is present: r 0.8, g 0 and b 0 with Y 0.6 become
        // 1.4 and 0.6, with a sum of 2.0, so 0.7 and 0.3; the floor of 1 keeps dim points from
        // being brightened.
        if (mixed) {
            float sum = std::max(r + g + b, 1.0f);
            r /= sum;
            g /= sum;
            b /= sum;
        }
        out[i] = VisualizationPoint(
            VisualizationPoint::positionFromFloat(ch[0][i]),
            VisualizationPoint::positionFromFloat(ch[1][i]), VisualizationPoint::colorFromFloat(r),
            VisualizationPoint::colorFromFloat(g), VisualizationPoint::colorFromFloat(b));
    }
    return true;
}

void CombinedVisualizationSender::sendFrame(const LaserFrame& frame, uint64_t stream,
                                            double colorDelayMs) {
    if (!convertFrame(frame, colorDelayMs, points)) return;
    if (stream >= 256) return;
    // The sample rate in thousands, reduced to one byte: 48000 Hz gives 48, and 300000 Hz gives
    // 44.
    const uint8_t rate = static_cast<uint8_t>((frame.sampleRate / 1000) % 256);
    sendFrame(points, rate, static_cast<uint8_t>(stream));
}
