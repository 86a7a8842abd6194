// Facade operations on pictures, animations and object names. Most of them
// do not refuse work after shutdown: the client has no session left then
// and answers for itself. Texts cross in host text and travel in the
// controller code page.

#include "LVornhalDll.h"

#include "LDspDllAni.h"
#include "Pic.h"

#include <cstring>
#include <set>
#include <vector>

namespace {

// Lets a string literal go to SetErrorText, which takes controller-style unsigned bytes.
const unsigned char* u8(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}

// A null pointer and a text whose first byte is nul both count as empty.
bool empty_text(const unsigned char* text) {
    return !text || !*text;
}

// Orders picture handles by name through xstring_cmp_smart, the order the fetched pictures are
// handed back in.
bool CompareStringSmartLt_PicA(const AMem<Pic>& a, const AMem<Pic>& b) {
    return xstring_cmp_smart(a->name, b->name) < 0;
}

// The animation name is a Text, so its bytes are compared through text().
bool CompareStringSmartLt_LDspDllAniA(const AMem<LDspDllAni>& a, const AMem<LDspDllAni>& b) {
    return xstring_cmp_smart(a->name.text(), b->name.text()) < 0;
}

// Fetched pictures and animations reach the caller in host text, in name order.
template <class T, class Less> void to_host_in_name_order(GArray<AMem<T>>& items, Less less) {
    // Without this return an empty list would reach QSort with a right bound of -1.
    if (items.count() == 0) return;
    // A null handle is skipped here; only the held items get their names converted.
    for (int i = 0; i < items.count(); ++i)
        if (items[i]) items[i]->ConvertDsp2Host();
    AMem<T> temp;
    // The sort runs after the conversion, so the order follows the host-text names the caller
    // sees.
    QSort(items.first(), temp, 0, items.count() - 1, less);
}

} // namespace

// Opens the frame without the shutdown check: after shutdown the client reports the missing
// session itself.
bool LVornhalDll::GetObjNames(int kind, const unsigned char* catalog, XAStringArray& names) {
    OperationScope scope(*this);
    const Text dsp_catalog = Host2Dsp(catalog);
    if (!scope.Take(client.CmdGetObjNames(kind, dsp_catalog.text(), names))) {
        names.size_to(0);
        return false;
    }
    // ConvertDsp2Host records its own error on failure, so no Take is needed here.
    if (!ConvertDsp2Host(names)) return false;
    QSortSmartLt(names);
    return true;
}

// As GetObjNames, but fetched pictures are converted to host text and sorted by name only on
// success.
bool LVornhalDll::GetPics(const unsigned char* catalog, const unsigned char* name, PicArray& pics) {
    OperationScope scope(*this);
    const Text dsp_catalog = Host2Dsp(catalog);
    const Text dsp_name = Host2Dsp(name);
    if (!scope.Take(client.CmdGetPics(dsp_catalog.text(), dsp_name.text(), pics))) {
        pics.size_to(0);
        return false;
    }
    to_host_in_name_order(pics, CompareStringSmartLt_PicA);
    return true;
}

// GetPics opens a second OperationScope inside this one, and its Take sets the last error that a
// failure here leaves behind.
bool LVornhalDll::GetPic(const unsigned char* catalog, const unsigned char* name, AMem<Pic>& pic) {
    OperationScope scope(*this);
    // Cleared first, so every failure path leaves pic empty.
    pic = AMem<Pic>();
    const Text host_catalog(catalog);
    // The scope has just cleared the last error, so this message is recorded; SetErrorForm answers
    // false.
    if (empty_text(name)) return SetErrorForm("GetPic(%s): pic not specified!", host_catalog);
    PicArray found;
    if (!GetPics(catalog, name, found)) return false;
    // Both zero and several matches fail; two pictures found for the name give "GetPic(cat\name)
    // failed!".
    if (found.count() != 1) return SetErrorForm("GetPic(%s\\%s) failed!", host_catalog, Text(name));
    pic = found[0];
    return true;
}

bool LVornhalDll::GetAnis(const unsigned char* name, AniArray& anis) {
    OperationScope scope(*this);
    const Text dsp_name = Host2Dsp(name);
    if (!scope.Take(client.CmdGetAnis(dsp_name.text(), anis))) {
        anis.size_to(0);
        return false;
    }
    to_host_in_name_order(anis, CompareStringSmartLt_LDspDllAniA);
    return true;
}

// Same shape as GetPic: ani is emptied first, an empty name is refused before any command, and
// more than one match fails.
bool LVornhalDll::GetAni(const unsigned char* name, AMem<LDspDllAni>& ani) {
    OperationScope scope(*this);
    ani = AMem<LDspDllAni>();
    if (empty_text(name)) return SetErrorText(u8("GetAni(), name not specified!"));
    AniArray found;
    if (!GetAnis(name, found)) return false;
    if (found.count() != 1) return SetErrorForm("GetAni(%s) failed!", Text(name));
    ani = found[0];
    return true;
}

