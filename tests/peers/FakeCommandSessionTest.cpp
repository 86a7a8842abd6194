// The socket-free controller model: the command table, request parsing on
// glued and split streams, the replies it builds and the set-up exchange.
#include "FakeControllerModel.h"
#include "HexVectors.h"

#include <gtest/gtest.h>
#include <set>

using namespace lt_peer;

namespace {

// The function-local static reads the hex file once, on first use, and every test shares it.
const HexVectors& vectors() {
    static const HexVectors v("fake_controller_vectors.hex");
    return v;
}

std::vector<uint8_t> vec(const char* name) {
    return vectors().bytes(name);
}

// Joins the pieces in order, modelling several requests glued into one stream.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Joins the bytes of every action in order, so a reply stream can be compared however it was
// divided into actions.
std::vector<uint8_t> sent(const std::vector<Action>& actions) {
    std::vector<uint8_t> out;
    for (const Action& a : actions)
        out.insert(out.end(), a.send.begin(), a.send.end());
    return out;
}

TEST(FakeCommandTable, HoldsTheFortyFourCodesOnce) {
    std::set<int> expected;
    for (int c = 0; c <= 11; ++c)
        expected.insert(c);
    for (int c : {13, 15, 17, 35})
        expected.insert(c);
    for (int c = 19; c <= 33; ++c)
        expected.insert(c);
    for (int c = 101; c <= 113; ++c)
        expected.insert(c);
    // The ranges give 12 + 4 + 15 + 13 = 44 codes.
    ASSERT_EQ(expected.size(), 44u);
    std::set<int> seen;
    for (const CommandShape& c : commandTable()) {
        SCOPED_TRACE(c.code);
        // insert returns false in second when the code was already seen.
        EXPECT_TRUE(seen.insert(c.code).second) << "code twice";
        // findCommand must return the address of the table's own entry for that code.
        EXPECT_EQ(findCommand(c.code), &c);
        // A negative noWaitField means the command has none; otherwise it indexes the request list
        // and that field must be a Bool.
        if (c.noWaitField >= 0) {
            ASSERT_LT(static_cast<size_t>(c.noWaitField), c.request.size());
            EXPECT_EQ(c.request[c.noWaitField].type, Wire::Bool);
        }
        // Every reference points at an earlier field of its list.
        for (size_t i = 0; i < c.request.size(); ++i) {
            // A field repeated other than ONCE or FIXED takes its count from the field at ref,
            // which must come earlier so its value is already parsed.
            if (c.request[i].repeat != Repeat::ONCE && c.request[i].repeat != Repeat::FIXED) {
                EXPECT_LT(static_cast<size_t>(c.request[i].ref), i);
            }
        }
    }
    EXPECT_EQ(seen, expected);
    // Codes 12 and 34 are gaps in the table and must not be found.
    EXPECT_EQ(findCommand(12), nullptr);
    EXPECT_EQ(findCommand(34), nullptr);
    // The four commands with a no-wait Bool.
    std::set<int> noWait;
    for (const CommandShape& c : commandTable())
        if (c.noWaitField >= 0) noWait.insert(c.code);
    EXPECT_EQ(noWait, (std::set<int>{8, 9, 15, 22}));
}

TEST(FakeCommandSession, ParsesRequestsOfSeveralCodes) {
    struct Case {
        const char* name;
        const char* vector;
        int code;
        // timeout is -1 when the request carries none, so hasTimeout is expected false.
        int64_t timeout; // -1: not sent
        std::function<void(const Request&)> check;
    };
    const Case cases[] = {
        {"nop", "req_nop", 0, -1, [](const Request& r) { EXPECT_TRUE(r.fields.empty()); }},
        {"stop", "req_stop", 6, 1000, [](const Request& r) { EXPECT_TRUE(r.fields.empty()); }},
        {"global values no-wait", "req_set_global_values_nowait", 8, 1000,
         [](const Request& r) {
             EXPECT_TRUE(r.noWait);
             EXPECT_EQ(r.num("first"), 7);
             EXPECT_EQ(r.num("last"), 9);
             EXPECT_EQ(r.num("m"), 1);
             ASSERT_EQ(r.all("value").size(), 1u);
             // A value field carries a pair, here 32768 in num and 0 in num2.
             EXPECT_EQ(r.find("value")->num, 32768);
             EXPECT_EQ(r.find("value")->num2, 0);
         }},
        {"fader buttons", "req_set_fader_buttons_17_2", 30, -1,
         [](const Request& r) {
             auto words = r.all("word");
             ASSERT_EQ(words.size(), 4u);
             EXPECT_EQ(words[1]->num, 0x0002);
             EXPECT_EQ(words[1]->num2, 0x0006);
         }},
        {"object names kind 1", "req_get_obj_names_kind1", 19, 1000,
         [](const Request& r) {
             EXPECT_EQ(r.num("kind"), 1);
             EXPECT_EQ(r.text("catalog"), "abc");
         }},
        {"object names kind 2", "req_get_obj_names_kind2", 19, 1000,
         [](const Request& r) {
             EXPECT_EQ(r.num("kind"), 2);
             // With kind 2 the catalog field is absent, so which fields appear depends on an
             // earlier field's value.
             EXPECT_EQ(r.find("catalog"), nullptr);
         }},
        {"set pictures", "req_set_pics_one", 22, 1000,
         [](const Request& r) {
             EXPECT_FALSE(r.noWait);
             EXPECT_EQ(r.text("name"), "P");
             const Field* pic = r.find("picture");
             ASSERT_NE(pic, nullptr);
             EXPECT_EQ(pic->text, "P");
             EXPECT_EQ(pic->num, 1);
             EXPECT_EQ(pic->bytes.size(), 27u);
         }},
        {"load animation", "req_load_ani_catalogs", 17, 1000,
         [](const Request& r) {
             EXPECT_EQ(r.text("name"), "A");
             EXPECT_EQ(r.find("pictures")->texts, std::vector<std::string>{"p"});
             EXPECT_EQ(r.find("catalogs")->texts, std::vector<std::string>{"c"});
         }},
        {"load entry", "req_load_entry_70000", 113, -1,
         [](const Request& r) {
             EXPECT_EQ(r.num("bank"), 5);
             EXPECT_EQ(r.num("index"), 0xEEEE);
             EXPECT_EQ(r.num("value"), 7);
             EXPECT_EQ(r.text("text"), "abc");
         }},
        {"time script", "req_generate_time_script", 105, -1,
         [](const Request& r) {
             ASSERT_EQ(r.all("value").size(), 2u);
             // The index argument picks an occurrence of a repeated field; 1 is the second value.
             EXPECT_EQ(r.num("value", 1), 20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = vec(c.vector);
        Request r;
        size_t used = 0;
        // On COMPLETE, used is the number of bytes the request took.
        ASSERT_EQ(parseRequest(b.data(), b.size(), r, used), Parse::COMPLETE);
        EXPECT_EQ(used, b.size());
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.hasTimeout, c.timeout >= 0);
        if (c.timeout >= 0) {
            EXPECT_EQ(r.timeout, c.timeout);
        }
        // The request keeps its raw bytes exactly as received.
        EXPECT_EQ(r.bytes, b);
        c.check(r);
        // Every shorter prefix is incomplete, never misread.
        for (size_t n = 0; n < b.size(); ++n) {
            Request partial;
            size_t u = 0;
            EXPECT_EQ(parseRequest(b.data(), n, partial, u), Parse::INCOMPLETE) << n << " bytes";
            EXPECT_GT(u, n); // the least length needed lies beyond the prefix
            EXPECT_LE(u, b.size());
        }
    }
}

// The no-wait request is recorded but answered with nothing, so the single action is the reply to
// stop.
TEST(FakeCommandSession, GluedNoWaitRequestGetsNoReplyAndTheNextOneDoes) {
    ReplyBook book;
    CommandSession s(book);
    std::vector<uint8_t> stream = concat({vec("req_set_global_values_nowait"), vec("req_stop")});
    std::vector<Action> actions = s.feed(stream.data(), stream.size());
    ASSERT_EQ(s.requests().size(), 2u);
    EXPECT_EQ(s.requests()[0].code, 8);
    EXPECT_TRUE(s.requests()[0].noWait);
    EXPECT_EQ(s.requests()[1].code, 6);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].send, vec("reply_none"));
    // Both requests were used up, so no bytes stay buffered.
    EXPECT_EQ(s.pendingBytes(), 0u);
}

TEST(FakeCommandSession, SplitStreamGivesTheSameRequestsAndReplies) {
    std::vector<uint8_t> stream =
        concat({vec("req_get_obj_names_kind1"), vec("req_set_pics_one"),
                vec("req_set_global_values_nowait"), vec("req_get_fader_values_0_2"),
                vec("req_load_entry_70000")});
    // Chunks of 1, 2 and 7 bytes split requests at many different offsets; the whole stream in one
    // feed is the baseline.
    for (size_t chunk : {size_t(1), size_t(2), size_t(7), stream.size()}) {
        SCOPED_TRACE(chunk);
        ReplyBook book;
        // The session number and local address given here are stamped on every request parsed.
        CommandSession s(book, 3, 0x7F000002);
        std::vector<Action> actions;
        // The last chunk is cut short by min so no feed reads past the stream.
        for (size_t at = 0; at < stream.size(); at += chunk) {
            auto more = s.feed(stream.data() + at, std::min(chunk, stream.size() - at));
            actions.insert(actions.end(), more.begin(), more.end());
        }
        ASSERT_EQ(s.requests().size(), 5u);
        std::vector<int> codes;
        for (const Request& r : s.requests()) {
            codes.push_back(r.code);
            EXPECT_EQ(r.session, 3);
            EXPECT_EQ(r.localAddress, 0x7F000002u);
        }
        // Requests are recorded in arrival order whatever the chunking.
        EXPECT_EQ(codes, (std::vector<int>{19, 22, 8, 26, 113}));
        // Names (empty array), set pictures, fader values, load entry (result 0).
        EXPECT_EQ(hexText(sent(actions)), hexText(concat({{0x00, 0x00},
                                                          vec("reply_none"),
                                                          vec("reply_get_fader_values_0_2"),
                                                          {0x00, 0x00, 0x00}})));
    }
}

TEST(FakeCommandSession, LongRequestArrivesInSegments) {
    // Global values 0..99999 as 100000 pairs (800 KB), in 1460-byte segments.
    constexpr int kPairs = 100000;
    WireWriter w;
    // Code 8 with the no-wait Bool false, so unlike the glued test this request is answered.
    w.count(8).count(1000).boolean(false).count(0).count(0).count(kPairs - 1).count(kPairs);
    w.count(kPairs);
    // Each pair is 32768 and i, 8 bytes a pair; the last num2 of 99999 shows no pair was lost
    // across segment edges.
    for (int i = 0; i < kPairs; ++i)
        w.ulong(32768).ulong(static_cast<uint32_t>(i));
    std::vector<uint8_t> stream = w.take();
    ReplyBook book;
    CommandSession s(book);
    std::vector<Action> actions;
    // The request spans hundreds of feeds and completes only in the last, so exactly one action
    // results.
    for (size_t at = 0; at < stream.size(); at += 1460) {
        auto more = s.feed(stream.data() + at, std::min<size_t>(1460, stream.size() - at));
        actions.insert(actions.end(), more.begin(), more.end());
    }
    ASSERT_EQ(s.requests().size(), 1u);
    std::vector<const Field*> values = s.requests()[0].all("value");
    ASSERT_EQ(values.size(), static_cast<size_t>(kPairs));
    EXPECT_EQ(values.back()->num2, kPairs - 1);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].send, vec("reply_none"));
}

