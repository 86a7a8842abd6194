/*
 * Routes every public call to a pooled connection for one controller address, under the single
 * lock member. SetServer decides which session is current: the old one moves to the front of the
 * idle list or is dropped. It also allocates the shared buffer that each new session is given.
 * Each command wrapper goes through Run: BeginCmd clears the record, a lambda runs the session's
 * command with its timeout, Take copies the result in, and RetryCmd decides whether a replacement
 * session runs the lambda once more.
 */
#include "LDspDllClient.h"

#include "XAStringForm.h"

namespace {

// The record's message whenever current is empty: before the first SetServer, after a set-up that
// could not allocate its session, and after CloseAllConnectionsAndReleaseAllBuffers.
const char* const kNoConnection = "No current connection";

} // namespace

LDspDllClient::LDspDllClient() {
    lock.Init();
}

// Members go in reverse order: the idle sessions, the current one, the
// record, the buffer, and the lock last.
LDspDllClient::~LDspDllClient() = default;

// Run calls this after every attempt, so after a retry the record describes only the second
// attempt.
void LDspDllClient::Take(const CError& e) {
    error.level = e.level;
    error.code = e.code;
    error.message = e.message;
}

CError LDspDllClient::SetServer(unsigned int addr, long timeout) {
    SemLock hold(lock);
    error = CError();
    // The timeout is stored before anything can fail, so it is kept even when no session can be
    // made.
    cmd_timeout = timeout;
    // Allocated only while empty: on the first call and after
    // CloseAllConnectionsAndReleaseAllBuffers released it.
    if (!buffer) buffer.newa(Session::kBufferSize);

    // A session is chosen anew when there is none, when the address differs, or when the current
    // one reached error level. Calling again with the same address keeps a healthy session with no
    // traffic but replaces one that failed.
    if (!current || current->address != addr || current->archive.err.level >= CError::kError) {
        SessionRef chosen;
        // Searched front to back, so of two idle sessions to one address the more recently used is
        // taken. It leaves the list before the old current session is added.
        for (GListItor<Session> it(idle); it; ++it) {
            if (it->address != addr) continue;
            chosen = it.Current();
            idle.Remove(it);
            break;
        }
        // With no idle match a session is set up with the shared buffer; if that allocation fails,
        // current ends up empty below.
        if (!chosen) {
            chosen = Session::New(addr, buffer);
            if (!chosen) error.SetErrOutOfMemory();
        }
        // A session with an error never goes idle: it is dropped here.
        if (current && current->archive.err.level <= CError::kWarning) {
            // Added at the front to keep most-recently-used order; with kMaxIdleSessions 10, an
            // eleventh entry makes the loop drop the last one.
            idle.AddFirst(current);
            while (idle.count() > kMaxIdleSessions)
                idle.RemLast();
        }
        current = std::move(chosen);
    }
    // For example, a new session whose set-up failed: it stays current, so the next SetServer to
    // this address tries again at the check above.
    if (current && current->archive.err.level >= CError::kError) Take(current->archive.err);
    return error;
}

// A timeout below kMinCmdTimeout, such as 50 against 100, is refused with a message naming both
// numbers, and cmd_timeout keeps its value.
CError LDspDllClient::SetCmdTimeout(long t) {
    SemLock hold(lock);
    error = CError();
    retry_budget = 1;
    if (!current)
        error.SetErr(kNoConnection, 0);
    else if (t >= kMinCmdTimeout)
        cmd_timeout = t;
    else
        error.SetErr(
            xastring_form("Invalid SetCmdTimeout (%d) (min = %d)", t, kMinCmdTimeout).text(), 0);
    return error;
}

CError LDspDllClient::GetCmdTimeout(long& t) {
    SemLock hold(lock);
    // Written before any check, so the caller always gets a value; cmd_timeout outlives
    // CloseAllConnectionsAndReleaseAllBuffers but is reported only while a session is current.
    t = kDefaultCmdTimeout;
    error = CError();
    retry_budget = 1;
    if (current)
        t = cmd_timeout;
    else
        error.SetErr(kNoConnection, 0);
    return error;
}

CError LDspDllClient::Flush() {
    SemLock hold(lock);
    error = CError();
    retry_budget = 1;
    // The session is called directly rather than through Run, so a dead session is neither
    // replaced nor retried here.
    if (!current)
        error.SetErr(kNoConnection, 0);
    else
        Take(current->Flush());
    return error;
}

