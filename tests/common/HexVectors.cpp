#include "HexVectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

std::string HexVectors::dataDir() { return LT_TEST_DATA_DIR; }

HexVectors::HexVectors(const std::string& file) : file_(file) {
    std::ifstream in(dataDir() + "/" + file);
    EXPECT_TRUE(in.good()) << file << " not found";
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        std::istringstream words(line.substr(0, line.find("//")));
        std::string word;
        if (!(words >> word)) continue;
        if (word == "@") {
            words >> current;
            EXPECT_EQ(table_.count(current), 0u) << "vector " << current << " twice in " << file;
            table_[current];
            continue;
        }
        do {
            EXPECT_EQ(word.size(), 2u) << "bad byte '" << word << "' in " << current << " of " << file;
            table_[current].push_back(static_cast<unsigned char>(std::stoul(word, nullptr, 16)));
        } while (words >> word);
    }
}

std::vector<unsigned char> HexVectors::bytes(const std::string& name) const {
    auto it = table_.find(name);
    EXPECT_NE(it, table_.end()) << "no vector " << name << " in " << file_;
    return it == table_.end() ? std::vector<unsigned char>() : it->second;
}

bool HexVectors::has(const std::string& name) const { return table_.count(name) != 0; }

std::vector<std::string> HexVectors::names() const {
    std::vector<std::string> out;
    for (const auto& kv : table_)
        out.push_back(kv.first);
    return out;
}
