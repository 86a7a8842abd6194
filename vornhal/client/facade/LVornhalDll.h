#pragma once
// LVornhalDll: the object through which a host drives the library. It owns
// a lock, the last error (held in host text, Windows-1252), a snapshot of the
// controllers seen on the network with a walking position, and one command
// client.
//
//   LVornhalDll dll(false);
//   unsigned int addr = dll.FindDsp(name);          // dotted quad, "Name (a.b.c.d)" or a name
//   if (!dll.ConnectDsp(addr, 1000)) dll.GetLastError(buf, sizeof buf);
//   XAString<unsigned char> v = dll.GetDspVersion(false);
//   dll.Shutdown();                                   // for good: later calls answer
//                                                     // "Dll already shutdown!"
//
// Every operation that calls the client runs in one operation frame
// (RunClient, OperationScope): take the lock, start discovery once
// (auto-init), clear the last error, refuse work after shutdown, convert text
// arguments to the controller code page, call the client, keep its error as
// the last error in host text, and answer true when that error is no error (a
// warning still succeeds).
//
// Texts: arguments and results are host text; the registry, the client and
// the wire use the controller code page. Addresses are IPv4 in host order,
// first dotted field in the top byte; 0 is no address.
//
// Lock order: facade lock, then the client's lock, then the global lock;
// facade lock, then the registry's lock.

#include "ArchiveArrayS.h"
#include "CError.h"
#include "DspNetNameRegistry.h"
#include "FormString.h"
#include "LDspDllClient.h"
#include "LDspDllConnection.h"
#include "Pic.h"
#include "Sem.h"
#include "XAString.h"

#include <atomic>
#include <utility>

class DspFloat;
class HSVColor;
class LDspDllAni;

class LVornhalDll : public LDspDllBase {
  public:
    using Text = XAString<unsigned char>;

    static const char* const ms_version_string; // "2002/04/11"
    static void* ms_xdll_hmodule;               // kept for the host; nothing reads it

    explicit LVornhalDll(bool shutdown_on_destruct);
    // Shutdown first when built with shutdown on destruct.
    virtual ~LVornhalDll();
    LVornhalDll(const LVornhalDll&) = delete;
    LVornhalDll& operator=(const LVornhalDll&) = delete;

    // Starts discovery once; false after shutdown.
    bool Init();
    // Once: closes every session, stops discovery, the socket layer and the
    // helper tasks. There is no way back.
    void Shutdown();
    // Empties the snapshot and closes every client session.
    void CloseAllConnectionsAndReleaseAllBuffers();
    // Only while no module is kept yet.
    static void SetDllhModule(void* module);
    void DebugMessage(const char* format, ...);

    // Init when not initialised, then a clear last error; takes no lock.
    void ClearErrorAutoInit();
    // The message (at most 255 characters) as the last error, level 2 and
    // code 0, only while the last error holds no error. Always false.
    bool SetErrorHost(const char* format, ...);
    // The same with typed arguments (the library's own calls use this one).
    template <class... A> bool SetErrorForm(const char* format, const A&... args) {
        char text[kFormMaxText + 1] = {};
        form_string(format, text, args...);
        return SetErrorText(reinterpret_cast<const unsigned char*>(text));
    }
    bool SetErrorOutOfMemory();       // "Client: Out of memory!"
    bool SetErrorInvalidParameters(); // "Client: Invalid Parameters!"
    bool SetErrorShutdown();          // "Dll already shutdown!"
    // An argument that cannot be handed to any operation, as an operation
    // of its own: a clear last error (auto-init), then "Client: Invalid
    // Parameters!", nothing sent. Always false.
    bool RefuseInvalidParameters();
    // e into the last error; true when e holds no error.
    bool CheckCErrorHost(const CError& e);
    // As CheckCErrorHost, then the last error converted to host text.
    bool CheckCErrorDsp(const CError& e);

    // Copies at most size - 1 characters and a nul; nothing with a null
    // buffer or a size below 1 (false then). True when the text is not empty.
    static bool SetBufferNotNil(const Text& text, unsigned char* buffer, int size);
    // A nul into the first byte when there is one. Always false.
    static bool ClearBuffer(unsigned char* buffer, int size);
    // Converts the n texts in place to host text; an empty conversion of a
    // non-empty text records "Client: Out of memory!" and stops there.
    bool ConvertDsp2Host(Text* texts, int n);
    bool ConvertDsp2Host(XAStringArray& texts);
    // False with "Invalid image (attr)!" when a point has bit 8 of its
    // control word set.
    bool CheckDspPicLegal(const ein_punkt_typ* points, int n);

