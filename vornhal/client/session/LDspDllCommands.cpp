// The remote commands of a session: one operation per command code.
//
// Pattern: argument checks (nothing is written when one fails), Count code,
// Count T for the commands that carry it, the request fields, then
// FlushSendAndReadResponse; the result fields follow through ReplyReader and
// CheckErrorAndArchive decides whether the outputs are cleared. A command
// with outputs to clear lets a refused BeginRequest fall through to that
// check (its record then holds the error), so a session that had already
// failed clears them too.
#include "LDspDllConnection.h"

#include "ArchiveArrayS.h"
#include "CodePage.h"
#include "ReplyReader.h"

#include <cstdint>
#include <cstring>

namespace {

// Command codes.
enum Code : int {
    kNop = 0,
    kExeCmd = 1,
    kReboot = 2,
    kSetScriptTime = 3,
    kGetScriptTime = 4,
    kPlay = 5,
    kStop = 6,
    kGetDspVersion = 7,
    kSetGlobalValues = 8,
    kPeditNop = 9,
    kSetGlobalText = 10,
    kQueryValue = 11,
    // Chosen instead of kQueryValue when the caller asks for a text: the request then starts with
    // an extra Count 1, and the reply ends with a String.
    kQueryValueText = 13,
    kLockDsp = 15,
    kLoadAni = 17,
    kGetObjNames = 19,
    kGetPics = 20,
    kGetAnis = 21,
    kSetPics = 22,
    kDeletePics = 23,
    kWriteFile = 24,
    kSetFaderValues = 25,
    kGetFaderValues = 26,
    kSetSharedVars = 27,
    kGetSharedVars = 28,
    kGoto = 29,
    kSetFaderButtons = 30,
    kGetFaderButtons = 31,
    kGetGlobalValues = 32,
    kSetDmxOut = 33,
    kGetStatus = 35,
    kQueryStatus = 101,
    kSetMode = 102,
    kQueryEntries = 103,
    kQueryEntryName = 104,
    kGenerateTimeScript = 105,
    kStartTimeScript = 106,
    kStopTimeScript = 107,
    kSetEditPosition = 108,
    kSaveBoot = 109,
    kLoadBoot = 110,
    kDspMapping = 111,
    kSaveEntry = 112,
    kLoadEntry = 113,
};

// Commands without T wait 1000 ticks for the reply record (T = 0); the boot
// and entry commands wait 30000 + 1000 without sending it.
constexpr long kNoTimeout = 0;
constexpr long kLongTimeout = 30000;

// Ranges of the argument checks.
constexpr int64_t kLastFader = 63;
// Indices 0 to this value are allowed, so one call can ask for up to 1000001 doubles in the
// caller's array.
constexpr int64_t kLastGlobalValue = 1000000;
constexpr int64_t kLastDmxChannel = 255;

// Fader buttons: 64 bits in four 16-bit words.
constexpr int kButtonWords = 4;
// Four words of sixteen bits hold the 64 buttons of faders 0 to kLastFader.
constexpr int kBitsPerWord = 16;

// Bank and index fields: values not below these are sent as these.
constexpr unsigned kBankNone = 255;
constexpr unsigned kIndexNone = 65535;
// The index command 113 sends for one above 65535.
constexpr unsigned kLoadEntryIndexNone = 0xEEEE;

// Entry names: bytes kept of the reply's name.
constexpr int kEntryNameKeep = 1000;

// Texts with a 16-bit length field.
constexpr int64_t kMaxText16 = 0xFFFF;

// The controller's zero, sent when values are missing.
constexpr unsigned kZeroExponent = 32768;

constexpr char kInvalidParameter[] = "Invalid parameter!";

// Returned before BeginRequest, so no byte reaches the archive and the session stays connected.
// The client's RetryCmd then sees a live session and returns the error without a second attempt.
CError InvalidParameter() {
    return CError::CreateErr(kInvalidParameter, 0);
}

// first .. first + count - 1 within 0 .. last, count at least 1; the sum in
// 64 bits so that no overflow can pass the check.
bool RangeOk(int first, int count, int64_t last) {
    // With last 63: first 60 and count 4 give end 63 and pass, while count 5 gives end 64 and is
    // refused. first 1 with count 2147483647 gives end 2147483647 in 64 bits and is refused, where
    // an int sum would overflow.
    const int64_t end = static_cast<int64_t>(first) + count - 1;
    return count >= 1 && first >= 0 && first <= last && end >= 0 && end <= last;
}

unsigned char BankByte(int bank) {
    // Cast to unsigned first, so a negative bank turns huge and is sent as 255: bank -1 becomes
    // 0xFFFFFFFF, which is above 255.
    const unsigned b = static_cast<unsigned>(bank);
    return static_cast<unsigned char>(b < kBankNone ? b : kBankNone);
}

unsigned short IndexWord(int index) {
    // Same rule as BankByte: index -1 and index 70000 both go out as 65535.
    const unsigned i = static_cast<unsigned>(index);
    return static_cast<unsigned short>(i < kIndexNone ? i : kIndexNone);
}

int64_t TextLength(const unsigned char* text) {
    // A null text counts as length 0, so Text16Fits accepts it and WriteText16 sends just a zero
    // length.
    return text ? static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(text))) : 0;
}

