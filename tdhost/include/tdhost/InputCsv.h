// Channel samples read from a CSV file: a header row of channel names, then
// one row per sample with one number per channel.
#pragma once

#include "tdhost/Host.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tdhost {

struct SampleTable {
    std::vector<std::string> names;
    std::vector<std::vector<float>> columns; // one per name, all of equal length

    size_t rows() const { return columns.empty() ? 0 : columns[0].size(); }
};

// Throws HostError naming the file and line of the first fault.
SampleTable parseSampleCsv(const std::string& text, const std::string& sourceName);
SampleTable readSampleCsv(const std::string& path);

// The input for one cook: rows [first, first + count) of the table, clipped
// to what is there (so a cook past the end gets 0 samples).
InputChannels sliceInput(const SampleTable& table, double sampleRate, size_t first, size_t count);

} // namespace tdhost
