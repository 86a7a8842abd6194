/*
 * Builds and parses the name-service datagrams and runs a UDP server thread around DiscoveryModel.
 * The model decodes each datagram, appends it to the heard list and, for a valid collect request
 * of kind 2 or 3, records the collect and returns its announcement when answering is on. start
 * opens and binds the socket and a wake pipe, then run polls both on its own thread: a byte on the
 * pipe (written by stop) ends the loop, and each datagram goes through the model under `lock`
 * while any answer is sent outside it. Every change to the model or the announcement count
 * notifies `changed`, which the wait methods block on under the same lock.
 */
#include "FakeDiscovery.h"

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
constexpr uint32_t kVersion = 1;
// Size of the receive buffer in run; recvfrom cuts a longer datagram to this many bytes.
constexpr size_t kMaxDatagram = 2048;
// Header offsets.
constexpr size_t kTypeAt = 0, kVersionAt = 4, kReservedAt = 8, kLengthAt = 12;
// Name-service payload offsets.
constexpr size_t kKindAt = 0, kFlagsAt = 4, kAddressAt = 8, kNameAt = 12;

// Reads four bytes, most significant first; the caller must make sure four bytes are there.
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Monotonic nanoseconds, the base of startNs and of the default nowMs.
int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// --- model ---

DiscoveryModel::DiscoveryModel(std::string name, uint32_t address, uint32_t flags)
    : name(std::move(name)), address(address), flags(flags) {}

// Example: the name "LASER1" gives 16 header bytes, 12 of kind, flags and address, and 6 name
// bytes; the resize pads this to 60 and the reserved word brings it to 64, matching the 48-byte
// payload length written in the header.
std::vector<uint8_t> DiscoveryModel::nameServiceDatagram(uint32_t kind, uint32_t flags,
                                                         uint32_t address,
                                                         const std::string& name) {
    std::vector<uint8_t> d;
    put32(d, MSG_NAME_SERVICE);
    put32(d, kVersion);
    put32(d, 0);
    put32(d, NAME_SERVICE_PAYLOAD);
    put32(d, kind);
    put32(d, flags);
    put32(d, address);
    std::string n = name.substr(0, NAME_FIELD_SIZE);
    d.insert(d.end(), n.begin(), n.end());
    // Pads the name with zeros to its full 32 bytes; substr has already cut it, so this never
    // truncates, and a 32-byte name gets no terminator.
    d.resize(DISCOVERY_HEADER_SIZE + kNameAt + NAME_FIELD_SIZE, 0);
    put32(d, 0); // reserved
    return d;
}

// The bytes are always kept; a datagram shorter than the header keeps every field at 0 and `valid`
// false.
HeardDatagram DiscoveryModel::decode(const uint8_t* data, size_t length) {
    HeardDatagram h;
    h.bytes.assign(data, data + length);
    if (length < DISCOVERY_HEADER_SIZE) return h;
    h.type = be32(data + kTypeAt);
    h.version = be32(data + kVersionAt);
    h.reserved = be32(data + kReservedAt);
    h.length = be32(data + kLengthAt);
    // Compared without adding to the length, so a huge length cannot wrap.
    h.valid = h.length <= length - DISCOVERY_HEADER_SIZE && h.reserved <= 1;
    // Other message types, and invalid ones, stop with only the header decoded.
    if (!h.valid || h.type != MSG_NAME_SERVICE) return h;
    // A payload shorter than the layout reads as if padded with zeros.
    uint8_t payload[NAME_SERVICE_PAYLOAD] = {};
    // Copies at most 48 bytes, and never more than `length`, which is already checked to lie
    // within the datagram. Example: a payload length of 12 fills kind, flags and address and
    // leaves the name empty.
    std::memcpy(payload, data + DISCOVERY_HEADER_SIZE,
                std::min<size_t>(h.length, NAME_SERVICE_PAYLOAD));
    h.kind = be32(payload + kKindAt);
    h.flags = be32(payload + kFlagsAt);
    h.address = be32(payload + kAddressAt);
    const char* n = reinterpret_cast<const char*>(payload + kNameAt);
    // The name ends at the first zero byte or after 32 bytes, whichever comes first.
    h.name.assign(n, ::strnlen(n, NAME_FIELD_SIZE));
    return h;
}

