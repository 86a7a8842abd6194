// Archive value encodings: counts, fixed-width numbers, truth values,
// blocks, 8-bit and 16-bit strings and version pairs, all big-endian.
#include "LArchiveBase.h"

#include "VxAssert.h"
#include "XAStringForm.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Count encoding.
constexpr int kCountMaxShort = 253;
// A first byte below FE is the count itself, so counts 0..253 take one byte. FE announces 16 bits
// and FF announces 32, so 300 is stored as FE 01 2C and 254 as FE 00 FE.
constexpr unsigned char kCount16 = 0xFE;
constexpr unsigned char kCount32 = 0xFF;

// ReadCountMinMax fills these in with the count it found and the bound that count broke.
const char kMinRequired[] =
    "LArchiveBase::ReadCountMinMax: %d bytes available, but min %d bytes required!";
const char kMaxExpected[] =
    "LArchiveBase::ReadCountMinMax: %d bytes available, but max %d bytes expected!";
const char kOomData[] = "Out of memory while reading data!";
const char kOomAString[] = "Out of memory while reading AString!";
const char kOomWAString[] = "Out of memory while reading WAString!";
const char kOomHStringA[] = "Out of memory while reading HStringA!";
const char kBadEncodingW[] = "Invalid encoding while reading WString!";
const char kBadEncodingWA[] = "Invalid encoding while reading WAString!";
const char kBadEncodingWH[] = "Invalid encoding while reading WHString!";
const char kBadCountW[] = "Invalid count while reading WString!";
const char kBadCountWA[] = "Invalid count while reading WAString!";
const char kBadCountWH[] = "Invalid count while reading WHString!";
const char kNewerFormat[] = "Cannot handle incompatible (newer) format!";
const char kOlderFormat[] = "Cannot handle incompatible (old) format!";