TEST(FakeCommandSession, RepliesFollowTheScripts) {
    struct Case {
        const char* name;
        const char* request;
        Reply reply;
        const char* expected;
        After after;
    };
    const Case cases[] = {
        {"default fields", "req_get_fader_values_0_2", Reply::ok(), "reply_get_fader_values_0_2",
         After::NOTHING},
        {"error without fields (code 26)", "req_get_fader_values_0_2", Reply::error(5, "abc"),
         "reply_error_2_5_abc", After::NOTHING},
        {"error with fields (code 4)", "req_get_script_time", Reply::error(5, "abc"),
         "reply_error_get_script_time", After::NOTHING},
        {"warning", "req_get_script_time", Reply::warning(7, "w"), "reply_warning_get_script_time",
         After::NOTHING},
        {"invalid level", "req_stop", Reply::invalidLevel(), "reply_invalid_level", After::NOTHING},
        {"huge array count", "req_get_obj_names_kind2", Reply::hugeCount(), "reply_huge_obj_names",
         After::NOTHING},
        {"huge message count", "req_stop", Reply::hugeCount(), "reply_huge_stop", After::NOTHING},
        {"huge 16-bit length", "req_query_entry_name", Reply::hugeCount(), "reply_huge_entry_name",
         After::NOTHING},
        {"header then stall", "req_get_script_time", Reply::headerOnly().then(After::STALL),
         "reply_none", After::STALL},
        {"close after reply", "req_stop", Reply::ok().then(After::CLOSE), "reply_none",
         After::CLOSE},
        {"reset without reply", "req_stop", Reply::silent().then(After::RESET), nullptr,
         After::RESET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyBook book;
        // The script is keyed by the request's first byte taken as its code, which holds only
        // because each code here fits one byte.
        book.script(vec(c.request)[0], c.reply); // every code here fits one byte
        CommandSession s(book);
        std::vector<uint8_t> b = vec(c.request);
        std::vector<Action> actions = s.feed(b.data(), b.size());
        ASSERT_EQ(actions.size(), 1u);
        // A null expected name means nothing at all is sent, compared as empty hex text.
        EXPECT_EQ(hexText(actions[0].send), c.expected ? hexText(vec(c.expected)) : "");
        EXPECT_EQ(actions[0].after, c.after);
    }
}

TEST(FakeCommandSession, ScriptsAreUsedAsOftenAsAskedThenTheDefault) {
    ReplyBook book;
    // The error reply serves the first two stops; the scriptAny reply serves only the first nop.
    // After that every request gets the default, so the third stop and second nop both get
    // reply_none.
    book.script(6, Reply::error(5, "abc"), 2);
    book.scriptAny(Reply::ok().plus({0xEE}));
    CommandSession s(book);
    std::vector<uint8_t> stream =
        concat({vec("req_stop"), vec("req_nop"), vec("req_stop"), vec("req_stop"), vec("req_nop")});
    std::vector<Action> actions = s.feed(stream.data(), stream.size());
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[0].send, vec("reply_error_2_5_abc"));
    EXPECT_EQ(actions[1].send, (std::vector<uint8_t>{0x00, 0xEE})); // extra byte after the reply
    EXPECT_EQ(actions[2].send, vec("reply_error_2_5_abc"));
    EXPECT_EQ(actions[3].send, vec("reply_none"));
    EXPECT_EQ(actions[4].send, vec("reply_none"));
}

