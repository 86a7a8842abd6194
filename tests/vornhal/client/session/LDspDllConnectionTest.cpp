// Controller sessions against the fake controller on loopback: the set-up
// exchange byte for byte, its refusals and faults, request framing, reply
// records, no-wait requests and the rules that end a session.
#include "LDspDllConnection.h"

#include "FakeCommandTable.h"
#include "FakeController.h"
#include "HexVectors.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

using lt_peer::After;
using lt_peer::FakeController;
using lt_peer::FakeControllerOptions;
using lt_peer::Reply;
using lt_peer::SetupFault;
using lt_peer::SetupScript;

namespace {

namespace code = lt_peer::code;

using Session = AMem<LDspDllConnectionToServer>;

// Limit, in milliseconds, passed to each wait on the fake controller's progress.
constexpr int kWaitMs = 5000;

// Timeout value that each request here passes to both BeginRequest and FlushSendAndReadResponse.
constexpr long kT = 1000;

// Function-local static, so the vector file is parsed once and shared by every test in the binary.
const HexVectors& vectors() {
    static const HexVectors v("fake_controller_vectors.hex");
    return v;
}

// Copies the vector into uint8_t so that EXPECT_EQ can compare it directly with the byte vectors
// the fake records.
std::vector<uint8_t> vec(const char* name) {
    std::vector<unsigned char> b = vectors().bytes(name);
    return std::vector<uint8_t>(b.begin(), b.end());
}

unsigned int addr(const char* dotted) {
    return InAddrOf(reinterpret_cast<const unsigned char*>(dotted));
}

class SessionTest : public ::testing::Test {
  protected:
    // Every session made by connect() shares this one block, so it must exist before any test
    // connects; a failed allocation ends the test here.
    void SetUp() override { ASSERT_TRUE(block.newa(LDspDllConnection::kBufferSize)); }

    // Each call replaces any earlier fake, and error() gives the reason when it cannot listen.
    void start(FakeControllerOptions options = {}) {
        fake = std::make_unique<FakeController>(options);
        ASSERT_TRUE(fake->start()) << fake->error();
    }

    // New hands back a session object even when the set-up fails, so the tests read the outcome
    // from its archive's err and its connected field.
    Session connect(const char* dotted = "127.0.0.1") {
        return LDspDllConnectionToServer::New(addr(dotted), block);
    }

    // CmdStop as a command writes it: code, T, nothing else.
    static CError stop(LDspDllConnectionToServer& s, long t = kT) {
        CError e;
        // When BeginRequest refuses (an aborted session, or one whose record already holds an
        // error), that error is returned and nothing is flushed.
        if (!s.BeginRequest(e, code::kStop, t)) return e;
        // false: wait for the reply record and read it, unlike the no-wait requests further down.
        return s.FlushSendAndReadResponse(t, false);
    }

    // Counts the bytes the fake recorded on the session connection with this id; an unknown id
    // also gives 0.
    size_t sessionBytes(int id = 1) const {
        for (const auto& si : fake->sessions())
            if (si.id == id) return si.sessionBytes.size();
        return 0;
    }

