// The readers the archive target runs, by number: a program byte b runs
// reader b % kOpCount with limit index b / kOpCount. The seed generator
// writes programs with these numbers.
#pragma once

namespace fuzz {
enum ArchiveOp {
    kCount,
    kUChar,
    kUShort,
    kULong,
    kUInt64,
    kFloat,
    kDouble,
    kBool,
    kBoolean,
    kBlock,
    kMinMaxStrict,
    kMinMaxLimit,
    kAString,
    kAStringMax,
    kSkipNext,
    kStringBuffer,
    kStringA,
    kStringHA,
    kStringH,
    kWideBuffer,
    kWideA,
    kWideHA,
    kWideH,
    kVersionG,
    kVersionL,
    kError,
    kRawAString,
    kRawHStringA,
    kReadRaw,
    kSkipRaw,
    kEof,
    kFillBuffer,
    kWarnIfNotEof,
    kOpCount
};
} // namespace fuzz
