/*
 * Implements a channel operator plug-in that, on each cook, groups the first input's channels into
 * x/y/r/g/b laser streams. It keeps each stream's samples in a ring buffer keyed by stream index,
 * cuts one frame per selected stream and hands it to the combined sender. execute clears the three
 * error flags, then cook finds the streams, reads the parameters, parses the stream selection and
 * calls cutAndSend for each selected stream. getErrorString later reports the first flag set, in a
 * fixed priority. A frame is cut between scene markers near the buffer's end or, with no recent
 * marker, as a fixed number of points with blanking added.
 */
#include "Beamsight.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace {

const char* const kSenderName = "TouchDesigner";
const char* const kInvalidChannelNames = "Invalid channel names. Expected channels: x,y,r,g,b "
                                         "(with optional numbers like x1,y1,r1,g1,b1).";
const char* const kInvalidStreamSelection = "Invalid stream selection. Use '*' for all, '1 2 3' "
                                            "for specific streams, or '1-3' for ranges.";
const char* const kOutOfMemory = "Out of memory: frames not sent.";

// The single output channel: one sample at this rate.
constexpr float kOutputSampleRate = 60.0f;
// Sample rate of the frames handed to the senders.
constexpr uint64_t kOutgoingSampleRate = 48000;
// The Nomarkerframesize parameter: default, value range and slider range.
constexpr int32_t kDefaultFrameSize = 1000;
constexpr int32_t kMinFrameSize = 100;
constexpr int32_t kMaxFrameSize = 20000;
constexpr int32_t kMaxFrameSizeSlider = 5000;

// Each sender's on/off parameter, in registration order.
struct SenderToggle {
    const char* parameter;
    const char* label;
    double defaultValue;
    int32_t sender;
};
const SenderToggle kSenderToggles[] = {
    {"Sendwqpreview", "Send to WQ-Preview", 1.0, CombinedVisualizationSender::SENDER_WQPREVIEW},
    {"Sendcapture", "Send to Capture", 0.0, CombinedVisualizationSender::SENDER_CAPTURE},
    {"Senddepence", "Send to Depence", 0.0, CombinedVisualizationSender::SENDER_DEPENCE},
    {"Sendlightconverse", "Send to LightConverse", 0.0,
     CombinedVisualizationSender::SENDER_LIGHTCONVERSE},
    {"Sendwysiwyg", "Send to wysiwyg", 0.0, CombinedVisualizationSender::SENDER_WSYSIWYG},
};

// Blank points added at each end of a fixed-size frame.
constexpr int64_t kBlankingPoints = 25;
// Markers are looked for within a tenth of a second before the latest one.
constexpr float kMarkerWindowsPerSecond = 10.0f;
// 2^64: the first sample rate that no longer fits the unsigned 64-bit count.
constexpr double kRateLimit = 18446744073709551616.0;

// Only these four characters are trimmed from the selection text; the token split later uses
// std::isspace, which also accepts vertical tab and form feed.
bool isSelectionBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A decimal int32 at the start of the text (leading white space and a sign allowed).
bool readInt32(const std::string& text, int32_t& value) {
    // strtoll stops at the first non-digit, so "3x" reads as 3 and succeeds; only text with no
    // leading number, a value outside long long (ERANGE) or one outside int32 is refused.
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared first because strtoll sets it only on overflow, so a leftover ERANGE would
    // reject a good number.
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Cook-on-start exists only in the later layout of the host's info record;
// against the earlier one the flag is left out.
template <class Info, class = void> struct HasCookOnStart : std::false_type {};
// void_t makes this specialization drop out quietly when Info has no cookOnStart member, leaving
// the false_type primary in force.
template <class Info>
struct HasCookOnStart<Info, std::void_t<decltype(std::declval<Info&>().cookOnStart)>>
    : std::true_type {};

template <class Info> void setCookOnStart(Info& info) {
    if constexpr (HasCookOnStart<Info>::value) info.cookOnStart = true;
}

} // namespace

// Called once per cutAndSend, just before the samples are copied; while it stays null the call is
// skipped.
void (*Beamsight::allocationFailureHook)() = nullptr;

// The constructor switches off the WQPREVIEW and DEPENCE senders, but every cook that finds a
// complete stream sets all five senders again from the toggle parameters.
Beamsight::Beamsight(const OP_NodeInfo* info) : nodeInfo(info), sender(kSenderName) {
    sender.setSenderEnabled(CombinedVisualizationSender::SENDER_WQPREVIEW, false);
    sender.setSenderEnabled(CombinedVisualizationSender::SENDER_DEPENCE, false);
}