    // The client's shared block.
    AMemB<unsigned char> block;
    // Null until start(); HugeTimeoutWaitsRatherThanWrapping builds it by hand so it can register
    // a hook first.
    std::unique_ptr<FakeController> fake;
};

// --- set-up ---------------------------------------------------------------

struct SetupCase {
    const char* name;
    SetupScript script;
    const char* message; // empty: set up
    // The server_version the client is left with; it stays 0 when the controller closes before
    // sending its version.
    int serverVersion;
    bool sentVersion; // the client's record 01 00 went out
};

TEST_F(SessionTest, SetupExchangeAndItsRefusals) {
    auto script = [](int version, int compatibility, SetupFault fault = SetupFault::NONE) {
        SetupScript s;
        s.version = version;
        s.compatibility = compatibility;
        s.fault = fault;
        return s;
    };
    // A compatibility above the client's is refused as newer and a version of -1 as old; after
    // either refusal the client sends no version record. Closing before the port comes after the
    // version, so that case expects version 1 and a sent record.
    const SetupCase cases[] = {
        {"version 1 0", script(1, 0), "", 1, true},
        {"version 0, compatibility 1", script(0, 1), "", 0, true},
        {"compatibility 2", script(1, 2), "Cannot handle incompatible (newer) format!", 1, false},
        {"version -1", script(-1, 0), "Cannot handle incompatible (old) format!", -1, false},
        {"closed before the version", script(1, 0, SetupFault::CLOSE_BEFORE_VERSION),
         "Socket error: Connection shutdown!", 0, false},
        {"closed before the port", script(1, 0, SetupFault::CLOSE_BEFORE_PORT),
         "Socket error: Connection shutdown!", 1, true},
        {"no session listener", script(1, 0, SetupFault::NO_SESSION_LISTENER),
         "Cannot connect to DSP! (2)", 1, true},
    };
    start();
    int setups = 0;
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The script applies to the next set-up the fake accepts.
        fake->scriptSetup(c.script);
        Session s = connect("127.0.0.5");
        ++setups;
        ASSERT_TRUE(s);
        // Counts set-ups across all cases, so each iteration waits for exactly one more.
        ASSERT_TRUE(fake->waitForSetups(setups, kWaitMs));
        // connected stays -1 even after a refused or faulted set-up; only an abort brings it to 0,
        // as the tests further down show.
        EXPECT_EQ(s->connected, -1);
        EXPECT_EQ(s->address, addr("127.0.0.5"));
        EXPECT_EQ(s->server_version, c.serverVersion);
        if (*c.message) {
            EXPECT_EQ(s->archive.err.level, CError::kError);
            EXPECT_EQ(str(s->archive.err.message), c.message);
        } else {
            EXPECT_EQ(s->archive.err.level, CError::kNone) << str(s->archive.err.message);
            // A successful set-up leaves the archive's timeout at the class default.
            EXPECT_EQ(s->archive.timeout, LDspDllConnection::kTimeout);
            EXPECT_TRUE(fake->waitUntil(
                [&](const auto& infos, const auto&) {
                    return infos.back().sessionConnected && infos.back().setupClosed;
                },
                kWaitMs))
                << "the set-up connection goes once the session is attached";
        }
        std::vector<uint8_t> sent;
        // Wait until the fake has actually read the version record before comparing the recorded
        // bytes.
        if (c.sentVersion) {
            ASSERT_TRUE(fake->waitUntil(
                [](const auto& infos, const auto&) { return infos.back().clientVersionRead; },
                kWaitMs));
            sent = vec("setup_client_version");
        } else {
            // The fence: once the fake sees the set-up connection end, it
            // has read everything the client sent on it.
            s->Abort();
            ASSERT_TRUE(fake->waitUntil(
                [](const auto& infos, const auto&) { return infos.back().setupClosed; }, kWaitMs));
        }
        // When no version went out, the expected set-up bytes are empty.
        EXPECT_EQ(fake->sessions().back().setupBytes, sent);
    }
    // Every case, failed ones included, made exactly one set-up to this address.
    EXPECT_EQ(fake->setupCount(addr("127.0.0.5")), setups);
}

TEST_F(SessionTest, SessionPortAbove253IsReadInItsLongForm) {
    FakeControllerOptions options;
    options.firstSessionPort = 300; // Count FE 01 2C
    start(options);
    Session s = connect();
    ASSERT_EQ(s->archive.err.level, CError::kNone) << str(s->archive.err.message);
    auto infos = fake->sessions();
    ASSERT_EQ(infos.size(), 1u);
    // 300 is 0x012C, the 01 2C after the FE marker in the comment above.
    EXPECT_EQ(infos[0].sessionPort, 300);
    EXPECT_TRUE(
        fake->waitUntil([](const auto& i, const auto&) { return i[0].sessionConnected; }, kWaitMs));
    // The session reached over the long-form port carries requests like any other.
    EXPECT_EQ(stop(*s).level, CError::kNone);
}

