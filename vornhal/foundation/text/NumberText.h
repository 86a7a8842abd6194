#pragma once
// Number-to-text routines of the library's formatter. Each writes a terminated
// text into a caller's buffer of at least 256 bytes and returns that buffer.
// Field widths are clamped so that a text never exceeds 255 characters; a
// field width means the text is right-aligned in that many characters.

// The value in a field of width characters: digits from the right, then '-'
// (negative) or a blank, then blanks. Digits that do not fit are lost from the
// left, and the sign when it does not fit.
char* longtostr(char* buffer, long value, int width);

// Exactly width upper-case hexadecimal digits of the value's low 4 x width bits.
char* longtohex(char* buffer, long value, int width);

// Fixed-point text; a maxlen below 1 sets no length limit. NaN and infinities
// give "NaN" and "Inf" (with the sign position of a number); magnitudes whose
// integer part does not fit 64 bits give the exponent form.
char* floattostr(char* buffer, float value, int width, int decimals, int maxlen);
char* doubletostr(char* buffer, double value, int width, int decimals, int maxlen);

// Exponent form: sign position, one digit, '.', digits fraction digits, 'E',
// the exponent's sign and two (float) or three (double) exponent digits.
// Float takes 1 to 5 digits (else 5), double 1 to 14 (else 14).
char* floattostrexp(char* buffer, float value, int digits);
char* doubletostrexp(char* buffer, double value, int digits);

// Shortest natural text with about 6 (float) or 15 (double) significant digits.
char* floattostrunf(char* buffer, float value);
char* doubletostrunf(char* buffer, double value);
