// Code pages: MultiByteToWideChar, WideCharToMultiByte and the code page
// queries, against the documented Win32 behaviour.
#include <windows.h>

#include <gtest/gtest.h>

#include "nls_test_util.h"

#include <string>
#include <vector>

using nls_test::hex;
using nls_test::utf8;

namespace {

using nls_test::PrintTo;

// Converts in the usual two steps, a size query and then the real call. The explicit length means
// no terminator is counted or written. Empty input and failed conversions both give an empty
// string, and the last error then tells why.
std::u16string to_wide(UINT code_page, std::string_view bytes, DWORD flags = 0)
{
    int size = MultiByteToWideChar(code_page, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(size_t(size), u'\0');
    // A size of 0 means the query failed, so a second call would have nothing to write.
    if (size > 0)
        MultiByteToWideChar(code_page, flags, bytes.data(), int(bytes.size()), out.data(), size);
    return out;
}

// The counterpart of to_wide, with the same two calls. For CP_UTF8 both default_char and
// used_default must stay null, because the call refuses them there.
std::string to_bytes(UINT code_page, std::u16string_view text, DWORD flags = 0, const char* default_char = nullptr,
                     BOOL* used_default = nullptr)
{
    // The flag pointer goes to the query as well as to the conversion, so both see the same
    // arguments.
    int size = WideCharToMultiByte(code_page, flags, text.data(), int(text.size()), nullptr, 0, default_char,
                                   used_default);
    std::string out(size_t(size), '\0');
    if (size > 0)
        WideCharToMultiByte(code_page, flags, text.data(), int(text.size()), out.data(), size, default_char,
                            used_default);
    return out;
}

// Both columns must be exact images of each other, so only characters that map one to one in both
// directions belong in this table.
struct RoundTrip {
    const char* name;
    UINT code_page;
    // Built from a C string literal, so a zero byte would end it early. A hex escape also takes
    // every hex digit that follows, which is why "Gr\xFC\xDF" is closed before the "e".
    std::string bytes;
    std::u16string text;
};

const RoundTrip kRoundTrips[] = {
    {"Russian in 1251", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xA8\xB8", u"Привет, мир! Ёё"},
    {"Ukrainian and Belarusian letters in 1251", 1251, "\xAF\xE6\xE0\xEA \xB4\xE0\xED\xEE\xEA, \xA1\xA2\xE7\xEE\xF0",
     u"Їжак ґанок, Ўўзор"},
    {"Russian in 866", 866, "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0! \xF0\xF1", u"Привет, мир! Ёё"},
    {"Ukrainian and Belarusian letters in 866", 866, "\xF4\xA6\xA0\xAA, \xF6\xA7\xAE\xE0", u"Їжак, Ўзор"},
    {"Russian in UTF-8", CP_UTF8,
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! \xD0\x81\xD1\x91",
     u"Привет, мир! Ёё"},
    {"a character outside the BMP in UTF-8", CP_UTF8, "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
    {"Western European in 1252", 1252, "Gr\xFC\xDF" "e \x80", u"Grüße €"},
    {"1252's unassigned bytes as C1 controls", 1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
    {"1251's unassigned byte as a C1 control", 1251, "\x98", u"\u0098"},
    {"ASCII in 20127", 20127, "Hello, World!", u"Hello, World!"},
    {"Japanese double-byte and half-width kana in 932", 932, "\x93\xFA\x96\x7B\xB1\x81\x41\x83\x65\x83\x58\x83\x67",
     u"日本ｱ、テスト"},
    {"932 keeps backslash and tilde", 932, "\\~", u"\\~"},
};

class CodePageRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodePageRoundTrip, BytesAndTextConvertBothWays)
{
    const RoundTrip& row = GetParam();
    // Bytes to text first, then text to bytes, each from the table's own column, so a mistake in
    // one direction cannot cancel out one in the other.
    EXPECT_EQ(utf8(to_wide(row.code_page, row.bytes)), utf8(row.text));
    EXPECT_EQ(hex(to_bytes(row.code_page, row.text)), hex(row.bytes));
}

INSTANTIATE_TEST_SUITE_P(Rows, CodePageRoundTrip, testing::ValuesIn(kRoundTrips),
                         nls_test::RowName{});

TEST(MultiByteToWideChar, MinusOneCountsAndWritesTheTerminator)
{
    WCHAR out[8];
    // A length of -1 means the source is null-terminated, and the terminator is counted too: three
    // letters give 4. The size query and the conversion must agree.
    EXPECT_EQ(MultiByteToWideChar(1251, 0, "\xEC\xE8\xF0", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(1251, 0, "\xEC\xE8\xF0", -1, out, 8), 4);
    EXPECT_EQ(std::u16string(out), u"мир");
}

TEST(MultiByteToWideChar, ExplicitLengthWritesNoTerminator)
{
    WCHAR out[8];
    // The filler shows how far the call writes: the fourth character has to remain '#'.
    std::fill(std::begin(out), std::end(out), u'#');
    EXPECT_EQ(MultiByteToWideChar(1251, 0, "\xEC\xE8\xF0", 3, out, 8), 3);
    // Four characters are taken on purpose, the three converted ones and the first that must be
    // untouched.
    EXPECT_EQ(std::u16string(out, 4), u"мир#");
}

TEST(MultiByteToWideChar, ShortBufferFailsWithInsufficientBuffer)
{
    struct Row {
        UINT code_page;
        const char* bytes;
        // One less than needed, terminator included. The four-byte UTF-8 character becomes a
        // surrogate pair, so it needs 3 units and gets 2.
        int buffer;
    };
    for (Row row : {Row{1251, "\xEC\xE8\xF0", 3}, Row{CP_UTF8, "\xD0\xBC\xD0\xB8", 2}, Row{932, "\x93\xFA\x96\x7B", 2},
                    Row{CP_UTF8, "\xF0\x9F\x98\x80", 2}}) {
        WCHAR out[8];
        SetLastError(0);
        // The result is 0 rather than the number of characters that did fit.
        EXPECT_EQ(MultiByteToWideChar(row.code_page, 0, row.bytes, -1, out, row.buffer), 0) << row.code_page;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER)) << row.code_page;
    }
}

TEST(WideCharToMultiByte, SizeQueryAndShortBuffers)
{
    // Three Cyrillic letters of two bytes each plus the terminator make 7; the two double-byte
    // characters below make 2 * 2 + 1 = 5.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"мир", -1, nullptr, 0, nullptr, nullptr), 7);
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"日本", -1, nullptr, 0, nullptr, nullptr), 5);

    char out[8];
    SetLastError(0);
    // Six bytes hold the letters but not the terminator, and that alone makes the call fail.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"мир", -1, out, 6, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // A double-byte character is never split: one byte left is too little.
    SetLastError(0);
    // An explicit length of 2, so no terminator is involved: four bytes are needed and three are
    // offered.
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"日本", 2, out, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // A buffer of exactly the needed size, three letters and the terminator, is accepted.
    EXPECT_EQ(WideCharToMultiByte(1251, 0, u"мир", -1, out, 4, nullptr, nullptr), 4);
    EXPECT_STREQ(out, "\xEC\xE8\xF0");
}

struct Unmappable {
    const char* name;
    UINT code_page;
    std::u16string text;
    // Null selects the code page's own default, which is '?' in these rows. In 932 the replacement
    // may itself be a double-byte character.
    const char* default_char;
    std::string expected;
    // Whether any character had to be replaced. It stays false for text that maps completely.
    bool used_default;
};

// A surrogate pair is two units of input but one character, so U+1F600 yields a single '?' and not
// two.
const Unmappable kUnmappable[] = {
    {"Japanese in 1251 becomes question marks", 1251, u"a日b", nullptr, "a?b", true},
    {"the caller's default character replaces", 1251, u"a日b", "*", "a*b", true},
    {"the euro sign is missing from 866", 866, u"5 €", nullptr, "5 ?", true},
    {"Cyrillic is missing from 1252", 1252, u"Ж", nullptr, "?", true},
    {"20127 has only seven bits", 20127, u"é", nullptr, "?", true},
    {"a character outside the BMP is one default character", 1251, u"\U0001F600", nullptr, "?", true},
    {"a double-byte default character in 932", 932, u"Ґ", "\x81\x48", "\x81\x48", true},
    {"mappable text leaves the flag clear", 1251, u"мир", nullptr, "\xEC\xE8\xF0", false},
};

class WideCharToMultiByteDefault : public testing::TestWithParam<Unmappable> {};

TEST_P(WideCharToMultiByteDefault, UsesTheDefaultCharacterAndReportsIt)
{
    const Unmappable& row = GetParam();
    // Neither TRUE nor FALSE, so the check below also shows that the call sets the flag when
    // nothing was replaced.
    BOOL used = 2;
    EXPECT_EQ(hex(to_bytes(row.code_page, row.text, 0, row.default_char, &used)), hex(row.expected));
    EXPECT_EQ(used, row.used_default ? TRUE : FALSE);
}

INSTANTIATE_TEST_SUITE_P(Rows, WideCharToMultiByteDefault, testing::ValuesIn(kUnmappable),
                         nls_test::RowName{});

TEST(MultiByteToWideChar, InvalidInputIsReplacedOrRefused)
{
    struct Row {
        const char* name;
        UINT code_page;
        std::string bytes;
        // The result without flags; with MB_ERR_INVALID_CHARS the same bytes must be refused. In
        // UTF-8, C0 AF gives two replacements because neither byte can start or continue a valid
        // sequence, while the cut-off E2 82 gives one for the whole prefix. Code page 932 replaces
        // with U+30FB.
        std::u16string replaced;
    };
    const Row rows[] = {
        {"a stray continuation byte", CP_UTF8, "a\x80z", u"a\uFFFDz"},
        {"a lead byte without its continuation", CP_UTF8, "\xC3(", u"\uFFFD("},
        {"an overlong encoding", CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"an encoded surrogate", CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"a sequence cut at the end", CP_UTF8, "ab\xE2\x82", u"ab\uFFFD"},
        {"a lead byte at the end in 932", 932, "a\x93", u"a\u30FB"},
        {"an unassigned double-byte pair in 932", 932, "\x85\x40z", u"\u30FBz"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(utf8(to_wide(row.code_page, row.bytes)), utf8(row.replaced)) << row.name;
        SetLastError(0);
        // Larger than any row needs, so the failure can only come from the invalid bytes.
        WCHAR out[16];
        EXPECT_EQ(MultiByteToWideChar(row.code_page, MB_ERR_INVALID_CHARS, row.bytes.data(), int(row.bytes.size()),
                                      out, 16),
                  0)
            << row.name;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION)) << row.name;
    }
}

