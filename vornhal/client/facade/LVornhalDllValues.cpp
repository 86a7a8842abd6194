// Facade commands for values, texts and controller state: each runs the
// whole operation frame around one client command (refused after shutdown),
// and adds only the code-page conversions of its texts, the number conversion
// of the float and double global values, and the command texts of the CD-ROM
// family.

#include "LVornhalDll.h"

#include "DateStamp.h"
#include "DspFloat.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Lets narrow char literals and buffers be passed where the facade's Text and ExeCmd expect
// unsigned char text; the bytes themselves are unchanged.
const unsigned char* u8(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}

// n values as controller numbers; null when n is below 1 or no values are
// given (nothing is due), and also when the array cannot be had (due is
// then true).
template <class V, class Convert>
std::unique_ptr<DspFloat[]> dsp_values(int n, const V* values, bool& due, Convert convert) {
    // Only a positive count with a value array needs converting. For example, n = 0 with values,
    // or n = 3 with a null array, both give due = false and a null result. The facade then passes
    // that null array on without raising an error.
    due = n >= 1 && values;
    if (!due) return nullptr;
    // nothrow new returns null instead of throwing. The caller then sees due true with a null
    // array and can tell an allocation failure apart from there being nothing to send. The cast is
    // done only after n >= 1 is known.
    std::unique_ptr<DspFloat[]> out(new (std::nothrow) DspFloat[static_cast<size_t>(n)]);
    if (out)
        for (int i = 0; i < n; ++i)
            convert(values[i], out[i].e, out[i].m);
    return out;
}

// The command text of the CD-ROM family with " /Immediate" when asked for.
const char* immediate(const char* base, bool on, char* buffer, size_t size) {
    if (!on) return base;
    // snprintf truncates to size and always ends the text with a NUL. The callers' 32-byte buffers
    // hold the longest result, "CDRom.Eject /Immediate" (22 characters plus the NUL).
    std::snprintf(buffer, size, "%s /Immediate", base);
    return buffer;
}

} // namespace

bool LVornhalDll::Flush() {
    // The lambda captures by reference, so the client and the arguments are read only when
    // RunClient runs it inside the operation frame.
    return RunClient([&] { return client.Flush(); });
}

bool LVornhalDll::Nop() {
    return RunClient([&] { return client.CmdNop(); });
}

bool LVornhalDll::PeditNop(bool no_wait) {
    return RunClient([&] { return client.CmdPeditNop(no_wait); });
}

bool LVornhalDll::ExeCmd(const unsigned char* command) {
    // The converted temporary lives until the end of the full expression, so the pointer from
    // text() stays valid for the whole CmdExeCmd call.
    return RunClient([&] { return client.CmdExeCmd(Host2Dsp(command).text()); });
}

bool LVornhalDll::Reboot(const unsigned char* text) {
    return RunClient([&] { return client.CmdReboot(Host2Dsp(text).text()); });
}

bool LVornhalDll::GetScriptTime(long& time) {
    return RunClient([&] { return client.CmdGetScriptTime(time); });
}

bool LVornhalDll::SetScriptTime(long time) {
    return RunClient([&] { return client.CmdSetScriptTime(time); });
}

bool LVornhalDll::Play(long time) {
    return RunClient([&] { return client.CmdPlay(time); });
}

bool LVornhalDll::Stop() {
    return RunClient([&] { return client.CmdStop(); });
}

bool LVornhalDll::SetGlobalValues(int first, int last, int n, const DspFloat* values,
                                  bool no_wait) {
    // Values already in controller form go straight to the client. This path has none of the
    // allocation or last-index checks of the float and double overloads.
    return RunClient([&] { return client.CmdSetGlobalValues(first, last, n, values, no_wait); });
}

bool LVornhalDll::SetGlobalValues(int first, int last, int n, const float* values, bool no_wait) {
    bool due = false;
    // Converted before the lock is taken, into an array of our own.
    auto dsp = dsp_values(n, values, due, DspFloat::dsp_float_of_float);
    // The unique_ptr keeps the converted array alive until this call returns and frees it
    // afterwards.
    return SetGlobalDspValues(first, last, n, due, dsp.get(), no_wait);
}