// One of the two picture operations that refuse work after shutdown.
bool LVornhalDll::SetAni(const LDspDllAni& ani) {
    OperationScope scope(*this);
    if (scope.Refused()) return false;
    XAStringArray host_catalogs;
    XAStringArray host_pictures;
    const int n = ani.entries.count();
    // Both lists get one slot per entry, so catalog i and picture i stay paired when sent.
    if (n > 0 && (!host_catalogs.size_to(n) || !host_pictures.size_to(n)))
        return SetErrorOutOfMemory();
    for (int i = 0; i < n; ++i) {
        host_catalogs[i] = ani.entries[i].catalog;
        host_pictures[i] = ani.entries[i].picture;
    }
    XAStringArray catalogs;
    XAStringArray pictures;
    // Host2DspList records "Client: Out of memory!" itself, so false is passed straight on.
    if (!Host2DspList(host_catalogs, catalogs) || !Host2DspList(host_pictures, pictures))
        return false;
    const Text dsp_name = Host2Dsp(ani.name);
    // An empty single catalog plus a catalog list means that each picture names its own catalog.
    return scope.Take(client.CmdLoadAni(dsp_name.text(), XEmptyString, &catalogs, pictures));
}

bool LVornhalDll::LoadAni(const unsigned char* name, const unsigned char* catalog,
                          const XAStringArray& pictures) {
    OperationScope scope(*this);
    if (scope.Refused()) return false;
    XAStringArray dsp_pictures;
    if (!Host2DspList(pictures, dsp_pictures)) return false;
    const Text dsp_name = Host2Dsp(name);
    const Text dsp_catalog = Host2Dsp(catalog);
    // One catalog for all pictures: no catalog list is passed.
    return scope.Take(
        client.CmdLoadAni(dsp_name.text(), dsp_catalog.text(), nullptr, dsp_pictures));
}

bool LVornhalDll::LoadAni(const unsigned char* name, const XAStringArray& catalogs,
                          const XAStringArray& pictures) {
    OperationScope scope(*this);
    if (scope.Refused()) return false;
    XAStringArray dsp_catalogs;
    XAStringArray dsp_pictures;
    if (!Host2DspList(catalogs, dsp_catalogs) || !Host2DspList(pictures, dsp_pictures))
        return false;
    const Text dsp_name = Host2Dsp(name);
    return scope.Take(
        client.CmdLoadAni(dsp_name.text(), XEmptyString, &dsp_catalogs, dsp_pictures));
}

bool LVornhalDll::SetPics(const unsigned char* catalog, const unsigned char* name,
                          const AMem<Pic>* pics, int n, bool no_wait) {
    OperationScope scope(*this);
    // A null array is accepted only together with n of 0 or less.
    if (n > 0 && !pics) return SetErrorInvalidParameters();
    for (int i = 0; i < n; ++i)
        if (!pics[i]) return SetErrorInvalidParameters();

    // The caller's pictures travel with their names in the controller code
    // page and get their own name bytes back afterwards, so a name that does
    // not survive the round trip is not changed. A picture given twice is
    // converted and restored once.
    struct Saved {
        Pic* pic;
        unsigned char name[Pic::kMaxNameLength + 1];
    };
    std::vector<Saved> saved;
    std::set<Pic*> seen;
    for (int i = 0; i < n; ++i) {
        Pic* p = pics[i].get();
        // A second conversion of the same picture would convert bytes already in the controller
        // code page, and its saved copy would hold those instead of the caller's.
        if (!seen.insert(p).second) continue;
        Saved s;
        s.pic = p;
        // The whole fixed name buffer, nul included, is saved, so the restore brings back the
        // exact bytes.
        std::memcpy(s.name, p->name, sizeof s.name);
        saved.push_back(s);
        p->ConvertHost2Dsp();
    }
    const Text dsp_catalog = Host2Dsp(catalog);
    const Text dsp_name = Host2Dsp(name);
    // The error is kept while the names are restored, so the restore also happens when the command
    // fails.
    const CError e = client.CmdSetPics(dsp_catalog.text(), dsp_name.text(), pics, n, no_wait);
    for (const Saved& s : saved)
        std::memcpy(s.pic->name, s.name, sizeof s.name);
    return scope.Take(e);
}

bool LVornhalDll::SetPics(const unsigned char* catalog, const AMem<Pic>* pics, int n,
                          bool no_wait) {
    // With a null name, each picture's own name is used.
    return SetPics(catalog, nullptr, pics, n, no_wait);
}