// Assembles k bytes with the most significant first, so 01 2C gives 300; k is at most 8 here.
uint64_t getBE(const unsigned char* p, int k) {
    uint64_t v = 0;
    for (int i = 0; i < k; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Fills the k bytes from the last one back, taking the low byte each round, so 300 with k=2 gives
// 01 2C; bits above k bytes are dropped.
void putBE(unsigned char* p, uint64_t v, int k) {
    for (int i = k - 1; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

// Counts units up to the first zero, and a null text has length 0, which the writers then store as
// count 0.
int64_t textLength(const unsigned char* t) {
    int64_t n = 0;
    if (t)
        while (t[n])
            ++n;
    return n;
}

int64_t textLength(const unsigned short* t) {
    int64_t n = 0;
    if (t)
        while (t[n])
            ++n;
    return n;
}

} // namespace

// Value readers call this before touching rd_cur_. When fewer than k unread bytes remain, Refill
// moves them to the front and reads more behind them, so k may not exceed the buffer size; the
// 8-byte minimum covers the widest value. On false the caller returns 0 without advancing.
bool LArchiveBase::Need(int k) {
    VX_ASSERT_TEXT(rd_start_ && rd_size_ >= kMinValueBuffer,
                   "value reader without a read buffer of 8 bytes or more");
    if (ReadDataAvail() >= k) return true;
    return Refill(k) >= k;
}

// Hands out k bytes at wr_cur_ and advances past them, and the caller writes the value in place.
// When the bytes do not fit and some are pending, the pending bytes go to the transport first, and
// the position grows by what it accepted.
unsigned char* LArchiveBase::Room(int k) {
    VX_ASSERT_TEXT(wr_start_ && wr_size_ >= kMinValueBuffer,
                   "value writer without a write buffer of 8 bytes or more");
    int pending = static_cast<int>(wr_cur_ - wr_start_);
    if (WriteSpaceAvail() < k && pending > 0) {
        // The buffer counts as empty whatever the transport did; a failure
        // is in the error record.
        wr_cur_ = wr_start_;
        AddPosition(UnbufferedWriteRaw(wr_start_, pending));
    }
    unsigned char* at = wr_cur_;
    wr_cur_ += k;
    return at;
}

// --- counts and blocks ---

void LArchiveBase::WriteCount(int value) {
    // Values below 0 or above 65535 take the 32-bit form, so -1 becomes FF FF FF FF FF and 70000
    // becomes FF 00 01 11 70.
    if (value >= 0 && value <= kCountMaxShort) {
        *Room(1) = static_cast<unsigned char>(value);
    } else if (value > kCountMaxShort && value <= 0xFFFF) {
        *Room(1) = kCount16;
        putBE(Room(2), static_cast<uint64_t>(value), 2);
    } else {
        *Room(1) = kCount32;
        putBE(Room(4), static_cast<uint32_t>(value), 4);
    }
}

int LArchiveBase::ReadCount() {
    // A shortfall returns 0, the same as an empty count; the transport has recorded why.
    if (!Need(1)) return 0;
    unsigned char marker = *rd_cur_++;
    if (marker < kCount16) return marker;
    int k = marker == kCount16 ? 2 : 4;
    if (!Need(k)) return 0;
    uint64_t v = getBE(rd_cur_, k);
    rd_cur_ += k;
    // The 32-bit form is taken as signed, so FF FF FF FF FF reads back as -1, matching WriteCount.
    return k == 2 ? static_cast<int>(v) : static_cast<int>(static_cast<int32_t>(v));
}

void LArchiveBase::Write(const void* data, int n) {
    // With n < 1 only the count is written, so a negative n leaves a count that a reader takes as
    // negative.
    WriteCount(n);
    if (n >= 1) WriteRaw(data, n);
}

int LArchiveBase::Read(void* data, int n) {
    // Demands exactly n bytes: any other count is recorded, yet the whole block is still consumed
    // and at most n bytes are stored.
    return ReadCountMinMax(data, ReadCount(), n, n, true);
}

int LArchiveBase::ReadMinMaxStrict(void* data, int min, int max) {
    return ReadCountMinMax(data, ReadCount(), min, max, true);
}

int LArchiveBase::ReadMinMaxLimit(void* data, int min, int max) {
    return ReadCountMinMax(data, ReadCount(), min, max, false);
}

int LArchiveBase::ReadCountMinMax(void* data, int count, int min, int max, bool strict) {
    // Errors are recorded but reading goes on, so the stream stays aligned on the next value. With
    // count 10, min 0, max 4 and strict, "max 4 bytes expected" is recorded, 4 bytes go to data, 6
    // are skipped, and the call returns 4.
    if (count < min)
        err.SetErr(xastring_form(kMinRequired, count, min).text(), 0);
    else if (strict && count > max)
        err.SetErr(xastring_form(kMaxExpected, count, max).text(), 0);
    // A zero or negative count consumes nothing.
    if (count <= 0) return 0;
    if (max < 0) max = 0;
    // With null data nothing is kept and the whole count is skipped.
    int n = data ? std::min(count, max) : 0;
    if (n > 0) ReadRaw(data, n, n);
    // The stream always moves past the whole block.
    int rest = count - n;
    if (rest > 0) SkipRaw(rest, rest);
    return n;
}

void LArchiveBase::Read(XAString<unsigned char>& text) {
    // INT_MAX as max keeps the whole block.
    ReadText8(text, ReadCount(), INT_MAX, kOomData);
}

int LArchiveBase::Read(XAString<unsigned char>& text, int max) {
    const int count = ReadCount();
    ReadText8(text, count, max, kOomData);
    // Returns the count from the data, not the kept length, so a caller can tell that the block
    // was longer than max.
    return count;
}

void LArchiveBase::SkipNext() {
    const int count = ReadCount();
    // Only the leading count decides how far this moves. It matches blocks and 8-bit strings, but
    // not wide strings, whose count is in units and is followed by an encoding byte.
    if (count > 0) SkipRaw(count, count);
}

// --- fixed-width values ---

void LArchiveBase::WriteUChar(unsigned char v) {
    *Room(1) = v;
}
void LArchiveBase::WriteUShort(unsigned short v) {
    putBE(Room(2), v, 2);
}
void LArchiveBase::WriteULong(unsigned int v) {
    putBE(Room(4), v, 4);
}
void LArchiveBase::WriteUInt64(unsigned long long v) {
    putBE(Room(8), v, 8);
}

void LArchiveBase::WriteFloat(float v) {
    // Copies the bit pattern instead of converting it, so the float's exact bits travel; ReadFloat
    // reverses this.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putBE(Room(4), bits, 4);
}

void LArchiveBase::WriteDouble(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putBE(Room(8), bits, 8);
}

// Any nonzero value is stored as 1, and the readers take any nonzero byte as true.
void LArchiveBase::WriteBool(bool v) {
    *Room(1) = v ? 1 : 0;
}
void LArchiveBase::WriteBoolean(short v) {
    *Room(1) = v ? 1 : 0;
}

unsigned char LArchiveBase::ReadUChar() {
    // Each fixed-width reader returns 0 (or false) on a shortfall, which looks the same as a
    // stored zero; err tells them apart.
    if (!Need(1)) return 0;
    return *rd_cur_++;
}

unsigned short LArchiveBase::ReadUShort() {
    if (!Need(2)) return 0;
    unsigned short v = static_cast<unsigned short>(getBE(rd_cur_, 2));
    rd_cur_ += 2;
    return v;
}

unsigned int LArchiveBase::ReadULong() {
    if (!Need(4)) return 0;
    unsigned int v = static_cast<unsigned int>(getBE(rd_cur_, 4));
    rd_cur_ += 4;
    return v;
}

unsigned long long LArchiveBase::ReadUInt64() {
    if (!Need(8)) return 0;
    unsigned long long v = getBE(rd_cur_, 8);
    rd_cur_ += 8;
    return v;
}

float LArchiveBase::ReadFloat() {
    if (!Need(4)) return 0;
    uint32_t bits = static_cast<uint32_t>(getBE(rd_cur_, 4));
    rd_cur_ += 4;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double LArchiveBase::ReadDouble() {
    if (!Need(8)) return 0;
    uint64_t bits = getBE(rd_cur_, 8);
    rd_cur_ += 8;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool LArchiveBase::ReadBool() {
    if (!Need(1)) return false;
    return *rd_cur_++ != 0;
}

short LArchiveBase::ReadBoolean() {
    if (!Need(1)) return 0;
    return *rd_cur_++ != 0 ? 1 : 0;
}

// --- 8-bit strings ---

void LArchiveBase::WriteString(const unsigned char* text) {
    // The length is counted in 64 bits, so an overlong text trips the assertion instead of
    // wrapping.
    int64_t n = textLength(text);
    VX_ASSERT_TEXT(n <= INT_MAX, "text too long for the archive");
    WriteString(text, static_cast<int>(n));
}

void LArchiveBase::WriteString(const unsigned char* text, int n) {
    // A null text and an empty one both write count 0, so they read back the same.
    if (!text || n < 1) {
        WriteCount(0);
        return;
    }
    WriteCount(n);
    WriteRaw(text, n);
}

void LArchiveBase::WriteString(const XAString<unsigned char>& text) {
    WriteString(text.text(), text.length());
}

int LArchiveBase::ReadString(unsigned char* buffer, int max) {
    const int count = ReadCount();
    // With no buffer the block is skipped and 0 is returned.
    if (!buffer) {
        if (count > 0) SkipRaw(count, count);
        return 0;
    }
    // Keeps at most max bytes and skips the rest. The terminator then goes at buffer[kept], so the
    // buffer needs max+1 bytes. A stored "hello" read with max 3 gives "hel" and returns 3.
    const int kept = ReadCountMinMax(buffer, count, 0, max, false);
    buffer[kept] = 0;
    return kept;
}

template <class S> int LArchiveBase::ReadText8(S& text, int count, int max, const char* oomText) {
    // The target is emptied first, so every failure path leaves an empty text.
    text = static_cast<const unsigned char*>(nullptr);
    const int kept = std::min(count, max);
    // A negative count is recorded against min 0, and a positive count with nothing to keep is
    // skipped whole.
    if (count < 0 || kept <= 0) {
        ReadCountMinMax(nullptr, count, 0, 0, false);
        return 0;
    }
    GrownBytes got;
    // ReadGrowing takes memory in steps as the bytes arrive, so a huge count from the data cannot
    // force one large allocation up front.
    ReadGrowing(kept, static_cast<int64_t>(count) - kept, got);
    // got.length falls short of kept when the transport ran dry, and the text then holds only the
    // bytes that arrived.
    unsigned char* into = got.length > 0 ? text.realloc(static_cast<int>(got.length)) : nullptr;
    // A memory failure, either while collecting or in the final allocation, empties the text and
    // records oomText.
    if (got.outOfMemory || (got.length > 0 && !into)) {
        text = static_cast<const unsigned char*>(nullptr);
        err.SetErr(oomText, 0);
        return 0;
    }
    if (into) std::memcpy(into, got.bytes, static_cast<size_t>(got.length));
    return kept;
}

int LArchiveBase::ReadString(XAString<unsigned char>& text, int max) {
    return ReadText8(text, ReadCount(), max, kOomAString);
}

int LArchiveBase::ReadString(XHStringA<unsigned char>& text, int max) {
    return ReadText8(text, ReadCount(), max, kOomHStringA);
}

int LArchiveBase::ReadString(XHString<unsigned char>& text, int max) {
    XHStringA<unsigned char> view;
    int n = ReadText8(view, ReadCount(), max, kOomHStringA);
    text.transfer(view);
    return n;
}

void LArchiveBase::WriteString(const XHString<unsigned char>& text) {
    XHStringA<unsigned char> locked(text); // locked while it is copied
    WriteString(locked);
}

void LArchiveBase::WriteString(const XHStringA<unsigned char>& text) {
    WriteString(text.text(), text.length());
}

// --- 16-bit strings ---

void LArchiveBase::WriteString(const unsigned short* text) {
    int64_t n = textLength(text);
    VX_ASSERT_TEXT(n <= INT_MAX, "text too long for the archive");
    WriteString(text, static_cast<int>(n));
}

// The wide layout is the count in units, an encoding byte that readers expect to be 0, then each
// unit as two big-endian bytes, so "AB" becomes 02 00 00 41 00 42.
void LArchiveBase::WriteString(const unsigned short* text, int n) {
    if (!text || n < 1) {
        WriteCount(0);
        return;
    }
    WriteCount(n);
    WriteUChar(0); // encoding
    for (int i = 0; i < n; ++i)
        WriteUShort(text[i]);
}

void LArchiveBase::WriteString(const XAString<unsigned short>& text) {
    WriteString(text.text(), text.length());
}

// A wide string's byte count (2n) must fit an int: a larger count is a bad
// count, recorded and skipped. Returns false when it was.
bool LArchiveBase::WideCountFits(int n, const char* badCountText) {
    // For example, n = 1,200,000,000 gives 2,400,000,000 bytes, which is above INT_MAX, so the
    // bytes are skipped with SkipLong instead.
    int64_t bytes = 2 * static_cast<int64_t>(n);
    if (bytes <= INT_MAX) return true;
    err.SetErr(badCountText, 0);
    SkipLong(bytes);
    return false;
}

int LArchiveBase::ReadString(unsigned short* buffer, int max) {
    int count = ReadCount();
    // The encoding byte is read only for a positive count, matching the writer, which omits it for
    // empty text. A nonzero value is recorded, but reading goes on.
    if (count > 0 && ReadCount() != 0) err.SetErr(kBadEncodingW, 0);
    // The buffer is terminated first, so every early return leaves it empty.
    if (buffer) buffer[0] = 0;
    if (count <= 0 || !WideCountFits(count, kBadCountW)) return 0;
    if (!buffer || max <= 0) {
        SkipRaw(2 * count, 2 * count);
        return 0;
    }
    int kept = std::min(count, max);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer);
    // The raw big-endian bytes land in the caller's buffer itself and are converted in place. Unit
    // i occupies exactly bytes 2i and 2i+1, so each step reads and rewrites only its own slot. As
    // with the 8-bit reader, the terminator needs room for max+1 units.
    ReadCountMinMax(bytes, 2 * count, 2 * kept, 2 * kept, false);
    for (int i = 0; i < kept; ++i)
        buffer[i] = static_cast<unsigned short>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    buffer[kept] = 0;
    return kept;
}

template <class S>
int LArchiveBase::ReadText16(S& text, int max, const char* badEncoding, const char* badCount,
                             const char* oomText) {
    int count = ReadCount();
    if (count > 0 && ReadCount() != 0) err.SetErr(badEncoding, 0);
    text = static_cast<const unsigned short*>(nullptr);
    if (count < 0) {
        // A negative count is a block shorter than its minimum of 0 bytes.
        int64_t bytes = 2 * static_cast<int64_t>(count);
        // Doubling a count below -1073741824 leaves the int range, so that case records only the
        // bad count. A count of -3 becomes -6 and is reported against min 0.
        if (bytes < INT_MIN)
            err.SetErr(badCount, 0);
        else
            ReadCountMinMax(nullptr, static_cast<int>(bytes), 0, 0, false);
        return 0;
    }
    if (count == 0 || !WideCountFits(count, badCount)) return 0;
    int kept = std::min(count, max);
    // A max of 0 or less keeps nothing, and all 2*count bytes are skipped.
    if (kept <= 0) {
        SkipRaw(2 * count, 2 * count);
        return 0;
    }
    GrownBytes got;
    // Keeps 2*kept bytes and skips the rest, so count 5 with max 3 keeps 6 bytes and skips 4.
    ReadGrowing(2 * static_cast<int64_t>(kept), 2 * static_cast<int64_t>(count - kept), got);
    // A cut text keeps the units that arrived; the transport recorded why.
    int units = static_cast<int>(got.length / 2);
    // The division drops an odd trailing byte left by a short read.
    unsigned short* into = !got.outOfMemory && units > 0 ? text.realloc(units) : nullptr;
    if (got.outOfMemory || (units > 0 && !into)) {
        text = static_cast<const unsigned short*>(nullptr);
        err.SetErr(oomText, 0);
        return 0;
    }
    for (int i = 0; i < units; ++i)
        into[i] = static_cast<unsigned short>((got.bytes[2 * i] << 8) | got.bytes[2 * i + 1]);
    return kept;
}

int LArchiveBase::ReadString(XAString<unsigned short>& text, int max) {
    return ReadText16(text, max, kBadEncodingWA, kBadCountWA, kOomWAString);
}

int LArchiveBase::ReadString(XHStringA<unsigned short>& text, int max) {
    return ReadText16(text, max, kBadEncodingWH, kBadCountWH, kOomHStringA);
}

int LArchiveBase::ReadString(XHString<unsigned short>& text, int max) {
    XHStringA<unsigned short> view;
    int n = ReadText16(view, max, kBadEncodingWH, kBadCountWH, kOomHStringA);
    text.transfer(view);
    return n;
}

void LArchiveBase::WriteString(const XHString<unsigned short>& text) {
    XHStringA<unsigned short> locked(text); // locked while it is copied
    WriteString(locked);
}

void LArchiveBase::WriteString(const XHStringA<unsigned short>& text) {
    WriteString(text.text(), text.length());
}

// --- versions ---

void LArchiveBase::WriteVersion(int version, int compatibility) {
    WriteCount(version);
    WriteCount(compatibility);
}

bool LArchiveBase::ReadVersion(int own, int min, int* version, int* compatibility, bool global) {
    // Both counts are read before any check, so the stream ends past the pair even when the format
    // is rejected, and the stored versions show what was read.
    const int read_version = ReadCount();
    const int read_compatibility = ReadCount();
    if (global) {
        gver_ = read_version;
        gcompat_ = read_compatibility;
    } else {
        lver_ = read_version;
        lcompat_ = read_compatibility;
    }
    if (version) *version = read_version;
    if (compatibility) *compatibility = read_compatibility;
    // A stored compatibility above own means the data needs a newer reader, and a stored version
    // below min is too old. With own 3 and min 2, data 5/2 passes, while data 5/4 fails as newer.
    if (read_compatibility > own) {
        err.SetErr(kNewerFormat, 0);
        return false;
    }
    if (read_version < min) {
        err.SetErr(kOlderFormat, 0);
        return false;
    }
    // A global read also fails once the error record's level has reached CError::kError, which
    // catches a pair cut short by the transport. A local read answers only the two checks.
    return global ? err.level < CError::kError : true;
}

bool LArchiveBase::ReadVersionG(int own) {
    // A min of 0 accepts any non-negative version, so only compatibility really limits the read.
    return ReadVersion(own, 0, nullptr, nullptr, true);
}
bool LArchiveBase::ReadVersionG(int own, int min) {
    return ReadVersion(own, min, nullptr, nullptr, true);
}
bool LArchiveBase::ReadVersionG(int own, int min, int& version) {
    return ReadVersion(own, min, &version, nullptr, true);
}
bool LArchiveBase::ReadVersionG(int own, int min, int& version, int& compatibility) {
    return ReadVersion(own, min, &version, &compatibility, true);
}
bool LArchiveBase::ReadVersionL(int own) {
    return ReadVersion(own, 0, nullptr, nullptr, false);
}
bool LArchiveBase::ReadVersionL(int own, int min) {
    return ReadVersion(own, min, nullptr, nullptr, false);
}
bool LArchiveBase::ReadVersionL(int own, int min, int& version) {
    return ReadVersion(own, min, &version, nullptr, false);
}
bool LArchiveBase::ReadVersionL(int own, int min, int& version, int& compatibility) {
    return ReadVersion(own, min, &version, &compatibility, false);
}
