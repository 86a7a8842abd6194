#pragma once
// Socket-free model of a controller's two TCP conversations:
//   - SetupExchange: the set-up connection on port 8204. The controller sends
//     its version record (Count version, Count compatibility), reads the
//     client's (the bytes 01 00 from the library) and sends Count session port.
//   - CommandSession: the session connection. Requests have no length field:
//     Count code, Count T for the commands that carry it, then the fields of
//     the command table (FakeCommandTable.h). A request whose no-wait Bool is
//     true gets no reply, and its bytes may arrive glued to the next request;
//     any request may arrive split over several reads. Every complete request
//     is recorded (code, T, decoded fields, raw bytes) and answered with the
//     Reply the ReplyBook holds for it, by default an error record of level 0
//     followed by zero-valued reply fields.
// Both are fed bytes as they arrive and return the Actions to carry out; the
// server in FakeController.h is a thin poll loop around them.
#include "FakeCommandTable.h"
#include "FakeWire.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace lt_peer {

// One decoded request field. Repeated fields appear once per value, in order,
// under the same name.
struct Field {
    std::string name;
    Wire type = Wire::Count;
    int shapeIndex = -1; // index of the field's shape in the command's request list
    // Count, UChar, UShort, ULong (unsigned 32-bit value), Bool (0 or 1);
    // Version: the version; DspPair: the exponent word; UShortPair: the value
    // word; String/Text16: the length sent; PicObject: the point count;
    // AniObject and ArrayS: the entry count sent.
    int64_t num = 0;
    // Version: the compatibility; DspPair: the mantissa word; UShortPair: the mask.
    int64_t num2 = 0;
    double real = 0;                // Float, Double
    std::string text;               // String, Text16; PicObject and AniObject: the name
    std::vector<std::string> texts; // ArrayS; AniObject: catalog, picture, catalog, ...
    std::vector<uint8_t> bytes;     // PicObject and AniObject: the object's bytes
};

struct Request {
    int session = 0;           // session id (FakeController), 0 in a bare model
    uint32_t localAddress = 0; // address the client connected to (host order)
    int code = -1;
    const CommandShape* shape = nullptr; // null for a code missing from the table
    bool hasTimeout = false;             // Count T was sent
    int64_t timeout = 0;
    bool noWait = false; // no reply expected
    std::vector<Field> fields;
    // The request's bytes from its code on. For an unknown code: every byte
    // that had arrived from its code on (the stream cannot be parsed further).
    std::vector<uint8_t> bytes;

    const Field* find(const std::string& name, size_t nth = 0) const;
    int64_t num(const std::string& name, size_t nth = 0) const; // 0 when absent
    std::string text(const std::string& name, size_t nth = 0) const;
    std::vector<const Field*> all(const std::string& name) const;
};

// One line: "request code=8 op=CmdSetGlobalValues T=1000 no_wait=0 zero=0 ...".
std::string describe(const Request& r);

// Parses one request from the front of (data, length).
enum class Parse {
    COMPLETE,   // `used` bytes form the request
    INCOMPLETE, // more bytes are needed: `used` is the least length known to be needed
    UNKNOWN     // the code is not in the table (request.code holds it); `used` is length
};
Parse parseRequest(const uint8_t* data, size_t length, Request& request, size_t& used);

// What the connection does once the bytes of an action have been written.
enum class After {
    NOTHING,
    CLOSE, // orderly close (FIN); further input is read and dropped
    RESET, // abortive close (RST)
    STALL  // no further reply on this connection; input is still read and recorded
};

struct Action {
    std::vector<uint8_t> send;
    After after = After::NOTHING;
};

// How to answer one request.
struct Reply {
    enum class Kind {
        STANDARD,    // `record`, then the fields (given or default)
        RAW,         // exactly `bytes`
        HUGE_COUNT,  // below
        HEADER_ONLY, // the record 00 and nothing else
        SILENT       // nothing at all
    };
    Kind kind = Kind::STANDARD;
    WireError record;
    bool fieldsGiven = false;
    std::vector<uint8_t> fields;
    std::vector<uint8_t> bytes; // RAW
    std::vector<uint8_t> extra; // appended after the reply (bytes no request asked for)
    After after = After::NOTHING;