    // Takes and clears the last error (with strip: one plain line).
    CError GetLastCError(bool strip);
    // The message of an error (not of a warning); empty otherwise.
    Text GetLastError(bool strip);
    bool GetLastError(unsigned char* buffer, int size);

    // Ticks of 10 ms as time-code text (frames of 25 per second).
    Text TimecodeToAscii(long time);
    bool TimecodeToAscii(long time, unsigned char* buffer, int size);
    Text GetDllVersion();
    bool GetDllVersion(unsigned char* buffer, int size);
    // The controller's version text; empty on any failure.
    Text GetDspVersion(bool flag);
    bool GetDspVersion(bool flag, unsigned char* buffer, int size);

    // A new snapshot of the registry (with wait: after the discovery wait);
    // its entry count.
    int FindDsps(bool wait);
    // Next snapshot entry, its name in host text; at the end address 0, an
    // empty name and "No more dsps in current list!".
    bool GetNextDsp(unsigned int& address, Text& name);
    // With a null buffer: the result of the form above (the entry is used up).
    bool GetNextDsp(unsigned int& address, unsigned char* buffer, int size);
    // A new snapshot (FindDsps without the wait) and its walk under one hold
    // of the lock, so no other thread's search replaces the snapshot in
    // between: visit(address, name) for each entry, its name in host text.
    template <class Visit> void WalkNewSnapshot(Visit&& visit) {
        SemLock hold(lock);
        const int n = FindDsps(false);
        for (int i = 0; i < n; ++i) {
            unsigned int address = 0;
            Text name;
            if (GetNextDsp(address, name)) visit(address, name);
        }
    }

    // Registry search by address (a dotted quad, or one in the last pair of
    // parentheses) or by name ignoring case; the empty name takes any
    // controller once the discovery wait is over. Waits at most until then.
    bool FindDsp(const Text& name, unsigned int& address, Text& found_name);
    // A dotted quad, or one in the first pair of parentheses, without a
    // lookup; else the registry search. 0 when not found.
    unsigned int FindDsp(const Text& name);
    bool FindDsp(const Text& name, unsigned int& address);

    // The controller at address becomes the current one; timeout (ticks)
    // becomes the command timeout unchecked.
    bool ConnectDsp(unsigned int address, long timeout);
    // At least 100 ticks, and only with a current session.
    bool SetCmdTimeout(long ticks);
    // After shutdown ticks is left untouched.
    bool GetCmdTimeout(long& ticks);

    // Operations on pictures, animations and object names
    //
    // None of these but SetAni and LoadAni refuses work after shutdown: the
    // client answers "No current connection" then. Names of catalogs,
    // pictures and animations are host text; null counts as empty.

    // kind 0: catalogs, 1: pictures of catalog, 2: animations; sorted in
    // natural order ignoring case (Show2 before Show10). Emptied on failure.
    bool GetObjNames(int kind, const unsigned char* catalog, XAStringArray& names);
    // Sorted by picture name; emptied on failure.
    bool GetPics(const unsigned char* catalog, const unsigned char* name, PicArray& pics);
    // Exactly one picture, else pic stays empty.
    bool GetPic(const unsigned char* catalog, const unsigned char* name, AMem<Pic>& pic);
    bool GetAnis(const unsigned char* name, AniArray& anis);
    bool GetAni(const unsigned char* name, AMem<LDspDllAni>& ani);
    // The entries' catalogs and pictures as two lists.
    bool SetAni(const LDspDllAni& ani);
    bool LoadAni(const unsigned char* name, const unsigned char* catalog,
                 const XAStringArray& pictures);
    bool LoadAni(const unsigned char* name, const XAStringArray& catalogs,
                 const XAStringArray& pictures);
    // The pictures travel with their names in the controller code page; the
    // caller's pictures are left as they were. Every handle must hold a
    // picture ("Client: Invalid Parameters!" otherwise, nothing sent).
    bool SetPics(const unsigned char* catalog, const unsigned char* name, const AMem<Pic>* pics,
                 int n, bool no_wait);
    bool SetPics(const unsigned char* catalog, const AMem<Pic>* pics, int n, bool no_wait);
    bool SetPics(const unsigned char* catalog, const PicArray& pics, bool no_wait);
    bool SetPic(const unsigned char* catalog, const AMem<Pic>& pic, bool no_wait);
    bool SetPic(const unsigned char* catalog, const unsigned char* name, const AMem<Pic>& pic,
                bool no_wait);
    // A new picture of n points (1 to 30000) named name; colors may be null.
    // Argument faults keep an earlier error that was never read.
    bool SetPic(const unsigned char* catalog, const unsigned char* name, int n,
                const ein_punkt_typ* points, const HSVColor* colors, bool no_wait);
    bool DeletePics(const unsigned char* catalog, const unsigned char* name, const Text* names,
                    int n, bool flag1, bool flag2);
    // The short forms refuse empty arguments with "Client: Invalid Parameters!"
    // and send nothing then.
    bool DeletePic(const unsigned char* catalog, const unsigned char* name, bool flag1, bool flag2);
    bool DeletePics(const unsigned char* catalog, const Text* names, int n, bool flag1, bool flag2);
    bool DeleteCat(const unsigned char* catalog, bool flag1, bool flag2);
    bool DeleteAllPics(bool flag1, bool flag2);
    // data goes byte for byte, unconverted.
    bool WriteFile(const unsigned char* path, bool flag, const Text& data);
    // Copies nothing: always false, the last error as it was.
    bool CopyFileFromPcToDsp(const unsigned char* source, const unsigned char* destination,
                             void* context, void (*progress)(void* context, int percent));

