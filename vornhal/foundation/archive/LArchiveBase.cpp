// Archive framework: buffers, refill and flush, raw reads, skips and writes.
#include "LArchiveBase.h"

#include "VxAssert.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
const char kSeekUnsupported[] = "LArchiveBase::SeekRel () unsupported!";
const char kMoreData[] = "Warning: more data in file than expected!\r(created by newer version?)";
const char kOomAString[] = "Out of memory while reading AString!";
const char kOomHStringA[] = "Out of memory while reading HStringA!";
// Scratch for skipping when no read buffer is attached.
constexpr int kSkipScratch = 256;
} // namespace

LArchiveImplementationInterface::~LArchiveImplementationInterface() = default;
LArchiveObjectRWInterface::~LArchiveObjectRWInterface() = default;

LArchiveBase::LArchiveBase() = default;
LArchiveBase::~LArchiveBase() = default;

LArchiveBase::GrownBytes::~GrownBytes() {
    std::free(bytes);
}

// A base archive reports no size and no seeking. Its SeekRel records an error and returns the
// unchanged position.
int LArchiveBase::GetFileSize() {
    return 0;
}

bool LArchiveBase::Seekable() {
    return false;
}

int LArchiveBase::SeekRel(int) {
    err.SetErr(kSeekUnsupported, 0);
    return ArchivePos();
}

int LArchiveBase::UnbufferedSkipRaw(int min, int max) {
    unsigned char scratch[kSkipScratch];
    // The attached read buffer serves as scratch when there is one. From ReadRaw this is reached
    // only after every buffered byte is consumed, so overwriting the buffer loses nothing.
    unsigned char* into = rd_start_ && rd_size_ > 0 ? rd_start_ : scratch;
    int chunk = rd_start_ && rd_size_ > 0 ? rd_size_ : kSkipScratch;
    int skipped = 0;
    // Example with no buffer, min 300 and max 1000: the first round asks for 256 to 256 bytes. If
    // they all arrive, the second round asks for 44 to 256. The loop stops once 300 or more bytes
    // are skipped or a read brings nothing, so the result can fall below min.
    while (skipped < max) {
        int most = std::min(max - skipped, chunk);
        // Never ask for more than the read may bring: a minimum above the
        // maximum would make a transport wait for bytes it must not read.
        int least = std::min(std::max(min - skipped, 0), most);
        int got = UnbufferedReadRaw(into, least, most);
        if (got <= 0) break;
        skipped += got;
        if (skipped >= min) break;
    }
    return skipped;
}

void LArchiveBase::ReInit() {
    // Pending output is flushed before the write buffer is forgotten, or it would be lost. The
    // error record and the version fields are reset as well.
    if (wr_start_ && wr_cur_ > wr_start_) Flush();
    err = CError();
    rd_start_ = rd_cur_ = rd_end_ = nullptr;
    rd_size_ = 0;
    wr_start_ = wr_cur_ = wr_end_ = nullptr;
    wr_size_ = 0;
    pos_ = 0;
    gver_ = gcompat_ = lver_ = lcompat_ = 0;
}

void LArchiveBase::Flush() {
    // The buffer is marked empty first, and the position then advances by whatever count
    // UnbufferedWriteRaw returns.
    int pending = static_cast<int>(wr_cur_ - wr_start_);
    if (pending <= 0) return;
    wr_cur_ = wr_start_;
    AddPosition(UnbufferedWriteRaw(wr_start_, pending));
}

void LArchiveBase::SetReadBuffer(void* buffer, int size) {
    if (!buffer) {
        rd_start_ = rd_cur_ = rd_end_ = nullptr;
        rd_size_ = 0;
        return;
    }
    VX_ASSERT(size >= 0);
    // All three pointers equal start, so nothing counts as unread and the first read refills.
    rd_start_ = rd_cur_ = rd_end_ = static_cast<unsigned char*>(buffer);
    rd_size_ = size;
}

void LArchiveBase::SetWriteBuffer(void* buffer, int size) {
    VX_ASSERT_TEXT(buffer || size == 0, "SetWriteBuffer: null buffer with a size");
    VX_ASSERT(size >= 0);
    // Bytes pending in the old buffer are flushed before the pointers change.
    Flush();
    wr_start_ = wr_cur_ = static_cast<unsigned char*>(buffer);
    wr_size_ = buffer ? size : 0;
    wr_end_ = wr_start_ ? wr_start_ + wr_size_ : nullptr;
}