std::vector<uint8_t> DiscoveryModel::handle(const uint8_t* data, size_t length, uint32_t source,
                                            uint16_t sourcePort, int64_t nowMs) {
    // Every datagram is recorded, invalid ones included, with its arrival time and source.
    HeardDatagram h = decode(data, length);
    h.atMs = nowMs;
    h.source = source;
    h.sourcePort = sourcePort;
    heardList.push_back(h);
    bool collect = h.valid && h.type == MSG_NAME_SERVICE &&
                   (h.kind == KIND_COLLECT || h.kind == KIND_VF_COLLECT);
    if (!collect) return {};
    // The tick is the arrival time in 10 ms units: nowMs 1234 gives tick 123.
    collects.push_back({h.kind, nowMs, nowMs / 10, source});
    return answer ? announcement() : std::vector<uint8_t>();
}

std::vector<uint8_t> DiscoveryModel::announcement() const {
    return nameServiceDatagram(KIND_ANNOUNCEMENT, flags, address, name);
}

// --- server ---

FakeDiscovery::FakeDiscovery(Options options)
    : options(options), model(options.name, options.address, options.flags) {
    model.setAnswerCollects(options.answerCollects);
}

FakeDiscovery::~FakeDiscovery() {
    stop();
}

// Without a clock option this is milliseconds since start(); before start() startNs is 0, so it
// counts from the steady clock's epoch.
int64_t FakeDiscovery::nowMs() const {
    if (options.clockMs) return options.clockMs();
    return (steadyNs() - startNs) / 1000000;
}

// Calling start again while running does nothing. The first failing step is the one recorded in
// setupError, and the socket is closed again so fd stays -1.
bool FakeDiscovery::start() {
    if (running) return true;
    startNs = steadyNs();
    std::string err;
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(options.port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0)
        err = errnoText("socket");
    else if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
             ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        err = errnoText("setsockopt");
    else if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        err = errnoText("bind port " + std::to_string(options.port));
    else if (::pipe(wakePipe) != 0)
        err = errnoText("pipe");
    if (!err.empty()) {
        std::lock_guard<std::mutex> g(lock);
        setupError = err;
        if (fd >= 0) ::close(fd);
        fd = -1;
        return false;
    }
    running = true;
    // running is set before the thread starts, so stop() called after a successful start always
    // joins.
    thread = std::thread([this] { run(); });
    return true;
}

// The byte written to the pipe makes poll in run return with p[1] readable, which ends the thread;
// the descriptors are closed only after join, so run never polls a closed descriptor.
void FakeDiscovery::stop() {
    if (!running) return;
    char c = 0;
    (void)!::write(wakePipe[1], &c, 1);
    thread.join();
    running = false;
    for (int* f : {&fd, &wakePipe[0], &wakePipe[1]}) {
        if (*f >= 0) ::close(*f);
        *f = -1;
    }
}

std::string FakeDiscovery::error() const {
    std::lock_guard<std::mutex> g(lock);
    return setupError;
}

// Sends to options.destination on options.port and returns true only when the whole datagram went
// out. With a source address, a temporary socket bound to it gives the datagram that source; it
// tries the discovery port first, then falls back to any port, and is closed after the send.
bool FakeDiscovery::sendFrom(uint32_t source, const std::vector<uint8_t>& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options.port);
    to.sin_addr.s_addr = htonl(options.destination);
    int s = fd;
    if (source != 0) {
        // A socket of its own, so the datagram leaves from that 127.0.0.x.
        s = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0) return false;
        int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(options.port);
        from.sin_addr.s_addr = htonl(source);
        if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            from.sin_port = 0; // the discovery port is taken on that address: any port will do
            if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                ::close(s);
                return false;
            }
        }
    }
    // With source 0 and the server not started, fd is -1 and nothing is sent.
    if (s < 0) return false;
    ssize_t n = ::sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
    if (s != fd) ::close(s);
    return n == static_cast<ssize_t>(datagram.size());
}

