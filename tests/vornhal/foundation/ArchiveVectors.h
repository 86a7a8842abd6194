#pragma once
// Reads the shared archive vectors (tests/data/archive_vectors.hex).
#include <string>
#include <vector>

namespace archive_vectors {
// The bytes of the named vector; fails the calling test when it is missing.
std::vector<unsigned char> bytes(const std::string& name);
std::vector<std::string> names();
} // namespace archive_vectors
