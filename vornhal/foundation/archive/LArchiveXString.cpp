/*
 * Implements the in-memory string archive for byte strings. The block string is handed to the base
 * as its read or write buffer, and the Unbuffered overrides move bytes between the caller and the
 * content string. dpos_ is the position in the content and size_ its used length. While a read
 * buffer holds unread bytes, dpos_ runs that many bytes ahead of the archive position. An Open
 * method sets the archive up and Close releases it.
 */
#include "LArchiveXString.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
const char kReadEof[] = "UnbufferedReadRaw: End of file!";
const char kSkipEof[] = "UnbufferedSkipRaw: End of file!";
const char kBadSeek[] = "LArchiveXString::Invalid seek position!";
// Largest content a string can hold.
constexpr int64_t kMaxContent = INT32_MAX - 1;
} // namespace

using LArchiveXAString = LArchiveXString<XAString<unsigned char>>;

LArchiveXAString::LArchiveXString() {
    // dataBytes_ must always point into data_, since reads copy from it.
    dataBytes_ = data_.text();
}

LArchiveXAString::LArchiveXString(const XAString<unsigned char>& text, int n) {
    dataBytes_ = data_.text();
    OpenForRead(text, n);
}

LArchiveXAString::~LArchiveXString() = default;

// The base's buffer pointers are left untouched here, so callers detach or reset them around it.
void LArchiveXAString::Release() {
    block_ = XAString<unsigned char>();
    blockBytes_ = nullptr;
    data_ = XAString<unsigned char>();
    dataBytes_ = data_.text();
    size_ = 0;
    dpos_ = 0;
}

bool LArchiveXAString::ReallocateBlockBuffer(int n) {
    XAString<unsigned char> fresh;
    // At least kBlockSize bytes: a request for 100 still gets 1024.
    unsigned char* p = fresh.realloc(std::max(n, kBlockSize));
    if (!p) {
        err.SetErrOutOfMemory();
        return false;
    }
    // An attached block is swapped for the fresh one in the same role, so
    // the archive never keeps pointers into the released block: pending
    // bytes are written first, and unread bytes are read again from the
    // content.
    bool writing = wr_start_ && wr_start_ == blockBytes_;
    bool reading = rd_start_ && rd_start_ == blockBytes_;
    if (writing) SetWriteBuffer(nullptr, 0);
    int position = ArchivePos();
    if (reading) {
        // Rewinds to where the reader stands: dpos_ 3000 with 200 unread becomes 2800, so the new
        // buffer refills from there.
        dpos_ -= ReadDataAvail();
        SetReadBuffer(nullptr, 0);
    }
    block_ = fresh;
    blockBytes_ = p;
    if (writing) SetWriteBuffer(blockBytes_, block_.length());
    if (reading) {
        SetReadBuffer(blockBytes_, block_.length());
        SetArchivePos(position);
    }
    return true;
}

bool LArchiveXAString::ReallocateData(int64_t n) {
    // Clamped to kBlockSize..kMaxContent; a doubled request past INT32_MAX is cut to kMaxContent.
    n = std::max<int64_t>(n, kBlockSize);
    if (n > kMaxContent) n = kMaxContent;
    XAString<unsigned char> fresh;
    // A capacity below the current content is refused and reported as out of memory.
    unsigned char* p = n >= size_ ? fresh.realloc(static_cast<int>(n)) : nullptr;
    if (!p) {
        err.SetErrOutOfMemory();
        return false;
    }
    if (size_ > 0) std::memcpy(p, dataBytes_, static_cast<size_t>(size_));
    // This drops the old string that dataBytes_ pointed into, so the pointer is reset next.
    data_ = fresh;
    dataBytes_ = p;
    return true;
}

bool LArchiveXAString::ReallocateDataBuffer(int n) {
    return ReallocateData(n);
}

bool LArchiveXAString::OpenForWrite(int initialCapacity) {
    ReInit();
    Release();
    if (!ReallocateBlockBuffer(kBlockSize)) return false;
    // A capacity below 1024 becomes 1024.
    if (!ReallocateData(initialCapacity)) return false;
    SetWriteBuffer(blockBytes_, block_.length());
    return true;
}

