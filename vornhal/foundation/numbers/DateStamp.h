#pragma once
// Date stamps, time of day and time-code text.
//
//   packed date (u16): bits 0-4 day, bits 5-8 month, bits 9-15 year - 1990
//   time of day (u16): seconds since midnight / 2
//   frame count (long): frames of 1/25 s
//   day number (int):   Julian day number of the proleptic Gregorian
//                       calendar; 0 means invalid
//
// Every text operation has a buffer form, which writes into the caller's
// buffer (of at least the size given below) and returns it, and a form
// without a buffer, which writes into a buffer of its own that belongs to the
// calling thread and is overwritten by that thread's next call of the same
// form. Library code uses the buffer forms.

#include <cstdint>

constexpr int Sdn1970 = 2440588; // day number of 1 January 1970

// Buffer sizes, terminating zero included.
constexpr int DATE_STRING_SIZE = 9;       // date_string
constexpr int DATE2_STRING_SIZE = 11;     // date2_string
constexpr int DATE_STRING_ROOT_SIZE = 12; // date_string_root ("31 Dec 2026")
constexpr int TIME_STRING_SIZE = 9;       // time_string, time_string_long, time_string_root
constexpr int TIMECODE_STRING_SIZE = 12;  // timecode_string
constexpr int TIMECODE_HALF_SIZE = 6;     // timecode_hm_string, timecode_sf_string
constexpr int TIMECODE_FIELD_SIZE = 3;    // timecode_string_hh, _mm, _ss, _ff

// Current local date and time (GetLocalTime).
unsigned short iobox_dd_get();
unsigned short iobox_dt_get();
uint32_t CurrentSecondsSince1970();
// Time-zone offset in seconds: always 0.
long Timezone();
double double_Timezone();
bool timezone_initialized();

// " 5.03.26": day (blank for a leading zero), month, last two digits of the year.
char* date_string(unsigned short date, char* buffer);
char* date_string(unsigned short date);
// " 5.03.2026"
char* date2_string(unsigned short date, char* buffer);
char* date2_string(unsigned short date);
// "5 Mar 2026" ("???" for a month outside 1..12)
char* date_string_root(unsigned short date, char* buffer);
char* date_string_root(unsigned short date);
// "13:07:08" of 2 x time seconds; tens of hours blank below 10 hours.
char* time_string(unsigned short time, char* buffer);
char* time_string(unsigned short time);
// "hh:mm:ss" of a count of 10 ms ticks; tens of hours blank below 10 hours.
char* time_string_long(uint32_t ticks, char* buffer);
char* time_string_long(uint32_t ticks);
// "h:mm:ss" below 10 hours, "hh:mm:ss" from 10 hours.
char* time_string_root(uint32_t seconds, char* buffer);
char* time_string_root(uint32_t seconds);

// Time codes of a frame count; a negative count gives minus signs.
// " 0:00:00,00" / "--:--:--,--"
char* timecode_string(long frames, char* buffer);
char* timecode_string(long frames);
// "hh:mm" / "--:--"
char* timecode_hm_string(long frames, char* buffer);
char* timecode_hm_string(long frames);
// "ss,ff" with all seconds counted (not reduced modulo 60) / "--,--"
char* timecode_sf_string(long frames, char* buffer);
char* timecode_sf_string(long frames);
char* timecode_string_hh(long frames, char* buffer);
char* timecode_string_hh(long frames);
char* timecode_string_mm(long frames, char* buffer);
char* timecode_string_mm(long frames);
char* timecode_string_ss(long frames, char* buffer);
char* timecode_string_ss(long frames);
char* timecode_string_ff(long frames, char* buffer);
char* timecode_string_ff(long frames);

// Day numbers and seconds since 1970.
int SdnOfDayMonthYear(int day, int month, int year);
// Returns the year; a day number below 1 gives 0 for all three.
int DayMonthYearOfSdn(int sdn, int& day, int& month, int& year);
int SdnOfDate(unsigned short date);
unsigned short DateOfSdn(int sdn);
// Local seconds since 1970 of a packed date and time of day; an invalid date
// counts as day 0. Saturates at 0xFFFFFFFF from 7 February 2106, 06:28:16 on.
uint32_t SecondsSince1970OfDateTime(unsigned short date, unsigned short time);
// Returns the packed date.
unsigned short DateTimeOfSecondsSince1970(uint32_t seconds, unsigned short& date,
                                          unsigned short& time);
