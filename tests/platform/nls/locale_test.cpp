// Locales: identifiers, GetLocaleInfoW/A and the thread locale.
#include <windows.h>

#include <gtest/gtest.h>

#include "nls_test_util.h"

#include <string>
#include <thread>

using nls_test::utf8;

namespace {

// Fetches one value as text without its terminator. Empty text is a valid answer: the Russian
// LOCALE_S1159 gives a size of 1 and so a length of 0. A failed call returns an empty string too,
// and only the EXPECT_GT tells the two apart.
std::u16string locale_info(LCID locale, LCTYPE type)
{
    WCHAR buffer[128];
    int size = GetLocaleInfoW(locale, type, buffer, 128);
    EXPECT_GT(size, 0) << "type " << type;
    return size > 0 ? std::u16string(buffer, size_t(size - 1)) : std::u16string();
}

// One type with its text in both locales. There is no name field, so the suite below names its
// rows by the type's number.
struct Value {
    LCTYPE type;
    std::u16string russian;
    std::u16string english;
};

// Numbers come back as text, and LOCALE_ILANGUAGE is four hexadecimal digits. The Russian
// thousands separator is a no-break space, which looks like a plain one in output. Day names count
// from Monday as 1, so Sunday is 7, unlike wDayOfWeek, where Sunday is 0. A thirteenth month is a
// known type with empty text, not an error.
const Value kValues[] = {
    {LOCALE_ILANGUAGE, u"0419", u"0409"},
    {LOCALE_SLANGUAGE, u"Русский", u"English (United States)"},
    {LOCALE_SENGLANGUAGE, u"Russian", u"English"},
    {LOCALE_SABBREVLANGNAME, u"RUS", u"ENU"},
    {LOCALE_SCOUNTRY, u"Россия", u"United States"},
    {LOCALE_SENGCOUNTRY, u"Russia", u"United States"},
    {LOCALE_IDEFAULTANSICODEPAGE, u"1251", u"1252"},
    {LOCALE_IDEFAULTCODEPAGE, u"866", u"437"},
    {LOCALE_IMEASURE, u"0", u"1"},
    {LOCALE_SDECIMAL, u",", u"."},
    {LOCALE_STHOUSAND, u"\u00A0", u","},
    {LOCALE_SGROUPING, u"3;0", u"3;0"},
    {LOCALE_SLIST, u";", u","},
    {LOCALE_SDATE, u".", u"/"},
    {LOCALE_STIME, u":", u":"},
    {LOCALE_SSHORTDATE, u"dd.MM.yyyy", u"M/d/yyyy"},
    {LOCALE_SLONGDATE, u"d MMMM yyyy 'г.'", u"dddd, MMMM dd, yyyy"},
    {LOCALE_STIMEFORMAT, u"H:mm:ss", u"h:mm:ss tt"},
    {LOCALE_IDATE, u"1", u"0"},
    {LOCALE_ITIME, u"1", u"0"},
    {LOCALE_S1159, u"", u"AM"},
    {LOCALE_S2359, u"", u"PM"},
    {LOCALE_SDAYNAME1, u"понедельник", u"Monday"},
    {LOCALE_SDAYNAME3, u"среда", u"Wednesday"},
    {LOCALE_SDAYNAME7, u"воскресенье", u"Sunday"},
    {LOCALE_SABBREVDAYNAME1, u"Пн", u"Mon"},
    {LOCALE_SABBREVDAYNAME7, u"Вс", u"Sun"},
    {LOCALE_SMONTHNAME1, u"Январь", u"January"},
    {LOCALE_SMONTHNAME5, u"Май", u"May"},
    {LOCALE_SMONTHNAME12, u"Декабрь", u"December"},
    {LOCALE_SABBREVMONTHNAME1, u"янв", u"Jan"},
    {LOCALE_SABBREVMONTHNAME9, u"сен", u"Sep"},
    {LOCALE_SABBREVMONTHNAME12, u"дек", u"Dec"},
    {LOCALE_SMONTHNAME13, u"", u""},
};

class LocaleValues : public testing::TestWithParam<Value> {};

TEST_P(LocaleValues, RussianAndUsEnglish)
{
    const Value& row = GetParam();
    EXPECT_EQ(utf8(locale_info(0x0419, row.type)), utf8(row.russian));
    EXPECT_EQ(utf8(locale_info(0x0409, row.type)), utf8(row.english));
    // The defaults are the machine's locale, Russian without a machine.
    EXPECT_EQ(utf8(locale_info(LOCALE_USER_DEFAULT, row.type)), utf8(row.russian));
    EXPECT_EQ(utf8(locale_info(LOCALE_SYSTEM_DEFAULT, row.type)), utf8(row.russian));
    // The flag is a bit added to the type, so it has to be removed before the lookup; otherwise
    // the type would be unknown.
    EXPECT_EQ(utf8(locale_info(0x0419, row.type | LOCALE_NOUSEROVERRIDE)), utf8(row.russian));
}

// A type of 42 becomes type_42. A type listed twice in kValues would give two tests the same name,
// which gtest does not allow.
INSTANTIATE_TEST_SUITE_P(Rows, LocaleValues, testing::ValuesIn(kValues), [](const auto& info) {
    return "type_" + std::to_string(info.param.type);
});

TEST(GetLocaleInfo, AllDayAndMonthNamesAreThere)
{
    // This relies on the constants being consecutive: seven day names, seven short ones, twelve
    // month names and twelve short ones. LOCALE_SMONTHNAME13 lies outside that run, which matters
    // because its text is empty.
    for (LCTYPE type = LOCALE_SDAYNAME1; type <= LOCALE_SABBREVMONTHNAME12; ++type) {
        EXPECT_FALSE(locale_info(0x0419, type).empty()) << type;
        EXPECT_FALSE(locale_info(0x0409, type).empty()) << type;
    }
}

TEST(GetLocaleInfo, SizeQueryAndShortBuffer)
{
    EXPECT_EQ(GetLocaleInfoW(0x0419, LOCALE_SSHORTDATE, nullptr, 0), 11);
    // Exactly the size needed for "dd.MM.yyyy" and its terminator. The call with 10 below has room
    // for the text alone and must fail.
    WCHAR buffer[11];
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoW(0x0419, LOCALE_SSHORTDATE, buffer, 10), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoW(0x0419, LOCALE_SSHORTDATE, buffer, 11), 11);
    EXPECT_EQ(std::u16string(buffer), u"dd.MM.yyyy");
}

