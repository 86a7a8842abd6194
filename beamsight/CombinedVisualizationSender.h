#pragma once
#include "VisualizationSender.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LaserFrame;

// The operator's one sender: converts each frame once and hands the points to
// every enabled protocol sender, in ascending identifier order.
class CombinedVisualizationSender : public VisualizationSender {
  public:
    static const int32_t SENDER_WQPREVIEW = 0;
    static const int32_t SENDER_LIGHTCONVERSE = 1;
    static const int32_t SENDER_DEPENCE = 2;
    static const int32_t SENDER_CAPTURE = 3;
    static const int32_t SENDER_VISTREL = 4;
    static const int32_t SENDER_WSYSIWYG = 5;

    // No sender carries more than 254 datagrams of at most 236 points, so a
    // colour-delayed copy never needs more than this beyond the frame itself.
    static const int32_t MAX_SENT_POINTS = 254 * 236;

    explicit CombinedVisualizationSender(const std::string& name);
    ~CombinedVisualizationSender() override;

    void setSenderEnabled(int32_t id, bool enabled);
    bool isSenderEnabled(int32_t id) const;
    bool isAnySenderEnabled() const;

    void startNewFrame() override;
    void sendFrame(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                   uint8_t stream) override;
    // Converts with the colour delay and sends; streams of 256 and above are
    // not sent.
    void sendFrame(const LaserFrame& frame, uint64_t stream, double colorDelayMs);

    // The conversion alone: false (and a line on standard error) when the
    // frame does not start with XY and RGB channels.
    static bool convertFrame(const LaserFrame& frame, double colorDelayMs,
                             std::vector<VisualizationPoint>& points);

    // The protocol sender for an identifier, or null.
    std::shared_ptr<VisualizationSender> getSender(int32_t id) const;

  private:
    std::map<int32_t, std::shared_ptr<VisualizationSender>> senders;
    std::map<int32_t, bool> enabled;
    std::vector<VisualizationPoint> points; // reused from cook to cook
};
