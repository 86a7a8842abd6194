#pragma once
// DnsModule: a small resolver the library exports. It turns a name into an
// IPv4 address by a DNS query for an A record over UDP port 53, an address
// into a name by a PTR query, resolves NetBIOS-style controller names
// through the controller registry, and tries a dotted address, the registry
// and the system's host-name resolver in turn. DnsMsg, DnsHeader, DnsRR and
// DnsUtils encode one-question queries (with the NetBIOS first-level
// encoding of a name) and decode replies with name compression.
//
// Decoders take (bytes, length) and never read past the length: names,
// pointers, records and counts are all checked against what arrived.

#include "AMem.h"
#include "DspNetNameRegistry.h"
#include "LList.h"
#include "LSocket.h"
#include "Sem.h"
#include "XAString.h"

#include <atomic>
#include <cstdint>

// Record types and the class the client uses.
constexpr unsigned short kDnsTypeA = 1;
constexpr unsigned short kDnsTypeNS = 2;
constexpr unsigned short kDnsTypeCNAME = 5;
constexpr unsigned short kDnsTypePTR = 12;
constexpr unsigned short kDnsTypeHINFO = 13;
constexpr unsigned short kDnsTypeNB = 32;
constexpr unsigned short kDnsTypeNBSTAT = 33;
constexpr unsigned short kDnsClassIN = 1;
constexpr unsigned int kDnsPort = 53;

inline bool dns_is_netbios_type(unsigned int type) {
    return type == kDnsTypeNB || type == kDnsTypeNBSTAT;
}

class DnsUtils {
  public:
    // Longest decoded name.
    static constexpr int kMaxName = 255;
    // NetBIOS first-level encoding: 16 characters as 32 letters.
    static constexpr int kNetbiosChars = 16;
    static constexpr int kNetbiosLetters = 32;

    // Characters before the first '.' or the end.
    static int CountToDotOrEnd(const unsigned char* text);
    // Writes the encoded name (each '.'-separated part as a length byte and
    // its characters, the first part in NetBIOS form when netbios is set)
    // and its closing zero byte, and moves pos past it. False, with pos
    // unchanged, when it does not fit before end, a part is longer than a
    // length byte holds, or a NetBIOS part is longer than 16 characters.
    static short EncodeName(const unsigned char* name, short netbios, unsigned char*& pos,
                            unsigned char* end);
    // The dotted name at pos in the message [start, end); pos moves past the
    // name's bytes (just after the first compression pointer, if any).
    // Failure (a read past end, a name over 255 characters, a pointer that
    // does not point backwards): the empty string, pos unchanged and
    // *failed set when given.
    static XAString<unsigned char> DecodeName(const unsigned char* start, const unsigned char*& pos,
                                              const unsigned char* end, bool* failed = nullptr);
    // 32 or more letters: the first 32 become 16 bytes, cut at the first 0
    // or blank, followed by the rest of the text unchanged (the scope).
    // Shorter texts give the empty string.
    static XAString<unsigned char> DecodeNetbiosName(const XAString<unsigned char>& text);
};

class DnsHeader {
  public:
    static constexpr int kSize = 12;
    static constexpr unsigned short kRecursionDesired = 0x0100;
    static constexpr unsigned short kBroadcast = 0x0010;
    // The top five flag bits of a standard response: QR set, opcode 0.
    static constexpr unsigned short kResponseMask = 0xF800;
    static constexpr unsigned short kStandardResponse = 0x8000;
    static constexpr unsigned short kRcodeMask = 0x000F;

    // Takes the next id and writes it in the machine's own byte order (the
    // reply is matched on the same two bytes), then the flags and counts in
    // network order; returns the id.
    unsigned short Setup(unsigned short flags, unsigned short questions, unsigned short answers,
                         unsigned short authorities, unsigned short additionals);
    // After 65535 comes 1: an id is never 0.
    static unsigned short NextId();

    unsigned short Id() const; // in the machine's own byte order
    void SetId(unsigned short id);
    unsigned short Flags() const;
    unsigned short Questions() const;
    unsigned short Answers() const;

    static std::atomic<unsigned short> msn_id; // the last id taken

    unsigned char raw[kSize] = {};
};

class DnsRR {
  public:
    // Decodes one record of the message [start, end) at pos and moves pos
    // past it; false when any part of it lies beyond end or its data is too
    // short for its type. An NB record with too little data leaves pos
    // before its data; other failures leave pos where it was.
    short SetByMsg(const unsigned char* start, const unsigned char*& pos, const unsigned char* end);
    void Dump() const;

    XAString<unsigned char> name; // owner; NetBIOS-decoded for types 32 and 33
    unsigned short type = 0;
    unsigned short cls = 0;
    uint32_t ttl = 0;
    unsigned short nb_flags = 0;   // type 32
    uint32_t address = 0;          // types 1 and 32, host order
    XAString<unsigned char> data;  // first name of the data (types 2, 5, 12, 13)
    XAString<unsigned char> data2; // second name of the data (type 13)
};

class DnsMsg {
  public:
    static constexpr int kMaxSize = 512;
    static constexpr int kBodySize = kMaxSize - DnsHeader::kSize;

    static AMem<DnsMsg> New();

