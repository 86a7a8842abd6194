// Log output: mode switches, the log file with its separator line.
#include "Printff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Tests printff and its variants against the global switches that send text to the console, to
// nowhere, or to the log file kPrintffLogName in the current directory. In plain file mode each
// opening of that file starts with kSeparator. The fixture gives each test its own temporary
// directory, and in TearDown it closes the file and puts every switch back to its starting value,
// so no test leaks state into the next. The tests cover the starting switches, console
// suppression, debug mode, append and close-after-write modes, a log path that cannot be opened,
// and whole lines from concurrent threads.
const char kSeparator[] =
    "\n------------------------------- new log -------------------------------------\n";

// Runs each test in a fresh directory, since the log file lives in the
// current directory, and restores the switches afterwards.
class PrintffTest : public testing::Test {
  protected:
    // mkdtemp fills in the X's, and the old directory is kept so TearDown can return to it before
    // removing the temporary one.
    void SetUp() override {
        char tmpl[] = "/tmp/printff-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(getcwd(old_, sizeof old_), old_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    // The log must be closed before it is removed; a nonzero printff_mode_con is the starting
    // state that InitialSwitches checks.
    void TearDown() override {
        if (printff_file) std::fclose(printff_file);
        printff_file = nullptr;
        printff_mode_con = -1;
        printff_mode_dbg = printff_disabled = printff_mode_file = printff_mode_close = 0;
        std::remove(kPrintffLogName);
        EXPECT_EQ(chdir(old_), 0);
        rmdir(dir_.c_str());
    }
    // Flushes the open log first, so buffered text is in the file when it is read.
    static std::string logText() {
        if (printff_file) std::fflush(printff_file);
        std::ifstream in(kPrintffLogName, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_;
    char old_[4096];
};

TEST_F(PrintffTest, InitialSwitches) {
    EXPECT_NE(printff_mode_con, 0);
    EXPECT_EQ(printff_mode_dbg, 0);
    EXPECT_EQ(printff_disabled, 0);
    EXPECT_EQ(printff_mode_file, 0);
    EXPECT_EQ(printff_mode_close, 0);
    EXPECT_EQ(report_debug_only, 0);
    EXPECT_EQ(report("x"), 0);
}

// With printff_mode_con at 0, plain printff writes nothing, while printff_con still writes unless
// printff_disabled is set.
TEST_F(PrintffTest, ConsoleWritesTheFormattedText) {
    testing::internal::CaptureStdout();
    printff("Connect: %d.%d.%d.%d:%d\n", 10, 0, 0, 1, 8204);
    printff_mode_con = 0;
    printff("dropped\n");
    printff_con("forced %s\n", "out");
    printff_disabled = -1;
    printff_con("disabled\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connect: 10.0.0.1:8204\nforced out\n");
}

TEST_F(PrintffTest, DebugModeDropsTheText) {
    printff_mode_dbg = -1;
    testing::internal::CaptureStdout();
    printff("never %d\n", 1);
    printff_dbg("never\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PrintffTest, FileModeWritesSeparatorOnceThenAppends) {
    printff_mode_file = -1;
    printff("first %d\n", 1);
    printff("second\n");
    EXPECT_EQ(logText(), std::string(kSeparator) + "first 1\nsecond\n");
}

// With close mode on, the file is closed after each text and reopened to append, and no separator
// is written, so the old content continues directly.
TEST_F(PrintffTest, CloseModeReopensWithoutSeparator) {
    {
        std::ofstream out(kPrintffLogName, std::ios::binary);
        out << "old\n";
    }
    printff_mode_file = -1;
    printff_mode_close = -1;
    printff("a\n");
    EXPECT_EQ(printff_file, nullptr);
    printff("b\n");
    EXPECT_EQ(logText(), "old\na\nb\n");
}

// A directory with the log's name makes opening fail, so the text is lost and printff_file stays
// null; the next call opens again and writes the separator first.
TEST_F(PrintffTest, UnopenableFileDropsTheTextAndRetries) {
    printff_mode_file = -1;
    ASSERT_EQ(mkdir(kPrintffLogName, 0700), 0); // a directory cannot be opened for append
    printff("lost\n");
    EXPECT_EQ(printff_file, nullptr);
    ASSERT_EQ(rmdir(kPrintffLogName), 0);
    printff("kept\n");
    EXPECT_EQ(logText(), std::string(kSeparator) + "kept\n");
}

// Each text must reach the file whole: every line has to carry its full ending, and there must be
// exactly 800 lines after the separator.
TEST_F(PrintffTest, TextsOfThreadsNeverInterleave) {
    printff_mode_file = -1;
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                printff("thread %d line %i of a text long enough to be split %s\n", t, i, 4,
                        "if it were written in pieces");
        });
    for (std::thread& th : threads)
        th.join();
    std::string log = logText();
    ASSERT_EQ(log.compare(0, sizeof kSeparator - 1, kSeparator), 0);
    std::istringstream in(log.substr(sizeof kSeparator - 1));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        EXPECT_NE(line.find(" of a text long enough to be split if it were written in pieces"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

} // namespace