int LArchiveBase::ArchivePos() const {
    // pos_ counts the bytes the transport has delivered or taken. In read mode the unread buffered
    // bytes are subtracted (pos_ 100 with 30 unread gives 70); in write mode the pending bytes are
    // added.
    if (rd_start_) return static_cast<int>(pos_ - (rd_end_ - rd_cur_));
    return static_cast<int>(pos_ + (wr_cur_ - wr_start_));
}

void LArchiveBase::SetArchivePos(int position) {
    // The inverse of ArchivePos, so ArchivePos returns position right after this call.
    if (rd_start_)
        pos_ = static_cast<int64_t>(position) + (rd_end_ - rd_cur_);
    else if (wr_start_)
        pos_ = static_cast<int64_t>(position) - (wr_cur_ - wr_start_);
    else
        pos_ = position;
}

void LArchiveBase::DiscardRead() {
    // The unread bytes are dropped without touching pos_, so ArchivePos moves forward as if they
    // had been read.
    rd_cur_ = rd_end_ = rd_start_;
}

void LArchiveBase::DiscardWrite() {
    wr_cur_ = wr_start_;
    wr_end_ = wr_start_ ? wr_start_ + wr_size_ : nullptr;
}

void LArchiveBase::DiscardAll() {
    DiscardRead();
    DiscardWrite();
}

int LArchiveBase::Refill(int wanted) {
    const int unread = ReadDataAvail();
    // Unread bytes move to the front so the whole rest of the buffer is free. Example: size 64, 10
    // unread at offset 40, wanted 20. After the move room is 54, and the transport is asked for 10
    // to 54 bytes.
    if (unread > 0 && rd_cur_ != rd_start_)
        std::memmove(rd_start_, rd_cur_, static_cast<size_t>(unread));
    rd_cur_ = rd_start_;
    rd_end_ = rd_start_ + unread;
    const int room = rd_size_ - unread;
    const int least = std::min(std::max(wanted - unread, 0), room);
    const int got = UnbufferedReadRaw(rd_end_, least, room);
    if (got >= 1) {
        pos_ += got;
        rd_end_ += got;
    }
    return ReadDataAvail();
}

bool LArchiveBase::Eof() {
    if (rd_end_ > rd_cur_) return false;
    // Refill(0) asks for a minimum of zero bytes, so end of file is reported when nothing is
    // buffered and nothing arrives.
    return Refill(0) <= 0;
}

int LArchiveBase::FillBuffer(int n) {
    const int unread = ReadDataAvail();
    // Returns at once when enough is already buffered. An empty buffer always refills, even when n
    // is 0.
    if (unread > 0 && unread >= n) return unread;
    return Refill(n);
}

void LArchiveBase::WarnIfNotEof() {
    // This is a warning, not an error, and SetWarn does nothing if the record already holds
    // anything.
    if (ReadDataAvail() <= 0 && Eof()) return;
    err.SetWarn(kMoreData, 0);
}

int LArchiveBase::SeekTo(int position) {
    int here = ArchivePos();
    if (position == here) return position;
    return SeekRel(position - here);
}

int LArchiveBase::ReadRaw(void* destination, int min, int max) {
    // A null destination means skip. Buffered bytes are consumed first, and only the rest goes to
    // UnbufferedSkipRaw. Example: with 10 unread, min 20 and max 50, the buffer is emptied and 10
    // to 40 more bytes are skipped.
    if (!destination) {
        if (max < 0) return 0;
        if (min > max) min = max;
        const int unread = ReadDataAvail();
        if (unread >= max) {
            rd_cur_ += max;
            return max;
        }
        rd_cur_ = rd_end_;
        if (unread >= min) return unread;
        int skipped = UnbufferedSkipRaw(min - unread, max - unread);
        AddPosition(skipped);
        return unread + std::max(skipped, 0);
    }
    if (max <= 0) return 0;
    // min is clamped to max so that no transport is asked for more than the caller can take.
    if (min > max) min = max;
    unsigned char* dest = static_cast<unsigned char*>(destination);
    const int unread = ReadDataAvail();
    int first = std::min(unread, max);
    if (first > 0) {
        std::memcpy(dest, rd_cur_, static_cast<size_t>(first));
        rd_cur_ += first;
    }
    if (first >= min) return first;
    // Here every unread byte has been taken (first = unread < min).
    int got;
    // When the remainder would fill the buffer, it goes straight into dest; this is always the
    // case with no buffer, where rd_size_ is 0. Otherwise Refill fetches at least the missing
    // minimum and the bytes are copied out.
    if (max - unread >= rd_size_) {
        int direct = UnbufferedReadRaw(dest + unread, min - unread, max - unread);
        AddPosition(direct);
        got = unread + std::max(direct, 0);
    } else {
        int take = std::min(max - unread, Refill(min - unread));
        if (take > 0) {
            std::memcpy(dest + unread, rd_cur_, static_cast<size_t>(take));
            rd_cur_ += take;
        }
        got = unread + std::max(take, 0);
    }
    // What never arrived reads as zeros, never as stale memory.
    if (got < min) std::memset(dest + got, 0, static_cast<size_t>(max - got));
    // Example: min and max both 8, 3 bytes buffered and 2 more arriving. got is 5, bytes 5 to 7
    // are zeroed, and 5 is returned.
    return got;
}