void LDspDllClient::CloseAllConnectionsAndReleaseAllBuffers() {
    SemLock hold(lock);
    // The sessions go first, current and then every idle one, popped from the back until RemLast
    // reports none left. The buffer they were made with is released only after all of them.
    current.release();
    while (idle.RemLast()) {
    }
    buffer.release();
    error = CError();
}

// short stands for a bool: -1 with a current session, 0 without. On 0, Run calls no command and
// the no-connection message stays in the record.
short LDspDllClient::BeginCmd() {
    error = CError();
    retry_budget = 1;
    if (current) return -1;
    error.SetErr(kNoConnection, 0);
    return 0;
}

short LDspDllClient::RetryCmd() {
    // Refused by the controller, or by an argument check on a live session.
    if (error.level < CError::kError || current->connected) return 0;
    // Trace: the first attempt dies, budget 1 becomes 0, a new session runs the second attempt; if
    // that dies too, budget 0 ends here, with the session's own transport error replacing the
    // record.
    if (retry_budget < 1) {
        Take(current->archive.err);
        return 0;
    }
    --retry_budget;
    // Address 0 or a failed allocation ends the retry, with the record keeping the command's
    // error.
    if (current->address == 0) return 0;
    SessionRef fresh = Session::New(current->address, buffer);
    if (!fresh) return 0;
    // The dead session is let go, never made idle.
    current = std::move(fresh);
    // Only a set-up below error level earns the second attempt. A failed one stays current with
    // its error in the record.
    if (current->archive.err.level < CError::kError) return -1;
    Take(current->archive.err);
    return 0;
}

// The lambda gets *current afresh on each pass, so after RetryCmd swapped sessions the second
// attempt runs on the new one. The lock is held across both attempts and the reconnect.
template <class Command> CError LDspDllClient::Run(Command&& command) {
    SemLock hold(lock);
    if (!BeginCmd()) return error;
    do
        Take(command(*current));
    while (RetryCmd());
    return error;
}

// Each command hands the session the timeout it waits with: the command
// timeout for those that carry T, 0 for those that carry none, the store
// wait for the boot and entry commands.

CError LDspDllClient::CmdNop() {
    return Run([&](Session& s) { return s.CmdNop(); });
}

CError LDspDllClient::CmdGetDspVersion(XAString<unsigned char>& text, bool flag) {
    // Emptied before Run, so the caller also gets an empty text when BeginCmd finds no session and
    // the lambda never runs.
    text = XAString<unsigned char>();
    return Run([&](Session& s) { return s.CmdGetDspVersion(text, flag); });
}

CError LDspDllClient::CmdPeditNop(bool no_wait) {
    return Run([&](Session& s) { return s.CmdPeditNop(no_wait, cmd_timeout); });
}

CError LDspDllClient::CmdExeCmd(const unsigned char* command) {
    return Run([&](Session& s) { return s.CmdExeCmd(command, cmd_timeout); });
}

CError LDspDllClient::CmdReboot(const unsigned char* text) {
    return Run([&](Session& s) { return s.CmdReboot(text, cmd_timeout); });
}

CError LDspDllClient::CmdGetScriptTime(long& time) {
    time = -1;
    return Run([&](Session& s) { return s.CmdGetScriptTime(time, cmd_timeout); });
}

CError LDspDllClient::CmdSetScriptTime(long time) {
    return Run([&](Session& s) { return s.CmdSetScriptTime(time, cmd_timeout); });
}

CError LDspDllClient::CmdPlay(long time) {
    return Run([&](Session& s) { return s.CmdPlay(time, cmd_timeout); });
}

CError LDspDllClient::CmdStop() {
    return Run([&](Session& s) { return s.CmdStop(cmd_timeout); });
}

CError LDspDllClient::CmdSetGlobalValues(int first, int last, int n, const DspFloat* values,
                                         bool no_wait) {
    return Run([&](Session& s) {
        return s.CmdSetGlobalValues(first, last, n, values, no_wait, cmd_timeout);
    });
}

CError LDspDllClient::CmdSetGlobalText(const XAString<unsigned char>& text1,
                                       const XAString<unsigned char>& text2,
                                       const XAString<unsigned char>& text3,
                                       const XAString<unsigned char>& text4, bool flag) {
    return Run([&](Session& s) {
        return s.CmdSetGlobalText(text1, text2, text3, text4, flag, cmd_timeout);
    });
}

