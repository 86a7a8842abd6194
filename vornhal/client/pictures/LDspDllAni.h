#pragma once
// An animation of the controller: a name and the pictures it plays, each
// named by its catalog and its picture name. Texts are in the controller
// code page while they travel and in Windows-1252 after ConvertDsp2Host.
//
// Archive form: version (0, 0), String name, Count n, then n times String
// catalog and String picture.

#include "AMem.h"
#include "GArray.h"
#include "LArchiveBase.h"
#include "XAString.h"

class LDspDllAniName {
  public:
    LDspDllAniName() = default;
    LDspDllAniName(const XAString<unsigned char>& catalog, const XAString<unsigned char>& picture);
    LDspDllAniName(const LDspDllAniName&) = default;
    LDspDllAniName& operator=(const LDspDllAniName&) = default;

    void Set(const XAString<unsigned char>& catalog, const XAString<unsigned char>& picture);
    void WriteObject(LArchiveBase& archive) const;
    void ReadObject(LArchiveBase& archive);
    void ConvertDsp2Host();
    void ConvertHost2Dsp();

    XAString<unsigned char> catalog;
    XAString<unsigned char> picture;
};

using LDspDllAniNameArray = GArray<LDspDllAniName, AMemB<LDspDllAniName>, AMem<LDspDllAniName>>;

class LDspDllAni {
  public:
    LDspDllAni() = default;

    void WriteObject(LArchiveBase& archive) const;
    void ReadObject(LArchiveBase& archive);
    // A new animation read from the archive; empty when the archive holds an
    // error afterwards.
    static AMem<LDspDllAni> ReadObjectA(LArchiveBase& archive);
    // The name, then every entry in order.
    void ConvertDsp2Host();
    void ConvertHost2Dsp();

    LDspDllAniNameArray entries;
    XAString<unsigned char> name;
};
