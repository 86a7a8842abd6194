/*
 * Converts between packed 16-bit dates, 16-bit half-second times of day, frame counts, day numbers
 * and seconds since 1970, and formats each of them as fixed-width text. Clock reads go through
 * GetLocalTime and pack_date. Day numbers come from sdn_formula and are turned back into dates by
 * DayMonthYearOfSdn, and the seconds conversions build on both with Sdn1970 as day zero. The text
 * builders write two-character fields with put2 and close with a zero. The forms without a buffer
 * keep one thread_local buffer per form, and the only other shared state is the atomic time-zone
 * flag.
 */
#include "DateStamp.h"

#include "task_std.h"

#include <atomic>
#include <climits>
#include <cstring>

namespace {

constexpr int kYearBase = 1990;
// Adding this to a full year and keeping 7 bits gives year - 1990 (2048 - 1990).
constexpr unsigned kYearFieldBias = 58;
// At 25 frames a second, a minute is 60 × 25 = 1500 frames and an hour is 3600 × 25 = 90000
// frames.
constexpr long kFramesPerSecond = 25;
constexpr long kFramesPerMinute = 1500;
constexpr long kFramesPerHour = 90000;
constexpr uint32_t kSecondsPerDay = 86400;
// 49710 × 86400 = 4294944000 still fits in 32 bits, while 49711 days would need 4295030400.
constexpr int kMaxDays1970 = 49710; // whole days that fit 32-bit seconds

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Set by both time-zone functions and read by timezone_initialized; being atomic, it may be read
// from any thread.
std::atomic<bool> g_timezone_initialized{false};

// The digit-zero code plus a value, kept to 8 bits: counts of 100 or more
// give the characters after '9'.
char digit_char(unsigned long long v) {
    return static_cast<char>(('0' + v) & 0xFF);
}

// Two characters of v (tens, units); the tens blank when v < 10 and blank is set.
char* put2(char* p, unsigned long long v, bool blank) {
    p[0] = (blank && v < 10) ? ' ' : digit_char(v / 10);
    p[1] = digit_char(v % 10);
    return p + 2;
}

char* put_text(char* p, const char* s) {
    while (*s)
        *p++ = *s++;
    return p;
}

unsigned date_day(unsigned short d) {
    return d & 31u;
}
unsigned date_month(unsigned short d) {
    return (d >> 5) & 15u;
}
int date_year(unsigned short d) {
    // The year field has 7 bits, so only the years 1990..2117 can be represented.
    return kYearBase + (d >> 9);
}

unsigned short pack_date(int day, int month, int year) {
    // Worked example for 2026: 2026 + 58 = 2084; after the shift, the mask keeps bits 9-15, which
    // hold 2084 mod 128 = 36 = 2026 − 1990. Day and month are ORed in unmasked, so callers keep
    // them within 1..31 and 1..12.
    const unsigned y = (static_cast<unsigned>(year) + kYearFieldBias) << 9;
    return static_cast<unsigned short>(
        (static_cast<unsigned>(day) | (static_cast<unsigned>(month) << 5) | y) & 0xFFFFu);
}

// Day number by the Gregorian formula; the year has no year 0.
long long sdn_formula(long long d, long long m, long long y) {
    // Moves year −1 (1 BC) to 0, so the arithmetic below runs on consecutive years.
    if (y < 0) ++y;
    // January and February count as months 13 and 14 of the previous year, which puts the leap day
    // at the end of a counted year.
    const long long a = (m == 1 || m == 2) ? 1 : 0;
    const long long Y = y + 4800 - a;
    const long long M = m + 12 * a - 3;
    // Trace for 1 January 1970: Y = 6769 and M = 10 give 2447124 + 25202 + 306 + 1 − 32045 =
    // 2440588, which is Sdn1970.
    return (Y / 100) * 146097 / 4 + ((Y % 100) * 1461) / 4 + (153 * M + 2) / 5 + d - 32045;
}

} // namespace

unsigned short iobox_dd_get() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return pack_date(st.wDay, st.wMonth, st.wYear);
}