CError LDspDllClient::CmdQueryValue(const XAString<unsigned char>& name, int a, int b, int c, int d,
                                    int& int_value, double& value, XAString<unsigned char>* text) {
    return Run([&](Session& s) {
        return s.CmdQueryValue(name, a, b, c, d, int_value, value, text, cmd_timeout);
    });
}

CError LDspDllClient::CmdLockDsp(long value, bool flag, long count, bool no_wait) {
    return Run([&](Session& s) { return s.CmdLockDsp(value, flag, count, no_wait, cmd_timeout); });
}

CError LDspDllClient::CmdLoadAni(const unsigned char* name, const unsigned char* catalog,
                                 const XAStringArray* catalogs, const XAStringArray& pictures) {
    return Run(
        [&](Session& s) { return s.CmdLoadAni(name, catalog, catalogs, pictures, cmd_timeout); });
}

CError LDspDllClient::CmdGetObjNames(int kind, const unsigned char* catalog, XAStringArray& names) {
    return Run([&](Session& s) { return s.CmdGetObjNames(kind, catalog, names, cmd_timeout); });
}

CError LDspDllClient::CmdGetPics(const unsigned char* catalog, const unsigned char* name,
                                 PicArray& pics) {
    return Run([&](Session& s) { return s.CmdGetPics(catalog, name, pics, cmd_timeout); });
}

CError LDspDllClient::CmdGetAnis(const unsigned char* name, AniArray& anis) {
    return Run([&](Session& s) { return s.CmdGetAnis(name, anis, cmd_timeout); });
}

CError LDspDllClient::CmdSetPics(const unsigned char* catalog, const unsigned char* name,
                                 const AMem<Pic>* pics, int n, bool no_wait) {
    return Run(
        [&](Session& s) { return s.CmdSetPics(catalog, name, pics, n, no_wait, cmd_timeout); });
}

CError LDspDllClient::CmdDeletePics(const unsigned char* catalog, const unsigned char* name,
                                    const XAString<unsigned char>* names, int n, bool flag1,
                                    bool flag2) {
    return Run([&](Session& s) {
        return s.CmdDeletePics(catalog, name, names, n, flag1, flag2, cmd_timeout);
    });
}

CError LDspDllClient::CmdWriteFile(const unsigned char* path, bool flag,
                                   const XAString<unsigned char>& data) {
    return Run([&](Session& s) { return s.CmdWriteFile(path, flag, data, cmd_timeout); });
}

CError LDspDllClient::CmdSetFaderValues(int first, int count, const unsigned short* values) {
    return Run([&](Session& s) { return s.CmdSetFaderValues(first, count, values); });
}

CError LDspDllClient::CmdGetFaderValues(int first, int count, unsigned short* values) {
    return Run([&](Session& s) { return s.CmdGetFaderValues(first, count, values); });
}

CError LDspDllClient::CmdSetFaderButtons(int first, int count, const bool* states) {
    return Run([&](Session& s) { return s.CmdSetFaderButtons(first, count, states); });
}

CError LDspDllClient::CmdGetFaderButtons(int first, int count, bool* states) {
    return Run([&](Session& s) { return s.CmdGetFaderButtons(first, count, states); });
}

CError LDspDllClient::CmdSetSharedVars(int first, int count, const float* values) {
    return Run([&](Session& s) { return s.CmdSetSharedVars(first, count, values, cmd_timeout); });
}

CError LDspDllClient::CmdGetSharedVars(int first, int count, float* values) {
    return Run([&](Session& s) { return s.CmdGetSharedVars(first, count, values, cmd_timeout); });
}

CError LDspDllClient::CmdGoto(int a, int b) {
    return Run([&](Session& s) { return s.CmdGoto(a, b, cmd_timeout); });
}

CError LDspDllClient::CmdGetGlobalValues(int first, int count, double* values) {
    return Run([&](Session& s) { return s.CmdGetGlobalValues(first, count, values, cmd_timeout); });
}

CError LDspDllClient::CmdSetDmxOut(int first, int count, const unsigned char* values) {
    return Run([&](Session& s) { return s.CmdSetDmxOut(first, count, values, cmd_timeout); });
}

