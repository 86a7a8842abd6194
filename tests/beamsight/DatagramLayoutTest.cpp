// Datagram tables without sockets: every protocol's packets are decoded by
// the test peer's own decoder and compared field by field.
#include "SenderTestSupport.h"
#include "SharedEncodings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace sender_test;
using lt_peer::Decoded;

// Decodes each datagram's bytes, in order, with the test peer's decoder.
std::vector<Decoded> decodeAll(const std::vector<Datagram>& ds) {
    std::vector<Decoded> out;
    for (const Datagram& d : ds)
        out.push_back(lt_peer::decode(d.bytes));
    return out;
}

// The counts sit around one datagram's maximum m and the 254-datagram limit: empty, one point,
// exactly m, m + 1, 470, and 310 points beyond 254 full datagrams. For preview the counts are 40
// lower, so that with its lead points they land on the same edges.
std::vector<size_t> inputCounts(Protocol p) {
    size_t m = lt_peer::layoutOf(p)->maxPoints;
    if (p == Protocol::Preview) // the 40 lead points count towards M
        return {0, 1, m - 40, m - 39, 470, 254 * m - 40 + 310};
    return {0, 1, m, m + 1, 470, 254 * m + 310};
}

TEST(DatagramLayout, PacketSplitFieldsAndPointsOverEveryProtocol) {
    const uint8_t stream = 3, rate = 48;
    const uint32_t seed = 2024;
    for (Protocol p : kAllProtocols) {
        const size_t m = lt_peer::layoutOf(p)->maxPoints;
        for (size_t n : inputCounts(p)) {
            SCOPED_TRACE(std::string(lt_peer::protocolName(p)) + ", " + std::to_string(n) +
                         " points");
            auto sender = makeSender(p, "TouchDesigner");
            // Five startNewFrame calls bring the counter to 5, which every packet must carry.
            for (int i = 0; i < 5; ++i)
                sender->startNewFrame();
            std::vector<VisualizationPoint> in = somePoints(n);
            std::vector<Datagram> ds = pack(*sender, in, rate, stream, seed);

            std::vector<lt_peer::PeerPoint> want = expectedPoints(p, in);
            // The packet count is ceil(points / m), capped at 254, and an empty frame still sends
            // one datagram. For example, with m = 235, 470 points give (470 + 234) / 235 = 2.
            size_t packets = want.empty() ? 1 : std::min<size_t>((want.size() + m - 1) / m, 254);
            // Points beyond 254 full datagrams are cut from the expectation, so the last capped
            // packet's remainder is exactly m.
            want.resize(std::min(want.size(), 254 * m)); // the rest is never sent
            ASSERT_EQ(ds.size(), packets);

            // A generator with the sender's seed replays the key each datagram drew, in packet
            // order. Two protocols clear the key's top bit.
            std::mt19937 keys(seed);
            std::vector<lt_peer::PeerPoint> got;
            for (size_t k = 1; k <= ds.size(); ++k) {
                SCOPED_TRACE("packet " + std::to_string(k));
                const Datagram& d = ds[k - 1];
                EXPECT_EQ(d.destination, expectedDestination(p, stream, unsigned(k)));
                EXPECT_EQ(d.port, expectedPort(p));
                Decoded dec = lt_peer::decode(d.bytes);
                ASSERT_EQ(dec.error, "");
                EXPECT_EQ(dec.protocol, p);
                EXPECT_TRUE(dec.crcOk());
                uint32_t key = static_cast<uint32_t>(keys());
                if (p == Protocol::Depence || p == Protocol::Vistrel) key &= 0x7FFFFFFFu;
                EXPECT_EQ(dec.key, key);
                EXPECT_EQ(dec.stream, stream);
                EXPECT_EQ(dec.counter, 5);
                EXPECT_EQ(dec.packet, k);
                EXPECT_EQ(dec.packetCount, packets);
                // Full packets hold m points and the last holds the remainder. An empty input
                // makes every count 0.
                EXPECT_EQ(dec.pointCount, std::min(m, want.size() - (k - 1) * m) * (n > 0));
                EXPECT_EQ(dec.rate, p == Protocol::LightConverse ? -1 : rate);
                EXPECT_EQ(firstStrayByte(dec), -1);
                got.insert(got.end(), dec.points.begin(), dec.points.end());
            }
            // The points joined from all packets must equal the expected list, which checks both
            // their order and how they were split.
            EXPECT_TRUE(got == want);
        }
    }
}

