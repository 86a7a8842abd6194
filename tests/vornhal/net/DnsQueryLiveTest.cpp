// The name client's queries against a fake DNS server on 127.0.0.1:53: the
// resend schedule, replies that are not ours, error codes, and the A and
// PTR lookups. The replies are the vectors' bytes with the query's id put
// in (or, for a reply that is not ours, another id or another question, the
// query itself sent back, or an empty datagram).
#include <gtest/gtest.h>

#include "DnsClient.h"
#include "HexVectors.h"
#include "NetWireBytes.h"
#include "SysTime.h"
#include "TextHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const HexVectors& vectors() {
    static const HexVectors v("dns_vectors.hex");
    return v;
}

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr unsigned int kServer = 0x7F000001; // 127.0.0.1

// What the server sends back to one query.
enum Answer {
    eDrop,          // nothing
    eGood,          // the reply vector with the query's id
    eOtherId,       // the reply vector with another id and another address
    eOtherQuestion, // the query's id, but the question dsp2.lan and another address
    eLateOtherId,   // eOtherId half a second after the query
    eEcho,          // the query as it came: not a response
    eEmpty,         // a datagram of no bytes
};

// A DNS server on 127.0.0.1:53 that answers the n-th query with the n-th
// list of answers (nothing once the script runs out) and records when each
// query came.
class FakeDnsServer {
  public:
    FakeDnsServer(Bytes reply, std::vector<std::vector<Answer>> script)
        : reply_(std::move(reply)), script_(std::move(script)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(kDnsPort));
        a.sin_addr.s_addr = htonl(kServer);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ADD_FAILURE() << "cannot bind 127.0.0.1:53";
            return;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~FakeDnsServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    std::vector<int64_t> query_times() const {
        std::lock_guard<std::mutex> hold(lock_);
        return times_;
    }
    std::vector<Bytes> queries() const {
        std::lock_guard<std::mutex> hold(lock_);
        return queries_;
    }

  private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            unsigned char buf[1024];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 2) continue;
            size_t index;
            {
                std::lock_guard<std::mutex> hold(lock_);
                index = queries_.size();
                queries_.emplace_back(buf, buf + n);
                times_.push_back(steady_ms());
            }
            if (index >= script_.size()) continue;
            for (Answer a : script_[index]) {
                if (a == eDrop) continue;
                if (a == eEmpty) {
                    ::sendto(fd_, buf, 0, 0, reinterpret_cast<sockaddr*>(&from), len);
                    continue;
                }
                if (a == eLateOtherId) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    a = eOtherId;
                }
                Bytes r = a == eEcho ? Bytes(buf, buf + n) : reply_;
                r[0] = buf[0];
                r[1] = buf[1];
                if (a == eOtherId) r[1] ^= 0x5A;
                if (a == eOtherId || a == eOtherQuestion)
                    r[r.size() - 1] ^= 0x0F;          // another address
                if (a == eOtherQuestion) r[16] = '2'; // dsp2.lan
                ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }

    Bytes reply_;
    std::vector<std::vector<Answer>> script_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<Bytes> queries_;
    std::vector<int64_t> times_;
};

struct Case {
    const char* name;
    const char* reply;
    std::vector<std::vector<Answer>> script;
    long timeout;
    bool found;
    size_t queries;                   // sent in all
    std::vector<int64_t> resent_ms;   // earliest each resend, counted from the call
    std::vector<int64_t> max_gaps_ms; // between the queries
    int64_t min_ms, max_ms;           // the call's duration
};

void run(const Case& c) {
    SCOPED_TRACE(c.name);
    FakeDnsServer server(vectors().bytes(c.reply), c.script);
    DnsModule dns;
    unsigned int address = 7;
    const int64_t start = steady_ms();
    const short found = dns.GetInAddrByName(u8("dsp1.lan"), kServer, address, c.timeout);
    const int64_t took = steady_ms() - start;
    EXPECT_EQ(found != 0, c.found);
    EXPECT_EQ(address, c.found ? 0xC0A80114u : 0u);
    EXPECT_GE(took, c.min_ms);
    EXPECT_LE(took, c.max_ms);
    // Queries that were still on their way when the call ended are
    // counted once the server had a moment for them.
    SleepRel(5);
    const std::vector<int64_t> times = server.query_times();
    EXPECT_EQ(times.size(), c.queries);
    // Lower bounds count from the call's start: a server that reads its
    // clock late makes a resend look later, never earlier.
    for (size_t i = 0; i < c.resent_ms.size() && i + 1 < times.size(); ++i)
        EXPECT_GE(times[i + 1] - start, c.resent_ms[i]) << "resend " << i;
    for (size_t i = 0; i < c.max_gaps_ms.size() && i + 1 < times.size(); ++i)
        EXPECT_LE(times[i + 1] - times[i], c.max_gaps_ms[i]) << "gap " << i;
    // Every query of a call is the same message, ids included.
    const std::vector<Bytes> queries = server.queries();
    for (const Bytes& q : queries)
        EXPECT_EQ(q, queries.front());
}

// What a server that never answers the query sees: the query, then resends
// after 100 and 200 more ticks; the call returns false at its 320 ticks.
Case unanswered(const char* name, std::vector<std::vector<Answer>> script) {
    Case c{};
    c.name = name;
    c.reply = "reply_a_dsp1_lan";
    c.script = std::move(script);
    c.timeout = 320;
    c.found = false;
    c.queries = 3;
    c.resent_ms = {950, 2900};
    c.max_gaps_ms = {1400, 2400};
    c.min_ms = 3150;
    c.max_ms = 3900;
    return c;
}

