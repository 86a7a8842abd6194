// A DNS reply judged against fixed queries (an A, a NetBIOS and a PTR
// query, all with id 12 34 like the vectors), and the reply decoder on its
// own for every record type it knows. Invariants: nothing is read past the
// received length (the sanitizer sees the exact buffer); an answered reply
// hands out a record of the wanted type and class with a name of at most
// 255 characters.
#include "DnsClient.h"
#include "FuzzSupport.h"

#include <cstring>

namespace {

struct Query {
    const char* name;
    unsigned short type;
};
constexpr Query kQueries[] = {
    {"dsp1.lan", kDnsTypeA},
    {"dsp1", kDnsTypeNB},
    {"3.2.1.10.in-addr.arpa", kDnsTypePTR},
};
constexpr unsigned short kDecodedTypes[] = {kDnsTypeA,     kDnsTypeNS, kDnsTypeCNAME, kDnsTypePTR,
                                            kDnsTypeHINFO, kDnsTypeNB, kDnsTypeNBSTAT};

DnsMsg* makeQueries() {
    static DnsMsg queries[3];
    for (int i = 0; i < 3; ++i) {
        FUZZ_CHECK(queries[i].EncodeQuery(reinterpret_cast<const unsigned char*>(kQueries[i].name),
                                          kQueries[i].type, kDnsClassIN));
        queries[i].data[0] = 0x12;
        queries[i].data[1] = 0x34;
    }
    return queries;
}

void checkRecord(const DnsRR& r, unsigned short type) {
    FUZZ_CHECK(r.type == type && r.cls == kDnsClassIN);
    FUZZ_CHECK(r.name.length() <= DnsUtils::kMaxName);
    FUZZ_CHECK(r.data.length() <= DnsUtils::kMaxName && r.data2.length() <= DnsUtils::kMaxName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* reply, size_t size) {
    if (size > DnsMsg::kMaxSize * 4) return -1;
    static DnsMsg* queries = makeQueries();
    const int n = static_cast<int>(size);

    fuzz::AllocationWatch::start();
    for (int i = 0; i < 3; ++i) {
        DnsRR record;
        const auto verdict =
            DnsModule::CheckReply(queries[i], reply, n, kQueries[i].type, kDnsClassIN, record);
        if (verdict == DnsModule::eAnswered) checkRecord(record, kQueries[i].type);
    }
    for (unsigned short type : kDecodedTypes) {
        XAString<unsigned char> qname;
        unsigned short qtype = 0, qclass = 0;
        DnsRR record;
        if (DnsMsg::DecodeQueryAndAnswer(reply, n, qname, qtype, qclass, type, kDnsClassIN,
                                         record) &&
            record.type == type)
            checkRecord(record, type);
        FUZZ_CHECK(qname.length() <= DnsUtils::kMaxName);
    }
    fuzz::AllocationWatch::expectAtMost(4096, 2, size, "dns");
    return 0;
}
