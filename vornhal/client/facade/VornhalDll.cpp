// The exported C interface: plain functions over the global facade object,
// with the four name lists that hosts walk one entry per call.
#include "VornhalDll.h"

#include "GArray.h"
#include "HSVColor.h"
#include "LSocket.h"
#include "LVornhalDll.h"
#include "Pic.h"
#include "VornhalDllGlobals.h"
#include "XAStringForm.h"

#include <cstring>
#include <mutex>
#include <new>

// SetPicture reinterprets the host's point array as ein_punkt_typ records, so the two types must
// match in size.
static_assert(sizeof(VornhalDllPoint) == sizeof(ein_punkt_typ), "a point record is 8 bytes");
static_assert(sizeof(VornhalDllPointRGB) == 12, "a coloured point record is 12 bytes");
// The static buffers in SetPictureRGB use the exported limit, while Pic works with its own; this
// assertion keeps the two equal.
static_assert(VORNHALDLL_MAX_PICTURE_POINTS == Pic::kMaxFilePoints, "one picture limit");

namespace {

using Text = XAString<unsigned char>;
using TextItor = GArrayItor<Text>;

// The name lists, each with its walk; never destroyed, like dspdll.
VxNeverDestroyed<XAStringArray> phosvantix_dsp_array VX_INIT_PRIORITY(VX_INIT_FACADE);
// Each Get...Names call refills one array and restarts its iterator; each GetNext... call then
// moves that iterator on by one entry. The state lasts from one exported call to the next.
VxNeverDestroyed<TextItor> phosvantix_dsp_itor VX_INIT_PRIORITY(VX_INIT_FACADE);
VxNeverDestroyed<XAStringArray> animation_name_array VX_INIT_PRIORITY(VX_INIT_FACADE);
VxNeverDestroyed<TextItor> animation_name_itor VX_INIT_PRIORITY(VX_INIT_FACADE);
VxNeverDestroyed<XAStringArray> catalog_name_array VX_INIT_PRIORITY(VX_INIT_FACADE);
VxNeverDestroyed<TextItor> catalog_name_itor VX_INIT_PRIORITY(VX_INIT_FACADE);
VxNeverDestroyed<XAStringArray> picture_name_array VX_INIT_PRIORITY(VX_INIT_FACADE);
VxNeverDestroyed<TextItor> picture_name_itor VX_INIT_PRIORITY(VX_INIT_FACADE);

// 0x3F is 63. SetPictureRGB replaces these six bits of the host's control word and keeps the rest.
constexpr int kColourIndexMask = 0x3F; // bits 0-5 of a point's control word

unsigned char* host(char* text) {
    return reinterpret_cast<unsigned char*>(text);
}
const unsigned char* host(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}

// An argument the facade cannot be handed: "Client: Invalid Parameters!",
// nothing sent.
bool refuseInvalidParameters() {
    return dspdll.get().RefuseInvalidParameters();
}

void clearBuffer(char* buffer, int size) {
    // Only the first byte is written, leaving an empty string whenever there is room for one.
    if (buffer && size >= 1) buffer[0] = '\0';
}

// No exception reaches the host: a failed allocation is an error like any other.
template <class F> bool guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        try {
            dspdll.get().SetErrorOutOfMemory(); // takes the facade's lock
        } catch (...) {
        }
        return false;
    }
}

bool startList(XAStringArray& array, TextItor& itor, int kind, const unsigned char* catalog) {
    // The old list is dropped first, so a failed lookup leaves an empty array with an invalidated
    // walk. The next GetNext call then returns false and clears the buffer.
    array = XAStringArray();
    if (!dspdll.get().GetObjNames(kind, catalog, array)) {
        itor.Invalidate();
        return false;
    }
    itor.SetToStart(array);
    return true;
}

bool nextOfList(TextItor& itor, char* buffer, int size) {
    if (!itor) {
        clearBuffer(buffer, size);
        return false;
    }
    // The entry is copied before the iterator moves on.
    const Text text = *itor;
    ++itor;
    // An empty name answers false, but the iterator has already advanced, so a later call goes on
    // with the following entry.
    if (text.empty()) {
        clearBuffer(buffer, size);
        return false;
    }
    // With no usable buffer the entry is still consumed and true is returned.
    if (buffer && size >= 1) LVornhalDll::SetBufferNotNil(text, host(buffer), size);
    return true;
}

// Object kinds of GetObjNames.
constexpr int kCatalogs = 0;
constexpr int kPictures = 1;
constexpr int kAnimations = 2;

// The coloured-point conversion's buffers; hosts calling SetPictureRGB from
// two threads take turns on them.
std::mutex rgb_buffers_lock;

} // namespace

