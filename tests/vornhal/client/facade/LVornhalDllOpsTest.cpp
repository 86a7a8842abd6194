// The facade's operations on pictures, animations and object names, and its
// commands for values, texts and controller state, against the fake
// controller on 127.0.0.1: what reaches the wire, the facade's own checks
// and messages, the code-page conversions, and the answers after shutdown.
//
// The first facade call starts discovery and shutdown is for good, so every
// case needs a process of its own (the binary carries the label
// "per-process").
#include "LVornhalDll.h"

#include "AllocationProbe.h"
#include "DspFloat.h"
#include "FakeCommandTable.h"
#include "FakeController.h"
#include "HSVColor.h"
#include "LDspDllAni.h"
#include "LSocket.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using lt_peer::FakeController;
using lt_peer::Reply;
using lt_peer::Request;
using lt_peer::WireReader;
using lt_peer::WireWriter;

namespace {

namespace code = lt_peer::code;

using Text = XAString<unsigned char>;

// Upper bound for the fake to have recorded the requests a case waits for.
constexpr int kWaitMs = 5000;
// Exact error texts the facade stores; cases compare dll.last() against them character for
// character.
const char kShutdown[] = "Dll already shutdown!";
const char kNoConnection[] = "No current connection";
const char kInvalid[] = "Client: Invalid Parameters!";
const char kOutOfMemory[] = "Client: Out of memory!";

// Both conversions go through the library's own XAString code-page tables, so the expectations
// follow whatever table the library uses.
std::string toDsp(const std::string& s) {
    return str(Text(u8(s.c_str())).ConvertAnsi2Dsp());
}

std::string toHost(const std::string& s) {
    return str(Text(u8(s.c_str())).ConvertDsp2Ansi());
}

// A host character that the controller code page cannot give back, and one
// whose conversion, done twice, differs from doing it once.
char lostInRoundTrip() {
    // Scans the upper half of the byte range and accepts only conversions to a single non-nul
    // byte; it returns 0 when no such character exists, which the callers assert against.
    for (int c = 0x80; c < 0x100; ++c) {
        std::string s(1, static_cast<char>(c));
        std::string d = toDsp(s);
        if (d.size() == 1 && d[0] != 0 && toHost(d) != s) return s[0];
    }
    return 0;
}

// Used to detect double conversion: converting a picture name once more would change the text sent
// on the wire.
char changedByTwoConversions() {
    for (int c = 0x80; c < 0x100; ++c) {
        std::string once = toDsp(std::string(1, static_cast<char>(c)));
        if (once.size() == 1 && once[0] != 0 && toDsp(once) != once) return static_cast<char>(c);
    }
    return 0;
}

// A controller character whose host form differs from it.
char dspOnly() {
    // Used to show that a reply's controller text is turned into host text, because for this
    // character the two forms differ.
    for (int c = 0x80; c < 0x100; ++c) {
        std::string s(1, static_cast<char>(c));
        std::string h = toHost(s);
        if (h.size() == 1 && h != s) return s[0];
    }
    return 0;
}

// Copies into a std::vector so that EXPECT_EQ can compare the whole list and print it on failure.
std::vector<std::string> texts(const XAStringArray& a) {
    std::vector<std::string> out;
    for (int i = 0; i < a.count(); ++i)
        out.push_back(str(a[i]));
    return out;
}

XAStringArray array(const std::vector<std::string>& v) {
    XAStringArray a;
    for (const std::string& s : v)
        a.AddLast(Text(u8(s.c_str())));
    return a;
}

// One point per entry of controls, each with 1, 2, 3 in the remaining fields; with no colour array
// given, NewPicHSV receives nullptr.
AMem<Pic> picture(const std::string& name, std::vector<unsigned short> controls = {0xC0}) {
    std::vector<ein_punkt_typ> points;
    for (unsigned short c : controls)
        points.push_back({c, 1, 2, 3});
    return Pic::NewPicHSV(u8(name.c_str()), static_cast<int>(points.size()), false, 0,
                          points.data(), nullptr);
}

// Builds a kGetPics reply payload: the count, then one picture archive object per name, each
// holding one point.
std::vector<uint8_t> pics(const std::vector<std::string>& names) {
    WireWriter w;
    w.count(static_cast<int64_t>(names.size()));
    for (const std::string& n : names)
        w.picObject(n, {{0xC0, 1, 2, 3}});
    return w.take();
}

// The point-type mask inside a picture's archive object.
unsigned typeMask(const lt_peer::Field& f) {
    // Skips the fields that come before the mask, in the order they appear in the archive object;
    // if that layout changes, this returns some other field.
    WireReader r(f.bytes.data(), f.bytes.size());
    r.count();
    r.count(); // version
    r.count(); // points
    r.boolean();
    r.string();
    r.count(); // extra
    r.ushort();
    r.ushort(); // flags, reserved
    return r.ushort();
}

// Subclass whose only purpose is to reach the facade's lastError member, so a case can read the
// stored message as text.
class TestDll : public LVornhalDll {
  public:
    TestDll() : LVornhalDll(false) {}
    std::string last() const { return str(lastError.GetErr()); }
};

class FacadeOps : public ::testing::Test {
  protected:
    // Connects straight to the fake by address with a timeout of 1000, so no discovery answer is
    // needed; a failing ASSERT here stops the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(fake.start()) << fake.error();
        ASSERT_TRUE(dll.ConnectDsp(InAddrOf(u8("127.0.0.1")), 1000)) << dll.last();
    }

