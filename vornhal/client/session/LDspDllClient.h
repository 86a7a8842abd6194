#pragma once
// The command client: picks the session for a controller address and runs
// every remote command on it under one lock.
//
//   LDspDllClient client;
//   CError e = client.SetServer(InAddrOf(...), 1000);  // current session, set up if new
//   e = client.CmdStop();                               // T = the command timeout
//   if (e.IsError()) ... e.message ...                  // controller code page
//
// Sessions: one current session and up to kMaxIdleSessions earlier ones,
// most recently used first. SetServer to the address of the current session
// or of an idle one costs no traffic; the least recently used idle session is
// dropped first. Idle sessions are never probed: one that died while idle
// fails its next command and is replaced by that command's retry.
//
// Every command runs at most twice: when it failed because its session died
// (an error and the session no longer connected), one new session to the
// same address is made and the command is sent again on it. A controller
// error, or a refused argument on a live session, is returned at once.
//
// Every operation takes the lock first and holds it to the end, network
// waits and a retry's new set-up included: sessions, the idle list and the
// one shared buffer are touched only under it. Each returns a copy of the
// client's error record (clear on success).

#include "LDspDllConnection.h"
#include "Sem.h"

#include <cstdint>

class LDspDllClient : private LDspDllBase {
  public:
    using Session = LDspDllConnectionToServer;
    using SessionRef = AMem<LDspDllConnectionToServer>;

    // Command timeout in ticks until the first SetServer.
    static constexpr long kDefaultCmdTimeout = 1000;
    // Least timeout SetCmdTimeout takes (SetServer takes any).
    static constexpr long kMinCmdTimeout = 100;
    static constexpr int64_t kMaxIdleSessions = 10;
    // Wait of the boot and entry commands, in ticks.
    static constexpr long kStoreTimeout = 30000;

    LDspDllClient();
    virtual ~LDspDllClient();
    LDspDllClient(const LDspDllClient&) = delete;
    LDspDllClient& operator=(const LDspDllClient&) = delete;

    // Makes the session to addr current (reused, taken from the idle list or
    // set up anew); timeout becomes the command timeout unchecked. A session
    // that fails its set-up is current all the same, with its error returned.
    CError SetServer(unsigned int addr, long timeout);
    // At least kMinCmdTimeout, and only with a current session.
    CError SetCmdTimeout(long t);
    // t := the command timeout, or kDefaultCmdTimeout without a current session.
    CError GetCmdTimeout(long& t);
    // Pushes out pending request bytes of the current session; no retry.
    CError Flush();
    // Drops every session and the buffer; the command timeout stays.
    void CloseAllConnectionsAndReleaseAllBuffers();

    // The steps that frame a command; they take no lock (the caller holds it).
    // BeginCmd: clear record, retry budget 1; true with a current session.
    short BeginCmd();
    // After a command: true when its session died and a new one to the same
    // address was set up, so the command is to be sent once more.
    short RetryCmd();