TEST_F(SessionTest, NoControllerOrAddressZeroFailsWithoutASession) {
    start();
    // Address 0 fails at once, and the returned object still carries the message, connected 0 and
    // address 0.
    Session zero = connect("0.0.0.0");
    ASSERT_TRUE(zero);
    EXPECT_EQ(str(zero->archive.err.message), "Cannot connect to DSP!");
    EXPECT_EQ(zero->connected, 0);
    EXPECT_EQ(zero->address, 0u);
    // The fence: a set-up of address 0 would have been accepted before this one.
    Session fence = connect();
    ASSERT_EQ(fence->archive.err.level, CError::kNone) << str(fence->archive.err.message);
    // Only the fence reached the fake.
    EXPECT_EQ(fake->setupCount(), 1) << "address 0 sends nothing";

    fake->stop(); // nothing listens on the set-up port any more
    Session none = connect();
    // With no listener, the same message comes from the failed connect.
    EXPECT_EQ(str(none->archive.err.message), "Cannot connect to DSP!");
    EXPECT_EQ(none->connected, 0);
}

// Stalls two Counts of 1000 ticks each: about 20 s.
TEST_F(SessionTest, SilentControllerTimesOutOnEachCountOfItsVersion) {
    start();
    SetupScript silent;
    silent.fault = SetupFault::STALL_BEFORE_VERSION;
    fake->scriptSetup(silent);
    // The time is measured around the whole connect, which includes both stalled Counts.
    const auto began = std::chrono::steady_clock::now();
    Session s = connect();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(str(s->archive.err.message), "UnbufferedReadRaw: Timeout!");
    EXPECT_EQ(s->connected, -1);
    // The lower bound leaves a second of slack under the 20 s the stalls should take; the upper
    // bound catches a wait that never ends.
    EXPECT_GE(took, std::chrono::seconds(19));
    EXPECT_LT(took, std::chrono::seconds(60));
}

// --- requests and replies -------------------------------------------------

TEST_F(SessionTest, RequestIsFramedAndItsRecordRead) {
    start();
    Session s = connect();
    ASSERT_EQ(s->archive.err.level, CError::kNone);
    EXPECT_EQ(stop(*s).level, CError::kNone);
    ASSERT_TRUE(fake->waitForRequests(1, kWaitMs));
    // Byte-for-byte framing of the stop request against the shared vector.
    EXPECT_EQ(fake->requests()[0].bytes, vec("req_stop"));
    // The session connection carried nothing beyond that request.
    EXPECT_EQ(fake->sessions()[0].sessionBytes, vec("req_stop"));
}

struct ReplyCase {
    const char* name;
    Reply reply;
    // level, code and message are what stop() is expected to return; alive says whether the
    // session survives the reply.
    uint32_t level;
    long code;
    const char* message;
    bool alive;
};

// A controller error or a warning arrives inside a well-formed record and keeps the session; an
// unreadable level or a peer close aborts it.
TEST_F(SessionTest, ReplyRecordDecidesWhetherTheSessionLives) {
    const ReplyCase cases[] = {
        {"empty record", Reply::raw(vec("reply_none")), CError::kNone, 0, "", true},
        {"controller error", Reply::raw(vec("reply_error_2_5_abc")), CError::kError, 5, "abc",
         true},
        {"warning", Reply::warning(7, "w"), CError::kWarning, 7, "w", true},
        {"level 4", Reply::raw(vec("reply_invalid_level")), CError::kError, 0,
         "CError::Read () invalid!", false},
        {"peer close", Reply::silent().then(After::CLOSE), CError::kError, 0,
         "Socket error: Connection shutdown!", false},
    };
    start();
    int id = 0;
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session s = connect();
        // Tracks the fake's session ids, which these checks take to count from 1 in connect order.
        ++id;
        ASSERT_EQ(s->archive.err.level, CError::kNone);
        fake->scriptReply(code::kStop, c.reply);
        CError e = stop(*s);
        EXPECT_EQ(e.level, c.level);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(str(e.message), c.message);
        if (c.alive) {
            EXPECT_EQ(s->connected, -1);
            // Below kError, so a warning may remain in the record.
            EXPECT_LT(s->archive.err.level, CError::kError);
            EXPECT_EQ(stop(*s).level, CError::kNone) << "the next request runs";
            continue;
        }
        // Aborted: the transport's own message stands, the block is let go,
        // and a further request is refused without a byte on the wire.
        EXPECT_EQ(s->connected, 0);
        EXPECT_EQ(str(s->archive.err.message), c.message);
        EXPECT_FALSE(s->buffer);
        // Wait until the first request has fully arrived, so that the byte count taken next cannot
        // still grow.
        ASSERT_TRUE(fake->waitForSessionBytes(id, vec("req_stop").size(), kWaitMs));
        const size_t before = sessionBytes(id);
        CError again = stop(*s);
        EXPECT_EQ(again.level, CError::kError);
        // The refused request repeats the transport's message rather than a new one.
        EXPECT_EQ(str(again.message), c.message);
        // The fence: the fake has read all the session brought once it
        // sees the connection end.
        ASSERT_TRUE(fake->waitForSessionClosed(id, kWaitMs));
        // The refused request added no byte to the connection.
        EXPECT_EQ(sessionBytes(id), before);
    }
}

