#pragma once
// Byte routines used throughout the library in place of the C library's.
// Note the argument order: source first, then the count, then the
// destination. Counts below 1 do nothing.
#include <cstdint>

extern "C" {
// Copies n bytes; the areas may overlap. Nothing when either pointer is null.
void CopyBytes(const void* source, int32_t n, void* destination);
// Sets n bytes to the low 8 bits of value. Nothing for a null destination.
void FillBytes(int32_t value, int32_t n, void* destination);
// -1 when n < 1 or the n bytes are equal, else 0.
short CompareBytes(const void* a, int32_t n, const void* b);
}
