/*
 * Writes and reads an animation in its archive form: version, name, then the entries as a count
 * and each entry's catalog and picture strings. Reading stops at the first recorded archive error,
 * so a broken connection does not make every later field wait a full timeout. ReadObjectA wraps
 * ReadObject in a fresh allocation and hands back nothing on failure. The Convert methods rewrite
 * every text between the controller code page and the host code page.
 */
#include "LDspDllAni.h"

#include "ArchiveArray.h"

#include <climits>

namespace {
constexpr int kVersion = 0;
constexpr int kCompatibility = 0;
constexpr int kWhole = INT_MAX; // texts are read whole
} // namespace

LDspDllAniName::LDspDllAniName(const XAString<unsigned char>& catalog_,
                               const XAString<unsigned char>& picture_)
    : catalog(catalog_), picture(picture_) {}

void LDspDllAniName::Set(const XAString<unsigned char>& catalog_,
                         const XAString<unsigned char>& picture_) {
    catalog = catalog_;
    picture = picture_;
}

void LDspDllAniName::WriteObject(LArchiveBase& archive) const {
    archive.WriteString(catalog);
    archive.WriteString(picture);
}

void LDspDllAniName::ReadObject(LArchiveBase& archive) {
    archive.ReadString(catalog, kWhole);
    // After a failure a further read would wait a full timeout again.
    if (archive.err.level < CError::kError) archive.ReadString(picture, kWhole);
}

void LDspDllAniName::ConvertDsp2Host() {
    catalog = catalog.ConvertDsp2Ansi();
    picture = picture.ConvertDsp2Ansi();
}

void LDspDllAniName::ConvertHost2Dsp() {
    catalog = catalog.ConvertAnsi2Dsp();
    picture = picture.ConvertAnsi2Dsp();
}

void LDspDllAni::WriteObject(LArchiveBase& archive) const {
    archive.WriteVersion(kVersion, kCompatibility);
    archive.WriteString(name);
    WriteArrayO(archive, entries);
}

void LDspDllAni::ReadObject(LArchiveBase& archive) {
    archive.ReadVersionL(kVersion, kCompatibility);
    // A failed version check leaves name and entries as they were.
    if (archive.err.level >= CError::kError) return;
    archive.ReadString(name, kWhole);
    // ReadArrayO empties entries first, then grows them element by element as the data arrives.
    if (archive.err.level < CError::kError) ReadArrayO(archive, entries);
}

AMem<LDspDllAni> LDspDllAni::ReadObjectA(LArchiveBase& archive) {
    AMem<LDspDllAni> ani = AMem<LDspDllAni>::New();
    if (!ani) {
        archive.err.SetErrOutOfMemory();
        return ani;
    }
    ani->ReadObject(archive);
    // A partly read animation is dropped; the reason stays in archive.err for the caller.
    if (archive.err.level >= CError::kError) return AMem<LDspDllAni>();
    return ani;
}

void LDspDllAni::ConvertDsp2Host() {
    name = name.ConvertDsp2Ansi();
    // Each entry converts both its catalog and its picture name.
    for (int i = 0; i < entries.count(); ++i)
        entries[i].ConvertDsp2Host();
}

void LDspDllAni::ConvertHost2Dsp() {
    name = name.ConvertAnsi2Dsp();
    for (int i = 0; i < entries.count(); ++i)
        entries[i].ConvertHost2Dsp();
}
