#pragma once
// LArchiveBase: the library's buffered big-endian archive over an unbuffered
// transport that a subclass supplies (socket, in-memory string, file).
//
// The read and the write buffer belong to whoever attaches them; the archive
// never allocates, grows or frees them. Failures are recorded in the public
// error record `err` (first error wins); nothing throws.
//
// Byte format of the values (all multi-byte values big-endian, nothing
// aligned or tagged):
//   count    0..253: 1 byte; 254..65535: FE + 16 bits; else FF + 32 bits
//   block    count n, then n bytes (8-bit strings alike, no terminator)
//   wide     count n of 16-bit units; when n > 0 an encoding count (0), then
//            the units
//   version  two counts: version, compatibility

#include "CError.h"
#include "XAString.h"
#include "XHString.h"

#include <cstdint>

// The transport a subclass supplies, in slot order.
class LArchiveImplementationInterface {
  public:
    virtual ~LArchiveImplementationInterface();
    // Stores at least min and at most max bytes; fewer only at the end of the
    // data, at a timeout or on a failure, which the transport records.
    virtual int UnbufferedReadRaw(void* destination, int min, int max) = 0;
    virtual int UnbufferedSkipRaw(int min, int max) = 0;
    virtual int UnbufferedWriteRaw(const void* source, int n) = 0;
    virtual bool Close(bool flag) = 0;
    virtual int GetFileSize() = 0;
    virtual bool Seekable() = 0;
    virtual int SeekRel(int delta) = 0;
};

// An object that stores itself in an archive.
class LArchiveObjectRWInterface {
  public:
    virtual ~LArchiveObjectRWInterface();
    virtual void WriteObject(LArchiveBase& archive) const = 0;
    virtual void ReadObject(LArchiveBase& archive) = 0;
};

class LArchiveBase : protected LArchiveImplementationInterface {
  public:
    // Value readers and writers need buffers of at least this size.
    static constexpr int kMinValueBuffer = 8;
    // Texts whose count comes from the data start with at most this much
    // memory and grow as their bytes arrive.
    static constexpr int kTextChunk = 64 * 1024;

    LArchiveBase();
    ~LArchiveBase() override;
    LArchiveBase(const LArchiveBase&) = delete;
    LArchiveBase& operator=(const LArchiveBase&) = delete;

    // Transport slots, public through the archive.
    int UnbufferedReadRaw(void* destination, int min, int max) override = 0;
    // Default: reads into the read buffer's memory and drops the bytes.
    int UnbufferedSkipRaw(int min, int max) override;
    int UnbufferedWriteRaw(const void* source, int n) override = 0;
    bool Close(bool flag) override = 0;
    int GetFileSize() override;
    bool Seekable() override;
    // Records "LArchiveBase::SeekRel () unsupported!" and stays.
    int SeekRel(int delta) override;

    // --- framework and buffering ---
    void ReInit();
    void Flush();
    void SetReadBuffer(void* buffer, int size);
    void SetWriteBuffer(void* buffer, int size);
    int ReadDataAvail() const { return static_cast<int>(rd_end_ - rd_cur_); }
    const unsigned char* ReadPtr() const { return rd_cur_; }
    int WriteSpaceAvail() const { return static_cast<int>(wr_end_ - wr_cur_); }
    int WriteDataInBuffer() const { return static_cast<int>(wr_cur_ - wr_start_); }
    int ArchivePos() const;
    void SetArchivePos(int position);
    void DiscardRead();
    void DiscardWrite();
    void DiscardAll();
    bool Eof();
    int FillBuffer(int n);
    void WarnIfNotEof();
    int SeekTo(int position);
    int ReadRaw(void* destination, int min, int max);
    int SkipRaw(int min, int max) { return ReadRaw(nullptr, min, max); }
    void WriteRaw(const void* source, int n);
    XAString<unsigned char> ReadRawAString(int n);
    XHStringA<unsigned char> ReadRawHStringA(int n);

    // --- value encodings ---
    void WriteCount(int value);
    int ReadCount();
    void Write(const void* data, int n);
    int Read(void* data, int n);
    int ReadMinMaxStrict(void* data, int min, int max);
    int ReadMinMaxLimit(void* data, int min, int max);
    int ReadCountMinMax(void* data, int count, int min, int max, bool strict);
    void Read(XAString<unsigned char>& text);
    int Read(XAString<unsigned char>& text, int max);
    void SkipNext();

