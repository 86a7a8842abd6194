#include "ArchiveArrayS.h"

#include "ArchiveArray.h"
#include "ReplyReader.h"

void WriteArrayS(LArchiveBase& archive, const XAStringArray& array) {
    const int n = array.first() ? array.count() : 0;
    archive.WriteCount(n < 1 ? 0 : n);
    for (int i = 0; i < n; ++i)
        archive.WriteString(array[i]);
}

void ReadArrayS(LArchiveBase& archive, XAStringArray& array) {
    ReplyReader in(archive);
    const int n = in.Count();
    array.size_to(0);
    const int64_t savedReserve = array.reserve();
    bool outOfMemory = false;
    XAString<unsigned char> text;
    for (int i = 0; i < n && in.Live(); ++i) {
        in.String(text);
        if (!in.Live() || outOfMemory) continue;
        if (!AppendArrived(array, text, n)) {
            outOfMemory = true;
            array.size_to(0);
        }
    }
    array.set_reserve(savedReserve);
    // Recorded only now: the strings after the failure are still read, so
    // the archive stays in step with the reply.
    if (outOfMemory) archive.err.SetErr(kHArrayOutOfMemory, 0);
}
