// The ILDA standard's default colour palette for indexed-colour sections.
#pragma once

#include "FileImportVariant.h"

namespace FILEIMPORT_NS {

struct PaletteEntry {
    unsigned char r, g, b;
};

constexpr int kIldaDefaultPaletteSize = 64;
extern const PaletteEntry ildaDefaultPalette[kIldaDefaultPaletteSize];

} // namespace FILEIMPORT_NS
