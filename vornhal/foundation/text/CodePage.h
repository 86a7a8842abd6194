#pragma once
// The controller's 8-bit code page (IBM code page 850 with a few codes of its
// own), its conversions to and from Windows-1252 ("ANSI") and UTF-16, and the
// case tables used by every case-insensitive comparison of the library.
//
// Byte texts are terminated by 0 and converted one output character per
// input character. The pair 01 01 opens and 01 02 closes a raw section,
// which the ANSI conversions pass unchanged, markers included.

#include <atomic>

template <class T> class XAString;

// Constant: ANSI code of each controller code, 0 where there is none.
extern const unsigned char tab_ansi_from_dsp[256];
// Built by init_ansi2dsp.
extern unsigned char tab_dsp_from_ansi[256];
extern unsigned short tab_unicode_from_ansi[256];
extern unsigned short tab_unicode_from_dsp[256];
extern std::atomic<bool> init_ansi2dsp_done;

// Built by init_strings: upper and lower case of each controller code.
// Index them directly once init_strings_done is set (call init_strings
// otherwise).
extern unsigned char cvt_to_upper[256];
extern unsigned char cvt_to_lower[256];
extern std::atomic<bool> init_strings_done;

// Constant: sorted UTF-16 case pairs, key first.
extern const unsigned short wtoupper_tab[688][2];
extern const unsigned short wtolower_tab[688][2];

void init_ansi2dsp();
void init_strings();

// Source and destination may be the same buffer.
void Ansi2Dsp(unsigned char const* source, unsigned char* destination);
void Dsp2Ansi(unsigned char const* source, unsigned char* destination);

unsigned char Unicode2Dsp(unsigned short unit);
void Unicode2Dsp(unsigned short const* source, unsigned char* destination,
                 unsigned char replacement = 0x20);
void Unicode2Ansi(unsigned short const* source, unsigned char* destination,
                  unsigned char replacement = 0x20);
void Dsp2Unicode(unsigned char const* source, unsigned short* destination,
                 unsigned short replacement = 0x20);
void Ansi2Unicode(unsigned char const* source, unsigned short* destination,
                  unsigned short replacement = 0x20);

XAString<unsigned char> AString_ConvertUnicode2Dsp(unsigned short const* text);
XAString<unsigned char> AString_ConvertUnicode2Ansi(unsigned short const* text);

unsigned short wtoupper(unsigned short unit);
unsigned short wtolower(unsigned short unit);

// Raw-section markers of the byte texts.
constexpr unsigned char kRawMarker = 0x01;
constexpr unsigned char kRawOn = 0x01;
constexpr unsigned char kRawOff = 0x02;