    // What the client sent since the last look, up to a Nop that is sent
    // and answered last, so earlier no-reply requests are in as well.
    std::vector<Request> sentBeforeNop() {
        // Since the Nop is answered only after every earlier request, waiting for seen + 1
        // recorded requests means all no-reply requests sent before it are in too.
        EXPECT_TRUE(dll.Nop()) << dll.last();
        EXPECT_TRUE(fake.waitForRequests(seen + 1, kWaitMs));
        std::vector<Request> all = fake.requests();
        // Drops the Nop at the end; seen is then set past it, so the next look skips it as well.
        std::vector<Request> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end() - 1);
        seen = all.size();
        return fresh;
    }

    // Returns an empty Request when nothing was sent, so the caller's field lookups never index an
    // empty vector.
    Request only(int code) {
        std::vector<Request> sent = sentBeforeNop();
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return Request();
        EXPECT_EQ(sent.back().code, code);
        return sent.back();
    }

    // Members are destroyed in reverse order, so dll goes away before fake stops listening.
    FakeController fake;
    TestDll dll;
    size_t seen = 0; // requests looked at
};

// Expected order compares without case and reads digit runs as numbers: SHOW1 < show1b < Show2 <
// show10, while a plain byte comparison would put SHOW1 and Show2 before A.
TEST_F(FacadeOps, ObjectNamesComeInNaturalOrderIgnoringCase) {
    fake.scriptReply(
        code::kGetObjNames,
        Reply::ok(
            WireWriter().stringArray({"show10", "Show2", "SHOW1", "b", "show1b", "A"}).take()));
    XAStringArray names;
    ASSERT_TRUE(dll.GetObjNames(1, u8("Cat"), names)) << dll.last();
    EXPECT_EQ(texts(names),
              (std::vector<std::string>{"A", "b", "SHOW1", "show1b", "Show2", "show10"}));
    Request r = only(code::kGetObjNames);
    EXPECT_EQ(r.num("kind"), 1);
    EXPECT_EQ(r.text("catalog"), "Cat");

    // A failed request leaves no names behind.
    fake.scriptReply(code::kGetObjNames, Reply::error(5, "no such catalog"));
    // Names are preset so that the failing call has something to clear.
    names = array({"old"});
    EXPECT_FALSE(dll.GetObjNames(1, u8("Cat"), names));
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(dll.last(), "no such catalog");
}

// A missing or empty picture name is refused before sending, so no request goes out; a reply with
// zero or two pictures fails with the catalog and name in the message.
TEST_F(FacadeOps, GetPicWantsExactlyOnePicture) {
    struct Case {
        const char* name;
        const unsigned char* picName;
        std::vector<std::string> reply; // pictures in the reply
        bool ok;
        const char* message;
        int requests;
    };
    const Case cases[] = {
        {"one", u8("Pic"), {"Pic"}, true, "", 1},
        {"none", u8("Pic"), {}, false, "GetPic(Cat\\Pic) failed!", 1},
        {"two", u8("Pic"), {"Pic", "Pic"}, false, "GetPic(Cat\\Pic) failed!", 1},
        {"no name", nullptr, {}, false, "GetPic(Cat): pic not specified!", 0},
        {"empty name", u8(""), {}, false, "GetPic(Cat): pic not specified!", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops any reply left unused by an earlier case, such as one of the cases that send
        // nothing.
        fake.clearScripts();
        fake.scriptReply(code::kGetPics, Reply::ok(pics(c.reply)));
        // Given a picture in advance, so the test shows that a failure leaves the output empty
        // instead of stale.
        AMem<Pic> pic = picture("stale");
        EXPECT_EQ(dll.GetPic(u8("Cat"), c.picName, pic), c.ok);
        EXPECT_EQ(dll.last(), c.message);
        EXPECT_EQ(static_cast<bool>(pic), c.ok);
        if (pic) {
            EXPECT_STREQ(reinterpret_cast<const char*>(pic->name), "Pic");
        }
        std::vector<Request> sent = sentBeforeNop();
        EXPECT_EQ(sent.size(), static_cast<size_t>(c.requests));
        if (c.requests) {
            EXPECT_EQ(sent.back().text("catalog"), "Cat");
            EXPECT_EQ(sent.back().text("name"), "Pic");
        }
    }
}

TEST_F(FacadeOps, GetPicsSortsByNameAndConvertsNames) {
    // The odd name starts with 'x' and so sorts last; its expected form is the host conversion of
    // what the fake sent.
    const char d = dspOnly();
    ASSERT_NE(d, 0);
    const std::string odd = std::string("x") + d;
    fake.scriptReply(code::kGetPics, Reply::ok(pics({"P10", odd, "p2"})));
    PicArray found;
    ASSERT_TRUE(dll.GetPics(u8("Cat"), nullptr, found)) << dll.last();
    ASSERT_EQ(found.count(), 3);
    // p2 comes before P10 because the digit runs compare as numbers (2 < 10) and case is ignored.
    EXPECT_STREQ(reinterpret_cast<const char*>(found[0]->name), "p2");
    EXPECT_STREQ(reinterpret_cast<const char*>(found[1]->name), "P10");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found[2]->name)), toHost(odd));
}

