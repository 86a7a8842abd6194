// The DNS and NetBIOS name client without sockets: queries pinned by bytes,
// the reply check (id, response flags, echoed question, error codes) and
// the decoder under every truncation and single-byte change of valid
// replies, and the resolution order of GetInAddrByAny.
#include <gtest/gtest.h>

#include "DnsClient.h"
#include "DspNetNameRegistry.h"
#include "HexVectors.h"
#include "NetWireBytes.h"
#include "TextHelpers.h"

#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Loaded once and shared by every test; each named entry is the expected byte sequence of one
// query or reply.
const HexVectors& vectors() {
    static const HexVectors v("dns_vectors.hex");
    return v;
}

Bytes encoded(const DnsMsg& m) {
    return Bytes(m.data, m.data + m.length);
}

// A query for name with the vectors' id 12 34.
DnsMsg query_for(const char* name, unsigned short type) {
    // EncodeQuery draws a fresh id, so the first two bytes are overwritten to match the id stored
    // in the vectors.
    DnsMsg q;
    EXPECT_TRUE(q.EncodeQuery(u8(name), type, kDnsClassIN));
    q.data[0] = 0x12;
    q.data[1] = 0x34;
    return q;
}

TEST(DnsQuery, BytesOfTheThreeKindsOfQuery) {
    EXPECT_EQ(encoded(query_for("dsp1.lan", kDnsTypeA)), vectors().bytes("query_a_dsp1_lan"));
    EXPECT_EQ(encoded(query_for("dsp1", kDnsTypeNB)), vectors().bytes("query_nb_dsp1"));
    // Upper and lower case give the same bytes, so case plays no part in the encoded NetBIOS name.
    EXPECT_EQ(encoded(query_for("DSP1", kDnsTypeNB)), vectors().bytes("query_nb_dsp1"));
    // The address bytes are written lowest first: 0x0A010203 becomes 3.2.1.10.
    const XAString<unsigned char> reverse = DnsModule::InAddrArpaName(0x0A010203);
    EXPECT_EQ(str(reverse), "3.2.1.10.in-addr.arpa");
    EXPECT_EQ(encoded(query_for(reinterpret_cast<const char*>(reverse.text()), kDnsTypePTR)),
              vectors().bytes("query_ptr_10_1_2_3"));
    // A trailing dot changes nothing.
    EXPECT_EQ(encoded(query_for("dsp1.lan.", kDnsTypeA)), vectors().bytes("query_a_dsp1_lan"));
}

TEST(DnsQuery, IdsCountUpAndSkipZero) {
    // Starting the static counter at 65534 makes the next ids 65535 and then 1, so the wrap passes
    // over zero.
    DnsHeader::msn_id = 65534;
    DnsMsg m;
    ASSERT_TRUE(m.EncodeQuery(u8("a"), kDnsTypeA, kDnsClassIN));
    EXPECT_EQ(m.Header().Id(), 65535);
    ASSERT_TRUE(m.EncodeQuery(u8("a"), kDnsTypeA, kDnsClassIN));
    EXPECT_EQ(m.Header().Id(), 1);
    // 0x0100 is the recursion-desired bit alone, and exactly one question is counted.
    EXPECT_EQ(m.Header().Flags(), 0x0100);
    EXPECT_EQ(m.Header().Questions(), 1);

    for (int i = 0; i < 2000; ++i)
        ASSERT_NE(DnsModule::RandomId(), 0);
    // BuildQuery takes a random id, so only the bytes after the two id bytes are compared with the
    // vector.
    ASSERT_TRUE(DnsModule::BuildQuery(m, u8("dsp1.lan"), kDnsTypeA, kDnsClassIN));
    EXPECT_NE(m.Header().Id(), 0);
    Bytes want = vectors().bytes("query_a_dsp1_lan");
    Bytes got = encoded(m);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin() + 2, got.end(), want.begin() + 2));
}

