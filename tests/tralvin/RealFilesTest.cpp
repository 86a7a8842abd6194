// ILDA files written by other editors, when the system has some installed
// (Debian's laserboy-indep). Each must load or fail with one of the reader's
// own texts; some editors write format-3 sections, which are refused.
#include "IldaFrames.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(IldaRealFiles, LoadOrFailCleanly) {
    const std::filesystem::path dir = "/usr/share/laserboy/ild";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << dir << " is not installed";
    const std::set<std::string> texts = {
        "No ILDA header found.",
        "Error reading file.",
        "Invalid ILDA header.",
        "Unknown format.",
        "Invalid data section (Format 0).",
        "Invalid data section (Format 1).",
        "Invalid data section (Format 2).",
        "Invalid data section (Format 4).",
        "Invalid data section (Format 5).",
    };
    tralvin::IldaFrames frames;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        std::string error;
        if (frames.openFile(entry.path().string(), error)) {
            EXPECT_GE(frames.getFormat(), 0);
            for (size_t i = 0; i < frames.getFrameCount(); ++i)
                EXPECT_LE(frames.getFrame(i).getNumberOfPoints(), 32768u);
        } else {
            EXPECT_EQ(texts.count(error), 1u) << error;
            EXPECT_EQ(frames.getFrameCount(), 0u);
        }
        RecordProperty(entry.path().filename().string(), error.empty() ? "loaded" : error);
    }
    EXPECT_GT(files, 0);
}

} // namespace