// The reply's count values, each taken by read, once the command succeeded
// so far; all count of them zero when it failed (a refused BeginRequest
// included: e then holds the session's error).
template <class T, class Read>
void ReadRangeOrZero(LDspDllConnectionToServer& session, CError& e, T* values, int count,
                     Read read) {
    if (!e.IsError()) {
        ReplyReader in(session.archive);
        for (int i = 0; i < count; ++i)
            values[i] = read(in);
    }
    if (session.CheckErrorAndArchive(e))
        for (int i = 0; i < count; ++i)
            values[i] = T();
}

// UShort length, then the bytes; the caller checked the length.
void WriteText16(LArchiveBase& archive, const unsigned char* text, int64_t n) {
    archive.WriteUShort(static_cast<unsigned short>(n));
    if (n > 0) archive.WriteRaw(text, static_cast<int>(n));
}

unsigned int Low32(long v) {
    // Keeps the low 32 bits whatever the width of long: -1 goes out as 0xFFFFFFFF, and with a
    // 64-bit long 0x100000005 goes out as 5.
    return static_cast<unsigned int>(static_cast<unsigned long>(v));
}

} // namespace

// --- 0 .. 10 ---

CError LDspDllConnectionToServer::CmdNop() {
    CError e;
    // Refused by BeginRequest, the command returns its error at once, having no outputs to clear.
    if (!BeginRequest(e, kNop)) return e;
    return FlushSendAndReadResponse(kNoTimeout, false);
}

CError LDspDllConnectionToServer::CmdExeCmd(const unsigned char* command, long t) {
    CError e;
    if (!BeginRequest(e, kExeCmd, t)) return e;
    archive.WriteString(command);
    return FlushSendAndReadResponse(t, false);
}

CError LDspDllConnectionToServer::CmdReboot(const unsigned char* text, long t) {
    CError e;
    if (!BeginRequest(e, kReboot, t)) return e;
    archive.WriteString(text);
    return FlushSendAndReadResponse(t, false);
}

CError LDspDllConnectionToServer::CmdSetScriptTime(long time, long t) {
    CError e;
    if (!BeginRequest(e, kSetScriptTime, t)) return e;
    archive.WriteULong(Low32(time));
    return FlushSendAndReadResponse(t, false);
}

CError LDspDllConnectionToServer::CmdGetScriptTime(long& time, long t) {
    CError e;
    if (BeginRequest(e, kGetScriptTime, t)) {
        e = FlushSendAndReadResponse(t, false);
        ReplyReader in(archive);
        // time is set from the reply before the error check, which may then overwrite it with 0,
        // also after a refused BeginRequest. The client sets -1 beforehand, so -1 survives only
        // when no session was current.
        time = in.ULong();
    }
    if (CheckErrorAndArchive(e)) time = 0;
    return e;
}

CError LDspDllConnectionToServer::CmdPlay(long time, long t) {
    CError e;
    if (!BeginRequest(e, kPlay, t)) return e;
    archive.WriteULong(Low32(time));
    return FlushSendAndReadResponse(t, false);
}

CError LDspDllConnectionToServer::CmdStop(long t) {
    CError e;
    if (!BeginRequest(e, kStop, t)) return e;
    return FlushSendAndReadResponse(t, false);
}