bool LVornhalDll::SetGlobalValues(int first, int last, int n, const double* values, bool no_wait) {
    bool due = false;
    // Same path as the float overload, but with the double converter.
    auto dsp = dsp_values(n, values, due, DspFloat::dsp_float_of_double);
    return SetGlobalDspValues(first, last, n, due, dsp.get(), no_wait);
}

bool LVornhalDll::SetGlobalDspValues(int first, int last, int n, bool due, const DspFloat* dsp,
                                     bool no_wait) {
    // Every check below runs after the refusal test, so a facade that has been shut down answers
    // with refusal rather than a parameter or memory error.
    OperationScope scope(*this);
    // After shutdown that answer wins over the others.
    if (scope.Refused()) return false;
    // due true with no array means the allocation in dsp_values failed. When due is false, a null
    // array is expected and is sent as is.
    if (due && !dsp) return SetErrorOutOfMemory();
    // The values would reach past the last index the controller can be told.
    int end = 0;
    // The computed end is used only for this check; the caller's last is what gets sent. For
    // example, first = INT_MAX with n = 2 gives INT_MAX + 1, which is refused. Counts below 1 skip
    // the check.
    if (n >= 1 && !LastIndex(first, n, end)) return SetErrorInvalidParameters();
    // The client's result goes through the scope's Take, and that return value is the facade's
    // answer.
    return scope.Take(client.CmdSetGlobalValues(first, last, n, dsp, no_wait));
}

bool LVornhalDll::LastIndex(int first, int count, int& last) {
    // Done in 64 bits so the sum cannot overflow. first = -5 with count = 0 gives -6, which is
    // accepted; first = INT_MIN with count = 0 gives INT_MIN - 1, which is refused.
    const int64_t end = static_cast<int64_t>(first) + count - 1;
    if (end < INT_MIN || end > INT_MAX) return false;
    // last is written only on success and is left untouched when the function returns false.
    last = static_cast<int>(end);
    return true;
}

bool LVornhalDll::SetGlobalText(const unsigned char* text1, const unsigned char* text2,
                                const unsigned char* text3, const unsigned char* text4, bool flag) {
    return RunClient([&] {
        // Each of the four texts is converted to the controller code page separately; all four
        // temporaries live through the call.
        return client.CmdSetGlobalText(Host2Dsp(text1), Host2Dsp(text2), Host2Dsp(text3),
                                       Host2Dsp(text4), flag);
    });
}

bool LVornhalDll::QueryValue(const unsigned char* name, int a, int b, int c, int d, int& int_value,
                             double& value) {
    return RunClient([&] {
        // Passing a null text pointer asks the client for the numeric answers only.
        return client.CmdQueryValue(Host2Dsp(name), a, b, c, d, int_value, value, nullptr);
    });
}

bool LVornhalDll::QueryValue(const unsigned char* name, int a, int b, int c, int d, Text& text) {
    OperationScope scope(*this);
    if (scope.Refused()) return false;
    // These receive the numeric answers, which this overload then drops.
    int int_value = 0;
    double value = 0;
    if (!scope.Take(client.CmdQueryValue(Host2Dsp(name), a, b, c, d, int_value, value, &text))) {
        // On failure the caller gets an empty text rather than a partial answer still in the
        // controller code page.
        text = Text();
        return false;
    }
    // Converted back to the host code page only after success.
    text = Dsp2Host(text);
    return true;
}

bool LVornhalDll::QueryValue(const unsigned char* name, int a, int b, int c, int d, int& int_value,
                             double& value, Text& text) {
    // The text stays in the controller code page.
    return RunClient(
        [&] { return client.CmdQueryValue(Host2Dsp(name), a, b, c, d, int_value, value, &text); });
}

