// PIC files through Corvex: the operator loads the input as its file and
// cooks it; a second reader loads it directly and builds the geometry with
// repeats and raw points as well. Invariants: a failed load leaves no frame
// and no geometry; the one frame holds at most 32768 points; every index
// and attribute count handed to the host matches the points added; memory
// grows with the file, not with its counts.
#include "CheckedSOPOutput.h"
#include "Corvex.h"
#include "FuzzSupport.h"

namespace {
using corvex::Corvex;
using corvex::IldaFrame;
using corvex::IldaFrames;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile file("pic");
    static OP_NodeInfo node;
    static Corvex op(&node);
    static IldaFrames reader;
    file.write(data, size);

    fuzz::AllocationWatch::start();
    FileInputs inputs;
    inputs.path = file.path();
    inputs.scanrate = size % 2 ? Corvex::kMinScanrate : Corvex::kDefaultScanrate;
    op.pulsePressed("Reload", nullptr);
    CheckedSOPOutput cooked;
    op.execute(&cooked, &inputs, nullptr);
    const bool failed = infoChannel(op, 1) != 0.0f;
    FUZZ_CHECK(failed == (infoChannel(op, 0) == 0.0f));
    if (failed) FUZZ_CHECK(cooked.points == 0 && cooked.linePoints == 0);
    FUZZ_CHECK(cooked.points <= static_cast<int32_t>(IldaFrame::kMaxPoints));
    FUZZ_CHECK(cooked.linePoints <= cooked.points);

    std::string error;
    const bool loaded = reader.openFile(file.path(), error);
    FUZZ_CHECK(loaded == error.empty());
    FUZZ_CHECK(loaded == !failed);
    FUZZ_CHECK(reader.getFrameCount() == (loaded ? 1u : 0u));
    if (loaded) {
        const IldaFrame& frame = reader.getFrame(0);
        FUZZ_CHECK(frame.getNumberOfPoints() <= IldaFrame::kMaxPoints);
        FUZZ_CHECK(frame.getNumberOfPoints() == static_cast<uint32_t>(cooked.points));
        // Every point shown once per repeat, up to 8 times.
        CheckedSOPOutput repeated;
        corvex::ildaLineGeometry(&repeated, frame, inputs.scanrate, true, size % 3 == 0);
        FUZZ_CHECK(repeated.points >= cooked.points && repeated.points <= 8 * cooked.points);
        FUZZ_CHECK(repeated.attributes == (cooked.points > 0 ? 3 : 0));
    }
    reader.clear();
    fuzz::AllocationWatch::expectAtMost(64 * 1024, 64, size, "corvex_pic");
    return 0;
}