CError LDspDllConnectionToServer::CmdGetDspVersion(XAString<unsigned char>& text, bool flag) {
    CError e;
    if (BeginRequest(e, kGetDspVersion)) {
        archive.WriteBool(flag);
        e = FlushSendAndReadResponse(kNoTimeout, false);
        ReplyReader in(archive);
        in.String(text);
    }
    if (CheckErrorAndArchive(e)) text = XAString<unsigned char>();
    return e;
}

CError LDspDllConnectionToServer::CmdSetGlobalValues(int first, int last, int n,
                                                     const DspFloat* values, bool no_wait, long t) {
    CError e;
    if (!BeginRequest(e, kSetGlobalValues, t)) return e;
    archive.WriteBool(no_wait);
    archive.WriteCount(0);
    archive.WriteCount(first);
    archive.WriteCount(last);
    // Without values one zero stands for them.
    const int m = !values && n > 0 ? 1 : n;
    archive.WriteCount(m);
    if (m > 0) {
        archive.WriteCount(m);
        for (int i = 0; i < m; ++i) {
            const DspFloat v = values ? values[i] : DspFloat(kZeroExponent, 0);
            // Each value goes out as two ULongs, each cut to its low 32 bits by Low32.
            archive.WriteULong(Low32(v.e));
            archive.WriteULong(Low32(v.m));
        }
    }
    return FlushSendAndReadResponse(t, no_wait);
}

CError LDspDllConnectionToServer::CmdPeditNop(bool no_wait, long t) {
    CError e;
    if (!BeginRequest(e, kPeditNop, t)) return e;
    archive.WriteBool(no_wait);
    archive.WriteCount(0);
    return FlushSendAndReadResponse(t, no_wait);
}

CError LDspDllConnectionToServer::CmdSetGlobalText(const XAString<unsigned char>& text1,
                                                   const XAString<unsigned char>& text2,
                                                   const XAString<unsigned char>& text3,
                                                   const XAString<unsigned char>& text4, bool flag,
                                                   long t) {
    CError e;
    if (!BeginRequest(e, kSetGlobalText, t)) return e;
    archive.WriteCount(0);
    archive.WriteString(text1);
    archive.WriteString(text2);
    archive.WriteString(text3);
    archive.WriteString(text4);
    archive.WriteBool(flag);
    return FlushSendAndReadResponse(t, false);
}

// --- 11, 13, 15, 17 ---

CError LDspDllConnectionToServer::CmdQueryValue(const XAString<unsigned char>& name, int a, int b,
                                                int c, int d, int& int_value, double& value,
                                                XAString<unsigned char>* text, long t) {
    CError e;
    if (BeginRequest(e, text ? kQueryValueText : kQueryValue, t)) {
        if (text) archive.WriteCount(1);
        archive.WriteString(name);
        archive.WriteCount(a);
        archive.WriteCount(b);
        archive.WriteCount(c);
        archive.WriteCount(d);
        e = FlushSendAndReadResponse(t, false);
        ReplyReader in(archive);
        // The ULong is cast to int, so a reply of 0xFFFFFFFF reads as -1.
        int_value = static_cast<int>(in.ULong());
        value = in.Double();
        if (text) in.String(*text);
    }
    // On a cleared result the number outputs become 0, and the text becomes empty only when one
    // was passed.
    if (CheckErrorAndArchive(e)) {
        int_value = 0;
        value = 0.0;
        if (text) *text = XAString<unsigned char>();
    }
    return e;
}

CError LDspDllConnectionToServer::CmdLockDsp(long value, bool flag, long count, bool no_wait,
                                             long t) {
    CError e;
    if (!BeginRequest(e, kLockDsp, t)) return e;
    archive.WriteCount(0);
    archive.WriteULong(Low32(value));
    archive.WriteBool(flag);
    archive.WriteCount(static_cast<int>(count));
    archive.WriteBool(no_wait);
    return FlushSendAndReadResponse(t, no_wait);
}

CError LDspDllConnectionToServer::CmdLoadAni(const unsigned char* name,
                                             const unsigned char* catalog,
                                             const XAStringArray* catalogs,
                                             const XAStringArray& pictures, long t) {
    CError e;
    if (!BeginRequest(e, kLoadAni, t)) return e;
    // Catalogs are sent only for a non-null array with storage and at least one element. The
    // leading Count 1 or 0 tells whether that second array follows the pictures, which WriteArrayS
    // always sends, an empty one as Count 0.
    const bool withCatalogs = catalogs && catalogs->first() && catalogs->count() >= 1;
    archive.WriteCount(withCatalogs ? 1 : 0);
    archive.WriteString(name);
    archive.WriteString(catalog);
    WriteArrayS(archive, pictures);
    if (withCatalogs) WriteArrayS(archive, *catalogs);
    archive.WriteBool(false);
    archive.WriteBool(false);
    return FlushSendAndReadResponse(t, false);
}