// The datagram is built under the lock but sent outside it, so a slow send does not block the
// accessors; only a successful send is counted, but waiters are woken either way.
bool FakeDiscovery::announce() {
    std::vector<uint8_t> d;
    {
        std::lock_guard<std::mutex> g(lock);
        d = model.announcement();
    }
    bool ok = sendFrom(options.sourceAddress, d);
    std::lock_guard<std::mutex> g(lock);
    if (ok) ++announcements;
    changed.notify_all();
    return ok;
}

bool FakeDiscovery::sendNameService(uint32_t kind, uint32_t address, const std::string& name,
                                    uint32_t source, uint32_t flags) {
    // Sends directly: it neither takes the lock nor counts as an announcement.
    return sendFrom(source, DiscoveryModel::nameServiceDatagram(kind, flags, address, name));
}

std::vector<HeardDatagram> FakeDiscovery::heard() const {
    std::lock_guard<std::mutex> g(lock);
    return model.heard();
}

std::vector<CollectRequest> FakeDiscovery::collectRequests() const {
    std::lock_guard<std::mutex> g(lock);
    return model.collectRequests();
}

int FakeDiscovery::announcementsSent() const {
    std::lock_guard<std::mutex> g(lock);
    return announcements;
}

// The predicate is checked on entry and after each notify; false means the count was not reached
// within timeoutMs.
bool FakeDiscovery::waitForCollects(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                            [&] { return model.collectRequests().size() >= count; });
}

// `match` runs with the lock held, so it must not call this object's accessors, which take the
// same lock.
bool FakeDiscovery::waitForHeard(const std::function<bool(const HeardDatagram&)>& match,
                                 int timeoutMs) const {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        for (const HeardDatagram& h : model.heard())
            if (match(h)) return true;
        return false;
    });
}

void FakeDiscovery::run() {
    uint8_t buf[kMaxDatagram];
    // With a period, the first announcement is due at once.
    int64_t nextAnnounce = options.announceEveryMs > 0 ? nowMs() : -1;
    for (;;) {
        // -1 blocks until a datagram or the wake byte arrives; otherwise poll waits until the next
        // announcement is due, never less than 0.
        int wait = -1;
        if (nextAnnounce >= 0)
            wait = static_cast<int>(std::max<int64_t>(0, nextAnnounce - nowMs()));
        pollfd p[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        // Any poll error other than an interrupted call ends the thread.
        if (::poll(p, 2, wait) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
        // Due announcements are checked after every wake-up, so one can go out on a datagram's
        // arrival; the next is scheduled from now, so a late one is not made up with a burst.
        if (nextAnnounce >= 0 && nowMs() >= nextAnnounce) {
            announce();
            nextAnnounce = nowMs() + options.announceEveryMs;
        }
        if (!(p[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        std::vector<uint8_t> answer;
        {
            std::lock_guard<std::mutex> g(lock);
            // Source address and port are converted to host order before recording.
            answer = model.handle(buf, static_cast<size_t>(n), ntohl(from.sin_addr.s_addr),
                                  ntohs(from.sin_port), nowMs());
            changed.notify_all();
        }
        // Answers are sent outside the lock and count as announcements like announce().
        if (!answer.empty() && sendFrom(options.sourceAddress, answer)) {
            std::lock_guard<std::mutex> g(lock);
            ++announcements;
            changed.notify_all();
        }
    }
}

} // namespace lt_peer
