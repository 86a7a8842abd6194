/*
 * Socket-free core of the fake controller: it frames request bytes into Request fields by the
 * command table, builds reply bytes from a scripted or default Reply, keeps the reply scripts, and
 * models one session and one set-up exchange as byte-in, Action-out state machines. Session data
 * flows as CommandSession::feed, then parseRequest, then ReplyBook::next, then replyBytes, ending
 * in an Action of bytes plus what to do after them. Every CommandSession holds a reference to one
 * ReplyBook, so scripts are consumed in the order requests reach feed, whichever session they come
 * from. SetupExchange needs greeting before feed, which answers once the client's version pair is
 * complete.
 */
#include "FakeControllerModel.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace lt_peer {

// --- Request ---

const Field* Request::find(const std::string& name, size_t nth) const {
    // The post-decrement runs only when the name matches, because && short-circuits, so nth counts
    // matching fields only: with fields a, b, a and nth 1, the third field is returned.
    for (const Field& f : fields)
        if (f.name == name && nth-- == 0) return &f;
    return nullptr;
}

int64_t Request::num(const std::string& name, size_t nth) const {
    const Field* f = find(name, nth);
    // A missing field reads as 0, which looks the same as a field that holds 0.
    return f ? f->num : 0;
}

std::string Request::text(const std::string& name, size_t nth) const {
    const Field* f = find(name, nth);
    return f ? f->text : std::string();
}

std::vector<const Field*> Request::all(const std::string& name) const {
    std::vector<const Field*> out;
    for (const Field& f : fields)
        if (f.name == name) out.push_back(&f);
    return out;
}

std::string describe(const Request& r) {
    std::ostringstream s;
    s << "request code=" << r.code << " op=" << (r.shape ? r.shape->operation : "unknown");
    if (r.hasTimeout) s << " T=" << r.timeout;
    for (const Field& f : r.fields) {
        s << ' ' << f.name << '=';
        switch (f.type) {
        case Wire::Float:
        case Wire::Double:
            s << f.real;
            break;
        case Wire::String:
        case Wire::Text16:
        case Wire::PicObject:
        case Wire::AniObject:
            s << '"' << f.text << '"';
            break;
        case Wire::ArrayS: {
            s << '[';
            for (size_t i = 0; i < f.texts.size(); ++i)
                s << (i ? "," : "") << '"' << f.texts[i] << '"';
            s << ']';
            break;
        }
        case Wire::Version:
        case Wire::DspPair:
        case Wire::UShortPair:
            s << f.num << '/' << f.num2;
            break;
        default:
            s << f.num;
        }
    }
    // Raw bytes are shown only for unknown codes, which have no fields to print.
    if (!r.shape) s << " bytes=" << hexText(r.bytes);
    return s.str();
}

// --- parsing ---

