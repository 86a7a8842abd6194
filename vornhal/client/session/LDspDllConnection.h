#pragma once
// A session: one live command channel to one controller.
//
// Set-up (Reconnect) is two TCP connections. The first goes to port 8204:
// the controller sends its version record (Count version, Count
// compatibility), the client answers with its own (the bytes 01 00), and the
// controller hands out a session port as one Count. The second connection
// goes to that port and carries every request from then on; the set-up
// connection is dropped once the session connection is attached.
//
// A request is Count code, for most commands Count T (the command timeout
// in ticks), then the command's fields; no length field, no terminator. Its
// reply begins with an error record (Count level; unless 0, Count code and
// String message), then the result fields. A remote command reads:
//
//   CError LDspDllConnectionToServer::CmdStop(long t) {
//       CError e;
//       if (!BeginRequest(e, kCode, t)) return e;   // session already failed
//       return FlushSendAndReadResponse(t, false);  // reply record waited T + 1000 ticks
//   }
//
// and one with result fields reads them from `archive` after
// FlushSendAndReadResponse, then calls CheckErrorAndArchive, also when
// BeginRequest refused: the outputs it clears on failure are cleared on
// every way out.
//
// The archive's error record is the session's: every transport failure and
// every set-up message lands there, first error wins. A session whose record
// holds an error (level 2 or more) is dead: it is never set up again and
// writes no further request (BeginRequest refuses and aborts it), so the
// controller never runs a command twice; the client replaces it.
//
// The buffer: every session of one client gets the same counted block of
// kBufferSize bytes and uses it as both its read and its write buffer. That
// holds because a request is built only after the previous reply was read
// (BeginRequest drops whatever of it was left unread) and a reply is read
// only after the whole request was flushed. No lock of its own: the client's
// lock is held around every use of a session and of the block.

#include "AMem.h"
#include "ArchiveArrayS.h"
#include "CError.h"
#include "DspFloat.h"
#include "GArray.h"
#include "GList.h"
#include "LArchiveSocket.h"
#include "LDspDllAni.h"
#include "LSocket.h"
#include "Pic.h"
#include "XAString.h"

#include <cstdint>

// Arrays the remote commands fill and send.
using PicArray = GArray<AMem<Pic>>;
using AniArray = GArray<AMem<LDspDllAni>>;

class LDspDllBase {};

class LDspDllConnection : private LDspDllBase {
  public:
    // The controller's set-up port.
    static constexpr IpPort kSetupPort = 8204;
    // Size of the shared block, as large as the socket layer's send buffer.
    static constexpr int kBufferSize = 1460;
    // Connect timeout of both connections, the archive's timeout per receive
    // and send, and the extra wait for a reply record beyond T, in ticks.
    static constexpr long kTimeout = 1000;
    // This client's version record on the set-up connection.
    static constexpr int kOwnVersion = 1;
    static constexpr int kOwnCompatibility = 0;

    LDspDllConnection();
    // The steps of Abort, then the buffer is let go.
    virtual ~LDspDllConnection();
    LDspDllConnection(const LDspDllConnection&) = delete;
    LDspDllConnection& operator=(const LDspDllConnection&) = delete;

    // Abort, then a clear error record; the session takes a reference on
    // the block (or makes its own when given none), which becomes the
    // archive's empty read buffer and free write buffer; archive timeout
    // 1000 ticks. Always true.
    short SetupArchive(const AMemB<unsigned char>& buf);
    // Attaches the connected set-up socket: address := its peer address,
    // connected := true. "Connection failed!" (false) when it reports none.
    short SetupSocket(const LSocket& s);
    // Attaches the session socket (the set-up connection's last handle goes
    // with the one the archive held); archive timeout 1000 ticks.
    void SetupSession(const LSocket& s);
    // connected := false, the socket shut down both ways, the buffer
    // reference let go, server version 0, and "Connection Aborted!" recorded
    // (it stays behind any earlier error).
    void Abort();

