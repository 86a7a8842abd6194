#pragma once
// The discovery side of the fake controller, on UDP port 8201.
//
// Datagram: a 16-byte big-endian header (type, version 1, reserved 0,
// payload length) and a payload; the name-service payload (type 2, 48 bytes)
// is kind, flags, address, a 32-byte name (zero-terminated when shorter) and
// 4 reserved bytes. Kinds: 0 announcement, 1 deregistration, 2 collect
// request, 3 very-fast collect request.
//
// DiscoveryModel is socket-free: it decodes every datagram within its length,
// records what it heard (collect requests with their kind and arrival time)
// and answers a collect request with its announcement (kind 0, its flags,
// address and name). FakeDiscovery is a thin server around it: one UDP
// socket bound to 0.0.0.0:8201 with SO_REUSEADDR and SO_BROADCAST, so it sees
// the looped-back broadcasts on `lo` beside the library's own socket, and
// answers by broadcasting to 255.255.255.255:8201, either from that socket
// (the datagram then arrives from 127.0.0.1) or, with a source address, from
// a socket bound to that 127.0.0.x (it arrives from there). Several fakes may
// run at once in one namespace (one per controller address).
//
//   lt_peer::FakeDiscovery::Options o;
//   o.name = "LASER1"; o.address = lt_peer::ipv4("127.0.0.3");
//   o.sourceAddress = o.address;          // announce from 127.0.0.3
//   lt_peer::FakeDiscovery d(o);
//   ASSERT_TRUE(d.start()) << d.error();
//   ... start the library's discovery ...
//   ASSERT_TRUE(d.waitForCollects(8, 10000));
//   for (auto& c : d.collectRequests()) ... c.kind, c.tick ...
//
// Every accessor is thread-safe. Use only inside the private network
// namespace of the test runner.
#include "FakeWire.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lt_peer {

constexpr uint16_t DISCOVERY_PORT = 8201;
constexpr uint32_t BROADCAST_ADDRESS = 0xFFFFFFFF;
constexpr size_t DISCOVERY_HEADER_SIZE = 16;
constexpr uint32_t MSG_TIMECODE = 1;
constexpr uint32_t MSG_NAME_SERVICE = 2;
constexpr uint32_t MSG_IP_CONFIG = 3;
constexpr uint32_t NAME_SERVICE_PAYLOAD = 48;
constexpr size_t NAME_FIELD_SIZE = 32;
constexpr uint32_t KIND_ANNOUNCEMENT = 0;
constexpr uint32_t KIND_DEREGISTRATION = 1;
constexpr uint32_t KIND_COLLECT = 2;
constexpr uint32_t KIND_VF_COLLECT = 3;

// One datagram as heard.
struct HeardDatagram {
    int64_t atMs = 0;    // arrival time on the model's clock
    uint32_t source = 0; // source address (host order)
    uint16_t sourcePort = 0;
    bool valid = false; // at least a header, the payload within the datagram, reserved <= 1
    uint32_t type = 0, version = 0, reserved = 0, length = 0;
    // Name service only (missing payload bytes read as 0):
    uint32_t kind = 0, flags = 0, address = 0;
    std::string name;
    std::vector<uint8_t> bytes; // the datagram
};

// A collect request (kind 2 or 3) as heard.
struct CollectRequest {
    uint32_t kind = 0;
    int64_t atMs = 0;
    int64_t tick = 0; // atMs / 10: the library's 10 ms tick
    uint32_t source = 0;
};

class DiscoveryModel {
  public:
    DiscoveryModel(std::string name, uint32_t address, uint32_t flags = 0);

    // Decodes a datagram of `length` bytes from source:port that arrived at
    // nowMs, records it, and returns the announcement to broadcast in answer
    // when it is a valid collect request and answering is on (else empty).
    std::vector<uint8_t> handle(const uint8_t* data, size_t length, uint32_t source,
                                uint16_t sourcePort, int64_t nowMs);

    std::vector<uint8_t> announcement() const;
    void setAnswerCollects(bool on) { answer = on; }

    const std::vector<HeardDatagram>& heard() const { return heardList; }
    const std::vector<CollectRequest>& collectRequests() const { return collects; }

    // Header and payload of a name-service datagram (the name cut to 32
    // bytes, zero-padded).
    static std::vector<uint8_t> nameServiceDatagram(uint32_t kind, uint32_t flags, uint32_t address,
                                                    const std::string& name);
    // Decodes without recording.
    static HeardDatagram decode(const uint8_t* data, size_t length);

  private:
    std::string name;
    uint32_t address;
    uint32_t flags;
    bool answer = true;
    std::vector<HeardDatagram> heardList;
    std::vector<CollectRequest> collects;
};

class FakeDiscovery {
  public:
    struct Options {
        std::string name = "FAKE";
        uint32_t address = 0x7F000001; // announced address (host order)
        uint32_t flags = 0;
        uint32_t sourceAddress = 0; // 0: send from the 0.0.0.0:8201 socket
        uint32_t destination = BROADCAST_ADDRESS;
        uint16_t port = DISCOVERY_PORT;
        bool answerCollects = true;
        int announceEveryMs = 0; // > 0: announce periodically as well
        // Milliseconds of the records; default: a steady clock, 0 at start().
        std::function<int64_t()> clockMs;
    };

    explicit FakeDiscovery(Options options);
    ~FakeDiscovery();
    FakeDiscovery(const FakeDiscovery&) = delete;
    FakeDiscovery& operator=(const FakeDiscovery&) = delete;

    bool start();
    void stop(); // idempotent
    std::string error() const;

    // Broadcasts the announcement now; true when the whole datagram went out.
    bool announce();
    // Sends any name-service datagram (e.g. a deregistration) to the
    // destination, from `source` (0: from the bound socket, arriving from 127.0.0.1).
    bool sendNameService(uint32_t kind, uint32_t address, const std::string& name, uint32_t source,
                         uint32_t flags = 0);

    std::vector<HeardDatagram> heard() const;
    std::vector<CollectRequest> collectRequests() const;
    int announcementsSent() const;
    int64_t nowMs() const;
    bool waitForCollects(size_t count, int timeoutMs) const;
    // Waits until a datagram satisfying `match` was heard.
    bool waitForHeard(const std::function<bool(const HeardDatagram&)>& match, int timeoutMs) const;

  private:
    void run();
    bool sendFrom(uint32_t source, const std::vector<uint8_t>& datagram);

    Options options;
    DiscoveryModel model;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::string setupError;
    int announcements = 0;
    int fd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread thread;
    bool running = false;
    int64_t startNs = 0;
};

} // namespace lt_peer
