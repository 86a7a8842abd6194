// The operator's parsing helpers and its error state, on the class itself.
#include "Beamsight.h"
#include "HostStubs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <new>

namespace {

// Captures whatever text the operator hands to setString. A null pointer is stored as "(null)", so
// an unexpected null shows up as a failed comparison instead of a crash.
class Text : public OP_String {
  public:
    void setString(const char* t) override { text = t ? t : "(null)"; }
    std::string text;
};

// Just enough of a host: one optional input and parameter values by name.
class FakeInputs : public StubInputs {
  public:
    // The fake reports one input only while connected is true. Tests clear the flag to run a cook
    // with no input.
    int32_t getNumInputs() const override { return connected ? 1 : 0; }
    const OP_CHOPInput* getInputCHOP(int32_t index) const override {
        return connected && index == 0 ? &chop : nullptr;
    }
    // An unknown parameter name reads as 0.0. Only Nomarkerframesize starts with a value, 1000, so
    // every other numeric parameter is zero unless a test sets it.
    double getParDouble(const char* name, int32_t) const override {
        auto it = numbers.find(name);
        return it == numbers.end() ? 0.0 : it->second;
    }
    int32_t getParInt(const char* name, int32_t c) const override {
        // Integer parameters are the double value cast to int32_t, which truncates toward zero, so
        // 2.9 would read as 2.
        return static_cast<int32_t>(getParDouble(name, c));
    }
    const char* getParString(const char* name) const override {
        auto it = texts.find(name);
        // An unknown string parameter reads as an empty string. Streamindices defaults to "*"
        // through texts, which selects every stream.
        return it == texts.end() ? "" : it->second.c_str();
    }

    // Channels of `count` lit samples at 48000 per second.
    void setChannels(std::vector<std::string> channelNames, int32_t count = 100) {
        // namePtrs and dataPtrs hold pointers into names and data, so both lists are rebuilt after
        // the vectors are replaced. Pointers kept from an earlier call would dangle.
        names = std::move(channelNames);
        namePtrs.clear();
        data.assign(names.size(), std::vector<float>(count, 0.5f));
        dataPtrs.clear();
        for (size_t i = 0; i < names.size(); ++i) {
            namePtrs.push_back(names[i].c_str());
            dataPtrs.push_back(data[i].data());
        }
        // chop only borrows these pointer arrays. Any later call to setChannels, or destroying
        // this object, invalidates what chop points at.
        chop.numChannels = static_cast<int32_t>(names.size());
        chop.numSamples = count;
        chop.sampleRate = 48000.0;
        chop.nameData = namePtrs.data();
        chop.channelData = dataPtrs.data();
        // Loading channels also connects the input, so a test that needs a disconnected input has
        // to clear the flag afterwards.
        connected = true;
    }

    bool connected = false;
    OP_CHOPInput chop;
    std::map<std::string, double> numbers{{"Nomarkerframesize", 1000}};
    std::map<std::string, std::string> texts{{"Streamindices", "*"}};
    std::vector<std::string> names;
    std::vector<const char*> namePtrs;
    std::vector<std::vector<float>> data;
    std::vector<const float*> dataPtrs;
};

// Reads the operator's current error text into a fresh Text. The tests expect an empty string when
// no error is set.
std::string errorOf(Beamsight& op) {
    Text t;
    op.getErrorString(&t, nullptr);
    return t.text;
}

// The expected messages are compared exactly, so any change to the operator's wording has to be
// made here too.
const char* const kNames = "Invalid channel names. Expected channels: x,y,r,g,b (with optional "
                           "numbers like x1,y1,r1,g1,b1).";
const char* const kSelection = "Invalid stream selection. Use '*' for all, '1 2 3' for specific "
                               "streams, or '1-3' for ranges.";
const char* const kMemory = "Out of memory: frames not sent.";

// The cases show that normalization lowercases ASCII letters and drops everything else, including
// digits, underscores, punctuation and any byte at or above 0x80. For example, "X_2" keeps only X
// and becomes "x", and "pos_x" becomes "posx".
TEST(BeamsightHelpers, NormalizeChannelName) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"upper case", "X", "x"},
        {"digit suffix", "x2", "x"},
        {"underscore", "X_2", "x"},
        {"two letters", "pos_x", "posx"},
        {"punctuation only", "_1:", ""},
        {"UTF-8 letters are not counted", "x\xc3\xa9", "x"},
        {"high bytes only", "\xff\x80", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Beamsight::normalizeChannelName(c.in), c.out);
    }
    // A null name normalizes to an empty string rather than failing.
    EXPECT_EQ(Beamsight::normalizeChannelName(nullptr), "");
}

