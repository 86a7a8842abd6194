#pragma once
#include "VisualizationSender.h"

// LightConverse: per-packet groups 239.255.S.K, no rate field, and a key that
// stays the same for every scramble step.
class LightConverseSender : public VisualizationSender {
  public:
    static const DatagramLayout LAYOUT;

    explicit LightConverseSender(const std::string& name);
    ~LightConverseSender() override;

    // 6 bytes: complemented x with its low 4 bits set, y with its low 4 bits
    // cleared, then the colour as RGB565, low byte first.
    static void encodePoint(const VisualizationPoint& p, uint8_t* out);
};