    void WriteUChar(unsigned char v);
    void WriteUShort(unsigned short v);
    void WriteULong(unsigned int v);
    void WriteUInt64(unsigned long long v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    void WriteBool(bool v);
    void WriteBoolean(short v);
    unsigned char ReadUChar();
    unsigned short ReadUShort();
    unsigned int ReadULong();
    unsigned long long ReadUInt64();
    float ReadFloat();
    double ReadDouble();
    bool ReadBool();
    short ReadBoolean();

    void WriteString(const unsigned char* text);
    void WriteString(const unsigned char* text, int n);
    void WriteString(const XAString<unsigned char>& text);
    void WriteString(const XHString<unsigned char>& text);
    void WriteString(const XHStringA<unsigned char>& text);
    int ReadString(unsigned char* buffer, int max);
    int ReadString(XAString<unsigned char>& text, int max);
    int ReadString(XHStringA<unsigned char>& text, int max);
    int ReadString(XHString<unsigned char>& text, int max);

    void WriteString(const unsigned short* text);
    void WriteString(const unsigned short* text, int n);
    void WriteString(const XAString<unsigned short>& text);
    void WriteString(const XHString<unsigned short>& text);
    void WriteString(const XHStringA<unsigned short>& text);
    int ReadString(unsigned short* buffer, int max);
    int ReadString(XAString<unsigned short>& text, int max);
    int ReadString(XHStringA<unsigned short>& text, int max);
    int ReadString(XHString<unsigned short>& text, int max);

    void WriteVersion(int version, int compatibility);
    bool ReadVersionG(int own);
    bool ReadVersionG(int own, int min);
    bool ReadVersionG(int own, int min, int& version);
    bool ReadVersionG(int own, int min, int& version, int& compatibility);
    bool ReadVersionL(int own);
    bool ReadVersionL(int own, int min);
    bool ReadVersionL(int own, int min, int& version);
    bool ReadVersionL(int own, int min, int& version, int& compatibility);

    int VersionG() const { return gver_; }
    int CompatibilityG() const { return gcompat_; }
    int VersionL() const { return lver_; }
    int CompatibilityL() const { return lcompat_; }

    // Every failure of the archive, its transport and its decoders.
    CError err;

  protected:
    // Bytes that a text reader collected; the memory grows as bytes arrive.
    struct GrownBytes {
        unsigned char* bytes = nullptr;
        int64_t length = 0;
        bool outOfMemory = false;
        GrownBytes() = default;
        GrownBytes(const GrownBytes&) = delete;
        GrownBytes& operator=(const GrownBytes&) = delete;
        ~GrownBytes();
    };
    // Reads keep bytes (stopping at a shortfall of the transport), then
    // skips skip more unless the transport fell short.
    void ReadGrowing(int64_t keep, int64_t skip, GrownBytes& out);
    // Skips n bytes, n possibly beyond the int range.
    void SkipLong(int64_t n);
    // Makes k unread bytes available for a value reader; false when the
    // transport could not deliver them.
    bool Need(int k);
    // Room for k bytes in the write buffer (the flush rule).
    unsigned char* Room(int k);

    void AddPosition(int r) {
        if (r > 0) pos_ += r;
    }

    unsigned char* rd_start_ = nullptr;
    int rd_size_ = 0;
    unsigned char* rd_cur_ = nullptr;
    unsigned char* rd_end_ = nullptr;
    unsigned char* wr_start_ = nullptr;
    int wr_size_ = 0;
    unsigned char* wr_cur_ = nullptr;
    unsigned char* wr_end_ = nullptr;
    // Bytes moved through the transport; 64-bit so a long session cannot
    // overflow it. ArchivePos reports it in the exported int.
    int64_t pos_ = 0;
    int gver_ = 0, gcompat_ = 0, lver_ = 0, lcompat_ = 0;

  private:
    bool ReadVersion(int own, int min, int* version, int* compatibility, bool global);
    bool WideCountFits(int n, const char* badCountText);
    template <class S> S ReadRawText(int n, const char* oomText);
    // Moves the unread bytes to the start of the read buffer and reads more
    // behind them: enough for wanted unread bytes as far as the buffer
    // holds, at most what fills it. Returns the unread bytes.
    int Refill(int wanted);
    // Reads a block of count bytes, keeping at most max of them in text and
    // moving past the rest; records oomText when memory runs out. The bytes
    // kept (0 on failure).
    template <class S> int ReadText8(S& text, int count, int max, const char* oomText);
    template <class S>
    int ReadText16(S& text, int max, const char* badEncoding, const char* badCount,
                   const char* oomText);
};
