// A small ILDA section writer for the tests, the sample generator and the
// benchmark. It writes what it is told, including malformed sections, and
// knows nothing of the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fileimport_test {

class IldaWriter {
  public:
    // A 32-byte section header. name and company fill their 8-byte fields,
    // padded with NUL (a text of 8 characters or more leaves no NUL).
    IldaWriter& header(uint32_t format, uint16_t records, const std::string& name = "",
                       const std::string& company = "", uint16_t frameNumber = 0,
                       uint16_t totalFrames = 0, uint8_t projector = 0) {
        text("ILDA", 4).u32(format).text(name, 8).text(company, 8);
        return u16(records).u16(frameNumber).u16(totalFrames).u8(projector).u8(0);
    }
    // The end-of-file section: a header with no records.
    IldaWriter& end(uint32_t format = 0, const std::string& name = "",
                    const std::string& company = "") {
        return header(format, 0, name, company);
    }

    // Records; status bit 6 blanks the point, bit 7 marks the last one.
    IldaWriter& indexed3D(int16_t x, int16_t y, int16_t z, uint8_t status, uint8_t colour) {
        return i16(x).i16(y).i16(z).u8(status).u8(colour);
    }
    IldaWriter& indexed2D(int16_t x, int16_t y, uint8_t status, uint8_t colour) {
        return i16(x).i16(y).u8(status).u8(colour);
    }
    // True-colour records store blue, green, red.
    IldaWriter& true3D(int16_t x, int16_t y, int16_t z, uint8_t status, uint8_t r, uint8_t g,
                       uint8_t b) {
        return i16(x).i16(y).i16(z).u8(status).u8(b).u8(g).u8(r);
    }
    IldaWriter& true2D(int16_t x, int16_t y, uint8_t status, uint8_t r, uint8_t g, uint8_t b) {
        return i16(x).i16(y).u8(status).u8(b).u8(g).u8(r);
    }
    IldaWriter& paletteEntry(uint8_t r, uint8_t g, uint8_t b) { return u8(r).u8(g).u8(b); }

    IldaWriter& text(const std::string& s, size_t field) {
        for (size_t i = 0; i < field; ++i)
            u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    IldaWriter& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    IldaWriter& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    IldaWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    IldaWriter& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }

    std::vector<uint8_t> bytes;
};

} // namespace fileimport_test
