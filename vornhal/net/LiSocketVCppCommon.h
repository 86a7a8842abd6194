#pragma once
// Helpers shared by the sources of LiSocketVCpp (LiSocketVCpp.cpp,
// LiSocketVCppSend.cpp, LiSocketVCppTimers.cpp). Internal linkage on purpose:
// none of them joins the library's exported names.

#include "SysTime.h"

namespace {

constexpr short kTrue = -1;
constexpr short kFalse = 0;
// Pieces in which a receive shutdown (and the 100 ms tick) drains.
constexpr int kDrainPiece = 256;

inline short truth(bool b) {
    return b ? kTrue : kFalse;
}

inline SysTime deadline_after(long t) {
    return sys_time_add(GetSysTime(), t);
}

inline long ticks_left(SysTime deadline) {
    return sys_time_diff(deadline, GetSysTime());
}

} // namespace
