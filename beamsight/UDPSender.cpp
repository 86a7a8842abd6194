#include "UDPSender.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

UDPSender::UDPSender() {
    socketDescriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socketDescriptor < 0) {
        socketDescriptor = -1;
        std::cerr << "Unable to create socket!" << std::endl;
    }
}

UDPSender::~UDPSender() {
    if (socketDescriptor >= 0) ::close(socketDescriptor);
}

bool UDPSender::sendDatagram(const std::vector<uint8_t>& bytes, const std::string& destination,
                             uint16_t port) {
    in_addr address{};
    if (::inet_aton(destination.c_str(), &address) == 0) {
        std::cerr << "inet_aton: invalid address " << destination << std::endl;
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr = address;
    errno = 0;
    ssize_t sent = ::sendto(socketDescriptor, bytes.data(), bytes.size(), 0,
                            reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (sent < 0 || static_cast<size_t>(sent) != bytes.size()) {
        int error = errno;
        std::cout << "sendto() failed with error: " << error << " " << std::strerror(error)
                  << std::endl;
        return false;
    }
    return true;
}