TEST(FakeCommandSession, StallRecordsLaterRequestsWithoutReplies) {
    ReplyBook book;
    // stop gets one empty action and the session stalls; the later request is still recorded but
    // gets no action.
    book.script(6, Reply::silent().then(After::STALL));
    CommandSession s(book);
    std::vector<uint8_t> stream = concat({vec("req_stop"), vec("req_get_script_time")});
    std::vector<Action> actions = s.feed(stream.data(), stream.size());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].send.empty());
    EXPECT_TRUE(s.stalled());
    EXPECT_EQ(s.requests().size(), 2u);
}

TEST(FakeCommandSession, UnknownCodeIsRecordedAndCloses) {
    ReplyBook book;
    CommandSession s(book);
    // Code 12 is not in the table, so the session cannot answer it.
    std::vector<uint8_t> stream = concat({vec("req_stop"), vec("req_unknown_12")});
    std::vector<Action> actions = s.feed(stream.data(), stream.size());
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].after, After::CLOSE);
    ASSERT_EQ(s.requests().size(), 2u);
    EXPECT_EQ(s.requests()[1].code, 12);
    // An unknown request is recorded with no shape, its code and raw bytes kept.
    EXPECT_EQ(s.requests()[1].shape, nullptr);
    EXPECT_EQ(s.requests()[1].bytes, vec("req_unknown_12"));
    EXPECT_TRUE(s.ended());
    // Once the session has ended, further input yields no actions.
    EXPECT_TRUE(s.feed(stream.data(), stream.size()).empty());
}