unsigned short iobox_dt_get() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    // The value is halved so that a whole day fits 16 bits: 13:07:08 is 47228 seconds, stored as
    // 23614, and the maximum is 43199.
    return static_cast<unsigned short>((st.wHour * 3600u + st.wMinute * 60u + st.wSecond) / 2);
}

uint32_t CurrentSecondsSince1970() {
    // One reading for both halves, so midnight cannot fall between them.
    SYSTEMTIME st;
    GetLocalTime(&st);
    const unsigned short date = pack_date(st.wDay, st.wMonth, st.wYear);
    const unsigned short time =
        static_cast<unsigned short>((st.wHour * 3600u + st.wMinute * 60u + st.wSecond) / 2);
    return SecondsSince1970OfDateTime(date, time);
}

// Always returns an offset of 0; the call only records that the offset was asked for.
long Timezone() {
    g_timezone_initialized.store(true);
    return 0;
}

double double_Timezone() {
    g_timezone_initialized.store(true);
    return 0.0;
}

bool timezone_initialized() {
    return g_timezone_initialized.load();
}

// Produces eight characters plus the zero, matching DATE_STRING_SIZE.
char* date_string(unsigned short date, char* buffer) {
    char* p = put2(buffer, date_day(date), true);
    *p++ = '.';
    p = put2(p, date_month(date), false);
    *p++ = '.';
    p = put2(p, static_cast<unsigned>(date_year(date) % 100), false);
    *p = 0;
    return buffer;
}

char* date2_string(unsigned short date, char* buffer) {
    char* p = put2(buffer, date_day(date), true);
    *p++ = '.';
    p = put2(p, date_month(date), false);
    *p++ = '.';
    const unsigned year = static_cast<unsigned>(date_year(date));
    // The year is always 1990..2117, so two put2 calls give exactly four digits.
    p = put2(p, year / 100, false);
    p = put2(p, year % 100, false);
    *p = 0;
    return buffer;
}

char* date_string_root(unsigned short date, char* buffer) {
    char* p = buffer;
    const unsigned day = date_day(date);
    if (day >= 10) *p++ = digit_char(day / 10);
    *p++ = digit_char(day % 10);
    *p++ = ' ';
    const unsigned month = date_month(date);
    p = put_text(p, (month >= 1 && month <= 12) ? kMonthNames[month - 1] : "???");
    *p++ = ' ';
    const unsigned year = static_cast<unsigned>(date_year(date));
    p = put2(p, year / 100, false);
    p = put2(p, year % 100, false);
    *p = 0;
    return buffer;
}

char* time_string(unsigned short time, char* buffer) {
    // Doubling restores whole seconds; the hours are not reduced modulo 24.
    const unsigned s = 2u * time;
    char* p = put2(buffer, s / 3600, true);
    *p++ = ':';
    p = put2(p, s / 60 % 60, false);
    *p++ = ':';
    p = put2(p, s % 60, false);
    *p = 0;
    return buffer;
}

char* time_string_long(uint32_t ticks, char* buffer) {
    // At 10 ms a tick, an hour is 360000 ticks, a minute 6000 and a second 100.
    char* p = put2(buffer, ticks / 360000u, true);
    *p++ = ':';
    p = put2(p, ticks / 6000u % 60, false);
    *p++ = ':';
    p = put2(p, ticks / 100u % 60, false);
    *p = 0;
    return buffer;
}

char* time_string_root(uint32_t seconds, char* buffer) {
    const uint32_t hours = seconds / 3600;
    char* p = buffer;
    // A single digit below 10 hours gives "h:mm:ss"; with two digits the text needs at most eight
    // characters plus the zero.
    if (hours < 10)
        *p++ = digit_char(hours);
    else
        p = put2(p, hours, false);
    *p++ = ':';
    p = put2(p, seconds / 60 % 60, false);
    *p++ = ':';
    p = put2(p, seconds % 60, false);
    *p = 0;
    return buffer;
}