// Members go in reverse order: the ring buffers first, then the sender.
Beamsight::~Beamsight() = default;

// cookEveryFrame makes the host cook every frame even when nothing changed, so frames keep
// reaching the senders.
void Beamsight::getGeneralInfo(CHOP_GeneralInfo* info, const OP_Inputs*, void*) {
    info->cookEveryFrame = true;
    info->timeslice = true;
    info->inputMatchIndex = 0;
}

// The output is fixed at one channel of one sample; execute never writes it, and the cut frames
// leave only through the senders.
bool Beamsight::getOutputInfo(CHOP_OutputInfo* info, const OP_Inputs*, void*) {
    info->numChannels = 1;
    info->numSamples = 1;
    info->sampleRate = kOutputSampleRate;
    return true;
}

// Every channel index gets the same name; with one output channel only index 0 is asked for.
void Beamsight::getChannelName(int32_t, OP_String* name, const OP_Inputs*, void*) {
    if (name != nullptr) name->setString("chan1");
}

void Beamsight::execute(CHOP_Output*, const OP_Inputs* inputs, void*) {
    // Without an input the flags are not cleared, so the last cook's error message and counts stay
    // as they were.
    if (inputs == nullptr || inputs->getNumInputs() < 1) return;
    const OP_CHOPInput* input = inputs->getInputCHOP(0);
    if (input == nullptr) return; // no usable input: like none at all
    // The flags are cleared each cook, so getErrorString reports only what this cook found.
    invalidChannelNames = false;
    invalidStreamSelection = false;
    outOfMemory = false;
    // Nothing may escape into the host; in this cook only allocations can throw.
    try {
        cook(inputs, input);
    } catch (...) {
        // Any exception out of cook ends up here and is reported as out of memory; streams handled
        // before it have already been sent.
        outOfMemory = true;
    }
}

void Beamsight::cook(const OP_Inputs* inputs, const OP_CHOPInput* input) {
    std::vector<StreamInfo> complete;
    // A stream missing any of y, r, g or b is dropped and sets the channel-name error, but the
    // complete streams still run.
    for (const StreamInfo& stream : detectStreams(input)) {
        if (stream.isComplete())
            complete.push_back(stream);
        else
            invalidChannelNames = true;
    }
    // With no complete stream the cook stops before the toggles, parameters or counts are touched,
    // so streamCount and markerCount keep their previous values.
    if (complete.empty()) {
        invalidChannelNames = true;
        return;
    }

    applySenderToggles(inputs);
    const double colorDelay = inputs->getParDouble("Colordelay");
    const bool ignoreMarkers = inputs->getParInt("Ignoremarkers") != 0;
    const int32_t noMarkerFrameSize = inputs->getParInt("Nomarkerframesize");
    const char* selectionText = inputs->getParString("Streamindices");
    const StreamSelection selection = parseStreamSelection(selectionText ? selectionText : "",
                                                           static_cast<int32_t>(complete.size()));
    // A bad token sets the error, but the tokens that did parse still select streams.
    if (!selection.valid) invalidStreamSelection = true;

    std::vector<StreamInfo> selected;
    for (const StreamInfo& stream : complete) {
        // stream.index is 0-based; parseStreamSelection has already turned the text's 1-based
        // numbers into 0-based ones.
        if (selection.indices.count(stream.index)) selected.push_back(stream);
    }

    // Called once per cook, before any stream's frame is sent.
    sender.startNewFrame();
    // Counts every selected complete stream, including those whose cut below ends up sending
    // nothing.
    streamCount = static_cast<int32_t>(selected.size());
    markerCount = 0;
    for (const StreamInfo& stream : selected)
        cutAndSend(input, stream, colorDelay, ignoreMarkers, noMarkerFrameSize);
}

// A toggle value above 0.5 turns its sender on; the toggles are read again on every cook that
// reaches this point.
void Beamsight::applySenderToggles(const OP_Inputs* inputs) {
    for (const SenderToggle& t : kSenderToggles)
        sender.setSenderEnabled(t.sender, inputs->getParDouble(t.parameter) > 0.5);
}

