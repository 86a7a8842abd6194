// The CSV input reader and how it is split over cooks.
#include "tdhost/InputCsv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using tdhost::HostError;
using tdhost::SampleTable;

// Spaces around names are trimmed and a quoted name keeps its comma. CRLF and blank lines are
// accepted, and 1e3 reads as 1000. "nan" gives NaN, and the last row needs no newline.
TEST(TdhostInputCsv, ReadsNamedColumns) {
    SampleTable t = tdhost::parseSampleCsv("x1, y1 ,\"r,1\"\r\n"
                                           "1,2,3\r\n"
                                           "\n"
                                           "-0.5, 1e3 ,nan\n"
                                           "4,5,6",
                                           "in.csv");
    EXPECT_EQ(t.names, (std::vector<std::string>{"x1", "y1", "r,1"}));
    ASSERT_EQ(t.rows(), 3u);
    EXPECT_EQ(t.columns[0], (std::vector<float>{1.0f, -0.5f, 4.0f}));
    EXPECT_EQ(t.columns[1], (std::vector<float>{2.0f, 1000.0f, 5.0f}));
    EXPECT_TRUE(std::isnan(t.columns[2][1]));

    // Repeated names are kept: the operator decides what they mean.
    SampleTable dup = tdhost::parseSampleCsv("x,y,x\n", "d.csv");
    EXPECT_EQ(dup.names, (std::vector<std::string>{"x", "y", "x"}));
    EXPECT_EQ(dup.rows(), 0u);
}

// Line numbers count every line, blank ones included. A bad value is reported with its text and
// channel name.
TEST(TdhostInputCsv, ReportsTheFirstFaultWithItsLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"empty file", "", "in.csv: no header row with channel names"},
        {"blank lines only", "\n \n", "in.csv: no header row with channel names"},
        {"empty name", "x,,y\n", "in.csv:1: empty channel name in the header row"},
        {"short row", "x,y\n1,2\n3\n", "in.csv:3: expected 2 values, found 1"},
        {"long row", "x\n1,2\n", "in.csv:2: expected 1 values, found 2"},
        {"not a number", "x,y\n1,abc\n", "in.csv:2: bad number 'abc' for channel y"},
        {"trailing junk", "x\n1.5q\n", "in.csv:2: bad number '1.5q' for channel x"},
        {"empty value", "x,y\n1,\n", "in.csv:2: bad number '' for channel y"},
        {"overflow", "x\n1e99\n", "in.csv:2: bad number '1e99' for channel x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            tdhost::parseSampleCsv(c.text, "in.csv");
            ADD_FAILURE() << "accepted";
        } catch (const HostError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(TdhostInputCsv, MissingOrUnreadableFiles) {
    // A missing file and a directory both throw HostError.
    EXPECT_THROW(tdhost::readSampleCsv("/nonexistent/in.csv"), HostError);
    EXPECT_THROW(tdhost::readSampleCsv("/tmp"), HostError);
    std::string path = ::testing::TempDir() + "tdhost_input_ok.csv";
    std::ofstream(path) << "a\n1\n2\n";
    EXPECT_EQ(tdhost::readSampleCsv(path).rows(), 2u);
}

// A slice from first for count rows stops at the table's end. A start past the end gives empty
// channels, and size_t(-1) as count reads to the end without overflow.
TEST(TdhostInputCsv, SlicesCooksAndRunsDryAtTheEnd) {
    SampleTable t = tdhost::parseSampleCsv("x,y\n0,10\n1,11\n2,12\n3,13\n4,14\n", "in.csv");
    struct Case {
        size_t first, count;
        std::vector<float> x;
    };
    const Case cases[] = {
        {0, 2, {0, 1}}, {2, 2, {2, 3}},          {4, 2, {4}},         {6, 2, {}},
        {0, 0, {}},     {3, size_t(-1), {3, 4}}, {size_t(-1), 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        tdhost::InputChannels in = tdhost::sliceInput(t, 48000.5, c.first, c.count);
        // Every slice, even an empty one, keeps all names, the given rate and equal channel
        // lengths.
        EXPECT_EQ(in.names, t.names);
        EXPECT_EQ(in.sampleRate, 48000.5);
        ASSERT_EQ(in.samples.size(), 2u);
        EXPECT_EQ(in.samples[0], c.x);
        EXPECT_EQ(in.samples[1].size(), c.x.size());
    }
}
