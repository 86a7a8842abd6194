// lt_make_samples DIR: writes DIR/sample.pic and DIR/sample.ild, small
// picture files for Corvex and Tralvin to show.
#include "SampleFiles.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {
// Truncation makes a rerun replace the old file. The stream's state after close reflects an open,
// write or close failure, so one check covers all three.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "lt_make_samples: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}
} // namespace

int main(int argc, char** argv) {
    // Exit status 2 marks a usage error, apart from 1 for a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The && skips writing sample.ild once sample.pic fails.
    const bool ok = writeFile(dir + "/sample.pic", fileimport_test::samplePic()) &&
                    writeFile(dir + "/sample.ild", fileimport_test::sampleIlda());
    return ok ? 0 : 1;
}
