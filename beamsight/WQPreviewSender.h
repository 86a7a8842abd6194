#pragma once
#include "VisualizationSender.h"

// The preview application on this machine (127.0.0.1:8300). Each frame is
// framed by 20 blank points at its first and 20 at its last position.
class WQPreviewSender : public VisualizationSender {
  public:
    static const DatagramLayout LAYOUT;
    static constexpr size_t LEAD_POINTS = 20;

    explicit WQPreviewSender(const std::string& name);
    ~WQPreviewSender() override;

    // An empty list packs as one datagram of 0 points, with no lead points.
    void packEach(const std::vector<VisualizationPoint>& points, uint8_t rateKpps, uint8_t stream,
                  DatagramKeys& keys, std::vector<uint8_t>& buffer,
                  const DatagramSink& sink) const override;

    // 7 bytes: x and y as int16 with their low 4 bits cleared, then r, g, b.
    static void encodePoint(const VisualizationPoint& p, uint8_t* out);
};