// Worked splits. 236 points over 235 per datagram give 235 + 1. One preview point grows to 41 with
// its 40 lead points. A preview of 470 is 510 points, sent as 204 + 204 + 102. An empty frame
// still yields one datagram with 0 points.
TEST(DatagramLayout, WorkedPacketCounts) {
    struct Case {
        const char* name;
        Protocol protocol;
        size_t points;
        std::vector<int> perPacket;
    } cases[] = {
        {"Capture 470", Protocol::Capture, 470, {235, 235}},
        {"Depence 470", Protocol::Depence, 470, {202, 202, 66}},
        {"LightConverse 470", Protocol::LightConverse, 470, {234, 234, 2}},
        {"wysiwyg 470", Protocol::Wysiwyg, 470, {236, 234}},
        {"preview 1 with its lead points", Protocol::Preview, 1, {41}},
        {"preview 470", Protocol::Preview, 470, {204, 204, 102}},
        {"Capture 236", Protocol::Capture, 236, {235, 1}},
        {"Capture empty", Protocol::Capture, 0, {0}},
        {"preview empty", Protocol::Preview, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = makeSender(c.protocol, "x");
        std::vector<int> counts;
        for (const Decoded& d : decodeAll(pack(*s, somePoints(c.points), 48, 0, 1)))
            counts.push_back(d.pointCount);
        EXPECT_EQ(counts, c.perPacket);
    }
    // 60000 points to Capture: 254 full datagrams, the last 310 points dropped.
    auto s = makeSender(Protocol::Capture, "x");
    // 60000 = 254 * 235 + 310, so exactly 254 full datagrams go out, and both the packet field and
    // the count of the last one read 254.
    auto ds = decodeAll(pack(*s, somePoints(60000), 48, 0, 1));
    ASSERT_EQ(ds.size(), 254u);
    for (const Decoded& d : ds)
        EXPECT_EQ(d.pointCount, 235);
    EXPECT_EQ(ds.back().packet, 254);
    EXPECT_EQ(ds.back().packetCount, 254);
}

TEST(DatagramLayout, PreviewOfOnePointIsFramedByTwentyBlankCopies) {
    WQPreviewSender s("TouchDesigner");
    DatagramKeys keys(7);
    auto ds = s.pack({VisualizationPoint(0x1234, -0x5678, 200, 100, 50)}, 48, 0, keys);
    ASSERT_EQ(ds.size(), 1u);
    Decoded d = lt_peer::decode(ds[0].bytes);
    ASSERT_EQ(d.points.size(), 41u);
    // The lead points are blank copies of the single point's position, 20 before it and 20 after
    // it, so the lit point sits at index 20. Positions lose their low four bits: 0x1234 becomes
    // 0x1230 and -0x5678 (0xA988) becomes -0x5680 (0xA980).
    const lt_peer::PeerPoint blank{0x1230, -0x5680, 0, 0, 0}, lit{0x1230, -0x5680, 200, 100, 50};
    for (size_t i = 0; i < 41; ++i)
        EXPECT_TRUE(d.points[i] == (i == 20 ? lit : blank)) << i;
}

TEST(DatagramLayout, PreviewOfNoPointsSendsOneEmptyDatagram) {
    // An empty frame must not read a first or last point that is not there.
    WQPreviewSender s("TouchDesigner");
    DatagramKeys keys(7);
    // Even with no points, the frame goes out as one decodable datagram with a valid CRC that
    // still carries the stream, 9 here.
    auto ds = s.pack({}, 48, 9, keys);
    ASSERT_EQ(ds.size(), 1u);
    Decoded d = lt_peer::decode(ds[0].bytes);
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.crcOk());
    EXPECT_EQ(d.packet, 1);
    EXPECT_EQ(d.packetCount, 1);
    EXPECT_EQ(d.pointCount, 0);
    EXPECT_EQ(d.stream, 9);
    EXPECT_EQ(firstStrayByte(d), -1);
}

