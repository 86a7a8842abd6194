/*
 * Prints the failed condition, function, file and line to standard error, then aborts.
 */
#include "VxAssert.h"

#include <cstdio>
#include <cstdlib>

void vx_assert_fail(const char* condition, const char* function, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", condition,
                 function, file, line);
    std::fflush(stderr);
    std::abort();
}
