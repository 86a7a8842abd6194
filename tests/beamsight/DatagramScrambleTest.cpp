// The scramble seen from the wire: zero bytes of a datagram show the key
// stream, so the steps, the addends and the partial last step can be checked
// with plain arithmetic.
#include "ScrambleAddends.h"
#include "SenderTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace sender_test;

uint8_t keyByte(uint32_t key, size_t i) {
    return static_cast<uint8_t>(key >> (8 * i));
}

TEST(DatagramScramble, AddendsAreTheOnesTheReceiversUse) {
    EXPECT_EQ(ScrambleAddends::CAPTURE, lt_peer::expectedAddend(Protocol::Capture));
    EXPECT_EQ(ScrambleAddends::DEPENCE, lt_peer::expectedAddend(Protocol::Depence));
    EXPECT_EQ(ScrambleAddends::WQPREVIEW, lt_peer::expectedAddend(Protocol::Preview));
    EXPECT_EQ(ScrambleAddends::WYSIWYG, lt_peer::expectedAddend(Protocol::Wysiwyg));
    EXPECT_EQ(ScrambleAddends::LIGHTCONVERSE, 0u);
}

TEST(DatagramScramble, ZeroTailShowsTheKeyStreamAndThePartialLastStep) {
    // One point leaves the tail of every datagram zero, so each tail byte is
    // the key byte of its step: key + step x addend.
    for (Protocol p : kAllProtocols) {
        SCOPED_TRACE(lt_peer::protocolName(p));
        const lt_peer::Layout* l = lt_peer::layoutOf(p);
        auto s = makeSender(p, "TouchDesigner");
        std::vector<uint8_t> raw = pack(*s, somePoints(1), 48, 0, 99)[0].bytes;
        ASSERT_EQ(raw.size(), l->size);
        uint32_t key = lt_peer::decode(raw).key;
        size_t tailFrom = l->pointOffset + l->pointSize * (p == Protocol::Preview ? 41 : 1);
        for (size_t i = tailFrom; i < raw.size(); ++i) {
            size_t step = (i - l->scrambleFrom) / 4;
            uint32_t stepKey = key + static_cast<uint32_t>(step) * lt_peer::expectedAddend(p);
            ASSERT_EQ(raw[i], keyByte(stepKey, (i - l->scrambleFrom) % 4)) << "byte " << i;
        }
    }
}

TEST(DatagramScramble, LastStepOfPreviewAndWysiwygCoversTwoBytes) {
    struct Case {
        Protocol protocol;
        size_t fullSteps; // (size - scramble start) / 4
    } cases[] = {{Protocol::Preview, 363}, {Protocol::Wysiwyg, 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE(lt_peer::protocolName(c.protocol));
        auto s = makeSender(c.protocol, "x");
        std::vector<uint8_t> raw = pack(*s, somePoints(1), 48, 0, 5)[0].bytes;
        uint32_t key = lt_peer::decode(raw).key;
        uint32_t last =
            key + static_cast<uint32_t>(c.fullSteps) * lt_peer::expectedAddend(c.protocol);
        size_t n = raw.size();
        EXPECT_EQ(raw[n - 2], keyByte(last, 0));
        EXPECT_EQ(raw[n - 1], keyByte(last, 1));
    }
}

TEST(DatagramScramble, LightConverseKeyNeverChanges) {
    LightConverseSender s("x");
    DatagramKeys keys(3);
    std::vector<uint8_t> raw = s.pack(somePoints(1), 48, 0, keys)[0].bytes;
    uint32_t key = lt_peer::decode(raw).key;
    // Bytes 36..39 are zero in the clear and lie in the first step.
    for (size_t i = 36; i < 40; ++i)
        EXPECT_EQ(raw[i], keyByte(key, i - 36));
    for (size_t i = 68 + 6; i < raw.size(); ++i)
        ASSERT_EQ(raw[i], keyByte(key, (i - 36) % 4)) << i;
}

TEST(DatagramScramble, ClearPartBeforeTheScrambleStart) {
    // The key and everything before it stay readable.
    for (Protocol p : kAllProtocols) {
        SCOPED_TRACE(lt_peer::protocolName(p));
        const lt_peer::Layout* l = lt_peer::layoutOf(p);
        auto s = makeSender(p, "x");
        Datagram d = pack(*s, somePoints(10), 48, 0, 11)[0];
        lt_peer::Decoded dec = lt_peer::decode(d.bytes);
        for (size_t i = 0; i < l->scrambleFrom; ++i)
            ASSERT_EQ(d.bytes[i], dec.clear[i]) << i;
    }
}

TEST(DatagramScramble, DepenceKeysHaveTheTopBitClear) {
    // Find seeds whose first draw has the top bit set, so the mask matters.
    int masked = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 ref(seed);
        uint32_t draw = static_cast<uint32_t>(ref());
        for (Protocol p : {Protocol::Depence, Protocol::Vistrel}) {
            auto s = makeSender(p, "x");
            uint32_t key = lt_peer::decode(pack(*s, somePoints(1), 48, 0, seed)[0].bytes).key;
            ASSERT_EQ(key, draw & 0x7FFFFFFFu) << "seed " << seed;
        }
        if (draw & 0x80000000u) ++masked;
    }
    EXPECT_GT(masked, 50);
    // The other protocols keep the full 32 bits.
    std::mt19937 ref(1);
    uint32_t draw = static_cast<uint32_t>(ref());
    CaptureSender c("x");
    DatagramKeys keys(1);
    EXPECT_EQ(lt_peer::decode(c.pack(somePoints(1), 48, 0, keys)[0].bytes).key, draw);
}

TEST(DatagramScramble, EveryPacketDrawsAFreshKey) {
    DepenceSender s("x", false);
    DatagramKeys keys(17);
    auto ds = s.pack(somePoints(470), 48, 0, keys);
    ASSERT_EQ(ds.size(), 3u);
    uint32_t k1 = lt_peer::decode(ds[0].bytes).key, k2 = lt_peer::decode(ds[1].bytes).key,
             k3 = lt_peer::decode(ds[2].bytes).key;
    EXPECT_NE(k1, k2);
    EXPECT_NE(k2, k3);
}

} // namespace
