// Records the largest single heap allocation made while a probe is active,
// so a test can show that a length read from a file never became a buffer.
#pragma once

#include <cstddef>

namespace alloc_probe {

void start();
// The largest request since start().
size_t stop();

} // namespace alloc_probe
