#pragma once
// Channel types and formats of laser frames: which group ("XY", "RGB", ...)
// and which letter within it each sample vector of a frame carries.

#include <cstdint>
#include <string>
#include <vector>

class ChannelType {
  public:
    // A one-character code is its own letter; the letter argument is then dropped.
    ChannelType(const std::string& code, const std::string& singleCode);

    bool isXY() const;
    bool isColor() const;
    bool isSingle() const;
    std::string getCode() const { return code; }
    std::string getSingleCode() const { return singleCode; }

    bool operator==(const ChannelType& other) const;
    bool operator!=(const ChannelType& other) const { return !(*this == other); }

    std::string code;
    std::string singleCode;
};

class ChannelFormat {
  public:
    ChannelFormat() = default;
    explicit ChannelFormat(std::vector<ChannelType> channels);

    // Splits at white space; every character of a token becomes one channel of
    // that token's group. Never fails and never validates.
    static ChannelFormat parse(const std::string& text);

    bool isValid(std::string& message) const;
    bool isValid() const;

    std::string toString() const;
    std::string toRawString() const;

    uint64_t getChannelCount() const { return channels.size(); }
    // An empty letter looks the code itself up (one-channel groups).
    int32_t getChannelIndex(const std::string& code, const std::string& singleCode) const;
    std::vector<uint64_t> getColorChannels() const;
    ChannelFormat pad(uint64_t count) const;

    bool operator==(const ChannelFormat& other) const { return channels == other.channels; }
    bool operator!=(const ChannelFormat& other) const { return !(*this == other); }

    std::vector<ChannelType> channels;

    static const ChannelFormat XY_RGB;
    static const ChannelFormat XY_RGB_Y;
    static const ChannelFormat XY_RGB_Z;
    static const ChannelFormat XY_RGB_Z_Y_D;
    static const ChannelFormat XY_RGB_Y_C_D;
};