TEST(DnsQueryLive, ResendsRepliesNotOursAndErrorCodes) {
    const Case cases[] = {
        {"answered at once", "reply_a_dsp1_lan", {{eGood}}, 500, true, 1, {}, {}, 0, 500},
        {"a dropped first query is resent after 100 ticks",
         "reply_a_dsp1_lan",
         {{eDrop}, {eGood}},
         500,
         true,
         2,
         {950},
         {1400},
         0,
         1600},
        {"a reply with another id is ignored",
         "reply_a_dsp1_lan",
         {{eOtherId, eGood}},
         500,
         true,
         1,
         {},
         {},
         0,
         500},
        {"a reply to another question is ignored",
         "reply_a_dsp1_lan",
         {{eOtherQuestion, eGood}},
         500,
         true,
         1,
         {},
         {},
         0,
         500},
        {"the query sent back is ignored",
         "reply_a_dsp1_lan",
         {{eEcho, eGood}},
         500,
         true,
         1,
         {},
         {},
         0,
         500},
        {"an empty datagram is ignored",
         "reply_a_dsp1_lan",
         {{eEmpty, eGood}},
         500,
         true,
         1,
         {},
         {},
         0,
         500},
        {"an error code fails at once",
         "reply_a_nxdomain",
         {{eGood}},
         1000,
         false,
         1,
         {},
         {},
         0,
         400},
        {"no answer records fail at once",
         "reply_a_no_answer",
         {{eGood}},
         1000,
         false,
         1,
         {},
         {},
         0,
         400},
        {"SERVFAIL without a question fails at once",
         "reply_servfail_no_question",
         {{eGood}},
         1000,
         false,
         1,
         {},
         {},
         0,
         2000},
        {"an A answer without a question is taken",
         "reply_a_dsp1_lan_no_question",
         {{eGood}},
         1000,
         true,
         1,
         {},
         {},
         0,
         2000},
        unanswered("a silent server is asked after 100 and 200 more ticks", {}),
    };
    for (const Case& c : cases)
        run(c);
}

// Datagrams that are not the reply, however many, bring no resend forward
// and cut no attempt short: the server sees the queries of a silent one.
TEST(DnsQueryLive, DatagramsNotTheReplyKeepTheResendSchedule) {
    auto every = [](Answer a) { return std::vector<std::vector<Answer>>(50, {a}); };
    const Case cases[] = {
        unanswered("every query answered with another id, half a second late", every(eLateOtherId)),
        unanswered("every query answered for another question", every(eOtherQuestion)),
        unanswered("every query sent back", every(eEcho)),
        unanswered("every query answered with three empty datagrams",
                   std::vector<std::vector<Answer>>(50, {eEmpty, eEmpty, eEmpty})),
    };
    for (const Case& c : cases)
        run(c);
}

TEST(DnsQueryLive, QueryIdsAreRandomAndNotZero) {
    std::vector<Bytes> ids;
    for (int i = 0; i < 4; ++i) {
        FakeDnsServer server(vectors().bytes("reply_a_dsp1_lan"), {{eGood}});
        DnsModule dns;
        unsigned int address = 0;
        EXPECT_TRUE(dns.GetInAddrByName(u8("dsp1.lan"), kServer, address, 300));
        ASSERT_EQ(server.queries().size(), 1u);
        const Bytes q = server.queries().front();
        ids.emplace_back(q.begin(), q.begin() + 2);
        EXPECT_NE(ids.back(), (Bytes{0, 0}));
        // The rest of the query is the pinned one.
        Bytes want = vectors().bytes("query_a_dsp1_lan");
        want[0] = q[0];
        want[1] = q[1];
        EXPECT_EQ(q, want);
    }
    // Four counter ids in a row would differ by one each; random ones
    // repeat that pattern by chance about once in 2^48.
    bool consecutive = true;
    for (size_t i = 1; i < ids.size(); ++i)
        consecutive = consecutive && ((ids[i][0] << 8 | ids[i][1]) ==
                                      ((ids[i - 1][0] << 8 | ids[i - 1][1]) + 1) % 65536);
    EXPECT_FALSE(consecutive);
}

TEST(DnsQueryLive, NameOfAnAddress) {
    FakeDnsServer server(vectors().bytes("reply_ptr_10_1_2_3"), {{eGood}});
    DnsModule dns;
    XAString<unsigned char> name(u8("old"));
    EXPECT_TRUE(dns.GetNameByInAddr(0x0A010203, kServer, name, 300));
    EXPECT_STREQ(reinterpret_cast<const char*>(name.text()), "dsp1.lan");
    ASSERT_EQ(server.queries().size(), 1u);
    Bytes want = vectors().bytes("query_ptr_10_1_2_3");
    const Bytes q = server.queries().front();
    want[0] = q[0];
    want[1] = q[1];
    EXPECT_EQ(q, want);
}

TEST(DnsQueryLive, NoServerFailsAfterTheTimeoutWithoutSpinning) {
    DnsModule dns;
    unsigned int address = 7;
    XAString<unsigned char> name(u8("old"));
    const int64_t start = steady_ms();
    EXPECT_FALSE(dns.GetInAddrByName(u8("dsp1.lan"), kServer, address, 50));
    EXPECT_FALSE(dns.GetNameByInAddr(0x0A010203, kServer, name, 50));
    const int64_t took = steady_ms() - start;
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(name.length(), 0);
    EXPECT_GE(took, 900); // each call sits its 50 ticks out
    EXPECT_LE(took, 2500);
    // A name that cannot be encoded fails before anything is sent.
    DnsRR record;
    EXPECT_FALSE(dns.DoQuery(u8("ABCDEFGHIJKLMNOPQ"), kDnsTypeNB, kDnsClassIN, kServer, kDnsTypeNB,
                             kDnsClassIN, record, 50));
}

} // namespace
