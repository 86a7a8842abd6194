#pragma once
// A visualizer stand-in for tests: one UDP socket on a visualizer port,
// joined to multicast groups on loopback, read by a background thread so
// that nothing is lost while a sender runs. Use only inside the private
// network namespace of the test runner.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lt_peer {

constexpr uint16_t MULTICAST_PORT = 5568;
constexpr uint16_t PREVIEW_PORT = 8300;

class VisualizerReceiver {
  public:
    // Binds INADDR_ANY:port with a 4 MB receive buffer and joins every group
    // (a group named twice is joined once).
    VisualizerReceiver(uint16_t port, const std::vector<std::string>& groups);
    ~VisualizerReceiver();
    VisualizerReceiver(const VisualizerReceiver&) = delete;
    VisualizerReceiver& operator=(const VisualizerReceiver&) = delete;

    // Empty when the socket is bound and every group joined.
    const std::string& error() const { return setupError; }

    // Sends a marker datagram to destination:port from a separate socket and
    // returns every datagram that arrived before it, in arrival order; the
    // marker itself is dropped. Fails (empty list, `timedOut` set) when the
    // marker does not arrive within the timeout.
    std::vector<std::vector<uint8_t>> collectUntilMarker(const std::string& destination,
                                                         int timeoutMs = 20000,
                                                         bool* timedOut = nullptr);

    // Groups 239.255.S.K for K = 1..packets (Depence and LightConverse).
    static std::vector<std::string> streamGroups(unsigned stream, unsigned packets);

  private:
    void readLoop();

    uint16_t port;
    int fd = -1;
    int stopPipe[2] = {-1, -1};
    std::string setupError;
    std::thread reader;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::vector<uint8_t>> received;
    unsigned markerCount = 0;
};

} // namespace lt_peer
