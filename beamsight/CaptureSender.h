#pragma once
#include "VisualizationSender.h"

// Capture: every frame to one multicast group, 235 points of 6 bytes per datagram.
class CaptureSender : public VisualizationSender {
  public:
    static const DatagramLayout LAYOUT;

    explicit CaptureSender(const std::string& name);
    ~CaptureSender() override;
};
