#pragma once
#include "VisualizationSender.h"

// Capture: every frame to one multicast group, 235 points of 6 bytes per datagram.
class CaptureSender : public VisualizationSender {
  public:
    static const DatagramLayout LAYOUT;

    explicit CaptureSender(const std::string& name);
    ~CaptureSender() override;

    // 6 bytes: top 12 bits of x and of y, then r, g, b. wysiwyg uses it too.
    static void encodePoint(const VisualizationPoint& p, uint8_t* out);
    static void encodePoints(const VisualizationPoint* p, size_t count, uint8_t* out);
};
