/*
 * Address helpers and the byte-level encoder and decoder of the controller wire format. WireWriter
 * appends big-endian fixed-width values, variable-length Counts and composites built from them to
 * `out`. WireReader consumes the same shapes from `data` at `pos` and never reads past `length`:
 * every read first calls need(), which on a shortage sets shortData, raises `wanted` to the length
 * that would have sufficed and makes the read yield 0 or a truncated value. A caller can therefore
 * parse a partial request, check shortData and retry once `wanted` bytes have arrived.
 */
#include "FakeWire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace lt_peer {

uint32_t ipv4(const std::string& text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
    return ntohl(a.s_addr);
}

std::string dotted(uint32_t address) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return buf;
}

// Upper-case byte pairs separated by single spaces; buf holds " XX" and its terminator. Empty
// input gives an empty string.
std::string hexText(const std::vector<uint8_t>& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

// --- writer ---

WireWriter& WireWriter::count(int64_t value) {
    // The value is cut to 32 bits and read as signed. 0 to 253 is one byte, up to 0xFFFF is
    // COUNT_MARK_16 and two bytes, anything else, negatives included, is COUNT_MARK_32 and four
    // bytes. Example: 300 gives COUNT_MARK_16 01 2C; -1 gives COUNT_MARK_32 FF FF FF FF.
    int32_t v = static_cast<int32_t>(static_cast<uint32_t>(value));
    if (v >= 0 && v <= 253) {
        out.push_back(static_cast<uint8_t>(v));
    } else if (v >= 0 && v <= 0xFFFF) {
        out.push_back(COUNT_MARK_16);
        ushort(static_cast<unsigned>(v));
    } else {
        out.push_back(COUNT_MARK_32);
        ulong(static_cast<uint32_t>(v));
    }
    return *this;
}

WireWriter& WireWriter::uchar(unsigned value) {
    out.push_back(static_cast<uint8_t>(value));
    return *this;
}

WireWriter& WireWriter::ushort(unsigned value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
    return *this;
}

WireWriter& WireWriter::ulong(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
    return *this;
}

// The IEEE bits are copied unchanged and sent as a big-endian word; float64 sends its high word
// first.
WireWriter& WireWriter::float32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return ulong(bits);
}

WireWriter& WireWriter::float64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    ulong(static_cast<uint32_t>(bits >> 32));
    return ulong(static_cast<uint32_t>(bits));
}

WireWriter& WireWriter::boolean(bool value) {
    return uchar(value ? 1 : 0);
}

