#pragma once
#include "VisualizationSender.h"

// Depence, and Vistrel through the same layout with another header text:
// each stream and packet goes to its own group 239.255.S.K. The mode picks
// the layout once, at construction.
class DepenceSender : public VisualizationSender {
  public:
    static const DatagramLayout DEPENCE_LAYOUT;
    static const DatagramLayout VISTREL_LAYOUT;

    DepenceSender(const std::string& name, bool vistrelMode);
    ~DepenceSender() override;

    bool isVistrelMode() const { return vistrelMode; }

    // 7 bytes: x and y as int16 with their low 4 bits cleared, colours with
    // their low 2 bits replaced by their top 2 bits.
    static void encodePoint(const VisualizationPoint& p, uint8_t* out);

  private:
    bool vistrelMode;
};
