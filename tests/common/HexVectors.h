#pragma once
// The named vectors of an annotated hex file under tests/data/ (format in
// AnnotatedHex.h), every byte pinned; a file that cannot be read or is
// malformed fails the test that opens it. Each test keeps its own file.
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
