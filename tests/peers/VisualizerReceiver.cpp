/*
 * Collects UDP datagrams sent to one port from a set of multicast groups joined on the loopback
 * interface, appending each on a background thread to a list shared under a mutex.
 * collectUntilMarker sends a unique marker datagram to that same port and returns every datagram
 * queued ahead of the marker, so a caller gets all traffic that arrived before a known point.
 * Constructor failures are kept in setupError and stop set-up at that step, in which case the
 * reading thread is never started. The destructor wakes the thread through a pipe and joins it
 * before closing the descriptors.
 */
#include "VisualizerReceiver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lt_peer {

namespace {
// A large receive buffer lets bursts of datagrams wait in the kernel while the reading thread
// takes the lock.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;
constexpr const char kMarkerPrefix[] = "lt-peer marker ";

// errno is read here, so this must be called before any other call can change it.
std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}
} // namespace

VisualizerReceiver::VisualizerReceiver(uint16_t port, const std::vector<std::string>& groups)
    : port(port) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        setupError = errnoText("socket");
        return;
    }
    // SO_REUSEADDR lets other sockets bind the same port beside this one.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int size = kReceiveBuffer;
    // SO_RCVBUFFORCE passes the system cap when we may; plain SO_RCVBUF otherwise.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        setupError = errnoText("bind");
        return;
    }
    // Each distinct group is joined once; a repeat would make IP_ADD_MEMBERSHIP fail on a group
    // this socket already joined.
    std::vector<std::string> joined;
    for (const std::string& g : groups) {
        // Groups overlap between protocols (239.255.0.1 is Capture and stream 0 packet 1).
        if (std::find(joined.begin(), joined.end(), g) != joined.end()) continue;
        joined.push_back(g);
        ip_mreq m{};
        if (::inet_aton(g.c_str(), &m.imr_multiaddr) == 0) {
            setupError = "bad group " + g;
            return;
        }
        // Membership is on the loopback interface, so only traffic routed over loopback is
        // received.
        m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
            setupError = errnoText(("join " + g).c_str());
            return;
        }
    }
    // The pipe is made last, just before the thread starts, since the thread polls its read end to
    // know when to stop.
    if (::pipe(stopPipe) != 0) {
        setupError = errnoText("pipe");
        return;
    }
    reader = std::thread([this] { readLoop(); });
}

VisualizerReceiver::~VisualizerReceiver() {
    if (reader.joinable()) {
        char c = 0;
        (void)!::write(stopPipe[1], &c, 1);
        reader.join();
    }
    for (int f : {fd, stopPipe[0], stopPipe[1]})
        if (f >= 0) ::close(f);
}

void VisualizerReceiver::readLoop() {
    // 64 KiB holds any UDP datagram whole.
    std::vector<uint8_t> buf(65536);
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        // poll waits without a time limit; an interrupted wait is restarted and any other poll
        // error ends the thread.
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop pipe is checked before the socket, so a pending stop wins over queued
        // datagrams.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0) continue;
        // Each datagram is appended under the lock and waiters are woken to rescan the list.
        std::lock_guard<std::mutex> g(lock);
        received.emplace_back(buf.begin(), buf.begin() + n);
        arrived.notify_all();
    }
}

std::vector<std::vector<uint8_t>>
VisualizerReceiver::collectUntilMarker(const std::string& destination, int timeoutMs,
                                       bool* timedOut) {
    if (timedOut) *timedOut = false;
    std::string marker;
    {
        std::lock_guard<std::mutex> g(lock);
        // The counter makes each marker unique, e.g. the first call sends "lt-peer marker 1", so
        // an older marker still queued cannot match.
        marker = kMarkerPrefix + std::to_string(++markerCount);
    }
    // The marker goes to the receiver's own port at destination, so it arrives here only if
    // destination is a joined group or a local address.
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_aton(destination.c_str(), &a.sin_addr);
    ::sendto(s, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(s);

    auto isMarker = [&](const std::vector<uint8_t>& d) {
        return d.size() == marker.size() && std::memcmp(d.data(), marker.data(), d.size()) == 0;
    };
    std::unique_lock<std::mutex> g(lock);
    std::vector<std::vector<uint8_t>>::iterator it;
    // Each wake rescans the whole list for the marker; wait_for gives the predicate's result once
    // the time runs out.
    bool found = arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        for (it = received.begin(); it != received.end(); ++it)
            if (isMarker(*it)) return true;
        return false;
    });
    // On a timeout the list is left untouched for a later call.
    if (!found) {
        if (timedOut) *timedOut = true;
        return {};
    }
    std::vector<std::vector<uint8_t>> before(std::make_move_iterator(received.begin()),
                                             std::make_move_iterator(it));
    // The datagrams before the marker and the marker itself are removed; anything that came after
    // stays queued for the next call.
    received.erase(received.begin(), it + 1);
    return before;
}

std::vector<std::string> VisualizerReceiver::streamGroups(unsigned stream, unsigned packets) {
    std::vector<std::string> g;
    for (unsigned k = 1; k <= packets; ++k)
        g.push_back("239.255." + std::to_string(stream) + "." + std::to_string(k));
    return g;
}

} // namespace lt_peer