// --- 19 .. 24: names, pictures, animations, files ---

CError LDspDllConnectionToServer::CmdGetObjNames(int kind, const unsigned char* catalog,
                                                 XAStringArray& names, long t) {
    constexpr int kPictureNames = 1;
    CError e;
    if (BeginRequest(e, kGetObjNames, t)) {
        archive.WriteVersion(0, 0);
        archive.WriteCount(kind);
        // Only kind 1 carries the catalog; any other kind sends just the version and the kind.
        if (kind == kPictureNames) archive.WriteString(catalog);
        e = FlushSendAndReadResponse(t, false);
        // ReadArrayS reports running out of memory in the archive's own record rather than in e,
        // and empties names itself in that case.
        ReadArrayS(archive, names);
    }
    if (CheckErrorAndArchive(e)) names.size_to(0);
    return e;
}

namespace {

// Count n, then n objects, each appended as it arrives. When the array
// cannot grow, "Out of memory!" goes into the command's record and the rest
// is read and dropped, so the session stays in step.
template <class T, class ReadOne>
void ReadObjects(ReplyReader& in, GArray<AMem<T>>& array, CError& e, ReadOne readOne) {
    // Unlike ReadArrayS, a failed object ends the loop at once, and running out of memory goes
    // into the command's e, which the caller then passes to CheckErrorAndArchive.
    const int n = in.Count();
    array.size_to(0);
    const int64_t savedReserve = array.reserve();
    bool outOfMemory = false;
    for (int i = 0; i < n && in.Live(); ++i) {
        AMem<T> object = readOne();
        if (!object) break; // the reader recorded why in the archive
        if (outOfMemory) continue;
        // With n 1000 announced, the append at k 0 picks target 16 and reserve 30, so size_to
        // makes room for 1 + 15 = 16. At k 16 the target is 32. With n 3 the first block holds
        // just 3, so a huge false count costs memory only for objects that arrived.
        if (!AppendArrived(array, object, n)) {
            outOfMemory = true;
            // The partial array is emptied at once; later objects are still read but not kept, so
            // the reply is consumed.
            array.size_to(0);
            e.SetErrOutOfMemory();
        }
    }
    // AppendArrived overwrites the reserve while filling, so the caller's value is put back.
    array.set_reserve(savedReserve);
}

} // namespace

CError LDspDllConnectionToServer::CmdGetPics(const unsigned char* catalog,
                                             const unsigned char* name, PicArray& pics, long t) {
    CError e;
    if (BeginRequest(e, kGetPics, t)) {
        archive.WriteVersion(0, 0);
        archive.WriteString(catalog);
        archive.WriteString(name);
        e = FlushSendAndReadResponse(t, false);
        ReplyReader in(archive);
        ReadObjects(in, pics, e, [&in] { return in.Picture(); });
    }
    if (CheckErrorAndArchive(e)) pics.size_to(0);
    return e;
}

CError LDspDllConnectionToServer::CmdGetAnis(const unsigned char* name, AniArray& anis, long t) {
    CError e;
    if (BeginRequest(e, kGetAnis, t)) {
        archive.WriteVersion(0, 0);
        archive.WriteString(name);
        e = FlushSendAndReadResponse(t, false);
        ReplyReader in(archive);
        ReadObjects(in, anis, e, [&in] { return in.Animation(); });
    }
    if (CheckErrorAndArchive(e)) anis.size_to(0);
    return e;
}

CError LDspDllConnectionToServer::CmdSetPics(const unsigned char* catalog,
                                             const unsigned char* name, const AMem<Pic>* pics,
                                             int n, bool no_wait, long t) {
    // A missing picture would have nothing to write: refused before a byte goes out.
    for (int i = 0; i < n; ++i)
        if (!pics || !pics[i]) return InvalidParameter();
    CError e;
    // With n 0 or less the check loop reads no element, so a null pics passes it; the write loop
    // below reads none either.
    if (!BeginRequest(e, kSetPics, t)) return e;
    archive.WriteVersion(0, 0);
    archive.WriteString(catalog);
    archive.WriteString(name);
    archive.WriteBool(no_wait);
    archive.WriteCount(n);
    for (int i = 0; i < n; ++i)
        pics[i]->WriteObject(archive);
    return FlushSendAndReadResponse(t, no_wait);
}

