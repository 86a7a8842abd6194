// Speed of the file-import readers.
//
// Measured: a whole openFile of a large ILDA file (about 16 MB of alternating
// format-0 and format-5 frame sections, built here in a temporary directory),
// reported in bytes per second, beside plain reads of the same file through a
// 64 KiB buffer. The file was just written and read once, so both runs read
// it from the page cache; the difference is the cost of parsing and building
// frames.
// Not measured: disk reads, the operators' geometry output, the host.
#include "IldaFrames.h"
#include "IldaWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kPointsPerFrame = 1000;
constexpr size_t kTargetBytes = 16u << 20;

class BenchFiles {
  public:
    BenchFiles() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fileimport-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        ilda = write("large.ild", largeIlda());
    }
    ~BenchFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string ilda;

  private:
    static std::vector<uint8_t> largeIlda() {
        fileimport_test::IldaWriter w;
        for (uint16_t frame = 0; w.bytes.size() < kTargetBytes; ++frame) {
            const bool indexed = frame % 2 == 0;
            w.header(indexed ? 0 : 5, kPointsPerFrame, "bench", "bench", frame, 0);
            for (int i = 0; i < kPointsPerFrame; ++i) {
                const auto x = static_cast<int16_t>(i * 31 - 16000);
                const auto y = static_cast<int16_t>(frame * 7 - i * 13);
                const uint8_t status = i % 50 == 0 ? 0x40 : 0;
                if (indexed)
                    w.indexed3D(x, y, static_cast<int16_t>(i), status, static_cast<uint8_t>(i));
                else
                    w.true2D(x, y, status, static_cast<uint8_t>(i), 128,
                             static_cast<uint8_t>(frame));
            }
        }
        w.end(0);
        return w.bytes;
    }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path dir;
};

const BenchFiles& files() {
    static const BenchFiles instance;
    return instance;
}

int64_t readAll(const std::string& path) {
    std::vector<char> buffer(64 * 1024);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    int64_t total = 0;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        benchmark::DoNotOptimize(buffer.data());
        total += static_cast<int64_t>(got);
    }
    std::fclose(f);
    return total;
}

void BM_PageCacheRead_Ilda(benchmark::State& state) {
    const std::string& path = files().ilda;
    readAll(path);
    int64_t bytes = 0;
    for (auto _ : state)
        bytes += readAll(path);
    state.SetBytesProcessed(bytes);
}

void BM_TralvinLoad_Ilda(benchmark::State& state) {
    const std::string& path = files().ilda;
    const int64_t size = readAll(path);
    tralvin::IldaFrames frames;
    std::string error;
    for (auto _ : state) {
        if (!frames.openFile(path, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(frames.getFrameCount());
    }
    state.counters["frames"] = static_cast<double>(frames.getFrameCount());
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.SetBytesProcessed(size * state.iterations());
}

BENCHMARK(BM_PageCacheRead_Ilda)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TralvinLoad_Ilda)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
