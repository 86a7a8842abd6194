// Beamsight.so cooked by the host stand-in: parameters, stream detection and
// selection, frame cutting, and what reaches the visualizers. Frames are
// observed with a loopback receiver and the tests' own datagram decoder.
#include "VisualizerDecoder.h"
#include "VisualizerReceiver.h"
#include "tdhost/Host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Error texts as the plug-in reports them, compared in full.
const char* const kNames = "Invalid channel names. Expected channels: x,y,r,g,b (with optional "
                           "numbers like x1,y1,r1,g1,b1).";
const char* const kSelection = "Invalid stream selection. Use '*' for all, '1 2 3' for specific "
                               "streams, or '1-3' for ranges.";
// Multicast groups the receivers join; collect waits on the capture group for the marker that ends
// a run of datagrams.
const char* const kCaptureGroup = "239.255.0.1";
const char* const kWysiwygGroup = "239.255.1.1";

// A laser signal: `streams` streams named x1, y1, r1, ... of lit points, with a
// scene marker sample every `markerEvery` samples (0: none), starting at 0.
tdhost::InputChannels signal(int streams, size_t count, double rate, size_t markerEvery = 0,
                             size_t first = 0) {
    // x and y trace a circle (sin and cos of 0.01 rad per sample); colour is 0.75 except on
    // markers, where it is -1. n counts from `first`, so consecutive cooks continue one signal and
    // markers fall on global sample numbers: with markerEvery 1000 and first 800, the marker is at
    // i = 200.
    tdhost::InputChannels in;
    in.sampleRate = rate;
    for (int s = 1; s <= streams; ++s) {
        for (const char* letter : {"x", "y", "r", "g", "b"}) {
            in.names.push_back(letter + std::to_string(s));
            std::vector<float> v(count);
            for (size_t i = 0; i < count; ++i) {
                const size_t n = first + i;
                const bool marker = markerEvery != 0 && n % markerEvery == 0;
                if (*letter == 'x')
                    v[i] = static_cast<float>(std::sin(n * 0.01));
                else if (*letter == 'y')
                    v[i] = static_cast<float>(std::cos(n * 0.01));
                else
                    v[i] = marker ? -1.0f : 0.75f;
            }
            in.samples.push_back(std::move(v));
        }
    }
    return in;
}

// Only the names matter here; every sample is 0.5 at 48000/s.
tdhost::InputChannels named(std::vector<std::string> names, size_t count = 100) {
    tdhost::InputChannels in;
    in.sampleRate = 48000;
    in.names = std::move(names);
    in.samples.assign(in.names.size(), std::vector<float>(count, 0.5f));
    return in;
}

// The two info channels and the error text of one cook.
struct Cook {
    float streams, markers;
    std::string error;
};

Cook cookOnce(tdhost::Operator& op) {
    tdhost::CookResult r = op.cook();
    return {r.infoValue("stream_count"), r.infoValue("marker_count"), r.error};
}

// An operator with every sender off; tests switch on what they observe.
std::unique_ptr<tdhost::Operator> makeOperator() {
    auto op = std::make_unique<tdhost::Operator>(BEAMSIGHT_PLUGIN);
    // This sender defaults to on (1 in the parameter test), so it is switched off explicitly.
    op->setPar("Sendwqpreview", 0.0);
    return op;
}

// Points per frame that arrived, keyed by (frame counter, stream), of one protocol.
std::map<std::pair<int, int>, size_t> framesOf(const std::vector<std::vector<uint8_t>>& grams,
                                               lt_peer::Protocol protocol) {
    std::map<std::pair<int, int>, size_t> frames;
    for (const auto& bytes : grams) {
        lt_peer::Decoded d = lt_peer::decode(bytes);
        if (d.protocol != protocol) continue;
        // Every datagram of the chosen protocol must decode without error and with a good CRC.
        EXPECT_EQ(d.error, "");
        EXPECT_TRUE(d.crcOk());
        // A frame can span several datagrams, so their point counts are summed per (counter,
        // stream).
        frames[{d.counter, d.stream}] += d.pointCount;
    }
    return frames;
}

