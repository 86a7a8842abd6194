// The example C host's argument checks. The library path names no file, so a
// command line that passes the checks ends at dlopen with status 3, and one
// that does not ends before it with status 2.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct HostRun {
    int status = -1;
    std::string out, err;
};

std::string readAll(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

HostRun runHost(const std::vector<std::string>& args) {
    HostRun r;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        std::vector<char*> argv{const_cast<char*>(VH_EXAMPLE_HOST)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VH_EXAMPLE_HOST, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    r.out = readAll(out[0]); // a few lines: neither pipe fills up
    r.err = readAll(err[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

const std::string kNoLibrary = "/nonexistent/libvornhal.so";
const std::string kUsage = "usage: vornhal_host LIBRARY [INDEX VALUE [TIMEOUT_TICKS]]\n";

TEST(ExampleHostArgs, JunkArgumentsAreNamedThenTheUsageAndStatus2) {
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
        HostRun r = runHost(c.args);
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
        SCOPED_TRACE(args.size());
        HostRun r = runHost(args);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.err.rfind("vornhal_host: " + kNoLibrary + ": ", 0), 0u) << r.err;
    }
    HostRun help = runHost({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, kUsage);
    EXPECT_EQ(help.err, "");
}

} // namespace
