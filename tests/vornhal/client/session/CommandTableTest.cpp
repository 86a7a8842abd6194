// The remote commands against the fake controller: every command code's
// request bytes, from the shared calls (CommandCalls.h), against
// command_vectors.hex, its outputs from a scripted
// reply, what a controller error leaves in them, the encoding variants,
// no-wait requests and the argument checks that send nothing.
#include "CommandTestSupport.h"

#include "CommandCalls.h"
#include "FakeCommandTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace command_test;
using lt_peer::Reply;

namespace {

// The outputs of the shared calls, preset to values that no reply gives, so
// that "kept" and "cleared" can be told apart.
struct Outputs : command_calls::Outputs {
    // Each array output also starts with one item, so a count of 0 afterwards shows the command
    // emptied the array and did not merely leave it alone.
    Outputs() {
        l1 = 777;
        l2 = 778;
        i1 = 779;
        d1 = 7.5;
        status = 0x7777;
        for (unsigned char& v : b)
            v = 77;
        text = xs("old");
        // kSlots bounds the four per-slot arrays. The checks read faders[2] and flags[12], so
        // kSlots has to be larger than 12.
        for (int i = 0; i < kSlots; ++i) {
            faders[i] = 0x7777;
            floats[i] = 7.25f;
            doubles[i] = 9.5;
            flags[i] = true;
        }
        names.AddLast(xs("old"));
        // A picture named OLD with no points, plus an empty animation, each just a marker that an
        // emptying command must remove.
        pics.AddLast(Pic::NewPicHSV(u8("OLD"), 0, false, 0, nullptr, nullptr));
        anis.AddLast(AMem<LDspDllAni>::New());
    }
};

using Check = std::function<void(const Outputs&)>;

// What the shared call of a code sends and reads, and what it leaves.
struct Case {
    const char* name;
    // The code is looked up in the fake's command table for the reply shape, and in the shared
    // calls for the call to run.
    int code;
    const char* request; // vector of the request bytes
    const char* reply;   // vector of the result fields, "" for none
    Check afterReply;    // outputs after the scripted reply (null: nothing to check)
    Check afterError;    // outputs after a controller error with the same fields
};

// Checks the item counts of the three array outputs against the expected numbers.
void expectCount(const Outputs& o, int names, int pics, int anis) {
    EXPECT_EQ(o.names.count(), names);
    EXPECT_EQ(o.pics.count(), pics);
    EXPECT_EQ(o.anis.count(), anis);
}

// Compares the scalar outputs and the text with a freshly built Outputs, so any of them that a
// failed read wrote shows as a mismatch. Only b[0] of the byte array is compared.
void expectUntouched(const Outputs& o) {
    const Outputs fresh;
    EXPECT_EQ(o.l1, fresh.l1);
    EXPECT_EQ(o.l2, fresh.l2);
    EXPECT_EQ(o.i1, fresh.i1);
    EXPECT_EQ(o.status, fresh.status);
    EXPECT_EQ(o.b[0], fresh.b[0]);
    EXPECT_EQ(str(o.text), "old");
}

// Builds a name array in the order given; an empty list gives an empty array.
XAStringArray strings(std::initializer_list<const char*> list) {
    XAStringArray a;
    for (const char* s : list)
        a.AddLast(xs(s));
    return a;
}

// A one-point picture named P, with control 0x00C0 and coordinates 1, 2, 3. It serves as the valid
// entry beside an empty handle in the refusals.
AMem<Pic> picP() {
    const ein_punkt_typ point = {0x00C0, 1, 2, 3};
    return Pic::NewPicHSV(u8("P"), 1, false, 0, &point, nullptr);
}

// One case per command code. The completeness test below checks that these codes and the fake's
// table agree, with 44 codes on each side.
std::vector<Case> cases() {
    using O = Outputs;
    return {
        {"0 CmdNop", 0, "req_000", "", nullptr, nullptr},
        {"1 CmdExeCmd", 1, "req_001", "", nullptr, nullptr},
        {"2 CmdReboot", 2, "req_002", "", nullptr, nullptr},
        {"3 CmdSetScriptTime", 3, "req_003", "", nullptr, nullptr},
        {"4 CmdGetScriptTime", 4, "req_004", "rep_004", [](const O& o) { EXPECT_EQ(o.l1, -2); },
         [](const O& o) { EXPECT_EQ(o.l1, 0); }},
        {"5 CmdPlay", 5, "req_005", "", nullptr, nullptr},
        {"6 CmdStop", 6, "req_006", "", nullptr, nullptr},
        {"7 CmdGetDspVersion", 7, "req_007", "rep_007",
         [](const O& o) { EXPECT_EQ(str(o.text), "V1.2"); },
         [](const O& o) { EXPECT_EQ(o.text.length(), 0); }},
        {"8 CmdSetGlobalValues", 8, "req_008", "", nullptr, nullptr},
        {"9 CmdPeditNop", 9, "req_009", "", nullptr, nullptr},
        {"10 CmdSetGlobalText", 10, "req_010", "", nullptr, nullptr},
        {"11 CmdQueryValue", 11, "req_011", "rep_011",
         [](const O& o) {
             EXPECT_EQ(o.i1, -10);
             EXPECT_EQ(o.d1, 1.5);
             EXPECT_EQ(str(o.text), "old");
         },
         [](const O& o) {
             EXPECT_EQ(o.i1, 0);
             EXPECT_EQ(o.d1, 0.0);
         }},
        {"13 CmdQueryValue with text", 13, "req_013", "rep_013",
         [](const O& o) {
             EXPECT_EQ(o.i1, 42);
             EXPECT_EQ(o.d1, -2.25);
             EXPECT_EQ(str(o.text), "ok");
         },
         [](const O& o) {
             EXPECT_EQ(o.i1, 0);
             EXPECT_EQ(o.d1, 0.0);
             EXPECT_EQ(o.text.length(), 0);
         }},
        {"15 CmdLockDsp", 15, "req_015", "", nullptr, nullptr},
        {"17 CmdLoadAni", 17, "req_017", "", nullptr, nullptr},
        {"19 CmdGetObjNames", 19, "req_019", "rep_019",
         [](const O& o) {
             ASSERT_EQ(o.names.count(), 2);
             EXPECT_EQ(str(o.names[0]), "A");
             EXPECT_EQ(str(o.names[1]), "bc");
         },
         [](const O& o) { EXPECT_EQ(o.names.count(), 0); }},
        {"20 CmdGetPics", 20, "req_020", "rep_020",
         [](const O& o) {
             ASSERT_EQ(o.pics.count(), 2);
             const Pic& p = *o.pics[0];
             EXPECT_STREQ(reinterpret_cast<const char*>(p.name), "P");
             ASSERT_EQ(p.count, 1);
             EXPECT_EQ(p.points()[0].control, 0x00C0);
             EXPECT_EQ(p.points()[0].z, 3);
             EXPECT_EQ(p.type_mask, 1);
             EXPECT_STREQ(reinterpret_cast<const char*>(o.pics[1]->name), "Q");
             EXPECT_EQ(o.pics[1]->count, 0);
         },
         [](const O& o) { EXPECT_EQ(o.pics.count(), 0); }},
        {"21 CmdGetAnis", 21, "req_021", "rep_021",
         [](const O& o) {
             ASSERT_EQ(o.anis.count(), 1);
             const LDspDllAni& a = *o.anis[0];
             EXPECT_EQ(str(a.name), "an");
             ASSERT_EQ(a.entries.count(), 1);
             EXPECT_EQ(str(a.entries[0].catalog), "c");
             EXPECT_EQ(str(a.entries[0].picture), "p");
         },
         [](const O& o) { EXPECT_EQ(o.anis.count(), 0); }},
        {"22 CmdSetPics", 22, "req_022", "", nullptr, nullptr},
        {"23 CmdDeletePics", 23, "req_023", "", nullptr, nullptr},
        {"24 CmdWriteFile", 24, "req_024", "", nullptr, nullptr},
        {"25 CmdSetFaderValues", 25, "req_025", "", nullptr, nullptr},
        {"26 CmdGetFaderValues", 26, "req_026", "rep_026",
         [](const O& o) {
             EXPECT_EQ(o.faders[0], 5);
             EXPECT_EQ(o.faders[1], 65535);
             EXPECT_EQ(o.faders[2], 0x7777);
         },
         [](const O& o) {
             EXPECT_EQ(o.faders[0], 0);
             EXPECT_EQ(o.faders[1], 0);
             EXPECT_EQ(o.faders[2], 0x7777) << "only count values are cleared";
         }},
        {"27 CmdSetSharedVars", 27, "req_027", "", nullptr, nullptr},
        {"28 CmdGetSharedVars", 28, "req_028", "rep_028",
         [](const O& o) {
             EXPECT_EQ(o.floats[0], 2.5f);
             EXPECT_EQ(o.floats[1], 7.25f);
         },
         [](const O& o) {
             EXPECT_EQ(o.floats[0], 0.0f);
             EXPECT_EQ(o.floats[1], 7.25f);
         }},
        {"29 CmdGoto", 29, "req_029", "", nullptr, nullptr},
        {"30 CmdSetFaderButtons", 30, "req_030", "", nullptr, nullptr},
        {"31 CmdGetFaderButtons", 31, "req_031", "rep_031",
         [](const O& o) {
             EXPECT_TRUE(o.flags[0]);  // button 15
             EXPECT_FALSE(o.flags[1]); // button 16
             EXPECT_TRUE(o.flags[2]);  // button 17
             EXPECT_TRUE(o.flags[3]) << "beyond count: untouched";
         },
         [](const O& o) {
             EXPECT_FALSE(o.flags[0]);
             EXPECT_FALSE(o.flags[1]);
             EXPECT_FALSE(o.flags[2]);
             EXPECT_TRUE(o.flags[3]);
         }},
        {"32 CmdGetGlobalValues", 32, "req_032", "rep_032",
         [](const O& o) {
             EXPECT_EQ(o.doubles[0], 1.0);
             EXPECT_EQ(o.doubles[1], -0.5);
             EXPECT_EQ(o.doubles[2], 9.5);
         },
         [](const O& o) {
             EXPECT_EQ(o.doubles[0], 0.0);
             EXPECT_EQ(o.doubles[1], 0.0);
             EXPECT_EQ(o.doubles[2], 9.5);
         }},
        {"33 CmdSetDmxOut", 33, "req_033", "", nullptr, nullptr},
        {"35 CmdGetStatus", 35, "req_035", "rep_035",
         [](const O& o) {
             EXPECT_EQ(o.status, 0x1234);
             EXPECT_EQ(o.b[0], 5);
             EXPECT_EQ(o.b[1], 6);
             EXPECT_EQ(o.l1, -1);
             EXPECT_EQ(o.l2, 256);
         }, // No fields are read after an error record, none cleared.
         [](const O& o) { expectUntouched(o); }},
        {"101 CmdQueryStatus", 101, "req_101", "rep_101",
         [](const O& o) {
             EXPECT_EQ(o.status, 7);
             for (int i = 0; i < 10; ++i)
                 EXPECT_EQ(o.b[i], i + 1);
         }, // Read whatever the record says, and none cleared.
         [](const O& o) {
             EXPECT_EQ(o.status, 7);
             EXPECT_EQ(o.b[9], 10);
         }},
        {"102 CmdSetMode", 102, "req_102", "", nullptr, nullptr},
        {"103 CmdQueryEntries", 103, "req_103", "rep_103",
         [](const O& o) {
             const bool want[12] = {true,  false, true,  false, false, false,
                                    false, false, false, true,  false, false};
             for (int i = 0; i < 12; ++i)
                 EXPECT_EQ(o.flags[i], want[i]) << "entry " << i;
             EXPECT_TRUE(o.flags[12]) << "beyond n: untouched";
         }, // Flags are not cleared on failure.
         [](const O& o) {
             EXPECT_TRUE(o.flags[0]);
             EXPECT_TRUE(o.flags[9]);
             EXPECT_FALSE(o.flags[10]);
         }},
        {"104 CmdQueryEntryName", 104, "req_104", "rep_104",
         [](const O& o) {
             EXPECT_EQ(str(o.text), "ABC");
         }, // The name is assigned before the check and kept.
         [](const O& o) { EXPECT_EQ(str(o.text), "ABC"); }},
        {"105 CmdGenerateTimeScript", 105, "req_105", "", nullptr, nullptr},
        {"106 CmdStartTimeScript", 106, "req_106", "", nullptr, nullptr},
        {"107 CmdStopTimeScript", 107, "req_107", "", nullptr, nullptr},
        {"108 CmdSetEditPosition", 108, "req_108", "", nullptr, nullptr},
        {"109 CmdSaveBoot", 109, "req_109", "", nullptr, nullptr},
        {"110 CmdLoadBoot", 110, "req_110", "", nullptr, nullptr},
        {"111 CmdDspMapping", 111, "req_111", "", nullptr, nullptr},
        {"112 CmdSaveEntry", 112, "req_112", "", nullptr, nullptr},
        {"113 CmdLoadEntry", 113, "req_113", "rep_113",
         [](const O& o) { EXPECT_EQ(o.i1, 65534); }, // None cleared: the result stays as read.
         [](const O& o) { EXPECT_EQ(o.i1, 65534); }},
    };
}

// An empty reply name means the command has no result fields, so the field list is empty and no
// vector is looked up.
std::vector<uint8_t> replyFields(const Case& c) {
    return *c.reply ? vec(c.reply) : std::vector<uint8_t>();
}

// --- completeness ---------------------------------------------------------

TEST(CommandTableCompleteness, EveryCodeHasARequestVectorAndAReplyCase) {
    // Codes seen in the cases, matched against the fake's table in the second loop.
    std::set<int> covered;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(vectors().has(c.request));
        const lt_peer::CommandShape* shape = lt_peer::findCommand(c.code);
        ASSERT_NE(shape, nullptr) << "code " << c.code << " is no command";
        // A command with result fields has a reply vector and checks of its outputs.
        if (!shape->reply.empty()) {
            EXPECT_TRUE(*c.reply && vectors().has(c.reply));
            EXPECT_TRUE(c.afterReply && c.afterError);
        }
        covered.insert(c.code);
    }
    // The reverse check: every code the fake knows needs a request vector, a case and a shared
    // call. The vector name is req_ plus three zero-padded digits, so code 7 gives req_007.
    for (const lt_peer::CommandShape& shape : lt_peer::commandTable()) {
        char name[16];
        std::snprintf(name, sizeof name, "req_%03d", shape.code);
        EXPECT_TRUE(vectors().has(name)) << "no request vector for code " << shape.code;
        EXPECT_EQ(covered.count(shape.code), 1u)
            << "no reply case for code " << shape.code << " (" << shape.operation << ")";
        EXPECT_NE(command_calls::findCall(shape.code), nullptr)
            << "no shared call for code " << shape.code;
    }
    // All three counts must be 44, so a command added to the table without a case and a shared
    // call fails here.
    EXPECT_EQ(lt_peer::commandTable().size(), 44u);
    EXPECT_EQ(covered.size(), 44u);
    EXPECT_EQ(command_calls::commandCalls().size(), 44u);
}