std::vector<std::vector<uint8_t>> collect(lt_peer::VisualizerReceiver& rx,
                                          const char* destination) {
    bool timedOut = false;
    auto grams = rx.collectUntilMarker(destination, 20000, &timedOut);
    // A timeout here fails the test instead of returning a partial set.
    EXPECT_FALSE(timedOut);
    return grams;
}

TEST(BeamsightPlugin, InfoRecordAndParameters) {
    tdhost::Operator op(BEAMSIGHT_PLUGIN);
    const tdhost::PluginInfo& info = op.info();
    // The info record the plug-in fills in, checked field by field.
    EXPECT_EQ(info.apiVersion, 8);
    EXPECT_EQ(info.opType, "Beamsight");
    EXPECT_EQ(info.opLabel, "Beam Sight");
    EXPECT_EQ(info.opIcon, "");
    EXPECT_EQ(info.minInputs, 0);
    EXPECT_EQ(info.maxInputs, 1);
    EXPECT_EQ(info.majorVersion, 0);
    EXPECT_EQ(info.minorVersion, 1);
    EXPECT_TRUE(info.cookOnStart);
    EXPECT_FALSE(info.authorName.empty());

    struct Expected {
        const char* name;
        const char* label;
        tdhost::ParKind kind;
        double value;
    } expected[] = {
        {"Streamindices", "Stream Indices", tdhost::ParKind::String, 0},
        {"Sendwqpreview", "Send to WQ-Preview", tdhost::ParKind::Toggle, 1},
        {"Sendcapture", "Send to Capture", tdhost::ParKind::Toggle, 0},
        {"Senddepence", "Send to Depence", tdhost::ParKind::Toggle, 0},
        {"Sendlightconverse", "Send to LightConverse", tdhost::ParKind::Toggle, 0},
        {"Sendwysiwyg", "Send to wysiwyg", tdhost::ParKind::Toggle, 0},
        {"Colordelay", "Color delay (ms)", tdhost::ParKind::Float, static_cast<double>(0.11f)},
        {"Ignoremarkers", "Ignore markers", tdhost::ParKind::Toggle, 0},
        {"Nomarkerframesize", "Frame size if no marker", tdhost::ParKind::Int, 1000},
    };
    // Parameters must come back in registration order, all accepted, each with one component.
    const auto& pars = op.parameters();
    ASSERT_EQ(pars.size(), std::size(expected));
    EXPECT_TRUE(op.refusedParameters().empty());
    for (size_t i = 0; i < pars.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(pars[i].name, expected[i].name);
        EXPECT_EQ(pars[i].label, expected[i].label);
        EXPECT_EQ(pars[i].kind, expected[i].kind);
        EXPECT_EQ(pars[i].size, 1);
        if (pars[i].isNumeric()) {
            EXPECT_EQ(pars[i].values[0], expected[i].value);
        }
    }
    // The string parameter's default is "*", which selects all streams.
    EXPECT_EQ(op.parText("Streamindices"), "*");
    // The default is the single-precision 0.11 widened, not the double 0.11.
    EXPECT_NE(op.parDouble("Colordelay"), 0.11);

    const tdhost::Parameter& delay = op.parameter("Colordelay");
    EXPECT_EQ(delay.mins[0], 0.0);
    EXPECT_EQ(delay.maxs[0], 1.0);
    EXPECT_EQ(delay.sliderMin[0], -1.0);
    EXPECT_EQ(delay.sliderMax[0], 1.0);
    const tdhost::Parameter& size = op.parameter("Nomarkerframesize");
    EXPECT_EQ(size.mins[0], 100.0);
    EXPECT_EQ(size.maxs[0], 20000.0);
    EXPECT_EQ(size.sliderMin[0], 100.0);
    EXPECT_EQ(size.sliderMax[0], 5000.0);
    // Neither range is clamped.
    op.setPar("Nomarkerframesize", -1.0);
    EXPECT_EQ(op.parDouble("Nomarkerframesize"), -1.0);
    op.setPar("Colordelay", 5.0);
    EXPECT_EQ(op.parDouble("Colordelay"), 5.0);
}

