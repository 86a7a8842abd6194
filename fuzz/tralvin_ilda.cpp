// ILDA files through Tralvin: the operator loads the input as its file,
// cooks frame 0 and a few more, and a second reader loads it directly.
// Invariants: a failed load leaves no frame and no geometry; a frame holds
// at most 32768 points and the operator draws exactly those; every index it
// hands the host names a point it added; memory grows with the file, not
// with its counts.
#include "CheckedSOPOutput.h"
#include "FuzzSupport.h"
#include "Tralvin.h"

namespace {
using tralvin::IldaFrame;
using tralvin::IldaFrames;
using tralvin::Tralvin;

constexpr int kFramesCooked = 4;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile file("ilda");
    static OP_NodeInfo node;
    static Tralvin op(&node);
    static IldaFrames reader;
    file.write(data, size);

    fuzz::AllocationWatch::start();
    FileInputs inputs;
    inputs.path = file.path();
    op.pulsePressed("Reload", nullptr);
    size_t frames = 0;
    bool failed = false;
    for (int f = 0; f < kFramesCooked; ++f) {
        inputs.frame = f;
        inputs.raw = (f & 1) != 0;
        CheckedSOPOutput out;
        op.execute(&out, &inputs, nullptr);
        if (f == 0) {
            failed = infoChannel(op, 1) != 0.0f;
            frames = static_cast<size_t>(infoChannel(op, 2));
            FUZZ_CHECK(failed == (infoChannel(op, 0) == 0.0f));
        }
        if (failed) FUZZ_CHECK(frames == 0 && out.points == 0 && out.linePoints == 0);
        if (static_cast<size_t>(f) >= frames) FUZZ_CHECK(out.points == 0);
        FUZZ_CHECK(out.points <= static_cast<int32_t>(IldaFrame::kMaxPoints));
        FUZZ_CHECK(out.linePoints <= out.points);
        if (static_cast<size_t>(f) + 1 >= frames) break;
    }

    std::string error;
    const bool loaded = reader.openFile(file.path(), error);
    FUZZ_CHECK(loaded == error.empty());
    FUZZ_CHECK(loaded == !failed);
    FUZZ_CHECK(reader.getFrameCount() == frames);
    if (!loaded) FUZZ_CHECK(reader.getFrameCount() == 0);
    for (size_t i = 0; i < reader.getFrameCount(); ++i)
        FUZZ_CHECK(reader.getFrame(i).getNumberOfPoints() <= IldaFrame::kMaxPoints);
    reader.clear();
    fuzz::AllocationWatch::expectAtMost(64 * 1024, 16, size, "tralvin_ilda");
    return 0;
}