void LArchiveBase::WriteRaw(const void* source, int n) {
    if (n <= 0) return;
    const unsigned char* src = static_cast<const unsigned char*>(source);
    const int pending = static_cast<int>(wr_cur_ - wr_start_);
    const int free = static_cast<int>(wr_end_ - wr_cur_);
    // The write goes direct when the buffer is empty and n fills it, or when the overflow beyond
    // the free space would itself fill a buffer. Pending bytes are flushed first to keep the
    // order. With no buffer (wr_size_ 0) every write goes direct.
    if ((pending == 0 && n >= wr_size_) || n - free >= wr_size_) {
        if (pending > 0) Flush();
        AddPosition(UnbufferedWriteRaw(src, n));
        return;
    }
    if (free >= n) {
        std::memcpy(wr_cur_, src, static_cast<size_t>(n));
        wr_cur_ += n;
        return;
    }
    // Example: size 64, 50 pending, n 40. 14 bytes top up the buffer, the buffer is flushed, and
    // the other 26 start the next one. The rest always fits because reaching this point requires n
    // - free to be below wr_size_.
    if (free > 0) {
        std::memcpy(wr_cur_, src, static_cast<size_t>(free));
        wr_cur_ += free;
    }
    Flush();
    std::memcpy(wr_cur_, src + free, static_cast<size_t>(n - free));
    wr_cur_ += n - free;
}

void LArchiveBase::SkipLong(int64_t n) {
    while (n > 0) {
        // SkipRaw takes an int, so larger skips go in INT_MAX steps, and a short step ends the
        // loop.
        int step = static_cast<int>(std::min<int64_t>(n, INT_MAX));
        if (SkipRaw(step, step) < step) return; // the transport has recorded why
        n -= step;
    }
}

void LArchiveBase::ReadGrowing(int64_t keep, int64_t skip, GrownBytes& out) {
    int64_t capacity = 0;
    while (out.length < keep) {
        if (out.length == capacity) {
            // Capacity starts at kTextChunk, or at keep if that is smaller, and then doubles,
            // capped at keep. A large claimed length therefore gets memory only as its bytes
            // arrive: one chunk, then 2, then 4 and so on.
            int64_t next = capacity == 0 ? std::min<int64_t>(keep, kTextChunk)
                                         : std::min<int64_t>(keep, capacity * 2);
            void* grown = std::realloc(out.bytes, static_cast<size_t>(next));
            if (!grown) {
                out.outOfMemory = true;
                // Keep the stream in step: move past the rest of the block.
                SkipLong(keep - out.length + skip);
                return;
            }
            out.bytes = static_cast<unsigned char*>(grown);
            capacity = next;
        }
        int want = static_cast<int>(std::min<int64_t>(capacity - out.length, INT_MAX));
        int got = ReadRaw(out.bytes + out.length, want, want);
        out.length += std::max(got, 0);
        if (got < want) return; // the transport fell short and recorded why
    }
    SkipLong(skip);
}

template <class S> S LArchiveBase::ReadRawText(int n, const char* oomText) {
    S text;
    // Nothing is read for a length of zero or less, or once the archive holds an error, the same
    // rule ReplyReader keeps.
    if (n <= 0 || err.level >= CError::kError) return text;
    GrownBytes got;
    ReadGrowing(n, 0, got);
    if (got.outOfMemory) {
        err.SetErr(oomText, 0);
        return text;
    }
    // A short read that recorded an error returns an empty string rather than a partial one.
    if (err.level >= CError::kError) return text;
    unsigned char* into = text.realloc(static_cast<int>(got.length));
    if (!into) {
        err.SetErr(oomText, 0);
        return text;
    }
    std::memcpy(into, got.bytes, static_cast<size_t>(got.length));
    return text;
}

XAString<unsigned char> LArchiveBase::ReadRawAString(int n) {
    return ReadRawText<XAString<unsigned char>>(n, kOomAString);
}

XHStringA<unsigned char> LArchiveBase::ReadRawHStringA(int n) {
    return ReadRawText<XHStringA<unsigned char>>(n, kOomHStringA);
}