TEST_F(FacadeOps, SetPicChecksInOrderWithoutTraffic) {
    const ein_punkt_typ point{0xC0, 0, 0, 0};
    struct Case {
        const char* name;
        const unsigned char* catalog;
        const unsigned char* picName;
        int n;
        const ein_punkt_typ* points;
        const char* message;
    };
    // The checks run in the order catalog, name, count, points; the first case gets the catalog
    // message although every argument is bad, and a count is accepted only from 1 to 30000.
    const Case cases[] = {
        {"empty catalog first", u8(""), nullptr, 0, nullptr, "Catalog name must not be empty!"},
        {"null catalog", nullptr, u8("P"), 1, &point, "Catalog name must not be empty!"},
        {"no name", u8("C"), u8(""), 0, nullptr, "Picture name must not be empty!"},
        {"no points", u8("C"), u8("P"), 0, nullptr, "Invalid number of points!"},
        {"30001 points", u8("C"), u8("P"), 30001, &point, "Invalid number of points!"},
        {"negative", u8("C"), u8("P"), -1, &point, "Invalid number of points!"},
        {"null points", u8("C"), u8("P"), 1, nullptr, "Point array not specified!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the stored error before each case, so an unread message from the previous case
        // cannot stand in for this one's.
        dll.GetLastError(true);
        EXPECT_FALSE(dll.SetPic(c.catalog, c.picName, c.n, c.points, nullptr, false));
        EXPECT_EQ(dll.last(), c.message);
    }
    // An unread error of an earlier operation stays: the checks do not clear it.
    dll.GetLastError(true);
    // Leaves kInvalid unread; the SetPic below would fail its catalog check, yet its own message
    // does not replace the earlier one.
    EXPECT_FALSE(dll.DeleteCat(u8(""), false, false));
    EXPECT_FALSE(dll.SetPic(u8(""), u8("P"), 1, &point, nullptr, false));
    EXPECT_EQ(dll.last(), kInvalid);
    EXPECT_TRUE(sentBeforeNop().empty());
}

TEST_F(FacadeOps, SetPicBuildsThePointTypeMask) {
    // Two different first-field values over three points give the mask that typeMask reads back
    // from the archive object.
    const ein_punkt_typ points[] = {{0x00C0, 1, 1, 0}, {0xA0C0, 2, 2, 0}, {0x00C0, 3, 3, 0}};
    const HSVColor colours[3] = {};
    ASSERT_TRUE(dll.SetPic(u8("Cat"), u8("Star"), 3, points, colours, false)) << dll.last();
    Request r = only(code::kSetPics);
    EXPECT_EQ(r.text("catalog"), "Cat");
    // The request's own name field stays empty; the picture's name travels inside its archive
    // object, along with 3 in its num for the point count.
    EXPECT_EQ(r.text("name"), "");
    EXPECT_EQ(r.num("n"), 1);
    const lt_peer::Field* p = r.find("picture");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->text, "Star");
    EXPECT_EQ(p->num, 3);
    EXPECT_EQ(typeMask(*p), 0x21u);
}

TEST_F(FacadeOps, SetPicsLeavesTheCallersPicturesAsTheyWere) {
    // Either character exposes in-place conversion: a name with lost cannot be restored
    // afterwards, and twice would be converted again when the same picture appears a second time
    // in the list.
    const char lost = lostInRoundTrip();
    const char twice = changedByTwoConversions();
    ASSERT_NE(lost, 0);
    ASSERT_NE(twice, 0);
    const std::string lostName = std::string("L") + lost;
    const std::string twiceName = std::string("T") + twice;
    AMem<Pic> a = picture(lostName);
    AMem<Pic> b = picture(twiceName);
    // a and b are each listed twice as the same objects, so converting a shared picture in place
    // would show up both in the caller's names and on the wire.
    const AMem<Pic> list[] = {a, b, b, a};
    ASSERT_TRUE(dll.SetPics(u8("Cat"), u8("Name"), list, 4, false)) << dll.last();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->name)), lostName);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->name)), twiceName);
    Request r = only(code::kSetPics);
    EXPECT_EQ(r.text("name"), "Name");
    auto sent = r.all("picture");
    ASSERT_EQ(sent.size(), 4u);
    // Each picture on the wire converted exactly once.
    EXPECT_EQ(sent[0]->text, toDsp(lostName));
    EXPECT_EQ(sent[1]->text, toDsp(twiceName));
    EXPECT_EQ(sent[2]->text, toDsp(twiceName));
    EXPECT_EQ(sent[3]->text, toDsp(lostName));

    // Also when the controller refuses them.
    fake.scriptReply(code::kSetPics, Reply::error(3, "full"));
    // The single-picture form, refused by the controller; the caller's name must still be the
    // original.
    EXPECT_FALSE(dll.SetPic(u8("Cat"), a, false));
    EXPECT_EQ(dll.last(), "full");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->name)), lostName);
}