// --- the table over every code -------------------------------------------

class CommandTable : public CommandSessionTest {};

// For each code, two replies are scripted in order: a success with the result fields, then an
// error record. The shared call runs twice. The test checks the outputs of both runs, that the
// error keeps the session, and that both requests carry the code's exact bytes.
TEST_F(CommandTable, EveryCodeSendsItsBytesAndReadsItsReply) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Reply scripts left over from the previous case are dropped, so they cannot answer this
        // one.
        fake.clearScripts();
        const size_t before = fake.requests().size();

        // A reply with the scripted fields, then a controller error with the
        // same fields (alone for the commands that then read none).
        fake.scriptReply(c.code, Reply::ok(replyFields(c)));
        const lt_peer::CommandShape* shape = lt_peer::findCommand(c.code);
        ASSERT_NE(shape, nullptr);
        // The checks below expect code 5 and message abc from this error record.
        std::vector<uint8_t> error = vec("record_error_5_abc");
        // Commands whose shape reads fields only after a success get the error record alone. For
        // the others the same fields follow it, so afterError sees what the call does with fields
        // read after an error.
        if (!shape->fieldsOnlyWithoutError) error = join(error, replyFields(c));
        fake.scriptReply(c.code, Reply::raw(error));

        const command_calls::CommandCall* call = command_calls::findCall(c.code);
        ASSERT_NE(call, nullptr);
        // A fresh Outputs for each run, so afterError sees only what the failed call changed.
        Outputs ok;
        const CError e1 = call->run(*session, ok, kT);
        EXPECT_EQ(e1.level, CError::kNone) << describe(e1);
        if (c.afterReply) c.afterReply(ok);

        Outputs failed;
        const CError e2 = call->run(*session, failed, kT);
        EXPECT_EQ(e2.level, CError::kError);
        EXPECT_EQ(e2.code, 5);
        EXPECT_EQ(str(e2.message), "abc");
        if (c.afterError) c.afterError(failed);

        // A controller error keeps the session.
        ASSERT_LT(session->archive.err.level, CError::kError) << describe(session->archive.err);
        // Still live (-1) after the controller error.
        EXPECT_EQ(session->connected, -1);

        const auto all = fake.requests();
        // Exactly two new requests per case, the success run and the error run, with nothing sent
        // in between.
        ASSERT_EQ(all.size(), before + 2);
        for (size_t k = before; k < all.size(); ++k) {
            EXPECT_EQ(all[k].code, c.code);
            EXPECT_EQ(all[k].bytes, vec(c.request)) << lt_peer::describe(all[k]);
        }
    }
    // Everything the client sent was these requests, nothing in between.
    size_t total = 0;
    // The sum covers every request recorded since the fixture connected, across all cases. A
    // single stray byte from any case makes it differ from the session's byte count.
    for (const auto& r : fake.requests())
        total += r.bytes.size();
    EXPECT_EQ(sessionBytes().size(), total);
}

