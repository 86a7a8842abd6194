#pragma once
// Helpers shared by the sources of LiSocketVCpp (LiSocketVCpp.cpp,
// LiSocketVCppSend.cpp, LiSocketVCppTimers.cpp). Internal linkage on purpose:
// none of them joins the library's exported names.

#include "SysTime.h"
#include "sock_posix.h"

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

// Reads and drops what has arrived, in pieces, until nothing more is there. At
// the peer's close the receive side becomes shut and no longer pending.
inline void drain_receive(int descriptor, short& receive_shut, short& receive_shutdown_pending) {
    unsigned char piece[kDrainPiece];
    for (;;) {
        vx_sock::Result r = vx_sock::recv_some(descriptor, piece, kDrainPiece);
        if (r.ok() && r.value > 0) continue;
        if (r.ok()) {
            receive_shut = kTrue;
            receive_shutdown_pending = kFalse;
        }
        break;
    }
}

} // namespace