char* timecode_string(long f, char* buffer) {
    if (f < 0) {
        // The copy length includes the literal's terminating zero, which is eleven characters plus
        // one.
        std::memcpy(buffer, "--:--:--,--", TIMECODE_STRING_SIZE);
        return buffer;
    }
    // Worked example: 100703 frames gives hour 1, 10703 / 1500 = 7 minutes, 203 / 25 = 8 seconds
    // and 3 frames, so " 1:07:08,03".
    char* p = put2(buffer, static_cast<unsigned long long>(f / kFramesPerHour), true);
    *p++ = ':';
    p = put2(p, static_cast<unsigned>(f % kFramesPerHour / kFramesPerMinute), false);
    *p++ = ':';
    p = put2(p, static_cast<unsigned>(f % kFramesPerMinute / kFramesPerSecond), false);
    *p++ = ',';
    p = put2(p, static_cast<unsigned>(f % kFramesPerSecond), false);
    *p = 0;
    return buffer;
}

char* timecode_hm_string(long f, char* buffer) {
    if (f < 0) {
        std::memcpy(buffer, "--:--", TIMECODE_HALF_SIZE);
        return buffer;
    }
    char* p = put2(buffer, static_cast<unsigned long long>(f / kFramesPerHour), true);
    *p++ = ':';
    p = put2(p, static_cast<unsigned>(f % kFramesPerHour / kFramesPerMinute), false);
    *p = 0;
    return buffer;
}

char* timecode_sf_string(long f, char* buffer) {
    if (f < 0) {
        std::memcpy(buffer, "--,--", TIMECODE_HALF_SIZE);
        return buffer;
    }
    // Seconds are counted in full, so a field needs no more than two characters only below 100
    // seconds.
    char* p = put2(buffer, static_cast<unsigned long long>(f / kFramesPerSecond), true);
    *p++ = ',';
    p = put2(p, static_cast<unsigned>(f % kFramesPerSecond), false);
    *p = 0;
    return buffer;
}

namespace {
// f is passed only for its sign, which chooses the placeholder; v is the field already computed by
// the caller.
char* timecode_field(long f, unsigned long long v, bool blank, char* buffer) {
    if (f < 0) {
        std::memcpy(buffer, "--", TIMECODE_FIELD_SIZE);
        return buffer;
    }
    // put2 returns the position after the two characters, where the zero goes.
    put2(buffer, v, blank)[0] = 0;
    return buffer;
}
} // namespace

char* timecode_string_hh(long f, char* buffer) {
    // Hours are not reduced modulo 24.
    return timecode_field(f, f < 0 ? 0 : static_cast<unsigned long long>(f / kFramesPerHour), true,
                          buffer);
}

char* timecode_string_mm(long f, char* buffer) {
    return timecode_field(f, f < 0 ? 0 : static_cast<unsigned long long>(f / kFramesPerMinute % 60),
                          false, buffer);
}

char* timecode_string_ss(long f, char* buffer) {
    return timecode_field(f, f < 0 ? 0 : static_cast<unsigned long long>(f / kFramesPerSecond % 60),
                          false, buffer);
}

char* timecode_string_ff(long f, char* buffer) {
    return timecode_field(f, f < 0 ? 0 : static_cast<unsigned long long>(f % kFramesPerSecond),
                          false, buffer);
}

// The forms without a buffer: one buffer per calling thread and form.
#define VX_OWN_BUFFER_FORM(name, type, size)                                                       \
    char* name(type v) {                                                                           \
        thread_local char buffer[size];                                                            \
        return name(v, buffer);                                                                    \
    }
// Each line defines the one-argument overload. Its pointer stays valid until the same thread calls
// the same form again.
VX_OWN_BUFFER_FORM(date_string, unsigned short, DATE_STRING_SIZE)
VX_OWN_BUFFER_FORM(date2_string, unsigned short, DATE2_STRING_SIZE)
VX_OWN_BUFFER_FORM(date_string_root, unsigned short, DATE_STRING_ROOT_SIZE)
VX_OWN_BUFFER_FORM(time_string, unsigned short, TIME_STRING_SIZE)
VX_OWN_BUFFER_FORM(time_string_long, uint32_t, TIME_STRING_SIZE)
VX_OWN_BUFFER_FORM(time_string_root, uint32_t, TIME_STRING_SIZE)
VX_OWN_BUFFER_FORM(timecode_string, long, TIMECODE_STRING_SIZE)
VX_OWN_BUFFER_FORM(timecode_hm_string, long, TIMECODE_HALF_SIZE)
VX_OWN_BUFFER_FORM(timecode_sf_string, long, TIMECODE_HALF_SIZE)
VX_OWN_BUFFER_FORM(timecode_string_hh, long, TIMECODE_FIELD_SIZE)
VX_OWN_BUFFER_FORM(timecode_string_mm, long, TIMECODE_FIELD_SIZE)
VX_OWN_BUFFER_FORM(timecode_string_ss, long, TIMECODE_FIELD_SIZE)
VX_OWN_BUFFER_FORM(timecode_string_ff, long, TIMECODE_FIELD_SIZE)
#undef VX_OWN_BUFFER_FORM