namespace {

// How many values a field of the command table stands for, given the values
// read so far (`values` holds, per field index, the first value read for it).
int64_t repeatCount(const FieldShape& f, const std::vector<int64_t>& values,
                    const std::vector<int64_t>* requestValues) {
    // Indexes outside the vector, including a negative ref, read as 0.
    auto at = [](const std::vector<int64_t>& v, int i) -> int64_t {
        return i >= 0 && static_cast<size_t>(i) < v.size() ? v[i] : 0;
    };
    switch (f.repeat) {
    case Repeat::ONCE:
        return 1;
    case Repeat::FIXED:
        // For FIXED, ref is the count itself, not a field index.
        return f.ref;
    case Repeat::COUNT_OF:
        return std::max<int64_t>(0, at(values, f.ref));
    case Repeat::RANGE_OF:
        // An inclusive range between two earlier values: first 3 and last 7 give 5 values, and a
        // last below the first gives 0.
        return std::max<int64_t>(0, at(values, f.ref + 1) - at(values, f.ref) + 1);
    case Repeat::REQUEST_RANGE:
        // Request parsing passes no request values, so a REQUEST_RANGE field stands for no values
        // there and only sizes replies.
        if (!requestValues) return 0;
        return std::max<int64_t>(0, at(*requestValues, f.ref + 1) - at(*requestValues, f.ref) + 1);
    case Repeat::BITS_OF:
        // One byte per eight bits, rounded up: 9 bits give 2 bytes, and 0 or negative gives none.
        return (std::max<int64_t>(0, at(values, f.ref)) + 7) / 8;
    case Repeat::IF_EQUALS:
        return at(values, f.ref) == f.value ? 1 : 0;
    case Repeat::IF_POSITIVE:
        return at(values, f.ref) > 0 ? 1 : 0;
    }
    // Reached only for a repeat value outside the listed cases.
    return 0;
}

// The value by which a field counts later ones: ULong counts are signed.
int64_t countingValue(const Field& f) {
    // A ULong of FFFFFFFF counts as -1, so repeatCount clamps it to 0 values instead of about four
    // billion.
    if (f.type == Wire::ULong) return static_cast<int32_t>(static_cast<uint32_t>(f.num));
    return f.num;
}

constexpr size_t kPointBytes = 8;

// Bytes of one value of a fixed-width type; 0 for the others.
size_t fixedWidth(Wire w) {
    switch (w) {
    case Wire::UChar:
    case Wire::Bool:
        return 1;
    case Wire::UShort:
        return 2;
    case Wire::ULong:
    case Wire::Float:
    case Wire::UShortPair:
        return 4;
    case Wire::Double:
    case Wire::DspPair:
        return 8;
    default:
        return 0;
    }
}

void readPicObject(WireReader& in, Field& f) {
    // The header counts, flags and point data are read only to move past them; only the name and
    // the point count are kept.
    in.count(); // version
    in.count(); // compatibility
    int32_t n = in.count();
    in.boolean(); // colours
    f.text = in.string();
    in.count(); // extra
    for (int i = 0; i < 5; ++i)
        in.ushort(); // flags, reserved, type mask, date, time
    in.count();      // 8 n, not used
    // A zero or negative point count skips no point data.
    if (n > 0) in.skip(static_cast<size_t>(n) * kPointBytes); // control, x, y, z
    in.skipBlock();                                           // colours, or the count 0
    f.num = n;
}

void readAniObject(WireReader& in, Field& f) {
    in.count();
    in.count();
    f.text = in.string();
    int32_t n = in.count();
    f.num = n;
    // The loop also stops once the reader runs out of data, so a large claimed count on short data
    // ends early; each entry adds two strings to texts.
    for (int32_t i = 0; i < n && !in.incomplete(); ++i) {
        f.texts.push_back(in.string());
        f.texts.push_back(in.string());
    }
}

// Reads one value of a field; false when the data ran out.
bool readField(WireReader& in, const FieldShape& shape, Field& f) {
    size_t start = in.position();
    f.name = shape.name;
    f.type = shape.type;
    switch (shape.type) {
    case Wire::Count:
        f.num = in.count();
        break;
    case Wire::UChar:
        f.num = in.uchar();
        break;
    case Wire::UShort:
        f.num = in.ushort();
        break;
    case Wire::ULong:
        f.num = in.ulong();
        break;
    case Wire::Float:
        f.real = in.float32();
        break;
    case Wire::Double:
        f.real = in.float64();
        break;
    case Wire::Bool:
        f.num = in.boolean() ? 1 : 0;
        break;
    case Wire::String: {
        // Reading from a copy leaves the string's length prefix in place for string(), so num
        // holds the declared length.
        WireReader peek = in;
        f.num = peek.count();
        f.text = in.string();
        break;
    }
    case Wire::Text16: {
        WireReader peek = in;
        f.num = peek.ushort();
        f.text = in.text16();
        break;
    }
    case Wire::Version:
        f.num = in.count();
        f.num2 = in.count();
        break;
    case Wire::ArrayS: {
        int32_t n = in.count();
        f.num = n;
        for (int32_t i = 0; i < n && !in.incomplete(); ++i)
            f.texts.push_back(in.string());
        break;
    }
    case Wire::PicObject:
        readPicObject(in, f);
        break;
    case Wire::AniObject:
        readAniObject(in, f);
        break;
    case Wire::DspPair:
        f.num = in.ulong();
        f.num2 = in.ulong();
        break;
    case Wire::UShortPair:
        f.num = in.ushort();
        f.num2 = in.ushort();
        break;
    }
    // A value that ran past the data is dropped here, and the caller then reports INCOMPLETE.
    if (in.incomplete()) return false;
    if (shape.type == Wire::PicObject || shape.type == Wire::AniObject)
        f.bytes = in.bytesFrom(start);
    return true;
}

} // namespace

