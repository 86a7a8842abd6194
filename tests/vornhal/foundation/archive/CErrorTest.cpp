// The error record's first-error-wins rules, its texts and conversions.
#include "CError.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a starting record for the matrix: levels 1 and 2 carry code 1 and message "old", level 3
// is a filesystem error with code 1, and any other level gives the default empty record.
CError make(uint32_t level) {
    switch (level) {
    case 1:
        return CError::CreateWarn("old", 1);
    case 2:
        return CError::CreateErr("old", 1);
    case 3:
        return CError::CreateFsErr(1);
    default:
        return CError();
    }
}

// One mutating call, together with the level, code and message it must leave when it takes effect.
struct Op {
    const char* name;
    void (*apply)(CError&);
    uint32_t level;
    long code;
    const char* message;
};

// The column order of kTakes follows this array. Reordering one without the other would mislabel
// every expectation.
const Op kOps[] = {
    {"SetWarn", [](CError& e) { e.SetWarn("new", 7); }, 1, 7, "new"},
    {"SetErr", [](CError& e) { e.SetErr("new", 7); }, 2, 7, "new"},
    {"SetFsErr", [](CError& e) { e.SetFsErr(7); }, 3, 7, ""},
    {"SetErrOutOfMemory", [](CError& e) { e.SetErrOutOfMemory(); }, 2, 0, "Out of memory!"},
    {"Set(none)", [](CError& e) { e.Set(CError()); }, 0, 0, ""},
    {"Set(warning)", [](CError& e) { e.Set(CError::CreateWarn("new", 7)); }, 1, 7, "new"},
    {"Set(error)", [](CError& e) { e.Set(CError::CreateErr("new", 7)); }, 2, 7, "new"},
    {"Set(fs error)", [](CError& e) { e.Set(CError::CreateFsErr(7)); }, 3, 7, ""},
};

// takes[initial level][op]: whether the operation replaces the record.
const bool kTakes[4][8] = {
    //  warn   err   fs    oom   none  swarn serr  sfs
    {true, true, true, true, true, true, true, true},         // none
    {false, true, true, true, false, false, true, true},      // warning
    {false, false, false, false, false, false, false, false}, // error
    {false, false, false, false, false, false, false, false}, // fs error
};

// From the table: an empty record accepts anything. A warning is replaced only by error-level or
// filesystem operations, including SetErrOutOfMemory. Errors and filesystem errors keep their
// first value. For example, SetWarn("new", 7) on a warning leaves level 1, code 1 and "old".
TEST(CError, RuleMatrix) {
    for (uint32_t initial = 0; initial < 4; ++initial) {
        for (size_t i = 0; i < sizeof kOps / sizeof kOps[0]; ++i) {
            const Op& op = kOps[i];
            SCOPED_TRACE(std::string(op.name) + " on level " + std::to_string(initial));
            CError e = make(initial);
            // The copy is compared field by field because a rejected operation must leave all
            // three fields untouched.
            CError before = e;
            op.apply(e);
            if (kTakes[initial][i]) {
                EXPECT_EQ(e.level, op.level);
                EXPECT_EQ(e.code, op.code);
                EXPECT_EQ(str(e.message), op.message);
            } else {
                EXPECT_EQ(e.level, before.level);
                EXPECT_EQ(e.code, before.code);
                EXPECT_EQ(str(e.message), str(before.message));
            }
        }
    }
}

TEST(CError, SetFromItselfChangesNothing) {
    CError e = CError::CreateWarn("w", 2);
    // Source and target alias here, and the record must still come out intact.
    e.Set(e);
    EXPECT_EQ(e.level, 1u);
    EXPECT_EQ(str(e.message), "w");
}

TEST(CError, CopiesShareTheMessage) {
    CError e = CError::CreateErr("shared", 3);
    CError f = e;
    // Equal data() pointers show that a copy shares the message storage instead of duplicating it.
    EXPECT_EQ(f.message.data(), e.message.data());
    EXPECT_EQ(f.code, 3);
}

// GetErr gives "Filesystem error (code)!" only for a filesystem error with no message, and is
// empty for warnings. GetWarn is empty for errors. GetErrWarn returns whichever one applies.
TEST(CError, Texts) {
    CError fs = CError::CreateFsErr(17);
    EXPECT_EQ(str(fs.GetErr()), "Filesystem error (17)!");
    EXPECT_EQ(str(fs.GetErrWarn()), "Filesystem error (17)!");
    CError fsText = CError::CreateFsErr(17);
    fsText.message = reinterpret_cast<const unsigned char*>("disk gone");
    EXPECT_EQ(str(fsText.GetErr()), "disk gone");
    // The expected text shows the code in full, not cut to 32 bits.
    CError big = CError::CreateFsErr(-5000000000L);
    EXPECT_EQ(str(big.GetErr()), "Filesystem error (-5000000000)!");
    CError w = CError::CreateWarn("careful", 0);
    EXPECT_TRUE(w.GetErr().empty());
    EXPECT_EQ(str(w.GetWarn()), "careful");
    EXPECT_EQ(str(w.GetErrWarn()), "careful");
    CError none;
    EXPECT_TRUE(none.GetErrWarn().empty());
    EXPECT_TRUE(none.GetWarn().empty());
    EXPECT_EQ(str(CError::CreateErrorOutOfMemory().GetErr()), "Out of memory!");
    EXPECT_TRUE(CError::CreateErr("e", 1).GetWarn().empty());
}

TEST(CError, CodePageConversions) {
    CError e = CError::CreateErr("caf\x82", 0); // 0x82 is e-acute in the controller code page
    e.ChangeDsp2Host();
    EXPECT_EQ(str(e.message), "caf\xE9");
    e.ChangeHost2Dsp();
    EXPECT_EQ(str(e.message), "caf\x82");
    // The Ansi pair is checked only for restoring the message after a round trip, not for its
    // intermediate bytes.
    e.ChangeAnsi2Host();
    e.ChangeHost2Ansi();
    EXPECT_EQ(str(e.message), "caf\x82");
}

TEST(CError, StripSpecials) {
    CError e = CError::CreateErr("Line one$$C2\nline two", 0);
    e.StripSpecials();
    // The $$C2 marker and the newline between the two parts become one space, which leaves a
    // single line.
    EXPECT_EQ(str(e.message), "Line one line two");
    CError empty = CError::CreateErr("", 0);
    empty.StripSpecials();
    EXPECT_TRUE(empty.message.empty());
}

TEST(CError, HostErrorNumbersBecomeFilesystemErrors) {
    // A host error number becomes a level-3 record carrying that number as its code.
    CError e = CError::CreateByWin32LastError(2);
    EXPECT_EQ(e.level, 3u);
    EXPECT_EQ(e.code, 2);
    CError held = CError::CreateErr("first", 0);
    // The Set form follows first-error-wins, so the earlier error's message stays.
    held.SetByWin32LastError(5);
    EXPECT_EQ(str(held.message), "first");
}

} // namespace