TEST(FakeSetupExchange, VersionThenPortOnceTheClientsRecordIsIn) {
    // 300 is the port the exchange announces unless a script overrides it.
    SetupExchange x(SetupScript(), 300);
    EXPECT_EQ(x.greeting().send, vec("setup_version_1_0"));
    std::vector<uint8_t> client = vec("setup_client_version");
    // The client record is two bytes here; after only its first byte nothing is sent, and the port
    // goes out once the second arrives.
    EXPECT_TRUE(x.feed(client.data(), 1).send.empty()); // split record
    Action port = x.feed(client.data() + 1, 1);
    EXPECT_EQ(port.send, vec("setup_port_300"));
    EXPECT_TRUE(x.clientVersionRead());
    EXPECT_EQ(x.clientVersion(), 1);
    EXPECT_EQ(x.clientCompatibility(), 0);
    // received holds every client byte in order across both feeds.
    EXPECT_EQ(x.received(), client);
}

TEST(FakeSetupExchange, FaultsAndOverrides) {
    struct Case {
        const char* name;
        SetupScript script;
        const char* greeting;
        After greetingAfter;
        std::vector<uint8_t> port;
        After portAfter;
    };
    SetupScript newer;
    newer.compatibility = 2;
    SetupScript closeFirst;
    closeFirst.fault = SetupFault::CLOSE_BEFORE_VERSION;
    SetupScript stallPort;
    stallPort.fault = SetupFault::STALL_BEFORE_PORT;
    SetupScript small;
    // A port of 200 fits one byte and is sent as the single byte 0xC8.
    small.portOverride = 200;
    // Closing before the version sends nothing and never gets to the port; stalling before the
    // port sends the version but no port.
    const Case cases[] = {
        {"newer compatibility", newer, "setup_version_1_2", After::NOTHING, vec("setup_port_300"),
         After::NOTHING},
        {"close before version", closeFirst, nullptr, After::CLOSE, {}, After::NOTHING},
        {"stall before port", stallPort, "setup_version_1_0", After::NOTHING, {}, After::STALL},
        {"one-byte port", small, "setup_version_1_0", After::NOTHING, {0xC8}, After::NOTHING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupExchange x(c.script, 300);
        Action g = x.greeting();
        EXPECT_EQ(g.send, c.greeting ? vec(c.greeting) : std::vector<uint8_t>());
        EXPECT_EQ(g.after, c.greetingAfter);
        std::vector<uint8_t> client = vec("setup_client_version");
        // The whole client record arrives in one feed, so each case reaches its port step at once.
        Action p = x.feed(client.data(), client.size());
        EXPECT_EQ(p.send, c.port);
        EXPECT_EQ(p.after, c.portAfter);
    }
}

} // namespace
