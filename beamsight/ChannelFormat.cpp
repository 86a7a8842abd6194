/*
 * Models a channel list as ChannelType entries, each pairing a group code such as XY or RGB with
 * one letter. The shared formats are built by parsing text; parse expands each group into one
 * entry per letter. isValid walks those runs back and checks for a leading XY followed by three
 * color channels, and toString folds each run back into its group code.
 */
#include "ChannelFormat.h"

#include <iostream>
#include <sstream>
#include <utility>

// A one-letter code is always its own letter: ChannelType("Z", "q") gets singleCode "Z".
ChannelType::ChannelType(const std::string& code_, const std::string& singleCode_)
    : code(code_), singleCode(code_.size() == 1 ? code_ : singleCode_) {}

bool ChannelType::isXY() const {
    return code == "XY";
}

bool ChannelType::isColor() const {
    // The one-letter codes Y and C count as colors, along with the RGB and CIE groups.
    return code == "RGB" || code == "CIE" || code == "Y" || code == "C";
}

bool ChannelType::isSingle() const {
    return code.size() == 1;
}

bool ChannelType::operator==(const ChannelType& other) const {
    return code == other.code && singleCode == other.singleCode;
}

ChannelFormat::ChannelFormat(std::vector<ChannelType> channels_) : channels(std::move(channels_)) {}

const ChannelFormat ChannelFormat::XY_RGB = ChannelFormat::parse("XY RGB");
const ChannelFormat ChannelFormat::XY_RGB_Y = ChannelFormat::parse("XY RGB Y");
const ChannelFormat ChannelFormat::XY_RGB_Z = ChannelFormat::parse("XY RGB Z");
const ChannelFormat ChannelFormat::XY_RGB_Z_Y_D = ChannelFormat::parse("XY RGB Z Y D");
const ChannelFormat ChannelFormat::XY_RGB_Y_C_D = ChannelFormat::parse("XY RGB Y C D");

// "XY RGB" gives XY(X), XY(Y), RGB(R), RGB(G), RGB(B), with tokens split on white space.
ChannelFormat ChannelFormat::parse(const std::string& text) {
    ChannelFormat format;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        for (char letter : token)
            format.channels.emplace_back(token, std::string(1, letter));
    }
    return format;
}

// Stops at the first problem and leaves its text in message. Adjacent runs of one code merge: "XY
// XY" fails with "Got too many channels (X) for multi-channel XY."
bool ChannelFormat::isValid(std::string& message) const {
    message.clear();
    // Group walk: each run of a multi-channel group must spell its code in order.
    std::string group;
    size_t position = 0;
    for (const ChannelType& channel : channels) {
        if (channel.isSingle()) continue;
        if (channel.code != group) {
            group = channel.code;
            position = 0;
        }
        if (position >= group.size()) {
            message = "Got too many channels (" + channel.singleCode + ") for multi-channel " +
                      group + ".";
            return false;
        }
        if (channel.singleCode.size() == 1 && channel.singleCode[0] == group[position]) {
            ++position;
        } else {
            message = "Expected channel " + std::string(1, group[position]) + ", got " +
                      channel.singleCode + " in multi-channel " + group + ".";
            return false;
        }
    }
    // Checked after the group walk, so a group error is reported before a format that is too
    // short.
    if (channels.size() < 5) {
        message = "Format must contain at least 5 channels (XY COLOR), got only " +
                  std::to_string(channels.size()) + ".";
        return false;
    }
    if (channels[0].code != "XY" || channels[1].code != "XY") {
        message = "Format must start with channels XY.";
        return false;
    }
    // Positions 2 to 4 must be colors; in XY RGB these are R, G and B.
    for (size_t i = 2; i <= 4; ++i) {
        if (!channels[i].isColor()) {
            message = "XY channels must be followed by RGB or CIE.";
            return false;
        }
    }
    return true;
}

bool ChannelFormat::isValid() const {
    std::string message;
    return isValid(message);
}

// An invalid format is still written out, after a warning on standard error.
std::string ChannelFormat::toString() const {
    std::string message;
    if (!isValid(message))
        std::cerr << "Invalid channel format turned to string: " << message << std::endl;
    std::string text;
    std::string last;
    bool any = false;
    for (const ChannelType& channel : channels) {
        // A run of one multi-channel group is written once.
        if (channel.code.size() >= 2 && any && channel.code == last) continue;
        if (any) text += ' ';
        text += channel.code;
        last = channel.code;
        any = true;
    }
    return text;
}

std::string ChannelFormat::toRawString() const {
    std::string text;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (i > 0) text += ' ';
        text += channels[i].code + "(" + channels[i].singleCode + ")";
    }
    return text;
}

// An empty singleCode searches for the code itself, which finds one-letter channels such as Z;
// returns -1 when the channel is absent.
int32_t ChannelFormat::getChannelIndex(const std::string& code,
                                       const std::string& singleCode) const {
    const std::string& letter = singleCode.empty() ? code : singleCode;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].code == code && channels[i].singleCode == letter)
            return static_cast<int32_t>(i);
    }
    return -1;
}

std::vector<uint64_t> ChannelFormat::getColorChannels() const {
    std::vector<uint64_t> positions;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].isColor()) positions.push_back(i);
    }
    return positions;
}

// Appends "_" placeholder channels until count is reached; a format that is already that long
// comes back unchanged, never shortened.
ChannelFormat ChannelFormat::pad(uint64_t count) const {
    ChannelFormat padded = *this;
    while (padded.channels.size() < count)
        padded.channels.emplace_back("_", "_");
    return padded;
}