TEST(GetLocaleInfo, ReturnNumber)
{
    struct Row {
        LCID locale;
        LCTYPE type;
        DWORD number;
    };
    // LOCALE_RETURN_NUMBER stores a DWORD in the buffer instead of text. For LOCALE_ILANGUAGE the
    // digits have to be read as hexadecimal: "0419" is 0x0419, or 1049, not 419.
    for (Row row : {Row{0x0419, LOCALE_IDEFAULTANSICODEPAGE, 1251}, Row{0x0409, LOCALE_IDEFAULTANSICODEPAGE, 1252},
                    Row{0x0419, LOCALE_IDEFAULTCODEPAGE, 866}, Row{0x0419, LOCALE_ILANGUAGE, 0x0419},
                    Row{0x0409, LOCALE_IMEASURE, 1}, Row{0x0419, LOCALE_ITIME, 1}, Row{0x0409, LOCALE_IDATE, 0}}) {
        // The filler shows a missing or partial write. With a plain zero, the row that expects 0
        // would pass untouched, and a write of only the low half would go unseen.
        DWORD number = 0xFFFFFFFF;
        // The size is in characters, so a DWORD is 4 / 2 = 2 of them here, while the ANSI call
        // below counts bytes and gives 4.
        EXPECT_EQ(GetLocaleInfoW(row.locale, row.type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number),
                                 sizeof number / sizeof(WCHAR)),
                  2)
            << row.type;
        EXPECT_EQ(number, row.number) << row.type;
        // Filled again so that the number from the wide call cannot satisfy the check on the ANSI
        // one.
        number = 0xFFFFFFFF;
        EXPECT_EQ(GetLocaleInfoA(row.locale, row.type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&number),
                                 sizeof number),
                  4)
            << row.type;
        EXPECT_EQ(number, row.number) << row.type;
    }
    // The query answers for the DWORD, 2 characters, not for the text "0419", which would need 5.
    EXPECT_EQ(GetLocaleInfoW(0x0419, LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER, nullptr, 0), 2);
}

