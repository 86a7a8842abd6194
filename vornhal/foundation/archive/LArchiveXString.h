#pragma once
// The in-memory string archive: its bytes live in a growing string. Opened
// for reading it shares the caller's string; opened for writing it grows its
// own. A 1024-byte block string is the archive's read or write buffer.

#include "LArchiveBase.h"

template <class S> class LArchiveXString;

template <> class LArchiveXString<XAString<unsigned char>> : public LArchiveBase {
  public:
    static constexpr int kBlockSize = 1024;

    LArchiveXString();
    LArchiveXString(const XAString<unsigned char>& text, int n);
    ~LArchiveXString() override;

    bool OpenForWrite(int initialCapacity);
    // The first n bytes of text (all of it when n < 0; never beyond it).
    bool OpenForRead(const XAString<unsigned char>& text, int n);

    int UnbufferedReadRaw(void* destination, int min, int max) override;
    int UnbufferedSkipRaw(int min, int max) override;
    int UnbufferedWriteRaw(const void* source, int n) override;
    bool Close(bool flag) override;
    int GetFileSize() override;
    bool Seekable() override;
    int SeekRel(int delta) override;

    bool ReallocateBlockBuffer(int n);
    bool ReallocateDataBuffer(int n);

    // The content: the first Size() bytes of the data string (after a Flush).
    const XAString<unsigned char>& Data() const { return data_; }
    int Size() const { return size_; }
    int Capacity() const { return data_.length(); }
    int DataPosition() const { return dpos_; }

  private:
    void Release();
    bool ReallocateData(int64_t n);

    XAString<unsigned char> block_;
    unsigned char* blockBytes_ = nullptr;
    XAString<unsigned char> data_;
    const unsigned char* dataBytes_ = nullptr;
    int size_ = 0;
    int dpos_ = 0;
};
