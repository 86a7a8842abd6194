// Date stamps, day numbers and time-code texts; the current date comes
// through the local-time hook of the Win32-style layer.
#include "DateStamp.h"
#include "task_std.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// The time the fake hook hands out. Each case writes it through set_now before reading the stamps.
SYSTEMTIME g_now;

// Matches the local-time hook signature and copies g_now into the caller's record.
void fake_local_time(LPSYSTEMTIME st) {
    *st = g_now;
}

// Installs the fake hook for every test and puts back whatever source was active before, so later
// tests see the earlier clock again.
class DateStampClock : public ::testing::Test {
  protected:
    // vx_set_local_time_source returns the source it replaced, and TearDown hands that back.
    void SetUp() override { previous_ = vx_set_local_time_source(fake_local_time); }
    void TearDown() override { vx_set_local_time_source(previous_); }
    // Fills the SYSTEMTIME fields in their declared order: year, month, day of week, day, hour,
    // minute, second, milliseconds. Day of week and milliseconds stay 0 and are never checked.
    static void set_now(int year, int month, int day, int hour, int minute, int second) {
        g_now = SYSTEMTIME{static_cast<WORD>(year),
                           static_cast<WORD>(month),
                           0,
                           static_cast<WORD>(day),
                           static_cast<WORD>(hour),
                           static_cast<WORD>(minute),
                           static_cast<WORD>(second),
                           0};
    }

  private:
    VxLocalTimeSource previous_ = nullptr;
};

// Builds a date word with the day in bits 0-4, the month in bits 5-8 and the year field (year
// minus 1990) from bit 9. For example, packed(5, 3, 36) is 5 March 2026.
unsigned short packed(int day, int month, int year_field) {
    return static_cast<unsigned short>(day | (month << 5) | (year_field << 9));
}

