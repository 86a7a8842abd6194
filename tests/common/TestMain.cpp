// Test entry point: refuses to run outside a private network namespace, so a
// test that sends broadcasts or multicast can never reach a real network.
#include "NetGuard.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    std::string problem = lt_test::checkPrivateNetwork();
    if (!problem.empty()) {
        std::fprintf(stderr,
                     "test guard: %s; tests run only in a private network namespace "
                     "(run them through tools/netns-run or ctest)\n",
                     problem.c_str());
        std::abort();
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