TEST_F(FacadeOps, SetPicsRefusesMissingPicturesAndSendsAnEmptyList) {
    AMem<Pic> empty;
    AMem<Pic> one = picture("P");
    const AMem<Pic> withEmpty[] = {one, empty};
    // A null array with a count of 1, an array holding an empty picture, and an empty single
    // picture are all refused with kInvalid before any traffic.
    EXPECT_FALSE(dll.SetPics(u8("Cat"), nullptr, 1, false));
    EXPECT_EQ(dll.last(), kInvalid);
    EXPECT_FALSE(dll.SetPics(u8("Cat"), withEmpty, 2, false));
    EXPECT_EQ(dll.last(), kInvalid);
    EXPECT_FALSE(dll.SetPic(u8("Cat"), empty, false));
    EXPECT_EQ(dll.last(), kInvalid);
    EXPECT_TRUE(sentBeforeNop().empty());

    PicArray none;
    // An empty PicArray is not an error: it is sent as a request with n 0 and no picture fields.
    ASSERT_TRUE(dll.SetPics(u8("Cat"), none, false)) << dll.last();
    Request r = only(code::kSetPics);
    EXPECT_EQ(r.num("n"), 0);
    EXPECT_TRUE(r.all("picture").empty());
}

TEST_F(FacadeOps, AnimationRequestShapes) {
    LDspDllAni ani;
    ani.name = Text(u8("Walk"));
    ani.entries.AddLast(LDspDllAniName(Text(u8("C1")), Text(u8("P1"))));
    ani.entries.AddLast(LDspDllAniName(Text(u8("C2")), Text(u8("P2"))));
    LDspDllAni bare;
    bare.name = Text(u8("Idle"));
    const XAStringArray catalogs = array({"C1", "C2"});
    const XAStringArray pictures = array({"P1", "P2"});

    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<bool()> run;
        const char* aniName;
        const char* catalog;
        V pictures;
        bool catalogList;
        V catalogs;
    };
    // Every form goes out as kLoadAni; the one-catalog form fills catalog and sends no catalogs
    // list, and the list forms send an empty catalog plus a catalogs field.
    const Case cases[] = {
        {"LoadAni one catalog",
         [&] { return dll.LoadAni(u8("Walk"), u8("Cat"), pictures); },
         "Walk",
         "Cat",
         {"P1", "P2"},
         false,
         {}},
        {"LoadAni two lists",
         [&] { return dll.LoadAni(u8("Walk"), catalogs, pictures); },
         "Walk",
         "",
         {"P1", "P2"},
         true,
         {"C1", "C2"}},
        {"SetAni", [&] { return dll.SetAni(ani); }, "Walk", "", {"P1", "P2"}, true, {"C1", "C2"}},
        {"SetAni no entries", [&] { return dll.SetAni(bare); }, "Idle", "", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears leftover scripted replies before each case, so every case starts from the fake's
        // defaults.
        fake.clearScripts();
        ASSERT_TRUE(c.run()) << dll.last();
        std::vector<Request> sent = sentBeforeNop();
        ASSERT_EQ(sent.size(), 1u);
        const Request& r = sent.back();
        EXPECT_EQ(r.code, code::kLoadAni);
        EXPECT_EQ(r.text("name"), c.aniName);
        EXPECT_EQ(r.text("catalog"), c.catalog);
        ASSERT_NE(r.find("pictures"), nullptr);
        EXPECT_EQ(r.find("pictures")->texts, c.pictures);
        const lt_peer::Field* cl = r.find("catalogs");
        EXPECT_EQ(cl != nullptr, c.catalogList);
        if (cl) {
            EXPECT_EQ(cl->texts, c.catalogs);
        }
    }
    // The caller's lists and animation stay as they were.
    EXPECT_EQ(texts(catalogs), (V{"C1", "C2"}));
    EXPECT_EQ(ani.entries.count(), 2);
}