// A warning record is followed by the same fields as a success. The call returns the warning level
// and message and still fills the output: the preset 5 becomes -2.
TEST_F(CommandTable, AWarningIsASuccessWithItsFields) {
    fake.scriptReply(code::kGetScriptTime,
                     Reply::raw(join(vec("record_warning_7_w"), vec("rep_004"))));
    long time = 5;
    const CError e = session->CmdGetScriptTime(time, kT);
    EXPECT_EQ(e.level, CError::kWarning);
    EXPECT_EQ(str(e.message), "w");
    EXPECT_EQ(time, -2);
}

// --- encoding variants ----------------------------------------------------

struct Variant {
    // A variant's label, the vector its single request must equal, and the call that sends it.
    const char* name;
    const char* request;
    std::function<CError(LDspDllConnectionToServer&)> run;
};

// Each variant must succeed and add exactly one request equal to its vector. A null catalog list
// and an empty one must give the same req_017_no_catalogs bytes.
TEST_F(CommandTable, EncodingVariants) {
    using S = LDspDllConnectionToServer;
    const Variant variants[] = {
        {"8 without values", "req_008_none",
         [](S& s) { return s.CmdSetGlobalValues(7, 9, 0, nullptr, false, kT); }},
        {"8 negative n", "req_008_negative",
         [](S& s) { return s.CmdSetGlobalValues(7, 9, -2, nullptr, false, kT); }},
        {"17 without a catalog list", "req_017_no_catalogs",
         [](S& s) { return s.CmdLoadAni(u8("an"), nullptr, nullptr, strings({"p1"}), kT); }},
        {"17 with an empty catalog list", "req_017_no_catalogs",
         [](S& s) {
             const XAStringArray none;
             return s.CmdLoadAni(u8("an"), nullptr, &none, strings({"p1"}), kT);
         }},
        {"19 kind 0 sends no catalog", "req_019_kind0",
         [](S& s) {
             XAStringArray names;
             return s.CmdGetObjNames(0, u8("abc"), names, kT);
         }},
        {"104 index 65535", "req_104_65535",
         [](S& s) {
             XAString<unsigned char> name;
             return s.CmdQueryEntryName(0, 65535, name);
         }},
        {"105 negative n", "req_105_none",
         [](S& s) { return s.CmdGenerateTimeScript(-1, nullptr); }},
        {"112 index 65535", "req_112_65535",
         [](S& s) { return s.CmdSaveEntry(0, 65535, 0, nullptr, kT); }},
        {"113 index 65535", "req_113_65535",
         [](S& s) {
             int result = 0;
             return s.CmdLoadEntry(0, 65535, 0, nullptr, result, kT);
         }},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const size_t before = fake.requests().size();
        const CError e = v.run(*session);
        EXPECT_EQ(e.level, CError::kNone) << describe(e);
        const auto all = fake.requests();
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.back().bytes, vec(v.request)) << lt_peer::describe(all.back());
    }
}

