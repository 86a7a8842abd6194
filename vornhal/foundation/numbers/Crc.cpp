/*
 * Builds an MSB-first CRC-16 table and a reflected CRC-32 table at compile time, copies them into
 * the exported arrays, and runs byte-at-a-time table lookups over caller buffers. compute_crc32
 * wraps update_crc32 with the inversion before and after, so a running CRC-32 over several chunks
 * starts at 0xFFFFFFFF, passes each chunk through update_crc32, and XORs the result with
 * 0xFFFFFFFF at the end.
 */
#include "Crc.h"

namespace {

constexpr uint16_t kCrc16Poly = 0x1021;
constexpr uint32_t kCrc32Poly = 0xEDB88320u;
constexpr uint32_t kCrc32Init = 0xFFFFFFFFu;

struct Crc16Table {
    uint16_t v[256];
    // Entry i is the register after byte i, placed in the top 8 bits, is shifted through eight
    // polynomial steps: for i = 1, 0x0100 shifts seven times to 0x8000, and the eighth step gives
    // 0x1021. Because the loop runs in a constant expression, no table is built at run time.
    constexpr Crc16Table() : v() {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int k = 0; k < 8; ++k)
                c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ kCrc16Poly)
                                 : static_cast<uint16_t>(c << 1);
            v[i] = c;
        }
    }
};

struct Crc32Table {
    uint32_t v[256];
    // The reflected form drops bits at the low end and XORs in the polynomial whenever the dropped
    // bit was 1, so entry 0 stays 0.
    constexpr Crc32Table() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ kCrc32Poly : c >> 1;
            v[i] = c;
        }
    }
};

constexpr Crc16Table kCrc16;
constexpr Crc32Table kCrc32;

} // namespace

// The exported tables are filled at compile time from the generators above.
#define CRC_ROW(T, i)                                                                              \
    T.v[i], T.v[i + 1], T.v[i + 2], T.v[i + 3], T.v[i + 4], T.v[i + 5], T.v[i + 6], T.v[i + 7]
#define CRC_ROWS8(T, i)                                                                            \
    CRC_ROW(T, i), CRC_ROW(T, i + 8), CRC_ROW(T, i + 16), CRC_ROW(T, i + 24), CRC_ROW(T, i + 32),  \
        CRC_ROW(T, i + 40), CRC_ROW(T, i + 48), CRC_ROW(T, i + 56)
// Expands to 256 initializers in index order: four blocks of 64, each made of eight rows of eight,
// so the exported entry i equals v[i].
#define CRC_ALL(T) CRC_ROWS8(T, 0), CRC_ROWS8(T, 64), CRC_ROWS8(T, 128), CRC_ROWS8(T, 192)

extern const uint16_t crc16tab[256] = {CRC_ALL(kCrc16)};
extern const uint32_t crc32tab[256] = {CRC_ALL(kCrc32)};

uint16_t compute_crc16(const void* data, int length) {
    if (length < 1 || data == nullptr) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint16_t crc = 0;
    for (int i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ crc16tab[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

uint32_t update_crc32(uint32_t crc, const void* data, int length) {
    // Returning the register unchanged lets an empty chunk pass through a chain of calls.
    if (length < 1 || data == nullptr) return crc;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (int i = 0; i < length; ++i)
        crc = (crc >> 8) ^ crc32tab[(crc ^ p[i]) & 0xFF];
    return crc;
}

uint32_t compute_crc32(const void* data, int length) {
    if (length < 1 || data == nullptr) return 0;
    return update_crc32(kCrc32Init, data, length) ^ kCrc32Init;
}
