/*
 * Formats dates and times from picture strings such as "dd.MM.yyyy". A picture is first split into
 * tokens, either runs of one letter or literal text, and the formatters then replace each run with
 * a number or a name from the locale data. The time formatter has an extra pass that removes
 * fields, and the separators next to them, as the flags demand. Callers must check the values
 * first, because months are used as array indexes without another test.
 */
#include "kernel/nls/date_time_format.h"

#include <algorithm>
#include <vector>

namespace vnx2::nls {
namespace {

// A field uses letter and count and leaves text empty; a literal uses text only.
struct Token {
    bool field = false;      // a picture letter run, else literal text
    char16_t letter = 0;
    size_t count = 0;
    std::u16string text;
};

// Splits a picture into runs of the given letters and literal text; quoted
// text is literal and '' stands for a quotation mark.
std::vector<Token> tokenize(std::u16string_view picture, std::u16string_view letters)
{
    std::vector<Token> tokens;
    // Appends to the last literal or starts a new one, so quoted and plain text side by side form
    // a single token. The removal of separators in format_time relies on this.
    auto literal = [&]() -> std::u16string& {
        if (tokens.empty() || tokens.back().field)
            tokens.push_back(Token{});
        return tokens.back().text;
    };
    size_t i = 0;
    while (i < picture.size()) {
        char16_t c = picture[i];
        if (c == u'\'') {
            // The reference stays valid through the loop because no token is added until the
            // quoted part ends. A quote left open takes the rest of the picture as literal text.
            std::u16string& text = literal();
            ++i;
            while (i < picture.size()) {
                if (picture[i] == u'\'') {
                    // Inside quotes a doubled mark is one mark and does not close the text:
                    // 'o''clock' gives o'clock.
                    if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                        text += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += picture[i++];
            }
        } else if (letters.find(c) != std::u16string_view::npos) {
            // A run ends where the letter changes, so "ddMM" becomes two fields and "hH" does as
            // well.
            size_t run = 1;
            while (i + run < picture.size() && picture[i + run] == c)
                ++run;
            tokens.push_back(Token{true, c, run, {}});
            i += run;
        } else {
            literal() += c;
            ++i;
        }
    }
    return tokens;
}

// Builds the digits from the last to the first. The loop runs at least once so that 0 gives "0",
// and min_digits pads but never cuts: 5 with 2 gives "05", 2024 with 1 stays "2024".
std::u16string number(unsigned value, size_t min_digits)
{
    std::u16string digits;
    do {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    while (digits.size() < min_digits)
        digits.insert(digits.begin(), u'0');
    return digits;
}

// A value missing from the locale becomes an empty string, so callers need no null test.
const char16_t* value_text(const LocaleData& locale, LCTYPE type)
{
    auto value = locale_value(locale, type);
    return value ? value->text : u"";
}

bool is_leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Expects a month of 1-12, because it indexes the table with month - 1.
unsigned days_in_month(unsigned year, unsigned month)
{
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

// The month is tested before the day, and the short circuit keeps a bad month from reaching
// days_in_month. The day of the week in the structure is not looked at.
bool is_valid_date(const SYSTEMTIME& date)
{
    return date.wYear >= 1601 && date.wYear <= 30827 && date.wMonth >= 1 && date.wMonth <= 12 && date.wDay >= 1 &&
           date.wDay <= days_in_month(date.wYear, date.wMonth);
}

bool is_valid_time(const SYSTEMTIME& time)
{
    return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

// Returns 0 for Sunday to 6 for Saturday, worked out from year, month and day alone.
int day_of_week(const SYSTEMTIME& date)
{
    static constexpr int kMonthOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so a leap day affects only the dates after
    // it.
    int year = date.wYear - (date.wMonth < 3 ? 1 : 0);
    // For 1 March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 is 5, a Friday.
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffset[date.wMonth - 1] + date.wDay) % 7;
}

std::u16string format_date(const LocaleData& locale, const SYSTEMTIME& date, std::u16string_view picture)
{
    std::vector<Token> tokens = tokenize(picture, u"dMyg");
    // A full month name after (or before) a day number takes the genitive.
    bool genitive = std::any_of(tokens.begin(), tokens.end(),
                                [](const Token& t) { return t.field && t.letter == u'd' && t.count <= 2; });
    // Moves Sunday from 0 to 6 and Monday from 1 to 0 to match the order of the name arrays.
    unsigned weekday = unsigned(day_of_week(date) + 6) % 7;  // Monday first, as the names are
    std::u16string out;
    for (const Token& t : tokens) {
        if (!t.field) {
            out += t.text;
            continue;
        }
        switch (t.letter) {
        case u'd':
            // One or two letters give the number with at least that many digits, three the short
            // name and four or more the full name. Months follow the same pattern.
            if (t.count <= 2)
                out += number(date.wDay, t.count);
            else
                out += t.count == 3 ? locale.abbrev_day_names[weekday] : locale.day_names[weekday];
            break;
        case u'M':
            if (t.count <= 2)
                out += number(date.wMonth, t.count);
            else if (t.count == 3)
                out += locale.abbrev_month_names[date.wMonth - 1u];
            else
                out += genitive ? locale.genitive_month_names[date.wMonth - 1u] : locale.month_names[date.wMonth - 1u];
            break;
        case u'y':
            // For 2024, "y" gives 4, "yy" gives 24, and three or more letters give 2024.
            if (t.count == 1)
                out += number(date.wYear % 10u, 1);
            else if (t.count == 2)
                out += number(date.wYear % 100u, 2);
            else
                out += number(date.wYear, 4);
            break;
        case u'g':
            out += locale.era;
            break;
        }
    }
    return out;
}

// Works in two passes: the first marks the tokens that the flags remove, the second writes the
// rest.
std::u16string format_time(const LocaleData& locale, const SYSTEMTIME& time, std::u16string_view picture,
                           DWORD flags)
{
    std::vector<Token> tokens = tokenize(picture, u"hHmst");
    std::vector<bool> removed(tokens.size(), false);
    // Removes a field together with the literal before it, so "H:mm:ss" without seconds becomes
    // "H:mm". The literal after it goes too when asked for or when the field comes first; "h:mm:ss
    // tt" thus keeps the space before the marker.
    auto drop = [&](size_t i, bool following_too) {
        removed[i] = true;
        if (i > 0 && !tokens[i - 1].field)
            removed[i - 1] = true;
        if ((following_too || i == 0) && i + 1 < tokens.size() && !tokens[i + 1].field)
            removed[i + 1] = true;
    };
    // Tokens are only marked, not erased, so the indexes stay valid and each field still sees its
    // original neighbours.
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (!t.field)
            continue;
        if ((t.letter == u'm' || t.letter == u's') && (flags & TIME_NOMINUTESORSECONDS))
            drop(i, false);
        else if (t.letter == u's' && (flags & TIME_NOSECONDS))
            drop(i, false);
        else if (t.letter == u't' && (flags & TIME_NOTIMEMARKER))
            drop(i, true);
    }

    // Hours 0-11 take the morning marker and 12-23 the afternoon one, so midnight is morning and
    // noon is afternoon.
    const char16_t* marker = value_text(locale, time.wHour < 12 ? LOCALE_S1159 : LOCALE_S2359);
    std::u16string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (removed[i])
            continue;
        const Token& t = tokens[i];
        if (!t.field) {
            out += t.text;
            continue;
        }
        // Longer runs act like two letters: "hhh" prints the same as "hh".
        size_t width = std::min<size_t>(t.count, 2);
        char16_t letter = t.letter;
        // Changes only how the hour is written; the marker stays unless TIME_NOTIMEMARKER is set
        // as well.
        if (letter == u'h' && (flags & TIME_FORCE24HOURFORMAT))
            letter = u'H';
        switch (letter) {
        case u'h':
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            out += number(time.wHour % 12 == 0 ? 12u : time.wHour % 12u, width);
            break;
        case u'H':
            out += number(time.wHour, width);
            break;
        case u'm':
            out += number(time.wMinute, width);
            break;
        case u's':
            out += number(time.wSecond, width);
            break;
        case u't':
            // A single t gives the first character of the marker. The test keeps an empty marker
            // from adding a zero to the text.
            if (width == 1 && marker[0])
                out += marker[0];
            else if (width == 2)
                out += marker;
            break;
        }
    }
    return out;
}

}  // namespace vnx2::nls