// The largest accepted count. RefusedArgumentsSendNothing refuses the next one, 1000002.
TEST_F(CommandTable, GlobalValuesUpToTheLastIndexAreAccepted) {
    // first 0, count 1000001: last is 1000000, the largest index.
    std::vector<double> values(1000001, 9.0);
    const CError e = session->CmdGetGlobalValues(0, 1000001, values.data(), kT);
    EXPECT_EQ(e.level, CError::kNone) << describe(e);
    const auto all = fake.requests();
    ASSERT_EQ(all.size(), 1u);
    // The fake decodes named fields of the request, so the range goes on the wire as a first and a
    // last index and not as a count: 0 + 1000001 - 1 = 1000000.
    EXPECT_EQ(all[0].num("first"), 0);
    EXPECT_EQ(all[0].num("last"), 1000000);
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(values.back(), 0.0) << "the fake's default reply: zeros";
    // The session is still in step.
    EXPECT_EQ(session->CmdNop().level, CError::kNone);
}

// --- reply variants -------------------------------------------------------

TEST_F(CommandTable, FaderButtonRepliesOfOtherLengths) {
    // Both reply vectors, of different lengths, must give the same states, for buttons 15 to 18
    // and for 62 and 63.
    const char* replies[] = {"rep_031_two_words", "rep_031_six_words"};
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        fake.scriptReply(code::kGetFaderButtons, Reply::ok(vec(reply)));
        bool states[4] = {false, true, false, true};
        // Buttons 15 .. 18 and, from word 2 on, nothing: missing words count as 0.
        EXPECT_EQ(session->CmdGetFaderButtons(15, 4, states).level, CError::kNone);
        EXPECT_TRUE(states[0]);
        EXPECT_FALSE(states[1]);
        EXPECT_TRUE(states[2]);
        EXPECT_FALSE(states[3]);
        // Preset true so the false results show the states were written.
        bool high[2] = {true, true};
        // Scripted again for the second call on the same reply vector.
        fake.scriptReply(code::kGetFaderButtons, Reply::ok(vec(reply)));
        EXPECT_EQ(session->CmdGetFaderButtons(62, 2, high).level, CError::kNone);
        EXPECT_FALSE(high[0]) << "word 3 is 0 or missing; dropped words never count";
        EXPECT_FALSE(high[1]);
        // Dropped words leave the session in step.
        EXPECT_EQ(session->CmdStop(kT).level, CError::kNone);
    }
}

