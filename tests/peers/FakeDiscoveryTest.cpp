// The discovery half of the fake controller: the socket-free model on
// datagrams from the vectors, and the UDP server on looped-back broadcasts.
#include "FakeDiscovery.h"
#include "HexVectors.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lt_peer;

namespace {

const HexVectors& vectors() {
    static const HexVectors v("fake_controller_vectors.hex");
    return v;
}

// Every datagram, valid or not, is added to heard(); only collect requests yield an answer and a
// collect record, and both answered kinds get the same announcement bytes.
TEST(FakeDiscoveryModel, AnswersCollectRequestsOnly) {
    struct Case {
        const char* name;
        const char* vector;
        bool valid;
        bool answered;
        uint32_t kind;
    };
    const Case cases[] = {
        {"very-fast collect", "collect_vf", true, true, KIND_VF_COLLECT},
        {"short payload reads as zeros", "collect_short_payload", true, true, KIND_COLLECT},
        {"reserved 2 dropped", "collect_reserved_2", false, false, 0},
        {"overflowing length dropped", "collect_length_overflow", false, false, 0},
        {"15 bytes dropped", "datagram_15", false, false, 0},
        {"announcement not answered", "announce_laser1", true, false, KIND_ANNOUNCEMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per case keeps heard() and collectRequests() at one entry or none.
        DiscoveryModel m("LASER1", ipv4("127.0.0.5"), 0x11);
        std::vector<uint8_t> d = vectors().bytes(c.vector);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size()]); // ASan sees reads past it
        std::copy(d.begin(), d.end(), exact.get());
        std::vector<uint8_t> answer =
            m.handle(exact.get(), d.size(), ipv4("127.0.0.1"), 8201, 1234);
        ASSERT_EQ(m.heard().size(), 1u);
        EXPECT_EQ(m.heard()[0].valid, c.valid);
        if (c.valid) {
            // Kind is checked only for valid datagrams, since dropped ones are not required to
            // carry one.
            EXPECT_EQ(m.heard()[0].kind, c.kind);
        }
        if (c.answered) {
            EXPECT_EQ(hexText(answer), hexText(vectors().bytes("announce_laser1")));
            ASSERT_EQ(m.collectRequests().size(), 1u);
            EXPECT_EQ(m.collectRequests()[0].kind, c.kind);
            EXPECT_EQ(m.collectRequests()[0].tick, 123);
        } else {
            EXPECT_TRUE(answer.empty());
            EXPECT_TRUE(m.collectRequests().empty());
        }
    }
}

TEST(FakeDiscoveryModel, DecodesTheAnnouncementAndCutsLongNames) {
    std::vector<uint8_t> d = vectors().bytes("announce_laser1");
    HeardDatagram h = DiscoveryModel::decode(d.data(), d.size());
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.name, "LASER1");
    EXPECT_EQ(h.address, ipv4("127.0.0.5"));
    EXPECT_EQ(h.flags, 0x11u);
    // A 40-character name still makes a 64-byte datagram, and decoding gives back only the first
    // 32 characters.
    std::string longName(40, 'N');
    std::vector<uint8_t> full = DiscoveryModel::nameServiceDatagram(0, 0, 1, longName);
    EXPECT_EQ(full.size(), 64u);
    EXPECT_EQ(DiscoveryModel::decode(full.data(), full.size()).name, std::string(32, 'N'));
}