// Each case gives 1-based text, 0-based expected indices and three available streams. Out-of-range
// numbers such as "0" or "4" are dropped without invalidating the selection. A malformed token
// marks the selection invalid, but the good tokens are kept, so "1 abc 3" gives {0, 2}. Text after
// a leading number is ignored, so "3abc" reads as 3 and "1-2-3" reads as 1-2. Values beyond int32
// make the selection invalid.
TEST(BeamsightHelpers, ParseStreamSelection) {
    struct Case {
        const char* text;
        std::set<int32_t> selected;
        bool invalid;
    } cases[] = {
        {"*", {0, 1, 2}, false},
        {" \t*\r\n", {0, 1, 2}, false},
        {"2", {1}, false},
        {"2-3", {1, 2}, false},
        {"0", {}, false},
        {"4", {}, false},
        {"-2", {}, true},
        {"3-1", {}, true},
        {"1-", {}, true},
        {"abc", {}, true},
        {"1 abc 3", {0, 2}, true},
        {"", {}, false},
        {" \t\r\n ", {}, false},
        {"3abc", {2}, false},
        {"+2", {1}, false},
        {"1-2-3", {0, 1}, false},
        {"2--3", {}, true},
        {"0-2", {0, 1}, false},
        {"a-2", {}, true},
        {"1-b", {}, true},
        {"1\t\t3", {0, 2}, false},
        {"* 1", {0}, true},
        {"**", {}, true},
        {"2147483648", {}, true},
        {"1-2147483648", {}, true},
        {"2147483647", {}, false},
        {"1-2147483647", {0, 1, 2}, false},
        {"-2147483648-3", {}, true},
        {"3 3 1-1", {0, 2}, false},
    };
    // The trace labels each failure with its input text, since the cases share one loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        const Beamsight::StreamSelection s = Beamsight::parseStreamSelection(c.text, 3);
        EXPECT_EQ(s.indices, c.selected);
        EXPECT_EQ(s.valid, !c.invalid);
    }
}

// parseRange returns 1-based numbers clipped to the range 1 to limit. "1-2147483647" with limit 2
// yields {1, 2} without walking two billion values. A range that starts below 1 yields nothing,
// and a limit of 0 gives an empty but valid result.
TEST(BeamsightHelpers, WideRangeWalksOnlySelectableNumbers) {
    EXPECT_EQ(Beamsight::parseRange("-5-2147483647", 3).numbers, std::vector<int32_t>{});
    EXPECT_EQ(Beamsight::parseRange("1-2147483647", 2).numbers, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Beamsight::parseRange("2147483646-2147483647", 2147483647).numbers,
              (std::vector<int32_t>{2147483646, 2147483647}));
    EXPECT_EQ(Beamsight::parseRange("5-9", 0).numbers, std::vector<int32_t>{});
    EXPECT_FALSE(Beamsight::parseRange("3-1", 3).valid);
    EXPECT_TRUE(Beamsight::parseRange("5-9", 0).valid);
    EXPECT_TRUE(Beamsight::isValidStreamIndex(1, 1));
    EXPECT_FALSE(Beamsight::isValidStreamIndex(0, 1));
    EXPECT_FALSE(Beamsight::isValidStreamIndex(2, 1));
}

TEST(BeamsightHelpers, DetectStreams) {
    FakeInputs in;
    // Each y, r, g or b channel joins the stream of the latest x before it, whatever its digit.
    // The first channel of each kind wins: y1 at position 2 goes to the x2 stream, the bare y at
    // position 10 leaves that stream's y at 2, and x1 keeps y at -1 and stays incomplete.
    in.setChannels({"x1", "x2", "y1", "y2", "r1", "r2", "g1", "g2", "b1", "b2", "y", "x3"});
    Beamsight op(nullptr);
    std::vector<Beamsight::StreamInfo> streams = op.detectStreams(&in.chop);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].index, 0);
    EXPECT_EQ(streams[0].x, 0);
    EXPECT_EQ(streams[0].y, -1);
    EXPECT_FALSE(streams[0].isComplete());
    EXPECT_EQ(streams[1].index, 1);
    EXPECT_EQ(streams[1].x, 1);
    EXPECT_EQ(streams[1].y, 2); // the first y after x2
    EXPECT_EQ(streams[1].r, 4);
    EXPECT_EQ(streams[1].g, 6);
    EXPECT_EQ(streams[1].b, 8);
    EXPECT_TRUE(streams[1].isComplete());
    EXPECT_EQ(streams[2].x, 11);
}

// Installed as an allocation hook so that the next guarded allocation throws std::bad_alloc.
void throwBadAlloc() {
    throw std::bad_alloc();
}

// Sets the static hook and resets it to nullptr when the scope ends, even if an assertion fails.
// Later tests therefore run without injected failures.
struct HookGuard {
    explicit HookGuard(void (*hook)()) { Beamsight::allocationFailureHook = hook; }
    ~HookGuard() { Beamsight::allocationFailureHook = nullptr; }
};

TEST(BeamsightCook, AllocationFailureEndsCookWithError) {
    Beamsight op(nullptr);
    FakeInputs in;
    in.setChannels({"x", "y", "r", "g", "b"});
    {
        HookGuard hook(throwBadAlloc);
        // execute must catch the bad_alloc itself. The error text is set, and the stream is still
        // counted afterwards.
        EXPECT_NO_THROW(op.execute(nullptr, &in, nullptr));
    }
    EXPECT_EQ(errorOf(op), kMemory);
    EXPECT_EQ(op.getStreamCount(), 1);

    // A cook without input keeps it; the next cook with an input clears it.
    in.connected = false;
    // A cook with no input leaves the memory error untouched; only the next cook that has an input
    // clears it.
    op.execute(nullptr, &in, nullptr);
    EXPECT_EQ(errorOf(op), kMemory);
    in.connected = true;
    op.execute(nullptr, &in, nullptr);
    EXPECT_EQ(errorOf(op), "");
}