    // Values, texts and controller state
    //
    // Each runs the whole operation frame around the client command of the
    // same name ("Dll already shutdown!" after shutdown, outputs then
    // untouched).

    bool Flush();
    bool Nop();
    bool PeditNop(bool no_wait);
    bool ExeCmd(const unsigned char* command);
    bool Reboot(const unsigned char* text);
    bool GetScriptTime(long& time);
    bool SetScriptTime(long time);
    bool Play(long time);
    bool Stop();
    bool SetGlobalValues(int first, int last, int n, const DspFloat* values, bool no_wait);
    // Converted to controller numbers first; first + n - 1 must stay an int.
    bool SetGlobalValues(int first, int last, int n, const float* values, bool no_wait);
    bool SetGlobalValues(int first, int last, int n, const double* values, bool no_wait);
    // The last index of count values from first on, first + count - 1, into
    // last; computed in 64 bits, false (last untouched) when it is no int.
    static bool LastIndex(int first, int count, int& last);
    bool SetGlobalText(const unsigned char* text1, const unsigned char* text2,
                       const unsigned char* text3, const unsigned char* text4, bool flag);
    bool QueryValue(const unsigned char* name, int a, int b, int c, int d, int& int_value,
                    double& value);
    // text in host text; empty on failure.
    bool QueryValue(const unsigned char* name, int a, int b, int c, int d, Text& text);
    // text stays in the controller code page.
    bool QueryValue(const unsigned char* name, int a, int b, int c, int d, int& int_value,
                    double& value, Text& text);
    // The result is the query's, whatever the text.
    bool QueryValue(const unsigned char* name, int a, int b, int c, int d, unsigned char* buffer,
                    int size);
    bool LockDsp(long value, bool flag, long count, bool no_wait);
    bool SetFaderValues(int first, int count, const unsigned short* values);
    bool GetFaderValues(int first, int count, unsigned short* values);
    bool SetFaderButtons(int first, int count, const bool* states);
    bool GetFaderButtons(int first, int count, bool* states);
    bool SetSharedVars(int first, int count, const float* values);
    bool GetSharedVars(int first, int count, float* values);
    bool Goto(int a, int b);
    bool GetGlobalValues(int first, int count, double* values);
    bool SetDmxOut(int first, int count, const unsigned char* values);
    // timeout: the command's own, in ticks.
    bool GetStatus(unsigned short& status, unsigned char& byte1, unsigned char& byte2, long& long1,
                   long& long2, long timeout);
    bool QueryConfig(unsigned short& u1, long& l1, Text& s1, unsigned long& ul1, unsigned long& ul2,
                     unsigned short& u2, unsigned long& ul3, unsigned long& ul4, unsigned short& u3,
                     Text& s2, Text& s3, Text& s4, unsigned short& u4, unsigned short& u5,
                     unsigned short& u6, unsigned long& ul5, unsigned long& ul6, unsigned long& ul7,
                     unsigned long& ul8, unsigned long& ul9, unsigned long& ul10,
                     unsigned long& ul11, unsigned long& ul12, unsigned char& c1,
                     unsigned char& c2);
    bool QueryStatus(unsigned short& status, unsigned char& b1, unsigned char& b2,
                     unsigned char& b3, unsigned char& b4, unsigned char& b5, unsigned char& b6,
                     unsigned char& b7, unsigned char& b8, unsigned char& b9, unsigned char& b10);
    bool SetMode(unsigned short mode);
    bool QueryEntries(int bank, bool* flags, int count);
    bool QueryEntryName(int bank, int index, Text& name);
    bool GenerateTimeScript(long n, const unsigned long* values);
    bool StartTimeScript(long value);
    bool StopTimeScript();
    bool SetEditPosition(long position);
    bool SaveBoot(unsigned long value, const unsigned char* text);
    bool LoadBoot(unsigned long value, const unsigned char* text);
    bool DspMapping(const unsigned char mapping[8]);
    bool SaveEntry(int bank, int index, unsigned long value, const unsigned char* text);
    bool LoadEntry(int bank, int index, unsigned long value, const unsigned char* text,
                   int& result);
    // Command texts through ExeCmd; times in ticks of 10 ms.
    bool CDRomSetDrive(const unsigned char* drive);
    bool CDRomPlayAudio(long from, long to);
    bool CDRomStop();
    bool CDRomLoad(bool immediate);
    bool CDRomEject(bool immediate);
    bool CDRomPause();
    bool CDRomResume();

