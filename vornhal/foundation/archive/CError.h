#pragma once
// CError: the library's error record: a level, a numeric code and a message
// in the controller code page. The first error wins and a warning never
// replaces an error, so the message that reaches the host is the one of the
// first failure on its road.

#include "XAString.h"

#include <cstdint>

class LArchiveBase;

class CError {
  public:
    // Levels.
    static constexpr uint32_t kNone = 0;
    static constexpr uint32_t kWarning = 1;
    static constexpr uint32_t kError = 2;
    static constexpr uint32_t kFsError = 3;

    CError() = default;
    CError(const CError&) = default;
    CError& operator=(const CError&) = default;
    virtual ~CError();

    // Only while the level is 0.
    void SetWarn(const unsigned char* text, long code);
    // Only while the level is below 2 (also for the next two).
    void SetErr(const unsigned char* text, long code);
    void SetFsErr(long code);
    void SetErrOutOfMemory();
    // Takes over other unless this holds an error, or holds a warning while
    // other holds none.
    void Set(const CError& other);

    void SetWarn(const char* text, long code) { SetWarn(u8text(text), code); }
    void SetErr(const char* text, long code) { SetErr(u8text(text), code); }

    XAString<unsigned char> GetWarn() const;
    XAString<unsigned char> GetErr() const;
    XAString<unsigned char> GetErrWarn() const;

    void ChangeDsp2Host();
    void ChangeHost2Dsp();
    void ChangeAnsi2Host() {}
    void ChangeHost2Ansi() {}
    // Reduces a marked-up message to one plain line.
    void StripSpecials();

    // Archive form: level as a count; unless 0, the code's low 32 bits as a
    // count and the message as a counted string.
    void Write(LArchiveBase& archive, short fsText) const;
    void Read(LArchiveBase& archive);

    static CError CreateWarn(const unsigned char* text, long code);
    static CError CreateErr(const unsigned char* text, long code);
    static CError CreateFsErr(long code);
    static CError CreateErrorOutOfMemory();
    static CError CreateWarn(const char* text, long code) { return CreateWarn(u8text(text), code); }
    static CError CreateErr(const char* text, long code) { return CreateErr(u8text(text), code); }

    // Host error numbers become filesystem errors with that number as the
    // code (the calling thread's errno when none is given).
    void SetByWin32LastError(unsigned int error);
    void SetByWin32LastError();
    static CError CreateByWin32LastError(unsigned int error);
    static CError CreateByWin32LastError();

    bool IsError() const { return level >= kError; }

    uint32_t level = kNone;
    long code = 0;
    XAString<unsigned char> message;

  private:
    static const unsigned char* u8text(const char* t) {
        return reinterpret_cast<const unsigned char*>(t);
    }
};