CError LDspDllConnectionToServer::CmdDeletePics(const unsigned char* catalog,
                                                const unsigned char* name,
                                                const XAString<unsigned char>* names, int n,
                                                bool flag1, bool flag2, long t) {
    // Only a positive n needs names; a negative n is sent as Count 0 with no names after it.
    if (n > 0 && !names) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kDeletePics, t)) return e;
    archive.WriteVersion(0, 0);
    archive.WriteString(catalog);
    archive.WriteString(name);
    archive.WriteCount(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i)
        archive.WriteString(names[i]);
    archive.WriteBool(flag1);
    archive.WriteBool(flag2);
    return FlushSendAndReadResponse(t, false);
}

CError LDspDllConnectionToServer::CmdWriteFile(const unsigned char* path, bool flag,
                                               const XAString<unsigned char>& data, long t) {
    CError e;
    if (!BeginRequest(e, kWriteFile, t)) return e;
    archive.WriteString(path);
    archive.WriteBool(flag);
    archive.WriteString(data);
    return FlushSendAndReadResponse(t, false);
}

// --- 25 .. 35: faders, shared variables, global values, DMX, status ---

CError LDspDllConnectionToServer::CmdSetFaderValues(int first, int count,
                                                    const unsigned short* values) {
    if (!RangeOk(first, count, kLastFader) || !values) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kSetFaderValues)) return e;
    // The range goes out as first and last index, inclusive: first 10 and count 3 send 10 and 12,
    // then three UShorts.
    archive.WriteCount(first);
    archive.WriteCount(first + count - 1);
    for (int i = 0; i < count; ++i)
        archive.WriteUShort(values[i]);
    return FlushSendAndReadResponse(kNoTimeout, false);
}

CError LDspDllConnectionToServer::CmdGetFaderValues(int first, int count, unsigned short* values) {
    if (!RangeOk(first, count, kLastFader) || !values) return InvalidParameter();
    CError e;
    if (BeginRequest(e, kGetFaderValues)) {
        archive.WriteCount(first);
        archive.WriteCount(first + count - 1);
        e = FlushSendAndReadResponse(kNoTimeout, false);
    }
    ReadRangeOrZero(*this, e, values, count, [](ReplyReader& in) { return in.UShort(); });
    return e;
}

CError LDspDllConnectionToServer::CmdSetSharedVars(int first, int count, const float* values,
                                                   long t) {
    // Shared variables use the fader range, 0 to kLastFader.
    if (!RangeOk(first, count, kLastFader) || !values) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kSetSharedVars, t)) return e;
    archive.WriteCount(first);
    archive.WriteCount(first + count - 1);
    for (int i = 0; i < count; ++i)
        archive.WriteFloat(values[i]);
    return FlushSendAndReadResponse(t, false);
}

CError LDspDllConnectionToServer::CmdGetSharedVars(int first, int count, float* values, long t) {
    if (!RangeOk(first, count, kLastFader) || !values) return InvalidParameter();
    CError e;
    if (BeginRequest(e, kGetSharedVars, t)) {
        archive.WriteCount(first);
        archive.WriteCount(first + count - 1);
        e = FlushSendAndReadResponse(t, false);
    }
    ReadRangeOrZero(*this, e, values, count, [](ReplyReader& in) { return in.Float(); });
    return e;
}

CError LDspDllConnectionToServer::CmdGoto(int a, int b, long t) {
    CError e;
    if (!BeginRequest(e, kGoto, t)) return e;
    archive.WriteCount(a);
    archive.WriteCount(b);
    return FlushSendAndReadResponse(t, false);
}