  protected:
    // One operation's hold of the operation frame: takes the lock,
    // auto-inits and clears the last error; releases the lock when it goes.
    class OperationScope {
      public:
        explicit OperationScope(LVornhalDll& dll);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;
        // After shutdown: records "Dll already shutdown!" and answers true.
        bool Refused();
        // The client's error as the last error in host text; true when it
        // is no error.
        bool Take(const CError& e);

      private:
        LVornhalDll& dll_;
    };

    struct NoResults {
        void operator()() const {}
    };

    // The whole operation frame around one client call. call() converts its
    // text arguments (Host2Dsp) and returns the client's CError (a conversion
    // failure may return its own error instead of calling the client);
    // results() converts text results back, on success only.
    template <class Call, class Results = NoResults>
    bool RunClient(Call&& call, Results&& results = Results()) {
        OperationScope scope(*this);
        if (scope.Refused()) return false;
        if (!scope.Take(call())) return false;
        results();
        return true;
    }
    // The same operation frame without the shutdown check: after shutdown
    // the client answers for itself ("No current connection").
    template <class Call, class Results = NoResults>
    bool RunClientAfterShutdown(Call&& call, Results&& results = Results()) {
        OperationScope scope(*this);
        if (!scope.Take(call())) return false;
        results();
        return true;
    }

    // Host text to the controller code page; null is empty.
    static Text Host2Dsp(const unsigned char* text);
    static Text Host2Dsp(const Text& text);
    static Text Dsp2Host(const Text& text);
    // The n texts converted into out (same length); an element whose
    // conversion comes back empty, or a list that cannot be sized, records
    // "Client: Out of memory!" and gives false.
    bool Host2DspList(const Text* texts, int n, XAStringArray& out);
    bool Host2DspList(const XAStringArray& texts, XAStringArray& out);

    // Records text as it is (no format directives), as SetErrorHost does.
    bool SetErrorText(const unsigned char* text);

    // The address in the last or the first pair of parentheses of a text,
    // 0 when there is none or it is not a dotted quad.
    static unsigned int AddressInLastPair(const Text& text);
    static unsigned int AddressInFirstPair(const Text& text);
    // The last pair when it holds an address, else the first pair.
    static unsigned int AddressInParentheses(const Text& text);
    // Equal ignoring case in the controller code page (both texts in it).
    static bool SameDspName(const Text& a, const Text& b);

    LSem lock;
    std::atomic<bool> initialised{false};
    std::atomic<bool> shutDown{false};
    const bool shutdownOnDestruct;
    CError lastError; // message in host text
    DspNetNameRegistry::Entries snapshot;
    DspNetNameRegistry::Itor snapshotPos;
    LDspDllClient client;

  private:
    // The operation frame of the float and double SetGlobalValues around
    // their converted values; due: an array was wanted (null dsp: none was
    // had).
    bool SetGlobalDspValues(int first, int last, int n, bool due, const DspFloat* dsp,
                            bool no_wait);
    // One pass over a new snapshot, taken and walked under one hold of the
    // lock: the entry wanted by address, by name (controller code page), or
    // (any) the first entry or the last "CF-Marwick" one. wait: ticks left
    // of the discovery wait.
    enum class PassResult { kFound, kNotFound, kWaitMore };
    PassResult SearchPass(long wait, unsigned int wanted, const Text& wanted_dsp_name, bool any,
                          unsigned int& address, Text& found_name);
};

// Stays bound to one controller name: Reconnect finds and connects it once
// and keeps its address until a new name or a failure.
class LVornhalDllOneDsp : public LVornhalDll {
  public:
    LVornhalDllOneDsp();
    virtual ~LVornhalDllOneDsp();

    // name null or empty, or the stored name in any letter case: keeps the
    // stored name; a known address answers true at once. Errors also go to
    // error (when given), stripped to one line with strip.
    bool Reconnect(const unsigned char* name, CError* error, bool strip);

  protected:
    Text name; // host text
    unsigned int address = 0;
    Text foundName; // the registry's name, host text
};