bool LVornhalDll::QueryValue(const unsigned char* name, int a, int b, int c, int d,
                             unsigned char* buffer, int size) {
    Text text;
    // On failure or refusal, text is empty: it was default-built above and reset by the callee on
    // failure. An empty string therefore reaches the buffer.
    const bool ok = QueryValue(name, a, b, c, d, text);
    // A null buffer or a size below 1 skips the copy, but the query still runs and its result is
    // returned.
    if (buffer && size >= 1) SetBufferNotNil(text, buffer, size);
    return ok;
}

bool LVornhalDll::LockDsp(long value, bool flag, long count, bool no_wait) {
    return RunClient([&] { return client.CmdLockDsp(value, flag, count, no_wait); });
}

bool LVornhalDll::SetFaderValues(int first, int count, const unsigned short* values) {
    return RunClient([&] { return client.CmdSetFaderValues(first, count, values); });
}

bool LVornhalDll::GetFaderValues(int first, int count, unsigned short* values) {
    return RunClient([&] { return client.CmdGetFaderValues(first, count, values); });
}

bool LVornhalDll::SetFaderButtons(int first, int count, const bool* states) {
    return RunClient([&] { return client.CmdSetFaderButtons(first, count, states); });
}

bool LVornhalDll::GetFaderButtons(int first, int count, bool* states) {
    return RunClient([&] { return client.CmdGetFaderButtons(first, count, states); });
}

bool LVornhalDll::SetSharedVars(int first, int count, const float* values) {
    return RunClient([&] { return client.CmdSetSharedVars(first, count, values); });
}

bool LVornhalDll::GetSharedVars(int first, int count, float* values) {
    return RunClient([&] { return client.CmdGetSharedVars(first, count, values); });
}

bool LVornhalDll::Goto(int a, int b) {
    return RunClient([&] { return client.CmdGoto(a, b); });
}

bool LVornhalDll::GetGlobalValues(int first, int count, double* values) {
    return RunClient([&] { return client.CmdGetGlobalValues(first, count, values); });
}

bool LVornhalDll::SetDmxOut(int first, int count, const unsigned char* values) {
    return RunClient([&] { return client.CmdSetDmxOut(first, count, values); });
}

bool LVornhalDll::GetStatus(unsigned short& status, unsigned char& byte1, unsigned char& byte2,
                            long& long1, long& long2, long timeout) {
    return RunClient(
        [&] { return client.CmdGetStatus(status, byte1, byte2, long1, long2, timeout); });
}

bool LVornhalDll::QueryConfig(unsigned short& u1, long& l1, Text& s1, unsigned long& ul1,
                              unsigned long& ul2, unsigned short& u2, unsigned long& ul3,
                              unsigned long& ul4, unsigned short& u3, Text& s2, Text& s3, Text& s4,
                              unsigned short& u4, unsigned short& u5, unsigned short& u6,
                              unsigned long& ul5, unsigned long& ul6, unsigned long& ul7,
                              unsigned long& ul8, unsigned long& ul9, unsigned long& ul10,
                              unsigned long& ul11, unsigned long& ul12, unsigned char& c1,
                              unsigned char& c2) {
    return RunClient([&] {
        return client.CmdQueryConfig(u1, l1, s1, ul1, ul2, u2, ul3, ul4, u3, s2, s3, s4, u4, u5, u6,
                                     ul5, ul6, ul7, ul8, ul9, ul10, ul11, ul12, c1, c2);
    });
}

bool LVornhalDll::QueryStatus(unsigned short& status, unsigned char& b1, unsigned char& b2,
                              unsigned char& b3, unsigned char& b4, unsigned char& b5,
                              unsigned char& b6, unsigned char& b7, unsigned char& b8,
                              unsigned char& b9, unsigned char& b10) {
    return RunClient(
        [&] { return client.CmdQueryStatus(status, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10); });
}

bool LVornhalDll::SetMode(unsigned short mode) {
    return RunClient([&] { return client.CmdSetMode(mode); });
}

