/*
 * Wraps one IPv4 UDP socket that sends datagrams to dotted-quad addresses. sendDatagram sends one
 * buffer, while sendDatagrams sends a packed run of equal-sized datagrams, each to its own
 * address. On Linux these go through sendmmsg, and elsewhere through sendDatagram in turn. Bad
 * addresses, failed sends and short sends are printed and left out of the count, with no retry.
 */
#include "UDPSender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

UDPSender::UDPSender() {
    socketDescriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socketDescriptor < 0) {
        // A failed socket stays -1, so each later sendto fails and is reported like any other
        // send.
        socketDescriptor = -1;
        std::cerr << "Unable to create socket!" << std::endl;
    }
}

UDPSender::~UDPSender() {
    if (socketDescriptor >= 0) ::close(socketDescriptor);
}

namespace {
void reportSendFailure(int error) {
    std::cout << "sendto() failed with error: " << error << " " << std::strerror(error)
              << std::endl;
}
} // namespace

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
    // Cleared so that a short send, which sets no errno, is not reported with an older error.
    errno = 0;
    ssize_t sent = ::sendto(socketDescriptor, bytes.data(), bytes.size(), 0,
                            reinterpret_cast<const sockaddr*>(&target), sizeof target);
    // A partial send counts as a failure.
    if (sent < 0 || static_cast<size_t>(sent) != bytes.size()) {
        reportSendFailure(errno);
        return false;
    }
    return true;
}

size_t UDPSender::sendDatagrams(const uint8_t* data, size_t size, size_t count,
                                const std::vector<std::string>& destinations, uint16_t port) {
    size_t sent = 0;
#if defined(__linux__)
    // One sendmmsg for a whole frame: each message is still one datagram to
    // its own address, sent with no flags; only the system calls are fewer.
    std::vector<sockaddr_in> targets(count);
    std::vector<iovec> parts(count);
    std::vector<mmsghdr> messages;
    messages.reserve(count);
    std::vector<size_t> indexOf; // message -> datagram
    indexOf.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        in_addr address{};
        // A missing or invalid destination is reported and skipped, so message k need not be
        // datagram k.
        if (i >= destinations.size() || ::inet_aton(destinations[i].c_str(), &address) == 0) {
            std::cerr << "inet_aton: invalid address "
                      << (i < destinations.size() ? destinations[i] : std::string()) << std::endl;
            continue;
        }
        targets[i].sin_family = AF_INET;
        targets[i].sin_port = htons(port);
        targets[i].sin_addr = address;
        parts[i].iov_base = const_cast<uint8_t*>(data + i * size);
        parts[i].iov_len = size;
        mmsghdr m{};
        m.msg_hdr.msg_name = &targets[i];
        m.msg_hdr.msg_namelen = sizeof targets[i];
        m.msg_hdr.msg_iov = &parts[i];
        m.msg_hdr.msg_iovlen = 1;
        messages.push_back(m);
        indexOf.push_back(i);
    }
    size_t next = 0;
    while (next < messages.size()) {
        errno = 0;
        const unsigned batch =
            static_cast<unsigned>(std::min<size_t>(messages.size() - next, 1024));
        const int done = ::sendmmsg(socketDescriptor, messages.data() + next, batch, 0);
        if (done <= 0) {
            // The first message of the batch failed: reported, and the rest still tried.
            reportSendFailure(errno);
            // Skipping the failed message keeps the loop from retrying it forever.
            ++next;
            continue;
        }
        for (int k = 0; k < done; ++k, ++next) {
            // A message counts only if all size bytes went out.
            if (messages[next].msg_len == size)
                ++sent;
            else
                reportSendFailure(0);
        }
    }
#else
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        // Copies each datagram into its own buffer, because sendDatagram takes a vector.
        bytes.assign(data + i * size, data + (i + 1) * size);
        if (sendDatagram(bytes, i < destinations.size() ? destinations[i] : std::string(), port))
            ++sent;
    }
#endif
    return sent;
}