Parse parseRequest(const uint8_t* data, size_t length, Request& r, size_t& used) {
    WireReader in(data, length);
    r.code = in.count();
    if (in.incomplete()) {
        // On INCOMPLETE, used holds the length the reader needs, not the bytes consumed;
        // CommandSession waits for that much before parsing again.
        used = in.neededLength();
        return Parse::INCOMPLETE;
    }
    r.shape = findCommand(r.code);
    r.fields.clear();
    if (!r.shape) {
        // An unknown code cannot be framed, so the whole buffer is taken as its bytes and counted
        // as used.
        r.bytes.assign(data, data + length);
        used = length;
        return Parse::UNKNOWN;
    }
    // The timeout count is read only when the table says the request carries one; otherwise it
    // stays 0.
    r.hasTimeout = r.shape->timeout == Timeout::SENT;
    r.timeout = r.hasTimeout ? in.count() : 0;
    // firstValues is indexed like the table's request list, so a later field's repeat can refer to
    // an earlier field by index.
    std::vector<int64_t> firstValues(r.shape->request.size(), 0);
    for (size_t i = 0; i < r.shape->request.size(); ++i) {
        const FieldShape& shape = r.shape->request[i];
        int64_t times = repeatCount(shape, firstValues, nullptr);
        // A run of fixed-width values is waited for whole, so a long request
        // arriving in pieces is not parsed again for every piece.
        size_t width = fixedWidth(shape.type);
        // Only runs of more than one fixed-width value are checked ahead; single values and
        // variable-width types go through readField.
        if (width && times > 1 && !in.require(static_cast<size_t>(times) * width)) {
            used = in.neededLength();
            return Parse::INCOMPLETE;
        }
        for (int64_t k = 0; k < times; ++k) {
            Field f;
            f.shapeIndex = static_cast<int>(i);
            if (!readField(in, shape, f)) {
                used = in.neededLength();
                return Parse::INCOMPLETE;
            }
            // Only the first value of a repeated field is kept for counting, matching what
            // repeatCount reads.
            if (k == 0) firstValues[i] = countingValue(f);
            r.fields.push_back(std::move(f));
        }
    }
    if (in.incomplete()) {
        used = in.neededLength();
        return Parse::INCOMPLETE;
    }
    // noWait follows the first value of the table's no-wait field, so any nonzero Bool makes the
    // request no-wait.
    r.noWait = r.shape->noWaitField >= 0 && firstValues[r.shape->noWaitField] != 0;
    used = in.position();
    // bytes holds exactly this request's framed bytes, not whatever follows in the buffer.
    r.bytes.assign(data, data + used);
    return Parse::COMPLETE;
}

// --- replies ---

Reply Reply::ok() {
    return Reply();
}

Reply Reply::ok(std::vector<uint8_t> fieldBytes) {
    Reply r;
    r.fieldsGiven = true;
    r.fields = std::move(fieldBytes);
    return r;
}

Reply Reply::error(int64_t code, const std::string& message, int level) {
    Reply r;
    r.record = {level, code, message};
    return r;
}

Reply Reply::warning(int64_t code, const std::string& message) {
    return error(code, message, LEVEL_WARNING);
}

Reply Reply::invalidLevel(int level) {
    Reply r;
    r.kind = Kind::RAW;
    // A record is a level count, a code count and a message string; here the code is 0 and the
    // message empty.
    r.bytes = WireWriter().count(level).count(0).string("").take();
    return r;
}

Reply Reply::raw(std::vector<uint8_t> bytes) {
    Reply r;
    r.kind = Kind::RAW;
    r.bytes = std::move(bytes);
    return r;
}

Reply Reply::hugeCount() {
    Reply r;
    r.kind = Kind::HUGE_COUNT;
    return r;
}

Reply Reply::headerOnly() {
    Reply r;
    r.kind = Kind::HEADER_ONLY;
    return r;
}

Reply Reply::silent() {
    Reply r;
    r.kind = Kind::SILENT;
    return r;
}

