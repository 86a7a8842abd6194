#pragma once
#include "VisualizationSender.h"

// wysiwyg: one multicast group, 236 points per datagram in Capture's encoding.
class WYSIWYGSender : public VisualizationSender {
  public:
    static const DatagramLayout LAYOUT;

    explicit WYSIWYGSender(const std::string& name);
    ~WYSIWYGSender() override;
};
