#pragma once
// Checks of state that a process sets up once and that cannot be started
// over while other threads may hold it (thread numbers, the first set-up of
// the task layer). The check runs in a new process started afresh from this
// test binary (GoogleTest's "threadsafe" death-test style), so it sees that
// state as the first use in a process sees it, however the binary is run.
//
// check returns an empty text when all is well, else what went wrong; the
// text is reported with the failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Must come first in its test: the new process runs the test from the top
// up to this point.
#define LT_EXPECT_IN_FRESH_PROCESS(check)                                                          \
    do {                                                                                           \
        ::testing::GTEST_FLAG(death_test_style) = "threadsafe";                                    \
        EXPECT_EXIT(                                                                               \
            {                                                                                      \
                const std::string problem = (check)();                                             \
                if (!problem.empty())                                                              \
                    std::fprintf(stderr, "fresh process: %s\n", problem.c_str());                  \
                std::fflush(stderr);                                                               \
                std::_Exit(problem.empty() ? 0 : 1);                                               \
            },                                                                                     \
            ::testing::ExitedWithCode(0), "");                                                     \
    } while (0)
