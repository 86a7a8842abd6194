#pragma once
// Cyclic redundancy checks of the library.

#include <cstdint>

// CRC-16 table, polynomial 0x1021, most significant bit first.
extern const uint16_t crc16tab[256];
// Reflected CRC-32 table, polynomial 0xEDB88320.
extern const uint32_t crc32tab[256];

// CRC-16/XMODEM: initial value 0, no reflection, no final XOR; 0 for a length
// below 1 or null data.
uint16_t compute_crc16(const void* data, int length);
// CRC-32 as in zlib: reflected, initial value and final XOR 0xFFFFFFFF; 0 for
// a length below 1 or null data.
uint32_t compute_crc32(const void* data, int length);
// The bare table steps over the bytes, without inversion before or after; the
// register unchanged for a length below 1 or null data.
uint32_t update_crc32(uint32_t crc, const void* data, int length);