    // Remote commands on the current session; the client supplies T.
    CError CmdNop();
    // text is emptied first.
    CError CmdGetDspVersion(XAString<unsigned char>& text, bool flag);
    CError CmdPeditNop(bool no_wait);
    CError CmdExeCmd(const unsigned char* command);
    CError CmdReboot(const unsigned char* text);
    // time is -1 first, so it stays -1 without a current session.
    CError CmdGetScriptTime(long& time);
    CError CmdSetScriptTime(long time);
    CError CmdPlay(long time);
    CError CmdStop();
    CError CmdSetGlobalValues(int first, int last, int n, const DspFloat* values, bool no_wait);
    CError CmdSetGlobalText(const XAString<unsigned char>& text1,
                            const XAString<unsigned char>& text2,
                            const XAString<unsigned char>& text3,
                            const XAString<unsigned char>& text4, bool flag);
    CError CmdQueryValue(const XAString<unsigned char>& name, int a, int b, int c, int d,
                         int& int_value, double& value, XAString<unsigned char>* text);
    CError CmdLockDsp(long value, bool flag, long count, bool no_wait);
    CError CmdLoadAni(const unsigned char* name, const unsigned char* catalog,
                      const XAStringArray* catalogs, const XAStringArray& pictures);
    CError CmdGetObjNames(int kind, const unsigned char* catalog, XAStringArray& names);
    CError CmdGetPics(const unsigned char* catalog, const unsigned char* name, PicArray& pics);
    CError CmdGetAnis(const unsigned char* name, AniArray& anis);
    CError CmdSetPics(const unsigned char* catalog, const unsigned char* name,
                      const AMem<Pic>* pics, int n, bool no_wait);
    CError CmdDeletePics(const unsigned char* catalog, const unsigned char* name,
                         const XAString<unsigned char>* names, int n, bool flag1, bool flag2);
    CError CmdWriteFile(const unsigned char* path, bool flag, const XAString<unsigned char>& data);
    CError CmdSetFaderValues(int first, int count, const unsigned short* values);
    CError CmdGetFaderValues(int first, int count, unsigned short* values);
    CError CmdSetFaderButtons(int first, int count, const bool* states);
    CError CmdGetFaderButtons(int first, int count, bool* states);
    CError CmdSetSharedVars(int first, int count, const float* values);
    CError CmdGetSharedVars(int first, int count, float* values);
    CError CmdGoto(int a, int b);
    CError CmdGetGlobalValues(int first, int count, double* values);
    CError CmdSetDmxOut(int first, int count, const unsigned char* values);
    // t: the caller's own timeout, not the command timeout.
    CError CmdGetStatus(unsigned short& status, unsigned char& byte1, unsigned char& byte2,
                        long& long1, long& long2, long t);
    // Sends nothing: with a current session it succeeds, outputs untouched.
    CError CmdQueryConfig(unsigned short& u1, long& l1, XAString<unsigned char>& s1,
                          unsigned long& ul1, unsigned long& ul2, unsigned short& u2,
                          unsigned long& ul3, unsigned long& ul4, unsigned short& u3,
                          XAString<unsigned char>& s2, XAString<unsigned char>& s3,
                          XAString<unsigned char>& s4, unsigned short& u4, unsigned short& u5,
                          unsigned short& u6, unsigned long& ul5, unsigned long& ul6,
                          unsigned long& ul7, unsigned long& ul8, unsigned long& ul9,
                          unsigned long& ul10, unsigned long& ul11, unsigned long& ul12,
                          unsigned char& c1, unsigned char& c2);
    CError CmdQueryStatus(unsigned short& status, unsigned char& b1, unsigned char& b2,
                          unsigned char& b3, unsigned char& b4, unsigned char& b5,
                          unsigned char& b6, unsigned char& b7, unsigned char& b8,
                          unsigned char& b9, unsigned char& b10);
    CError CmdSetMode(unsigned short mode);
    CError CmdQueryEntries(int bank, bool* flags, int n);
    CError CmdQueryEntryName(int bank, int index, XAString<unsigned char>& name);
    CError CmdGenerateTimeScript(long n, const unsigned long* values);
    CError CmdStartTimeScript(long value);
    CError CmdStopTimeScript();
    CError CmdSetEditPosition(long position);
    CError CmdSaveBoot(unsigned long value, const unsigned char* text);
    CError CmdLoadBoot(unsigned long value, const unsigned char* text);
    CError CmdDspMapping(const unsigned char mapping[8]);
    CError CmdSaveEntry(int bank, int index, unsigned long value, const unsigned char* text);
    CError CmdLoadEntry(int bank, int index, unsigned long value, const unsigned char* text,
                        int& result);

  private:
    // The frame of every command: lock, BeginCmd, the command on the current
    // session, its record, and once more on a new session after RetryCmd.
    template <class Command> CError Run(Command&& command);
    // Level, code and message of e replace the record's.
    void Take(const CError& e);

    LSem lock;
    AMemB<unsigned char> buffer;
    CError error;
    int32_t retry_budget = 1;
    SessionRef current;
    long cmd_timeout = kDefaultCmdTimeout;
    // Idle sessions, most recently used first.
    GList<Session, AMemB<Session>, AMem<Session>, AMemU<Session>> idle;
};
