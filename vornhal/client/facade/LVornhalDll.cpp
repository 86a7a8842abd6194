/*
 * A lock-guarded facade over a controller client that keeps a last-error record. Most operations
 * open an OperationScope, which takes the lock, initialises on first use and clears the last
 * error. Failures store a message and return false, and GetLastError fetches that message and
 * resets it. Discovery works on a snapshot of the name registry walked by one shared position:
 * FindDsps takes the snapshot, GetNextDsp steps through it, and FindDsp repeats SearchPass while
 * discovery is still in its wait time. LVornhalDllOneDsp remembers one controller by name and
 * address and reconnects on demand, and texts are converted between host and controller code pages
 * here.
 */
#include "LVornhalDll.h"

#include "CodePage.h"
#include "DateStamp.h"
#include "LSocket.h"
#include "LiSocketVCpp.h"
#include "NetDspComHandler.h"
#include "SysTime.h"

#include <cstdarg>
#include <cstring>

namespace {

const unsigned char* u8(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}

// The any-controller search prefers the last controller whose name holds this.
const unsigned char kPreferredName[] = "CF-Marwick";

// A plain, case-sensitive substring test on the NUL-terminated texts.
bool contains(const XAString<unsigned char>& text, const unsigned char* part) {
    return std::strstr(reinterpret_cast<const char*>(text.text()),
                       reinterpret_cast<const char*>(part)) != nullptr;
}

// Bit 8 of a point's control word is not legal in a picture sent to a controller.
constexpr unsigned short kIllegalPointBit = 0x100;

// The dotted quad between the '(' at open (none: null) and the next ')'; 0
// when there is no ')' or no address.
unsigned int address_in_pair(const char* open) {
    if (!open) return 0;
    const char* close = std::strchr(open + 1, ')');
    if (!close) return 0;
    // Only the characters between the parentheses reach InAddrOf: for "x (a.b.c.d)" it sees
    // a.b.c.d alone.
    const XAString<unsigned char> inner(reinterpret_cast<const unsigned char*>(open + 1),
                                        static_cast<int>(close - open - 1));
    return InAddrOf(inner.text());
}

} // namespace

const char* const LVornhalDll::ms_version_string = "2002/04/11";
void* LVornhalDll::ms_xdll_hmodule = nullptr;

// Each object chooses whether destruction shuts everything down; LVornhalDllOneDsp passes false.
LVornhalDll::LVornhalDll(bool shutdown_on_destruct) : shutdownOnDestruct(shutdown_on_destruct) {
    lock.Init();
}

LVornhalDll::~LVornhalDll() {
    if (shutdownOnDestruct) Shutdown();
}

// ---- lifecycle ----

bool LVornhalDll::Init() {
    // The unlocked tests skip the lock on the usual path, and the same tests repeated under the
    // lock settle a race with Shutdown or another Init.
    if (shutDown) return false;
    if (initialised) return true;
    SemLock hold(lock);
    if (shutDown) return false;
    if (!initialised) {
        net_dspcom_handler.InitOnce(true);
        initialised = true;
    }
    return true;
}

void LVornhalDll::Shutdown() {
    if (shutDown) return;
    SemLock hold(lock);
    if (shutDown) return;
    // Set first, so any operation that reaches the lock afterwards sees it and refuses.
    shutDown = true;
    // Connections and buffers are released before the handler, sockets and helper tasks are shut
    // down.
    CloseAllConnectionsAndReleaseAllBuffers();
    net_dspcom_handler.Shutdown();
    LiSocketVCpp::Shutdown();
    ShutdownVCppVXHelperTasks();
}

void LVornhalDll::CloseAllConnectionsAndReleaseAllBuffers() {
    OperationScope scope(*this);
    // The position is invalidated before the snapshot is replaced, so GetNextDsp cannot step
    // through entries that are gone.
    snapshotPos.Invalidate();
    snapshot = DspNetNameRegistry::Entries();
    client.CloseAllConnectionsAndReleaseAllBuffers();
}

// Only the first module given is kept; later calls leave it in place.
void LVornhalDll::SetDllhModule(void* module) {
    if (!ms_xdll_hmodule) ms_xdll_hmodule = module;
}

