// The picture's archive object form (Pic::ReadObject), as the command
// replies carry it, over either archive. Invariants: a read that records an
// error gives no picture; a picture holds at most 32767 points; what reads
// writes and reads again to the same picture; memory grows with the data,
// except for the picture's own block, which a valid count may size.
#include "FuzzSupport.h"
#include "LibraryInput.h"
#include "Pic.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return -1;
    const fuzz::LibraryInput in(data, size);

    fuzz::AllocationWatch::start();
    AMem<Pic> pic;
    if (in.targetBits() & 1) {
        // The member form reads the body into a picture the caller made
        // (here at most 256 points): colours only where it has room.
        in.withArchive([&](LArchiveBase& a) {
            a.ReadVersionL(0);
            const int n = a.ReadCount();
            const bool colors = a.ReadBool();
            AMem<Pic> into =
                Pic::NewPicHSV(nullptr, std::clamp(n, 0, 256), colors, 0, nullptr, nullptr);
            FUZZ_CHECK(into);
            into->ReadObject(a, 0);
            FUZZ_CHECK(!into->HasColors() || colors);
        });
        fuzz::AllocationWatch::expectAtMost(LArchiveBase::kTextChunk + 4096, 8, in.size,
                                            "pic_object");
        return 0;
    }
    in.withArchive([&](LArchiveBase& a) {
        pic = Pic::ReadObject(a);
        FUZZ_CHECK(a.err.level < CError::kError || !pic);
    });
    fuzz::AllocationWatch::expectAtMost(LArchiveBase::kTextChunk + 4096, 8, in.size, "pic_object");
    if (!pic) return 0;
    FUZZ_CHECK(pic->count >= 0 && pic->count <= Pic::kMaxPoints);
    FUZZ_CHECK(std::strlen(reinterpret_cast<const char*>(pic->name)) <= Pic::kMaxNameLength);

    LArchiveXString<XAString<unsigned char>> out;
    FUZZ_CHECK(out.OpenForWrite(0));
    pic->WriteObject(out);
    out.Flush();
    LArchiveXString<XAString<unsigned char>> back(out.Data(), out.Size());
    AMem<Pic> again = Pic::ReadObject(back);
    FUZZ_CHECK(again && back.err.level == CError::kNone);
    const Pic& p = *pic;
    const Pic& q = *again;
    FUZZ_CHECK(p.count == q.count && p.HasColors() == q.HasColors());
    // The name is a C string: bytes after its first NUL are not written.
    FUZZ_CHECK(std::strncmp(reinterpret_cast<const char*>(p.name),
                            reinterpret_cast<const char*>(q.name), sizeof p.name) == 0);
    FUZZ_CHECK(p.extra == q.extra && p.flags == q.flags && p.reserved == q.reserved);
    FUZZ_CHECK(p.type_mask == q.type_mask && p.date == q.date && p.time == q.time);
    FUZZ_CHECK(std::memcmp(p.points(), q.points(), sizeof(ein_punkt_typ) * p.count) == 0);
    if (p.HasColors())
        FUZZ_CHECK(std::memcmp(p.colors(), q.colors(), sizeof(HSVColor) * p.count) == 0);
    return 0;
}