bool LArchiveXAString::OpenForRead(const XAString<unsigned char>& text, int n) {
    ReInit();
    Release();
    if (!ReallocateBlockBuffer(kBlockSize)) return false;
    data_ = text;
    dataBytes_ = data_.text();
    // A count beyond the text would let reads run past it.
    size_ = n < 0 || n > text.length() ? text.length() : n;
    dpos_ = 0;
    SetReadBuffer(blockBytes_, block_.length());
    return true;
}

int LArchiveXAString::UnbufferedReadRaw(void* destination, int min, int max) {
    // Takes at most what lies between dpos_ and size_, never negative: size_ 100, dpos_ 90, max 32
    // gives 10. Falling short of min sets the error, but the bytes read still count.
    int k = std::max(0, std::min(max, size_ - dpos_));
    if (k > 0) {
        std::memcpy(destination, dataBytes_ + dpos_, static_cast<size_t>(k));
        dpos_ += k;
    }
    if (k < min) err.SetErr(kReadEof, 0);
    return k;
}

int LArchiveXAString::UnbufferedSkipRaw(int min, int max) {
    int k = std::max(0, std::min(max, size_ - dpos_));
    dpos_ += k;
    if (k < min) err.SetErr(kSkipEof, 0);
    return k;
}

int LArchiveXAString::UnbufferedWriteRaw(const void* source, int n) {
    // Zero or negative counts come back unchanged, with nothing written.
    if (n < 1) return n;
    // 64-bit, so dpos_ + n cannot overflow int.
    int64_t end = static_cast<int64_t>(dpos_) + n;
    // A write inside the content overwrites in place; only a write past its end grows size_.
    int64_t newSize = std::max<int64_t>(size_, end);
    if (newSize > kMaxContent) {
        err.SetErrOutOfMemory();
        return 0;
    }
    if (newSize > data_.length()) {
        // Doubling spreads the cost of growth: a 1500-byte content in a 1024-byte string gets 3000
        // bytes.
        if (!ReallocateData(2 * newSize)) return 0;
    } else if (data_.refcnt() > 1 && !ReallocateData(data_.length())) {
        // The content is shared (a caller's text, or a copy taken by the
        // owner): a shared buffer is never written, so write into a copy.
        return 0;
    }
    std::memcpy(data_.data() + dpos_, source, static_cast<size_t>(n));
    size_ = static_cast<int>(newSize);
    dpos_ = static_cast<int>(end);
    return n;
}

bool LArchiveXAString::Close(bool) {
    // Pending writes are flushed before detaching so they reach the content.
    if (wr_start_) {
        Flush();
        SetWriteBuffer(nullptr, 0);
    } else if (rd_start_) {
        SetReadBuffer(nullptr, 0);
    }
    Release();
    SetArchivePos(0);
    // Also false when an earlier error already reached kError.
    return err.level < CError::kError;
}

int LArchiveXAString::GetFileSize() {
    // Buffered bytes are not in size_ until flushed.
    if (wr_start_) Flush();
    return size_;
}

bool LArchiveXAString::Seekable() {
    return true;
}

int LArchiveXAString::SeekRel(int delta) {
    if (delta == 0) return ArchivePos();
    if (wr_start_) Flush();
    int64_t d = delta;
    if (rd_start_) {
        int unread = ReadDataAvail();
        // A forward move within the buffered bytes only skips in the buffer; dpos_ stays put.
        if (delta >= 0 && delta <= unread) {
            SkipRaw(delta, delta);
            return ArchivePos();
        }
        DiscardRead();
        // With dpos_ 3000, 200 unread (reader at 2800) and delta -100, d becomes -300 and the
        // target is 2700.
        d -= unread; // the data position is that far ahead
    }
    int64_t target = dpos_ + d;
    // Out-of-range targets are flagged, but the move still goes to the nearest end.
    int64_t clamped = std::min<int64_t>(std::max<int64_t>(target, 0), size_);
    if (clamped != target) err.SetErr(kBadSeek, 0);
    int moved = static_cast<int>(clamped - dpos_);
    dpos_ = static_cast<int>(clamped);
    SetArchivePos(ArchivePos() + moved);
    return ArchivePos();
}
