/*
 * Builds a table that pairs each command code with a lambda calling the matching Session method on
 * fixed arguments. Results go into the shared Outputs, and the caller's wait t is passed through
 * to methods that take one. The arguments include edge values: negatives, the largest 16- and
 * 32-bit values, empty and default-constructed texts, and null pointers. The table is built on the
 * first call to commandCalls and lives for the rest of the program; findCall searches it by code.
 */
#include "CommandCalls.h"

#include "TextHelpers.h"

namespace command_calls {

namespace {

using O = Outputs;
using Text = XAString<unsigned char>;

// Fixed inputs for the set-style calls; the digit ending each name is the element count, and the
// matching call passes that count, e.g. CmdSetFaderValues(2, 3, kFaders3).
const DspFloat kGlobals3[] = {{0x8001, 0x400000}, {0x8000, 0x800000}, {0x8000, 0x600000}};
const unsigned short kFaders3[] = {1, 0x1234, 0xFFFF};
const float kVars2[] = {1.0f, -0.5f};
const bool kButtons2[] = {true, false};
const unsigned char kDmx2[] = {0x10, 0xFF};
const unsigned long kScript2[] = {1, 0xFFFFFFFFul};
const unsigned char kMapping[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Appends each C string, converted with u8, in list order.
XAStringArray strings(std::initializer_list<const char*> list) {
    XAStringArray a;
    for (const char* s : list)
        a.AddLast(Text(u8(s)));
    return a;
}

// Each lambda returns whatever its Session method returns; calls that ignore t use no wait or a
// fixed one.
std::vector<CommandCall> buildCalls() {
    return {
        {code::kNop, [](Session& s, O&, long) { return s.CmdNop(); }},
        {code::kExeCmd, [](Session& s, O&, long t) { return s.CmdExeCmd(u8("go"), t); }},
        {code::kReboot, [](Session& s, O&, long t) { return s.CmdReboot(u8("now"), t); }},
        {code::kSetScriptTime,
         [](Session& s, O&, long t) { return s.CmdSetScriptTime(0x12345678, t); }},
        {code::kGetScriptTime,
         [](Session& s, O& o, long t) { return s.CmdGetScriptTime(o.l1, t); }},
        {code::kPlay, [](Session& s, O&, long t) { return s.CmdPlay(-1, t); }},
        {code::kStop, [](Session& s, O&, long t) { return s.CmdStop(t); }},
        {code::kGetDspVersion,
         [](Session& s, O& o, long) { return s.CmdGetDspVersion(o.text, true); }},
        {code::kSetGlobalValues,
         [](Session& s, O&, long t) { return s.CmdSetGlobalValues(7, 9, 3, kGlobals3, false, t); }},
        {code::kPeditNop, [](Session& s, O&, long t) { return s.CmdPeditNop(false, t); }},
        {code::kSetGlobalText,
         [](Session& s, O&, long t) {
             // Mixes non-empty texts, an empty literal and a default-constructed Text, so both
             // empty forms are sent.
             return s.CmdSetGlobalText(Text(u8("a")), Text(u8("")), Text(u8("bc")), Text(), true,
                                       t);
         }},
        {code::kQueryValue,
         [](Session& s, O& o, long t) {
             // Differs from kQueryValueText only in its last pointer: null here, o.text there.
             return s.CmdQueryValue(Text(u8("x")), 1, 2, 300, -1, o.i1, o.d1, nullptr, t);
         }},
        {code::kQueryValueText,
         [](Session& s, O& o, long t) {
             return s.CmdQueryValue(Text(u8("x")), 1, 2, 300, -1, o.i1, o.d1, &o.text, t);
         }},
        {code::kLockDsp,
         [](Session& s, O&, long t) { return s.CmdLockDsp(0x01020304, true, 5, false, t); }},
        {code::kLoadAni,
         [](Session& s, O&, long t) {
             // The catalogs go by pointer, so they need a named array; the picture names go as a
             // temporary.
             const XAStringArray catalogs = strings({"c1", "c2"});
             return s.CmdLoadAni(u8("an"), u8("cat"), &catalogs, strings({"p1", "p2"}), t);
         }},
        {code::kGetObjNames,
         [](Session& s, O& o, long t) { return s.CmdGetObjNames(1, u8("abc"), o.names, t); }},
        {code::kGetPics,
         [](Session& s, O& o, long t) { return s.CmdGetPics(u8("cat"), u8("p"), o.pics, t); }},
        {code::kGetAnis,
         [](Session& s, O& o, long t) { return s.CmdGetAnis(u8("an"), o.anis, t); }},
        {code::kSetPics,
         [](Session& s, O&, long t) {
             const ein_punkt_typ point = {0x00C0, 1, 2, 3};
             // One picture built from one point, matching the count 1 passed to CmdSetPics.
             const AMem<Pic> pics[] = {Pic::NewPicHSV(u8("P"), 1, false, 0, &point, nullptr)};
             return s.CmdSetPics(u8("cat"), u8("p"), pics, 1, false, t);
         }},
        {code::kDeletePics,
         [](Session& s, O&, long t) {
             // Two names, matching the count 2.
             const Text names[] = {Text(u8("a")), Text(u8("b"))};
             return s.CmdDeletePics(u8("cat"), u8("p"), names, 2, true, false, t);
         }},
        {code::kWriteFile,
         [](Session& s, O&, long t) { return s.CmdWriteFile(u8("/f"), true, Text(u8("xyz")), t); }},
        {code::kSetFaderValues,
         [](Session& s, O&, long) { return s.CmdSetFaderValues(2, 3, kFaders3); }},
        {code::kGetFaderValues,
         [](Session& s, O& o, long) { return s.CmdGetFaderValues(62, 2, o.faders); }},
        {code::kSetSharedVars,
         [](Session& s, O&, long t) { return s.CmdSetSharedVars(0, 2, kVars2, t); }},
        {code::kGetSharedVars,
         [](Session& s, O& o, long t) { return s.CmdGetSharedVars(10, 1, o.floats, t); }},
        {code::kGoto, [](Session& s, O&, long t) { return s.CmdGoto(3, 260, t); }},
        {code::kSetFaderButtons,
         [](Session& s, O&, long) { return s.CmdSetFaderButtons(17, 2, kButtons2); }},
        {code::kGetFaderButtons,
         [](Session& s, O& o, long) { return s.CmdGetFaderButtons(15, 3, o.flags); }},
        {code::kGetGlobalValues,
         [](Session& s, O& o, long t) { return s.CmdGetGlobalValues(5, 2, o.doubles, t); }},
        {code::kSetDmxOut, [](Session& s, O&, long t) { return s.CmdSetDmxOut(254, 2, kDmx2, t); }},
        // 300 is the caller's own wait here, not T.
        {code::kGetStatus,
         [](Session& s, O& o, long) {
             return s.CmdGetStatus(o.status, o.b[0], o.b[1], o.l1, o.l2, 300);
         }},
        {code::kQueryStatus,
         [](Session& s, O& o, long) {
             // Needs o.b to hold at least ten entries, b[0] to b[9].
             return s.CmdQueryStatus(o.status, o.b[0], o.b[1], o.b[2], o.b[3], o.b[4], o.b[5],
                                     o.b[6], o.b[7], o.b[8], o.b[9]);
         }},
        {code::kSetMode, [](Session& s, O&, long) { return s.CmdSetMode(0x1234); }},
        {code::kQueryEntries,
         [](Session& s, O& o, long) { return s.CmdQueryEntries(300, o.flags, 12); }},
        {code::kQueryEntryName,
         [](Session& s, O& o, long) { return s.CmdQueryEntryName(1, -1, o.text); }},
        {code::kGenerateTimeScript,
         [](Session& s, O&, long) { return s.CmdGenerateTimeScript(2, kScript2); }},
        {code::kStartTimeScript, [](Session& s, O&, long) { return s.CmdStartTimeScript(7); }},
        {code::kStopTimeScript, [](Session& s, O&, long) { return s.CmdStopTimeScript(); }},
        {code::kSetEditPosition, [](Session& s, O&, long) { return s.CmdSetEditPosition(-2); }},
        {code::kSaveBoot, [](Session& s, O&, long t) { return s.CmdSaveBoot(5, u8("ab"), t); }},
        {code::kLoadBoot, [](Session& s, O&, long t) { return s.CmdLoadBoot(6, nullptr, t); }},
        {code::kDspMapping, [](Session& s, O&, long) { return s.CmdDspMapping(kMapping); }},
        {code::kSaveEntry,
         [](Session& s, O&, long t) { return s.CmdSaveEntry(2, 70000, 9, u8("e"), t); }},
        {code::kLoadEntry,
         [](Session& s, O& o, long t) { return s.CmdLoadEntry(-1, 70000, 1, u8(""), o.i1, t); }},
    };
}

} // namespace

// A function-local static, so the table is built once, on the first call, and the returned
// reference stays valid for the rest of the program.
const std::vector<CommandCall>& commandCalls() {
    static const std::vector<CommandCall> calls = buildCalls();
    return calls;
}

// A linear scan that returns a pointer into the table, the first entry with the code, or null when
// no entry has it.
const CommandCall* findCall(int code) {
    for (const CommandCall& c : commandCalls())
        if (c.code == code) return &c;
    return nullptr;
}

} // namespace command_calls