    // The session's error record is archive.err.
    LArchiveSocket archive;
    // Version the controller announced; 0 before the handshake and after an abort.
    int32_t server_version = 0;
    // 0 or -1: from the attachment of the set-up connection until an abort.
    short connected = 0;
    // The controller's IPv4 address (socket layer form).
    unsigned int address = 0;
    // The block that is the archive's read and write buffer.
    AMemB<unsigned char> buffer;
};

class LDspDllConnectionToServer
    : public GNode<LDspDllConnectionToServer, AMemB<LDspDllConnectionToServer>,
                   AMem<LDspDllConnectionToServer>, AMemU<LDspDllConnectionToServer>>,
      private LDspDllConnection {
  public:
    LDspDllConnectionToServer();
    ~LDspDllConnectionToServer() override;

    // Makes a session and sets it up (Reconnect). The reference comes back
    // whatever the outcome (empty only when no memory was left): an error
    // level below 2 in its record means set up.
    static AMem<LDspDllConnectionToServer> New(unsigned int addr, const AMemB<unsigned char>& buf);
    // The two-stage set-up with the given controller address and block;
    // true when the session connection is attached.
    short Reconnect(unsigned int addr, const AMemB<unsigned char>& buf);
    void Abort();

    // Ends a request and reads the reply's error record. no_wait: the
    // pending bytes leave with the next flush of the socket and no reply is
    // read. Otherwise the request goes out at once and the reply record is
    // waited for t + 1000 ticks (saturated), the result fields then with
    // 1000 ticks per receive. A transport failure or an invalid record
    // (level above 3) replaces the result, and the session is aborted.
    CError FlushSendAndReadResponse(long t, bool no_wait);
    // After a command read its results: true when the command failed (its
    // record holds an error, or the archive failed: then e takes the
    // archive's error and the session is aborted).
    bool CheckErrorAndArchive(CError& e);
    // Pushes pending request bytes out; a transport failure is returned and
    // aborts the session.
    CError Flush();

    // Starts a request: drops unread bytes of an earlier reply and writes
    // Count code (and Count t in the second form, t's low 32 bits). False
    // when the session already holds an error: then nothing is written, the
    // session is aborted and e takes the session's error. Called after the
    // command's own argument checks.
    bool BeginRequest(CError& e, int code);
    bool BeginRequest(CError& e, int code, long t);

    // The client reads these directly.
    using LDspDllConnection::address;
    using LDspDllConnection::archive;
    using LDspDllConnection::buffer;
    using LDspDllConnection::connected;
    using LDspDllConnection::kBufferSize;
    using LDspDllConnection::kSetupPort;
    using LDspDllConnection::kTimeout;
    using LDspDllConnection::server_version;

    // Remote commands
    //
    // One operation per command code. Each checks its arguments first (a
    // failed check answers "Invalid parameter!" and sends nothing), writes
    // its request, reads the reply and returns the command's record: the
    // controller's own, or the session's transport error. t is the command
    // timeout in ticks; texts are in the controller code page. Outputs named
    // in the command table are cleared when the command fails.
    CError CmdNop();                                                   // 0
    CError CmdExeCmd(const unsigned char* command, long t);            // 1
    CError CmdReboot(const unsigned char* text, long t);               // 2
    CError CmdSetScriptTime(long time, long t);                        // 3
    CError CmdGetScriptTime(long& time, long t);                       // 4
    CError CmdPlay(long time, long t);                                 // 5
    CError CmdStop(long t);                                            // 6
    CError CmdGetDspVersion(XAString<unsigned char>& text, bool flag); // 7
    // 8: values may be null (one zero value is sent when n > 0).
    CError CmdSetGlobalValues(int first, int last, int n, const DspFloat* values, bool no_wait,
                              long t);
    CError CmdPeditNop(bool no_wait, long t); // 9
    CError CmdSetGlobalText(const XAString<unsigned char>& text1,
                            const XAString<unsigned char>& text2,
                            const XAString<unsigned char>& text3,
                            const XAString<unsigned char>& text4, bool flag, long t); // 10
    // 11 without a text output, 13 with one.
    CError CmdQueryValue(const XAString<unsigned char>& name, int a, int b, int c, int d,
                         int& int_value, double& value, XAString<unsigned char>* text, long t);
    CError CmdLockDsp(long value, bool flag, long count, bool no_wait, long t); // 15
    // 17: catalogs may be null; it is sent only when it holds a name.
    CError CmdLoadAni(const unsigned char* name, const unsigned char* catalog,
                      const XAStringArray* catalogs, const XAStringArray& pictures, long t);
    // 19: kind 0 catalog names, 1 picture names of the catalog, 2 animation names.
    CError CmdGetObjNames(int kind, const unsigned char* catalog, XAStringArray& names, long t);
    CError CmdGetPics(const unsigned char* catalog, const unsigned char* name, PicArray& pics,
                      long t);                                            // 20
    CError CmdGetAnis(const unsigned char* name, AniArray& anis, long t); // 21
    CError CmdSetPics(const unsigned char* catalog, const unsigned char* name,
                      const AMem<Pic>* pics, int n, bool no_wait, long t); // 22
    CError CmdDeletePics(const unsigned char* catalog, const unsigned char* name,
                         const XAString<unsigned char>* names, int n, bool flag1, bool flag2,
                         long t); // 23
    CError CmdWriteFile(const unsigned char* path, bool flag, const XAString<unsigned char>& data,
                        long t); // 24
    // Faders, buttons and shared variables 0 .. 63.
    CError CmdSetFaderValues(int first, int count, const unsigned short* values);   // 25
    CError CmdGetFaderValues(int first, int count, unsigned short* values);         // 26
    CError CmdSetSharedVars(int first, int count, const float* values, long t);     // 27
    CError CmdGetSharedVars(int first, int count, float* values, long t);           // 28
    CError CmdGoto(int a, int b, long t);                                           // 29
    CError CmdSetFaderButtons(int first, int count, const bool* states);            // 30
    CError CmdGetFaderButtons(int first, int count, bool* states);                  // 31
    CError CmdGetGlobalValues(int first, int count, double* values, long t);        // 32
    CError CmdSetDmxOut(int first, int count, const unsigned char* values, long t); // 33
    CError CmdGetStatus(unsigned short& status, unsigned char& byte1, unsigned char& byte2,
                        long& long1, long& long2, long t); // 35
    // Sends nothing and touches none of its outputs.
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
                          unsigned char& b9, unsigned char& b10); // 101
    CError CmdSetMode(unsigned short mode);                       // 102
    // 103: flags may be null.
    CError CmdQueryEntries(int bank, bool* flags, int n);
    CError CmdQueryEntryName(int bank, int index, XAString<unsigned char>& name); // 104
    CError CmdGenerateTimeScript(long n, const unsigned long* values);            // 105
    CError CmdStartTimeScript(long value);                                        // 106
    CError CmdStopTimeScript();                                                   // 107
    CError CmdSetEditPosition(long position);                                     // 108
    // 109 .. 113 wait up to 30000 + 1000 ticks; their texts travel with a
    // 16-bit length, so texts of 65536 bytes or more are refused.
    CError CmdSaveBoot(unsigned long value, const unsigned char* text, long t); // 109
    CError CmdLoadBoot(unsigned long value, const unsigned char* text, long t); // 110
    CError CmdDspMapping(const unsigned char mapping[8]);                       // 111
    CError CmdSaveEntry(int bank, int index, unsigned long value, const unsigned char* text,
                        long t); // 112
    CError CmdLoadEntry(int bank, int index, unsigned long value, const unsigned char* text,
                        int& result, long t); // 113

  private:
    // True when the archive holds an error; e then takes it and the session
    // is aborted.
    bool TakeArchiveError(CError& e);
};