// dt is the seconds since midnight, halved and truncated: 13:07:09 is 47229 s, which gives 23614.
// CurrentSecondsSince1970 is built from those words, so the odd second is lost (1772716028). Year
// 2118 lands in field 0, which is 1990, and field 127 saturates to 0xFFFFFFFF. In February 2106
// the 2-second step turns the last representable second into 0xFFFFFFFE, while the next one
// saturates.
TEST_F(DateStampClock, CurrentDateAndTime) {
    struct Case {
        const char* name;
        int year, month, day, hour, minute, second;
        unsigned short dd, dt;
        uint32_t seconds;
    } const cases[] = {
        {"5 March 2026 13:07:09", 2026, 3, 5, 13, 7, 9, packed(5, 3, 36), 23614, 1772716028u},
        {"1 January 1990 midnight", 1990, 1, 1, 0, 0, 0, packed(1, 1, 0), 0, 631152000u},
        {"last second of a day", 1990, 1, 1, 23, 59, 59, packed(1, 1, 0), 43199,
         631152000u + 86398u},
        {"2117 is the last year", 2117, 12, 31, 12, 0, 0, packed(31, 12, 127), 21600, 0xFFFFFFFFu},
        {"2118 wraps to field 0", 2118, 6, 1, 0, 0, 0, packed(1, 6, 0), 0, 644198400u},
        {"last representable second", 2106, 2, 7, 6, 28, 15, packed(7, 2, 116), 11647, 0xFFFFFFFEu},
        {"first second beyond: saturates", 2106, 2, 7, 6, 28, 16, packed(7, 2, 116), 11648,
         0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_now(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(c.dd, iobox_dd_get());
        EXPECT_EQ(c.dt, iobox_dt_get());
        EXPECT_EQ(c.seconds, CurrentSecondsSince1970());
    }
}

// Both texts come from the current stamp, so 13:07:09 reads back as 47228 s and shows 08 seconds.
TEST_F(DateStampClock, TextsOfTheCurrentStamp) {
    set_now(2026, 3, 5, 13, 7, 9);
    char buf[DATE_STRING_ROOT_SIZE];
    // date_string pads the day with a space and uses a two-digit year. date2_string keeps four
    // digits. date_string_root drops the padding and names the month.
    EXPECT_STREQ(" 5.03.26", date_string(iobox_dd_get(), buf));
    EXPECT_STREQ(" 5.03.2026", date2_string(iobox_dd_get(), buf));
    EXPECT_STREQ("5 Mar 2026", date_string_root(iobox_dd_get(), buf));
    EXPECT_STREQ("13:07:08", time_string(iobox_dt_get(), buf)); // 2-second units
}

TEST(DateStamp, DateTexts) {
    struct Case {
        const char* name;
        unsigned short date;
        const char* text;  // date_string
        const char* text2; // date2_string
        const char* root;  // date_string_root
    } const cases[] = {
        {"two-digit day", packed(31, 12, 36), "31.12.26", "31.12.2026", "31 Dec 2026"},
        {"1990", packed(1, 1, 0), " 1.01.90", " 1.01.1990", "1 Jan 1990"},
        {"2000", packed(29, 2, 10), "29.02.00", "29.02.2000", "29 Feb 2000"},
        {"2117", packed(9, 10, 127), " 9.10.17", " 9.10.2117", "9 Oct 2117"},
        {"month 0", packed(3, 0, 5), " 3.00.95", " 3.00.1995", "3 ??? 1995"},
        {"month 13", packed(3, 13, 5), " 3.13.95", " 3.13.1995", "3 ??? 1995"},
        {"day 0", packed(0, 4, 5), " 0.04.95", " 0.04.1995", "0 Apr 1995"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[DATE_STRING_ROOT_SIZE];
        EXPECT_STREQ(c.text, date_string(c.date, buf));
        EXPECT_STREQ(c.text, date_string(c.date));
        EXPECT_STREQ(c.text2, date2_string(c.date, buf));
        EXPECT_STREQ(c.text2, date2_string(c.date));
        EXPECT_STREQ(c.root, date_string_root(c.date, buf));
        EXPECT_STREQ(c.root, date_string_root(c.date));
    }
}

// The longest root date needs all twelve bytes of its buffer.
TEST(DateStamp, RootDateFitsItsBuffer) {
    // One spare byte preset to 'x' shows that nothing is written past DATE_STRING_ROOT_SIZE.
    char buf[DATE_STRING_ROOT_SIZE + 1];
    std::memset(buf, 'x', sizeof buf);
    date_string_root(packed(31, 12, 36), buf);
    EXPECT_EQ(DATE_STRING_ROOT_SIZE - 1, static_cast<int>(std::strlen(buf)));
    EXPECT_EQ('x', buf[DATE_STRING_ROOT_SIZE]);
}

// The three forms differ in unit: time_string takes 2-second units, time_string_long takes
// hundredths (360000 per hour) and time_string_root takes whole seconds. Hours are not limited to
// 24, so 65535 units is 131070 s, shown as 36:24:30. At 100 hours the tens digit of the hour is
// '0' plus 10, which is ':'. Only the root form leaves single-digit hours unpadded.
TEST(DateStamp, TimeTexts) {
    char buf[TIME_STRING_SIZE];
    EXPECT_STREQ(" 0:00:00", time_string(0, buf));
    EXPECT_STREQ("13:07:08", time_string(23614, buf));
    EXPECT_STREQ("36:24:30", time_string(65535, buf));
    EXPECT_STREQ(" 0:00:00", time_string_long(0, buf));
    // Hundredths are dropped, not rounded, so 13:07:09.99 reads 13:07:09.
    EXPECT_STREQ("13:07:09", time_string_long(360000u * 13 + 6000 * 7 + 100 * 9 + 99, buf));
    EXPECT_STREQ(" 9:59:59", time_string_long(3599999u, buf));
    EXPECT_STREQ("10:00:00", time_string_long(3600000u, buf));
    EXPECT_STREQ(":0:00:00", time_string_long(36000000u, buf));
    EXPECT_STREQ("9:05:07", time_string_root(9 * 3600 + 5 * 60 + 7, buf));
    EXPECT_STREQ("0:00:00", time_string_root(0, buf));
    EXPECT_STREQ("10:00:00", time_string_root(36000, buf));
    EXPECT_STREQ(":0:00:00", time_string_root(360000, buf));
    EXPECT_STREQ("13:07:08", time_string(23614));
    EXPECT_STREQ("13:07:09", time_string_long(4722900u));
    EXPECT_STREQ("9:05:07", time_string_root(32707u));
}

TEST(DateStamp, TimeCodeTexts) {
    // At 25 frames per second (1500 per minute, 90000 per hour), t1 is 12 h 34 min 56 s and 7
    // frames.
    const long t1 = 90000L * 12 + 1500 * 34 + 25 * 56 + 7;
    struct Case {
        const char* name;
        long frames;
        const char* full;
        const char* hm;
        // The sf form counts all seconds, not the seconds within the minute. For t1 that is 45296
        // s, whose tens part 4529 plus '0' (48) wraps in 8 bits to 0xE1. Likewise 100 s gives ':',
        // 99 h gives 'h' and 100 h gives 0xD0.
        const char* sf;
        const char* hh;
        const char* mm;
        const char* ss;
        const char* ff;
    } const cases[] = {
        {"zero", 0, " 0:00:00,00", " 0:00", " 0,00", " 0", "00", "00", "00"},
        {"12:34:56,07", t1, "12:34:56,07", "12:34",
         "\xE1"
         "6,07",
         "12", "34", "56", "07"},
        {"one frame short of a second", 24, " 0:00:00,24", " 0:00", " 0,24", " 0", "00", "00",
         "24"},
        {"9 seconds 24 frames", 249, " 0:00:09,24", " 0:00", " 9,24", " 0", "00", "09", "24"},
        {"100 seconds", 2500, " 0:01:40,00", " 0:01", ":0,00", " 0", "01", "40", "00"},
        {"99 hours", 90000L * 99, "99:00:00,00", "99:00", "h0,00", "99", "00", "00", "00"},
        {"100 hours", 90000L * 100, ":0:00:00,00", ":0:00",
         "\xD0"
         "0,00",
         ":0", "00", "00", "00"},
        {"minus one", -1, "--:--:--,--", "--:--", "--,--", "--", "--", "--", "--"},
        {"most negative", -2147483647L - 1, "--:--:--,--", "--:--", "--,--", "--", "--", "--",
         "--"},
    };
    // Every form is checked with a caller buffer and with its own buffer. Negative counts give
    // dashes in each position.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[TIMECODE_STRING_SIZE];
        EXPECT_STREQ(c.full, timecode_string(c.frames, buf));
        EXPECT_STREQ(c.full, timecode_string(c.frames));
        EXPECT_STREQ(c.hm, timecode_hm_string(c.frames, buf));
        EXPECT_STREQ(c.hm, timecode_hm_string(c.frames));
        EXPECT_STREQ(c.sf, timecode_sf_string(c.frames, buf));
        EXPECT_STREQ(c.sf, timecode_sf_string(c.frames));
        EXPECT_STREQ(c.hh, timecode_string_hh(c.frames, buf));
        EXPECT_STREQ(c.hh, timecode_string_hh(c.frames));
        EXPECT_STREQ(c.mm, timecode_string_mm(c.frames, buf));
        EXPECT_STREQ(c.mm, timecode_string_mm(c.frames));
        EXPECT_STREQ(c.ss, timecode_string_ss(c.frames, buf));
        EXPECT_STREQ(c.ss, timecode_string_ss(c.frames));
        EXPECT_STREQ(c.ff, timecode_string_ff(c.frames, buf));
        EXPECT_STREQ(c.ff, timecode_string_ff(c.frames));
    }
}

// Huge frame counts keep to the fixed width: the tens character wraps in
// 8 bits instead of growing the text.
TEST(DateStamp, HugeFrameCountsKeepTheirWidth) {
    // Four spare bytes preset to 'x' would reveal a write past TIMECODE_STRING_SIZE.
    char buf[TIMECODE_STRING_SIZE + 4];
    std::memset(buf, 'x', sizeof buf);
    const long huge = 0x7FFFFFFFFFFFFFFFL;
    timecode_string(huge, buf);
    EXPECT_EQ(TIMECODE_STRING_SIZE - 1, static_cast<int>(std::strlen(buf)));
    EXPECT_EQ('x', buf[TIMECODE_STRING_SIZE]);
    EXPECT_EQ(TIMECODE_HALF_SIZE - 1, static_cast<int>(std::strlen(timecode_sf_string(huge))));
}

// The forms without a buffer write into a buffer of the calling thread.
TEST(DateStamp, OwnBuffersArePerThread) {
    // mine points into this thread's own buffer and stays valid after the call.
    const char* mine = timecode_string(0);
    std::string theirs_text;
    const char* theirs = nullptr;
    std::thread t([&] {
        theirs = timecode_string(90000L * 12 + 1500 * 34 + 25 * 56 + 7);
        // The text is copied inside the thread, since theirs points into that thread's buffer.
        theirs_text = theirs;
    });
    t.join();
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(" 0:00:00,00", mine);
    EXPECT_EQ("12:34:56,07", theirs_text);
    // Within one thread the next call of the same form overwrites it.
    EXPECT_EQ(mine, timecode_string(25));
    EXPECT_STREQ(" 0:00:01,00", mine);
}

// Day 2440588 is 1 January 1970. There is no year 0, so year -1 is 1 BC, and day 1 is 25 November
// 4714 BC. DayMonthYearOfSdn returns the year and also fills the three references. The gap from 1
// January to 1 March 2000 is 31 + 29 = 60 days.
TEST(DateStamp, DayNumbers) {
    struct Case {
        const char* name;
        int day, month, year;
        int sdn;
    } const cases[] = {
        {"1 January 1970", 1, 1, 1970, 2440588},
        {"1 January 2000", 1, 1, 2000, 2451545},
        {"1 March 2000 after a leap day", 1, 3, 2000, 2451605},
        {"first Gregorian day", 15, 10, 1582, 2299161},
        {"1 January of year 1", 1, 1, 1, 1721426},
        {"31 December 1 BC", 31, 12, -1, 1721425},
        {"25 November 4714 BC", 25, 11, -4714, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.sdn, SdnOfDayMonthYear(c.day, c.month, c.year));
        int d = -1, m = -1, y = -1;
        EXPECT_EQ(c.year, DayMonthYearOfSdn(c.sdn, d, m, y));
        EXPECT_EQ(c.day, d);
        EXPECT_EQ(c.month, m);
        EXPECT_EQ(c.year, y);
    }
}

// Dates before day 1, year 0, days outside 1..31, months outside 1..12 and a year whose day number
// would overflow int all give 0. Day numbers of 0 and below make DayMonthYearOfSdn return 0 and
// zero its outputs.
TEST(DateStamp, InvalidDayNumbers) {
    struct Case {
        const char* name;
        int day, month, year;
    } const cases[] = {
        {"24 November 4714 BC", 24, 11, -4714},
        {"January 4714 BC", 1, 1, -4714},
        {"year 4715 BC", 1, 12, -4715},
        {"year 0", 1, 1, 0},
        {"day 0", 0, 1, 2000},
        {"day 32", 32, 1, 2000},
        {"month 0", 1, 0, 2000},
        {"month 13", 1, 13, 2000},
        {"beyond the int range", 1, 1, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, SdnOfDayMonthYear(c.day, c.month, c.year));
    }
    int d = -1, m = -1, y = -1;
    EXPECT_EQ(0, DayMonthYearOfSdn(0, d, m, y));
    EXPECT_EQ(0, d);
    EXPECT_EQ(0, m);
    EXPECT_EQ(0, y);
    d = m = y = -1;
    EXPECT_EQ(0, DayMonthYearOfSdn(-5, d, m, y));
    EXPECT_EQ(0, d + m + y);
}

// Every day number from before the start of the count's first year to far
// ahead leads to a date that leads back to it, and consecutive numbers are
// consecutive days.
TEST(DateStamp, DayNumbersRoundTrip) {
    // Starting from day 1 lets each later day be compared with the one before it.
    int pd = 0, pm = 0, py = 0;
    DayMonthYearOfSdn(1, pd, pm, py);
    // Three million days runs past the year 3500.
    for (int n = 2; n < 3000000; n += 1) {
        int d, m, y;
        DayMonthYearOfSdn(n, d, m, y);
        ASSERT_EQ(n, SdnOfDayMonthYear(d, m, y)) << d << "." << m << "." << y;
        const bool next_day = (d == pd + 1 && m == pm && y == py);
        const bool next_month = (d == 1 && (m == pm + 1) && y == py);
        // The step from year -1 to year 1 skips the missing year 0.
        const bool next_year =
            (d == 1 && m == 1 && pm == 12 && (y == py + 1 || (py == -1 && y == 1)));
        ASSERT_TRUE(next_day || next_month || next_year) << n;
        pd = d;
        pm = m;
        py = y;
    }
    int d, m, y;
    // The largest int still converts, to a year beyond 5,000,000.
    EXPECT_GT(DayMonthYearOfSdn(2147483647, d, m, y), 5000000);
}

TEST(DateStamp, PackedDatesAndSeconds) {
    // 2447893 is 1 January 1990, year field 0. Packed words with day 0 or a month outside 1..12
    // give 0.
    EXPECT_EQ(2447893, SdnOfDate(packed(1, 1, 0)));
    EXPECT_EQ(0, SdnOfDate(packed(0, 1, 0)));
    EXPECT_EQ(0, SdnOfDate(packed(1, 0, 0)));
    EXPECT_EQ(0, SdnOfDate(packed(1, 13, 0)));
    EXPECT_EQ(packed(1, 1, 0), DateOfSdn(2447893));
    // Day numbers of 0 and below all give the same fixed word.
    EXPECT_EQ(0x7400, DateOfSdn(0));
    EXPECT_EQ(0x7400, DateOfSdn(-3));
    EXPECT_EQ(packed(1, 1, 108), DateOfSdn(Sdn1970)); // 1970 cannot be held: (1970 + 58) mod 128

    EXPECT_EQ(631152000u, SecondsSince1970OfDateTime(packed(1, 1, 0), 0));
    // Time counts 2-second units, so 100 contributes 200 s.
    EXPECT_EQ(200u, SecondsSince1970OfDateTime(packed(0, 1, 0), 100)); // invalid date: time only
    // Results beyond 2^32 - 1 saturate, including 7 Feb 2106 plus a time word of 36 hours.
    EXPECT_EQ(0xFFFFFFFFu, SecondsSince1970OfDateTime(packed(31, 12, 127), 43199));
    EXPECT_EQ(0xFFFFFFFFu, SecondsSince1970OfDateTime(packed(7, 2, 116), 65535));

    // Outputs start at 1 so the test shows they are overwritten.
    unsigned short date = 1, time = 1;
    EXPECT_EQ(packed(1, 1, 108), DateTimeOfSecondsSince1970(0, date, time));
    EXPECT_EQ(packed(1, 1, 108), date);
    EXPECT_EQ(0, time);
    // The odd second 1772716029 halves to 23614 and loses its last second.
    EXPECT_EQ(packed(5, 3, 36), DateTimeOfSecondsSince1970(1772716029u, date, time));
    EXPECT_EQ(23614, time);
    // Every packed date of a valid day survives the trip through seconds.
    for (int year = 20; year < 116; ++year)
        for (int month = 1; month <= 12; ++month) {
            // Day 28 exists in every month, and fields 20..115 (2010 to 2105) stay below the 2106
            // limit, so each word is a valid, representable date.
            const unsigned short d = packed(28, month, year);
            DateTimeOfSecondsSince1970(SecondsSince1970OfDateTime(d, 4321), date, time);
            ASSERT_EQ(d, date);
            ASSERT_EQ(4321, time);
        }
}

// The local offset is zero in each form.
TEST(DateStamp, TimezoneIsZero) {
    EXPECT_EQ(0, Timezone());
    EXPECT_TRUE(timezone_initialized());
    EXPECT_EQ(0.0, double_Timezone());
}

} // namespace