namespace {

constexpr uint8_t kHugeCount[] = {0xFF, 0x7F, 0xFF, 0xFF, 0xFF};
// A default reply never repeats a field more often than the largest range a
// command allows (global values 0..1000000), whatever the request claims.
constexpr int64_t kMaxDefaultItems = 1000001;

// True when some COUNT_OF or BITS_OF field of the list refers to this index, so its value sizes
// later fields.
bool countsLaterFields(const std::vector<FieldShape>& list, size_t index) {
    for (const FieldShape& f : list)
        if ((f.repeat == Repeat::COUNT_OF || f.repeat == Repeat::BITS_OF) &&
            static_cast<size_t>(f.ref) == index)
            return true;
    return false;
}

// Writes the default reply fields; with `huge`, stops at the first field that
// carries a count and writes the huge count there. Returns true when it did.
bool writeFields(WireWriter& w, const Request& request, bool huge) {
    if (!request.shape) return false;
    const std::vector<FieldShape>& list = request.shape->reply;
    // First value of every request field of the table, to size REQUEST_RANGE replies.
    std::vector<int64_t> requestValues(request.shape->request.size(), 0);
    // Walking backwards leaves the first value of each table field written last, so when a field
    // repeats, its first value is the one used.
    for (auto it = request.fields.rbegin(); it != request.fields.rend(); ++it)
        if (it->shapeIndex >= 0 && static_cast<size_t>(it->shapeIndex) < requestValues.size())
            requestValues[it->shapeIndex] = countingValue(*it);
    std::vector<int64_t> values(list.size(), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        const FieldShape& f = list[i];
        // Strings, Text16 and string arrays start with a length, and counting fields size later
        // ones, so any of them can carry the huge count.
        bool counting = f.type == Wire::String || f.type == Wire::ArrayS ||
                        f.type == Wire::Text16 || countsLaterFields(list, i);
        if (huge && counting) {
            // Fields of 16-bit width get FFFF, the largest value their width allows.
            if (f.type == Wire::UShort || f.type == Wire::Text16)
                w.ushort(0xFFFF);
            else
                w.raw(std::vector<uint8_t>(std::begin(kHugeCount), std::end(kHugeCount)));
            return true;
        }
        // A REQUEST_RANGE claim of 0 to 1000000 gives 1000001 default items, the cap; a wider
        // claim is cut to that.
        int64_t times = std::min(repeatCount(f, values, &requestValues), kMaxDefaultItems);
        // Later fields are counted by the table's value; Count and UShort fields also write that
        // value, while other types write zero.
        values[i] = f.value;
        for (int64_t k = 0; k < times; ++k) {
            switch (f.type) {
            case Wire::Count:
                w.count(f.value);
                break;
            case Wire::UChar:
                w.uchar(0);
                break;
            case Wire::UShort:
                w.ushort(static_cast<unsigned>(f.value));
                break;
            case Wire::ULong:
                w.ulong(0);
                break;
            case Wire::Float:
                w.float32(0);
                break;
            case Wire::Double:
                w.float64(0);
                break;
            case Wire::Bool:
                w.boolean(false);
                break;
            case Wire::String:
                w.string("");
                break;
            case Wire::Text16:
                w.text16("");
                break;
            case Wire::Version:
                w.version(0, 0);
                break;
            case Wire::ArrayS:
                w.count(0);
                break;
            case Wire::PicObject:
                w.picObject("", {});
                break;
            case Wire::AniObject:
                w.aniObject("", {});
                break;
            case Wire::DspPair:
                w.ulong(0).ulong(0);
                break;
            case Wire::UShortPair:
                w.ushort(0).ushort(0);
                break;
            }
        }
    }
    return false;
}

} // namespace

std::vector<uint8_t> defaultFields(const Request& request) {
    WireWriter w;
    writeFields(w, request, false);
    return w.take();
}

std::vector<uint8_t> replyBytes(const Reply& reply, const Request& request) {
    WireWriter w;
    switch (reply.kind) {
    case Reply::Kind::STANDARD: {
        w.error(reply.record);
        // Fields are withheld only for a record of error level or above on a command whose table
        // marks fields as sent only without error; an unknown command writes no default fields
        // either way.
        bool withFields = reply.record.level < LEVEL_ERROR || !request.shape ||
                          !request.shape->fieldsOnlyWithoutError;
        // Scripted fields are written even after an error record.
        if (reply.fieldsGiven)
            w.raw(reply.fields);
        else if (withFields)
            writeFields(w, request, false);
        break;
    }
    case Reply::Kind::RAW:
        w.raw(reply.bytes);
        break;
    case Reply::Kind::HUGE_COUNT: {
        WireWriter fields;
        // When the reply list has a counting field, the huge count sits in the fields after a
        // default record, preceded by the default fields before it.
        if (writeFields(fields, request, true)) {
            w.error(WireError()).raw(fields.bytes());
        } else {
            // With no counting field, the huge count goes into the record itself, in place of the
            // message's length after the error level and code 0.
            w.count(LEVEL_ERROR).count(0);
            w.raw(std::vector<uint8_t>(std::begin(kHugeCount), std::end(kHugeCount)));
        }
        break;
    }
    case Reply::Kind::HEADER_ONLY:
        w.error(WireError());
        break;
    case Reply::Kind::SILENT:
        break;
    }
    // Extra bytes follow every kind, including SILENT, where they are all that is sent.
    w.raw(reply.extra);
    return w.take();
}

// --- ReplyBook ---

void ReplyBook::script(int code, Reply reply, int times) {
    // A times of 0 adds nothing; a negative times keeps the entry for good.
    if (times != 0) byCode[code].push_back({std::move(reply), times});
}