TEST(BeamsightPlugin, OutputAndInfoChannels) {
    auto op = makeOperator();
    // Without input the plug-in still outputs one channel, chan1, holding a single 0 at 60 samples
    // per second.
    tdhost::CookResult r = op->cook(); // no input yet
    ASSERT_EQ(r.outputChannels.size(), 1u);
    EXPECT_EQ(r.outputChannels[0].name, "chan1");
    EXPECT_EQ(r.outputChannels[0].samples, std::vector<float>{0.0f});
    EXPECT_EQ(r.outputSampleRate, 60.0);
    ASSERT_EQ(r.infoChannels.size(), 2u);
    EXPECT_EQ(r.infoChannels[0].name, "stream_count");
    EXPECT_EQ(r.infoChannels[1].name, "marker_count");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.warning, "");
    // The info DAT is declared but has no rows.
    EXPECT_TRUE(r.hasInfoDAT);
    EXPECT_TRUE(r.infoDAT.empty());
}

TEST(BeamsightPlugin, ExportsOnlyTheThreeEntryPoints) {
    // Lists the dynamic symbols the shared object defines; each output line ends with the symbol
    // name after its last space.
    const std::string command = std::string("nm -D --defined-only ") + BEAMSIGHT_PLUGIN;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        const size_t space = text.find_last_of(' ');
        std::string name = text.substr(space + 1);
        // Drops the line ending so the name compares equal.
        name.erase(name.find_last_not_of("\r\n") + 1);
        names.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, (std::set<std::string>{"CreateCHOPInstance", "DestroyCHOPInstance",
                                            "FillCHOPPluginInfo"}));
}