CError LDspDllConnectionToServer::CmdSetFaderButtons(int first, int count, const bool* states) {
    if (!RangeOk(first, count, kLastFader) || !states) return InvalidParameter();
    // value holds the new states, and mask marks which buttons this call sets; all others keep
    // mask 0. Example: first 14 and count 4 set bits 14 and 15 of word 0 and bits 0 and 1 of word
    // 1 in mask.
    unsigned short value[kButtonWords] = {};
    unsigned short mask[kButtonWords] = {};
    for (int i = 0; i < count; ++i) {
        const int b = first + i;
        const unsigned short bit = static_cast<unsigned short>(1u << (b % kBitsPerWord));
        mask[b / kBitsPerWord] |= bit;
        if (states[i]) value[b / kBitsPerWord] |= bit;
    }
    CError e;
    if (!BeginRequest(e, kSetFaderButtons)) return e;
    // All four value and mask pairs are sent, including the untouched words with mask 0.
    archive.WriteCount(kButtonWords);
    for (int k = 0; k < kButtonWords; ++k) {
        archive.WriteUShort(value[k]);
        archive.WriteUShort(mask[k]);
    }
    return FlushSendAndReadResponse(kNoTimeout, false);
}

CError LDspDllConnectionToServer::CmdGetFaderButtons(int first, int count, bool* states) {
    if (!RangeOk(first, count, kLastFader) || !states) return InvalidParameter();
    CError e;
    if (BeginRequest(e, kGetFaderButtons)) {
        // The request has no fields: the reply carries all 64 states, and first and count only
        // choose which are copied out.
        e = FlushSendAndReadResponse(kNoTimeout, false);
        ReplyReader in(archive);
        if (!e.IsError()) {
            // A reply with fewer than four words leaves the rest zero, so their buttons read as
            // false.
            unsigned short words[kButtonWords] = {};
            const int n = in.Count();
            // Words beyond the four are read and dropped; a dead transport ends the loop.
            for (int k = 0; k < n && in.Live(); ++k) {
                const unsigned short w = in.UShort();
                if (k < kButtonWords) words[k] = w;
            }
            for (int i = 0; i < count; ++i) {
                const int b = first + i;
                // Button 17, for example, is bit 1 of words[1].
                states[i] = (words[b / kBitsPerWord] >> (b % kBitsPerWord)) & 1u;
            }
        }
    }
    if (CheckErrorAndArchive(e))
        for (int i = 0; i < count; ++i)
            states[i] = false;
    return e;
}

CError LDspDllConnectionToServer::CmdGetGlobalValues(int first, int count, double* values, long t) {
    if (!RangeOk(first, count, kLastGlobalValue) || !values) return InvalidParameter();
    CError e;
    if (BeginRequest(e, kGetGlobalValues, t)) {
        archive.WriteCount(first);
        archive.WriteCount(first + count - 1);
        e = FlushSendAndReadResponse(t, false);
    }
    ReadRangeOrZero(*this, e, values, count, [](ReplyReader& in) { return in.Double(); });
    return e;
}

CError LDspDllConnectionToServer::CmdSetDmxOut(int first, int count, const unsigned char* values,
                                               long t) {
    // Channels 0 to kLastDmxChannel, one UChar each.
    if (!RangeOk(first, count, kLastDmxChannel) || !values) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kSetDmxOut, t)) return e;
    archive.WriteCount(first);
    archive.WriteCount(first + count - 1);
    for (int i = 0; i < count; ++i)
        archive.WriteUChar(values[i]);
    return FlushSendAndReadResponse(t, false);
}

CError LDspDllConnectionToServer::CmdGetStatus(unsigned short& status, unsigned char& byte1,
                                               unsigned char& byte2, long& long1, long& long2,
                                               long t) {
    CError e;
    // A refused BeginRequest returns here, so unlike the reading commands above, the outputs are
    // left untouched then.
    if (!BeginRequest(e, kGetStatus, t)) return e;
    e = FlushSendAndReadResponse(t, false);
    ReplyReader in(archive);
    if (!e.IsError()) {
        status = in.UShort();
        byte1 = in.UChar();
        byte2 = in.UChar();
        long1 = in.ULong();
        long2 = in.ULong();
        // The reply ends with a UShort length and that many bytes, skipped unread.
        in.Skip(in.UShort());
    }
    CheckErrorAndArchive(e); // the outputs keep what was read
    return e;
}