TEST(DatagramLayout, SenderNameIsCutToLeaveAZeroByte) {
    struct Case {
        const char* name;
        Protocol protocol;
        std::string sent;
        std::string field;
    } cases[] = {
        {"Capture", Protocol::Capture, "TouchDesigner", "TouchDesign"},
        {"Depence", Protocol::Depence, "TouchDesigner", "TouchDesign"},
        {"Vistrel", Protocol::Vistrel, "TouchDesigner", "TouchDesign"},
        {"wysiwyg", Protocol::Wysiwyg, "TouchDesigner", "TouchDesign"},
        {"preview", Protocol::Preview, "TouchDesigner", "TouchDesigner"},
        {"LightConverse", Protocol::LightConverse, "TouchDesigner", "TouchDesigner"},
        {"preview, long", Protocol::Preview, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNO"},
        {"LightConverse, long", Protocol::LightConverse, "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
         "ABCDEFGHIJKLMN"},
        {"Capture, empty", Protocol::Capture, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = makeSender(c.protocol, c.sent);
        Decoded d = lt_peer::decode(pack(*s, somePoints(3), 1, 0, 1)[0].bytes);
        const lt_peer::Layout* l = lt_peer::layoutOf(c.protocol);
        EXPECT_EQ(d.name, c.field);
        // The last byte of each name field must be zero, even for an empty name.
        EXPECT_EQ(d.clear[l->nameAt + l->nameWidth - 1], 0);
        EXPECT_EQ(firstStrayByte(d), -1);
    }
}

TEST(DatagramLayout, FrameCounterWrapsAndTravelsInEveryPacket) {
    CaptureSender s("x");
    for (int i = 0; i < 255; ++i)
        s.startNewFrame();
    DatagramKeys keys(1);
    EXPECT_EQ(lt_peer::decode(s.pack(somePoints(1), 0, 0, keys)[0].bytes).counter, 255);
    s.startNewFrame();
    EXPECT_EQ(s.getFrameCounter(), 0);
    // Every datagram of a 500-point frame carries the same counter, not one per packet.
    for (const Datagram& d : s.pack(somePoints(500), 0, 0, keys))
        EXPECT_EQ(lt_peer::decode(d.bytes).counter, 0);
}

TEST(DatagramLayout, PointEncodingsByte) {
    const VisualizationPoint p(0x1234, 0x5678, 255, 128, 0);
    struct Case {
        const char* name;
        void (*encode)(const VisualizationPoint&, uint8_t*);
        std::vector<uint8_t> bytes;
    } cases[] = {
        // x >> 8, y >> 8, x low nibble-high | y bits 4-7, r, g, b
        {"Capture and wysiwyg", &encodeCapturePoint, {0x12, 0x56, 0x37, 0xFF, 0x80, 0x00}},
        // x & 0xF0, x >> 8, y & 0xF0, y >> 8, colours with top bits copied low
        {"Depence", &DepenceSender::encodePoint, {0x30, 0x12, 0x70, 0x56, 0xFF, 0x82, 0x00}},
        {"preview", &WQPreviewSender::encodePoint, {0x30, 0x12, 0x70, 0x56, 0xFF, 0x80, 0x00}},
        // ~x low | 0x0F, ~x >> 8, y & 0xF0, y >> 8, RGB565 0xFC00 low byte first
        {"LightConverse", &LightConverseSender::encodePoint, {0xCF, 0xED, 0x70, 0x56, 0x00, 0xFC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is pre-filled with 0xAA, so any byte the encoder fails to write shows up in
        // the comparison.
        std::vector<uint8_t> out(c.bytes.size(), 0xAA);
        c.encode(p, out.data());
        EXPECT_EQ(out, c.bytes);
    }
    // Negative values are sent as their 16-bit patterns.
    uint8_t cap[6], lc[6];
    // -32767 is 0x8001 and -1 is 0xFFFF, giving the high bytes 0x80 and 0xFF. x's bits 4-7 (0) and
    // y's bits 4-7 (F) then make the shared byte 0x0F.
    encodeCapturePoint(VisualizationPoint(-32767, -1, 1, 2, 3), cap);
    EXPECT_EQ(std::vector<uint8_t>(cap, cap + 6),
              (std::vector<uint8_t>{0x80, 0xFF, 0x0F, 1, 2, 3}));
    LightConverseSender::encodePoint(VisualizationPoint(-32767, -1, 8, 4, 8), lc);
    // ~0x8001 = 0x7FFE; RGB565 of (8, 4, 8) = 0x0821
    EXPECT_EQ(std::vector<uint8_t>(lc, lc + 6),
              (std::vector<uint8_t>{0xFF, 0x7F, 0xF0, 0xFF, 0x21, 0x08}));
}

TEST(DatagramLayout, HeaderBytesOfAnEmptyCaptureDatagram) {
    // Pinned from the layout table, independent of both encoder and decoder.
    CaptureSender s("TouchDesigner");
    s.startNewFrame();
    DatagramKeys keys(1);
    Datagram d = s.pack({}, 48, 2, keys)[0];
    Decoded dec = lt_peer::decode(d.bytes);
    const std::vector<uint8_t> head(dec.clear.begin(), dec.clear.begin() + 58);
    std::vector<uint8_t> want = {
        'P',  'h',  'o', 's', 'v', 'a', 'n', 't', 'i', 'x', ' ', 'D', 'S', 'P', ' ', '-',
        ' ',  'C',  'a', 'p', 't', 'u', 'r', 'e', ' ', 'P', 'o', 'l', 'a', 'r', // 0: header text
        0x00, 0x01,                                                             // 30, 31
    };
    // The key is stored at offset 32, least significant byte first.
    for (int i = 0; i < 4; ++i)
        want.push_back(uint8_t(dec.key >> (8 * i))); // 32: key
    // The CRC covers the name at offset 40 up to the end of the 1472-byte datagram and is stored
    // at offset 36, least significant byte first.
    uint32_t crc = lt_peer::crc32(dec.clear.data() + 40, 1472 - 40);
    for (int i = 0; i < 4; ++i)
        want.push_back(uint8_t(crc >> (8 * i))); // 36: CRC
    for (char c : std::string("TouchDesign"))
        want.push_back(uint8_t(c)); // 40: name
    want.push_back(0);
    want.insert(want.end(), {2, 1, 1, 1, 0, 48}); // 52: stream, counter, K, P, m, rate
    EXPECT_EQ(head, want);
}

} // namespace
