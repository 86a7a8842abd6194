// lt_beamsight_listener: stands in for the preview application on
// 127.0.0.1:8300 while a command runs, then says what arrived.
//
//   lt_beamsight_listener [--cooks N] [--svg DIR] -- COMMAND [ARG]...
//
// It binds 127.0.0.1:8300 (UDP), runs COMMAND (typically tdhost cooking
// Beamsight with the preview sender on), reads every datagram while the
// command runs, and when the command has ended prints, per cook (the
// datagrams' frame counter), per stream: frames, points, datagrams and bytes.
// With --cooks N, cooks 1 to N that brought nothing are listed too. With
// --svg DIR each complete frame is drawn to DIR/cook-NNN-stream-S.svg: its
// unblanked points joined in order, in their colours, on black.
//
// The command's own output comes first (it runs to its end before the
// listener prints); the listener's exit status is the command's. Run it only
// inside a private network namespace (tools/netns-run).
#include "VisualizerDecoder.h"
#include "tdhost/Svg.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t kPreviewPort = 8300;
constexpr int kReceiveBuffer = 8 << 20;

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "lt_beamsight_listener: %s\n"
                 "usage: lt_beamsight_listener [--cooks N] [--svg DIR] -- COMMAND [ARG]...\n",
                 problem.c_str());
    return 2;
}

// One stream's frame of one cook, as its datagrams arrive.
struct Frame {
    uint8_t packetCount = 0;
    std::map<uint8_t, std::vector<lt_peer::PeerPoint>> packets; // by packet number
    size_t datagrams = 0;
    size_t bytes = 0;
    bool complete() const { return packetCount != 0 && packets.size() == packetCount; }
};

struct Received {
    std::map<unsigned, std::map<unsigned, Frame>> cooks; // counter -> stream -> frame
    size_t undecoded = 0;
};

void take(Received& received, const uint8_t* data, size_t length) {
    lt_peer::Decoded d = lt_peer::decode(data, length);
    if (!d.error.empty() || !d.crcOk() || d.protocol != lt_peer::Protocol::Preview) {
        ++received.undecoded;
        return;
    }
    Frame& f = received.cooks[d.counter][d.stream];
    f.packetCount = d.packetCount;
    f.packets[d.packet] = d.points;
    ++f.datagrams;
    f.bytes += length;
}

void drain(int fd, Received& received) {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) return;
        take(received, buffer.data(), static_cast<size_t>(n));
    }
}

std::string svgOf(const Frame& frame) {
    std::vector<lt_peer::PeerPoint> points;
    for (const auto& packet : frame.packets)
        points.insert(points.end(), packet.second.begin(), packet.second.end());
    auto lit = [](const lt_peer::PeerPoint& p) { return p.r != 0 || p.g != 0 || p.b != 0; };
    std::vector<tdhost::SvgSegment> segments;
    for (size_t i = 1; i < points.size(); ++i) {
        const lt_peer::PeerPoint &a = points[i - 1], &b = points[i];
        if (!lit(a) || !lit(b)) continue;
        segments.push_back({a.x / 32767.0f, a.y / 32767.0f, b.x / 32767.0f, b.y / 32767.0f,
                            a.r / 255.0f, a.g / 255.0f, a.b / 255.0f});
    }
    return tdhost::svgPicture(segments, {-1.0f, -1.0f, 1.0f, 1.0f});
}

void report(const Received& received, unsigned cooks, const std::string& svgDir) {
    std::map<unsigned, const std::map<unsigned, Frame>*> byCook;
    for (const auto& c : received.cooks)
        byCook[c.first] = &c.second;
    for (unsigned c = 1; c <= cooks && c < 256; ++c)
        byCook.emplace(c, nullptr);
    size_t pictures = 0;
    for (const auto& c : byCook) {
        std::printf("cook %u:", c.first);
        if (c.second == nullptr) {
            std::printf(" nothing received\n");
            continue;
        }
        const char* separator = " ";
        for (const auto& s : *c.second) {
            const Frame& f = s.second;
            size_t points = 0;
            for (const auto& p : f.packets)
                points += p.second.size();
            std::printf("%sstream %u: %s, %zu points, %zu datagrams, %zu bytes", separator, s.first,
                        f.complete() ? "1 frame" : "part of a frame", points, f.datagrams, f.bytes);
            separator = "; ";
            if (!svgDir.empty() && f.complete()) {
                char name[48];
                std::snprintf(name, sizeof name, "cook-%03u-stream-%u.svg", c.first, s.first);
                std::ofstream out((std::filesystem::path(svgDir) / name).string(), std::ios::trunc);
                out << svgOf(f);
                if (out) ++pictures;
            }
        }
        std::printf("\n");
    }
    if (received.undecoded != 0)
        std::printf("%zu datagrams were not preview datagrams with a good CRC\n",
                    received.undecoded);
    if (pictures != 0) std::printf("%zu frames drawn in %s\n", pictures, svgDir.c_str());
}

} // namespace

int main(int argc, char** argv) {
    unsigned cooks = 0;
    std::string svgDir;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "-h" || a == "--help") {
            std::printf("usage: lt_beamsight_listener [--cooks N] [--svg DIR] -- COMMAND [ARG]...\n"
                        "Listens on 127.0.0.1:8300 while COMMAND runs, then prints per cook and "
                        "stream what arrived.\n");
            return 0;
        }
        if ((a == "--cooks" || a == "--svg") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--svg") {
                svgDir = v;
                continue;
            }
            char* end = nullptr;
            unsigned long n = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n > 255) return usage("bad --cooks '" + v + "'");
            cooks = static_cast<unsigned>(n);
            continue;
        }
        return usage("unknown option '" + a + "'");
    }
    if (i >= argc) return usage("no command given");

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return usage(std::string("cannot open a socket: ") + std::strerror(errno));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPreviewPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "lt_beamsight_listener: cannot listen on 127.0.0.1:%u: %s\n",
                     kPreviewPort, std::strerror(errno));
        return 1;
    }
    if (!svgDir.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(svgDir, ignored);
    }

    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "lt_beamsight_listener: cannot start the command\n");
        return 1;
    }
    if (child == 0) {
        ::close(fd);
        ::execvp(argv[i], argv + i);
        std::fprintf(stderr, "lt_beamsight_listener: cannot run %s: %s\n", argv[i],
                     std::strerror(errno));
        ::_exit(127);
    }

    Received received;
    int status = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        drain(fd, received);
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) break;
    }
    // Loopback datagrams are queued by the time their send returns.
    drain(fd, received);
    ::close(fd);
    report(received, cooks, svgDir);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1;
}
