#pragma once
// Datagrams of the discovery protocol on UDP port 8201: a 16-byte
// big-endian header (type, version, reserved, payload length) and one
// payload of the name service, the time code or the IP configuration.

#include <cstdint>

// Every datagram goes to the limited broadcast address on this port.
constexpr unsigned int kNetDspComPort = 8201;
constexpr uint32_t kNetDspComBroadcastAddress = 0xFFFFFFFFu;
// Send flag of a broadcast that goes out on every interface.
constexpr unsigned int kNetDspComGenericBroadcast = 0x2000;

class NetDspComMsg {
  public:
    enum eMsgType : uint32_t {
        eMsgTimecode = 1,
        eMsgNameService = 2,
        eMsgIpConfig = 3,
    };

    // Header fields.
    static constexpr int kTypeAt = 0;
    static constexpr int kVersionAt = 4;
    static constexpr int kReservedAt = 8;
    static constexpr int kLengthAt = 12;
    static constexpr int kHeaderSize = 16;
    static constexpr uint32_t kVersion = 1;
    // Receivers drop a datagram whose reserved word is above this.
    static constexpr uint32_t kMaxReserved = 1;
    // The receive buffer: longer datagrams are cut to this size.
    static constexpr int kMaxSize = 272;
    static constexpr int kMaxPayload = kMaxSize - kHeaderSize;

    // Writes the header (type, version 1, reserved 0, length) and copies
    // the payload behind it. A length below 0 or above kMaxPayload writes
    // nothing and gives false.
    bool InitMsg(eMsgType type, const void* payload, int length);

    const unsigned char* Data() const { return bytes; }
    int Size() const { return size; }

    // The header test of a received datagram of n bytes: taken when it holds
    // the header, its payload length is no more than the bytes after the
    // header, and reserved is at most 1 (the version is not looked at). Out:
    // the type, the payload and the number of bytes received after the
    // header.
    static bool Parse(const unsigned char* datagram, int n, uint32_t& type,
                      const unsigned char*& payload, int& payload_bytes);

    unsigned char bytes[kMaxSize] = {};
    int size = 0;
};