// A UDP socket on 0.0.0.0:8201 beside the fake's, as the library's is.
class Listener {
  public:
    // SO_REUSEADDR lets this socket bind the discovery port beside the fake's, and SO_BROADCAST is
    // required before sendto to a broadcast address.
    Listener() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(DISCOVERY_PORT);
        // A failed bind is only recorded; tests check bound before use.
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Listener() { ::close(fd); }
    void broadcast(const std::vector<uint8_t>& d) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(DISCOVERY_PORT);
        to.sin_addr.s_addr = htonl(BROADCAST_ADDRESS);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next announcement heard within ms (own broadcasts skipped).
    bool nextAnnouncement(int ms, HeardDatagram& out) {
        // Each poll waits the full ms again, so when other datagrams keep arriving the total wait
        // can exceed ms.
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) return false;
            // Datagrams longer than 512 bytes are cut to 512 by recvfrom.
            uint8_t buf[512];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n =
                ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) return false;
            out = DiscoveryModel::decode(buf, static_cast<size_t>(n));
            // The sender's address is taken from recvfrom, not from the datagram, so tests can see
            // which local address the fake sent from.
            out.source = ntohl(from.sin_addr.s_addr);
            // This socket also hears its own broadcast collects and any other name-service kinds;
            // all of those are skipped.
            if (out.valid && out.type == MSG_NAME_SERVICE && out.kind == KIND_ANNOUNCEMENT)
                return true;
        }
    }
    int fd = -1;
    bool bound = false;
};

TEST(FakeDiscoveryLive, AnswersABroadcastCollectFromItsSourceAddress) {
    struct Case {
        const char* name;
        uint32_t source;
        uint32_t arrivesFrom;
    };
    // With a source address of 0 the fake's reply leaves from its bound socket and arrives from
    // 127.0.0.1.
    const Case cases[] = {{"from 127.0.0.5", ipv4("127.0.0.5"), ipv4("127.0.0.5")},
                          {"from the bound socket", 0, ipv4("127.0.0.1")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDiscovery::Options o;
        o.name = "LASER1";
        o.address = ipv4("127.0.0.5");
        o.flags = 0x11;
        o.sourceAddress = c.source;
        FakeDiscovery fake(o);
        ASSERT_TRUE(fake.start()) << fake.error();
        Listener library;
        ASSERT_TRUE(library.bound);
        // Two collects are sent so the collect records can be checked for order by atMs.
        library.broadcast(vectors().bytes("collect_vf"));
        library.broadcast(vectors().bytes("collect_vf"));
        ASSERT_TRUE(fake.waitForCollects(2, 5000));
        HeardDatagram h;
        ASSERT_TRUE(library.nextAnnouncement(5000, h));
        EXPECT_EQ(h.bytes, vectors().bytes("announce_laser1"));
        EXPECT_EQ(h.source, c.arrivesFrom);
        std::vector<CollectRequest> got = fake.collectRequests();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, KIND_VF_COLLECT);
        // The collects were broadcast by the listener, whose datagrams arrive from 127.0.0.1.
        EXPECT_EQ(got[0].source, ipv4("127.0.0.1"));
        EXPECT_LE(got[0].atMs, got[1].atMs);
    }
}

TEST(FakeDiscoveryLive, AnnouncesPeriodicallyAndSendsDeregistrations) {
    FakeDiscovery::Options o;
    o.name = "LASER1";
    o.address = ipv4("127.0.0.5");
    o.sourceAddress = o.address;
    // Collects go unanswered here, so every announcement heard comes from the 50 ms timer.
    o.answerCollects = false;
    o.announceEveryMs = 50;
    FakeDiscovery fake(o);
    ASSERT_TRUE(fake.start()) << fake.error();
    Listener library;
    HeardDatagram h;
    ASSERT_TRUE(library.nextAnnouncement(5000, h));
    ASSERT_TRUE(library.nextAnnouncement(5000, h));
    // Only at least one is required, as the second announcement may be heard before its count is
    // taken.
    EXPECT_GE(fake.announcementsSent(), 1); // the count is taken after the send

    // A deregistration from 127.0.0.7 naming 127.0.0.5; the fake hears it too.
    ASSERT_TRUE(
        fake.sendNameService(KIND_DEREGISTRATION, ipv4("127.0.0.5"), "LASER1", ipv4("127.0.0.7")));
    EXPECT_TRUE(fake.waitForHeard(
        [](const HeardDatagram& d) {
            return d.kind == KIND_DEREGISTRATION && d.source == ipv4("127.0.0.7") &&
                   d.address == ipv4("127.0.0.5");
        },
        5000));
    // No collects were sent in this test, so none may be recorded.
    EXPECT_TRUE(fake.collectRequests().empty());
}

} // namespace