bool VornhalDll_Init() {
    return guarded([] { return dspdll.get().Init(); });
}

void VornhalDll_Shutdown() {
    guarded([] {
        // The lambda returns true only so that guarded has a bool to return; the result is
        // dropped.
        dspdll.get().Shutdown();
        return true;
    });
}

extern "C" {

bool VornhalDll_GetPhosvantixDSPs(void) {
    return guarded([] {
        *phosvantix_dsp_array = XAStringArray();
        LVornhalDll& dll = dspdll.get();
        // The discovery wait sleeps, so it runs before the lock is taken;
        // the snapshot walked is the one taken again under the lock.
        dll.FindDsps(true);
        dll.WalkNewSnapshot([](unsigned int address, const Text& name) {
            // Nameless controllers are left out. Each entry reads as the name followed by its
            // address text in parentheses, for example "Stage (…)".
            if (name.empty()) return;
            phosvantix_dsp_array->AddLast(name +
                                          xastring_form(" (%s)", InAddrAscii(address)).text());
        });
        phosvantix_dsp_itor->SetToStart(*phosvantix_dsp_array);
        // The host learns from the started walk whether there is anything to fetch.
        return phosvantix_dsp_itor->Valid();
    });
}

bool VornhalDll_GetNextPhosvantixDSP(char* text, int size) {
    return guarded([&] { return nextOfList(*phosvantix_dsp_itor, text, size); });
}

bool VornhalDll_Connect(const char* text, long timeout_ticks) {
    return guarded([&] {
        LVornhalDll& dll = dspdll.get();
        const Text name(host(text));
        unsigned int address = InAddrOf(name.text());
        // When the text does not parse into a nonzero address, it is looked up as a controller
        // name. If that also gives 0, ConnectDsp receives 0 and gives the answer.
        if (address == 0) address = dll.FindDsp(name);
        return dll.ConnectDsp(address, timeout_ticks);
    });
}

bool VornhalDll_GetLastError(char* text, int size) {
    return guarded([&] { return dspdll.get().GetLastError(host(text), size); });
}

bool VornhalDll_LoadBoot(const char* text, unsigned long value) {
    // The C interface takes the text first, while the facade takes the value first.
    return guarded([&] { return dspdll.get().LoadBoot(value, host(text)); });
}

bool VornhalDll_SetPicture(const char* catalog, const char* name, int count,
                           const VornhalDllPoint* points) {
    return guarded([&] {
        return dspdll.get().SetPic(host(catalog), host(name), count,
                                   reinterpret_cast<const ein_punkt_typ*>(points), nullptr, false);
    });
}

bool VornhalDll_SetPictureRGB(const char* catalog, const char* name, int count,
                              const VornhalDllPointRGB* records) {
    return guarded([&] {
        // The static buffers are shared by every call, which is why a mutex guards them; being
        // static also keeps these large arrays off the stack.
        static ein_punkt_typ points[VORNHALDLL_MAX_PICTURE_POINTS];
        static HSVColor hsv[VORNHALDLL_MAX_PICTURE_POINTS];
        LVornhalDll& dll = dspdll.get();
        // An oversized count is passed as -1 with no points, so SetPic refuses it without the
        // buffers being touched.
        if (count > VORNHALDLL_MAX_PICTURE_POINTS)
            return dll.SetPic(host(catalog), host(name), -1, nullptr, nullptr, false);
        // Without records the facade's own check answers.
        if (!records && count >= 1)
            return dll.SetPic(host(catalog), host(name), count, nullptr, nullptr, false);
        // The lock is held through the conversion and the SetPic call, so another thread cannot
        // overwrite the buffers before they are sent. Counts of 0 or below skip the loop.
        std::lock_guard<std::mutex> hold(rgb_buffers_lock);
        for (int i = 0; i < count; ++i) {
            const VornhalDllPointRGB& r = records[i];
            hsv[i].SetRGB(r.red, r.green, r.blue);
            // For example, a control word of 0xFFFF with colour index 5 gives (0xFFFF & ~0x3F) | 5
            // = 0xFFC5.
            points[i].control = static_cast<unsigned short>(
                (r.control & ~kColourIndexMask) | (hsv[i].GetDsp48Index() & kColourIndexMask));
            points[i].x = r.x;
            points[i].y = r.y;
            points[i].z = r.z;
        }
        return dll.SetPic(host(catalog), host(name), count, points, hsv, false);
    });
}

bool VornhalDll_SetGlobalValue(int index, double value) {
    // A single value is sent as the range index..index with a count of 1, through the double
    // conversion.
    return guarded([&] { return dspdll.get().SetGlobalValues(index, index, 1, &value, false); });
}

bool VornhalDll_GetGlobalValue(int index, double* value) {
    return guarded([&] {
        // A null out-pointer is refused before any command is sent.
        if (!value) return refuseInvalidParameters();
        int dropped = 0;
        return dspdll.get().QueryValue(host("GlobalValue"), index, 0, 0, 0, dropped, *value);
    });
}

bool VornhalDll_SetGlobalValues(int first, int count, const double* values) {
    return guarded([&] {
        // Any count, also 0 or below (then last is below first): only a last
        // index that is no int is refused.
        int last = 0;
        // first = 10 with count = 3 gives last = 12. count = 0 gives last = 9, which is passed on,
        // and the facade then sends no value array.
        if (!LVornhalDll::LastIndex(first, count, last)) return refuseInvalidParameters();
        return dspdll.get().SetGlobalValues(first, last, count, values, false);
    });
}

bool VornhalDll_GetGlobalValues(int first, int count, double* values) {
    return guarded([&] { return dspdll.get().GetGlobalValues(first, count, values); });
}

bool VornhalDll_SetFaderValues(int first, int count, const uint16_t* values) {
    return guarded([&] { return dspdll.get().SetFaderValues(first, count, values); });
}

bool VornhalDll_GetFaderValues(int first, int count, uint16_t* values) {
    return guarded([&] { return dspdll.get().GetFaderValues(first, count, values); });
}

bool VornhalDll_SetFaderButtons(int first, int count, const bool* states) {
    return guarded([&] { return dspdll.get().SetFaderButtons(first, count, states); });
}

bool VornhalDll_GetFaderButtons(int first, int count, bool* states) {
    return guarded([&] { return dspdll.get().GetFaderButtons(first, count, states); });
}

bool VornhalDll_SetSharedVars(int first, int count, const float* values) {
    return guarded([&] { return dspdll.get().SetSharedVars(first, count, values); });
}

bool VornhalDll_GetSharedVars(int first, int count, float* values) {
    return guarded([&] { return dspdll.get().GetSharedVars(first, count, values); });
}

bool VornhalDll_SetDmxOut(int first, int count, const unsigned char* values) {
    return guarded([&] { return dspdll.get().SetDmxOut(first, count, values); });
}

bool VornhalDll_SetGlobalText(const char* text1, const char* text2, const char* text3,
                              const char* text4, bool flag) {
    return guarded([&] {
        return dspdll.get().SetGlobalText(host(text1), host(text2), host(text3), host(text4), flag);
    });
}

bool VornhalDll_GetEntries(int bank, bool* used, int count) {
    return guarded([&] { return dspdll.get().QueryEntries(bank, used, count); });
}

bool VornhalDll_GetEntryName(int bank, int index, char* text, int size) {
    return guarded([&] {
        Text name;
        if (!dspdll.get().QueryEntryName(bank, index, name)) {
            // On failure the host's buffer holds an empty string, and the name is never copied.
            clearBuffer(text, size);
            return false;
        }
        if (text && size >= 1) LVornhalDll::SetBufferNotNil(name, host(text), size);
        return true;
    });
}

bool VornhalDll_GetAnimationNames(void) {
    return guarded([] {
        // Animations and catalogs are listed with no catalog; pictures are listed for the catalog
        // that is named.
        return startList(*animation_name_array, *animation_name_itor, kAnimations, nullptr);
    });
}

bool VornhalDll_GetNextAnimationName(char* text, int size) {
    return guarded([&] { return nextOfList(*animation_name_itor, text, size); });
}

bool VornhalDll_GetCatalogNames(void) {
    return guarded(
        [] { return startList(*catalog_name_array, *catalog_name_itor, kCatalogs, nullptr); });
}

bool VornhalDll_GetNextCatalogName(char* text, int size) {
    return guarded([&] { return nextOfList(*catalog_name_itor, text, size); });
}

bool VornhalDll_GetPictureNames(const char* catalog) {
    return guarded([&] {
        return startList(*picture_name_array, *picture_name_itor, kPictures, host(catalog));
    });
}

bool VornhalDll_GetNextPictureName(char* text, int size) {
    return guarded([&] { return nextOfList(*picture_name_itor, text, size); });
}

bool VornhalDll_Goto(int a, int b) {
    return guarded([&] { return dspdll.get().Goto(a, b); });
}

bool VornhalDll_RootMode(void) {
    // The fixed command goes through the facade's ExeCmd, which converts it to the controller code
    // page.
    return guarded([] { return dspdll.get().ExeCmd(host("ROOT")); });
}

bool VornhalDll_ExeCmd(const char* command) {
    return guarded([&] { return dspdll.get().ExeCmd(host(command)); });
}

} // extern "C"
