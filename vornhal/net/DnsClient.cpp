/*
 * Encodes DNS and NetBIOS name queries, decodes replies and runs a query over UDP with resends.
 * DnsUtils writes names as length-prefixed labels and reads them back through compression
 * pointers. DnsHeader handles the fixed header, DnsRR one resource record, and DnsMsg a whole
 * message built on both. DnsModule fills a DnsMsg in BuildQuery, sends it in DoQuery and passes
 * each datagram to CheckReply until one settles the query; the lookup functions wrap DoQuery or
 * the name registry. The short results built here are -1 for success and 0 for failure.
 */
#include "DnsClient.h"

#include "CodePage.h"
#include "NetWireBytes.h"
#include "Printff.h"
#include "SysTime.h"
#include "XAStringForm.h"
#include "sock_posix.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <random>

namespace {

// Compression pointers followed within one name before it counts as a loop.
constexpr int kMaxPointers = 64;
// Type, class, ttl and data length of a record.
constexpr int kRecordFixedSize = 10;
// Type and class of a question.
constexpr int kQuestionFixedSize = 4;
// A length byte with both top bits set is a compression pointer, whose low six bits are the high
// bits of a 14-bit offset; otherwise those six bits are the label length.
constexpr unsigned char kPointerBits = 0xC0;
constexpr unsigned char kLabelLengthMask = 0x3F;
constexpr unsigned char kNetbiosPadding = ' ';

const unsigned char* text_or_empty(const unsigned char* text) {
    return text ? text : reinterpret_cast<const unsigned char*>("");
}

// EncodeName reads cvt_to_upper, which init_strings fills; this runs init_strings first while
// init_strings_done is still false.
void ensure_case_tables() {
    if (!init_strings_done.load(std::memory_order_acquire)) init_strings();
}

// Folds only A to Z, so bytes above 127 must match exactly and no code-page table is needed.
bool same_ascii_ignoring_case(const XAString<unsigned char>& a, const XAString<unsigned char>& b) {
    if (a.length() != b.length()) return false;
    auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    };
    for (int i = 0; i < a.length(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Names

int DnsUtils::CountToDotOrEnd(const unsigned char* text) {
    int n = 0;
    if (text)
        while (text[n] && text[n] != '.')
            ++n;
    return n;
}

short DnsUtils::EncodeName(const unsigned char* name, short netbios, unsigned char*& pos,
                           unsigned char* end) {
    name = text_or_empty(name);
    unsigned char* p = pos;
    bool first = true;
    while (*name) {
        const int n = CountToDotOrEnd(name);
        // The first NetBIOS label is upper-cased, padded with spaces to kNetbiosChars bytes, and
        // each byte becomes two letters, 'A' plus its high and then its low nibble: 'A' (0x41)
        // gives "EB", the space padding "CA". A longer first label fails.
        if (netbios && first) {
            if (n > kNetbiosChars) return 0;
            if (end - p < 1 + kNetbiosLetters) return 0;
            ensure_case_tables();
            *p++ = kNetbiosLetters;
            for (int i = 0; i < kNetbiosChars; ++i) {
                const unsigned char c = i < n ? cvt_to_upper[name[i]] : kNetbiosPadding;
                *p++ = static_cast<unsigned char>('A' + (c >> 4));
                *p++ = static_cast<unsigned char>('A' + (c & 0x0F));
            }
        } else {
            if (n > 255) return 0;
            if (end - p < 1 + n) return 0;
            *p++ = static_cast<unsigned char>(n);
            std::memcpy(p, name, static_cast<size_t>(n));
            p += n;
        }
        name += n;
        if (*name == '.') ++name;
        first = false;
    }
    if (end - p < 1) return 0;
    *p++ = 0;
    pos = p;
    return -1;
}

// Reads the name at pos within [start, end), following pointers, and sets pos past its terminator
// or, if a pointer was taken, past the first pointer's two bytes. The text stays within kMaxName
// characters. On failure it returns empty, sets *failed when failed is given, and leaves pos as it
// was; a root name is also empty but does not set failed.
XAString<unsigned char> DnsUtils::DecodeName(const unsigned char* start, const unsigned char*& pos,
                                             const unsigned char* end, bool* failed) {
    auto fail = [failed] {
        if (failed) *failed = true;
        return XAString<unsigned char>();
    };
    unsigned char text[kMaxName + 1];
    int length = 0;
    const unsigned char* p = pos;
    const unsigned char* resume = nullptr;
    int pointers = 0;
    bool first_label = true;
    for (;;) {
        if (p < start || p >= end) return fail();
        const unsigned char c = *p;
        if (c == 0) {
            ++p;
            break;
        }
        if ((c & kPointerBits) == kPointerBits) {
            if (end - p < 2) return fail();
            // Bytes C0 0C give offset (0 << 8) | 0x0C = 12, so reading goes on at start + 12.
            const unsigned int offset = ((c & kLabelLengthMask) << 8) | p[1];
            const unsigned char* target = start + offset;
            // Pointers lead backwards only, and only so many times: a loop
            // or a pointer ahead fails the name.
            if (target >= p || ++pointers > kMaxPointers) return fail();
            if (!resume) resume = p + 2;
            p = target;
            continue;
        }
        const int label = c & kLabelLengthMask;
        // Dots count toward kMaxName just as label bytes do.
        if (!first_label) {
            if (length >= kMaxName) return fail();
            text[length++] = '.';
        }
        // A label whose length runs past end or past kMaxName fails before anything is copied.
        if (length + label > kMaxName || end - (p + 1) < label) return fail();
        std::memcpy(text + length, p + 1, static_cast<size_t>(label));
        length += label;
        p += 1 + label;
        first_label = false;
    }
    pos = resume ? resume : p;
    return XAString<unsigned char>(text, length);
}

// Each pair of the first kNetbiosLetters letters gives one byte, (first - 'A') * 16 + (second -
// 'A'), stopping at a zero byte or space padding; whatever text follows those letters is appended
// unchanged. "EBECCACA…" gives "AB". A shorter text gives an empty string.
XAString<unsigned char> DnsUtils::DecodeNetbiosName(const XAString<unsigned char>& text) {
    if (text.length() < kNetbiosLetters) return XAString<unsigned char>();
    unsigned char bytes[kNetbiosChars];
    int n = 0;
    for (; n < kNetbiosChars; ++n) {
        const unsigned char b =
            static_cast<unsigned char>((text[2 * n] - 'A') * 16 + (text[2 * n + 1] - 'A'));
        if (b == 0 || b == kNetbiosPadding) break;
        bytes[n] = b;
    }
    return XAString<unsigned char>(bytes, n) + text.substr(kNetbiosLetters, text.length());
}

// ---------------------------------------------------------------------------
// Header

std::atomic<unsigned short> DnsHeader::msn_id{0};

// Skips 0, so after 0xFFFF comes 1. When another thread moves msn_id first, compare_exchange_weak
// reloads last and the loop retries from the new value, so concurrent callers get different ids
// until the counter wraps.
unsigned short DnsHeader::NextId() {
    unsigned short last = msn_id.load();
    unsigned short next;
    do {
        next = static_cast<unsigned short>(last + 1);
        if (next == 0) next = 1;
    } while (!msn_id.compare_exchange_weak(last, next));
    return next;
}

unsigned short DnsHeader::Setup(unsigned short flags, unsigned short questions,
                                unsigned short answers, unsigned short authorities,
                                unsigned short additionals) {
    const unsigned short id = NextId();
    SetId(id);
    put_be16(raw + 2, flags);
    put_be16(raw + 4, questions);
    put_be16(raw + 6, answers);
    put_be16(raw + 8, authorities);
    put_be16(raw + 10, additionals);
    return id;
}

// Id and SetId copy the two id bytes as they are, with no byte-order change, so Id returns what
// SetId stored and CheckReply can compare the bytes directly.
unsigned short DnsHeader::Id() const {
    unsigned short id;
    std::memcpy(&id, raw, sizeof id);
    return id;
}

void DnsHeader::SetId(unsigned short id) {
    std::memcpy(raw, &id, sizeof id);
}

unsigned short DnsHeader::Flags() const {
    return get_be16(raw + 2);
}

unsigned short DnsHeader::Questions() const {
    return get_be16(raw + 4);
}

unsigned short DnsHeader::Answers() const {
    return get_be16(raw + 6);
}

// ---------------------------------------------------------------------------
// Records

short DnsRR::SetByMsg(const unsigned char* start, const unsigned char*& pos,
                      const unsigned char* end) {
    // Decodes one record: owner name, type, class, ttl and data length, then the data by type (A
    // needs 4 bytes, NB 6, NS, CNAME and PTR one name, HINFO two; other types keep only the fixed
    // fields). On success pos moves to the end of the data, however much of it was read.
    bool failed = false;
    const unsigned char* p = pos;
    XAString<unsigned char> owner = DnsUtils::DecodeName(start, p, end, &failed);
    if (failed || end - p < kRecordFixedSize) return 0;
    name = owner;
    type = get_be16(p);
    cls = get_be16(p + 2);
    ttl = get_be32(p + 4);
    if (dns_is_netbios_type(type)) name = DnsUtils::DecodeNetbiosName(name);
    // Cleared so a reused record keeps nothing from the previous one.
    nb_flags = 0;
    address = 0;
    data = XAString<unsigned char>();
    data2 = XAString<unsigned char>();
    const int rdlength = get_be16(p + 8);
    p += kRecordFixedSize;
    if (end - p < rdlength) return 0;
    const unsigned char* rdata = p;
    const unsigned char* rdata_end = p + rdlength;
    // Names inside the data stay inside it; their pointers lead backwards.
    const unsigned char* q = rdata;
    switch (type) {
    case kDnsTypeA:
        if (rdlength < 4) return 0;
        address = get_be32(rdata);
        break;
    case kDnsTypeNS:
    case kDnsTypeCNAME:
    case kDnsTypePTR:
        data = DnsUtils::DecodeName(start, q, rdata_end, &failed);
        break;
    case kDnsTypeHINFO:
        data = DnsUtils::DecodeName(start, q, rdata_end, &failed);
        if (!failed) data2 = DnsUtils::DecodeName(start, q, rdata_end, &failed);
        break;
    case kDnsTypeNB:
        if (rdlength < 6) {
            pos = rdata;
            return 0;
        }
        nb_flags = get_be16(rdata);
        address = get_be32(rdata + 2);
        break;
    default:
        break;
    }
    if (failed) return 0;
    pos = rdata_end;
    return -1;
}

void DnsRR::Dump() const {
    printff("Dumping DnsRR:\n");
    printff("Name:    '%s'\n", name);
    printff("Type:    %p\n", type, 4);
    printff("Class:   %p\n", cls, 4);
    printff("Ttl:     %d\n", ttl);
    printff("NbFlags: %p\n", nb_flags, 4);
    printff("InAddr:  %s\n", InAddrAscii(address));
    printff("RData:   '%s'\n", data);
    printff("RData2:  '%s'\n", data2);
}

// ---------------------------------------------------------------------------
// Messages

AMem<DnsMsg> DnsMsg::New() {
    return AMem<DnsMsg>::New();
}

// length tracks the bytes written so far, so after a failure it still covers at least the header;
// the whole message stays within kMaxSize.
short DnsMsg::EncodeQuery(const unsigned char* name, unsigned short type, unsigned short cls) {
    const bool netbios = dns_is_netbios_type(type);
    Header().Setup(netbios ? DnsHeader::kRecursionDesired | DnsHeader::kBroadcast
                           : DnsHeader::kRecursionDesired,
                   1, 0, 0, 0);
    unsigned char* p = data + DnsHeader::kSize;
    unsigned char* const end = data + kMaxSize;
    length = DnsHeader::kSize;
    if (!DnsUtils::EncodeName(name, netbios ? -1 : 0, p, end)) return 0;
    length = static_cast<int32_t>(p - data);
    if (end - p < kQuestionFixedSize) return 0;
    put_be16(p, type);
    put_be16(p + 2, cls);
    length += kQuestionFixedSize;
    return -1;
}

// Walks every question so pos ends where the answers begin, but keeps only the first question,
// NetBIOS names decoded. With no questions it succeeds with an empty name, zero type and class,
// and pos just past the header; any bad question fails the call and leaves pos unchanged.
bool DnsMsg::DecodeQuestions(const unsigned char* msg, int length, const unsigned char*& pos,
                             XAString<unsigned char>& qname, unsigned short& qtype,
                             unsigned short& qclass) {
    qname = XAString<unsigned char>();
    qtype = 0;
    qclass = 0;
    if (!msg || length < DnsHeader::kSize) return false;
    const unsigned char* end = msg + length;
    const unsigned char* p = msg + DnsHeader::kSize;
    const int questions = get_be16(msg + 4);
    for (int i = 0; i < questions; ++i) {
        bool failed = false;
        XAString<unsigned char> name = DnsUtils::DecodeName(msg, p, end, &failed);
        if (failed || end - p < kQuestionFixedSize) return false;
        const unsigned short type = get_be16(p);
        const unsigned short cls = get_be16(p + 2);
        p += kQuestionFixedSize;
        if (i == 0) {
            qname = dns_is_netbios_type(type) ? DnsUtils::DecodeNetbiosName(name) : name;
            qtype = type;
            qclass = cls;
        }
    }
    pos = p;
    return true;
}

// Scans the answer section only, copying the first record of the wanted type and class. A message
// with no answers counts as success and leaves record untouched; an answer that fails to decode,
// or no match, gives 0.
short DnsMsg::DecodeQueryAndAnswer(const unsigned char* msg, int length,
                                   XAString<unsigned char>& qname, unsigned short& qtype,
                                   unsigned short& qclass, unsigned short wanted_type,
                                   unsigned short wanted_class, DnsRR& record) {
    const unsigned char* p = nullptr;
    if (!DecodeQuestions(msg, length, p, qname, qtype, qclass)) return 0;
    const int answers = get_be16(msg + 6);
    if (answers == 0) return -1;
    const unsigned char* end = msg + length;
    for (int i = 0; i < answers; ++i) {
        DnsRR rr;
        // A record that fails ends the decoding: nothing after it can be
        // found reliably.
        if (!rr.SetByMsg(msg, p, end)) return 0;
        if (rr.type == wanted_type && rr.cls == wanted_class) {
            record = rr;
            return -1;
        }
    }
    return 0;
}

short DnsMsg::DecodeQueryAndAnswer(XAString<unsigned char>& qname, unsigned short& qtype,
                                   unsigned short& qclass, unsigned short wanted_type,
                                   unsigned short wanted_class, DnsRR& record) const {
    return DecodeQueryAndAnswer(data, length, qname, qtype, qclass, wanted_type, wanted_class,
                                record);
}

// ---------------------------------------------------------------------------
// Module

std::atomic<DnsModule::HostResolverFn> DnsModule::ms_host_resolver{&DnsModule::SystemHostResolver};

DnsModule::DnsModule() {
    lock.Init();
}

// Drawn again until non-zero, so a query never carries id 0.
unsigned short DnsModule::RandomId() {
    try {
        std::random_device source;
        for (;;) {
            const unsigned short id = static_cast<unsigned short>(source() & 0xFFFF);
            if (id != 0) return id;
        }
    } catch (const std::exception&) {
        // No system random source: the counter still gives a non-zero id.
        return DnsHeader::NextId();
    }
}

short DnsModule::BuildQuery(DnsMsg& query, const unsigned char* name, unsigned short type,
                            unsigned short cls) {
    if (!query.EncodeQuery(name, type, cls)) return 0;
    // Replaces the counter id that EncodeQuery wrote with a random one.
    query.Header().SetId(RandomId());
    return -1;
}

// eNotTheReply (too short, another id, not a standard response, or a differing repeated question)
// makes the caller keep waiting; eFailed and eAnswered end the query, and are only reached once
// the datagram is shown to answer it.
DnsModule::ReplyVerdict DnsModule::CheckReply(const DnsMsg& query, const unsigned char* reply,
                                              int n, unsigned short wanted_type,
                                              unsigned short wanted_class, DnsRR& record) {
    if (!reply || n < DnsHeader::kSize) return eNotTheReply;
    if (std::memcmp(reply, query.data, 2) != 0) return eNotTheReply;
    const unsigned short flags = get_be16(reply + 2);
    if ((flags & DnsHeader::kResponseMask) != DnsHeader::kStandardResponse) return eNotTheReply;

    XAString<unsigned char> asked;
    unsigned short asked_type, asked_class;
    const unsigned char* p = nullptr;
    // Our own question supplies the name, type and class to compare; p is only an output both
    // calls need.
    if (!DnsMsg::DecodeQuestions(query.data, query.length, p, asked, asked_type, asked_class))
        return eNotTheReply;

    XAString<unsigned char> echoed;
    unsigned short echoed_type, echoed_class;
    if (!DnsMsg::DecodeQuestions(reply, n, p, echoed, echoed_type, echoed_class))
        return eNotTheReply;
    // A question, when the reply repeats one, must be ours; servers often
    // repeat none (with SERVFAIL and FORMERR, say), and the id alone then
    // makes the reply ours.
    const bool has_question = get_be16(reply + 4) != 0;
    // Ignoring case, "Example.COM" echoed for "example.com" still matches.
    if (has_question && (!same_ascii_ignoring_case(echoed, asked) || echoed_type != asked_type ||
                         echoed_class != asked_class))
        return eNotTheReply;

    // A reply already shown to be ours with a non-zero rcode or no answers fails the query.
    if ((flags & DnsHeader::kRcodeMask) != 0 || get_be16(reply + 6) == 0) return eFailed;

    XAString<unsigned char> unused_name;
    unsigned short unused_type, unused_class;
    DnsRR rr;
    if (!DnsMsg::DecodeQueryAndAnswer(reply, n, unused_name, unused_type, unused_class, wanted_type,
                                      wanted_class, rr))
        return eFailed;
    // Without a question only the owner name shows whom a NetBIOS answer
    // is for.
    if (!has_question && dns_is_netbios_type(asked_type) &&
        !same_ascii_ignoring_case(rr.name, asked))
        return eNotTheReply;
    record = rr;
    return eAnswered;
}

// Writes the bytes of address lowest first: 0x0A01A8C0 gives "192.168.1.10.in-addr.arpa".
XAString<unsigned char> DnsModule::InAddrArpaName(unsigned int address) {
    return xastring_form("%d.%d.%d.%d.in-addr.arpa", address & 0xFF, (address >> 8) & 0xFF,
                         (address >> 16) & 0xFF, (address >> 24) & 0xFF);
}

// Each attempt waits min(time left, retry) but at least kMinReplyWaitTicks, and retry doubles
// after each attempt up to kMaxRetryTicks: r, 2r, 4r… from r = kFirstRetryTicks. Every resend
// carries the same id, so a late reply to an earlier send is still accepted.
short DnsModule::DoQuery(const unsigned char* name, int qtype, int qclass, unsigned int server,
                         int wanted_type, int wanted_class, DnsRR& record, long timeout) {
    LSocket s;
    if (!s.Create(IpProto_UDP, 0) || !s.Connect(server, kDnsPort, kSocketTicks)) return 0;
    DnsMsg query;
    if (!BuildQuery(query, name, static_cast<unsigned short>(qtype),
                    static_cast<unsigned short>(qclass)))
        return 0;
    const SysTime deadline = sys_time_add(GetSysTime(), timeout);
    long retry = kFirstRetryTicks;
    unsigned char reply[DnsMsg::kMaxSize];
    for (;;) {
        if (s.Send(query.data, query.length, kSocketTicks, 0) != query.length) return 0;
        // Datagrams that are not the reply are dropped and the attempt's wait
        // goes on for the time it has left: answering them with a resend would
        // let anyone on the path make us send as fast as they send.
        const long attempt =
            std::max(std::min(sys_time_diff(deadline, GetSysTime()), retry), kMinReplyWaitTicks);
        const SysTime attempt_end = sys_time_add(GetSysTime(), attempt);
        for (long wait; (wait = sys_time_diff(attempt_end, GetSysTime())) > 0;) {
            const int n = s.Receive(reply, 1, DnsMsg::kMaxSize, wait, 0);
            if (n == 0) break;
            if (n < 0) {
                // An empty datagram is not the reply either: it was taken off
                // the socket, so the wait goes on for what may come behind it.
                if (s.GetLastError() == SockErr_CONNECTION_SHUTDOWN) continue;
                // A receive that fails (the server's port closed, say) returns
                // at once: the rest of the attempt's wait is sat out instead of
                // resending in a spin.
                const long left = sys_time_diff(attempt_end, GetSysTime());
                if (left > 0) SleepRel(left);
                break;
            }
            switch (CheckReply(query, reply, n, static_cast<unsigned short>(wanted_type),
                               static_cast<unsigned short>(wanted_class), record)) {
            case eAnswered:
                return -1;
            case eFailed:
                return 0;
            case eNotTheReply:
                break; // ignored: the wait goes on
            }
        }
        // The deadline is checked only after a whole attempt, so every call sends at least once
        // and the last attempt may run past the deadline.
        retry = std::min(2 * retry, kMaxRetryTicks);
        if (sys_time_diff(deadline, GetSysTime()) <= 0) return 0;
    }
}

// Zeroed first, so address reads 0 whenever the lookup fails.
short DnsModule::GetInAddrByName(const unsigned char* name, unsigned int server,
                                 unsigned int& address, long timeout) {
    address = 0;
    DnsRR record;
    if (!DoQuery(name, kDnsTypeA, kDnsClassIN, server, kDnsTypeA, kDnsClassIN, record, timeout))
        return 0;
    address = record.address;
    return -1;
}

// Cleared first, so name stays empty on failure; the temporary from InAddrArpaName lives until
// DoQuery returns.
short DnsModule::GetNameByInAddr(unsigned int address, unsigned int server,
                                 XAString<unsigned char>& name, long timeout) {
    name = XAString<unsigned char>();
    DnsRR record;
    if (!DoQuery(InAddrArpaName(address).text(), kDnsTypePTR, kDnsClassIN, server, kDnsTypePTR,
                 kDnsClassIN, record, timeout))
        return 0;
    name = record.data;
    return -1;
}

short DnsModule::GetDspNetNameEntryByName(const unsigned char* name, DspNetNameEntry& entry) {
    return dsp_net_name_registry.GetEntryByName(name, entry);
}

// Answers from the registry entry alone: flags is always 0, and address is 0 when no entry
// matches.
short DnsModule::GetInAddrByNetbiosName(const unsigned char* name, unsigned short& flags,
                                        unsigned int& address) {
    DspNetNameEntry entry;
    flags = 0;
    if (dsp_net_name_registry.GetEntryByName(name, entry)) {
        address = entry.address;
        return -1;
    }
    address = 0;
    return 0;
}

// Tries a literal address, then the registry, then the installed resolver, returning the first
// non-zero address or 0. A literal that parses to 0 falls through to the later steps. The second
// parameter is not read.
unsigned int DnsModule::GetInAddrByAny(const unsigned char* text, long) {
    if (!text || !*text) return 0;
    if (unsigned int address = InAddrOf(text)) return address;
    DspNetNameEntry entry;
    if (dsp_net_name_registry.GetEntryByName(text, entry)) return entry.address;
    HostResolverFn resolve = ms_host_resolver.load();
    return resolve ? resolve(text) : 0;
}

// Returns the resolver it replaces; a null fn puts SystemHostResolver back, so the stored resolver
// is never null.
DnsModule::HostResolverFn DnsModule::SetHostResolver(HostResolverFn fn) {
    return ms_host_resolver.exchange(fn ? fn : &SystemHostResolver);
}

unsigned int DnsModule::SystemHostResolver(const unsigned char* name) {
    unsigned int address = 0;
    vx_sock::resolve_ipv4(reinterpret_cast<const char*>(name), address);
    return address;
}
