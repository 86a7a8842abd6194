/*
 * Loads archive_vectors.hex from LT_TEST_DATA_DIR into a map from vector name to bytes, once, on
 * first lookup, and answers lookups from that map. A line starting with '@' names the vector that
 * the following two-digit hex words are appended to. Lines starting with '#' are skipped, and so
 * is any text after "//".
 */
#include "ArchiveVectors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace archive_vectors {
namespace {

using Table = std::map<std::string, std::vector<unsigned char>>;

Table load() {
    Table table;
    std::ifstream in(std::string(LT_TEST_DATA_DIR) + "/archive_vectors.hex");
    EXPECT_TRUE(in.good()) << "archive_vectors.hex not found";
    std::string line, current;
    while (std::getline(in, line)) {
        std::string::size_type comment = line.find("//");
        std::string body = line.substr(0, comment);
        if (!line.empty() && line[0] == '#') continue;
        std::istringstream words(body);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "@") {
            words >> current;
            // Creating the entry here means a vector with no byte lines still exists and reads as
            // empty, instead of counting as missing.
            table[current];
            continue;
        }
        do {
            // A word that is not two characters fails the test, but it is still parsed and
            // appended.
            EXPECT_EQ(word.size(), 2u) << "bad byte '" << word << "' in " << current;
            table[current].push_back(static_cast<unsigned char>(std::stoul(word, nullptr, 16)));
        } while (words >> word);
    }
    return table;
}

const Table& table() {
    static const Table t = load();
    return t;
}

} // namespace

std::vector<unsigned char> bytes(const std::string& name) {
    auto it = table().find(name);
    EXPECT_NE(it, table().end()) << "no vector " << name;
    // A missing name has already failed the test above; an empty vector is returned so the caller
    // can go on.
    return it == table().end() ? std::vector<unsigned char>() : it->second;
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& kv : table())
        out.push_back(kv.first);
    return out;
}

} // namespace archive_vectors
