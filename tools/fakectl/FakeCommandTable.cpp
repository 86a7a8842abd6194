#include "FakeCommandTable.h"

namespace lt_peer {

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
    return "?";
}

namespace {

using W = Wire;
using R = Repeat;
using T = Timeout;

FieldShape one(const char* name, Wire type) {
    return {name, type, R::ONCE, 0, 0};
}
FieldShape many(const char* name, Wire type, Repeat r, int ref, int value = 0) {
    return {name, type, r, ref, value};
}
// A reply count whose default reply carries `value`.
FieldShape countDefault(const char* name, Wire type, int value) {
    return {name, type, R::ONCE, 0, value};
}

std::vector<CommandShape> buildTable() {
    const std::vector<FieldShape> none;
    const std::vector<FieldShape> firstLast = {one("first", W::Count), one("last", W::Count)};
    const std::vector<FieldShape> bootText = {one("value", W::ULong), one("text", W::Text16)};
    const std::vector<FieldShape> entryText = {one("bank", W::UChar), one("index", W::UShort),
                                               one("value", W::ULong), one("text", W::Text16)};
    auto queryValue = [](bool withText) {
        std::vector<FieldShape> f;
        if (withText) f.push_back(one("one", W::Count));
        f.push_back(one("name", W::String));
        for (const char* n : {"a", "b", "c", "d"})
            f.push_back(one(n, W::Count));
        return f;
    };
    std::vector<FieldShape> queryReply = {one("int_value", W::ULong), one("value", W::Double)};
    std::vector<FieldShape> queryTextReply = queryReply;
    queryTextReply.push_back(one("text", W::String));

    return {
        {0, "CmdNop", T::NONE, none, none},
        {1, "CmdExeCmd", T::SENT, {one("command", W::String)}, none},
        {2, "CmdReboot", T::SENT, {one("text", W::String)}, none},
        {3, "CmdSetScriptTime", T::SENT, {one("time", W::ULong)}, none},
        {4, "CmdGetScriptTime", T::SENT, none, {one("time", W::ULong)}},
        {5, "CmdPlay", T::SENT, {one("time", W::ULong)}, none},
        {6, "CmdStop", T::SENT, none, none},
        {7, "CmdGetDspVersion", T::NONE, {one("flag", W::Bool)}, {one("version", W::String)}},
        {8,
         "CmdSetGlobalValues",
         T::SENT,
         {one("no_wait", W::Bool), one("zero", W::Count), one("first", W::Count),
          one("last", W::Count), one("m", W::Count), many("m_again", W::Count, R::IF_POSITIVE, 4),
          many("value", W::DspPair, R::COUNT_OF, 4)},
         none,
         0},
        {9, "CmdPeditNop", T::SENT, {one("no_wait", W::Bool), one("zero", W::Count)}, none, 0},
        {10,
         "CmdSetGlobalText",
         T::SENT,
         {one("zero", W::Count), one("text1", W::String), one("text2", W::String),
          one("text3", W::String), one("text4", W::String), one("flag", W::Bool)},
         none},
        {11, "CmdQueryValue", T::SENT, queryValue(false), queryReply},
        {13, "CmdQueryValue", T::SENT, queryValue(true), queryTextReply},
        {15,
         "CmdLockDsp",
         T::SENT,
         {one("zero", W::Count), one("value", W::ULong), one("flag", W::Bool),
          one("count", W::Count), one("no_wait", W::Bool)},
         none,
         4},
        {17,
         "CmdLoadAni",
         T::SENT,
         {one("k", W::Count), one("name", W::String), one("catalog", W::String),
          one("pictures", W::ArrayS), many("catalogs", W::ArrayS, R::IF_EQUALS, 0, 1),
          one("flag1", W::Bool), one("flag2", W::Bool)},
         none},
        {19,
         "CmdGetObjNames",
         T::SENT,
         {one("version", W::Version), one("kind", W::Count),
          many("catalog", W::String, R::IF_EQUALS, 1, 1)},
         {one("names", W::ArrayS)}},
        {20,
         "CmdGetPics",
         T::SENT,
         {one("version", W::Version), one("catalog", W::String), one("name", W::String)},
         {one("n", W::Count), many("picture", W::PicObject, R::COUNT_OF, 0)}},
        {21,
         "CmdGetAnis",
         T::SENT,
         {one("version", W::Version), one("name", W::String)},
         {one("n", W::Count), many("animation", W::AniObject, R::COUNT_OF, 0)}},
        {22,
         "CmdSetPics",
         T::SENT,
         {one("version", W::Version), one("catalog", W::String), one("name", W::String),
          one("no_wait", W::Bool), one("n", W::Count),
          many("picture", W::PicObject, R::COUNT_OF, 4)},
         none,
         3},
        {23,
         "CmdDeletePics",
         T::SENT,
         {one("version", W::Version), one("catalog", W::String), one("name", W::String),
          one("n", W::Count), many("names", W::String, R::COUNT_OF, 3), one("flag1", W::Bool),
          one("flag2", W::Bool)},
         none},
        {24,
         "CmdWriteFile",
         T::SENT,
         {one("path", W::String), one("flag", W::Bool), one("data", W::String)},
         none},
        {25,
         "CmdSetFaderValues",
         T::NONE,
         {one("first", W::Count), one("last", W::Count), many("value", W::UShort, R::RANGE_OF, 0)},
         none},
        {26,
         "CmdGetFaderValues",
         T::NONE,
         firstLast,
         {many("value", W::UShort, R::REQUEST_RANGE, 0)},
         -1,
         true},
        {27,
         "CmdSetSharedVars",
         T::SENT,
         {one("first", W::Count), one("last", W::Count), many("value", W::Float, R::RANGE_OF, 0)},
         none},
        {28,
         "CmdGetSharedVars",
         T::SENT,
         firstLast,
         {many("value", W::Float, R::REQUEST_RANGE, 0)},
         -1,
         true},
        {29, "CmdGoto", T::SENT, {one("a", W::Count), one("b", W::Count)}, none},
        {30,
         "CmdSetFaderButtons",
         T::NONE,
         {one("n", W::Count), many("word", W::UShortPair, R::COUNT_OF, 0)},
         none},
        {31,
         "CmdGetFaderButtons",
         T::NONE,
         none,
         {countDefault("n", W::Count, 4), many("word", W::UShort, R::COUNT_OF, 0)},
         -1,
         true},
        {32,
         "CmdGetGlobalValues",
         T::SENT,
         firstLast,
         {many("value", W::Double, R::REQUEST_RANGE, 0)},
         -1,
         true},
        {33,
         "CmdSetDmxOut",
         T::SENT,
         {one("first", W::Count), one("last", W::Count), many("value", W::UChar, R::RANGE_OF, 0)},
         none},
        {35,
         "CmdGetStatus",
         T::SENT,
         none,
         {one("status", W::UShort), one("byte1", W::UChar), one("byte2", W::UChar),
          one("long1", W::ULong), one("long2", W::ULong), one("m", W::UShort),
          many("dropped", W::UChar, R::COUNT_OF, 5)},
         -1,
         true},
        {101,
         "CmdQueryStatus",
         T::NONE,
         none,
         {one("status", W::UShort), many("byte", W::UChar, R::FIXED, 10), one("m", W::UShort),
          many("dropped", W::UChar, R::COUNT_OF, 2)}},
        {102, "CmdSetMode", T::NONE, {one("mode", W::UShort), one("inverse", W::UShort)}, none},
        {103,
         "CmdQueryEntries",
         T::NONE,
         {one("bank", W::UChar)},
         {one("m", W::UShort), many("flags", W::UChar, R::BITS_OF, 0)}},
        {104,
         "CmdQueryEntryName",
         T::NONE,
         {one("bank", W::UChar), one("index", W::UShort)},
         {one("name", W::Text16)}},
        {105,
         "CmdGenerateTimeScript",
         T::NONE,
         {one("n", W::ULong), many("value", W::ULong, R::COUNT_OF, 0)},
         none},
        {106, "CmdStartTimeScript", T::NONE, {one("value", W::ULong)}, none},
        {107, "CmdStopTimeScript", T::NONE, none, none},
        {108, "CmdSetEditPosition", T::NONE, {one("position", W::ULong)}, none},
        {109, "CmdSaveBoot", T::WAITS_30000, bootText, none},
        {110, "CmdLoadBoot", T::WAITS_30000, bootText, none},
        {111, "CmdDspMapping", T::NONE, {many("byte", W::UChar, R::FIXED, 8)}, none},
        {112, "CmdSaveEntry", T::WAITS_30000, entryText, none},
        {113, "CmdLoadEntry", T::WAITS_30000, entryText, {one("result", W::UShort)}},
    };
}

} // namespace

const std::vector<CommandShape>& commandTable() {
    static const std::vector<CommandShape> table = buildTable();
    return table;
}

const CommandShape* findCommand(int code) {
    for (const CommandShape& c : commandTable())
        if (c.code == code) return &c;
    return nullptr;
}

} // namespace lt_peer