TEST(BeamsightPlugin, StreamDetection) {
    struct Case {
        const char* name;
        std::vector<std::string> channels;
        float streams;
        const char* error;
    } cases[] = {
        {"numbered pairs", {"x1", "y1", "r1", "g1", "b1", "x2", "y2", "r2", "g2", "b2"}, 2, ""},
        {"upper case", {"X", "Y", "R", "G", "B"}, 1, ""},
        {"order within a stream is free", {"x", "b", "g", "r", "y"}, 1, ""},
        {"channels before the first x are ignored", {"y", "q", "x", "y", "r", "g", "b"}, 1, ""},
        {"a repeated letter is ignored", {"x", "y", "y", "r", "g", "b"}, 1, ""},
        {"second stream incomplete", {"x", "y", "r", "g", "b", "x", "y"}, 1, kNames},
        // n = 1 complete stream, so "*" selects index 0, which is incomplete here.
        {"interleaved names",
         {"x1", "x2", "y1", "y2", "r1", "r2", "g1", "g2", "b1", "b2"},
         0,
         kNames},
        {"names with two letters count for nothing", {"pos_x", "x", "y", "r", "g", "b"}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = makeOperator();
        op->connectInput(named(c.channels));
        Cook k = cookOnce(*op);
        // The stream count is the number of complete x,y,r,g,b groups found, each starting at an
        // x.
        EXPECT_EQ(k.streams, c.streams);
        EXPECT_EQ(k.markers, 0);
        EXPECT_EQ(k.error, c.error);
    }
}

TEST(BeamsightPlugin, NoCompleteStreamKeepsCounters) {
    // The cook without a complete stream starts no frame: the next one sent is
    // frame 2, not 3.
    lt_peer::VisualizerReceiver rx(lt_peer::MULTICAST_PORT, {kCaptureGroup});
    ASSERT_EQ(rx.error(), "");
    auto op = makeOperator();
    // Ignoring markers with 100-sample frames makes each cook with a complete stream send a frame.
    op->setPar("Sendcapture", 1.0);
    op->setPar("Ignoremarkers", 1.0);
    op->setPar("Nomarkerframesize", 100.0);
    op->connectInput(signal(2, 100, 48000));
    EXPECT_EQ(cookOnce(*op).streams, 2);
    // None of these names is a lone letter x, so no complete stream is found: the count stays at
    // the previous 2 and the names error is reported.
    op->connectInput(named({"a", "pos_x", "y", "r"}));
    Cook k = cookOnce(*op);
    EXPECT_EQ(k.streams, 2);
    EXPECT_EQ(k.error, kNames);
    op->connectInput(signal(1, 100, 48000, 0, 100));
    EXPECT_EQ(cookOnce(*op).streams, 1);
    std::set<int> counters;
    for (const auto& f : framesOf(collect(rx, kCaptureGroup), lt_peer::Protocol::Capture))
        counters.insert(f.first.first);
    // The third cook's frame carries counter 2, so the failed cook did not advance the counter.
    EXPECT_EQ(counters, (std::set<int>{1, 2}));
}

TEST(BeamsightPlugin, NoInputKeepsTheLastState) {
    auto op = makeOperator();
    // "abc" is invalid, so only stream 1 is selected and the selection error is reported.
    op->setPar("Streamindices", "1 abc");
    op->connectInput(signal(2, 100, 48000));
    Cook first = cookOnce(*op);
    EXPECT_EQ(first.streams, 1);
    EXPECT_EQ(first.error, kSelection);
    // With no input connected, the cook reports the last counts and error, even though the
    // selection is now "*".
    op->disconnectInput();
    op->setPar("Streamindices", "*");
    for (int i = 0; i < 2; ++i) {
        Cook k = cookOnce(*op);
        EXPECT_EQ(k.streams, 1);
        EXPECT_EQ(k.error, kSelection);
    }
    op->connectInput(signal(2, 100, 48000));
    Cook back = cookOnce(*op);
    // A new input brings the state up to date again.
    EXPECT_EQ(back.streams, 2);
    EXPECT_EQ(back.error, "");
}

TEST(BeamsightPlugin, StreamSelection) {
    struct Case {
        const char* selection;
        float streams;
        const char* error;
    } cases[] = {
        {"*", 3, ""},
        {"2", 1, ""},
        {"2-3", 2, ""},
        {"0", 0, ""},
        {"4", 0, ""},
        {"-2", 0, kSelection},
        {"3-1", 0, kSelection},
        {"1-", 0, kSelection},
        {"abc", 0, kSelection},
        {"1 abc 3", 2, kSelection},
        {"", 0, ""},
        {"1-2147483647", 3, ""},
    };
    // One operator serves all cases, so each case also shows that the previous selection does not
    // carry over.
    auto op = makeOperator();
    op->connectInput(signal(3, 100, 48000));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("selection \"") + c.selection + "\"");
        op->setPar("Streamindices", c.selection);
        Cook k = cookOnce(*op);
        EXPECT_EQ(k.streams, c.streams);
        EXPECT_EQ(k.error, c.error);
    }
}