TEST(DnsQuery, NamesThatDoNotFit) {
    struct Case {
        const char* name;
        std::string query;
        unsigned short type;
        bool fits;
        int length;
    };
    auto part = [](int n) { return std::string(static_cast<size_t>(n), 'x'); };
    // Seven 63-character labels with their length bytes take 7 * 64 = 448 bytes. A last part of 46
    // adds 47 more and the closing zero 1, giving 496 name bytes and 12 + 496 + 4 = 512 in all,
    // while a part of 47 gives 513.
    std::string seven63;
    for (int i = 0; i < 7; ++i)
        seven63 += part(63) + ".";
    // Each length is 12 header bytes, the encoded name and 4 bytes of type and class. A NetBIOS
    // name becomes a 32-byte label plus its length byte and the closing zero (34), with a scope of
    // "lan" adding 4 more. A plain 17-character name takes 1 + 17 + 1 = 19 bytes.
    const Case cases[] = {
        {"16 NetBIOS characters", "abcdefghijklmnop", kDnsTypeNB, true, 12 + 34 + 4},
        {"17 NetBIOS characters", "abcdefghijklmnopq", kDnsTypeNB, false, 0},
        {"17 characters in a plain query", "abcdefghijklmnopq", kDnsTypeA, true, 12 + 19 + 4},
        {"NetBIOS with a scope", "dsp1.lan", kDnsTypeNBSTAT, true, 12 + 34 + 4 + 4},
        {"name, type and class fill the 512 bytes", seven63 + part(46), kDnsTypeA, true, 512},
        {"type and class no longer fit", seven63 + part(47), kDnsTypeA, false, 0},
        {"the name alone does not fit", seven63 + part(63), kDnsTypeA, false, 0},
        {"a part longer than a length byte", part(256), kDnsTypeA, false, 0},
        {"a part of 255", part(255), kDnsTypeA, true, 12 + 257 + 4},
        {"an empty part", "a..b", kDnsTypeA, true, 12 + 6 + 4},
        {"the empty name", "", kDnsTypeA, true, 12 + 1 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DnsMsg m;
        // Failing encodes are checked only for their result, not for the length they leave behind.
        EXPECT_EQ(m.EncodeQuery(u8(c.query.c_str()), c.type, kDnsClassIN) != 0, c.fits);
        if (c.fits) {
            EXPECT_EQ(m.length, c.length);
        }
    }
    DnsMsg m;
    ASSERT_TRUE(m.EncodeQuery(u8("a..b"), kDnsTypeA, kDnsClassIN));
    // An empty part between dots is written as a zero length byte, not skipped.
    EXPECT_EQ(Bytes(m.data + 12, m.data + 17), (Bytes{1, 'a', 0, 1, 'b'}));
    // A null name encodes like the empty name, as the root zero byte alone: 12 + 1 + 4 = 17.
    ASSERT_TRUE(m.EncodeQuery(nullptr, kDnsTypeA, kDnsClassIN));
    EXPECT_EQ(m.length, 17);
}

TEST(DnsNames, DecodingCompressionAndItsLimits) {
    const Bytes reply = vectors().bytes("reply_a_via_cname");
    const unsigned char* start = reply.data();
    const unsigned char* end = start + reply.size();

    const unsigned char* pos = start + 26; // owner of the first answer: C0 0C
    EXPECT_EQ(str(DnsUtils::DecodeName(start, pos, end)), "dsp1.lan");
    EXPECT_EQ(pos, start + 28); // just after the pointer
    pos = start + 38;           // "dsp" then a pointer to "lan"
    EXPECT_EQ(str(DnsUtils::DecodeName(start, pos, end)), "dsp.lan");
    // "dsp" takes 1 + 3 bytes and the pointer 2 more, so reading stops at 38 + 6 = 44; following
    // the pointer does not move pos any further.
    EXPECT_EQ(pos, start + 44);
    pos = start + 44; // a pointer to a name that ends in a pointer
    EXPECT_EQ(str(DnsUtils::DecodeName(start, pos, end)), "dsp.lan");
    EXPECT_EQ(pos, start + 46);
    pos = start + 12; // no pointer: just after the zero byte
    EXPECT_EQ(str(DnsUtils::DecodeName(start, pos, end)), "dsp1.lan");
    // The uncompressed name takes 1 + 4 + 1 + 3 + 1 = 10 bytes, from offset 12 to 22.
    EXPECT_EQ(pos, start + 22);

    // A pointer is accepted only when it leads to bytes before itself. The pointer at offset 0 to
    // offset 0, the pointer ahead to offset 2 and the one past the end all fail, as does a pointer
    // back into a label that reaches the same pointer again.
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        std::string decoded;
    } cases[] = {
        {"root", {0}, true, ""},
        {"a pointer to itself", {0xC0, 0x00}, false, ""},
        {"a pointer ahead", {0xC0, 0x02, 0x00}, false, ""},
        {"a pointer beyond the message", {0x01, 'a', 0xC0, 0x30}, false, ""},
        {"a pointer cut in half", {0x01, 'a', 0xC0}, false, ""},
        {"a label past the end", {0x03, 'a', 'b'}, false, ""},
        {"no terminating zero", {0x01, 'a'}, false, ""},
        {"a loop through a label", {0x01, 'a', 0xC0, 0x00}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are copied into a buffer of exactly their size, so the decoder has no spare
        // bytes past end to read.
        auto copy = std::make_unique<unsigned char[]>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
        const unsigned char* p = copy.get();
        bool failed = false;
        XAString<unsigned char> got =
            DnsUtils::DecodeName(copy.get(), p, copy.get() + c.bytes.size(), &failed);
        EXPECT_EQ(!failed, c.ok);
        EXPECT_EQ(str(got), c.decoded);
        if (!c.ok) {
            // A failed decode leaves the read position where it started.
            EXPECT_EQ(p, copy.get());
        }
    }

    // 255 characters decode, 256 do not.
    const std::vector<int> label_sets[] = {{63, 63, 63, 63}, {63, 63, 63, 62, 1}};
    for (const std::vector<int>& labels : label_sets) {
        // A name's length counts its characters plus one dot between each pair of labels: 4 * 63 +
        // 3 = 255 decodes, while 3 * 63 + 62 + 1 + 4 = 256 fails and yields the empty string.
        const int total =
            std::accumulate(labels.begin(), labels.end(), 0) + static_cast<int>(labels.size()) - 1;
        SCOPED_TRACE(total);
        Bytes name;
        for (int n : labels) {
            name.push_back(static_cast<unsigned char>(n));
            name.insert(name.end(), static_cast<size_t>(n), 'y');
        }
        name.push_back(0);
        const unsigned char* p = name.data();
        bool failed = false;
        XAString<unsigned char> got =
            DnsUtils::DecodeName(name.data(), p, name.data() + name.size(), &failed);
        EXPECT_EQ(failed, total > 255);
        EXPECT_EQ(got.length(), total > 255 ? 0 : 255);
    }
}

TEST(DnsNames, NetbiosNames) {
    struct Case {
        const char* name;
        const char* encoded;
        const char* decoded;
    } cases[] = {
        {"padded with blanks", "EEFDFADBCACACACACACACACACACACACA", "DSP1"},
        {"with a scope", "EEFDFADBCACACACACACACACACACACACA.lan", "DSP1.lan"},
        {"cut at a zero byte", "EEAAFADBCACACACACACACACACACACACA", "D"},
        {"all 16 characters", "EBEBEBEBEBEBEBEBEBEBEBEBEBEBEBEB", "AAAAAAAAAAAAAAAA"},
        {"31 letters", "EEFDFADBCACACACACACACACACACACAC", ""},
    };
    // Each pair of letters carries one byte, its high nibble as the first letter's distance from
    // 'A' and its low nibble as the second's: EE is 0x44, 'D', and CA is 0x20, a blank, which is
    // trimmed. A zero byte (AA) ends the name early, and an odd count of letters gives the empty
    // string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str(DnsUtils::DecodeNetbiosName(XAString<unsigned char>(u8(c.encoded)))),
                  c.decoded);
    }
    // Counts only the first label, up to a dot or the end; a null name counts 0.
    EXPECT_EQ(DnsUtils::CountToDotOrEnd(u8("dsp1.lan")), 4);
    EXPECT_EQ(DnsUtils::CountToDotOrEnd(u8("dsp1")), 4);
    EXPECT_EQ(DnsUtils::CountToDotOrEnd(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Replies

Bytes patched(Bytes b, size_t at, std::initializer_list<unsigned char> bytes) {
    // Overwrites consecutive bytes starting at at, on the copy taken by value.
    for (unsigned char v : bytes)
        b[at++] = v;
    return b;
}

TEST(DnsReply, CheckReplyTable) {
    const Bytes a = vectors().bytes("reply_a_dsp1_lan");
    const Bytes nb = vectors().bytes("reply_nb_dsp1");
    Bytes a_short_rdata = a;
    // The A record's data length sits in the two bytes before the 4-byte address. Its low byte is
    // set to 3 and the last byte is dropped, so the message ends where the shortened data says it
    // does.
    a_short_rdata[a.size() - 5] = 3; // data length 3
    a_short_rdata.pop_back();
    Bytes nb_four = nb;
    // The NB data is 6 bytes, flags then address, with its length two bytes before it; 4 is
    // written there and two bytes are dropped.
    nb_four[nb.size() - 7] = 4; // NB data length 4
    nb_four.resize(nb.size() - 2);

    // Byte 2 of the header holds the response bit and the opcode, and byte 3 holds the error code
    // in its low four bits. Offset 25 is the low byte of the echoed class and offset 29 the low
    // byte of the first answer's type, after the 10-byte name at 12 and the 2-byte pointer at 26.
    struct Case {
        const char* name;
        const char* query;
        unsigned short type;
        Bytes reply;
        DnsModule::ReplyVerdict verdict;
        uint32_t address;
    } cases[] = {
        {"an A answer", "dsp1.lan", kDnsTypeA, a, DnsModule::eAnswered, 0xC0A80114},
        {"the question in other case", "DSP1.Lan", kDnsTypeA, a, DnsModule::eAnswered, 0xC0A80114},
        {"another id", "dsp1.lan", kDnsTypeA, patched(a, 0, {0x12, 0x35}), DnsModule::eNotTheReply,
         0},
        {"a query, not a response", "dsp1.lan", kDnsTypeA, patched(a, 2, {0x01, 0x80}),
         DnsModule::eNotTheReply, 0},
        {"another opcode", "dsp1.lan", kDnsTypeA, patched(a, 2, {0x89, 0x80}),
         DnsModule::eNotTheReply, 0},
        {"another name asked", "dsp2.lan", kDnsTypeA, a, DnsModule::eNotTheReply, 0},
        {"another type asked", "dsp1.lan", kDnsTypePTR, a, DnsModule::eNotTheReply, 0},
        {"another class echoed", "dsp1.lan", kDnsTypeA, patched(a, 25, {0x03}),
         DnsModule::eNotTheReply, 0},
        {"an A answer without a question", "dsp1.lan", kDnsTypeA,
         vectors().bytes("reply_a_dsp1_lan_no_question"), DnsModule::eAnswered, 0xC0A80114},
        {"another id without a question", "dsp1.lan", kDnsTypeA,
         patched(vectors().bytes("reply_a_dsp1_lan_no_question"), 0, {0x12, 0x35}),
         DnsModule::eNotTheReply, 0},
        {"SERVFAIL without a question", "dsp1.lan", kDnsTypeA,
         vectors().bytes("reply_servfail_no_question"), DnsModule::eFailed, 0},
        {"FORMERR without a question", "dsp1.lan", kDnsTypeA,
         vectors().bytes("reply_formerr_no_question"), DnsModule::eFailed, 0},
        {"no question and no answer", "dsp1.lan", kDnsTypeA,
         patched(vectors().bytes("reply_servfail_no_question"), 3, {0x80}), DnsModule::eFailed, 0},
        {"11 bytes", "dsp1.lan", kDnsTypeA, Bytes(a.begin(), a.begin() + 11),
         DnsModule::eNotTheReply, 0},
        {"an error code", "dsp1.lan", kDnsTypeA, vectors().bytes("reply_a_nxdomain"),
         DnsModule::eFailed, 0},
        {"no answer", "dsp1.lan", kDnsTypeA, vectors().bytes("reply_a_no_answer"),
         DnsModule::eFailed, 0},
        {"an A record with 3 data bytes", "dsp1.lan", kDnsTypeA, a_short_rdata, DnsModule::eFailed,
         0},
        {"the answer of another type", "dsp1.lan", kDnsTypeA, patched(a, 29, {0x05}),
         DnsModule::eFailed, 0},
        {"through an alias", "dsp1.lan", kDnsTypeA, vectors().bytes("reply_a_via_cname"),
         DnsModule::eAnswered, 0x0A000007},
        {"NetBIOS without a question", "dsp1", kDnsTypeNB, nb, DnsModule::eAnswered, 0xC0A80114},
        {"NetBIOS for another owner", "dsp2", kDnsTypeNB, nb, DnsModule::eNotTheReply, 0},
        {"NetBIOS record with 4 data bytes", "dsp1", kDnsTypeNB, nb_four, DnsModule::eFailed, 0},
        {"NetBIOS error without a question", "dsp1", kDnsTypeNB, patched(nb, 3, {0x03}),
         DnsModule::eFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DnsMsg q = query_for(c.query, c.type);
        DnsRR rr;
        // A sentinel: the address must stay unchanged unless the verdict is eAnswered, which the
        // last expectation checks.
        rr.address = 0xDEADBEEF;
        auto copy = std::make_unique<unsigned char[]>(c.reply.size());
        std::copy(c.reply.begin(), c.reply.end(), copy.get());
        EXPECT_EQ(DnsModule::CheckReply(q, copy.get(), static_cast<int>(c.reply.size()), c.type,
                                        kDnsClassIN, rr),
                  c.verdict);
        EXPECT_EQ(rr.address, c.verdict == DnsModule::eAnswered ? c.address : 0xDEADBEEF);
    }
}

TEST(DnsReply, RecordsDecoded) {
    XAString<unsigned char> qname;
    unsigned short qtype = 0, qclass = 0;
    DnsRR rr;
    const Bytes ptr = vectors().bytes("reply_ptr_10_1_2_3");
    // The answer's data is a compressed name, decoded here to dsp1.lan.
    ASSERT_TRUE(DnsMsg::DecodeQueryAndAnswer(ptr.data(), static_cast<int>(ptr.size()), qname, qtype,
                                             qclass, kDnsTypePTR, kDnsClassIN, rr));
    EXPECT_EQ(str(qname), "3.2.1.10.in-addr.arpa");
    EXPECT_EQ(qtype, kDnsTypePTR);
    EXPECT_EQ(qclass, kDnsClassIN);
    EXPECT_EQ(str(rr.name), "3.2.1.10.in-addr.arpa");
    EXPECT_EQ(str(rr.data), "dsp1.lan");
    EXPECT_EQ(rr.ttl, 3600u);

    const Bytes nb = vectors().bytes("reply_nb_dsp1");
    DnsRR nbr;
    ASSERT_TRUE(DnsMsg::DecodeQueryAndAnswer(nb.data(), static_cast<int>(nb.size()), qname, qtype,
                                             qclass, kDnsTypeNB, kDnsClassIN, nbr));
    // The NetBIOS reply has no question, so qname and qtype are reset to empty and 0 rather than
    // keeping the PTR values.
    EXPECT_EQ(str(qname), "");
    EXPECT_EQ(qtype, 0);
    EXPECT_EQ(str(nbr.name), "DSP1");
    EXPECT_EQ(nbr.address, 0xC0A80114u);
    EXPECT_EQ(nbr.ttl, 300000u);

    // An NB record with less than 6 data bytes fails and leaves the read
    // position before its data.
    Bytes nb_four = nb;
    nb_four[nb.size() - 7] = 4; // NB data length 4
    nb_four.resize(nb.size() - 2);
    // With no question, the record begins right after the 12-byte header.
    const unsigned char* pos = nb_four.data() + 12;
    DnsRR short_nb;
    EXPECT_FALSE(short_nb.SetByMsg(nb_four.data(), pos, nb_four.data() + nb_four.size()));
    EXPECT_EQ(pos, nb_four.data() + nb_four.size() - 4);

    // No answers: true, the record untouched.
    const Bytes none = vectors().bytes("reply_a_no_answer");
    DnsRR untouched;
    // 5 marks the record as unwritten, so any write by the decoder would show.
    untouched.address = 5;
    EXPECT_TRUE(DnsMsg::DecodeQueryAndAnswer(none.data(), static_cast<int>(none.size()), qname,
                                             qtype, qclass, kDnsTypeA, kDnsClassIN, untouched));
    EXPECT_EQ(untouched.address, 5u);
    // The question is still decoded when no answer follows it.
    EXPECT_EQ(str(qname), "dsp1.lan");

    // The member form reads the message's own bytes.
    DnsMsg m;
    const Bytes a = vectors().bytes("reply_a_dsp1_lan");
    // The reply is copied into the message's own buffer, and its length is set by hand to match.
    std::copy(a.begin(), a.end(), m.data);
    m.length = static_cast<int32_t>(a.size());
    DnsRR ar;
    ASSERT_TRUE(m.DecodeQueryAndAnswer(qname, qtype, qclass, kDnsTypeA, kDnsClassIN, ar));
    EXPECT_EQ(ar.address, 0xC0A80114u);

    // Dump prints to standard output; the capture compares the whole text, with the address in
    // dotted form.
    testing::internal::CaptureStdout();
    ar.Dump();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Dumping DnsRR:\nName:    'dsp1.lan'\nType:    0001\nClass:   0001\n"
                   "Ttl:     3600\nNbFlags: 0000\nInAddr:  192.168.1.20\nRData:   ''\n"
                   "RData2:  ''\n");
}

// Every prefix and every single-byte change of each valid reply goes through
// the decoder and the reply check on a buffer of exactly its length, so the
// address sanitizer sees any read past the end. No prefix is taken as an
// answer.
TEST(DnsReply, EveryTruncationAndByteChange) {
    struct Reply {
        const char* vector;
        const char* query;
        unsigned short type;
    } replies[] = {
        {"reply_a_dsp1_lan", "dsp1.lan", kDnsTypeA},
        {"reply_a_via_cname", "dsp1.lan", kDnsTypeA},
        {"reply_a_nxdomain", "dsp1.lan", kDnsTypeA},
        {"reply_a_dsp1_lan_no_question", "dsp1.lan", kDnsTypeA},
        {"reply_ptr_10_1_2_3", "3.2.1.10.in-addr.arpa", kDnsTypePTR},
        {"reply_nb_dsp1", "dsp1", kDnsTypeNB},
    };
    auto run = [](const DnsMsg& q, unsigned short type, const Bytes& b) {
        // At least one byte is allocated so the empty prefix still has a valid buffer; the
        // decoder's own result is ignored and only the verdict is returned.
        auto exact = std::make_unique<unsigned char[]>(b.size() ? b.size() : 1);
        std::copy(b.begin(), b.end(), exact.get());
        const int n = static_cast<int>(b.size());
        XAString<unsigned char> qname;
        unsigned short qtype, qclass;
        DnsRR rr;
        DnsMsg::DecodeQueryAndAnswer(exact.get(), n, qname, qtype, qclass, type, kDnsClassIN, rr);
        return DnsModule::CheckReply(q, exact.get(), n, type, kDnsClassIN, rr);
    };
    for (const Reply& r : replies) {
        SCOPED_TRACE(r.vector);
        const Bytes full = vectors().bytes(r.vector);
        const DnsMsg q = query_for(r.query, r.type);
        for (size_t n = 0; n < full.size(); ++n) {
            SCOPED_TRACE(n);
            // No prefix of a reply, however long, may be taken as an answer.
            EXPECT_NE(run(q, r.type, Bytes(full.begin(), full.begin() + static_cast<long>(n))),
                      DnsModule::eAnswered);
        }
        for (size_t i = 0; i < full.size(); ++i)
            for (int v = 0; v < 256; ++v) {
                Bytes changed = full;
                changed[i] = static_cast<unsigned char>(v);
                // A changed byte may lead to any verdict, so the result is not checked; only a
                // read outside the buffer would fail here.
                run(q, r.type, changed);
            }
    }
}

// ---------------------------------------------------------------------------
// Resolution order

int g_resolver_calls = 0;
std::string g_resolver_name;
// Counts its calls, keeps the last name it was asked for and knows only known.host.
unsigned int counting_resolver(const unsigned char* name) {
    ++g_resolver_calls;
    g_resolver_name = reinterpret_cast<const char*>(name);
    return g_resolver_name == "known.host" ? 0x0A0B0C0D : 0;
}

class DnsLookup : public testing::Test {
  protected:
    void SetUp() override {
        // The registry's shutdown flag is cleared before the entry Dsp1 is added with flags 3;
        // TearDown removes it again by its address.
        DspNetNameRegistry::ms_shutdown = false;
        // SetHostResolver returns the resolver it replaces, which TearDown puts back.
        previous_ = DnsModule::SetHostResolver(counting_resolver);
        g_resolver_calls = 0;
        dsp_net_name_registry.Update(u8("Dsp1"), 0xC0A80114, 3);
    }
    void TearDown() override {
        dsp_net_name_registry.Deregister(0xC0A80114);
        DnsModule::SetHostResolver(previous_);
    }
    DnsModule::HostResolverFn previous_ = nullptr;
};

TEST_F(DnsLookup, GetInAddrByAny) {
    // A well-formed dotted quad is parsed with no lookup at all; otherwise the registry is
    // searched ignoring case, and the resolver is asked only when both fail. An empty field reads
    // as 0, as in 1..3.4, while a field above 255, a trailing blank or three fields make the text
    // a name, and the empty text never reaches the resolver.
    struct Case {
        const char* name;
        const char* text;
        unsigned int address;
        int resolver_calls;
    } cases[] = {
        {"a dotted quad", "10.1.2.3", 0x0A010203, 0},
        {"a dotted quad with an empty field", "1..3.4", 0x01000304, 0},
        {"a registry name, ignoring case", "DSP1", 0xC0A80114, 0},
        {"the resolver as last resort", "known.host", 0x0A0B0C0D, 1},
        {"nobody knows it", "unknown", 0, 1},
        {"a field above 255 is a name", "256.1.1.1", 0, 1},
        {"a trailing blank is a name", "1.2.3.4 ", 0, 1},
        {"three fields is a name", "1.2.3", 0, 1},
        {"the empty text", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_resolver_calls = 0;
        EXPECT_EQ(DnsModule::GetInAddrByAny(u8(c.text), 100), c.address);
        EXPECT_EQ(g_resolver_calls, c.resolver_calls);
    }
    // A null text gives 0 as well.
    EXPECT_EQ(DnsModule::GetInAddrByAny(nullptr, 100), 0u);
}

TEST_F(DnsLookup, RegistryLookups) {
    unsigned short flags = 9;
    unsigned int address = 9;
    // The NetBIOS lookup ignores case and sets flags to 0; on failure both the address and the
    // flags are zeroed.
    EXPECT_TRUE(DnsModule::GetInAddrByNetbiosName(u8("dsp1"), flags, address));
    EXPECT_EQ(address, 0xC0A80114u);
    EXPECT_EQ(flags, 0);
    flags = 9;
    EXPECT_FALSE(DnsModule::GetInAddrByNetbiosName(u8("dsp9"), flags, address));
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(flags, 0);
    DspNetNameEntry e;
    // The flags are the 3 given to Update in SetUp, and no lookup through the registry calls the
    // resolver.
    EXPECT_TRUE(DnsModule::GetDspNetNameEntryByName(u8("DSP1"), e));
    EXPECT_EQ(e.flags, 3u);
    EXPECT_EQ(g_resolver_calls, 0);

    // Restoring the system's resolver hands back the replacement.
    EXPECT_EQ(DnsModule::SetHostResolver(nullptr), &counting_resolver);
    // Installing the counter again hands back SystemHostResolver, which shows that nullptr
    // selected it.
    EXPECT_EQ(DnsModule::SetHostResolver(counting_resolver), &DnsModule::SystemHostResolver);
}

// Numeric names only: they resolve without the hosts file or a name server.
TEST(SystemHostResolver, NumericNamesInHostOrder) {
    struct Case {
        const char* text;
        unsigned int address;
    };
    const Case cases[] = {
        {"192.168.1.20", 0xC0A80114u},
        {"10.0.0.1", 0x0A000001u},
        {"127.0.0.1", 0x7F000001u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DnsModule::SystemHostResolver(u8(c.text)), c.address);
    }
}

} // namespace