WireWriter& WireWriter::string(const std::string& text) {
    count(static_cast<int64_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return *this;
}

WireWriter& WireWriter::block(const std::vector<uint8_t>& bytes) {
    count(static_cast<int64_t>(bytes.size()));
    return raw(bytes);
}

WireWriter& WireWriter::version(int version, int compatibility) {
    count(version);
    return count(compatibility);
}

// Level none is the level Count alone (level 0 is the single byte 00); any other level is followed
// by the code Count and the message string.
WireWriter& WireWriter::error(const WireError& record) {
    count(record.level);
    if (record.level == LEVEL_NONE) return *this;
    count(record.code);
    return string(record.message);
}

WireWriter& WireWriter::text16(const std::string& text) {
    ushort(static_cast<unsigned>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return *this;
}

WireWriter& WireWriter::raw(const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return *this;
}

WireWriter& WireWriter::stringArray(const std::vector<std::string>& texts) {
    count(static_cast<int64_t>(texts.size()));
    for (const std::string& t : texts)
        string(t);
    return *this;
}

// The colours bit is forced on when hsv bytes are given. The mask gets one bit per point type,
// taken from the top three bits of `control`: control 0x4000 gives type 2 and mask bit 0x0004. The
// point data Count is 8 bytes per point, and the object ends with the hsv block or a Count of 0.
WireWriter& WireWriter::picObject(const std::string& name, const std::vector<PicPoint>& points,
                                  const std::vector<uint8_t>& hsv, unsigned flags, int extra) {
    constexpr unsigned kColoursBit = 0x0008;
    bool colours = !hsv.empty();
    if (colours) flags |= kColoursBit;
    unsigned mask = 0;
    for (const PicPoint& p : points)
        mask |= 1u << (p.control >> 13);
    version(0, 0);
    count(static_cast<int64_t>(points.size()));
    boolean(colours);
    string(name);
    count(extra);
    ushort(flags);
    ushort(0);    // reserved
    ushort(mask); // point-type mask
    ushort(0);    // date
    ushort(0);    // time
    count(static_cast<int64_t>(8 * points.size()));
    for (const PicPoint& p : points) {
        ushort(p.control);
        ushort(static_cast<uint16_t>(p.x));
        ushort(static_cast<uint16_t>(p.y));
        ushort(static_cast<uint16_t>(p.z));
    }
    return colours ? block(hsv) : count(0);
}

WireWriter& WireWriter::aniObject(const std::string& name,
                                  const std::vector<std::pair<std::string, std::string>>& entries) {
    version(0, 0);
    string(name);
    count(static_cast<int64_t>(entries.size()));
    for (const auto& e : entries) {
        string(e.first);
        string(e.second);
    }
    return *this;
}

// --- reader ---

bool WireReader::need(size_t n) {
    if (length - pos >= n) return true;
    shortData = true;
    wanted = std::max(wanted, pos + n);
    return false;
}

// A short buffer yields 0. A mark below COUNT_MARK_16 is the value itself; any mark other than
// COUNT_MARK_16 reads four bytes, so values above INT32_MAX come back negative.
int32_t WireReader::count() {
    if (!need(1)) return 0;
    uint8_t mark = data[pos++];
    if (mark < COUNT_MARK_16) return mark;
    if (mark == COUNT_MARK_16) return static_cast<int32_t>(ushort());
    return static_cast<int32_t>(ulong());
}

unsigned WireReader::uchar() {
    return need(1) ? data[pos++] : 0;
}

unsigned WireReader::ushort() {
    if (!need(2)) return 0;
    unsigned v = (unsigned(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    return v;
}

uint32_t WireReader::ulong() {
    if (!need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | data[pos + i];
    pos += 4;
    return v;
}

float WireReader::float32() {
    uint32_t bits = ulong();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// All eight bytes are checked first, so a short buffer does not consume the high word alone.
double WireReader::float64() {
    if (!need(8)) return 0;
    uint64_t hi = ulong();
    uint64_t bits = (hi << 32) | ulong();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool WireReader::boolean() {
    return uchar() != 0;
}

// A zero or negative count gives an empty string and skips nothing. At most min(n, keep, bytes
// left) are kept, but all n are skipped: with a count of 10 and 4 bytes left, 4 characters come
// back, pos moves to length and wanted becomes the old pos plus 10.
std::string WireReader::string(size_t keep) {
    int32_t n = count();
    if (n <= 0) return std::string();
    size_t have = length - pos;
    size_t kept = std::min({static_cast<size_t>(n), keep, have});
    std::string s(reinterpret_cast<const char*>(data + pos), kept);
    skip(static_cast<size_t>(n));
    return s;
}

std::vector<uint8_t> WireReader::block() {
    int32_t n = count();
    if (n <= 0) return {};
    size_t kept = std::min(static_cast<size_t>(n), length - pos);
    std::vector<uint8_t> b(data + pos, data + pos + kept);
    skip(static_cast<size_t>(n));
    return b;
}

void WireReader::skipBlock() {
    int32_t n = count();
    if (n > 0) skip(static_cast<size_t>(n));
}

// A level outside LEVEL_NONE..LEVEL_FS_ERROR sets *invalid and stops before the code and message.
// A short buffer reads as level 0, that is, no error.
WireError WireReader::error(bool* invalid) {
    WireError e;
    if (invalid) *invalid = false;
    int32_t level = count();
    if (level < LEVEL_NONE || level > LEVEL_FS_ERROR) {
        if (invalid) *invalid = true;
        e.level = level;
        return e;
    }
    e.level = level;
    if (level == LEVEL_NONE) return e;
    e.code = count();
    e.message = string();
    return e;
}

std::string WireReader::text16() {
    unsigned n = ushort();
    size_t kept = std::min(static_cast<size_t>(n), length - pos);
    std::string s(reinterpret_cast<const char*>(data + pos), kept);
    skip(n);
    return s;
}

// On a shortage pos jumps to the end, so every later read also fails and shortData stays set.
void WireReader::skip(size_t n) {
    if (!need(n)) {
        pos = length;
        return;
    }
    pos += n;
}

} // namespace lt_peer
