// The animation object (LDspDllAni::ReadObjectA) over either archive.
// Invariants: a read that records an error gives no animation; the entry
// array grows with the entries that arrived, never with the count in front
// of them; what reads writes and reads again to the same animation.
#include "FuzzSupport.h"
#include "LDspDllAni.h"
#include "LibraryInput.h"

namespace {
bool same(const XAString<unsigned char>& a, const XAString<unsigned char>& b) {
    return a.length() == b.length() &&
           (a.length() == 0 || std::memcmp(a.text(), b.text(), a.length()) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return -1;
    const fuzz::LibraryInput in(data, size);

    fuzz::AllocationWatch::start();
    AMem<LDspDllAni> ani;
    in.withArchive([&](LArchiveBase& a) {
        ani = LDspDllAni::ReadObjectA(a);
        FUZZ_CHECK(a.err.level < CError::kError || !ani);
    });
    // Each entry takes at least two bytes (two empty strings).
    fuzz::AllocationWatch::expectAtMost(LArchiveBase::kTextChunk + 4096, 64, in.size, "animation");
    if (!ani) return 0;
    FUZZ_CHECK(ani->entries.count() >= 0 &&
               static_cast<size_t>(ani->entries.count()) <= in.size / 2);

    LArchiveXString<XAString<unsigned char>> out;
    FUZZ_CHECK(out.OpenForWrite(0));
    ani->WriteObject(out);
    out.Flush();
    LArchiveXString<XAString<unsigned char>> back(out.Data(), out.Size());
    AMem<LDspDllAni> again = LDspDllAni::ReadObjectA(back);
    FUZZ_CHECK(again && back.err.level == CError::kNone);
    FUZZ_CHECK(same(ani->name, again->name));
    FUZZ_CHECK(ani->entries.count() == again->entries.count());
    for (int i = 0; i < ani->entries.count(); ++i) {
        FUZZ_CHECK(same(ani->entries[i].catalog, again->entries[i].catalog));
        FUZZ_CHECK(same(ani->entries[i].picture, again->entries[i].picture));
    }
    ani->ConvertDsp2Host();
    return 0;
}
