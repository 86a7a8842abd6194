#pragma once
// The file archive. Its class and operations exist, but this build reaches
// no file: nothing opens, reads return nothing and writes take nothing.

#include "LArchiveBase.h"

class LArchiveFile : public LArchiveBase {
  public:
    enum eOpenType { eRead = 0, eWrite = 3 };

    LArchiveFile();
    LArchiveFile(const unsigned char* path, eOpenType type, bool flag);
    LArchiveFile(void* handle, bool flag1, bool flag2);
    ~LArchiveFile() override;

    int UnbufferedReadRaw(void* destination, int min, int max) override;
    int UnbufferedSkipRaw(int min, int max) override;
    int UnbufferedWriteRaw(const void* source, int n) override;
    bool Close(bool flag) override;
    int GetFileSize() override;
    bool Seekable() override;
    int SeekRel(int delta) override;
    virtual bool Open(const unsigned char* path, eOpenType type, bool flag);
    virtual bool Open(void* handle, bool flag1, bool flag2);

    XAString<unsigned char> ReadFile();
    XAString<unsigned char> ReadFile(const unsigned char* path);
    XHStringA<unsigned char> ReadFileHStringA();
    XHStringA<unsigned char> ReadFileHStringA(const unsigned char* path);

  private:
    XAString<unsigned char> name_;
};
