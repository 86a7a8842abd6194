#pragma once
// The Beamsight channel operator: groups its input channels into laser
// streams (x, y, r, g, b), keeps one second of each stream (at most
// LaserFrameRingBuffer::MAX_STORED_SAMPLES samples), cuts one frame
// per stream and cook and hands it to the visualizer senders.

// The host's headers use the fixed-width integer types without including
// their header.
#include <cstdint>

#include "CHOP_CPlusPlusBase.h"
#include "CombinedVisualizationSender.h"
#include "LaserFrameRingBuffer.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class Beamsight : public CHOP_CPlusPlusBase {
  public:
    struct StreamInfo {
        int32_t index = 0;
        int32_t x = -1;
        int32_t y = -1;
        int32_t r = -1;
        int32_t g = -1;
        int32_t b = -1;

        bool isComplete() const { return x >= 0 && y >= 0 && r >= 0 && g >= 0 && b >= 0; }
    };

    explicit Beamsight(const OP_NodeInfo* info);
    ~Beamsight() override;

    void getGeneralInfo(CHOP_GeneralInfo* info, const OP_Inputs* inputs, void*) override;
    bool getOutputInfo(CHOP_OutputInfo* info, const OP_Inputs* inputs, void*) override;
    void getChannelName(int32_t index, OP_String* name, const OP_Inputs* inputs, void*) override;
    void execute(CHOP_Output* output, const OP_Inputs* inputs, void* reserved) override;
    int32_t getNumInfoCHOPChans(void*) override;
    void getInfoCHOPChan(int32_t index, OP_InfoCHOPChan* chan, void*) override;
    bool getInfoDATSize(OP_InfoDATSize* infoSize, void*) override;
    void getInfoDATEntries(int32_t index, int32_t numEntries, OP_InfoDATEntries* entries,
                           void*) override;
    void getErrorString(OP_String* error, void*) override;
    void setupParameters(OP_ParameterManager* manager, void*) override;
    void pulsePressed(const char* name, void*) override;

    // Helpers of the cook.
    std::vector<StreamInfo> detectStreams(const OP_CHOPInput* input) const;
    static std::string normalizeChannelName(const char* name);
    // The streams a selection text picks; valid is false when a token could
    // not be read (the tokens that could still count).
    struct StreamSelection {
        std::set<int32_t> indices; // 0-based
        bool valid = true;
    };
    // The 1-based numbers of a range token "a-b" that lie in 1..n; none, and
    // not valid, for a malformed token.
    struct StreamRange {
        std::vector<int32_t> numbers;
        bool valid = true;
    };
    // The selection made by the text, given n complete streams.
    static StreamSelection parseStreamSelection(const std::string& text, int32_t n);
    static StreamRange parseRange(const std::string& token, int32_t n);
    static bool isValidStreamIndex(int32_t v, int32_t n) { return v >= 1 && v <= n; }

    int32_t getStreamCount() const { return streamCount; }
    int32_t getMarkerCount() const { return markerCount; }

    // Tests make the cook fail an allocation through this; null in use.
    static void (*allocationFailureHook)();

  private:
    void cook(const OP_Inputs* inputs, const OP_CHOPInput* input);
    void applySenderToggles(const OP_Inputs* inputs);
    void cutAndSend(const OP_CHOPInput* input, const StreamInfo& stream, double colorDelay,
                    bool ignoreMarkers, int32_t noMarkerFrameSize);

    // Kept for the object's lifetime; nothing reads it yet.
    [[maybe_unused]] const OP_NodeInfo* nodeInfo;
    CombinedVisualizationSender sender;
    std::map<int32_t, LaserFrameRingBuffer> ringBuffers;
    int32_t streamCount = 0;
    int32_t markerCount = 0;
    bool invalidChannelNames = false;
    bool invalidStreamSelection = false;
    bool outOfMemory = false;
};