TEST_F(CommandTable, EntryNamesKeepTheirFirstThousandBytes) {
    // 1000 A's then 200 B's, so the kept name must be exactly the A's with no B.
    const std::string long1200 = std::string(1000, 'A') + std::string(200, 'B');
    fake.scriptReply(code::kQueryEntryName,
                     Reply::ok(lt_peer::WireWriter().text16(long1200).take()));
    XAString<unsigned char> name;
    EXPECT_EQ(session->CmdQueryEntryName(0, 0, name).level, CError::kNone);
    EXPECT_EQ(str(name), std::string(1000, 'A'));
    EXPECT_EQ(session->CmdStop(kT).level, CError::kNone) << "the other 200 were read and dropped";

    // The name ends at the first byte that maps to 0.
    fake.scriptReply(code::kQueryEntryName,
                     Reply::ok(lt_peer::WireWriter().text16(std::string("AB\0C", 4)).take()));
    // The zero byte cuts the name after AB. The Stop that follows succeeding shows the rest of the
    // field was still read.
    EXPECT_EQ(session->CmdQueryEntryName(0, 0, name).level, CError::kNone);
    EXPECT_EQ(str(name), "AB");
    EXPECT_EQ(session->CmdStop(kT).level, CError::kNone);
}

// Three success replies with no items must empty the one preset item of each array.
TEST_F(CommandTable, EmptyCountsEmptyTheArrays) {
    Outputs o;
    fake.scriptReply(code::kGetPics, Reply::ok(vec("rep_020_none")));
    EXPECT_EQ(session->CmdGetPics(u8("c"), u8("p"), o.pics, kT).level, CError::kNone);
    fake.scriptReply(code::kGetObjNames, Reply::ok({0x00}));
    EXPECT_EQ(session->CmdGetObjNames(2, nullptr, o.names, kT).level, CError::kNone);
    fake.scriptReply(code::kGetAnis, Reply::ok({0xFF, 0xFF, 0xFF, 0xFF, 0xFF})); // -1 counts as 0
    EXPECT_EQ(session->CmdGetAnis(u8("a"), o.anis, kT).level, CError::kNone);
    expectCount(o, 0, 0, 0);
    // The Stop succeeding shows none of the three replies left bytes behind.
    EXPECT_EQ(session->CmdStop(kT).level, CError::kNone);
}