CError LDspDllConnectionToServer::CmdQueryConfig(
    unsigned short&, long&, XAString<unsigned char>&, unsigned long&, unsigned long&,
    unsigned short&, unsigned long&, unsigned long&, unsigned short&, XAString<unsigned char>&,
    XAString<unsigned char>&, XAString<unsigned char>&, unsigned short&, unsigned short&,
    unsigned short&, unsigned long&, unsigned long&, unsigned long&, unsigned long&, unsigned long&,
    unsigned long&, unsigned long&, unsigned long&, unsigned char&, unsigned char&) {
    // The controller has no such request: nothing is sent, nothing filled in.
    return CError();
}

// --- 101 .. 113: codes without the timeout ---

CError LDspDllConnectionToServer::CmdQueryStatus(unsigned short& status, unsigned char& b1,
                                                 unsigned char& b2, unsigned char& b3,
                                                 unsigned char& b4, unsigned char& b5,
                                                 unsigned char& b6, unsigned char& b7,
                                                 unsigned char& b8, unsigned char& b9,
                                                 unsigned char& b10) {
    CError e;
    if (!BeginRequest(e, kQueryStatus)) return e;
    e = FlushSendAndReadResponse(kNoTimeout, false);
    ReplyReader in(archive);
    // The outputs are taken from the reply in this order whether or not e holds an error, and
    // nothing clears them afterwards.
    status = in.UShort();
    for (unsigned char* b : {&b1, &b2, &b3, &b4, &b5, &b6, &b7, &b8, &b9, &b10})
        *b = in.UChar();
    // The same trailing length and bytes as in the status reply are skipped.
    in.Skip(in.UShort());
    CheckErrorAndArchive(e); // the outputs keep what was read
    return e;
}

CError LDspDllConnectionToServer::CmdSetMode(unsigned short mode) {
    CError e;
    if (!BeginRequest(e, kSetMode)) return e;
    archive.WriteUShort(mode);
    // The mode is followed by its bitwise complement: mode 0x0003 goes out as 0x0003, then 0xFFFC.
    archive.WriteUShort(static_cast<unsigned short>(mode ^ 0xFFFF));
    return FlushSendAndReadResponse(kNoTimeout, false);
}

CError LDspDllConnectionToServer::CmdQueryEntries(int bank, bool* flags, int n) {
    CError e;
    if (!BeginRequest(e, kQueryEntries)) return e;
    archive.WriteUChar(BankByte(bank));
    e = FlushSendAndReadResponse(kNoTimeout, false);
    ReplyReader in(archive);
    // m flags arrive packed eight to a byte, lowest bit first; a new byte is read at i 0, 8, 16
    // and so on. With m 10, two bytes are read and flag 9 is bit 1 of the second. Bytes are read
    // even past n or with flags null, so the reply is consumed.
    const int m = in.UShort();
    unsigned char bits = 0;
    for (int i = 0; i < m; ++i) {
        if (i % 8 == 0) bits = in.UChar();
        if (flags && i < n) flags[i] = (bits >> (i % 8)) & 1u;
    }
    // Flags the reply did not cover, m to n - 1, are set to false.
    if (flags)
        for (int i = m; i < n; ++i)
            flags[i] = false;
    CheckErrorAndArchive(e); // the flags stay as read
    return e;
}

CError LDspDllConnectionToServer::CmdQueryEntryName(int bank, int index,
                                                    XAString<unsigned char>& name) {
    CError e;
    if (!BeginRequest(e, kQueryEntryName)) return e;
    archive.WriteUChar(BankByte(bank));
    archive.WriteUShort(IndexWord(index));
    e = FlushSendAndReadResponse(kNoTimeout, false);
    ReplyReader in(archive);
    // At most kEntryNameKeep bytes are kept and the rest skipped: a length of 1200 keeps 1000 and
    // skips 200. The array has one byte more than can be filled, so a zero always follows the
    // text.
    const int length = in.UShort();
    const int keep = length < kEntryNameKeep ? length : kEntryNameKeep;
    unsigned char text[kEntryNameKeep + 1] = {};
    in.Raw(text, keep);
    in.Skip(length - keep);
    // Each kept byte is mapped through tab_ansi_from_dsp before the string is built.
    for (int i = 0; i < keep; ++i)
        text[i] = tab_ansi_from_dsp[text[i]];
    name = XAString<unsigned char>(text);
    CheckErrorAndArchive(e); // the name stays as read
    return e;
}

