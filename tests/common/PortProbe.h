#pragma once
// Whether a UDP port can be bound on every address right now, that is,
// nobody (the library's discovery, say) holds it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lt_test {

inline bool udp_port_free(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

} // namespace lt_test