    // Level 0 and the default fields (zeros, empty texts, counts 0; 31 sends four words).
    static Reply ok();
    // Level 0 and exactly these field bytes (build them with WireWriter).
    static Reply ok(std::vector<uint8_t> fieldBytes);
    // A controller error (level 2 unless given): the record, then the default
    // fields unless the command reads its fields only without an error
    // (26, 28, 31, 32, 35), in which case the record stands alone.
    static Reply error(int64_t code, const std::string& message, int level = LEVEL_ERROR);
    // A warning (level 1) with the default fields.
    static Reply warning(int64_t code, const std::string& message);
    // An invalid level (the count 4 unless given, then code 0 and an empty message).
    static Reply invalidLevel(int level = 4);
    static Reply raw(std::vector<uint8_t> bytes);
    // Level 0, then the default fields up to the first field that carries a
    // count (a String, ArrayS or a Count that counts later fields; a Text16 or
    // counting UShort), which is sent as FF 7F FF FF FF (FF FF for 16-bit
    // ones); the reply ends there. A command without such a field gets an
    // error record whose message count is FF 7F FF FF FF: 02 00 FF 7F FF FF FF.
    static Reply hugeCount();
    static Reply headerOnly(); // 00, the fields never follow (use with then(After::STALL))
    static Reply silent();     // no reply bytes (use with then(...))

    Reply& then(After a) {
        after = a;
        return *this;
    }
    Reply& plus(std::vector<uint8_t> extraBytes) {
        extra = std::move(extraBytes);
        return *this;
    }
};

// The reply bytes for a request (`extra` included).
std::vector<uint8_t> replyBytes(const Reply& reply, const Request& request);
// The default reply fields of a request (zeros, empty texts, default counts).
std::vector<uint8_t> defaultFields(const Request& request);

// Scripted replies. A script for a code is used before one for any code;
// each is used `times` times (negative: for ever) by requests that expect a
// reply, then the default applies. Not thread-safe (FakeController locks).
class ReplyBook {
  public:
    void script(int code, Reply reply, int times = 1);
    void scriptAny(Reply reply, int times = 1);
    void clear();
    Reply next(const Request& request); // consumes one use

  private:
    struct Entry {
        Reply reply;
        int times;
    };
    static bool take(std::deque<Entry>& queue, Reply& out);
    std::map<int, std::deque<Entry>> byCode;
    std::deque<Entry> any;
};

// The session connection of one client.
class CommandSession {
  public:
    CommandSession(ReplyBook& book, int sessionId = 0, uint32_t localAddress = 0);

    // Takes the bytes that arrived; returns the actions for the requests they
    // completed, in order. After CLOSE or RESET, or an unknown code (which
    // closes), bytes are dropped; after STALL, requests are still recorded
    // but not answered.
    std::vector<Action> feed(const uint8_t* data, size_t length);

    const std::vector<Request>& requests() const { return done; }
    size_t pendingBytes() const { return pending.size(); }
    bool stalled() const { return isStalled; }
    bool ended() const { return isEnded; }

  private:
    ReplyBook& book;
    int sessionId;
    uint32_t localAddress;
    std::vector<uint8_t> pending;
    std::vector<Request> done;
    size_t waitFor = 0; // pending bytes needed before parsing again
    bool isStalled = false;
    bool isEnded = false;
};

// How one set-up goes.
enum class SetupFault {
    NONE,
    CLOSE_BEFORE_VERSION, // accept, then close without a byte
    STALL_BEFORE_VERSION, // accept, then send nothing
    CLOSE_BEFORE_PORT,    // version sent, client's record read, then close
    STALL_BEFORE_PORT,    // version sent, client's record read, then nothing
    NO_SESSION_LISTENER   // hand out a session port on which nothing listens
};

struct SetupScript {
    int version = 1;
    int compatibility = 0;
    SetupFault fault = SetupFault::NONE;
    int64_t portOverride = -1; // >= 0: send this Count in place of the real port
};

class SetupExchange {
  public:
    SetupExchange(SetupScript script, int sessionPort);

    // On accept: the controller's version record (or the fault's action).
    Action greeting();
    // Bytes from the client. Once its version record (two counts) is in,
    // returns the session-port Count (or the fault's action); later bytes are
    // only recorded.
    Action feed(const uint8_t* data, size_t length);

    const std::vector<uint8_t>& received() const { return bytes; }
    bool clientVersionRead() const { return versionRead; }
    int clientVersion() const { return version; }
    int clientCompatibility() const { return compatibility; }

  private:
    SetupScript script;
    int sessionPort;
    std::vector<uint8_t> bytes;
    bool versionRead = false;
    int version = 0, compatibility = 0;
};

} // namespace lt_peer