void LVornhalDll::DebugMessage(const char*, ...) {}

// ---- the operation frame ----

LVornhalDll::OperationScope::OperationScope(LVornhalDll& dll) : dll_(dll) {
    // The lock is held for the scope's whole life, and clearing the error inside it means each
    // operation starts with an empty last error.
    dll_.lock.Obtain();
    dll_.ClearErrorAutoInit();
}

LVornhalDll::OperationScope::~OperationScope() {
    dll_.lock.Release();
}

// Returns true when the call must be refused, after recording the shutdown message.
bool LVornhalDll::OperationScope::Refused() {
    if (!dll_.shutDown) return false;
    dll_.SetErrorShutdown();
    return true;
}

bool LVornhalDll::OperationScope::Take(const CError& e) {
    return dll_.CheckCErrorDsp(e);
}

// ---- errors ----

void LVornhalDll::ClearErrorAutoInit() {
    // The first operation initialises, so callers need not call Init themselves.
    if (!initialised) Init();
    lastError = CError();
}

bool LVornhalDll::SetErrorHost(const char* format, ...) {
    if (!format) return false;
    // Zero-filled, with room for the NUL after kFormMaxText characters.
    char text[kFormMaxText + 1] = {};
    va_list args;
    va_start(args, format);
    do_form_string(format, text, args);
    va_end(args);
    return SetErrorText(u8(text));
}

bool LVornhalDll::SetErrorText(const unsigned char* text) {
    SemLock hold(lock);
    // Returning false lets error paths end with return SetError...(); every SetError variant
    // passes this on.
    lastError.SetErr(text, 0);
    return false;
}

bool LVornhalDll::SetErrorOutOfMemory() {
    return SetErrorText(u8("Client: Out of memory!"));
}

bool LVornhalDll::SetErrorInvalidParameters() {
    return SetErrorText(u8("Client: Invalid Parameters!"));
}

bool LVornhalDll::SetErrorShutdown() {
    return SetErrorText(u8("Dll already shutdown!"));
}

// Opening a scope first means the error is set after the scope's clear, so it is not wiped.
bool LVornhalDll::RefuseInvalidParameters() {
    OperationScope scope(*this);
    return SetErrorInvalidParameters();
}

bool LVornhalDll::CheckCErrorHost(const CError& e) {
    lastError.Set(e);
    // Levels up to kWarning count as success, but the error is stored either way, so a warning
    // stays readable.
    return e.level <= CError::kWarning;
}

// The stored copy has its controller text converted to the host code page; the caller's CError is
// not changed.
bool LVornhalDll::CheckCErrorDsp(const CError& e) {
    bool ok = CheckCErrorHost(e);
    lastError.ChangeDsp2Host();
    return ok;
}

CError LVornhalDll::GetLastCError(bool strip) {
    SemLock hold(lock);
    // Copied before auto-init, which would clear it.
    CError copy = lastError;
    if (strip) copy.StripSpecials();
    // Init runs after the copy is taken, and the stored error is then reset, so a second call
    // returns an empty error.
    if (!initialised) Init();
    lastError = CError();
    return copy;
}

LVornhalDll::Text LVornhalDll::GetLastError(bool strip) {
    return GetLastCError(strip).GetErr();
}

// The C-style buffer form always strips specials.
bool LVornhalDll::GetLastError(unsigned char* buffer, int size) {
    return SetBufferNotNil(GetLastError(true), buffer, size);
}

// ---- texts and buffers ----

bool LVornhalDll::SetBufferNotNil(const Text& text, unsigned char* buffer, int size) {
    // At most size-1 bytes are copied, and the buffer always ends in NUL: size 4 with "abcdef"
    // gives "abc". The result tells whether there was any text, not whether it fit.
    if (!buffer || size < 1) return false;
    int n = text.length() < size - 1 ? text.length() : size - 1;
    if (n > 0) std::memcpy(buffer, text.text(), static_cast<size_t>(n));
    buffer[n] = 0;
    return !text.empty();
}

// Returns false like the SetError helpers, after leaving an empty string.
bool LVornhalDll::ClearBuffer(unsigned char* buffer, int size) {
    if (buffer && size >= 1) buffer[0] = 0;
    return false;
}