bool LVornhalDll::QueryEntries(int bank, bool* flags, int count) {
    return RunClient([&] { return client.CmdQueryEntries(bank, flags, count); });
}

bool LVornhalDll::QueryEntryName(int bank, int index, Text& name) {
    // The client hands the name over in host text already.
    return RunClient([&] { return client.CmdQueryEntryName(bank, index, name); });
}

bool LVornhalDll::GenerateTimeScript(long n, const unsigned long* values) {
    return RunClient([&] { return client.CmdGenerateTimeScript(n, values); });
}

bool LVornhalDll::StartTimeScript(long value) {
    return RunClient([&] { return client.CmdStartTimeScript(value); });
}

bool LVornhalDll::StopTimeScript() {
    return RunClient([&] { return client.CmdStopTimeScript(); });
}

bool LVornhalDll::SetEditPosition(long position) {
    return RunClient([&] { return client.CmdSetEditPosition(position); });
}

bool LVornhalDll::SaveBoot(unsigned long value, const unsigned char* text) {
    // The text reaches the client as given, without the Host2Dsp conversion used for ExeCmd.
    return RunClient([&] { return client.CmdSaveBoot(value, text); });
}

bool LVornhalDll::LoadBoot(unsigned long value, const unsigned char* text) {
    return RunClient([&] { return client.CmdLoadBoot(value, text); });
}

bool LVornhalDll::DspMapping(const unsigned char mapping[8]) {
    // An array parameter decays to a pointer, so the compiler does not enforce the 8 entries.
    return RunClient([&] { return client.CmdDspMapping(mapping); });
}

bool LVornhalDll::SaveEntry(int bank, int index, unsigned long value, const unsigned char* text) {
    return RunClient([&] { return client.CmdSaveEntry(bank, index, value, text); });
}

bool LVornhalDll::LoadEntry(int bank, int index, unsigned long value, const unsigned char* text,
                            int& result) {
    return RunClient([&] { return client.CmdLoadEntry(bank, index, value, text, result); });
}

bool LVornhalDll::CDRomSetDrive(const unsigned char* drive) {
    // The drive follows a single space, so a drive of D: gives "CDRom.SetDrive D:". ExeCmd then
    // converts the whole command.
    const Text command = Text(u8("CDRom.SetDrive ")) + drive;
    return ExeCmd(command.text());
}

bool LVornhalDll::CDRomPlayAudio(long from, long to) {
    // Zeroed buffers that timecode_string fills; the pointer it returns is appended.
    char start[TIMECODE_STRING_SIZE] = {};
    char end[TIMECODE_STRING_SIZE] = {};
    Text command = Text(u8("CDRom.PlayAudio "));
    // A start below 1 becomes the fixed zero timecode. For example, from = 0 gives
    // "CDRom.PlayAudio 0:00:00,00", while from = 400 formats 100.
    if (from < 1)
        command += u8("0:00:00,00");
    else
        command += u8(timecode_string(from / 4, start));
    // An end of 0 or below leaves the command with a start only.
    if (to > 0) {
        command += u8(" ");
        command += u8(timecode_string(to / 4, end));
    }
    return ExeCmd(command.text());
}

bool LVornhalDll::CDRomStop() {
    // Fixed command texts take the same ExeCmd path, including its code-page conversion.
    return ExeCmd(u8("CDRom.Stop"));
}

bool LVornhalDll::CDRomLoad(bool immediate_flag) {
    char buffer[32];
    // When the flag is off, immediate returns the literal itself and the buffer is never written.
    return ExeCmd(u8(immediate("CDRom.Load", immediate_flag, buffer, sizeof buffer)));
}

bool LVornhalDll::CDRomEject(bool immediate_flag) {
    char buffer[32];
    return ExeCmd(u8(immediate("CDRom.Eject", immediate_flag, buffer, sizeof buffer)));
}

bool LVornhalDll::CDRomPause() {
    return ExeCmd(u8("CDRom.Pause"));
}

bool LVornhalDll::CDRomResume() {
    return ExeCmd(u8("CDRom.Resume"));
}
