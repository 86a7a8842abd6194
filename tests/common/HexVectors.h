#pragma once
// Reads annotated hex vector files from tests/data/: '@ name' starts a
// vector, each following line holds hex bytes, '//' starts a note and lines
// starting with '#' are comments. Each test keeps its own file.
#include <map>
#include <string>
#include <vector>

class HexVectors {
public:
    // file: a name under tests/data/ (for example "archive_vectors.hex").
    explicit HexVectors(const std::string& file);

    // The bytes of the named vector; fails the calling test when it is missing.
    std::vector<unsigned char> bytes(const std::string& name) const;
    bool has(const std::string& name) const;
    std::vector<std::string> names() const;

    // The directory the vector files live in.
    static std::string dataDir();

private:
    std::string file_;
    std::map<std::string, std::vector<unsigned char>> table_;
};