bool LVornhalDll::ConvertDsp2Host(Text* texts, int n) {
    // Converted in place. A conversion that yields an empty text counts as out of memory and stops
    // there, leaving the earlier entries already converted.
    if (n < 1) return true;
    if (!texts) return SetErrorOutOfMemory();
    for (int i = 0; i < n; ++i) {
        if (texts[i].empty()) continue;
        Text host = texts[i].ConvertDsp2Ansi();
        if (host.empty()) return SetErrorOutOfMemory();
        texts[i] = host;
    }
    return true;
}

bool LVornhalDll::ConvertDsp2Host(XAStringArray& texts) {
    return ConvertDsp2Host(texts.first(), texts.count());
}

// One point with control bit 8 set, such as control 0x0180, rejects the whole picture.
bool LVornhalDll::CheckDspPicLegal(const ein_punkt_typ* points, int n) {
    for (int i = 0; i < n; ++i)
        if (points[i].control & kIllegalPointBit) return SetErrorText(u8("Invalid image (attr)!"));
    return true;
}

LVornhalDll::Text LVornhalDll::Host2Dsp(const unsigned char* text) {
    // Null and empty input give an empty text without any conversion.
    if (!text || !*text) return Text();
    return Text(text).ConvertAnsi2Dsp();
}

LVornhalDll::Text LVornhalDll::Host2Dsp(const Text& text) {
    return text.ConvertAnsi2Dsp();
}

LVornhalDll::Text LVornhalDll::Dsp2Host(const Text& text) {
    return text.ConvertDsp2Ansi();
}

bool LVornhalDll::Host2DspList(const Text* texts, int n, XAStringArray& out) {
    // out is reset first, so a failure part way leaves a partly filled list; empty entries stay
    // empty.
    out = XAStringArray();
    if (n < 1) return true;
    if (!texts || !out.size_to(n)) return SetErrorOutOfMemory();
    for (int i = 0; i < n; ++i) {
        if (texts[i].empty()) continue;
        Text dsp = texts[i].ConvertAnsi2Dsp();
        if (dsp.empty()) return SetErrorOutOfMemory();
        out[i] = dsp;
    }
    return true;
}

bool LVornhalDll::Host2DspList(const XAStringArray& texts, XAStringArray& out) {
    return Host2DspList(texts.first(), texts.count(), out);
}

// ---- version and time code ----

LVornhalDll::Text LVornhalDll::TimecodeToAscii(long time) {
    OperationScope scope(*this);
    // Ticks of 10 ms to frames of 40 ms.
    long frames = time > 0 ? time / 4 : time;
    char text[TIMECODE_STRING_SIZE + 1] = {};
    // 1000 ticks become 250 frames; zero and negative values reach timecode_string unchanged.
    timecode_string(frames, text);
    return Text(u8(text));
}

bool LVornhalDll::TimecodeToAscii(long time, unsigned char* buffer, int size) {
    return SetBufferNotNil(TimecodeToAscii(time), buffer, size);
}

LVornhalDll::Text LVornhalDll::GetDllVersion() {
    OperationScope scope(*this);
    return Text(u8(ms_version_string));
}

bool LVornhalDll::GetDllVersion(unsigned char* buffer, int size) {
    return SetBufferNotNil(GetDllVersion(), buffer, size);
}

LVornhalDll::Text LVornhalDll::GetDspVersion(bool flag) {
    Text version;
    Text result;
    RunClient([&] { return client.CmdGetDspVersion(version, flag); },
              [&] { result = Dsp2Host(version); });
    return result;
}

bool LVornhalDll::GetDspVersion(bool flag, unsigned char* buffer, int size) {
    return SetBufferNotNil(GetDspVersion(flag), buffer, size);
}

// ---- connect and command timeout ----

bool LVornhalDll::ConnectDsp(unsigned int address, long timeout) {
    return RunClient([&] { return client.SetServer(address, timeout); });
}

bool LVornhalDll::SetCmdTimeout(long ticks) {
    return RunClient([&] { return client.SetCmdTimeout(ticks); });
}

