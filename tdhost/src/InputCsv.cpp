/*
 * Reads a CSV file of sample channels into one float column per channel, and cuts a run of rows
 * out of such a table for a cook. readSampleCsv checks that the path is a regular file, reads it
 * whole and passes the text to parseSampleCsv. parseSampleCsv takes the first non-blank line as
 * channel names and each later non-blank line as one number per channel, throwing HostError with
 * "source:line:" on the first problem. sliceInput then copies the requested rows, clipped to the
 * table, into an InputChannels with the given rate.
 */
#include "tdhost/InputCsv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tdhost {

namespace {

// Strips spaces, tabs and carriage returns, so files with CRLF endings parse like LF ones; an
// all-blank string gives "".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Quotes only toggle quoted mode and are dropped, so a comma inside quotes stays in the field and
// "a""b" becomes ab. There is always one more field than unquoted commas: "1,2," gives three
// fields, the last one empty.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.push_back(trim(field));
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(trim(field));
    return fields;
}

} // namespace

SampleTable parseSampleCsv(const std::string& text, const std::string& sourceName) {
    SampleTable table;
    std::istringstream in(text);
    std::string line;
    size_t lineNo = 0;
    bool haveHeader = false;
    while (std::getline(in, line)) {
        // Blank lines are still counted, so the line in an error message matches the line in the
        // file.
        ++lineNo;
        if (trim(line).empty()) continue;
        std::vector<std::string> fields = splitFields(line);
        std::string where = sourceName + ":" + std::to_string(lineNo) + ": ";
        if (!haveHeader) {
            // Any empty header name is refused, including the one a trailing comma produces.
            for (const std::string& f : fields)
                if (f.empty()) throw HostError(where + "empty channel name in the header row");
            table.names = fields;
            table.columns.resize(fields.size());
            haveHeader = true;
            continue;
        }
        if (fields.size() != table.names.size())
            throw HostError(where + "expected " + std::to_string(table.names.size()) +
                            " values, found " + std::to_string(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string& f = fields[i];
            errno = 0;
            char* end = nullptr;
            float v = f.empty() ? 0.0f : std::strtof(f.c_str(), &end);
            // Denormal underflow sets ERANGE too; only overflow is refused.
            if (f.empty() || end != f.c_str() + f.size() || (errno == ERANGE && std::isinf(v)))
                throw HostError(where + "bad number '" + f + "' for channel " + table.names[i]);
            table.columns[i].push_back(v);
        }
    }
    // An empty or all-blank input never reaches a header row and is refused here.
    if (!haveHeader) throw HostError(sourceName + ": no header row with channel names");
    return table;
}

namespace {

// The path is quoted whole, as every argument in an error is.
HostError cannotRead(const std::string& path, const std::string& problem) {
    return HostError("cannot read input '" + path + "': " + problem);
}

} // namespace

SampleTable readSampleCsv(const std::string& path) {
    struct stat st {};
    // stat runs first so a missing path and a directory get different messages.
    if (stat(path.c_str(), &st) != 0) throw cannotRead(path, "no such file");
    if (!S_ISREG(st.st_mode)) throw cannotRead(path, "not a regular file");
    // Binary mode keeps carriage returns in the text; trim removes them during parsing.
    std::ifstream f(path, std::ios::binary);
    if (!f) throw cannotRead(path, "no such file or not readable");
    std::ostringstream buf;
    buf << f.rdbuf();
    if (f.bad()) throw cannotRead(path, "read error");
    return parseSampleCsv(buf.str(), path);
}

InputChannels sliceInput(const SampleTable& table, double sampleRate, size_t first, size_t count) {
    InputChannels in;
    in.names = table.names;
    in.sampleRate = sampleRate;
    in.startIndex = double(first);
    size_t rows = table.rows();
    // b is clipped to rows, so rows - b never underflows. e compares count with the rows left
    // instead of computing b + count, so a huge count cannot wrap: rows 10, first 8, count 5 gives
    // b 8, e 10 (two rows); first 20 gives b 10, e 10 and empty columns, while startIndex still
    // says 20.
    size_t b = first < rows ? first : rows;
    size_t e = count < rows - b ? b + count : rows;
    for (const std::vector<float>& col : table.columns)
        in.samples.emplace_back(col.begin() + std::ptrdiff_t(b), col.begin() + std::ptrdiff_t(e));
    return in;
}

} // namespace tdhost