// Every output starts with its own preset value, and the checked ones still hold it afterwards.
// The final comparison shows the call put nothing on the wire: only the Nop's request is in the
// session's bytes.
TEST_F(CommandTable, QueryConfigSendsNothingAndTouchesNothing) {
    unsigned short u[6] = {1, 2, 3, 4, 5, 6};
    long l = 7;
    unsigned long ul[12] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    XAString<unsigned char> s[4] = {xs("a"), xs("b"), xs("c"), xs("d")};
    unsigned char c[2] = {9, 9};
    const CError e = session->CmdQueryConfig(
        u[0], l, s[0], ul[0], ul[1], u[1], ul[2], ul[3], u[2], s[1], s[2], s[3], u[3], u[4], u[5],
        ul[4], ul[5], ul[6], ul[7], ul[8], ul[9], ul[10], ul[11], c[0], c[1]);
    EXPECT_EQ(e.level, CError::kNone);
    EXPECT_EQ(u[0], 1);
    EXPECT_EQ(u[5], 6);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(ul[11], 8u);
    EXPECT_EQ(str(s[3]), "d");
    EXPECT_EQ(c[1], 9);
    EXPECT_EQ(session->CmdNop().level, CError::kNone);
    EXPECT_EQ(sessionBytes(), vec("req_000"));
}