void Beamsight::cutAndSend(const OP_CHOPInput* input, const StreamInfo& stream, double colorDelay,
                           bool ignoreMarkers, int32_t noMarkerFrameSize) {
    const double inputRate = input->sampleRate;
    // A negative sample count is treated as no samples.
    const int32_t sampleCount = input->numSamples < 0 ? 0 : input->numSamples;
    // More than a second in one cook would not fit the ring buffer.
    if (static_cast<double>(sampleCount) > inputRate) return;
    // The count below must be a defined conversion.
    if (!std::isfinite(inputRate) || inputRate < 0.0 || inputRate >= kRateLimit) return;
    // Truncates the rate: 44100.7 gives a capacity of 44100 samples, so one second of input fits.
    const uint64_t rate = static_cast<uint64_t>(inputRate);

    if (allocationFailureHook) allocationFailureHook();

    // Positions in the XY_RGB channel order used for incoming below.
    const int32_t positions[5] = {stream.x, stream.y, stream.r, stream.g, stream.b};
    LaserFrame incoming(ChannelFormat::XY_RGB, rate);
    for (int c = 0; c < 5; ++c) {
        const float* data = input->channelData ? input->getChannelData(positions[c]) : nullptr;
        // With no channel data the stream is skipped only when there are samples to copy; with
        // zero samples the five empty vectors still reach the buffer.
        if (data == nullptr && sampleCount > 0) return;
        incoming.samples[c].assign(data, data + sampleCount);
    }

    // try_emplace creates a buffer only for a new stream index; the buffers of streams that
    // disappear stay in the map.
    auto [entry, created] = ringBuffers.try_emplace(stream.index);
    LaserFrameRingBuffer& buffer = entry->second;
    // Capacity is one second of samples, set for a new buffer or when the whole-number rate
    // changes, for example from 48000 to 44100.
    if (created || buffer.getCapacity() != rate) buffer.setCapacity(rate, incoming.format);
    buffer.append(incoming);
    // A store that could not be made is tried again only at another rate.
    if (buffer.hasAllocationFailed()) {
        outOfMemory = true;
        return;
    }

    LaserFrame outgoing(ChannelFormat::XY_RGB, kOutgoingSampleRate);
    // A tenth of a second in samples: a rate of 48000 gives 4800.
    const uint64_t window =
        static_cast<uint64_t>(static_cast<float>(rate) / kMarkerWindowsPerSecond);
    const uint64_t sinceMarker = buffer.getMarkerLastSeen();
    // With markers ignored, or when getMarkerLastSeen reports at least a window, a fixed-size
    // frame is taken instead of a marker cut.
    if (ignoreMarkers || sinceMarker >= window) {
        // A negative size widens to a huge count: the whole buffer.
        outgoing = buffer.get(static_cast<uint64_t>(static_cast<int64_t>(noMarkerFrameSize)));
        // Blank stripping and padding happen only on this fixed-size path; frames cut at markers
        // go out as extracted.
        outgoing.stripNonBlank();
        outgoing.padBlankingPoints(kBlankingPoints);
    } else {
        // Saturating: near the largest rates the sum would wrap.
        const uint64_t wanted =
            sinceMarker > UINT64_MAX - window ? UINT64_MAX : sinceMarker + window;
        int64_t start = -1, end = -1;
        // Cut straight from the buffer: the window is never copied whole.
        if (buffer.findSceneMarkers(wanted, start, end)) {
            buffer.extractFrame(wanted, start, end, outgoing);
            ++markerCount;
        }
    }

    // An empty frame is never sent; the stream index is passed on as the sender's stream number.
    if (outgoing.getPointCount() > 0)
        sender.sendFrame(outgoing, static_cast<uint64_t>(stream.index), colorDelay);
}

// Each "x" opens a new stream, and the y, r, g and b that follow fill the latest one, first
// occurrence winning. Letters seen before any x are ignored. For example, x1,y1,r1,g1,b1,x2,y2
// give stream 0 complete on channels 0–4 and stream 1 with x=5, y=6, still incomplete.
std::vector<Beamsight::StreamInfo> Beamsight::detectStreams(const OP_CHOPInput* input) const {
    std::vector<StreamInfo> streams;
    // Without name data no stream is found, and cook then reports invalid channel names.
    if (input == nullptr || input->nameData == nullptr) return streams;
    for (int32_t j = 0; j < input->numChannels; ++j) {
        const std::string name = normalizeChannelName(input->getChannelName(j));
        // Normalizing strips digits, so "x1" and "X" both count, while names that keep more than
        // one letter, such as "tx", are skipped.
        if (name.size() != 1) continue;
        const char letter = name[0];
        if (letter == 'x') {
            StreamInfo stream;
            stream.index = static_cast<int32_t>(streams.size());
            stream.x = j;
            streams.push_back(stream);
            continue;
        }
        if (streams.empty()) continue;
        StreamInfo& current = streams.back();
        int32_t* slot = letter == 'y'   ? &current.y
                        : letter == 'r' ? &current.r
                        : letter == 'g' ? &current.g
                        : letter == 'b' ? &current.b
                                        : nullptr;
        if (slot != nullptr && *slot == -1) *slot = j;
    }
    return streams;
}

