// GetDateFormat and GetTimeFormat for the Russian and US English locales.
#include <windows.h>

#include <gtest/gtest.h>

#include "nls_test_util.h"

#include <string>

using nls_test::utf8;

namespace {

using nls_test::PrintTo;

// Both identifiers fit in the low 16 bits, so the sort order above them is zero, the default one.
// The tests below treat these two as known and 0x0407 as unknown, so supporting more languages can
// break the checks that use 0x0407.
constexpr LCID kRussian = 0x0419;
constexpr LCID kEnglish = 0x0409;

// Friday, 7 January 2005, 13:05:09.250; the day of the week is wrong on
// purpose: the functions compute it.
SYSTEMTIME sample()
{
    SYSTEMTIME t{};
    t.wYear = 2005;
    t.wMonth = 1;
    t.wDay = 7;
    // SYSTEMTIME counts days from Sunday as 0, so 3 says Wednesday while 7 January 2005 is a
    // Friday. A formatter that copied this member would fail the rows with day names.
    t.wDayOfWeek = 3;
    // An afternoon hour tells the clocks apart: 13 prints as "13" on the 24-hour clock and as "1"
    // with PM on the 12-hour one. The one-digit minute and second show whether zeros are added.
    t.wHour = 13;
    t.wMinute = 5;
    t.wSecond = 9;
    t.wMilliseconds = 250;
    return t;
}

// Replaces only the clock part of sample(), so the date and the 250 milliseconds stay. Nothing is
// range-checked here, which lets InvalidTimesAndFlags build hour 24 or minute 60 with it.
SYSTEMTIME at(WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME t = sample();
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

// Formats into a fixed buffer and returns the text. The API's count includes the terminator, so
// "07.01.2005" comes back as 11 and the string takes 10 characters. A null picture selects a
// format of the locale through the flags.
std::u16string date_text(LCID locale, DWORD flags, const SYSTEMTIME& date, LPCWSTR picture)
{
    WCHAR buffer[128];
    int size = GetDateFormatW(locale, flags, &date, picture, buffer, 128);
    EXPECT_GT(size, 0);
    // The test goes on after a failed EXPECT_GT, so zero has to be caught here: size - 1 would
    // turn into a huge length. The marker text then makes the caller's comparison fail as well.
    return size > 0 ? std::u16string(buffer, size_t(size - 1)) : u"<failed>";
}

// The counterpart of date_text for times, with the same handling of the terminator and of a failed
// call.
std::u16string time_text(LCID locale, DWORD flags, const SYSTEMTIME& time, LPCWSTR picture)
{
    WCHAR buffer[128];
    int size = GetTimeFormatW(locale, flags, &time, picture, buffer, 128);
    EXPECT_GT(size, 0);
    return size > 0 ? std::u16string(buffer, size_t(size - 1)) : u"<failed>";
}

// One call of date_text on sample() and the text it must give. The name also becomes part of the
// test's name, so it must stay unique in its table once punctuation and spaces have turned into
// underscores.
struct DateRow {
    const char* name;
    LCID locale;
    DWORD flags;
    const char16_t* picture;
    std::u16string expected;
};

// Among the Russian rows the month's case depends on a day number in the picture: "d MMMM" gives
// "7 января", while "MMMM yyyy" and "dddd MMMM" give "Январь", since a day name does not count.
// Three y's act like four, so "yyy" is 2005. In "MMMM ''''yy" the outer quotes delimit the text
// and the inner pair is one quote, which gives "January '05". Letters that mean nothing in a date
// picture, such as hh:mm, are copied.
const DateRow kDates[] = {
    {"Russian short date", kRussian, DATE_SHORTDATE, nullptr, u"07.01.2005"},
    {"Russian long date takes the genitive", kRussian, DATE_LONGDATE, nullptr, u"7 января 2005 г."},
    {"Russian year and month", kRussian, DATE_YEARMONTH, nullptr, u"Январь 2005 г."},
    {"short date is the default", kRussian, 0, nullptr, u"07.01.2005"},
    {"English short date", kEnglish, DATE_SHORTDATE, nullptr, u"1/7/2005"},
    {"English long date", kEnglish, DATE_LONGDATE, nullptr, u"Friday, January 07, 2005"},
    {"LOCALE_NOUSEROVERRIDE gives the same formats", kRussian, DATE_LONGDATE | LOCALE_NOUSEROVERRIDE, nullptr,
     u"7 января 2005 г."},
    {"user default is Russian", LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, u"7 января 2005 г."},
    {"day names", kRussian, 0, u"dddd ddd", u"пятница Пт"},
    {"day numbers", kRussian, 0, u"d dd", u"7 07"},
    {"month numbers and short names", kRussian, 0, u"M MM MMM", u"1 01 янв"},
    {"month name without a day is nominative", kRussian, 0, u"MMMM yyyy", u"Январь 2005"},
    {"month name with a day is genitive", kRussian, 0, u"dddd, d MMMM yyyy", u"пятница, 7 января 2005"},
    {"day name alone does not make the genitive", kRussian, 0, u"dddd MMMM", u"пятница Январь"},
    {"English month names", kEnglish, 0, u"MMM MMMM d", u"Jan January 7"},
    {"years", kEnglish, 0, u"y yy yyy yyyy", u"5 05 2005 2005"},
    {"era", kEnglish, 0, u"gg yyyy", u"A.D. 2005"},
    {"quoted text", kEnglish, 0, u"'day' d 'of' MMMM", u"day 7 of January"},
    {"doubled quote inside quotes", kEnglish, 0, u"MMMM ''''yy", u"January '05"},
    {"quoted letters stay letters", kEnglish, 0, u"'dMy' d", u"dMy 7"},
    {"other characters are copied", kRussian, 0, u"[dd/MM] hh:mm", u"[07/01] hh:mm"},
};

// The plain TEST cases below share this suite name without using the fixture. The rows run as
// Rows/DateFormat, so the two do not clash, but the test names after the comma must differ because
// the generated class names are built from them.
class DateFormat : public testing::TestWithParam<DateRow> {};

TEST_P(DateFormat, FormatsTheSampleDate)
{
    const DateRow& row = GetParam();
    EXPECT_EQ(utf8(date_text(row.locale, row.flags, sample(), row.picture)), utf8(row.expected));
}

// RowName makes "Russian short date" into Russian_short_date, as gtest accepts only letters,
// digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Rows, DateFormat, testing::ValuesIn(kDates), nls_test::RowName{});

struct TimeRow {
    const char* name;
    LCID locale;
    DWORD flags;
    const char16_t* picture;
    // Each row carries its own time, unlike DateRow, because midnight, noon and morning hours take
    // different paths through the 12-hour clock and the marker.
    SYSTEMTIME time;
    std::u16string expected;
};

// On the 12-hour clock hour 0 prints as 12 AM, 12 as 12 PM and 13 as 1 PM. TIME_FORCE24HOURFORMAT
// changes only the hour, hence "13:05:09 PM". Dropping the seconds also drops the separator before
// them, quoted or not: "hh':'mm':'ss tt" gives "01:05 PM". Dropping a leading marker takes the
// space after it, so "tt h:mm" gives "1:05". The Russian marker is merely empty, so "H tt" keeps
// its space and gives "13 ".
const TimeRow kTimes[] = {
    {"Russian time", kRussian, 0, nullptr, sample(), u"13:05:09"},
    {"English time", kEnglish, 0, nullptr, sample(), u"1:05:09 PM"},
    {"LOCALE_NOUSEROVERRIDE with a time", kEnglish, LOCALE_NOUSEROVERRIDE, nullptr, sample(), u"1:05:09 PM"},
    {"English morning", kEnglish, 0, nullptr, at(9, 30, 0), u"9:30:00 AM"},
    {"midnight is twelve AM", kEnglish, 0, nullptr, at(0, 0, 0), u"12:00:00 AM"},
    {"noon is twelve PM", kEnglish, 0, nullptr, at(12, 0, 0), u"12:00:00 PM"},
    {"no seconds", kEnglish, TIME_NOSECONDS, nullptr, sample(), u"1:05 PM"},
    {"no minutes or seconds", kEnglish, TIME_NOMINUTESORSECONDS, nullptr, sample(), u"1 PM"},
    {"no time marker", kEnglish, TIME_NOTIMEMARKER, nullptr, sample(), u"1:05:09"},
    {"24 hours keep the marker", kEnglish, TIME_FORCE24HOURFORMAT, nullptr, sample(), u"13:05:09 PM"},
    {"24 hours without the marker", kEnglish, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr, sample(),
     u"13:05:09"},
    {"Russian without seconds", kRussian, TIME_NOSECONDS, nullptr, sample(), u"13:05"},
    {"Russian hours only", kRussian, TIME_NOMINUTESORSECONDS, nullptr, sample(), u"13"},
    {"leading zeros", kEnglish, 0, u"hh':'mm':'ss tt", at(9, 3, 7), u"09:03:07 AM"},
    {"24-hour pictures", kEnglish, 0, u"H HH", at(7, 0, 0), u"7 07"},
    {"one-letter marker", kEnglish, 0, u"h t", sample(), u"1 P"},
    {"Russian has no marker", kRussian, 0, u"H tt", sample(), u"13 "},
    {"more than two letters count as two", kEnglish, 0, u"hhh:mmm ttt", sample(), u"01:05 PM"},
    {"quoted separators go with the seconds", kEnglish, TIME_NOSECONDS, u"hh':'mm':'ss tt", sample(), u"01:05 PM"},
    {"a leading marker takes the following space", kEnglish, TIME_NOTIMEMARKER, u"tt h:mm", sample(), u"1:05"},
    {"a picture with flags", kEnglish, TIME_NOSECONDS, u"HH:mm:ss", sample(), u"13:05"},
};

class TimeFormat : public testing::TestWithParam<TimeRow> {};

TEST_P(TimeFormat, FormatsTheTime)
{
    const TimeRow& row = GetParam();
    EXPECT_EQ(utf8(time_text(row.locale, row.flags, row.time, row.picture)), utf8(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, TimeFormat, testing::ValuesIn(kTimes), nls_test::RowName{});

TEST(DateFormat, LeapDays)
{
    SYSTEMTIME leap = sample();
    leap.wYear = 2004, leap.wMonth = 2, leap.wDay = 29;
    EXPECT_EQ(date_text(kEnglish, 0, leap, u"dddd M/d/yyyy"), u"Sunday 2/29/2004");
    // Month and day are still 29 February. 2000 is a century year that is a leap year because 400
    // divides it, so a rule that skips all centuries would refuse this date.
    leap.wYear = 2000;
    EXPECT_EQ(date_text(kEnglish, 0, leap, u"dddd"), u"Tuesday");
    // The first date that is accepted; InvalidDatesAndFlags checks that the day before it, 31
    // December 1600, is refused.
    leap.wYear = 1601, leap.wMonth = 1, leap.wDay = 1;
    EXPECT_EQ(date_text(kEnglish, 0, leap, u"dddd yyyy"), u"Monday 1601");
}

TEST(DateFormat, InvalidDatesAndFlags)
{
    struct Row {
        const char* name;
        WORD year, month, day;
        DWORD flags;
        const char16_t* picture;
        DWORD error;
    };
    // Each row breaks one thing. The rows with a bad date have no flags, and the rows with bad
    // flags use the valid 7 January 2005, so the error code shows which check refused the call.
    const Row rows[] = {
        {"month 13", 2005, 13, 1, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"month 0", 2005, 0, 1, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"day 32", 2005, 1, 32, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"day 0", 2005, 1, 0, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"29 February of a common year", 2005, 2, 29, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"31 April", 2005, 4, 31, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"before 1601", 1600, 12, 31, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"short and long together", 2005, 1, 7, DATE_SHORTDATE | DATE_LONGDATE, nullptr, ERROR_INVALID_FLAGS},
        {"a picture with a format flag", 2005, 1, 7, DATE_LONGDATE, u"d", ERROR_INVALID_FLAGS},
        {"an unknown flag", 2005, 1, 7, 0x1000, nullptr, ERROR_INVALID_FLAGS},
    };
    for (const Row& row : rows) {
        SYSTEMTIME date = sample();
        date.wYear = row.year, date.wMonth = row.month, date.wDay = row.day;
        WCHAR buffer[64];
        // Neighbouring rows expect the same code, so without this reset a value left by the
        // previous row could pass for a fresh one.
        SetLastError(0);
        EXPECT_EQ(GetDateFormatW(kRussian, row.flags, &date, row.picture, buffer, 64), 0) << row.name;
        EXPECT_EQ(GetLastError(), row.error) << row.name;
    }
    SetLastError(0);
    SYSTEMTIME date = sample();
    // The date is valid and this is only a size query, so the unknown locale is the one reason to
    // fail: the locale is checked even when no text is written.
    EXPECT_EQ(GetDateFormatW(0x0407, 0, &date, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(TimeFormat, InvalidTimesAndFlags)
{
    struct Row {
        const char* name;
        SYSTEMTIME time;
        DWORD flags;
        DWORD error;
    };
    SYSTEMTIME late_ms = sample();
    // at() cannot set milliseconds, so this row's time is made by hand. Like 24, 60 and 60 in the
    // other rows, 1000 is the first value past the range.
    late_ms.wMilliseconds = 1000;
    const Row rows[] = {
        {"hour 24", at(24, 0, 0), 0, ERROR_INVALID_PARAMETER},
        {"minute 60", at(1, 60, 0), 0, ERROR_INVALID_PARAMETER},
        {"second 60", at(1, 0, 60), 0, ERROR_INVALID_PARAMETER},
        {"millisecond 1000", late_ms, 0, ERROR_INVALID_PARAMETER},
        {"an unknown flag", sample(), 0x100, ERROR_INVALID_FLAGS},
    };
    for (const Row& row : rows) {
        WCHAR buffer[64];
        SetLastError(0);
        EXPECT_EQ(GetTimeFormatW(kEnglish, row.flags, &row.time, nullptr, buffer, 64), 0) << row.name;
        EXPECT_EQ(GetLastError(), row.error) << row.name;
    }
    // The date members do not matter to a time.
    SYSTEMTIME no_date = sample();
    // GetDateFormatW refuses month 0 and day 0, but GetTimeFormatW must not look at them.
    no_date.wYear = 0, no_date.wMonth = 0, no_date.wDay = 0;
    EXPECT_EQ(time_text(kRussian, 0, no_date, nullptr), u"13:05:09");
}

TEST(DateTimeFormat, SizeQueryAndShortBuffer)
{
    SYSTEMTIME t = sample();
    // A size of zero asks for the length needed, terminator included. "07.01.2005" and "1:05:09
    // PM" both have 10 characters, so both answers are 11.
    EXPECT_EQ(GetDateFormatW(kRussian, DATE_SHORTDATE, &t, nullptr, nullptr, 0), 11);
    EXPECT_EQ(GetTimeFormatW(kEnglish, 0, &t, nullptr, nullptr, 0), 11);
    WCHAR buffer[16];
    SetLastError(0);
    // Ten is the edge case: the text alone would fit, but its terminator would not, and the call
    // has to fail rather than cut the text.
    EXPECT_EQ(GetDateFormatW(kRussian, DATE_SHORTDATE, &t, nullptr, buffer, 10), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    SetLastError(0);
    EXPECT_EQ(GetTimeFormatW(kEnglish, 0, &t, nullptr, buffer, 10), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetDateFormatW(kRussian, DATE_SHORTDATE, &t, nullptr, buffer, 11), 11);
    EXPECT_EQ(std::u16string(buffer), u"07.01.2005");
}

TEST(DateTimeFormat, AnsiFormsUseTheLocalesCodePage)
{
    SYSTEMTIME t = sample();
    char buffer[64];
    // The count is in bytes of code page 1251, one for each Cyrillic letter: 16 characters and the
    // terminator make 17.
    EXPECT_EQ(GetDateFormatA(kRussian, DATE_LONGDATE, &t, nullptr, buffer, 64), 17);
    EXPECT_STREQ(buffer, "7 \xFF\xED\xE2\xE0\xF0\xFF 2005 \xE3.");  // 7 января 2005 г.
    // Here the picture is narrow too, so its quoted word has to be read in 1251 as well as written
    // in it. The result is 13 bytes and the terminator.
    EXPECT_EQ(GetDateFormatA(kRussian, 0, &t, "d MMMM '\xE3\xEE\xE4\xE0'", buffer, 64), 14);
    EXPECT_STREQ(buffer, "7 \xFF\xED\xE2\xE0\xF0\xFF \xE3\xEE\xE4\xE0");  // 'года' in the picture
    EXPECT_EQ(GetTimeFormatA(kEnglish, TIME_NOSECONDS, &t, nullptr, buffer, 64), 8);
    EXPECT_STREQ(buffer, "1:05 PM");
    EXPECT_EQ(GetTimeFormatA(kEnglish, 0, &t, nullptr, nullptr, 0), 11);
}

TEST(DateTimeFormat, NullTimeMeansNow)
{
    WCHAR buffer[16];
    // The current time is unknown to the test, so only what holds at any moment is checked: four
    // digits and a terminator make 5, and "HH:mm:ss" below makes 9.
    EXPECT_EQ(GetDateFormatW(kEnglish, 0, nullptr, u"yyyy", buffer, 16), 5);
    EXPECT_GE(std::stoi(nls_test::utf8(buffer)), 1601);
    EXPECT_EQ(GetTimeFormatW(kRussian, 0, nullptr, u"HH:mm:ss", buffer, 16), 9);
}

}  // namespace