void ReplyBook::scriptAny(Reply reply, int times) {
    if (times != 0) any.push_back({std::move(reply), times});
}

void ReplyBook::clear() {
    byCode.clear();
    any.clear();
}

bool ReplyBook::take(std::deque<Entry>& queue, Reply& out) {
    if (queue.empty()) return false;
    out = queue.front().reply;
    // A negative count is never decremented, so the entry is returned every time and hides all
    // entries queued behind it.
    if (queue.front().times > 0 && --queue.front().times == 0) queue.pop_front();
    return true;
}

Reply ReplyBook::next(const Request& request) {
    Reply r;
    auto it = byCode.find(request.code);
    // A script for the request's code wins over an any-code script, and with neither the reply is
    // a plain ok with default fields.
    if (it != byCode.end() && take(it->second, r)) return r;
    if (take(any, r)) return r;
    return Reply::ok();
}

// --- CommandSession ---

CommandSession::CommandSession(ReplyBook& book, int sessionId, uint32_t localAddress)
    : book(book), sessionId(sessionId), localAddress(localAddress) {}

std::vector<Action> CommandSession::feed(const uint8_t* data, size_t length) {
    std::vector<Action> actions;
    // After the conversation ended, input is neither kept nor parsed.
    if (isEnded) return actions;
    pending.insert(pending.end(), data, data + length);
    // Below the length the last incomplete parse asked for, nothing is parsed again, so a request
    // arriving in small pieces is not reparsed for each.
    if (pending.size() < waitFor) return actions;
    waitFor = 0;
    size_t offset = 0;
    while (offset < pending.size() && !isEnded) {
        Request r;
        size_t used = 0;
        Parse p = parseRequest(pending.data() + offset, pending.size() - offset, r, used);
        if (p == Parse::INCOMPLETE) {
            waitFor = used; // the pending request starts at 0 once the prefix is erased
            break;
        }
        r.session = sessionId;
        r.localAddress = localAddress;
        offset += used;
        if (p == Parse::UNKNOWN) {
            // Nothing after an unknown code can be framed: end the conversation.
            done.push_back(std::move(r));
            actions.push_back({{}, After::CLOSE});
            isEnded = true;
            break;
        }
        done.push_back(r);
        // No-wait requests and every request after a stall are recorded but take no script and
        // send nothing.
        if (r.noWait || isStalled) continue;
        Reply reply = book.next(r);
        Action a{replyBytes(reply, r), reply.after};
        if (a.after == After::STALL) isStalled = true;
        if (a.after == After::CLOSE || a.after == After::RESET) isEnded = true;
        actions.push_back(std::move(a));
    }
    // Consumed bytes are dropped, so the next feed parses from the first unparsed byte.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
    if (isEnded) pending.clear();
    return actions;
}

// --- SetupExchange ---

SetupExchange::SetupExchange(SetupScript script, int sessionPort)
    : script(script), sessionPort(sessionPort) {}

Action SetupExchange::greeting() {
    // Both before-version faults send no version record; the close or stall is the whole greeting.
    switch (script.fault) {
    case SetupFault::CLOSE_BEFORE_VERSION:
        return {{}, After::CLOSE};
    case SetupFault::STALL_BEFORE_VERSION:
        return {{}, After::STALL};
    default:
        return {WireWriter().version(script.version, script.compatibility).take()};
    }
}

Action SetupExchange::feed(const uint8_t* data, size_t length) {
    bytes.insert(bytes.end(), data, data + length);
    // Once the version pair is read, or under a before-version fault, later bytes are only
    // recorded.
    if (versionRead || script.fault == SetupFault::CLOSE_BEFORE_VERSION ||
        script.fault == SetupFault::STALL_BEFORE_VERSION)
        return {};
    WireReader in(bytes.data(), bytes.size());
    // The pair is reread from the start of all bytes on every feed until both counts are complete.
    int v = in.count();
    int c = in.count();
    if (in.incomplete()) return {};
    versionRead = true;
    version = v;
    compatibility = c;
    switch (script.fault) {
    case SetupFault::CLOSE_BEFORE_PORT:
        return {{}, After::CLOSE};
    case SetupFault::STALL_BEFORE_PORT:
        return {{}, After::STALL};
    default:
        break;
    }
    // A portOverride of 0 or more is sent instead of the opened session port.
    int64_t port = script.portOverride >= 0 ? script.portOverride : sessionPort;
    return {WireWriter().count(port).take()};
}

} // namespace lt_peer