// Keeps only letters, lowercased: "R2" becomes "r" and "Tx" becomes "tx".
std::string Beamsight::normalizeChannelName(const char* name) {
    std::string letters;
    if (name == nullptr) return letters;
    // Bytes above 127 (UTF-8) must reach the classification as unsigned char.
    for (const char* p = name; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalpha(c)) letters += static_cast<char>(std::tolower(c));
    }
    return letters;
}

// Turns "*" into 0..n-1; otherwise each blank-separated token is a 1-based number or a dashed
// range. With n = 3, "1 3-9" gives {0, 2} and stays valid, and "a 2" gives {1} but is not valid.
// Numbers out of range are dropped without making the selection invalid, and empty text selects
// nothing.
Beamsight::StreamSelection Beamsight::parseStreamSelection(const std::string& text, int32_t n) {
    StreamSelection result;
    std::set<int32_t>& selected = result.indices;
    size_t first = 0, last = text.size();
    while (first < last && isSelectionBlank(text[first]))
        ++first;
    while (last > first && isSelectionBlank(text[last - 1]))
        --last;
    const std::string trimmed = text.substr(first, last - first);
    // Only a lone "*" after trimming; in "* 1" the "*" fails as a number, marking the selection
    // invalid, and stream 1 is still chosen.
    if (trimmed == "*") {
        for (int32_t i = 0; i < n; ++i)
            selected.insert(i);
        return result;
    }

    size_t pos = 0;
    while (pos < trimmed.size()) {
        while (pos < trimmed.size() && std::isspace(static_cast<unsigned char>(trimmed[pos])))
            ++pos;
        size_t end = pos;
        while (end < trimmed.size() && !std::isspace(static_cast<unsigned char>(trimmed[end])))
            ++end;
        if (end == pos) break;
        const std::string token = trimmed.substr(pos, end - pos);
        pos = end;
        // Any token containing a dash goes to parseRange, so "-2" is treated as a range and fails
        // there because the dash comes first.
        if (token.find('-') == std::string::npos) {
            int32_t v = 0;
            if (!readInt32(token, v))
                result.valid = false;
            else if (isValidStreamIndex(v, n))
                selected.insert(v - 1);
        } else {
            const StreamRange range = parseRange(token, n);
            if (!range.valid) result.valid = false;
            for (int32_t v : range.numbers)
                selected.insert(v - 1);
        }
    }
    return result;
}

// Both ends go through readInt32, and b may not be below a. With n = 3, "2-5" gives 2, 3 and "0-2"
// gives 1, 2.
Beamsight::StreamRange Beamsight::parseRange(const std::string& token, int32_t n) {
    StreamRange result;
    std::vector<int32_t>& numbers = result.numbers;
    const size_t dash = token.find('-');
    int32_t a = 0, b = 0;
    if (dash == std::string::npos || dash == 0 || dash + 1 == token.size() ||
        !readInt32(token.substr(0, dash), a) || !readInt32(token.substr(dash + 1), b) || b < a) {
        result.valid = false;
        return result;
    }
    // Only 1..n can be selected, so a wide range costs no more than n numbers.
    const int64_t from = std::max<int64_t>(a, 1);
    const int64_t to = std::min<int64_t>(b, n);
    for (int64_t v = from; v <= to; ++v)
        numbers.push_back(static_cast<int32_t>(v));
    return result;
}

// Two info channels, stream_count and marker_count, filled by getInfoCHOPChan.
int32_t Beamsight::getNumInfoCHOPChans(void*) {
    return 2;
}

// Any index other than 0 or 1 leaves chan untouched.
void Beamsight::getInfoCHOPChan(int32_t index, OP_InfoCHOPChan* chan, void*) {
    if (chan == nullptr || chan->name == nullptr) return;
    if (index == 0) {
        chan->name->setString("stream_count");
        chan->value = static_cast<float>(streamCount);
    } else if (index == 1) {
        chan->name->setString("marker_count");
        chan->value = static_cast<float>(markerCount);
    }
}

