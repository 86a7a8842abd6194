#pragma once
#include "UDPSender.h"
#include "VisualizationSender.h"

// wysiwyg: one multicast group, 236 points per datagram in Capture's encoding.
class WYSIWYGSender : public VisualizationSender {
  public:
    static const DatagramLayout LAYOUT;

    explicit WYSIWYGSender(const std::string& name);
    ~WYSIWYGSender() override;

    void sendFrame(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                   uint8_t stream) override;
    std::vector<Datagram> pack(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                               uint8_t stream, DatagramKeys& keys) const;

  private:
    UDPSender udp;
};