CError LDspDllClient::CmdGetStatus(unsigned short& status, unsigned char& byte1,
                                   unsigned char& byte2, long& long1, long& long2, long t) {
    return Run([&](Session& s) { return s.CmdGetStatus(status, byte1, byte2, long1, long2, t); });
}

CError LDspDllClient::CmdQueryConfig(unsigned short& u1, long& l1, XAString<unsigned char>& s1,
                                     unsigned long& ul1, unsigned long& ul2, unsigned short& u2,
                                     unsigned long& ul3, unsigned long& ul4, unsigned short& u3,
                                     XAString<unsigned char>& s2, XAString<unsigned char>& s3,
                                     XAString<unsigned char>& s4, unsigned short& u4,
                                     unsigned short& u5, unsigned short& u6, unsigned long& ul5,
                                     unsigned long& ul6, unsigned long& ul7, unsigned long& ul8,
                                     unsigned long& ul9, unsigned long& ul10, unsigned long& ul11,
                                     unsigned long& ul12, unsigned char& c1, unsigned char& c2) {
    return Run([&](Session& s) {
        return s.CmdQueryConfig(u1, l1, s1, ul1, ul2, u2, ul3, ul4, u3, s2, s3, s4, u4, u5, u6, ul5,
                                ul6, ul7, ul8, ul9, ul10, ul11, ul12, c1, c2);
    });
}

CError LDspDllClient::CmdQueryStatus(unsigned short& status, unsigned char& b1, unsigned char& b2,
                                     unsigned char& b3, unsigned char& b4, unsigned char& b5,
                                     unsigned char& b6, unsigned char& b7, unsigned char& b8,
                                     unsigned char& b9, unsigned char& b10) {
    return Run([&](Session& s) {
        return s.CmdQueryStatus(status, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10);
    });
}

CError LDspDllClient::CmdSetMode(unsigned short mode) {
    return Run([&](Session& s) { return s.CmdSetMode(mode); });
}

CError LDspDllClient::CmdQueryEntries(int bank, bool* flags, int n) {
    return Run([&](Session& s) { return s.CmdQueryEntries(bank, flags, n); });
}

CError LDspDllClient::CmdQueryEntryName(int bank, int index, XAString<unsigned char>& name) {
    return Run([&](Session& s) { return s.CmdQueryEntryName(bank, index, name); });
}

CError LDspDllClient::CmdGenerateTimeScript(long n, const unsigned long* values) {
    return Run([&](Session& s) { return s.CmdGenerateTimeScript(n, values); });
}

CError LDspDllClient::CmdStartTimeScript(long value) {
    return Run([&](Session& s) { return s.CmdStartTimeScript(value); });
}

CError LDspDllClient::CmdStopTimeScript() {
    return Run([&](Session& s) { return s.CmdStopTimeScript(); });
}

CError LDspDllClient::CmdSetEditPosition(long position) {
    return Run([&](Session& s) { return s.CmdSetEditPosition(position); });
}

CError LDspDllClient::CmdSaveBoot(unsigned long value, const unsigned char* text) {
    // kStoreTimeout is handed over, but the session's boot and entry commands leave that parameter
    // unnamed and wait with their own kLongTimeout, also 30000.
    return Run([&](Session& s) { return s.CmdSaveBoot(value, text, kStoreTimeout); });
}

CError LDspDllClient::CmdLoadBoot(unsigned long value, const unsigned char* text) {
    return Run([&](Session& s) { return s.CmdLoadBoot(value, text, kStoreTimeout); });
}

// The session refuses a null mapping and otherwise reads exactly eight bytes from it.
CError LDspDllClient::CmdDspMapping(const unsigned char mapping[8]) {
    return Run([&](Session& s) { return s.CmdDspMapping(mapping); });
}

CError LDspDllClient::CmdSaveEntry(int bank, int index, unsigned long value,
                                   const unsigned char* text) {
    return Run([&](Session& s) { return s.CmdSaveEntry(bank, index, value, text, kStoreTimeout); });
}

CError LDspDllClient::CmdLoadEntry(int bank, int index, unsigned long value,
                                   const unsigned char* text, int& result) {
    return Run([&](Session& s) {
        return s.CmdLoadEntry(bank, index, value, text, result, kStoreTimeout);
    });
}
