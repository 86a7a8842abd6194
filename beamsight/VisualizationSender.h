#pragma once
#include "DatagramKeys.h"
#include "DatagramLayout.h"
#include "VisualizationPoint.h"

#include <cstdint>
#include <string>
#include <vector>

class UDPSender;

// Base of every visualizer protocol: a sender name written into each
// datagram and an 8-bit frame counter.
class VisualizationSender {
  public:
    // No sender carries more packets than this in one frame.
    static constexpr uint32_t MAX_PACKETS = 254;

    explicit VisualizationSender(const std::string& name);
    virtual ~VisualizationSender();

    virtual void startNewFrame();
    virtual void sendFrame(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                           uint8_t stream) = 0;

    const std::string& getName() const { return name; }
    uint8_t getFrameCounter() const { return frameCounter; }

  protected:
    // Copies at most width - 1 bytes of the name (the field keeps a zero end)
    // and returns the offset just past the field.
    int32_t writeSenderName(std::vector<uint8_t>& buffer, int32_t offset, int32_t width) const;

    // The shared datagram procedure without the socket: packet split, fields,
    // points, CRC, key and scramble.
    std::vector<Datagram> packDatagrams(const DatagramLayout& layout,
                                        const VisualizationPoint* points, size_t count,
                                        uint8_t rateKpps, uint8_t stream, DatagramKeys& keys) const;
    // A failed send is reported by the transport and does not stop the rest.
    static void sendDatagrams(UDPSender& udp, const std::vector<Datagram>& datagrams);

    std::string name;
    uint8_t frameCounter = 0;
};

// XOR from `start` in 4-byte steps with the key, least significant byte
// first; the key grows by `addend` after each step. A last partial step only
// touches the bytes that exist.
void scrambleDatagram(uint8_t* data, size_t size, size_t start, uint32_t key, uint32_t addend);
