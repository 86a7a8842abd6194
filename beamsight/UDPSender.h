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
    int32_t getSocketDescriptor() const { return socketDescriptor; }

  private:
    int32_t socketDescriptor = -1;
};