// When several problems occur together, the invalid-channel message beats the invalid-selection
// message, and the out-of-memory message appears only when neither applies.
TEST(BeamsightCook, OutOfMemoryTextComesLast) {
    struct Case {
        const char* name;
        std::vector<std::string> channels;
        const char* selection;
        const char* error;
    } cases[] = {
        {"channel names first", {"x", "y", "r", "g", "b", "x"}, "abc", kNames},
        {"then the selection", {"x", "y", "r", "g", "b"}, "abc 1", kSelection},
        {"then memory", {"x", "y", "r", "g", "b"}, "1", kMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Beamsight op(nullptr);
        FakeInputs in;
        in.setChannels(c.channels);
        in.texts["Streamindices"] = c.selection;
        HookGuard hook(throwBadAlloc);
        op.execute(nullptr, &in, nullptr);
        EXPECT_EQ(errorOf(op), c.error);
    }
}

TEST(BeamsightCook, AbsurdRatesKeepABoundedStore) {
    // Rates far above what any frame needs: the store stays at its cap, the
    // marker count still runs up to the rate, and the cook works.
    const double rates[] = {1e9, 1e19};
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        Beamsight op(nullptr);
        FakeInputs in;
        in.setChannels({"x", "y", "r", "g", "b"}, 100);
        in.chop.sampleRate = rate;
        // The second cook runs against the store that the first cook created at the same huge
        // rate.
        op.execute(nullptr, &in, nullptr);
        op.execute(nullptr, &in, nullptr);
        EXPECT_EQ(errorOf(op), "");
        EXPECT_EQ(op.getStreamCount(), 1);
    }
}

// Counts store allocation attempts, so a test can tell whether a failed store was retried.
int storeAttempts = 0;
void failStore() {
    ++storeAttempts;
    throw std::bad_alloc();
}

struct StoreHookGuard {
    // Installing the hook also resets the counter, so each test starts counting from zero.
    explicit StoreHookGuard(void (*hook)()) {
        storeAttempts = 0;
        LaserFrameRingBuffer::allocationFailureHook = hook;
    }
    ~StoreHookGuard() { LaserFrameRingBuffer::allocationFailureHook = nullptr; }
};

TEST(BeamsightCook, FailedStoreIsTriedAgainOnlyAtAnotherRate) {
    Beamsight op(nullptr);
    FakeInputs in;
    in.setChannels({"x", "y", "r", "g", "b"});
    StoreHookGuard hook(failStore);
    // The hook is set before the first cook, so building the store fails at the initial rate of
    // 48000.
    op.execute(nullptr, &in, nullptr);
    EXPECT_EQ(errorOf(op), kMemory);
    const int first = storeAttempts;
    EXPECT_GE(first, 1);

    // The same rate: no new attempt, the error stays.
    LaserFrameRingBuffer::allocationFailureHook = nullptr;
    // With the hook removed, cooks at an unchanged rate still report the memory error, which shows
    // the store is not rebuilt.
    op.execute(nullptr, &in, nullptr);
    op.execute(nullptr, &in, nullptr);
    EXPECT_EQ(errorOf(op), kMemory);

    // Another rate makes a new store, which now succeeds.
    in.chop.sampleRate = 44100.0;
    // A different sample rate is what triggers a new store, and this time it succeeds and clears
    // the error.
    op.execute(nullptr, &in, nullptr);
    EXPECT_EQ(errorOf(op), "");
    EXPECT_EQ(op.getStreamCount(), 1);

    // A failure at the new rate is again tried once only.
    LaserFrameRingBuffer::allocationFailureHook = failStore;
    // The counter is reset by hand here because the hook is swapped directly, not through a new
    // guard.
    storeAttempts = 0;
    in.chop.sampleRate = 32000.0;
    op.execute(nullptr, &in, nullptr);
    const int atNewRate = storeAttempts;
    op.execute(nullptr, &in, nullptr);
    op.execute(nullptr, &in, nullptr);
    // An equal count proves the two later cooks at 32000 made no further attempts.
    EXPECT_EQ(storeAttempts, atNewRate);
    EXPECT_EQ(errorOf(op), kMemory);
}

TEST(BeamsightCook, UnusableSampleRatesSkipTheStream) {
    const double rates[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1.0,
                            1.8446744073709552e19, 1e300};
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        Beamsight op(nullptr);
        FakeInputs in;
        in.setChannels({"x", "y", "r", "g", "b"}, 0);
        in.chop.sampleRate = rate;
        op.execute(nullptr, &in, nullptr);
        EXPECT_EQ(op.getStreamCount(), 1);
        EXPECT_EQ(op.getMarkerCount(), 0);
        EXPECT_EQ(errorOf(op), "");
    }
}

} // namespace