TEST(GetLocaleInfo, Errors)
{
    WCHAR buffer[32];
    DWORD number = 0;
    struct Row {
        const char* name;
        LCID locale;
        LCTYPE type;
        LPWSTR out;
        int size;
        DWORD error;
    };
    // Each row differs from a valid call in one respect. 0x00010419 is Russian with sort order 1
    // in the upper bits. One character is two bytes, too few for a DWORD. A null buffer is an
    // error here because its size is not zero.
    const Row rows[] = {
        {"unknown locale", 0x0407, LOCALE_SDECIMAL, buffer, 32, ERROR_INVALID_PARAMETER},
        {"unknown sort order", 0x00010419, LOCALE_SDECIMAL, buffer, 32, ERROR_INVALID_PARAMETER},
        {"unknown type", 0x0419, 0x7777, buffer, 32, ERROR_INVALID_FLAGS},
        {"a string type as a number", 0x0419, LOCALE_SDECIMAL | LOCALE_RETURN_NUMBER,
         reinterpret_cast<LPWSTR>(&number), 2, ERROR_INVALID_FLAGS},
        {"a number into one character", 0x0419, LOCALE_IMEASURE | LOCALE_RETURN_NUMBER,
         reinterpret_cast<LPWSTR>(&number), 1, ERROR_INSUFFICIENT_BUFFER},
        {"a null buffer with a size", 0x0419, LOCALE_SDECIMAL, nullptr, 32, ERROR_INVALID_PARAMETER},
        {"a negative size", 0x0419, LOCALE_SDECIMAL, buffer, -1, ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        SetLastError(0);
        EXPECT_EQ(GetLocaleInfoW(row.locale, row.type, row.out, row.size), 0) << row.name;
        EXPECT_EQ(GetLastError(), row.error) << row.name;
    }
}

TEST(GetLocaleInfo, AnsiFormUsesTheLocalesCodePage)
{
    char buffer[32];
    // The query has to count bytes after conversion to 1251: six letters and the terminator make
    // 7. "January" makes 8.
    EXPECT_EQ(GetLocaleInfoA(0x0419, LOCALE_SMONTHNAME1, nullptr, 0), 7);
    EXPECT_EQ(GetLocaleInfoA(0x0419, LOCALE_SMONTHNAME1, buffer, 32), 7);
    EXPECT_STREQ(buffer, "\xDF\xED\xE2\xE0\xF0\xFC");  // Январь in 1251
    EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_SMONTHNAME1, buffer, 32), 8);
    EXPECT_STREQ(buffer, "January");
    SetLastError(0);
    // Six bytes hold the letters but not the terminator.
    EXPECT_EQ(GetLocaleInfoA(0x0419, LOCALE_SMONTHNAME1, buffer, 6), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(LocaleIdentifiers, DefaultsWithoutAMachine)
{
    EXPECT_EQ(GetUserDefaultLCID(), 0x0419u);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0419u);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0419);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0419);
    // This holds only while no test changes the locale of the main thread, which is why the
    // SetThreadLocale test runs in a thread of its own.
    EXPECT_EQ(GetThreadLocale(), 0x0419u);
    EXPECT_EQ(ConvertDefaultLocale(LOCALE_USER_DEFAULT), 0x0419u);
    // Neutral English is 0x0009, a language without a country, and resolves to US English.
    EXPECT_EQ(ConvertDefaultLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL), SORT_DEFAULT)), 0x0409u);
}

TEST(LocaleIdentifiers, IsValidLocale)
{
    EXPECT_TRUE(IsValidLocale(0x0419, LCID_SUPPORTED));
    EXPECT_TRUE(IsValidLocale(0x0409, LCID_INSTALLED));
    EXPECT_FALSE(IsValidLocale(0x0407, LCID_SUPPORTED));
    // With neither flag given there is nothing to confirm, so even a known locale is reported as
    // not valid.
    EXPECT_FALSE(IsValidLocale(0x0419, 0));
}

TEST(LocaleIdentifiers, SetThreadLocaleChangesOnlyThisThread)
{
    std::thread([] {
        EXPECT_TRUE(SetThreadLocale(0x0409));
        EXPECT_EQ(GetThreadLocale(), 0x0409u);
        // One byte is enough because the input length is given as 1, so no terminator is
        // converted.
        char byte = 0;
        // CP_THREAD_ACP follows the thread's locale: é is 0xE9 in 1252.
        EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, u"é", 1, &byte, 1, nullptr, nullptr), 1);
        // Where char is signed the byte would read as -23 and not equal 0xE9, which is 233.
        EXPECT_EQ(static_cast<unsigned char>(byte), 0xE9);
        SetLastError(0);
        EXPECT_FALSE(SetThreadLocale(0x0407));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        // A refused locale leaves the earlier one in place.
        EXPECT_EQ(GetThreadLocale(), 0x0409u);
    }).join();
    // The join above ensures that the other thread has made its changes before this check.
    EXPECT_EQ(GetThreadLocale(), 0x0419u);
}

}  // namespace
