/*
 * Reads the named file under the test data directory once, at construction, into a name-to-bytes
 * map; later lookups report problems as non-fatal test failures, so a test carries on with empty
 * data.
 */
#include "HexVectors.h"

#include "AnnotatedHex.h"

#include <gtest/gtest.h>

std::string HexVectors::dataDir() {
    return LT_TEST_DATA_DIR;
}

HexVectors::HexVectors(const std::string& file) : file_(file) {
    std::string error;
    // ADD_FAILURE does not return, so an unreadable file leaves the table empty and each later
    // bytes() call fails on its own.
    if (!readPinnedHexVectors(dataDir() + "/" + file, table_, error)) ADD_FAILURE() << error;
}

std::vector<unsigned char> HexVectors::bytes(const std::string& name) const {
    auto it = table_.find(name);
    EXPECT_NE(it, table_.end()) << "no vector " << name << " in " << file_;
    // A missing name yields an empty vector after the failure is recorded, so the caller never
    // dereferences the end iterator.
    return it == table_.end() ? std::vector<unsigned char>() : it->second;
}

bool HexVectors::has(const std::string& name) const {
    return table_.count(name) != 0;
}

std::vector<std::string> HexVectors::names() const {
    std::vector<std::string> out;
    for (const auto& kv : table_)
        out.push_back(kv.first);
    return out;
}