TEST(BeamsightPlugin, SelectionNumbersAreStreamIndices) {
    // Streams 0 and 2 are complete, stream 1 is not: n = 2.
    const std::vector<std::string> channels = {"x", "y", "r", "g", "b", "x",
                                               "y", "x", "y", "r", "g", "b"};
    struct Case {
        const char* selection;
        float streams;
    } cases[] = {{"*", 1}, {"1", 1}, {"3", 0}, {"1-3", 1}, {"2", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        auto op = makeOperator();
        op->setPar("Streamindices", c.selection);
        op->connectInput(named(channels));
        Cook k = cookOnce(*op);
        EXPECT_EQ(k.streams, c.streams);
        EXPECT_EQ(k.error, kNames);
    }
    // With three complete streams the same "2-3" counts both.
    auto op = makeOperator();
    op->setPar("Streamindices", "2-3");
    op->connectInput(signal(3, 100, 48000));
    EXPECT_EQ(cookOnce(*op).streams, 2);
}

TEST(BeamsightPlugin, MoreThanOneSecondPerCookSendsNothing) {
    lt_peer::VisualizerReceiver rx(lt_peer::MULTICAST_PORT, {kCaptureGroup});
    ASSERT_EQ(rx.error(), "");
    auto op = makeOperator();
    op->setPar("Sendcapture", 1.0);
    op->setPar("Ignoremarkers", 1.0);
    // 70000 samples at 48000/s is about 1.46 s in a single cook.
    op->connectInput(signal(2, 70000, 48000, 1000));
    Cook k = cookOnce(*op);
    EXPECT_EQ(k.streams, 2);
    EXPECT_EQ(k.markers, 0);
    EXPECT_EQ(k.error, "");
    EXPECT_TRUE(framesOf(collect(rx, kCaptureGroup), lt_peer::Protocol::Capture).empty());
}

// Feeds `cooks` cooks of `perCook` samples of a signal with markers every `every`.
std::vector<Cook> cookMarkers(tdhost::Operator& op, int streams, int cooks, size_t perCook,
                              double rate, size_t every) {
    std::vector<Cook> result;
    for (int c = 0; c < cooks; ++c) {
        // c * perCook continues the signal across cooks, keeping markers on their global sample
        // numbers.
        op.connectInput(signal(streams, perCook, rate, every, c * perCook));
        result.push_back(cookOnce(op));
    }
    return result;
}

TEST(BeamsightPlugin, MarkerFramesFromTheSecondMarkerOn) {
    lt_peer::VisualizerReceiver rx(lt_peer::MULTICAST_PORT, {kCaptureGroup});
    ASSERT_EQ(rx.error(), "");
    auto op = makeOperator();
    op->setPar("Sendcapture", 1.0);
    // 8 cooks of 800 samples cover 0..6399, with markers at 0, 1000, ... 6000. The first cook
    // holds only the marker at 0; each later cook holds exactly one marker per stream, hence 2
    // markers.
    std::vector<Cook> cooks = cookMarkers(*op, 2, 8, 800, 48000, 1000);
    for (size_t c = 0; c < cooks.size(); ++c) {
        SCOPED_TRACE("cook " + std::to_string(c + 1));
        EXPECT_EQ(cooks[c].streams, 2);
        EXPECT_EQ(cooks[c].markers, c == 0 ? 0 : 2);
    }
    // Each frame runs marker to marker (1000 samples) plus the 5-sample colour delay.
    auto frames = framesOf(collect(rx, kCaptureGroup), lt_peer::Protocol::Capture);
    // Seven cooks with a frame, times two streams.
    EXPECT_EQ(frames.size(), 2u * 7u);
    for (const auto& f : frames) {
        SCOPED_TRACE("counter " + std::to_string(f.first.first));
        EXPECT_EQ(f.second, 1005u);
        EXPECT_GE(f.first.first, 2); // nothing in the first cook (counter 1)
    }
}

TEST(BeamsightPlugin, SparseMarkersFallBackToFixedFrames) {
    // Markers every 6000 samples (window 4800) in cooks of 800: for 4800 samples
    // after each marker the previous one lies outside the window and nothing is
    // sent; after that, fixed-size frames of 1000 samples go out.
    lt_peer::VisualizerReceiver rx(lt_peer::MULTICAST_PORT, {kCaptureGroup});
    ASSERT_EQ(rx.error(), "");
    auto op = makeOperator();
    op->setPar("Sendcapture", 1.0);
    std::vector<Cook> cooks = cookMarkers(*op, 1, 16, 800, 48000, 6000);
    for (const Cook& k : cooks)
        EXPECT_EQ(k.markers, 0);
    auto frames = framesOf(collect(rx, kCaptureGroup), lt_peer::Protocol::Capture);
    std::set<int> sentInCooks;
    for (const auto& f : frames) {
        sentInCooks.insert(f.first.first);
        // The frame size is 1000, plus 50, plus the colour delay of 5 samples (0.11 ms at 48000/s
        // is 5.28, cut to 5).
        EXPECT_EQ(f.second, 1000u + 50u + 5u);
    }
    EXPECT_EQ(sentInCooks, (std::set<int>{7, 14, 15}));
}

TEST(BeamsightPlugin, FractionalRateKeepsItsBuffers) {
    // Capacity 48000 from a rate of 48000.5; were the buffers emptied in every
    // cook, no cook would ever hold two markers.
    auto op = makeOperator();
    std::vector<Cook> cooks = cookMarkers(*op, 1, 5, 800, 48000.5, 1000);
    EXPECT_EQ(cooks[0].markers, 0);
    for (size_t c = 1; c < cooks.size(); ++c)
        EXPECT_EQ(cooks[c].markers, 1) << "cook " << c + 1;
}

TEST(BeamsightPlugin, FixedSizeFrames) {
    struct Case {
        const char* name;
        double rate;
        double frameSize;
        std::vector<size_t> perCook; // samples of each cook
        std::vector<size_t> sent;    // points sent per cook (0: nothing)
        // -1 leaves Colordelay at its default.
        double delay = -1;           // -1: the default
    } cases[] = {
        // 0.11f ms at 100000/s is 10 samples, where the double 0.11 would give 11.
        {"default delay in single precision", 100000, 1000, {1000}, {1000 + 50 + 10}},
        {"size 0 sends nothing", 48000, 0, {800, 800}, {0, 0}},
        {"negative size sends the whole buffer", 48000, -1, {800, 800}, {855, 1655}},
        {"zero samples on a fresh buffer", 48000, 1000, {0, 800, 0}, {0, 855, 855}},
        {"explicit delay 1 ms", 48000, 100, {800}, {100 + 50 + 48}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lt_peer::VisualizerReceiver rx(lt_peer::MULTICAST_PORT, {kCaptureGroup});
        ASSERT_EQ(rx.error(), "");
        auto op = makeOperator();
        op->setPar("Sendcapture", 1.0);
        op->setPar("Ignoremarkers", 1.0);
        op->setPar("Nomarkerframesize", c.frameSize);
        if (c.delay >= 0) op->setPar("Colordelay", c.delay);
        size_t done = 0;
        for (size_t n : c.perCook) {
            op->connectInput(signal(1, n, c.rate, 0, done));
            done += n;
            Cook k = cookOnce(*op);
            EXPECT_EQ(k.streams, 1);
            EXPECT_EQ(k.markers, 0);
        }
        auto frames = framesOf(collect(rx, kCaptureGroup), lt_peer::Protocol::Capture);
        for (size_t i = 0; i < c.sent.size(); ++i) {
            SCOPED_TRACE("cook " + std::to_string(i + 1));
            // Cook i + 1 is looked up under frame counter i + 1 on stream 0.
            auto it = frames.find({static_cast<int>(i + 1), 0});
            if (c.sent[i] == 0) {
                EXPECT_TRUE(it == frames.end());
            } else if (it == frames.end()) {
                ADD_FAILURE() << "no frame";
            } else {
                EXPECT_EQ(it->second, c.sent[i]);
            }
        }
    }
}

TEST(BeamsightPlugin, StreamIndex256IsCutButNotSent) {
    struct Case {
        const char* selection;
        int stream; // stream byte expected, -1: nothing sent
    } cases[] = {{"256", 255}, {"257", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        lt_peer::VisualizerReceiver rx(lt_peer::MULTICAST_PORT, {kCaptureGroup});
        ASSERT_EQ(rx.error(), "");
        auto op = makeOperator();
        op->setPar("Sendcapture", 1.0);
        op->setPar("Streamindices", c.selection);
        std::vector<Cook> cooks = cookMarkers(*op, 257, 2, 800, 48000, 1000);
        // The second cook holds the marker at 1000 for the one selected stream.
        EXPECT_EQ(cooks[1].streams, 1);
        EXPECT_EQ(cooks[1].markers, 1);
        auto frames = framesOf(collect(rx, kCaptureGroup), lt_peer::Protocol::Capture);
        if (c.stream < 0) {
            EXPECT_TRUE(frames.empty());
        } else {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames.begin()->first.second, c.stream);
        }
    }
}

TEST(BeamsightPlugin, EachToggleDrivesItsSender) {
    using lt_peer::Protocol;
    struct Case {
        const char* toggle;
        Protocol protocol;
    } cases[] = {
        {"Sendwqpreview", Protocol::Preview}, {"Sendcapture", Protocol::Capture},
        {"Senddepence", Protocol::Depence},   {"Sendlightconverse", Protocol::LightConverse},
        {"Sendwysiwyg", Protocol::Wysiwyg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toggle);
        // Both receivers are open in every case, so any datagram from a sender that is not toggled
        // on shows up in `seen`.
        lt_peer::VisualizerReceiver multicast(lt_peer::MULTICAST_PORT,
                                              {kCaptureGroup, kWysiwygGroup});
        lt_peer::VisualizerReceiver preview(lt_peer::PREVIEW_PORT, {});
        ASSERT_EQ(multicast.error(), "");
        ASSERT_EQ(preview.error(), "");
        auto op = makeOperator();
        op->setPar(c.toggle, 1.0);
        op->setPar("Ignoremarkers", 1.0);
        op->setPar("Nomarkerframesize", 100.0);
        op->connectInput(signal(1, 800, 48000));
        cookOnce(*op);
        std::set<Protocol> seen;
        for (const auto& bytes : collect(multicast, kCaptureGroup))
            seen.insert(lt_peer::decode(bytes).protocol);
        for (const auto& bytes : collect(preview, "127.0.0.1"))
            seen.insert(lt_peer::decode(bytes).protocol);
        // Exactly one protocol may arrive: the one this toggle drives.
        EXPECT_EQ(seen, std::set<Protocol>{c.protocol});
    }
}

// The signal of `signal` as a CSV file for the tdhost command line; removed
// when the object goes.
struct CsvSignal {
    explicit CsvSignal(const tdhost::InputChannels& in) {
        // mkstemp fills in the XXXXXX of path in place; the descriptor is closed and the file is
        // written again by name.
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        std::ofstream csv(path);
        // A header of the channel names, then one row per sample, with the channels in name order.
        for (size_t c = 0; c < in.names.size(); ++c)
            csv << (c ? "," : "") << in.names[c];
        csv << "\n";
        for (size_t i = 0; i < in.samples[0].size(); ++i) {
            for (size_t c = 0; c < in.samples.size(); ++c)
                csv << (c ? "," : "") << in.samples[c][i];
            csv << "\n";
        }
    }
    ~CsvSignal() { std::remove(path); }
    // 40 bytes hold the 33-character template and its terminator.
    char path[40] = "/tmp/beamsight-two-streams-XXXXXX";
};

// Runs the tdhost command line; the cooks' JSON lines (senders may print a
// diagnostic line on the standard output as well).
std::vector<nlohmann::json> runCook(const std::string& arguments, int& status) {
    const std::string command =
        std::string(TDHOST_CLI) + " cook " + BEAMSIGHT_PLUGIN + " " + arguments;
    std::vector<nlohmann::json> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        // Only lines opening with '{' are cook records; any other line is a sender diagnostic.
        if (buffer[0] == '{') lines.push_back(nlohmann::json::parse(buffer));
    }
    // status is only written once popen has succeeded, so callers start it at -1.
    status = pclose(pipe);
    return lines;
}

TEST(BeamsightPlugin, CommandLineCookOfTwoStreamsWithMarkers) {
    // The same signal as a CSV file, cooked by the tdhost command line.
    CsvSignal csv(signal(2, 6 * 800, 48000, 1000));
    int status = -1;
    const auto lines = runCook(std::string("--input ") + csv.path +
                                   " --rate 48000 --samples-per-cook 800 --cooks 6",
                               status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t c = 0; c < lines.size(); ++c) {
        SCOPED_TRACE("cook " + std::to_string(c + 1));
        EXPECT_EQ(lines[c]["info"]["stream_count"], 2.0);
        // The first cook's only marker is at sample 0, so it counts none.
        EXPECT_EQ(lines[c]["info"]["marker_count"], c == 0 ? 0.0 : 2.0);
        EXPECT_EQ(lines[c]["error"], "");
    }
}

TEST(BeamsightPlugin, AbsurdRateThroughTheHostStaysSmallAndQuick) {
    // A billion samples per second asks for one-second buffers of 20 GB per
    // stream; what is kept stays with what arrived, and every frame is sent.
    CsvSignal csv(signal(2, 6 * 800, 48000, 1000));
    const auto started = std::chrono::steady_clock::now();
    int status = -1;
    const auto lines =
        runCook(std::string("--input ") + csv.path + " --rate 1e9 --samples-per-cook 800 --cooks 6",
                status);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5]["info"]["marker_count"], 2.0);
    EXPECT_EQ(lines[5]["error"], "");
    rusage usage{};
    // RUSAGE_CHILDREN covers the tdhost process that pclose waited for; ru_maxrss is its peak
    // resident size, here capped at 256 MB.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 256L * 1024); // kilobytes
    // About 0.1 s in a plain build; sanitizers and a busy machine vary, and
    // filling buffers of the asked size would take minutes.
    EXPECT_LT(seconds, 30.0);
}

