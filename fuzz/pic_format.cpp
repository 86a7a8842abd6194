// The PIC picture format reader of the library (Pic::Load) over either
// archive. Invariants: a load that records an error gives no picture; a
// picture holds at most 30000 points and colours only when they were asked
// for; what loads saves and loads again to the same picture; memory grows
// with the data, not with the counts in it.
#include "FuzzSupport.h"
#include "LibraryInput.h"
#include "Pic.h"

#include <cstring>

namespace {

void expectSamePicture(const Pic& a, const Pic& b) {
    FUZZ_CHECK(a.count == b.count);
    FUZZ_CHECK(a.HasColors() == b.HasColors());
    FUZZ_CHECK(a.extra == b.extra && a.type_mask == b.type_mask);
    FUZZ_CHECK(std::memcmp(a.points(), b.points(), sizeof(ein_punkt_typ) * a.count) == 0);
    // The colour record's unused byte is written as 0.
    for (int i = 0; a.HasColors() && i < a.count; ++i) {
        const HSVColor& x = a.colors()[i];
        const HSVColor& y = b.colors()[i];
        FUZZ_CHECK(x.hue == y.hue && x.saturation == y.saturation && x.value == y.value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return -1;
    const fuzz::LibraryInput in(data, size);
    const bool noColors = (in.targetBits() & 1) != 0;
    static const unsigned char kName[] = "FUZZ";

    fuzz::AllocationWatch::start();
    AMem<Pic> pic;
    in.withArchive([&](LArchiveBase& a) {
        pic = Pic::Load(a, kName, 1, 2, noColors);
        FUZZ_CHECK(a.err.level < CError::kError || !pic);
    });
    fuzz::AllocationWatch::expectAtMost(LArchiveBase::kTextChunk + 4096, 8, in.size, "pic_format");
    if (!pic) return 0;

    FUZZ_CHECK(pic->count >= 0 && pic->count <= Pic::kMaxFilePoints);
    FUZZ_CHECK(!noColors || !pic->HasColors());
    FUZZ_CHECK(std::strcmp(reinterpret_cast<const char*>(pic->name), "FUZZ") == 0);

    LArchiveXString<XAString<unsigned char>> out;
    FUZZ_CHECK(out.OpenForWrite(0));
    FUZZ_CHECK(pic->Save(out));
    out.Flush();
    LArchiveXString<XAString<unsigned char>> back(out.Data(), out.Size());
    AMem<Pic> again = Pic::Load(back, kName, 1, 2, false);
    FUZZ_CHECK(again && back.err.level == CError::kNone);
    expectSamePicture(*pic, *again);
    return 0;
}
