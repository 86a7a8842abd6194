#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One unbound IPv4 datagram socket, opened for the sender's lifetime. Sends
// never throw: failures are reported as one line and a false result.
class UDPSender {
  public:
    UDPSender();
    ~UDPSender();
    UDPSender(const UDPSender&) = delete;
    UDPSender& operator=(const UDPSender&) = delete;

    bool sendDatagram(const std::vector<uint8_t>& bytes, const std::string& destination,
                      uint16_t port);
    // count datagrams of `size` bytes each, back to back in `data`, datagram
    // i to destinations[i]: the same datagrams, reports and results as
    // sendDatagram for each in turn, with fewer system calls where the
    // system can send several in one. Returns how many were sent whole.
    size_t sendDatagrams(const uint8_t* data, size_t size, size_t count,
                         const std::vector<std::string>& destinations, uint16_t port);
    int32_t getSocketDescriptor() const { return socketDescriptor; }

  private:
    int32_t socketDescriptor = -1;
};
