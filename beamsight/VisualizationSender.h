#pragma once
#include "DatagramKeys.h"
#include "DatagramLayout.h"
#include "VisualizationPoint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class UDPSender;

// Base of every visualizer protocol: a sender name written into each
// datagram, an 8-bit frame counter and, for a protocol sender, its datagram
// layout and its own socket.
class VisualizationSender {
  public:
    // No sender carries more packets than this in one frame.
    static constexpr uint32_t MAX_PACKETS = 254;

    // A protocol sender: opens its socket now and keeps it for its lifetime.
    VisualizationSender(const std::string& name, const DatagramLayout& layout);
    virtual ~VisualizationSender();

    virtual void startNewFrame();
    // Packs with keys drawn from a source seeded anew for this call and sends
    // every datagram; a failed send is reported by the transport and does not
    // stop the rest.
    virtual void sendFrame(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                           uint8_t stream);
    // The datagrams sendFrame would send, without the socket.
    std::vector<Datagram> pack(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                               uint8_t stream, DatagramKeys& keys) const;

    // Receives each packed datagram (packet k counts from 1) before the next
    // one is packed into the same buffer.
    using DatagramSink = std::function<void(const std::vector<uint8_t>& bytes, uint32_t packet)>;
    // What sendFrame does, with `sink` in place of the socket; `buffer` is
    // reused from datagram to datagram (and from call to call).
    virtual void packEach(const std::vector<VisualizationPoint>& points, uint8_t rateKpps,
                          uint8_t stream, DatagramKeys& keys, std::vector<uint8_t>& buffer,
                          const DatagramSink& sink) const;
    // This sender's datagram layout; null for the combined sender.
    const DatagramLayout* layout() const { return datagramLayout; }

    const std::string& getName() const { return name; }
    uint8_t getFrameCounter() const { return frameCounter; }

  protected:
    // A sender with no layout and no socket of its own (the combined sender,
    // which hands its points on): it packs and sends nothing itself.
    explicit VisualizationSender(const std::string& name);

    // Copies at most width - 1 bytes of the name (the field keeps a zero end)
    // and returns the offset just past the field.
    int32_t writeSenderName(std::vector<uint8_t>& buffer, int32_t offset, int32_t width) const;

    // The shared datagram procedure without the socket: packet split, fields,
    // points, CRC, key and scramble, with this sender's layout.
    void packDatagrams(const VisualizationPoint* points, size_t count, uint8_t rateKpps,
                       uint8_t stream, DatagramKeys& keys, std::vector<uint8_t>& buffer,
                       const DatagramSink& sink) const;

    std::string name;
    uint8_t frameCounter = 0;

  private:
    const DatagramLayout* datagramLayout = nullptr; // null: packs nothing
    std::unique_ptr<UDPSender> udp;
    std::vector<uint8_t> sendBuffer;           // one datagram, reused
    std::vector<uint8_t> sendBatch;            // one frame's datagrams, reused
    std::vector<std::string> sendDestinations; // one per datagram of sendBatch
};

// XOR from `start` in 4-byte steps with the key, least significant byte
// first; the key grows by `addend` after each step. A last partial step only
// touches the bytes that exist.
void scrambleDatagram(uint8_t* data, size_t size, size_t start, uint32_t key, uint32_t addend);