TEST(BeamsightPlugin, DemoListenerReportsEachCookAndDrawsItsFrames) {
    CsvSignal csv(signal(2, 3 * 800, 48000, 1000));
    char dir[] = "/tmp/beamsight-listener-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The listener runs tdhost itself after "--", reading its output and the frames it sends, with
    // pictures written to dir.
    const std::string command = std::string(BEAMSIGHT_LISTENER) + " --cooks 3 --svg " + dir +
                                " -- " + TDHOST_CLI + " cook " + BEAMSIGHT_PLUGIN + " --input " +
                                csv.path +
                                " --rate 48000 --samples-per-cook 800 --cooks 3 --summary";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    // tdhost's lines first, then the listener's: 1000 samples between the
    // markers, 5 for the colour delay, 40 lead points; 6 preview datagrams.
    const std::string stream = "1 frame, 1045 points, 6 datagrams, 8820 bytes";
    EXPECT_NE(out.find("cook 3: stream_count 2, marker_count 2\n"
                       "cook 1: nothing received\n"
                       "cook 2: stream 0: " +
                       stream + "; stream 1: " + stream + "\n"),
              std::string::npos)
        << out;
    // Two cooks with frames (2 and 3), two streams each.
    EXPECT_NE(out.find("4 frames drawn in "), std::string::npos) << out;
    // A picture of cook 2, stream 1 must contain at least one drawn line.
    std::ifstream picture(std::string(dir) + "/cook-002-stream-1.svg");
    std::stringstream svg;
    svg << picture.rdbuf();
    EXPECT_NE(svg.str().find("<line "), std::string::npos);
    // Removes the picture folder; csv removes its own file when it goes out of scope.
    std::system((std::string("rm -rf ") + dir).c_str());
}

} // namespace
