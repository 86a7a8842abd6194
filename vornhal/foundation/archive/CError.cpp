/*
 * Implements the precedence rules of CError and its archive form. The setters never lower a
 * record: only an empty record takes a warning, and only a record holding at most a warning takes
 * an error. A filesystem error keeps just its code. Its text is formatted from that code whenever
 * it is read back, and when it is written with withFsText set. Read accepts only levels 0 to 3,
 * and for any other level it also marks the archive itself as failed.
 */
#include "CError.h"

#include "LArchiveBase.h"
#include "MLString.h"
#include "XAStringForm.h"

#include <cerrno>

namespace {

const char kOutOfMemory[] = "Out of memory!";
const char kFsErrorText[] = "Filesystem error (%d)!";
const char kWriteInvalid[] = "CError::Write () invalid!";
const char kReadInvalid[] = "CError::Read () invalid!";

XAString<unsigned char> fsText(long code) {
    return xastring_form(kFsErrorText, code);
}

} // namespace

CError::~CError() = default;

void CError::SetWarn(const unsigned char* text, long c) {
    if (level != kNone) return;
    message = text;
    code = c;
    level = kWarning;
}

void CError::SetErr(const unsigned char* text, long c) {
    if (level >= kError) return;
    message = text;
    code = c;
    level = kError;
}

void CError::SetFsErr(long c) {
    if (level >= kError) return;
    // The message is cleared so that GetErr, GetErrWarn and Write format the text from the code.
    message = XAString<unsigned char>();
    code = c;
    level = kFsError;
}

void CError::SetErrOutOfMemory() {
    SetErr(kOutOfMemory, 0);
}

void CError::Set(const CError& other) {
    if (&other == this) return;
    if (level >= kError) return;
    // Example: if this holds a warning and other holds a different warning, nothing changes. If
    // other holds a filesystem error, it is taken over whole.
    if (level == kWarning && other.level < kError) return;
    level = other.level;
    code = other.code;
    message = other.message;
}

XAString<unsigned char> CError::GetWarn() const {
    return level == kWarning ? message : XAString<unsigned char>();
}

XAString<unsigned char> CError::GetErr() const {
    if (level < kError) return XAString<unsigned char>();
    // For example, a filesystem error with code 2 and no message reads as Filesystem error (2)!.
    if (level == kFsError && message.empty()) return fsText(code);
    return message;
}

XAString<unsigned char> CError::GetErrWarn() const {
    if (level == kNone) return XAString<unsigned char>();
    if (level == kFsError && message.empty()) return fsText(code);
    return message;
}

void CError::ChangeDsp2Host() {
    message = message.ConvertDsp2Ansi();
}

void CError::ChangeHost2Dsp() {
    message = message.ConvertAnsi2Dsp();
}

void CError::StripSpecials() {
    if (message.empty()) return;
    // out is the scratch buffer that mlstring_strip_specials writes into, and its result is
    // assigned back to message.
    unsigned char out[kFormMaxText + 1];
    message = mlstring_strip_specials(message.text(), out);
}

void CError::Write(LArchiveBase& archive, short withFsText) const {
    uint32_t lv = level;
    XAString<unsigned char> text = message;
    // Formatted text is added only for a filesystem error with no message, and only when
    // withFsText is nonzero. A level above 3 goes out as a plain error with a fixed text, a level
    // that Read accepts.
    if (lv == kFsError && withFsText && text.empty()) {
        text = fsText(code);
    } else if (lv > kFsError) {
        lv = kError;
        text = reinterpret_cast<const unsigned char*>(kWriteInvalid);
    }
    archive.WriteCount(static_cast<int>(lv));
    // A level 0 record is just the single count, and Read also stops after it.
    if (lv == kNone) return;
    archive.WriteCount(static_cast<int>(static_cast<uint32_t>(code)));
    archive.WriteString(text);
}

void CError::Read(LArchiveBase& archive) {
    int n = archive.ReadCount();
    // Levels 1 to 3 carry a code and a message, matching Write.
    if (n >= 1 && n <= 3) {
        level = static_cast<uint32_t>(n);
        code = archive.ReadCount();
        archive.ReadString(message, 0x7fffffff);
    } else if (n == 0) {
        level = kNone;
        code = 0;
        message = XAString<unsigned char>();
    } else {
        // An invalid level: nothing further of the record can be trusted.
        level = kError;
        message = reinterpret_cast<const unsigned char*>(kReadInvalid);
        // Setting the archive's own error to level 2 makes readers that test its level, such as
        // ReplyReader, stop reading.
        archive.err.SetErr(kReadInvalid, 0);
    }
}

CError CError::CreateWarn(const unsigned char* text, long c) {
    CError e;
    e.SetWarn(text, c);
    return e;
}

CError CError::CreateErr(const unsigned char* text, long c) {
    CError e;
    e.SetErr(text, c);
    return e;
}

CError CError::CreateFsErr(long c) {
    CError e;
    e.SetFsErr(c);
    return e;
}

CError CError::CreateErrorOutOfMemory() {
    CError e;
    e.SetErrOutOfMemory();
    return e;
}

void CError::SetByWin32LastError(unsigned int error) {
    SetFsErr(static_cast<long>(error));
}

void CError::SetByWin32LastError() {
    SetByWin32LastError(static_cast<unsigned int>(errno));
}

CError CError::CreateByWin32LastError(unsigned int error) {
    CError e;
    e.SetByWin32LastError(error);
    return e;
}

CError CError::CreateByWin32LastError() {
    CError e;
    e.SetByWin32LastError();
    return e;
}
