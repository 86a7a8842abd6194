// The annotated hex reader behind every vector file: what it accepts, and the
// line and reason of what it refuses.
#include "AnnotatedHex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using Vectors = std::map<std::string, std::vector<HexByte>>;
const HexByte kUnpinned = std::nullopt;

// Feeds text through a string stream, so the cases test the parser without writing files.
AnnotatedHex parse(const std::string& text) {
    std::istringstream in(text);
    return parseAnnotatedHex(in);
}

TEST(AnnotatedHex, ReadsNamesBytesNotesAndComments) {
    struct Case {
        const char* name;
        const char* text;
        Vectors vectors;
    } cases[] = {
        {"named vectors with notes",
         "@ a   // first\n01 02   // field\n\n@ b\nFF\n",
         {{"a", {0x01, 0x02}}, {"b", {0xFF}}}},
        {"comment lines and blank lines",
         "# 01 a comment\n\n   \n@ v\n# 02\n0a 0B\n",
         {{"v", {0x0A, 0x0B}}}},
        {"a note hides bytes and names", "@ v // @ w\n02 // 03 04\n", {{"v", {0x02}}}},
        {"a vector without bytes", "@ v\n@ w\n05\n", {{"v", {}}, {"w", {0x05}}}},
        {"bytes before any name, some not pinned",
         "01 ?? 03\n??\n",
         {{"", {0x01, kUnpinned, 0x03, kUnpinned}}}},
        {"tabs and carriage returns", "@ v\r\n\t01\t02 \r\n", {{"v", {0x01, 0x02}}}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnnotatedHex hex = parse(c.text);
        EXPECT_EQ(hex.error, "");
        // The whole map is compared, so a stray vector, such as "" from bytes before any name,
        // fails the case, and a name with no bytes must map to an empty vector.
        EXPECT_EQ(hex.vectors, c.vectors);
    }
}

TEST(AnnotatedHex, RefusesMalformedLinesWithTheirNumber) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    } cases[] = {
        {"a digit that is not hex", "@ v\n01 G1\n", "line 2: bad byte 'G1'"},
        {"a hex digit then another letter", "@ v\n1G\n", "line 2: bad byte '1G'"},
        {"one digit", "@ v\n01\n1\n", "line 3: bad byte '1'"},
        {"three digits", "123\n", "line 1: bad byte '123'"},
        {"a C prefix", "0x12\n", "line 1: bad byte '0x12'"},
        {"a sign", "-1\n", "line 1: bad byte '-1'"},
        {"one '?'", "?\n", "line 1: bad byte '?'"},
        {"'#' after the line's start", "01 # not a comment\n", "line 1: bad byte '#'"},
        {"'#' after blanks", "  # indented\n", "line 1: bad byte '#'"},
        {"a name glued to '@'", "@v\n01\n", "line 1: bad byte '@v'"},
        {"'@' without a name", "@ a\n01\n@   // none\n", "line 3: '@' without a vector name"},
        {"two words after '@'", "@ a b\n", "line 1: 'b' after the vector name a"},
        {"a name twice", "@ a\n01\n@ b\n@ a\n02\n", "line 4: vector a twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.text).error, c.error);
    }
    // What came before the fault is kept.
    const AnnotatedHex hex = parse("@ a\n01 02\n@ b\n03 XY\n");
    EXPECT_EQ(hex.vectors, (Vectors{{"a", {0x01, 0x02}}, {"b", {0x03}}}));
}

TEST(AnnotatedHex, PinnedFilesRefuseUnpinnedBytesAndMissingFiles) {
    const std::string path = testing::TempDir() + "annotated_hex_test.hex";
    auto readPinned = [&](const std::string& text, std::string& error) {
        // Each call rewrites the file from scratch, so no text from an earlier case remains.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        std::map<std::string, std::vector<uint8_t>> out;
        // The return value is ignored here; the cases check error instead.
        readPinnedHexVectors(path, out, error);
        return out;
    };
    std::string error;
    // The note after the bytes is dropped, and b, with no bytes, still appears as an empty vector.
    EXPECT_EQ(readPinned("@ a\nFE 01 2C   // count 300\n@ b\n", error),
              (std::map<std::string, std::vector<uint8_t>>{{"a", {0xFE, 0x01, 0x2C}}, {"b", {}}}));
    EXPECT_EQ(error, "");

    readPinned("@ a\n01\n@ key\n?? 02\n", error);
    EXPECT_EQ(error, path + ": vector key has a byte not pinned");
    readPinned("@ a\n01 1\n", error);
    // A syntax fault carries the path in front of its line number.
    EXPECT_EQ(error, path + ": line 2: bad byte '1'");

    // With the file gone the open fails, and the message names the path once, with no line number.
    std::remove(path.c_str());
    std::map<std::string, std::vector<uint8_t>> out;
    EXPECT_FALSE(readPinnedHexVectors(path, out, error));
    EXPECT_EQ(error, "cannot read " + path);
}

} // namespace