bool LVornhalDll::GetCmdTimeout(long& ticks) {
    return RunClient([&] { return client.GetCmdTimeout(ticks); });
}

// ---- snapshot ----

int LVornhalDll::FindDsps(bool wait) {
    // Discovery never starts again after shutdown.
    if (wait && !shutDown) net_dspcom_handler.WaitInitOnceFinished();
    OperationScope scope(*this);
    // After shutdown the registry is empty for good; reading it would also
    // start the time base's helper task again, which nothing would stop.
    snapshot =
        shutDown ? DspNetNameRegistry::Entries() : dsp_net_name_registry.GetCopyOfRegisteredNames();
    // Every call restarts the shared position, so an interleaved call would reset another caller's
    // walk; SearchPass holds the lock across both steps for that reason.
    snapshotPos.SetToStart(snapshot);
    return snapshot.count();
}

// Advances the shared position. At the end of the list it clears both outputs, sets an error and
// returns false.
bool LVornhalDll::GetNextDsp(unsigned int& address, Text& name) {
    OperationScope scope(*this);
    if (snapshotPos.Valid()) {
        address = snapshotPos->address;
        name = Dsp2Host(snapshotPos->name);
        ++snapshotPos;
        return true;
    }
    address = 0;
    name = Text();
    return SetErrorText(u8("No more dsps in current list!"));
}

bool LVornhalDll::GetNextDsp(unsigned int& address, unsigned char* buffer, int size) {
    Text name;
    bool ok = GetNextDsp(address, name);
    // With no buffer, only the step's own result counts. With a buffer, the result is whether a
    // non-empty name was copied.
    if (!buffer) return ok;
    return SetBufferNotNil(name, buffer, size);
}

// ---- search ----

unsigned int LVornhalDll::AddressInLastPair(const Text& text) {
    // strrchr finds the last '('; when there is none, address_in_pair returns 0.
    return address_in_pair(std::strrchr(reinterpret_cast<const char*>(text.text()), '('));
}

unsigned int LVornhalDll::AddressInFirstPair(const Text& text) {
    return address_in_pair(std::strchr(reinterpret_cast<const char*>(text.text()), '('));
}

// The listing appends the real address last, so the last pair wins when it
// is an address: a name's own "(a.b.c.d)" cannot redirect a connect.
unsigned int LVornhalDll::AddressInParentheses(const Text& text) {
    unsigned int a = AddressInLastPair(text);
    return a ? a : AddressInFirstPair(text);
}

bool LVornhalDll::SameDspName(const Text& a, const Text& b) {
    // cvt_to_upper is filled on the first comparison.
    if (!init_strings_done) init_strings();
    const unsigned char* x = a.text();
    const unsigned char* y = b.text();
    for (;; ++x, ++y) {
        // Bytes are compared ignoring case, and the loop stops at the first NUL: the names are
        // equal only if both end there.
        if (cvt_to_upper[*x] != cvt_to_upper[*y]) return false;
        if (*x == 0 || *y == 0) return *x == *y;
    }
}

LVornhalDll::PassResult LVornhalDll::SearchPass(long wait, unsigned int wanted,
                                                const Text& wanted_dsp_name, bool any,
                                                unsigned int& address, Text& found_name) {
    // The snapshot is taken and walked under one hold of the lock, so no
    // other thread's search or listing can move the position meanwhile.
    SemLock hold(lock);
    // false means no waiting for discovery, so the lock is never held across that wait.
    int n = FindDsps(false);
    if (any) {
        // While discovery may still add controllers, an any-search keeps waiting rather than
        // settling on an early list.
        if (wait > 0) return PassResult::kWaitMore;
        bool taken = false;
        for (int i = 0; i < n; ++i) {
            unsigned int a = 0;
            Text name;
            if (!GetNextDsp(a, name)) break;
            // The first controller is taken, then replaced by each later one whose name holds
            // kPreferredName, so the last such name wins.
            if (!taken || contains(name, kPreferredName)) {
                address = a;
                found_name = name;
                taken = true;
            }
        }
        return taken ? PassResult::kFound : PassResult::kNotFound;
    }
    for (int i = 0; i < n; ++i) {
        if (!snapshotPos.Valid()) break;
        // The registry's raw name is kept for matching, because GetNextDsp hands back the
        // host-converted name.
        Text dsp_name = snapshotPos->name;
        unsigned int a = 0;
        Text name;
        if (!GetNextDsp(a, name)) break;
        // A known address decides the match; otherwise the names are compared in the controller's
        // code page.
        bool match = wanted ? a == wanted : SameDspName(dsp_name, wanted_dsp_name);
        if (match) {
            address = a;
            found_name = name;
            return PassResult::kFound;
        }
    }
    // A controller not yet seen is looked for again while wait is still positive.
    return wait > 0 ? PassResult::kWaitMore : PassResult::kNotFound;
}