TEST_F(SessionTest, SessionHoldingAnErrorWritesNoFurtherRequest) {
    start();
    // A handshake refused: the archive still holds the set-up connection.
    SetupScript newer;
    newer.compatibility = 2;
    fake->scriptSetup(newer);
    Session refused = connect();
    // compatibility 2 is refused as newer, yet the set-up connection is still held.
    ASSERT_EQ(refused->connected, -1) << "the set-up connection is still held";
    // stop() is refused with the set-up's own error and aborts the session, dropping connected to
    // 0.
    CError e = stop(*refused);
    EXPECT_EQ(str(e.message), "Cannot handle incompatible (newer) format!");
    EXPECT_EQ(refused->connected, 0);

    // A live session connection whose record already holds an error (as a
    // result field that failed to arrive leaves it).
    Session live = connect();
    ASSERT_EQ(live->archive.err.level, CError::kNone);
    // Plants the error that a result read which timed out would leave behind.
    live->archive.err.SetErr("UnbufferedReadRaw: Timeout!", 0);
    e = stop(*live);
    EXPECT_EQ(str(e.message), "UnbufferedReadRaw: Timeout!");
    EXPECT_EQ(live->connected, 0);

    // The fence: both aborts end their connection, and the fake has read
    // all a connection brought once it sees it end.
    ASSERT_TRUE(fake->waitUntil(
        [](const auto& infos, const auto&) {
            return infos.size() == 2 && infos[0].setupClosed && infos[1].sessionClosed;
        },
        kWaitMs));
    auto infos = fake->sessions();
    ASSERT_EQ(infos.size(), 2u);
    // Neither connection received a byte after its error.
    EXPECT_TRUE(infos[0].setupBytes.empty());
    EXPECT_TRUE(infos[1].sessionBytes.empty());
    EXPECT_TRUE(fake->requests().empty());
}

struct ResultCase {
    const char* name;
    Reply reply;
    // failed is the expected result of CheckErrorAndArchive: true for a controller error or a lost
    // connection, false for no error or only a warning.
    bool failed;
    const char* message;
    bool alive;
};

TEST_F(SessionTest, CheckErrorAndArchiveAfterTheResultFields) {
    const ResultCase cases[] = {
        {"field read", Reply::ok(), false, "", true},
        {"warning, field read", Reply::raw(vec("reply_warning_get_script_time")), false, "w", true},
        {"controller error", Reply::raw(vec("reply_error_get_script_time")), true, "abc", true},
        {"closed before the field", Reply::headerOnly().then(After::CLOSE), true,
         "Socket error: Connection shutdown!", false},
    };
    start();
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session s = connect();
        ASSERT_EQ(s->archive.err.level, CError::kNone);
        fake->scriptReply(code::kGetScriptTime, c.reply);
        CError e;
        ASSERT_TRUE(s->BeginRequest(e, code::kGetScriptTime, kT));
        e = s->FlushSendAndReadResponse(kT, false);
        // The result field is read whatever the reply held, as a command's code would read it;
        // every reply scripted here leaves 0.
        unsigned int time = s->archive.ReadULong();
        EXPECT_EQ(time, 0u);
        EXPECT_EQ(s->CheckErrorAndArchive(e), c.failed);
        EXPECT_EQ(str(e.message), c.message);
        // A controller error leaves the session alive; losing the connection before the field
        // aborts it.
        EXPECT_EQ(s->connected, c.alive ? -1 : 0);
    }
}

