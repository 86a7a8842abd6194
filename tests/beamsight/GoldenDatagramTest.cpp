// Each protocol's datagram against its golden bytes in tests/data/visualizer
// (annotated hex written from the layout tables, CRC computed elsewhere).
#include "AnnotatedHex.h"
#include "SenderTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace sender_test;

TEST(GoldenDatagram, EveryProtocolMatchesItsGoldenBytes) {
    struct Case {
        Protocol protocol;
        const char* file;
    } cases[] = {
        {Protocol::Capture, "capture.hex"},
        {Protocol::Depence, "depence.hex"},
        {Protocol::Vistrel, "vistrel.hex"},
        {Protocol::Preview, "preview.hex"},
        {Protocol::LightConverse, "lightconverse.hex"},
        {Protocol::Wysiwyg, "wysiwyg.hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const AnnotatedHex hex =
            readAnnotatedHex(std::string(LT_TEST_DATA_DIR) + "/visualizer/" + c.file);
        ASSERT_EQ(hex.error, "");
        // One message, bytes only: no '@' lines.
        ASSERT_EQ(hex.vectors.size(), 1u);
        ASSERT_EQ(hex.vectors.count(""), 1u);
        const std::vector<HexByte>& golden = hex.vectors.at("");
        ASSERT_GT(golden.size(), 50u);
        auto sender = makeSender(c.protocol, "TouchDesigner");
        sender->startNewFrame();
        std::vector<Datagram> ds =
            pack(*sender, {VisualizationPoint(0x1234, 0x5678, 255, 128, 0)}, 48, 2, 77);
        ASSERT_EQ(ds.size(), 1u);
        lt_peer::Decoded d = lt_peer::decode(ds[0].bytes);
        ASSERT_EQ(d.clear.size(), lt_peer::layoutOf(c.protocol)->size);
        // A golden file longer than the datagram would pin bytes that are never compared.
        ASSERT_LE(golden.size(), d.clear.size());
        for (size_t i = 0; i < d.clear.size(); ++i) {
            uint8_t want = i < golden.size() ? golden[i].value_or(d.clear[i]) : 0;
            ASSERT_EQ(d.clear[i], want) << "byte " << i;
        }
    }
}

} // namespace
