#pragma once
// Watches the heap of the test process: records the largest single request
// and, while armed, refuses requests of at least a given size, so a test can
// show that a count read from the data never became an allocation and that
// a refused allocation is reported.
#include <cstddef>

namespace alloc_probe {

void start();
// The largest request since start().
size_t stop();

// Requests of at least bytes fail (nothrow forms return null) until disarm().
void fail_from(size_t bytes);
void disarm();

} // namespace alloc_probe