// --- no-wait requests -----------------------------------------------------

TEST_F(CommandTable, NoWaitRequestsLeaveWithTheNextFlush) {
    // Nothing answers a no-wait request; a reply would be read as the Nop's.
    const CError e1 = session->CmdSetGlobalValues(7, 9, 3, nullptr, true, kT);
    EXPECT_EQ(e1.level, CError::kNone);
    const CError e2 = session->CmdSetPics(u8("cat"), u8("p"), nullptr, 0, true, kT);
    EXPECT_EQ(e2.level, CError::kNone);
    // The Nop succeeds only if its reply is read as its own, which needs the two requests before
    // it to have waited for none.
    EXPECT_EQ(session->CmdNop().level, CError::kNone);
    const auto all = fake.requests();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].bytes, vec("req_008_null_values_nowait"));
    EXPECT_TRUE(all[0].noWait);
    EXPECT_EQ(all[1].bytes, vec("req_022_nowait_none"));
    EXPECT_EQ(all[2].bytes, vec("req_000"));
}

// --- argument checks: refused before anything is written -------------------

struct Refusal {
    const char* name;
    std::function<CError(LDspDllConnectionToServer&)> run;
};

// Each refusal must return kError with code 0 and "Invalid parameter!" and leave the session's
// archive without error. Several sit just past the accepted edges in BoundaryArgumentsAreAccepted.
// For example, fader first 60 with count 5 reaches index 64 and is refused, while first 63 with
// count 1 is accepted.
TEST_F(CommandTable, RefusedArgumentsSendNothing) {
    using S = LDspDllConnectionToServer;
    // Static, so the captureless lambdas in the table can use them.
    static unsigned short faders[64];
    static float floats[64];
    static bool states[64];
    static double doubles[8];
    static unsigned char dmx[8];
    // One byte longer than the 65535-byte text the boundary test accepts.
    const std::string text65536(65536, 't');
    // The [=] lambdas capture only this pointer. text65536 outlives the loop, so the pointer stays
    // valid.
    const unsigned char* longText = u8(text65536.c_str());
    const Refusal refusals[] = {
        {"25 first 60 count 5", [](S& s) { return s.CmdSetFaderValues(60, 5, faders); }},
        {"25 negative first", [](S& s) { return s.CmdSetFaderValues(-1, 2, faders); }},
        {"25 count 0", [](S& s) { return s.CmdSetFaderValues(0, 0, faders); }},
        {"25 no values", [](S& s) { return s.CmdSetFaderValues(0, 1, nullptr); }},
        {"25 first + count overflows",
         [](S& s) { return s.CmdSetFaderValues(2, INT_MAX, faders); }},
        {"26 first 0 count 65", [](S& s) { return s.CmdGetFaderValues(0, 65, faders); }},
        {"26 no output", [](S& s) { return s.CmdGetFaderValues(0, 1, nullptr); }},
        {"27 first 64", [](S& s) { return s.CmdSetSharedVars(64, 1, floats, kT); }},
        {"28 negative count", [](S& s) { return s.CmdGetSharedVars(3, -1, floats, kT); }},
        {"30 first 63 count 2", [](S& s) { return s.CmdSetFaderButtons(63, 2, states); }},
        {"30 no states", [](S& s) { return s.CmdSetFaderButtons(0, 1, nullptr); }},
        {"31 first -5 count 6", [](S& s) { return s.CmdGetFaderButtons(-5, 6, states); }},
        {"32 count 1000002", [](S& s) { return s.CmdGetGlobalValues(0, 1000002, doubles, kT); }},
        {"32 negative first", [](S& s) { return s.CmdGetGlobalValues(-1, 1, doubles, kT); }},
        {"32 no output", [](S& s) { return s.CmdGetGlobalValues(0, 1, nullptr, kT); }},
        {"32 first + count overflows",
         [](S& s) { return s.CmdGetGlobalValues(INT_MAX, INT_MAX, doubles, kT); }},
        {"33 first 255 count 2", [](S& s) { return s.CmdSetDmxOut(255, 2, dmx, kT); }},
        {"33 count 0", [](S& s) { return s.CmdSetDmxOut(0, 0, dmx, kT); }},
        {"33 no values", [](S& s) { return s.CmdSetDmxOut(0, 1, nullptr, kT); }},
        {"22 empty picture handle",
         [](S& s) {
             // A valid picture and then an empty handle: the whole request is refused, so the
             // valid first picture is not sent either.
             const AMem<Pic> pics[] = {picP(), AMem<Pic>()};
             return s.CmdSetPics(u8("c"), u8("p"), pics, 2, false, kT);
         }},
        {"22 no pictures for n 1",
         [](S& s) { return s.CmdSetPics(u8("c"), u8("p"), nullptr, 1, true, kT); }},
        {"23 no names for n 2",
         [](S& s) { return s.CmdDeletePics(u8("c"), u8("p"), nullptr, 2, false, false, kT); }},
        {"105 no values for n 2", [](S& s) { return s.CmdGenerateTimeScript(2, nullptr); }},
        {"111 no mapping", [](S& s) { return s.CmdDspMapping(nullptr); }},
        {"109 text of 65536 bytes", [=](S& s) { return s.CmdSaveBoot(1, longText, kT); }},
        {"110 text of 65536 bytes", [=](S& s) { return s.CmdLoadBoot(1, longText, kT); }},
        {"112 text of 65536 bytes", [=](S& s) { return s.CmdSaveEntry(0, 0, 1, longText, kT); }},
        {"113 text of 65536 bytes",
         [=](S& s) {
             int result = 0;
             return s.CmdLoadEntry(0, 0, 1, longText, result, kT);
         }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const CError e = r.run(*session);
        EXPECT_EQ(e.level, CError::kError);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(str(e.message), "Invalid parameter!");
        EXPECT_EQ(session->archive.err.level, CError::kNone) << "the session is left alone";
    }
    // Only the Nop reaches the controller: no byte of a refused request was
    // written, not even into the buffer.
    EXPECT_EQ(session->CmdNop().level, CError::kNone);
    EXPECT_EQ(sessionBytes(), vec("req_000"));
}

// The accepted edges: 64 faders from 0, one fader at 63, 256 DMX channels from 0, and a 65535-byte
// text. Each must succeed and send one request.
TEST_F(CommandTable, BoundaryArgumentsAreAccepted) {
    using S = LDspDllConnectionToServer;
    static unsigned short faders[64];
    static unsigned char dmx[256];
    const std::string text65535(65535, 't');
    const unsigned char* longest = u8(text65535.c_str());
    const Refusal accepted[] = {
        {"25 first 0 count 64", [](S& s) { return s.CmdSetFaderValues(0, 64, faders); }},
        {"25 first 63 count 1", [](S& s) { return s.CmdSetFaderValues(63, 1, faders); }},
        {"33 first 0 count 256", [](S& s) { return s.CmdSetDmxOut(0, 256, dmx, kT); }},
        {"109 text of 65535 bytes", [=](S& s) { return s.CmdSaveBoot(1, longest, kT); }},
    };
    for (const Refusal& a : accepted) {
        SCOPED_TRACE(a.name);
        const CError e = a.run(*session);
        EXPECT_EQ(e.level, CError::kNone) << describe(e);
    }
    const auto all = fake.requests();
    ASSERT_EQ(all.size(), 4u);
    // Last is first + count - 1, so 0 + 64 - 1 = 63 here and 0 + 256 - 1 = 255 for the DMX
    // request.
    EXPECT_EQ(all[0].num("last"), 63);
    EXPECT_EQ(all[2].num("last"), 255);
    // The full 65535-byte text arrives unchanged.
    EXPECT_EQ(all[3].text("text"), text65535);
}

} // namespace
