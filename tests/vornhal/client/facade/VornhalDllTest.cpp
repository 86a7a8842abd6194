// The exported C functions against the fake controller: the controller list,
// the walks of the name lists, coloured pictures and the guarded pointers.
// Discovery starts once per process, so each case runs in its own.
#include "VornhalDll.h"

#include "FakeCommandTable.h"
#include "FakeController.h"
#include "FakeDiscovery.h"
#include "FakeWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using lt_peer::FakeController;
using lt_peer::FakeDiscovery;
using lt_peer::Reply;
using lt_peer::WireWriter;

namespace {

namespace code = lt_peer::code;

FakeDiscovery::Options announcer(const char* name, const char* dotted) {
    FakeDiscovery::Options o;
    o.name = name;
    o.address = lt_peer::ipv4(dotted);
    o.sourceAddress = o.address;
    return o;
}

std::string lastError() {
    char text[VORNHALDLL_MESSAGE_SIZE] = "";
    VornhalDll_GetLastError(text, sizeof text);
    return text;
}

class CInterface : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(controller.start()) << controller.error();
        ASSERT_TRUE(VornhalDll_Connect("127.0.0.5", 300)) << lastError();
    }

    FakeController controller;
};

} // namespace

TEST(CInterfaceList, ControllersWithAnEmptyNameAreLeftOut) {
    FakeDiscovery stage(announcer("Stage", "127.0.0.5"));
    FakeDiscovery unnamed(announcer("", "127.0.0.6"));
    ASSERT_TRUE(stage.start()) << stage.error();
    ASSERT_TRUE(unnamed.start()) << unnamed.error();
    ASSERT_TRUE(VornhalDll_GetPhosvantixDSPs());
    char text[64];
    ASSERT_TRUE(VornhalDll_GetNextPhosvantixDSP(text, sizeof text));
    EXPECT_STREQ(text, "Stage (127.0.0.5)");
    EXPECT_FALSE(VornhalDll_GetNextPhosvantixDSP(text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(CInterfaceList, NoControllerGivesAnEmptyList) {
    EXPECT_FALSE(VornhalDll_GetPhosvantixDSPs());
    char text[8] = "x";
    EXPECT_FALSE(VornhalDll_GetNextPhosvantixDSP(text, sizeof text));
    EXPECT_STREQ(text, "");
}

// Sorted: "", "alpha", "Beta", "gamma". An empty entry ends a call but not
// the walk; a null buffer or a size below 1 still uses an entry up.
TEST_F(CInterface, NameListWalks) {
    controller.scriptReply(
        code::kGetObjNames,
        Reply::ok(WireWriter().stringArray({"gamma", "", "Beta", "alpha"}).take()));
    ASSERT_TRUE(VornhalDll_GetCatalogNames()) << lastError();
    struct Step {
        const char* name;
        bool buffer;
        int size;
        bool result;
        const char* text; // buffer afterwards
    };
    const Step steps[] = {
        {"empty entry", true, 16, false, ""}, {"null buffer", false, 16, true, "?"},
        {"size 0", true, 0, true, "?"},       {"size 1", true, 1, true, ""},
        {"used up", true, 16, false, ""},     {"still used up", true, 16, false, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        char text[16] = "?";
        EXPECT_EQ(VornhalDll_GetNextCatalogName(s.buffer ? text : nullptr, s.size), s.result);
        EXPECT_STREQ(text, s.text);
    }
    controller.scriptReply(code::kGetObjNames,
                           Reply::ok(WireWriter().stringArray({"b", "a"}).take()));
    ASSERT_TRUE(VornhalDll_GetPictureNames("cat"));
    char text[4];
    ASSERT_TRUE(VornhalDll_GetNextPictureName(text, sizeof text));
    EXPECT_STREQ(text, "a");
    // A controller without animations: the list is built, and empty.
    controller.scriptReply(code::kGetObjNames, Reply::ok(WireWriter().stringArray({}).take()));
    EXPECT_TRUE(VornhalDll_GetAnimationNames());
    EXPECT_FALSE(VornhalDll_GetNextAnimationName(text, sizeof text));
    // The picture walk kept its place across the other lists.
    ASSERT_TRUE(VornhalDll_GetNextPictureName(text, sizeof text));
    EXPECT_STREQ(text, "b");
    // The requests asked for catalogs, pictures of "cat", animations.
    auto requests = controller.requestsWithCode(code::kGetObjNames);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].num("kind"), 0);
    EXPECT_EQ(requests[1].num("kind"), 1);
    EXPECT_EQ(requests[1].text("catalog"), "cat");
    EXPECT_EQ(requests[2].num("kind"), 2);
}

TEST_F(CInterface, ColouredPictureOf30000Points) {
    constexpr int n = VORNHALDLL_MAX_PICTURE_POINTS;
    // Pure red, green and blue, and grey: colour indices 16, 32, 48 and 0.
    struct Colour {
        uint8_t r, g, b;
        uint16_t index;
    };
    const Colour colours[] = {{255, 0, 0, 16}, {0, 255, 0, 32}, {0, 0, 255, 48}, {90, 90, 90, 0}};
    std::vector<VornhalDllPointRGB> records(n);
    std::vector<uint8_t> expected; // the points as they travel: big-endian words
    auto word = [&expected](uint16_t v) {
        expected.push_back(static_cast<uint8_t>(v >> 8));
        expected.push_back(static_cast<uint8_t>(v));
    };
    for (int i = 0; i < n; ++i) {
        const Colour& c = colours[i % 4];
        // Bits 0-5 hold rubbish that the colour index replaces; the point
        // type (bits 13-15) and bits 6-7 are kept.
        const uint16_t control = static_cast<uint16_t>(((i % 3) << 13) | 0x00C0 | 0x2A);
        records[i] = {control,
                      static_cast<int16_t>(i - 15000),
                      static_cast<int16_t>(-i),
                      static_cast<int16_t>(i % 7),
                      c.r,
                      c.g,
                      c.b,
                      0xEE};
        word(static_cast<uint16_t>((control & ~0x3F) | c.index));
        word(static_cast<uint16_t>(i - 15000));
        word(static_cast<uint16_t>(-i));
        word(static_cast<uint16_t>(i % 7));
    }
    ASSERT_TRUE(VornhalDll_SetPictureRGB("Cat", "Pic", n, records.data())) << lastError();
    auto requests = controller.requestsWithCode(code::kSetPics);
    ASSERT_EQ(requests.size(), 1u);
    const lt_peer::Field* pic = requests[0].find("picture");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->num, n);
    EXPECT_EQ(pic->text, "Pic");
    EXPECT_NE(std::search(pic->bytes.begin(), pic->bytes.end(), expected.begin(), expected.end()),
              pic->bytes.end());
}

TEST_F(CInterface, RefusedPicturesSendNothing) {
    std::vector<VornhalDllPointRGB> records(VORNHALDLL_MAX_PICTURE_POINTS + 1);
    struct Case {
        const char* name;
        int count;
        const VornhalDllPointRGB* records;
        const char* message;
    };
    const Case cases[] = {
        {"30001 points", VORNHALDLL_MAX_PICTURE_POINTS + 1, records.data(),
         "Invalid number of points!"},
        {"no points", 0, records.data(), "Invalid number of points!"},
        {"null records", 5, nullptr, "Point array not specified!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(VornhalDll_SetPictureRGB("Cat", "Pic", c.count, c.records));
        EXPECT_EQ(lastError(), c.message);
    }
    EXPECT_TRUE(controller.requestsWithCode(code::kSetPics).empty());
}

TEST_F(CInterface, GlobalValueIntoANullPointerIsRefused) {
    EXPECT_FALSE(VornhalDll_GetGlobalValue(3, nullptr));
    EXPECT_EQ(lastError(), "Client: Invalid Parameters!");
    EXPECT_TRUE(controller.requestsWithCode(code::kQueryValue).empty());
    double v = 0;
    VornhalDll_GetGlobalValue(3, &v); // with a place for the value it asks
    EXPECT_EQ(controller.requestsWithCode(code::kQueryValue).size(), 1u);
}

// The last index first + count - 1 of any call, also of a count of 0 or
// below, is sent when it is an int and refused, with nothing sent, when it
// is not; no sum on the way may overflow (the sanitizer build stops on one).
TEST_F(CInterface, GlobalValuesAtTheEndsOfTheIndexRange) {
    const int ends[] = {INT_MIN, -1, 0, INT_MAX};
    struct Case {
        int first, count;
    };
    std::vector<Case> cases = {{INT_MAX, 1}, {5, 0}, {5, -5}};
    for (int first : ends)
        for (int count : ends)
            cases.push_back({first, count});
    const double one[1] = {0.5};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.count));
        const int64_t last = static_cast<int64_t>(c.first) + c.count - 1;
        const bool isInt = last >= INT_MIN && last <= INT_MAX;
        const size_t before = controller.requestsWithCode(code::kSetGlobalValues).size();
        // No caller holds INT_MAX values: the large counts go without any.
        const double* values = c.count <= 1 ? one : nullptr;
        const bool ok = VornhalDll_SetGlobalValues(c.first, c.count, values);
        const std::string message = lastError();
        auto sent = controller.requestsWithCode(code::kSetGlobalValues);
        if (!isInt) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(message, "Client: Invalid Parameters!");
            EXPECT_EQ(sent.size(), before);
            continue;
        }
        EXPECT_TRUE(ok) << message;
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().num("first"), c.first);
        EXPECT_EQ(sent.back().num("last"), last);
        EXPECT_EQ(sent.back().num("m"), c.count >= 1 ? 1 : c.count);
    }
}