TEST_F(SessionTest, NoWaitBytesLeaveWithTheNextFlushedRequest) {
    start();
    Session s = connect();
    ASSERT_EQ(s->archive.err.level, CError::kNone);
    // CmdSetGlobalValues, values null, n 3, no-wait.
    CError e;
    ASSERT_TRUE(s->BeginRequest(e, code::kSetGlobalValues, kT));
    s->archive.WriteBool(true);
    s->archive.WriteCount(0);
    s->archive.WriteCount(7);
    s->archive.WriteCount(9);
    s->archive.WriteCount(1);
    s->archive.WriteCount(1);
    s->archive.WriteULong(32768);
    s->archive.WriteULong(0);
    // true: no-wait; the call returns kNone at once and the request stays in the session's output.
    e = s->FlushSendAndReadResponse(kT, true);
    EXPECT_EQ(e.level, CError::kNone);
    // The fence: a request on a second session. The fake reads every
    // connection in each pass and records in arrival order, so bytes that
    // had left the first session are recorded once this one is.
    Session other = connect("127.0.0.2");
    ASSERT_EQ(other->archive.err.level, CError::kNone);
    EXPECT_EQ(stop(*other).level, CError::kNone);
    // Only the second session's stop is recorded at this point.
    ASSERT_EQ(fake->requests().size(), 1u);
    EXPECT_EQ(sessionBytes(), 0u) << "a no-wait request waits for the next flush";

    // This flush carries the held no-wait request and the stop together, in that order.
    EXPECT_EQ(stop(*s).level, CError::kNone);
    std::vector<uint8_t> both = vec("req_set_global_values_nowait");
    std::vector<uint8_t> second = vec("req_stop");
    both.insert(both.end(), second.begin(), second.end());
    // Three requests by now: the other session's stop, then this session's no-wait request and its
    // stop.
    ASSERT_TRUE(fake->waitForRequests(3, kWaitMs));
    EXPECT_EQ(fake->sessions()[0].sessionBytes, both);
    auto requests = fake->requests();
    EXPECT_TRUE(requests[1].noWait);
    EXPECT_EQ(requests[2].code, code::kStop);

    // Flush pushes a pending no-wait request out on its own.
    ASSERT_TRUE(s->BeginRequest(e, code::kPeditNop, kT));
    s->archive.WriteBool(true);
    s->archive.WriteCount(0);
    EXPECT_EQ(s->FlushSendAndReadResponse(kT, true).level, CError::kNone);
    // Flush() sends the pending no-wait request without a request of its own behind it.
    EXPECT_EQ(s->Flush().level, CError::kNone);
    ASSERT_TRUE(fake->waitForRequests(4, kWaitMs));
    EXPECT_TRUE(fake->requests()[3].noWait);
}

TEST_F(SessionTest, UnreadReplyBytesNeverReachTheNextReply) {
    start();
    Session s = connect();
    ASSERT_EQ(s->archive.err.level, CError::kNone);
    // Bytes no request asked for, shaped like an error record.
    fake->scriptReply(code::kStop, Reply::ok().plus({0x02, 0x00, 0x00}));
    ASSERT_EQ(stop(*s).level, CError::kNone);
    // The leftover bytes are still unread in the archive after the reply.
    ASSERT_GT(s->archive.ReadDataAvail(), 0) << "the extra bytes arrived with the reply";
    // The second reply comes back clean, so the leftover bytes were not read as part of its
    // record.
    CError e = stop(*s);
    EXPECT_EQ(e.level, CError::kNone) << str(e.message);
    EXPECT_EQ(s->connected, -1);
}

