// The example C host's argument checks. The library path names no file, so a
// command line that passes the checks ends at dlopen with status 3, and one
// that does not ends before it with status 2.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The example host with args, run to its end.
lt_test::ChildResult runHost(std::vector<std::string> args) {
    // The host path goes in front as the program's first argument, so callers pass only what
    // follows the program name.
    args.insert(args.begin(), VH_EXAMPLE_HOST);
    return lt_test::runToEnd(args);
}

const std::string kNoLibrary = "/nonexistent/libvornhal.so";
// Every rejection prints this usage after its fault line on stderr, and --help prints it alone on
// stdout.
const std::string kUsage = "usage: vornhal_host LIBRARY [INDEX VALUE [TIMEOUT_TICKS]]\n";

TEST(ExampleHostArgs, JunkArgumentsAreNamedThenTheUsageAndStatus2) {
    // The shared tail of each bad-INDEX message; its leading quote closes the quoted argument, so
    // "3x" yields "bad INDEX '3x': expected a whole number…" and an empty index yields "bad INDEX
    // '': …".
    const std::string index = "': expected a whole number from -2147483648 to 2147483647\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string firstLine;
    };
    const Case cases[] = {
        {"no arguments", {}, "vornhal_host: expected 1, 3 or 4 arguments, got 0\n"},
        {"index without value",
         {kNoLibrary, "3"},
         "vornhal_host: expected 1, 3 or 4 arguments, got 2\n"},
        {"index with junk after it",
         {kNoLibrary, "3x", "0.5"},
         "vornhal_host: bad INDEX '3x" + index},
        {"empty index", {kNoLibrary, "", "0.5"}, "vornhal_host: bad INDEX '" + index},
        {"index past int",
         {kNoLibrary, "2147483648", "0.5"},
         "vornhal_host: bad INDEX '2147483648" + index},
        {"index past long",
         {kNoLibrary, "-99999999999999999999", "0.5"},
         "vornhal_host: bad INDEX '-99999999999999999999" + index},
        {"value with junk after it",
         {kNoLibrary, "3", "0.75v"},
         "vornhal_host: bad VALUE '0.75v': expected a finite number\n"},
        {"value not a number",
         {kNoLibrary, "3", "nan"},
         "vornhal_host: bad VALUE 'nan': expected a finite number\n"},
        {"value past double",
         {kNoLibrary, "3", "1e999"},
         "vornhal_host: bad VALUE '1e999': expected a finite number\n"},
        {"negative timeout",
         {kNoLibrary, "3", "0.75", "-1"},
         "vornhal_host: bad TIMEOUT_TICKS '-1': expected a whole number from 0 on\n"},
        {"timeout with a unit",
         {kNoLibrary, "3", "0.75", "300ms"},
         "vornhal_host: bad TIMEOUT_TICKS '300ms': expected a whole number from 0 on\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lt_test::ChildResult r = runHost(c.args);
        // A rejection must exit with status 2, print nothing to stdout, and put exactly the named
        // fault line and then the usage on stderr.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.firstLine + kUsage);
    }
}

TEST(ExampleHostArgs, SoundArgumentsReachTheLibraryAndHelpPrintsTheUsage) {
    // The smallest int, a value too small for all its digits, a zero timeout.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{kNoLibrary},
          std::vector<std::string>{kNoLibrary, "-2147483648", "1e-320", "0"},
          std::vector<std::string>{kNoLibrary, "+7", "-0.25"}}) {
        // The argument counts 1, 4 and 3 tell the three cases apart in a failure trace.
        SCOPED_TRACE(args.size());
        lt_test::ChildResult r = runHost(args);
        // Status 3 shows the arguments passed every check; stderr is printed with a failure.
        EXPECT_EQ(r.status, 3) << r.err;
        // rfind from position 0 only tests that stderr starts with the program name and the
        // library path; whatever follows them is not checked.
        EXPECT_EQ(r.err.rfind("vornhal_host: " + kNoLibrary + ": ", 0), 0u) << r.err;
    }
    // --help stands where LIBRARY would, as the only argument.
    lt_test::ChildResult help = runHost({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, kUsage);
    EXPECT_EQ(help.err, "");
}

} // namespace
