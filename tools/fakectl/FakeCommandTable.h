#pragma once
// The controller's command table as data: one row per command code (the 44
// codes 0-11, 13, 15, 17, 19-33, 35, 101-113) with the shape of its command:
// the library operation that sends it, whether the request carries the
// timeout T, the request fields after the code (and T) and the reply fields
// after the error record.
// The fake controller parses requests and builds its default replies from
// these rows alone; a completeness check can walk `commandTable()`.
//
// A field may repeat or depend on an earlier field of the same list (`ref` is
// the index of that field in the list; for reply fields marked REQUEST_RANGE
// it indexes the request's list):
//   ONCE           one value
//   FIXED          exactly `ref` values
//   COUNT_OF       as many values as field `ref` holds (none when below 1)
//   RANGE_OF       last - first + 1 values, fields `ref` (first) and `ref`+1 (last)
//   REQUEST_RANGE  the same, over the request's fields (reply lists only)
//   BITS_OF        one value for every eight counted by field `ref` (rounded up)
//   IF_EQUALS      one value when field `ref` equals `value`
//   IF_POSITIVE    one value when field `ref` is above 0
#include <string>
#include <vector>

namespace lt_peer {

// The command codes, named after the operation that sends them (QueryValue
// without and QueryValueText with the text result).
namespace code {
constexpr int kNop = 0;
constexpr int kExeCmd = 1;
constexpr int kReboot = 2;
constexpr int kSetScriptTime = 3;
constexpr int kGetScriptTime = 4;
constexpr int kPlay = 5;
constexpr int kStop = 6;
constexpr int kGetDspVersion = 7;
constexpr int kSetGlobalValues = 8;
constexpr int kPeditNop = 9;
constexpr int kSetGlobalText = 10;
constexpr int kQueryValue = 11;
constexpr int kQueryValueText = 13;
constexpr int kLockDsp = 15;
constexpr int kLoadAni = 17;
constexpr int kGetObjNames = 19;
constexpr int kGetPics = 20;
constexpr int kGetAnis = 21;
constexpr int kSetPics = 22;
constexpr int kDeletePics = 23;
constexpr int kWriteFile = 24;
constexpr int kSetFaderValues = 25;
constexpr int kGetFaderValues = 26;
constexpr int kSetSharedVars = 27;
constexpr int kGetSharedVars = 28;
constexpr int kGoto = 29;
constexpr int kSetFaderButtons = 30;
constexpr int kGetFaderButtons = 31;
constexpr int kGetGlobalValues = 32;
constexpr int kSetDmxOut = 33;
constexpr int kGetStatus = 35;
constexpr int kQueryStatus = 101;
constexpr int kSetMode = 102;
constexpr int kQueryEntries = 103;
constexpr int kQueryEntryName = 104;
constexpr int kGenerateTimeScript = 105;
constexpr int kStartTimeScript = 106;
constexpr int kStopTimeScript = 107;
constexpr int kSetEditPosition = 108;
constexpr int kSaveBoot = 109;
constexpr int kLoadBoot = 110;
constexpr int kDspMapping = 111;
constexpr int kSaveEntry = 112;
constexpr int kLoadEntry = 113;
} // namespace code

enum class Wire {
    Count,
    UChar,
    UShort,
    ULong, // 32 bits; recorded as the unsigned value, counted as signed
    Float,
    Double,
    Bool,
    String,     // count + bytes
    Version,    // two counts (version, compatibility)
    ArrayS,     // count n + n strings
    Text16,     // UShort length + bytes
    PicObject,  // one picture in archive object form
    AniObject,  // one animation in archive object form
    DspPair,    // ULong exponent + ULong mantissa
    UShortPair, // UShort value bits + UShort mask bits
};
const char* wireName(Wire w);

enum class Repeat {
    ONCE,
    FIXED,
    COUNT_OF,
    RANGE_OF,
    REQUEST_RANGE,
    BITS_OF,
    IF_EQUALS,
    IF_POSITIVE
};

// The shape of one field: its wire type and how often it appears.
struct FieldShape {
    const char* name;
    Wire type;
    Repeat repeat = Repeat::ONCE;
    int ref = 0;   // see above
    int value = 0; // IF_EQUALS: the value compared; reply counts: the default reply's count
};

// How the request deals with the timeout T.
enum class Timeout {
    NONE,       // no T sent; the client waits 1000 ticks
    SENT,       // Count T follows the code; the client waits T + 1000 ticks
    WAITS_30000 // no T sent; the client waits 30000 + 1000 ticks
};

// The shape of one command, the row of its code.
struct CommandShape {
    int code;
    const char* operation; // the library's operation, e.g. "CmdSetGlobalValues"
    Timeout timeout;
    std::vector<FieldShape> request;
    std::vector<FieldShape> reply;
    int noWaitField = -1;                // request field whose Bool true means "no reply"
    bool fieldsOnlyWithoutError = false; // the client reads the reply fields only below level 2
};

// All 44 rows, ordered by code.
const std::vector<CommandShape>& commandTable();
// The row of a code, or nullptr for a code the controller does not know.
const CommandShape* findCommand(int code);

} // namespace lt_peer