    // A one-question query for name with type and class (recursion desired,
    // and broadcast for the NetBIOS types). False when the name, type and
    // class do not fit.
    short EncodeQuery(const unsigned char* name, unsigned short type, unsigned short cls);
    // Decodes this message as a reply; see the (bytes, length) form.
    short DecodeQueryAndAnswer(XAString<unsigned char>& qname, unsigned short& qtype,
                               unsigned short& qclass, unsigned short wanted_type,
                               unsigned short wanted_class, DnsRR& record) const;
    // Hands out the first question (empty, 0, 0 when there is none). No
    // answers: true, record untouched. Otherwise the first answer of the
    // wanted type and class is decoded into record: true; none, or a record
    // that fails: false.
    static short DecodeQueryAndAnswer(const unsigned char* msg, int length,
                                      XAString<unsigned char>& qname, unsigned short& qtype,
                                      unsigned short& qclass, unsigned short wanted_type,
                                      unsigned short wanted_class, DnsRR& record);
    // Walks the question section at pos (just after the header), handing
    // out the first question; false when it lies beyond the message.
    static bool DecodeQuestions(const unsigned char* msg, int length, const unsigned char*& pos,
                                XAString<unsigned char>& qname, unsigned short& qtype,
                                unsigned short& qclass);

    DnsHeader& Header() { return *reinterpret_cast<DnsHeader*>(data); }
    const DnsHeader& Header() const { return *reinterpret_cast<const DnsHeader*>(data); }

    int32_t length = 0;                // bytes of data in use
    unsigned char data[kMaxSize] = {}; // the header, then the body
};

class DnsModule {
  public:
    // The system's host-name resolver: the first IPv4 address of name in
    // host order, or 0.
    using HostResolverFn = unsigned int (*)(const unsigned char* name);

    // How one received datagram relates to a query.
    enum ReplyVerdict {
        eNotTheReply, // ignored: too short, another id, not a standard
                      // response, a question other than the one asked, or
                      // a question-less NetBIOS answer for another owner
        eFailed,      // the reply: an error code, no answers, or no usable record
        eAnswered,    // the reply, with the wanted record
    };

    DnsModule();
    DnsModule(const DnsModule&) = delete;
    DnsModule& operator=(const DnsModule&) = delete;

    // Builds the query for a lookup: the message of EncodeQuery with a
    // random non-zero id from the system's random source, so replies to
    // other processes' queries cannot be taken for ours.
    static short BuildQuery(DnsMsg& query, const unsigned char* name, unsigned short type,
                            unsigned short cls);
    // A random non-zero id.
    static unsigned short RandomId();
    // Judges a datagram of n bytes received for query. A reply must carry
    // the query's id and be a standard response; a question it repeats must
    // be the one asked (names compared ignoring ASCII case). A reply that
    // repeats no question is judged like any other, except that a NetBIOS
    // answer in it counts only when its owner is the queried name.
    static ReplyVerdict CheckReply(const DnsMsg& query, const unsigned char* reply, int n,
                                   unsigned short wanted_type, unsigned short wanted_class,
                                   DnsRR& record);
    // "d.c.b.a.in-addr.arpa" of address a.b.c.d.
    static XAString<unsigned char> InAddrArpaName(unsigned int address);

    // First wait for a reply and its longest doubling; the wait of one
    // attempt is never below kMinReplyWaitTicks.
    static constexpr long kFirstRetryTicks = 100;
    static constexpr long kMaxRetryTicks = 1600;
    static constexpr long kMinReplyWaitTicks = 10;
    // Connect and send timeout of a query's socket.
    static constexpr long kSocketTicks = 100;

    // Asks server (port 53) for name with qtype and qclass over a UDP socket
    // of its own, sending the query again after 100, 200, 400, 800 and then
    // every 1600 ticks until timeout ticks have passed. Datagrams that are
    // not the reply are ignored and bring no resend forward. The reply's
    // first answer of wanted_type and wanted_class goes to record: true. An
    // error code, a reply without answers, no usable record or no reply in
    // time: false.
    short DoQuery(const unsigned char* name, int qtype, int qclass, unsigned int server,
                  int wanted_type, int wanted_class, DnsRR& record, long timeout);
    // The A record of name: address (0 unless found).
    short GetInAddrByName(const unsigned char* name, unsigned int server, unsigned int& address,
                          long timeout);
    // The PTR record of address: name (empty unless found).
    short GetNameByInAddr(unsigned int address, unsigned int server, XAString<unsigned char>& name,
                          long timeout);

    // The registry entry of a controller name (ignoring case).
    static short GetDspNetNameEntryByName(const unsigned char* name, DspNetNameEntry& entry);
    // Registry address of the name; flags always 0. None: both 0, false.
    static short GetInAddrByNetbiosName(const unsigned char* name, unsigned short& flags,
                                        unsigned int& address);
    // A dotted quad as it stands, else the registry's address for the name,
    // else the host-name resolver's; 0 when none gives one. The timeout is
    // not used.
    static unsigned int GetInAddrByAny(const unsigned char* text, long timeout);

    // Replaces the host-name resolver; null restores the system's
    // (getaddrinfo for IPv4). Returns the one before.
    static HostResolverFn SetHostResolver(HostResolverFn fn);
    static unsigned int SystemHostResolver(const unsigned char* name);

    // Kept for the layout of the exported class; every query makes a
    // socket of its own.
    LSocket socket;
    LSem lock;
    LList list;

  private:
    static std::atomic<HostResolverFn> ms_host_resolver;
};
