#pragma once
// The 44 remote commands of a session, each called with the arguments that
// the request vectors req_<code> of tests/data/command_vectors.hex were made
// from, so the reply vectors rep_<code> fit them. One list for the command
// table test, the fuzz target of command replies and the client benchmark;
// it needs no test framework. The codes are the fake controller's, by name.
#include "LDspDllConnection.h"

#include "FakeCommandTable.h"

#include <vector>

namespace command_calls {

namespace code = lt_peer::code;

using Session = LDspDllConnectionToServer;

// Everything a command can fill, zero and empty until a caller presets it.
struct Outputs {
    static constexpr int kSlots = 64;

    long l1 = 0, l2 = 0;
    int i1 = 0;
    double d1 = 0;
    unsigned short status = 0;
    unsigned char b[10] = {};
    XAString<unsigned char> text;
    XAStringArray names;
    PicArray pics;
    AniArray anis;
    unsigned short faders[kSlots] = {};
    float floats[kSlots] = {};
    double doubles[kSlots] = {};
    bool flags[kSlots] = {};
};

struct CommandCall {
    int code;
    // The command on `s` with the vectors' arguments, its results in `o`; `t`
    // is T of the commands that send one (the vectors were made with 1000).
    CError (*run)(Session& s, Outputs& o, long t);
};

// All 44, ordered by code.
const std::vector<CommandCall>& commandCalls();
// The call of a code, or nullptr for a code that is no command.
const CommandCall* findCall(int code);

} // namespace command_calls
