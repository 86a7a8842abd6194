// fuzz_make_seeds DIR: writes the seed corpora into DIR/<target>/: the
// golden vectors of tests/data/ (with each target's input prefix) and
// sample files made the way the tests make them. Run by `tools/fuzz
// --seeds`; the files are kept in the repository beside the regression
// inputs that findings left.
#include "AnnotatedHex.h"
#include "ArchiveOps.h"
#include "CommandCalls.h"
#include "IldaWriter.h"
#include "PicWriter.h"
#include "SampleFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

std::map<std::string, Bytes> readHex(const std::string& path) {
    std::map<std::string, Bytes> table;
    std::string error;
    if (!readPinnedHexVectors(path, table, error)) {
        std::fprintf(stderr, "fuzz_make_seeds: %s\n", error.c_str());
        std::exit(1);
    }
    return table;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

class Writer {
  public:
    explicit Writer(fs::path dir) : dir_(std::move(dir)) {}
    void put(const std::string& target, const std::string& name, const Bytes& bytes) {
        fs::create_directories(dir_ / target);
        std::ofstream out(dir_ / target / ("seed_" + name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ++count_;
    }
    int count() const { return count_; }

  private:
    fs::path dir_;
    int count_ = 0;
};

Bytes prefixed(Bytes prefix, const Bytes& data) {
    prefix.insert(prefix.end(), data.begin(), data.end());
    return prefix;
}

// The reader an archive vector was written for.
int archiveOp(const std::string& name) {
    using namespace fuzz;
    const std::pair<const char*, int> table[] = {
        {"count_", kCount},      {"cut_count", kCount},    {"uchar", kUChar},
        {"ushort", kUShort},     {"ulong", kULong},        {"uint64", kUInt64},
        {"float", kFloat},       {"double", kDouble},      {"boolean", kBoolean},
        {"bool_", kBool},        {"block_", kMinMaxLimit}, {"string_", kStringA},
        {"skipnext", kSkipNext}, {"wide", kWideA},         {"version", kVersionG},
        {"error", kError},
    };
    for (const auto& [prefix, op] : table)
        if (startsWith(name, prefix)) return op;
    return kCount;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TESTS_DATA_DIR CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const std::string data = argv[1];
    Writer w(argv[2]);
    // Byte 0 of the library targets: 0 the string archive, 0x09 the chunked
    // transport with a 64-byte read buffer; then the chunk seed.
    const Bytes stringArchive = {0x00, 0x00, 0x01};
    const Bytes chunked = {0x09, 0x12, 0x34};

    for (const auto& [name, bytes] : readHex(data + "/archive_vectors.hex")) {
        // Its own reader with the largest limit, then every reader in turn.
        const uint8_t op = static_cast<uint8_t>(archiveOp(name) + 6 * fuzz::kOpCount);
        w.put("archive", name, prefixed({0x00, 0x00, 0x01, 1, op}, bytes));
        w.put("archive", name + "_chunked_all", prefixed({0x07, 0x56, 0x78, 0}, bytes));
    }
    for (const auto& [name, bytes] : readHex(data + "/picture_vectors.hex")) {
        if (startsWith(name, "object_")) {
            w.put("pic_object", name, prefixed(stringArchive, bytes));
            w.put("pic_object", name + "_chunked", prefixed(chunked, bytes));
            w.put("pic_object", name + "_member", prefixed({0x10, 0x00, 0x01}, bytes));
        } else {
            w.put("pic_format", name, prefixed(stringArchive, bytes));
            w.put("pic_format", name + "_chunked", prefixed(chunked, bytes));
            w.put("corvex_pic", name, bytes);
        }
    }
    for (const auto& [name, bytes] : readHex(data + "/animation_vectors.hex")) {
        w.put("animation", name, prefixed(stringArchive, bytes));
        w.put("animation", name + "_chunked", prefixed(chunked, bytes));
    }
    // Datagrams from a controller at 192.168.1.20 (whose own announcement
    // and deregistration count) and from 127.0.0.5.
    const Bytes dsp1 = {192, 168, 1, 20};
    const Bytes loopback = {127, 0, 0, 5};
    for (const auto& [name, bytes] : readHex(data + "/discovery_vectors.hex")) {
        w.put("discovery", name, prefixed(name == "announcement_dsp1" ? dsp1 : loopback, bytes));
    }
    const auto wire = readHex(data + "/fake_controller_vectors.hex");
    for (const char* name : {"announce_laser1", "collect_vf", "collect_short_payload",
                             "collect_reserved_2", "collect_length_overflow", "datagram_15"}) {
        if (wire.count(name)) w.put("discovery", name, prefixed(loopback, wire.at(name)));
    }
    for (const auto& [name, bytes] : readHex(data + "/dns_vectors.hex"))
        w.put("dns", name, bytes);

    // Command replies: byte 0 the code, then the reply. Every code with a
    // bare "no error" record and with a controller error; the result fields
    // of the vectors after a "no error" record.
    const auto commands = readHex(data + "/command_vectors.hex");
    for (const command_calls::CommandCall& call : command_calls::commandCalls()) {
        const int code = call.code;
        const uint8_t c = static_cast<uint8_t>(code);
        w.put("command_reply", "ok_" + std::to_string(code), {c, 0x00});
        w.put("command_reply", "error_" + std::to_string(code),
              prefixed({c}, commands.at("record_error_5_abc")));
    }
    for (const auto& [name, bytes] : commands) {
        if (!startsWith(name, "rep_")) continue;
        const uint8_t c = static_cast<uint8_t>(std::stoi(name.substr(4, 3)));
        w.put("command_reply", name, prefixed({c, 0x00}, bytes));
    }

    using fileimport_test::IldaWriter;
    using fileimport_test::PicWriter;
    w.put("corvex_pic", "sample", fileimport_test::samplePic());
    {
        PicWriter p; // two points, an unknown chunk before the colours
        p.header(20, 2, 8 + 3 + 8 + 8).chunk(7, 3).fill(3).chunk(2, 8);
        p.hsv(10, 255, 255).hsv(200, 128, 255);
        p.point(0x0280, 100, -100, 5).point(0x00C0, -32768, 32767, -32768);
        w.put("corvex_pic", "unknown_chunk", p.bytes);
    }
    w.put("tralvin_ilda", "sample", fileimport_test::sampleIlda());
    {
        IldaWriter i; // a palette for projector 3, then a frame that uses it
        i.header(2, 3, "pal", "", 0, 0, 3).paletteEntry(255, 0, 0).paletteEntry(0, 255, 0);
        i.paletteEntry(0, 0, 255);
        i.header(1, 3, "tri", "co", 0, 1, 3);
        i.indexed2D(0, 0, 0x40, 0).indexed2D(1000, 0, 0, 1).indexed2D(0, 1000, 0x80, 2);
        i.end();
        w.put("tralvin_ilda", "palette_projector3", i.bytes);
    }
    {
        IldaWriter i; // a frame whose records stop short
        i.header(5, 4, "cut").true2D(1, 2, 0, 255, 255, 255).u8(0);
        w.put("tralvin_ilda", "truncated", i.bytes);
    }
    {
        IldaWriter i; // a long name and a format without a reader
        i.header(4, 1, "12345678", "abcdefgh").true3D(1, 2, 3, 0, 1, 2, 3).header(3, 1);
        w.put("tralvin_ilda", "unknown_format", i.bytes);
    }
    std::printf("%d seed files\n", w.count());
    return 0;
}