// Reports an empty info DAT, so getInfoDATEntries never has entries to fill.
bool Beamsight::getInfoDATSize(OP_InfoDATSize* infoSize, void*) {
    infoSize->rows = 0;
    infoSize->cols = 0;
    infoSize->byColumn = false;
    return true;
}

void Beamsight::getInfoDATEntries(int32_t, int32_t, OP_InfoDATEntries*, void*) {}

// Shows one message only, in priority order: channel names, then selection, then memory; with no
// flag set, error is left untouched.
void Beamsight::getErrorString(OP_String* error, void*) {
    if (error == nullptr) return;
    if (invalidChannelNames)
        error->setString(kInvalidChannelNames);
    else if (invalidStreamSelection)
        error->setString(kInvalidStreamSelection);
    else if (outOfMemory)
        error->setString(kOutOfMemory);
}

// cook reads these parameters back by the same names, so renaming one means changing both places.
// The toggles are added in kSenderToggles order.
void Beamsight::setupParameters(OP_ParameterManager* manager, void*) {
    {
        OP_StringParameter par("Streamindices");
        par.label = "Stream Indices";
        par.defaultValue = "*";
        manager->appendString(par);
    }
    for (const SenderToggle& t : kSenderToggles) {
        OP_NumericParameter par(t.parameter);
        par.label = t.label;
        par.defaultValues[0] = t.defaultValue;
        manager->appendToggle(par);
    }
    {
        OP_NumericParameter par("Colordelay");
        par.label = "Color delay (ms)";
        // The float 0.11 widened to double, so the stored default is the float's nearest value,
        // not exactly 0.11.
        par.defaultValues[0] = static_cast<double>(0.11f);
        par.minValues[0] = 0.0;
        par.maxValues[0] = 1.0;
        par.minSliders[0] = -1.0;
        par.maxSliders[0] = 1.0;
        manager->appendFloat(par, 1);
    }
    {
        OP_NumericParameter par("Ignoremarkers");
        par.label = "Ignore markers";
        manager->appendToggle(par);
    }
    {
        OP_NumericParameter par("Nomarkerframesize");
        par.label = "Frame size if no marker";
        par.defaultValues[0] = kDefaultFrameSize;
        par.minValues[0] = kMinFrameSize;
        par.maxValues[0] = kMaxFrameSize;
        par.minSliders[0] = kMinFrameSize;
        par.maxSliders[0] = kMaxFrameSizeSlider;
        manager->appendInt(par, 1);
    }
}

void Beamsight::pulsePressed(const char*, void*) {}

// The plug-in is built with hidden visibility; the host finds the entry
// points by name, so they alone are made visible.
#define BEAMSIGHT_ENTRY DLLEXPORT __attribute__((visibility("default")))

extern "C" {

// Zero inputs are allowed, but with no input execute returns at once without cooking.
BEAMSIGHT_ENTRY void FillCHOPPluginInfo(CHOP_PluginInfo* info) {
    if (info == nullptr) return;
    auto set = [](OP_String* field, const char* text) {
        if (field != nullptr) field->setString(text);
    };
    info->apiVersion = CHOPCPlusPlusAPIVersion;
    OP_CustomOPInfo& op = info->customOPInfo;
    set(op.opType, "Beamsight");
    set(op.opLabel, "Beam Sight");
    op.minInputs = 0;
    op.maxInputs = 1;
    set(op.authorName, "Laser Toolkit developers");
    set(op.authorEmail, "beamsight@lasertoolkit.invalid");
    op.majorVersion = 0;
    op.minorVersion = 1;
    setCookOnStart(op);
}

// Returns null instead of letting a constructor exception cross the C boundary into the host.
BEAMSIGHT_ENTRY CHOP_CPlusPlusBase* CreateCHOPInstance(const OP_NodeInfo* info) {
    try {
        return new Beamsight(info);
    } catch (...) {
        return nullptr;
    }
}

// instance must come from CreateCHOPInstance; a null pointer makes the delete do nothing.
BEAMSIGHT_ENTRY void DestroyCHOPInstance(CHOP_CPlusPlusBase* instance) {
    // The host's base class keeps its destructor protected.
    delete static_cast<Beamsight*>(instance);
}

} // extern "C"
