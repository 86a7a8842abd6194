/*
 * Header-only access to archive_vectors.hex: one HexVectors, built on first use, answers every
 * bytes and names lookup.
 */
#pragma once
// The shared archive vectors (tests/data/archive_vectors.hex).
#include "HexVectors.h"

namespace archive_vectors {
inline const HexVectors& file() {
    static const HexVectors v("archive_vectors.hex");
    return v;
}
inline std::vector<unsigned char> bytes(const std::string& name) {
    return file().bytes(name);
}
inline std::vector<std::string> names() {
    return file().names();
}
} // namespace archive_vectors