TEST_F(SessionTest, SessionsShareTheClientsBlock) {
    start();
    Session a = connect("127.0.0.1");
    Session b = connect("127.0.0.2");
    ASSERT_EQ(a->archive.err.level, CError::kNone);
    ASSERT_EQ(b->archive.err.level, CError::kNone);
    // 3: the fixture's own reference plus one for each session.
    EXPECT_EQ(block.refcnt(), 3);
    EXPECT_EQ(fake->setupCount(addr("127.0.0.1")), 1);
    EXPECT_EQ(fake->setupCount(addr("127.0.0.2")), 1);

    // Two unread bytes after every reply, with the two sessions taking turns, check that leftovers
    // stay with their own session.
    fake->scriptReply(code::kStop, Reply::ok().plus({0x01, 0x02}));
    EXPECT_EQ(stop(*a).level, CError::kNone);
    EXPECT_EQ(stop(*b).level, CError::kNone);
    EXPECT_EQ(stop(*a).level, CError::kNone);
    EXPECT_EQ(stop(*b).level, CError::kNone);

    a.release();
    b.release();
    // Releasing both sessions returns their references, and the fake then sees both connections
    // close.
    EXPECT_EQ(block.refcnt(), 1);
    EXPECT_TRUE(fake->waitForSessionClosed(1, kWaitMs));
    EXPECT_TRUE(fake->waitForSessionClosed(2, kWaitMs));
}

TEST_F(SessionTest, RequestLongerThanTheBlockGoesOutWhole) {
    start();
    Session s = connect();
    ASSERT_EQ(s->archive.err.level, CError::kNone);
    // 5000 bytes, enough to pass the shared block's size going by the test's name.
    const std::string data(5000, 'x');
    CError e;
    ASSERT_TRUE(s->BeginRequest(e, code::kWriteFile, kT));
    s->archive.WriteString(reinterpret_cast<const unsigned char*>("p"));
    s->archive.WriteBool(false);
    s->archive.WriteString(reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size()));
    EXPECT_EQ(s->FlushSendAndReadResponse(kT, false).level, CError::kNone);
    ASSERT_TRUE(fake->waitForRequests(1, kWaitMs));
    // The fake parsed the whole field back out of the request.
    EXPECT_EQ(fake->requests()[0].text("data"), data);
}

TEST_F(SessionTest, HugeTimeoutWaitsRatherThanWrapping) {
    fake = std::make_unique<FakeController>();
    // The reply comes late enough that a wrapped (negative) wait would miss it.
    fake->onRequest([](const lt_peer::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    ASSERT_TRUE(fake->start()) << fake->error();
    Session s = connect();
    ASSERT_EQ(s->archive.err.level, CError::kNone);
    // LONG_MAX as the request's timeout; the reply must still be awaited and read.
    CError e = stop(*s, LONG_MAX);
    EXPECT_EQ(e.level, CError::kNone) << str(e.message);
    // The archive's timeout is back at the default once the request ends.
    EXPECT_EQ(s->archive.timeout, LDspDllConnection::kTimeout);
}

TEST_F(SessionTest, AbortRecordsItsTextOnlyOnACleanSession) {
    start();
    Session s = connect();
    ASSERT_EQ(s->archive.err.level, CError::kNone);
    // 2: the fixture plus this session.
    EXPECT_EQ(block.refcnt(), 2);
    s->Abort();
    EXPECT_EQ(str(s->archive.err.message), "Connection Aborted!");
    EXPECT_EQ(s->connected, 0);
    // Abort also clears server_version and gives the block back, bringing the count to 1.
    EXPECT_EQ(s->server_version, 0);
    EXPECT_EQ(block.refcnt(), 1);
    EXPECT_TRUE(fake->waitForSessionClosed(1, kWaitMs));

    Session failed = connect("0.0.0.0");
    failed->Abort();
    // An abort keeps an error that was already recorded instead of writing its own text.
    EXPECT_EQ(str(failed->archive.err.message), "Cannot connect to DSP!");
}

} // namespace