bool LVornhalDll::SetPics(const unsigned char* catalog, const PicArray& pics, bool no_wait) {
    return SetPics(catalog, nullptr, pics.first(), pics.count(), no_wait);
}

bool LVornhalDll::SetPic(const unsigned char* catalog, const AMem<Pic>& pic, bool no_wait) {
    return SetPics(catalog, nullptr, &pic, 1, no_wait);
}

bool LVornhalDll::SetPic(const unsigned char* catalog, const unsigned char* name,
                         const AMem<Pic>& pic, bool no_wait) {
    return SetPics(catalog, name, &pic, 1, no_wait);
}

bool LVornhalDll::SetPic(const unsigned char* catalog, const unsigned char* name, int n,
                         const ein_punkt_typ* points, const HSVColor* colors, bool no_wait) {
    // The checks keep an error of an earlier operation that nobody read:
    // they neither auto-init nor clear the last error.
    const char* fault = nullptr;
    // The first fault wins: an empty catalog together with n of 0 reports only the catalog.
    if (empty_text(catalog))
        fault = "Catalog name must not be empty!";
    else if (empty_text(name))
        fault = "Picture name must not be empty!";
    else if (n < 1 || n > Pic::kMaxFilePoints)
        fault = "Invalid number of points!";
    else if (!points)
        fault = "Point array not specified!";
    if (fault) {
        // The lock is held only while the message is recorded; nothing is sent.
        SemLock hold(lock);
        return SetErrorText(u8(fault));
    }
    unsigned int mask = 0;
    for (int i = 0; i < n; ++i)
        mask |= 1u << (points[i].control >> PIC_CTRL_TYPE_SHIFT);
    // The name travels inside the picture.
    AMem<Pic> pic = Pic::NewPicHSV(name, n, colors != nullptr, mask, points, colors);
    if (!pic) {
        SemLock hold(lock);
        return SetErrorText(u8("Cannot create picture!"));
    }
    // SetPics opens the full frame, so its own errors start from a cleared last error.
    return SetPics(catalog, nullptr, &pic, 1, no_wait);
}

bool LVornhalDll::DeletePics(const unsigned char* catalog, const unsigned char* name,
                             const Text* names, int n, bool flag1, bool flag2) {
    OperationScope scope(*this);
    XAStringArray dsp_names;
    // With n below 1 the names pointer goes through as given (null from the short forms) and no
    // list is built.
    if (n >= 1 && !Host2DspList(names, n, dsp_names)) return false;
    const Text dsp_catalog = Host2Dsp(catalog);
    const Text dsp_name = Host2Dsp(name);
    return scope.Take(client.CmdDeletePics(dsp_catalog.text(), dsp_name.text(),
                                           n >= 1 ? dsp_names.first() : names, n, flag1, flag2));
}

bool LVornhalDll::DeletePic(const unsigned char* catalog, const unsigned char* name, bool flag1,
                            bool flag2) {
    // Only the lock is taken, with no auto-init and no clearing of the last error, before
    // refusing.
    if (empty_text(catalog) || empty_text(name)) {
        SemLock hold(lock);
        return SetErrorInvalidParameters();
    }
    return DeletePics(catalog, name, nullptr, 0, flag1, flag2);
}

bool LVornhalDll::DeletePics(const unsigned char* catalog, const Text* names, int n, bool flag1,
                             bool flag2) {
    // A list delete needs a catalog, a names array and at least one name.
    if (empty_text(catalog) || !names || n < 1) {
        SemLock hold(lock);
        return SetErrorInvalidParameters();
    }
    return DeletePics(catalog, nullptr, names, n, flag1, flag2);
}

bool LVornhalDll::DeleteCat(const unsigned char* catalog, bool flag1, bool flag2) {
    if (empty_text(catalog)) {
        SemLock hold(lock);
        return SetErrorInvalidParameters();
    }
    // A catalog with neither a name nor names addresses the whole catalog.
    return DeletePics(catalog, nullptr, nullptr, 0, flag1, flag2);
}

bool LVornhalDll::DeleteAllPics(bool flag1, bool flag2) {
    // No catalog, name or names at all: the client's delete covers every picture.
    return DeletePics(nullptr, nullptr, nullptr, 0, flag1, flag2);
}

bool LVornhalDll::WriteFile(const unsigned char* path, bool flag, const Text& data) {
    OperationScope scope(*this);
    // Only the path is converted; data goes through as raw bytes.
    const Text dsp_path = Host2Dsp(path);
    return scope.Take(client.CmdWriteFile(dsp_path.text(), flag, data));
}

bool LVornhalDll::CopyFileFromPcToDsp(const unsigned char*, const unsigned char*, void*,
                                      void (*)(void*, int)) {
    return false;
}