int SdnOfDayMonthYear(int day, int month, int year) {
    // Months are not checked against their length, so a day past a month's end is counted on into
    // the next month.
    if (day < 1 || day > 31 || month < 1 || month > 12 || year == 0 || year < -4714) return 0;
    // The count starts at 25 November 4714 BC (day number 1).
    if (year == -4714 && (month < 11 || (month == 11 && day < 25))) return 0;
    const long long sdn = sdn_formula(day, month, year);
    // The formula runs in long long, and a result beyond int gives 0 as an invalid day number.
    return sdn > INT_MAX ? 0 : static_cast<int>(sdn);
}

int DayMonthYearOfSdn(int sdn, int& day, int& month, int& year) {
    if (sdn < 1) {
        day = month = year = 0;
        return 0;
    }
    // Trace for 2440588: t = 9890531 and c = 67, and r = 102032 | 3 = 102035, so Y = 6700 + 69 =
    // 6769. Then q = 306 × 5 + 2 = 1532, M = 10 and the day is 1. Since M ≥ 10, the month becomes
    // January, Y becomes 6770, and the year is 1970.
    const long long t = 4LL * sdn + 128179;
    const long long c = t / 146097;
    const long long r = (t % 146097) | 3;
    long long Y = 100 * c + r / 1461;
    const long long q = ((r % 1461) / 4) * 5 + 2;
    const long long M = q / 153;
    day = static_cast<int>((q % 153) / 5 + 1);
    if (M < 10) {
        month = static_cast<int>(M + 3);
    } else {
        month = static_cast<int>(M - 9);
        ++Y;
    }
    long long y = Y - 4800;
    // There is no year 0: Y − 4800 = 0 becomes −1, which mirrors the increment in sdn_formula.
    if (y <= 0) --y; // no year 0
    year = static_cast<int>(y);
    return year;
}

int SdnOfDate(unsigned short date) {
    const unsigned day = date_day(date);
    const unsigned month = date_month(date);
    // The year field always decodes to 1990..2117, so only the day and the month need checking.
    if (day == 0 || month < 1 || month > 12) return 0;
    return static_cast<int>(sdn_formula(day, month, date_year(date)));
}

unsigned short DateOfSdn(int sdn) {
    int day, month, year;
    DayMonthYearOfSdn(sdn, day, month, year);
    // A year outside 1990..2117 wraps in the 7-bit field.
    return pack_date(day, month, year);
}

uint32_t SecondsSince1970OfDateTime(unsigned short date, unsigned short time) {
    const int sdn = SdnOfDate(date);
    // An invalid date gives day number 0 and counts as 1 January 1970. Example: 1 January 2026 is
    // 20454 days, or 1767225600 seconds.
    long long days = sdn == 0 ? 0 : sdn - Sdn1970;
    if (days < 0) days = 0;
    if (days > kMaxDays1970) return UINT32_MAX;
    const unsigned long long s =
        static_cast<unsigned long long>(days) * kSecondsPerDay + 2ull * time;
    // On day 49710, times later in the day push the sum past 32 bits, and the result saturates
    // there.
    return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

unsigned short DateTimeOfSecondsSince1970(uint32_t seconds, unsigned short& date,
                                          unsigned short& time) {
    // The half-second time drops an odd second; the day count is at most 49710, so adding Sdn1970
    // stays within int.
    time = static_cast<unsigned short>(seconds % kSecondsPerDay / 2);
    date = DateOfSdn(static_cast<int>(seconds / kSecondsPerDay) + Sdn1970);
    return date;
}