bool LVornhalDll::FindDsp(const Text& name, unsigned int& address, Text& found_name) {
    address = 0;
    found_name = Text();
    // A text that parses as an address, or holds one in parentheses, is searched by address. An
    // empty text means any controller, with kPreferredName names taking priority.
    unsigned int wanted = InAddrOf(name.text());
    if (!wanted) wanted = AddressInParentheses(name);
    // Names are compared in the controller's code page, as the registry holds them.
    Text wanted_dsp_name = wanted ? Text() : Host2Dsp(name);
    bool any = !wanted && name.empty();
    for (;;) {
        // After shutdown the registry stays empty and discovery must not
        // start again: nothing to wait for.
        if (shutDown) return false;
        // Read before the snapshot: a pass that began inside the wait may
        // still take one more look.
        long wait = net_dspcom_handler.InitOnceWaitTime();
        unsigned int a = 0;
        Text found;
        switch (SearchPass(wait, wanted, wanted_dsp_name, any, a, found)) {
        case PassResult::kFound:
            address = a;
            found_name = found;
            return true;
        case PassResult::kNotFound:
            return false;
        case PassResult::kWaitMore:
            break;
        }
        // The sleep happens outside SearchPass's lock, so other operations can run between passes.
        SleepRel(1);
    }
}

// When the text itself holds an address, it is returned without looking at the registry; 0 means
// nothing was found.
unsigned int LVornhalDll::FindDsp(const Text& name) {
    unsigned int a = InAddrOf(name.text());
    if (a) return a;
    a = AddressInParentheses(name);
    if (a) return a;
    Text found;
    FindDsp(name, a, found);
    return a;
}

bool LVornhalDll::FindDsp(const Text& name, unsigned int& address) {
    address = FindDsp(name);
    return address != 0;
}

// ---- bound to one controller ----

LVornhalDllOneDsp::LVornhalDllOneDsp() : LVornhalDll(false) {}

LVornhalDllOneDsp::~LVornhalDllOneDsp() {
    foundName = Text();
    name = Text();
}

bool LVornhalDllOneDsp::Reconnect(const unsigned char* new_name, CError* error, bool strip) {
    SemLock hold(lock);
    Init();
    ClearErrorAutoInit();
    CError local;
    CError& sink = error ? *error : local;

    // A new name replaces the old one only when it differs ignoring case in the controller code
    // page. The address is then dropped, so the search below runs.
    if (new_name && *new_name) {
        Text wanted(new_name);
        if (!SameDspName(Host2Dsp(wanted), Host2Dsp(name))) {
            address = 0;
            foundName = Text();
            name = wanted;
        }
    }
    // A remembered address returns true without contacting the controller.
    if (address) return true;

    if (FindDsp(name, address, foundName)) {
        if (ConnectDsp(address, LDspDllClient::kDefaultCmdTimeout)) return true;
        // An error that ConnectDsp left in place is kept; the generic message only fills an empty
        // error.
        if (!lastError.IsError())
            SetErrorText((u8("Cannot connect to DSP '") + name + u8("'!")).text());
    } else if (name.empty()) {
        SetErrorText(u8("Cannot find DSP!"));
    } else {
        SetErrorText((u8("Cannot find DSP '") + name + u8("'!")).text());
    }
    // The error is copied to the caller's CError, or to a local one that is discarded. The address
    // is forgotten so the next call searches again.
    sink.Set(lastError);
    if (strip) sink.StripSpecials();
    address = 0;
    foundName = Text();
    return false;
}
