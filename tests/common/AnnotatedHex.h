#pragma once
// The one reader of the annotated hex files under tests/data/, shared by the
// tests (HexVectors, the golden datagrams) and the fuzz seed writer, so it
// needs no test framework. The format, line by line:
//   - a line whose first character is '#' is a comment;
//   - '//' starts a note that runs to the end of the line;
//   - '@ name' starts the vector `name` (one word; each name once per file);
//   - any other word is one byte: two hex digits, or "??" for a byte that is
//     not pinned (the golden datagrams' drawn keys).
// Blank lines are skipped. Bytes before the first '@' line belong to the
// vector named "", which is how a file that holds a single message is read.
#include <cctype>
#include <cstdint>
#include <fstream>
#include <istream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// One byte of a vector: its value, or nothing for "??".
using HexByte = std::optional<uint8_t>;

struct AnnotatedHex {
    std::map<std::string, std::vector<HexByte>> vectors;
    // Empty when the whole text was read; otherwise where reading stopped and
    // why. The vectors then hold what came before.
    std::string error;
};

namespace annotated_hex_detail {
inline bool isByte(const std::string& word) {
    return word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
           std::isxdigit(static_cast<unsigned char>(word[1]));
}

// The error of one line, or "" when it was read into `hex`.
inline std::string readLine(const std::string& line, std::string& current, AnnotatedHex& hex) {
    if (!line.empty() && line[0] == '#') return "";
    std::istringstream words(line.substr(0, line.find("//")));
    std::string word;
    if (!(words >> word)) return "";
    if (word == "@") {
        std::string name, extra;
        if (!(words >> name)) return "'@' without a vector name";
        if (words >> extra) return "'" + extra + "' after the vector name " + name;
        if (!hex.vectors.emplace(name, std::vector<HexByte>()).second)
            return "vector " + name + " twice";
        current = name;
        return "";
    }
    std::vector<HexByte>& bytes = hex.vectors[current];
    do {
        if (word == "??")
            bytes.push_back(std::nullopt);
        else if (isByte(word))
            bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        else
            return "bad byte '" + word + "'";
    } while (words >> word);
    return "";
}
} // namespace annotated_hex_detail

inline AnnotatedHex parseAnnotatedHex(std::istream& in) {
    AnnotatedHex hex;
    std::string line, current;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string error = annotated_hex_detail::readLine(line, current, hex);
        if (!error.empty()) {
            hex.error = "line " + std::to_string(number) + ": " + error;
            break;
        }
    }
    return hex;
}

inline AnnotatedHex readAnnotatedHex(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        AnnotatedHex hex;
        hex.error = "cannot read " + path;
        return hex;
    }
    AnnotatedHex hex = parseAnnotatedHex(in);
    if (!hex.error.empty()) hex.error = path + ": " + hex.error;
    return hex;
}

// Every vector of the file at `path` as plain bytes, for files that pin each
// byte; false with `error` set when the file cannot be read, is malformed or
// holds a "??".
inline bool readPinnedHexVectors(const std::string& path,
                                 std::map<std::string, std::vector<uint8_t>>& out,
                                 std::string& error) {
    const AnnotatedHex hex = readAnnotatedHex(path);
    error = hex.error;
    for (const auto& [name, bytes] : hex.vectors) {
        std::vector<uint8_t>& values = out[name];
        for (const HexByte& b : bytes) {
            if (!b) {
                if (error.empty()) error = path + ": vector " + name + " has a byte not pinned";
                break;
            }
            values.push_back(*b);
        }
    }
    return error.empty();
}
