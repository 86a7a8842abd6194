#pragma once
// The fake controller's own codec of the controller wire format, written from
// the format's tables without any of the library's code, so that the library
// is never checked against itself:
//   - counts in 1, 3 or 5 bytes: 0..253 as one byte; FE + 16-bit value;
//     FF + 32-bit two's complement (longer forms than needed are accepted);
//   - fixed-width numbers big-endian, floats as their IEEE bits;
//   - strings and blocks: count n, then n bytes, no terminator;
//   - version pairs: two counts;
//   - the error record: count level; when the level is not 0, count code and
//     a string message.
// WireReader never reads past the length it is given: a value that runs past
// the end marks the reader `incomplete` (more bytes may still arrive on a
// stream) and yields 0 or an empty text; a count never sizes an allocation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lt_peer {

// Count markers and the levels of the error record.
constexpr uint8_t COUNT_MARK_16 = 0xFE;
constexpr uint8_t COUNT_MARK_32 = 0xFF;
constexpr int LEVEL_NONE = 0;
constexpr int LEVEL_WARNING = 1;
constexpr int LEVEL_ERROR = 2;
constexpr int LEVEL_FS_ERROR = 3;

// "127.0.0.5" <-> 0x7F000005 (host order); 0 for a text that is no dotted quad.
uint32_t ipv4(const std::string& dotted);
std::string dotted(uint32_t address);

// Hex text of bytes, "01 00 FE" (for messages of failing tests).
std::string hexText(const std::vector<uint8_t>& bytes);

// An error record as it travels: level, code (low 32 bits sent), message.
struct WireError {
    int level = LEVEL_NONE;
    int64_t code = 0;
    std::string message;
    bool operator==(const WireError& o) const {
        return level == o.level && code == o.code && message == o.message;
    }
};

// Appends values in wire form to a byte vector.
class WireWriter {
  public:
    WireWriter& count(int64_t value); // low 32 bits, as the signed count
    WireWriter& uchar(unsigned value);
    WireWriter& ushort(unsigned value);
    WireWriter& ulong(uint32_t value);
    WireWriter& float32(float value);
    WireWriter& float64(double value);
    WireWriter& boolean(bool value);
    WireWriter& string(const std::string& text); // count, then the bytes
    WireWriter& block(const std::vector<uint8_t>& bytes);
    WireWriter& version(int version, int compatibility);
    WireWriter& error(const WireError& record);  // levels above 3 written as given
    WireWriter& text16(const std::string& text); // UShort length, then the bytes
    WireWriter& raw(const std::vector<uint8_t>& bytes);
    WireWriter& stringArray(const std::vector<std::string>& texts); // count, then strings

    // Archive object of one picture: version 0 0, count n, colours flag, name,
    // extra, flags, reserved, type mask, date, time, count 8n, n points
    // (control, x, y, z) and the colour block (4n bytes, or count 0).
    struct PicPoint {
        uint16_t control = 0;
        int16_t x = 0, y = 0, z = 0;
    };
    WireWriter& picObject(const std::string& name, const std::vector<PicPoint>& points,
                          const std::vector<uint8_t>& hsv = {}, unsigned flags = 0, int extra = 0);
    // Archive object of one animation: version 0 0, name, count n, n pairs
    // (catalog, picture).
    WireWriter& aniObject(const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& entries);

    const std::vector<uint8_t>& bytes() const { return out; }
    std::vector<uint8_t> take() { return std::move(out); }

  private:
    std::vector<uint8_t> out;
};

// Reads values in wire form from (bytes, length).
class WireReader {
  public:
    WireReader(const uint8_t* data, size_t length) : data(data), length(length) {}

    int32_t count();
    unsigned uchar();
    unsigned ushort();
    uint32_t ulong();
    float float32();
    double float64();
    bool boolean(); // any non-zero byte is true
    // A string of at most `keep` bytes kept; the rest of it is skipped.
    std::string string(size_t keep = SIZE_MAX);
    std::vector<uint8_t> block();
    void skipBlock();
    // Reads the error record. A level outside 0..3 sets `invalid` and reads
    // nothing further (the stream cannot be trusted after it).
    WireError error(bool* invalid = nullptr);
    std::string text16();
    void skip(size_t n);

    size_t position() const { return pos; }
    // The bytes from `start` up to the current position.
    std::vector<uint8_t> bytesFrom(size_t start) const {
        return std::vector<uint8_t>(data + std::min(start, pos), data + pos);
    }
    size_t remaining() const { return length - pos; }
    // True once a value ran past the end of the data.
    bool incomplete() const { return shortData; }
    // After a shortfall: the least total length the data must reach before
    // the values read so far can complete.
    size_t neededLength() const { return wanted; }
    // True when n more bytes are there; otherwise marks the shortfall (as a
    // read would) and consumes nothing.
    bool require(size_t n) { return need(n); }

  private:
    bool need(size_t n);
    const uint8_t* data;
    size_t length;
    size_t pos = 0;
    bool shortData = false;
    size_t wanted = 0;
};

} // namespace lt_peer
