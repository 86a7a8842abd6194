// The launcher's namespace routes multicast and broadcast to loopback; these
// checks prove that a datagram to each comes back on this machine.
#include "NetGuard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Closes the socket when the scope ends, also when an ASSERT returns early; a negative value from
// a failed socket() is left alone.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

int boundUdp(uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    // SO_REUSEADDR lets this bind succeed next to other sockets on the same port that also set it.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

std::string receiveOne(int s, int timeoutMs) {
    pollfd p{s, POLLIN, 0};
    // A timeout or a poll error yields an empty string, which the tests' comparisons then reject.
    if (poll(&p, 1, timeoutMs) != 1) return {};
    char buf[256];
    ssize_t n = recv(s, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool sendTo(const char* addr, uint16_t port, const std::string& body, bool broadcast) {
    Fd s(socket(AF_INET, SOCK_DGRAM, 0));
    if (broadcast) {
        int one = 1;
        // Without SO_BROADCAST the kernel refuses a send to the broadcast address.
        setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, addr, &a.sin_addr);
    // Success means the whole body went out as one datagram.
    return sendto(s.fd, body.data(), body.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(body.size());
}

} // namespace

TEST(PrivateNetwork, OnlyLoopbackIsUp) {
    EXPECT_EQ(lt_test::checkPrivateNetwork(), "");
    // The launcher's variable must be set too, so a machine that merely has only loopback up does
    // not pass.
    EXPECT_NE(std::getenv("LT_IN_PRIVATE_NETNS"), nullptr);
}

TEST(PrivateNetwork, MulticastComesBackOnLoopback) {
    Fd r(boundUdp(5568));
    ASSERT_GE(r.fd, 0);
    ip_mreq m{};
    inet_pton(AF_INET, "239.255.1.1", &m.imr_multiaddr);
    // Joins the group on the loopback interface, so the datagram sent next can only be received if
    // it comes back through loopback.
    m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(setsockopt(r.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m), 0);
    ASSERT_TRUE(sendTo("239.255.1.1", 5568, "frame", false));
    EXPECT_EQ(receiveOne(r.fd, 2000), "frame");
}

TEST(PrivateNetwork, BroadcastComesBackOnLoopback) {
    Fd r(boundUdp(8201));
    ASSERT_GE(r.fd, 0);
    ASSERT_TRUE(sendTo("255.255.255.255", 8201, "collect", true));
    EXPECT_EQ(receiveOne(r.fd, 2000), "collect");
}