CError LDspDllConnectionToServer::CmdGenerateTimeScript(long n, const unsigned long* values) {
    if (n > 0 && !values) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kGenerateTimeScript)) return e;
    // The count and each value go out as their low 32 bits.
    archive.WriteULong(Low32(n));
    for (long i = 0; i < n; ++i)
        archive.WriteULong(static_cast<unsigned int>(values[i]));
    return FlushSendAndReadResponse(kNoTimeout, false);
}

CError LDspDllConnectionToServer::CmdStartTimeScript(long value) {
    CError e;
    if (!BeginRequest(e, kStartTimeScript)) return e;
    archive.WriteULong(Low32(value));
    return FlushSendAndReadResponse(kNoTimeout, false);
}

CError LDspDllConnectionToServer::CmdStopTimeScript() {
    CError e;
    if (!BeginRequest(e, kStopTimeScript)) return e;
    return FlushSendAndReadResponse(kNoTimeout, false);
}

CError LDspDllConnectionToServer::CmdSetEditPosition(long position) {
    CError e;
    if (!BeginRequest(e, kSetEditPosition)) return e;
    archive.WriteULong(Low32(position));
    return FlushSendAndReadResponse(kNoTimeout, false);
}

namespace {

// Boot and entry texts carry a 16-bit length: a longer text cannot be sent.
bool Text16Fits(const unsigned char* text, int64_t& n) {
    // 65535 bytes fit; 65536 are refused.
    n = TextLength(text);
    return n <= kMaxText16;
}

} // namespace

CError LDspDllConnectionToServer::CmdSaveBoot(unsigned long value, const unsigned char* text,
                                              long) {
    int64_t n = 0;
    if (!Text16Fits(text, n)) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kSaveBoot)) return e;
    archive.WriteULong(static_cast<unsigned int>(value));
    WriteText16(archive, text, n);
    // The timeout parameter is unnamed, so the boot and entry commands wait with kLongTimeout
    // whatever the caller passed.
    return FlushSendAndReadResponse(kLongTimeout, false);
}

CError LDspDllConnectionToServer::CmdLoadBoot(unsigned long value, const unsigned char* text,
                                              long) {
    int64_t n = 0;
    if (!Text16Fits(text, n)) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kLoadBoot)) return e;
    archive.WriteULong(static_cast<unsigned int>(value));
    WriteText16(archive, text, n);
    return FlushSendAndReadResponse(kLongTimeout, false);
}

CError LDspDllConnectionToServer::CmdDspMapping(const unsigned char mapping[8]) {
    constexpr int kMappingBytes = 8;
    // Only a null pointer is refused; exactly kMappingBytes bytes are then read from mapping.
    if (!mapping) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kDspMapping)) return e;
    for (int i = 0; i < kMappingBytes; ++i)
        archive.WriteUChar(mapping[i]);
    return FlushSendAndReadResponse(kNoTimeout, false);
}

CError LDspDllConnectionToServer::CmdSaveEntry(int bank, int index, unsigned long value,
                                               const unsigned char* text, long) {
    int64_t n = 0;
    if (!Text16Fits(text, n)) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kSaveEntry)) return e;
    archive.WriteUChar(BankByte(bank));
    archive.WriteUShort(IndexWord(index));
    archive.WriteULong(static_cast<unsigned int>(value));
    WriteText16(archive, text, n);
    return FlushSendAndReadResponse(kLongTimeout, false);
}

CError LDspDllConnectionToServer::CmdLoadEntry(int bank, int index, unsigned long value,
                                               const unsigned char* text, int& result, long) {
    int64_t n = 0;
    if (!Text16Fits(text, n)) return InvalidParameter();
    CError e;
    if (!BeginRequest(e, kLoadEntry)) return e;
    archive.WriteUChar(BankByte(bank));
    const unsigned i = static_cast<unsigned>(index);
    // Unlike IndexWord, 65535 itself goes out unchanged, and anything larger, a negative index
    // included, goes out as kLoadEntryIndexNone: index -1 becomes 0xFFFFFFFF, which is above
    // 65535.
    archive.WriteUShort(static_cast<unsigned short>(i <= kIndexNone ? i : kLoadEntryIndexNone));
    archive.WriteULong(static_cast<unsigned int>(value));
    WriteText16(archive, text, n);
    e = FlushSendAndReadResponse(kLongTimeout, false);
    ReplyReader in(archive);
    // result is read from the reply whether or not e holds an error.
    result = in.UShort();
    CheckErrorAndArchive(e); // the result stays as read
    return e;
}
