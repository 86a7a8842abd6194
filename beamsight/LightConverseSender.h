#pragma once
#include "UDPSender.h"
#include "VisualizationSender.h"

// LightConverse: per-packet groups 239.255.S.K, no rate field, and a key that
// stays the same for every scramble step.
class LightConverseSender : public VisualizationSender {
  public:
    static const DatagramLayout LAYOUT;

    explicit LightConverseSender(const std::string& name);
    ~LightConverseSender() override;

    void sendFrame(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                   uint8_t stream) override;
    std::vector<Datagram> pack(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                               uint8_t stream, DatagramKeys& keys) const;

    // 6 bytes: complemented x with its low 4 bits set, y with its low 4 bits
    // cleared, then the colour as RGB565, low byte first.
    static void encodePoint(const VisualizationPoint& p, uint8_t* out);

  private:
    UDPSender udp;
};
