// wsprintfW, wsprintfA and the va_list forms with the Windows format
// language.
#include <windows.h>

#include <gtest/gtest.h>

#include "nls_test_util.h"

#include <cstdarg>
#include <functional>
#include <string>

using nls_test::utf8;

namespace {

using nls_test::PrintTo;

// Passes the arguments on through C varargs, where nothing converts them to what the format
// expects; that is why the rows cast to LONG, ULONG or uint64_t. wsprintfW is not told the
// buffer's size, so the buffer is larger than the 1024 characters it can write.
template <class... Args>
std::u16string wide(const char16_t* format, Args... args)
{
    WCHAR buffer[1100];
    int written = wsprintfW(buffer, format, args...);
    EXPECT_EQ(written, lstrlenW(buffer)) << "the result counts the characters without the terminator";
    return std::u16string(buffer, size_t(written));
}

template <class... Args>
std::string narrow(const char* format, Args... args)
{
    char buffer[1100];
    int written = wsprintfA(buffer, format, args...);
    EXPECT_EQ(written, lstrlenA(buffer));
    return std::string(buffer, size_t(written));
}

struct Row {
    const char* name;
    // A closure, because each row passes different argument types. It runs inside the test body,
    // so a failed check in wide() is reported for its own row.
    std::function<std::u16string()> format;
    std::u16string expected;
};

// Precision applies before width: "%5.3d" makes 7 into "007", then pads it to five. "%hd" keeps 16
// bits, so 65535 is -1, and "%hu" makes 65537 into 1. An unknown type loses its percent sign, is
// copied as text and leaves its argument for the next field: "%o%d" with 5 gives "o5".
const Row kRows[] = {
    {"s is a wide string", [] { return wide(u"[%s]", u"мир"); }, u"[мир]"},
    {"ls is a wide string", [] { return wide(u"[%ls]", u"мир"); }, u"[мир]"},
    {"ws is a wide string", [] { return wide(u"[%ws]", u"мир"); }, u"[мир]"},
    {"hs is a narrow string in the ANSI code page", [] { return wide(u"[%hs]", "\xEC\xE8\xF0"); }, u"[мир]"},
    {"S is the other width", [] { return wide(u"[%S]", "abc"); }, u"[abc]"},
    {"a null string", [] { return wide(u"[%s]", static_cast<const char16_t*>(nullptr)); }, u"[(null)]"},
    {"c is a wide character", [] { return wide(u"[%c]", u'Ж'); }, u"[Ж]"},
    {"C is a narrow character", [] { return wide(u"[%C]", 'A'); }, u"[A]"},
    {"hc is a narrow character", [] { return wide(u"[%hc]", '\xC6'); }, u"[Ж]"},
    {"lc is a wide character", [] { return wide(u"[%lc]", u'ё'); }, u"[ё]"},
    {"a zero character is left out", [] { return wide(u"[%c]", 0); }, u"[]"},
    {"d and i are signed", [] { return wide(u"%d %i %d", -42, 17, 0); }, u"-42 17 0"},
    {"u is unsigned", [] { return wide(u"%u", -1); }, u"4294967295"},
    {"x and X are hexadecimal", [] { return wide(u"%x %X", 0xBEEF, 0xBEEF); }, u"beef BEEF"},
    {"# prefixes hexadecimal", [] { return wide(u"%#x %#X", 255, 255); }, u"0xff 0XFF"},
    {"ld lu lx are 32 bits", [] { return wide(u"%ld %lu %lx", LONG(-7), ULONG(4000000000u), ULONG(0xCAFE)); },
     u"-7 4000000000 cafe"},
    {"08lx pads with zeros", [] { return wide(u"%08lx", ULONG(0xBEEF)); }, u"0000beef"},
    {"width pads with spaces on the left", [] { return wide(u"[%5d]", 42); }, u"[   42]"},
    {"minus pads on the right", [] { return wide(u"[%-5d]", 42); }, u"[42   ]"},
    {"-10s left-justifies a string", [] { return wide(u"[%-10s]", u"abc"); }, u"[abc       ]"},
    {"10s right-justifies a string", [] { return wide(u"[%10s]", u"abc"); }, u"[       abc]"},
    {"zero padding goes after the sign", [] { return wide(u"%05d", -42); }, u"-0042"},
    {"precision is the minimum digits", [] { return wide(u"[%5.3d]", 7); }, u"[  007]"},
    {"precision cuts a string", [] { return wide(u"%.3s", u"abcdef"); }, u"abc"},
    {"precision reads no further than it copies", [] {
         // There is no terminator after the third character, so looking for one before applying
         // the precision would read past the array.
         static const char16_t unterminated[3] = {u'x', u'y', u'z'};
         return wide(u"%.3s", unterminated);
     },
     u"xyz"},
    {"hd and hu are 16 bits", [] { return wide(u"%hd %hu", 65535, 65537); }, u"-1 1"},
    {"Ix is 64 bits", [] { return wide(u"%Ix", uint64_t(0x123456789ABCDEFull)); }, u"123456789abcdef"},
    {"p prints the address in hexadecimal", [] { return wide(u"%p", reinterpret_cast<void*>(0xABCDEF)); },
     u"0000000000ABCDEF"},
    {"%% is a percent sign", [] { return wide(u"100%%"); }, u"100%"},
    {"o is not a type and takes no argument", [] { return wide(u"%o%d", 5); }, u"o5"},
    {"I64d is not a type and takes no argument", [] { return wide(u"%I64d|%d", 7); }, u"I64d|7"},
    {"literal text around fields", [] { return wide(u"Страница %d из %d", 3, 10); }, u"Страница 3 из 10"},
};

class Wsprintf : public testing::TestWithParam<Row> {};

TEST_P(Wsprintf, FormatsAsDocumented)
{
    EXPECT_EQ(utf8(GetParam().format()), utf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, Wsprintf, testing::ValuesIn(kRows), nls_test::RowName{});

TEST(Wsprintf, AnsiFormMirrorsTheWideOne)
{
    // In the narrow form s and c take narrow arguments and S and C wide ones, the reverse of
    // wsprintfW. Wide text is converted to 1251, one byte for each letter.
    EXPECT_EQ(narrow("%s=%d", "x", 5), "x=5");
    EXPECT_EQ(narrow("[%ls]", u"мир"), "[\xEC\xE8\xF0]");  // wide to the ANSI code page
    EXPECT_EQ(narrow("[%S]", u"Ё"), "[\xA8]");
    EXPECT_EQ(narrow("[%C]", u'ж'), "[\xE6]");
    EXPECT_EQ(narrow("[%c]", 'q'), "[q]");
    EXPECT_EQ(narrow("%08lX", ULONG(0x1F)), "0000001F");
}

TEST(Wsprintf, OutputStopsAt1024CharactersWithTheTerminator)
{
    std::u16string long_text(2000, u'x');
    WCHAR buffer[1100];
    // The filler shows where writing stopped. Of the 2000 characters 1023 are kept, the terminator
    // is at index 1023, and index 1024 must still hold its mark.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(wsprintfW(buffer, u"%s", long_text.c_str()), 1023);
    EXPECT_EQ(buffer[1022], u'x');
    EXPECT_EQ(buffer[1023], u'\0');
    EXPECT_EQ(buffer[1024], u'#');
}

// A va_list can only be started inside a variadic function, so the test needs this step in
// between. The result is kept in a variable because va_end has to run before the return.
int through_va_list(LPWSTR buffer, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int written = wvsprintfW(buffer, format, args);
    va_end(args);
    return written;
}

TEST(Wvsprintf, TakesItsArgumentsFromAVaList)
{
    WCHAR buffer[64];
    // The width in "%#06x" includes the prefix, and the zeros go after it: 0x2A becomes "0x002a",
    // six characters. With the nine of "Лист: 2, " that makes 15.
    EXPECT_EQ(through_va_list(buffer, u"%s: %d, %#06x", u"Лист", 2, 0x2A), 15);
    EXPECT_EQ(utf8(buffer), utf8(u"Лист: 2, 0x002a"));
}

}  // namespace