TEST_F(FacadeOps, ShortDeletesCheckAndForward) {
    const Text names[] = {Text(u8("A")), Text(u8("B"))};
    struct Bad {
        const char* name;
        std::function<bool()> run;
    };
    // Each bad call is refused with kInvalid: an empty or null catalog, a missing picture name, a
    // count of 0, or a null name array.
    const Bad bad[] = {
        {"DeletePic no catalog", [&] { return dll.DeletePic(u8(""), u8("P"), false, false); }},
        {"DeletePic no name", [&] { return dll.DeletePic(u8("C"), nullptr, false, false); }},
        {"DeletePics n 0", [&] { return dll.DeletePics(u8("C"), names, 0, false, false); }},
        {"DeletePics no names", [&] { return dll.DeletePics(u8("C"), nullptr, 2, false, false); }},
        {"DeletePics no catalog", [&] { return dll.DeletePics(nullptr, names, 2, false, false); }},
        {"DeleteCat no catalog", [&] { return dll.DeleteCat(u8(""), true, true); }},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        dll.GetLastError(true);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(dll.last(), kInvalid);
    }
    EXPECT_TRUE(sentBeforeNop().empty());

    struct Good {
        const char* name;
        std::function<bool()> run;
        const char* catalog;
        const char* picName;
        std::vector<std::string> names;
        bool flag1, flag2;
    };
    // All four go out as kDeletePics; DeleteAllPics sends an empty catalog, DeletePic uses the
    // single name field, DeletePics uses one names field per entry, and the two bool arguments
    // become flag1 and flag2 in that order.
    const Good good[] = {
        {"DeleteAllPics", [&] { return dll.DeleteAllPics(true, false); }, "", "", {}, true, false},
        {"DeleteCat",
         [&] { return dll.DeleteCat(u8("C"), false, true); },
         "C",
         "",
         {},
         false,
         true},
        {"DeletePic",
         [&] { return dll.DeletePic(u8("C"), u8("P"), false, false); },
         "C",
         "P",
         {},
         false,
         false},
        {"DeletePics",
         [&] { return dll.DeletePics(u8("C"), names, 2, true, true); },
         "C",
         "",
         {"A", "B"},
         true,
         true},
    };
    for (const Good& c : good) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.run()) << dll.last();
        std::vector<Request> sent = sentBeforeNop();
        ASSERT_EQ(sent.size(), 1u);
        const Request& r = sent.back();
        EXPECT_EQ(r.code, code::kDeletePics);
        EXPECT_EQ(r.text("catalog"), c.catalog);
        EXPECT_EQ(r.text("name"), c.picName);
        EXPECT_EQ(r.num("n"), static_cast<int64_t>(c.names.size()));
        std::vector<std::string> got;
        for (const lt_peer::Field* f : r.all("names"))
            got.push_back(f->text);
        EXPECT_EQ(got, c.names);
        EXPECT_EQ(r.num("flag1"), c.flag1);
        EXPECT_EQ(r.num("flag2"), c.flag2);
    }
}

