/*
 * Holds the controller's command table, built once on first use from compact field descriptions,
 * plus lookups by code and readable names for wire types. buildTable() assembles every
 * CommandShape from shared field lists and the one/many/countDefault helpers; commandTable() keeps
 * the result in a function-local static, and findCommand() scans it. Returned pointers and
 * references point into that static vector and stay valid for the rest of the program.
 */
#include "FakeCommandTable.h"

namespace lt_peer {

// Maps each Wire enumerator to its own name, for messages and completeness checks.
const char* wireName(Wire w) {
    switch (w) {
    case Wire::Count:
        return "Count";
    case Wire::UChar:
        return "UChar";
    case Wire::UShort:
        return "UShort";
    case Wire::ULong:
        return "ULong";
    case Wire::Float:
        return "Float";
    case Wire::Double:
        return "Double";
    case Wire::Bool:
        return "Bool";
    case Wire::String:
        return "String";
    case Wire::Version:
        return "Version";
    case Wire::ArrayS:
        return "ArrayS";
    case Wire::Text16:
        return "Text16";
    case Wire::PicObject:
        return "PicObject";
    case Wire::AniObject:
        return "AniObject";
    case Wire::DspPair:
        return "DspPair";
    case Wire::UShortPair:
        return "UShortPair";
    }
    // Reached only for a value outside the enumerators, such as one produced by a cast.
    return "?";
}

namespace {

using W = Wire;
using R = Repeat;
using T = Timeout;
namespace C = code;

// A field that appears exactly once; ref and value are unused, so both stay 0.
FieldShape one(const char* name, Wire type) {
    return {name, type, R::ONCE, 0, 0};
}
// ref is the index of the field this one depends on, in the same list unless the repeat is
// REQUEST_RANGE; for CmdSetGlobalValues, ref 4 points at "m", so "value" repeats m times.
FieldShape many(const char* name, Wire type, Repeat r, int ref, int value = 0) {
    return {name, type, r, ref, value};
}
// A reply count whose default reply carries `value`.
FieldShape countDefault(const char* name, Wire type, int value) {
    // Used for CmdGetFaderButtons, whose default reply gives n as 4 and so carries four words.
    return {name, type, R::ONCE, 0, value};
}

// The rows are returned in ascending code order, and each code appears in exactly one row.
std::vector<CommandShape> buildTable() {
    // Shared empty list for commands with no request fields or no reply fields.
    const std::vector<FieldShape> none;
    // Request of the range reads: the reply's REQUEST_RANGE field, with ref 0, counts last - first
    // + 1 values over these two fields.
    const std::vector<FieldShape> firstLast = {one("first", W::Count), one("last", W::Count)};
    const std::vector<FieldShape> bootText = {one("value", W::ULong), one("text", W::Text16)};
    const std::vector<FieldShape> entryText = {one("bank", W::UChar), one("index", W::UShort),
                                               one("value", W::ULong), one("text", W::Text16)};
    // With text, a leading "one" count is placed before "name", so "name" moves from index 0 to 1
    // and every later field moves up by one.
    auto queryValue = [](bool withText) {
        std::vector<FieldShape> f;
        if (withText) f.push_back(one("one", W::Count));
        f.push_back(one("name", W::String));
        for (const char* n : {"a", "b", "c", "d"})
            f.push_back(one(n, W::Count));
        return f;
    };
    // The text variant extends this reply with a trailing string, so both replies start with the
    // same two fields.
    std::vector<FieldShape> queryReply = {one("int_value", W::ULong), one("value", W::Double)};
    std::vector<FieldShape> queryTextReply = queryReply;
    queryTextReply.push_back(one("text", W::String));

    // Each row lists code, operation, timeout, request fields, reply fields, then optional
    // noWaitField and fieldsOnlyWithoutError. noWaitField is a request index: 0 for
    // CmdSetGlobalValues and CmdPeditNop, 3 for CmdSetPics and 4 for CmdLockDsp, each pointing at
    // its "no_wait" field. Rows ending in -1, true have no such field and are read only below
    // error level 2. Dependent indices work the same way: CmdGetStatus's "dropped" uses ref 5,
    // which is "m", and CmdQueryEntries' "flags" gets one byte per eight counted by "m", so m 20
    // gives 3 bytes. Both queryValue rows share the operation name "CmdQueryValue".
    return {
        {C::kNop, "CmdNop", T::NONE, none, none},
        {C::kExeCmd, "CmdExeCmd", T::SENT, {one("command", W::String)}, none},
        {C::kReboot, "CmdReboot", T::SENT, {one("text", W::String)}, none},
        {C::kSetScriptTime, "CmdSetScriptTime", T::SENT, {one("time", W::ULong)}, none},
        {C::kGetScriptTime, "CmdGetScriptTime", T::SENT, none, {one("time", W::ULong)}},
        {C::kPlay, "CmdPlay", T::SENT, {one("time", W::ULong)}, none},
        {C::kStop, "CmdStop", T::SENT, none, none},
        {C::kGetDspVersion,
         "CmdGetDspVersion",
         T::NONE,
         {one("flag", W::Bool)},
         {one("version", W::String)}},
        {C::kSetGlobalValues,
         "CmdSetGlobalValues",
         T::SENT,
         {one("no_wait", W::Bool), one("zero", W::Count), one("first", W::Count),
          one("last", W::Count), one("m", W::Count), many("m_again", W::Count, R::IF_POSITIVE, 4),
          many("value", W::DspPair, R::COUNT_OF, 4)},
         none,
         0},
        {C::kPeditNop,
         "CmdPeditNop",
         T::SENT,
         {one("no_wait", W::Bool), one("zero", W::Count)},
         none,
         0},
        {C::kSetGlobalText,
         "CmdSetGlobalText",
         T::SENT,
         {one("zero", W::Count), one("text1", W::String), one("text2", W::String),
          one("text3", W::String), one("text4", W::String), one("flag", W::Bool)},
         none},
        {C::kQueryValue, "CmdQueryValue", T::SENT, queryValue(false), queryReply},
        {C::kQueryValueText, "CmdQueryValue", T::SENT, queryValue(true), queryTextReply},
        {C::kLockDsp,
         "CmdLockDsp",
         T::SENT,
         {one("zero", W::Count), one("value", W::ULong), one("flag", W::Bool),
          one("count", W::Count), one("no_wait", W::Bool)},
         none,
         4},
        {C::kLoadAni,
         "CmdLoadAni",
         T::SENT,
         {one("k", W::Count), one("name", W::String), one("catalog", W::String),
          one("pictures", W::ArrayS), many("catalogs", W::ArrayS, R::IF_EQUALS, 0, 1),
          one("flag1", W::Bool), one("flag2", W::Bool)},
         none},
        {C::kGetObjNames,
         "CmdGetObjNames",
         T::SENT,
         {one("version", W::Version), one("kind", W::Count),
          many("catalog", W::String, R::IF_EQUALS, 1, 1)},
         {one("names", W::ArrayS)}},
        {C::kGetPics,
         "CmdGetPics",
         T::SENT,
         {one("version", W::Version), one("catalog", W::String), one("name", W::String)},
         {one("n", W::Count), many("picture", W::PicObject, R::COUNT_OF, 0)}},
        {C::kGetAnis,
         "CmdGetAnis",
         T::SENT,
         {one("version", W::Version), one("name", W::String)},
         {one("n", W::Count), many("animation", W::AniObject, R::COUNT_OF, 0)}},
        {C::kSetPics,
         "CmdSetPics",
         T::SENT,
         {one("version", W::Version), one("catalog", W::String), one("name", W::String),
          one("no_wait", W::Bool), one("n", W::Count),
          many("picture", W::PicObject, R::COUNT_OF, 4)},
         none,
         3},
        {C::kDeletePics,
         "CmdDeletePics",
         T::SENT,
         {one("version", W::Version), one("catalog", W::String), one("name", W::String),
          one("n", W::Count), many("names", W::String, R::COUNT_OF, 3), one("flag1", W::Bool),
          one("flag2", W::Bool)},
         none},
        {C::kWriteFile,
         "CmdWriteFile",
         T::SENT,
         {one("path", W::String), one("flag", W::Bool), one("data", W::String)},
         none},
        {C::kSetFaderValues,
         "CmdSetFaderValues",
         T::NONE,
         {one("first", W::Count), one("last", W::Count), many("value", W::UShort, R::RANGE_OF, 0)},
         none},
        {C::kGetFaderValues,
         "CmdGetFaderValues",
         T::NONE,
         firstLast,
         {many("value", W::UShort, R::REQUEST_RANGE, 0)},
         -1,
         true},
        {C::kSetSharedVars,
         "CmdSetSharedVars",
         T::SENT,
         {one("first", W::Count), one("last", W::Count), many("value", W::Float, R::RANGE_OF, 0)},
         none},
        {C::kGetSharedVars,
         "CmdGetSharedVars",
         T::SENT,
         firstLast,
         {many("value", W::Float, R::REQUEST_RANGE, 0)},
         -1,
         true},
        {C::kGoto, "CmdGoto", T::SENT, {one("a", W::Count), one("b", W::Count)}, none},
        {C::kSetFaderButtons,
         "CmdSetFaderButtons",
         T::NONE,
         {one("n", W::Count), many("word", W::UShortPair, R::COUNT_OF, 0)},
         none},
        {C::kGetFaderButtons,
         "CmdGetFaderButtons",
         T::NONE,
         none,
         {countDefault("n", W::Count, 4), many("word", W::UShort, R::COUNT_OF, 0)},
         -1,
         true},
        {C::kGetGlobalValues,
         "CmdGetGlobalValues",
         T::SENT,
         firstLast,
         {many("value", W::Double, R::REQUEST_RANGE, 0)},
         -1,
         true},
        {C::kSetDmxOut,
         "CmdSetDmxOut",
         T::SENT,
         {one("first", W::Count), one("last", W::Count), many("value", W::UChar, R::RANGE_OF, 0)},
         none},
        {C::kGetStatus,
         "CmdGetStatus",
         T::SENT,
         none,
         {one("status", W::UShort), one("byte1", W::UChar), one("byte2", W::UChar),
          one("long1", W::ULong), one("long2", W::ULong), one("m", W::UShort),
          many("dropped", W::UChar, R::COUNT_OF, 5)},
         -1,
         true},
        {C::kQueryStatus,
         "CmdQueryStatus",
         T::NONE,
         none,
         {one("status", W::UShort), many("byte", W::UChar, R::FIXED, 10), one("m", W::UShort),
          many("dropped", W::UChar, R::COUNT_OF, 2)}},
        {C::kSetMode,
         "CmdSetMode",
         T::NONE,
         {one("mode", W::UShort), one("inverse", W::UShort)},
         none},
        {C::kQueryEntries,
         "CmdQueryEntries",
         T::NONE,
         {one("bank", W::UChar)},
         {one("m", W::UShort), many("flags", W::UChar, R::BITS_OF, 0)}},
        {C::kQueryEntryName,
         "CmdQueryEntryName",
         T::NONE,
         {one("bank", W::UChar), one("index", W::UShort)},
         {one("name", W::Text16)}},
        {C::kGenerateTimeScript,
         "CmdGenerateTimeScript",
         T::NONE,
         {one("n", W::ULong), many("value", W::ULong, R::COUNT_OF, 0)},
         none},
        {C::kStartTimeScript, "CmdStartTimeScript", T::NONE, {one("value", W::ULong)}, none},
        {C::kStopTimeScript, "CmdStopTimeScript", T::NONE, none, none},
        {C::kSetEditPosition, "CmdSetEditPosition", T::NONE, {one("position", W::ULong)}, none},
        {C::kSaveBoot, "CmdSaveBoot", T::WAITS_30000, bootText, none},
        {C::kLoadBoot, "CmdLoadBoot", T::WAITS_30000, bootText, none},
        {C::kDspMapping, "CmdDspMapping", T::NONE, {many("byte", W::UChar, R::FIXED, 8)}, none},
        {C::kSaveEntry, "CmdSaveEntry", T::WAITS_30000, entryText, none},
        {C::kLoadEntry, "CmdLoadEntry", T::WAITS_30000, entryText, {one("result", W::UShort)}},
    };
}

} // namespace

const std::vector<CommandShape>& commandTable() {
    // A function-local static is built on first call, and C++ makes that initialization happen
    // once even if threads race to it.
    static const std::vector<CommandShape> table = buildTable();
    return table;
}

const CommandShape* findCommand(int code) {
    // A linear scan over the table; the result points into the static table.
    for (const CommandShape& c : commandTable())
        if (c.code == code) return &c;
    // A code missing from the table, such as 12, gives nullptr.
    return nullptr;
}

} // namespace lt_peer