TEST(WideCharToMultiByte, LoneSurrogatesInUtf8)
{
    // A surrogate without its partner has no UTF-8 form, so it is written as EF BF BD, the
    // encoding of U+FFFD, and the text after it is kept.
    EXPECT_EQ(hex(to_bytes(CP_UTF8, u"a\xD800z")), hex("a\xEF\xBF\xBDz"));
    char out[16];
    SetLastError(0);
    // With WC_ERR_INVALID_CHARS the same kind of input is an error instead, here with a low
    // surrogate at the end of the text.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xDC00", 2, out, 16, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePageConversion, BadArgumentsFailAsWindowsDoes)
{
    WCHAR wide[16] = {};
    char narrow[16] = {};
    BOOL used = FALSE;
    using Outcome = std::pair<int, DWORD>;
    // Clears the last error, makes the call and pairs the result with the error at once. The rows
    // are all evaluated before the first check, so reading the error later would see only the last
    // call's.
    auto m2w = [](UINT cp, DWORD flags, const char* src, int size, LPWSTR dst, int cap) {
        SetLastError(0);
        int result = MultiByteToWideChar(cp, flags, src, size, dst, cap);
        return Outcome{result, GetLastError()};
    };
    // The same for the other direction, with the default character and the flag pointer that only
    // WideCharToMultiByte takes.
    auto w2m = [](UINT cp, DWORD flags, LPCWSTR src, int size, LPSTR dst, int cap, LPCSTR def, LPBOOL used_def) {
        SetLastError(0);
        int result = WideCharToMultiByte(cp, flags, src, size, dst, cap, def, used_def);
        return Outcome{result, GetLastError()};
    };
    struct Row {
        const char* name;
        Outcome got;
        DWORD error;
    };
    // The calls run while this array is being filled. The same-buffer rows pass one array as
    // source and output through a cast, since the two parameters have different types.
    const Row rows[] = {
        {"null source", m2w(1251, 0, nullptr, 3, wide, 16), ERROR_INVALID_PARAMETER},
        {"zero-length source", m2w(1251, 0, "abc", 0, wide, 16), ERROR_INVALID_PARAMETER},
        {"negative output size", m2w(1251, 0, "abc", -1, wide, -2), ERROR_INVALID_PARAMETER},
        {"null output with a size", m2w(1251, 0, "abc", -1, nullptr, 4), ERROR_INVALID_PARAMETER},
        {"same buffer for source and output", m2w(1251, 0, narrow, 4, reinterpret_cast<LPWSTR>(narrow), 4),
         ERROR_INVALID_PARAMETER},
        {"unknown code page", m2w(12345, 0, "abc", -1, wide, 16), ERROR_INVALID_PARAMETER},
        {"precomposed with composite", m2w(1251, MB_PRECOMPOSED | MB_COMPOSITE, "abc", -1, wide, 16),
         ERROR_INVALID_FLAGS},
        {"UTF-8 takes no MB_PRECOMPOSED", m2w(CP_UTF8, MB_PRECOMPOSED, "abc", -1, wide, 16), ERROR_INVALID_FLAGS},
        {"unknown MultiByteToWideChar flag", m2w(1251, 0x1000, "abc", -1, wide, 16), ERROR_INVALID_FLAGS},
        {"null wide source", w2m(1251, 0, nullptr, 3, narrow, 16, nullptr, nullptr), ERROR_INVALID_PARAMETER},
        {"zero-length wide source", w2m(1251, 0, u"abc", 0, narrow, 16, nullptr, nullptr), ERROR_INVALID_PARAMETER},
        {"null multibyte output with a size", w2m(1251, 0, u"abc", -1, nullptr, 4, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"same buffer for wide source and output",
         w2m(1251, 0, wide, 4, reinterpret_cast<LPSTR>(wide), 8, nullptr, nullptr), ERROR_INVALID_PARAMETER},
        {"UTF-8 takes no default character", w2m(CP_UTF8, 0, u"abc", -1, narrow, 16, "?", nullptr),
         ERROR_INVALID_PARAMETER},
        {"UTF-8 takes no used-default flag", w2m(CP_UTF8, 0, u"abc", -1, narrow, 16, nullptr, &used),
         ERROR_INVALID_PARAMETER},
        {"UTF-8 takes no WC_NO_BEST_FIT_CHARS",
         w2m(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"abc", -1, narrow, 16, nullptr, nullptr), ERROR_INVALID_FLAGS},
        {"WC_ERR_INVALID_CHARS is for UTF-8 only",
         w2m(1251, WC_ERR_INVALID_CHARS, u"abc", -1, narrow, 16, nullptr, nullptr), ERROR_INVALID_FLAGS},
        {"unknown code page for WideCharToMultiByte", w2m(12345, 0, u"abc", -1, narrow, 16, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        // Both halves are checked: the call must return 0, and for the reason named in the row.
        EXPECT_EQ(row.got.first, 0) << row.name;
        EXPECT_EQ(row.got.second, row.error) << row.name;
    }
}

TEST(MultiByteToWideChar, GlyphCharactersForOemControlBytes)
{
    // With the flag, 866 turns the control bytes 01, 0F and 7F into the symbols shown on screen;
    // without it they stay control characters.
    EXPECT_EQ(utf8(to_wide(866, "\x01\x0F\x7F", MB_USEGLYPHCHARS)), utf8(u"☺☼⌂"));
    EXPECT_EQ(utf8(to_wide(866, "\x01\x0F\x7F")), utf8(u"\x01\x0F\x7F"));
    // Code page 1251 accepts the flag, but its control byte stays as it is.
    EXPECT_EQ(utf8(to_wide(1251, "\x01", MB_USEGLYPHCHARS)), utf8(u"\x01"));
}

TEST(MultiByteToWideChar, AsciiCodePageDropsTheEighthBit)
{
    // Clearing the top bit turns C1 into 41, 'A', and E2 into 62, 'b'. No replacement character
    // appears.
    EXPECT_EQ(utf8(to_wide(20127, "\xC1\xE2")), "Ab");
}

TEST(WideCharToMultiByte, CompositeCheckCanDiscardNonspacingMarks)
{
    // With both flags the combining accent is dropped and the bare letter stays. Without them
    // U+0301 is a character that 1252 lacks, so it becomes '?'.
    EXPECT_EQ(to_bytes(1252, u"e\u0301x", WC_COMPOSITECHECK | WC_DISCARDNS), "ex");
    EXPECT_EQ(to_bytes(1252, u"e\u0301x"), "e?x");
}

TEST(CodePages, AnsiAndOemDefaultsWithoutAMachine)
{
    EXPECT_EQ(GetACP(), 1251u);
    EXPECT_EQ(GetOEMCP(), 866u);
    // The same two letters have different bytes in 1251 and 866, so each alias shows which code
    // page it resolves to. The thread's code page gives the 1251 bytes.
    EXPECT_EQ(hex(to_bytes(CP_ACP, u"Ёж")), hex("\xA8\xE6"));
    EXPECT_EQ(hex(to_bytes(CP_OEMCP, u"Ёж")), hex("\xF0\xA6"));
    EXPECT_EQ(hex(to_bytes(CP_THREAD_ACP, u"Ёж")), hex("\xA8\xE6"));
}

TEST(CodePages, IsValidCodePage)
{
    for (UINT cp : {437u, 850u, 866u, 874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1257u, 20127u,
                    20866u, 28591u, 28595u, 65001u})
        EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    // The aliases are not code pages; UTF-7 and the symbol page are not provided.
    for (UINT cp : {CP_ACP, CP_OEMCP, CP_THREAD_ACP, 12345u, 65000u, 42u})
        EXPECT_FALSE(IsValidCodePage(cp)) << cp;
}

TEST(CodePages, GetCPInfoDescribesTheCodePage)
{
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(1251, &info));
    EXPECT_EQ(info.MaxCharSize, 1u);
    EXPECT_EQ(info.DefaultChar[0], '?');
    // A zero in the first place means an empty list: a single-byte code page has no lead bytes.
    EXPECT_EQ(info.LeadByte[0], 0);

    ASSERT_TRUE(GetCPInfo(932, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    // Pairs of inclusive bounds, 81-9F and E0-FC, closed by a pair of zeros. Only these six
    // entries of LeadByte are compared.
    const BYTE leads[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(leads), std::end(leads), info.LeadByte));

    ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
    EXPECT_EQ(info.MaxCharSize, 4u);

    // GetCPInfo resolves the alias to 1251, although IsValidCodePage rejects the same value.
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(info.MaxCharSize, 1u);

    SetLastError(0);
    EXPECT_FALSE(GetCPInfo(12345, &info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(GetCPInfo(1251, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(CodePages, DoubleByteLeadBytesOf932)
{
    struct Row {
        BYTE byte;
        BOOL lead;
    };
    // Both ends of each lead range and their neighbours. B1 lies between the ranges because
    // half-width kana are single bytes, as in the Japanese round trip above.
    for (Row row : {Row{0x41, FALSE}, Row{0x80, FALSE}, Row{0x81, TRUE}, Row{0x9F, TRUE}, Row{0xA0, FALSE},
                    Row{0xB1, FALSE}, Row{0xDF, FALSE}, Row{0xE0, TRUE}, Row{0xFC, TRUE}, Row{0xFD, FALSE}})
        EXPECT_EQ(IsDBCSLeadByteEx(932, row.byte), row.lead) << int(row.byte);
    // The same byte leads a pair in 932 but is a complete character in 1251.
    EXPECT_FALSE(IsDBCSLeadByteEx(1251, 0x81));
    EXPECT_FALSE(IsDBCSLeadByte(0x81));  // the ANSI code page 1251 is single-byte
    SetLastError(0);
    // FALSE is also the normal answer for a byte that is no lead byte, so only the last error
    // tells that the code page is unknown.
    EXPECT_FALSE(IsDBCSLeadByteEx(12345, 0x81));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