// The CD-ROM family's command texts and the time-code text share the time
// code of ticks / 4 frames.
TEST_F(FacadeOps, CdRomCommandTextsAndTimecodes) {
    // Checks that the call succeeded and hands back the command text of the one ExeCmd request it
    // sent.
    auto sentText = [&](bool ok) {
        EXPECT_TRUE(ok) << dll.last();
        Request r = only(code::kExeCmd);
        return r.text("command");
    };
    struct Case {
        const char* name;
        std::function<std::string()> run;
        std::string text;
    };
    // At 100 ticks per second and ticks / 4 frames, 400 ticks is 0:00:04,00, 7 ticks is frame 01
    // (7 / 4 truncated), and 360000 ticks is 1:00:00,00; a start of zero or below is sent as
    // 0:00:00,00 and an end of 0 is left out.
    const Case cases[] = {
        {"PlayAudio 0 0", [&] { return sentText(dll.CDRomPlayAudio(0, 0)); },
         "CDRom.PlayAudio 0:00:00,00"},
        {"PlayAudio 400 800", [&] { return sentText(dll.CDRomPlayAudio(400, 800)); },
         "CDRom.PlayAudio  0:00:04,00  0:00:08,00"},
        {"PlayAudio 7 0", [&] { return sentText(dll.CDRomPlayAudio(7, 0)); },
         "CDRom.PlayAudio  0:00:00,01"},
        {"PlayAudio -5 360000", [&] { return sentText(dll.CDRomPlayAudio(-5, 360000)); },
         "CDRom.PlayAudio 0:00:00,00  1:00:00,00"},
        {"SetDrive", [&] { return sentText(dll.CDRomSetDrive(u8("E:"))); }, "CDRom.SetDrive E:"},
        {"Stop", [&] { return sentText(dll.CDRomStop()); }, "CDRom.Stop"},
        {"Load", [&] { return sentText(dll.CDRomLoad(false)); }, "CDRom.Load"},
        {"Load immediate", [&] { return sentText(dll.CDRomLoad(true)); }, "CDRom.Load /Immediate"},
        {"Eject", [&] { return sentText(dll.CDRomEject(false)); }, "CDRom.Eject"},
        {"Eject immediate", [&] { return sentText(dll.CDRomEject(true)); },
         "CDRom.Eject /Immediate"},
        {"Pause", [&] { return sentText(dll.CDRomPause()); }, "CDRom.Pause"},
        {"Resume", [&] { return sentText(dll.CDRomResume()); }, "CDRom.Resume"},
        {"Timecode 0", [&] { return str(dll.TimecodeToAscii(0)); }, " 0:00:00,00"},
        {"Timecode 7", [&] { return str(dll.TimecodeToAscii(7)); }, " 0:00:00,01"},
        {"Timecode 400", [&] { return str(dll.TimecodeToAscii(400)); }, " 0:00:04,00"},
        {"Timecode negative", [&] { return str(dll.TimecodeToAscii(-1)); }, "--:--:--,--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.text);
    }
}

TEST_F(FacadeOps, GlobalValuesTravelAsControllerNumbers) {
    using Pair = std::pair<int64_t, int64_t>;
    // With value = mantissa / 2^23 times 2^(exponent - 0x8000): 1.0 is 0.5 * 2^1, giving 0x8001
    // and 0x400000; 3.0 is 0.75 * 2^2, giving 0x8002 and 0x600000; zero is 0x8000 with 0.
    const std::vector<Pair> expected = {
        {0x8001, 0x400000}, {0x7FFF, 0x800000}, {0x8000, 0}, {0x8002, 0x600000}};
    const float floats[] = {1.0f, -0.5f, 0.0f, 3.0f};
    const double doubles[] = {1.0, -0.5, 0.0, 3.0};
    struct Case {
        const char* name;
        std::function<bool()> run;
        int64_t m;
        std::vector<Pair> values;
    };
    // Indices 10 to 13 with 4 values; a count of 0 sends m 0 with no values, while null float
    // values with n 3 send a single zero value with m 1.
    const Case cases[] = {
        {"float", [&] { return dll.SetGlobalValues(10, 13, 4, floats, false); }, 4, expected},
        {"double", [&] { return dll.SetGlobalValues(10, 13, 4, doubles, false); }, 4, expected},
        {"double n 0", [&] { return dll.SetGlobalValues(10, 13, 0, doubles, false); }, 0, {}},
        {"float no values",
         [&] { return dll.SetGlobalValues(10, 13, 3, (const float*)nullptr, false); },
         1,
         {{0x8000, 0}}},
        {"end at INT_MAX",
         [&] { return dll.SetGlobalValues(INT_MAX, INT_MAX, 1, doubles, false); },
         1,
         {{0x8001, 0x400000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.run()) << dll.last();
        Request r = only(code::kSetGlobalValues);
        EXPECT_EQ(r.num("m"), c.m);
        std::vector<Pair> got;
        for (const lt_peer::Field* f : r.all("value"))
            got.push_back({f->num, f->num2});
        EXPECT_EQ(got, c.values);
    }
    // The caller's values stay as they were.
    EXPECT_EQ(floats[1], -0.5f);

    // Values reaching past the last int index are refused before sending.
    EXPECT_FALSE(dll.SetGlobalValues(INT_MAX, INT_MAX, 2, floats, false));
    EXPECT_EQ(dll.last(), kInvalid);
    EXPECT_FALSE(dll.SetGlobalValues(INT_MAX - 1, INT_MAX, 4, doubles, false));
    EXPECT_EQ(dll.last(), kInvalid);
    EXPECT_TRUE(sentBeforeNop().empty());
}

TEST_F(FacadeOps, ValueArrayThatCannotBeHad) {
    // 2^20 values, so the failing threshold lies far above the sizes of ordinary allocations.
    const int n = 1 << 20;
    std::vector<float> values(n, 1.0f);
    // Armed at the size of n DspFloat values, the size of the converted array, and disarmed right
    // after the call so gtest's own allocations are not affected.
    alloc_probe::fail_from(static_cast<size_t>(n) * sizeof(DspFloat));
    const bool ok = dll.SetGlobalValues(0, n - 1, n, values.data(), false);
    alloc_probe::disarm();
    EXPECT_FALSE(ok);
    EXPECT_EQ(dll.last(), kOutOfMemory);
    EXPECT_TRUE(sentBeforeNop().empty());

    // After shutdown that answer wins.
    dll.Shutdown();
    alloc_probe::fail_from(static_cast<size_t>(n) * sizeof(DspFloat));
    const bool after = dll.SetGlobalValues(0, n - 1, n, values.data(), false);
    alloc_probe::disarm();
    EXPECT_FALSE(after);
    // The shutdown check comes before the allocation, so its message is stored instead of
    // kOutOfMemory.
    EXPECT_EQ(dll.last(), kShutdown);
}

TEST_F(FacadeOps, QueryValueForms) {
    const char d = dspOnly();
    ASSERT_NE(d, 0);
    const std::string dspText = std::string("v") + d;
    auto reply = [&] {
        // The reply carries an integer, a double and then the text, in that order.
        return Reply::ok(WireWriter().ulong(7).float64(2.5).string(dspText).take());
    };

    fake.scriptReply(code::kQueryValueText, reply());
    Text text;
    ASSERT_TRUE(dll.QueryValue(u8("Speed"), 1, 2, 3, 4, text)) << dll.last();
    EXPECT_EQ(str(text), toHost(dspText));
    Request r = only(code::kQueryValueText);
    EXPECT_EQ(r.text("name"), "Speed");
    EXPECT_EQ(r.num("d"), 4);

    fake.scriptReply(code::kQueryValueText, reply());
    int iv = 0;
    double dv = 0;
    ASSERT_TRUE(dll.QueryValue(u8("Speed"), 1, 2, 3, 4, iv, dv, text)) << dll.last();
    // The form with integer and double outputs hands the text back as the controller sent it,
    // without converting it to host form.
    EXPECT_EQ(str(text), dspText);
    EXPECT_EQ(iv, 7);
    EXPECT_EQ(dv, 2.5);

    fake.scriptReply(code::kQueryValueText, Reply::error(9, "unknown value"));
    text = Text(u8("old"));
    EXPECT_FALSE(dll.QueryValue(u8("Speed"), 1, 2, 3, 4, text));
    // A failed query empties the text output instead of leaving the old content.
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(dll.last(), "unknown value");

    // A buffer of one byte takes only the nul; the result is the query's.
    fake.scriptReply(code::kQueryValueText, reply());
    unsigned char buffer[4] = {'x', 'x', 'x', 'x'};
    // The reply's text does not fit, yet the call still succeeds; only buffer[0] is written, with
    // the nul.
    EXPECT_TRUE(dll.QueryValue(u8("Speed"), 1, 2, 3, 4, buffer, 1));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
    fake.scriptReply(code::kQueryValueText, Reply::error(9, "unknown value"));
    buffer[0] = 'x';
    // On failure the buffer still receives a terminating nul at its start.
    EXPECT_FALSE(dll.QueryValue(u8("Speed"), 1, 2, 3, 4, buffer, 4));
    EXPECT_EQ(buffer[0], 0);
}

// After shutdown every value, text and state command, SetAni and both
// LoadAni refuse; the other picture operations reach the client, which has
// no session left.
TEST_F(FacadeOps, AfterShutdown) {
    // Shut down before any call, so every case below sees only the shut-down facade.
    dll.Shutdown();
    long time = 77;
    int iv = 5, result = 6;
    double dv = 1.5;
    Text text(u8("kept"));
    unsigned short us = 3;
    unsigned char b = 4, buf[2] = {};
    long l1 = 1, l2 = 2;
    unsigned long ul = 8;
    float f = 1;
    bool flag = true;
    const DspFloat dspv[1];
    const float fv[1] = {1};
    const double dbl[1] = {1};
    const unsigned char mapping[8] = {};
    LDspDllAni ani;
    const XAStringArray list = array({"P"});
    XAStringArray names;
    PicArray found;
    AMem<Pic> pic = picture("P");
    AMem<Pic> got;
    AniArray anis;
    AMem<LDspDllAni> oneAni;
    const Text delNames[] = {Text(u8("A"))};

    struct Case {
        const char* name;
        std::function<bool()> run;
        const char* message;
    };
    // Commands are refused with kShutdown by the facade itself; the picture, name and file
    // operations get past that check and fail with kNoConnection instead.
    const Case cases[] = {
        {"Flush", [&] { return dll.Flush(); }, kShutdown},
        {"Nop", [&] { return dll.Nop(); }, kShutdown},
        {"PeditNop", [&] { return dll.PeditNop(false); }, kShutdown},
        {"ExeCmd", [&] { return dll.ExeCmd(u8("x")); }, kShutdown},
        {"Reboot", [&] { return dll.Reboot(u8("x")); }, kShutdown},
        {"GetScriptTime", [&] { return dll.GetScriptTime(time); }, kShutdown},
        {"SetScriptTime", [&] { return dll.SetScriptTime(1); }, kShutdown},
        {"Play", [&] { return dll.Play(1); }, kShutdown},
        {"Stop", [&] { return dll.Stop(); }, kShutdown},
        {"SetGlobalValues dsp", [&] { return dll.SetGlobalValues(0, 0, 1, dspv, false); },
         kShutdown},
        {"SetGlobalValues float", [&] { return dll.SetGlobalValues(0, 0, 1, fv, false); },
         kShutdown},
        {"SetGlobalValues double", [&] { return dll.SetGlobalValues(0, 0, 1, dbl, false); },
         kShutdown},
        {"SetGlobalText",
         [&] { return dll.SetGlobalText(u8("a"), u8("b"), u8("c"), u8("d"), false); }, kShutdown},
        {"QueryValue", [&] { return dll.QueryValue(u8("v"), 0, 0, 0, 0, iv, dv); }, kShutdown},
        {"QueryValue text", [&] { return dll.QueryValue(u8("v"), 0, 0, 0, 0, text); }, kShutdown},
        {"QueryValue all", [&] { return dll.QueryValue(u8("v"), 0, 0, 0, 0, iv, dv, text); },
         kShutdown},
        {"QueryValue buffer", [&] { return dll.QueryValue(u8("v"), 0, 0, 0, 0, buf, 2); },
         kShutdown},
        {"LockDsp", [&] { return dll.LockDsp(1, true, 1, false); }, kShutdown},
        {"SetFaderValues", [&] { return dll.SetFaderValues(0, 1, &us); }, kShutdown},
        {"GetFaderValues", [&] { return dll.GetFaderValues(0, 1, &us); }, kShutdown},
        {"SetFaderButtons", [&] { return dll.SetFaderButtons(0, 1, &flag); }, kShutdown},
        {"GetFaderButtons", [&] { return dll.GetFaderButtons(0, 1, &flag); }, kShutdown},
        {"SetSharedVars", [&] { return dll.SetSharedVars(0, 1, &f); }, kShutdown},
        {"GetSharedVars", [&] { return dll.GetSharedVars(0, 1, &f); }, kShutdown},
        {"Goto", [&] { return dll.Goto(1, 2); }, kShutdown},
        {"GetGlobalValues", [&] { return dll.GetGlobalValues(0, 1, &dv); }, kShutdown},
        {"SetDmxOut", [&] { return dll.SetDmxOut(0, 1, &b); }, kShutdown},
        {"GetStatus", [&] { return dll.GetStatus(us, b, b, l1, l2, 100); }, kShutdown},
        {"QueryConfig",
         [&] {
             // The outputs share a handful of variables, since the case only checks the refusal
             // and its message.
             return dll.QueryConfig(us, l1, text, ul, ul, us, ul, ul, us, text, text, text, us, us,
                                    us, ul, ul, ul, ul, ul, ul, ul, ul, b, b);
         },
         kShutdown},
        {"QueryStatus", [&] { return dll.QueryStatus(us, b, b, b, b, b, b, b, b, b, b); },
         kShutdown},
        {"SetMode", [&] { return dll.SetMode(1); }, kShutdown},
        {"QueryEntries", [&] { return dll.QueryEntries(0, &flag, 1); }, kShutdown},
        {"QueryEntryName", [&] { return dll.QueryEntryName(0, 0, text); }, kShutdown},
        {"GenerateTimeScript", [&] { return dll.GenerateTimeScript(1, &ul); }, kShutdown},
        {"StartTimeScript", [&] { return dll.StartTimeScript(1); }, kShutdown},
        {"StopTimeScript", [&] { return dll.StopTimeScript(); }, kShutdown},
        {"SetEditPosition", [&] { return dll.SetEditPosition(1); }, kShutdown},
        {"SaveBoot", [&] { return dll.SaveBoot(1, u8("b")); }, kShutdown},
        {"LoadBoot", [&] { return dll.LoadBoot(1, u8("b")); }, kShutdown},
        {"DspMapping", [&] { return dll.DspMapping(mapping); }, kShutdown},
        {"SaveEntry", [&] { return dll.SaveEntry(0, 0, 1, u8("e")); }, kShutdown},
        {"LoadEntry", [&] { return dll.LoadEntry(0, 0, 1, u8("e"), result); }, kShutdown},
        {"CDRomSetDrive", [&] { return dll.CDRomSetDrive(u8("D:")); }, kShutdown},
        {"CDRomPlayAudio", [&] { return dll.CDRomPlayAudio(0, 0); }, kShutdown},
        {"CDRomStop", [&] { return dll.CDRomStop(); }, kShutdown},
        {"CDRomLoad", [&] { return dll.CDRomLoad(true); }, kShutdown},
        {"CDRomEject", [&] { return dll.CDRomEject(false); }, kShutdown},
        {"CDRomPause", [&] { return dll.CDRomPause(); }, kShutdown},
        {"CDRomResume", [&] { return dll.CDRomResume(); }, kShutdown},
        {"SetAni", [&] { return dll.SetAni(ani); }, kShutdown},
        {"LoadAni one catalog", [&] { return dll.LoadAni(u8("a"), u8("c"), list); }, kShutdown},
        {"LoadAni two lists", [&] { return dll.LoadAni(u8("a"), list, list); }, kShutdown},
        {"GetObjNames", [&] { return dll.GetObjNames(0, nullptr, names); }, kNoConnection},
        {"GetPics", [&] { return dll.GetPics(u8("c"), nullptr, found); }, kNoConnection},
        {"GetPic", [&] { return dll.GetPic(u8("c"), u8("p"), got); }, kNoConnection},
        {"GetAnis", [&] { return dll.GetAnis(nullptr, anis); }, kNoConnection},
        {"GetAni", [&] { return dll.GetAni(u8("a"), oneAni); }, kNoConnection},
        {"SetPics", [&] { return dll.SetPics(u8("c"), &pic, 1, false); }, kNoConnection},
        {"SetPic points",
         [&] {
             // A single point, so the count and point checks pass and the call reaches the missing
             // session.
             const ein_punkt_typ p{0, 0, 0, 0};
             return dll.SetPic(u8("c"), u8("p"), 1, &p, nullptr, false);
         },
         kNoConnection},
        {"DeletePic", [&] { return dll.DeletePic(u8("c"), u8("p"), false, false); }, kNoConnection},
        {"DeletePics", [&] { return dll.DeletePics(u8("c"), delNames, 1, false, false); },
         kNoConnection},
        {"DeleteCat", [&] { return dll.DeleteCat(u8("c"), false, false); }, kNoConnection},
        {"DeleteAllPics", [&] { return dll.DeleteAllPics(false, false); }, kNoConnection},
        {"WriteFile", [&] { return dll.WriteFile(u8("p"), false, Text(u8("d"))); }, kNoConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(dll.last(), c.message);
    }
    // Outputs left as they were.
    EXPECT_EQ(time, 77);
    EXPECT_EQ(iv, 5);
    EXPECT_EQ(dv, 1.5);
    EXPECT_EQ(str(text), "kept");
    EXPECT_EQ(result, 6);
    // The message is not checked here; the call only has to fail without sending.
    EXPECT_FALSE(dll.CopyFileFromPcToDsp(u8("a"), u8("b"), nullptr, nullptr));
    // Not one request of this case reached the fake, not even from the calls that answered
    // kNoConnection.
    EXPECT_EQ(fake.requests().size(), 0u);
}

} // namespace
