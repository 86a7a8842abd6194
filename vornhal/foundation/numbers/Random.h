#pragma once
// The library's pseudo-random generator, seeds, and random bytes and texts.
// Not for keys or anything secret: the sequence is fixed until put_seed.
//
// One step: j += 9699689; i = rotl32(low 32 bits of i, 13) * 223092871 + j;
// the value is i & 0x7FFFFFFF. The library state starts at i = j = 0, so every
// process draws the same sequence (first value 9699689).

#include <cstdint>

template <class T> class XAString;

// Next value of the library generator, 0..0x7FFFFFFF.
long rnd();
// Next value modulo n (0..n-1); 0 without a step for n below 1.
long rnd(long n);
// The same step on state held by the caller.
long rnd(long n, uint64_t& i, uint64_t& j);

// Restarts a sequence: i = seed, j = 0.
void put_seed(long seed);
void put_seed(long seed, uint64_t& i, uint64_t& j);

// ((packed date << 16) | time of day) ^ CurrentTime() ^ a counter raised at
// each call.
long generate_random_seed();
// Fills count bytes from the generator started at idea_encrypt_to_long(seed);
// returns the final generator word.
long generate_random_bytes(int count, void* buffer, long seed);
long generate_random_bytes(int count, void* buffer);
// A text of length non-zero random bytes; empty for a length below 1 or when
// no memory is left.
XAString<unsigned char> generate_random_string(int length);
