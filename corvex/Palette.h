// Colours of PIC picture points: the controller's default 6-bit palette and
// the conversion of its HSV colour records to RGB.
#pragma once

#include "FileImportVariant.h"

namespace FILEIMPORT_NS {

struct PaletteEntry {
    unsigned char r, g, b;
};

// Colour of a point without colour chunk, by control-word bits 0-5.
extern const PaletteEntry phosvantixDefaultPalette[64];

// Hue 0..239 (239 and above wrap to red), saturation and value 0..255.
void HsvToRgb(unsigned char h, unsigned char s, unsigned char v, unsigned char& r, unsigned char& g,
              unsigned char& b);

} // namespace FILEIMPORT_NS
