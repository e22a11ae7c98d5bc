// Character and string functions: case mapping and classes, CharNext and
// CharPrev, the lstr family, CompareString and MulDiv.
#include <windows.h>

#include <gtest/gtest.h>

#include "nls_test_util.h"

#include <climits>
#include <string>

using nls_test::utf8;

namespace {

using nls_test::PrintTo;

// One row of the case table. The two strings are counterparts position by position and have the
// same length, because the tests map one into the other in place and then compare the whole text.
struct CasePair {
    const char* name;
    std::u16string lower;
    std::u16string upper;
};

// ß is left out of the Latin-1 row and ς out of the Greek one: the first has no single capital,
// and the second uppers to Σ, which would come back as σ. Note that ÿ pairs with Ÿ, which lies
// outside Latin-1.
const CasePair kCasePairs[] = {
    {"Russian", u"съешь же ещё этих мягких булок", u"СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ БУЛОК"},
    {"Ukrainian", u"їжак ґанок є і", u"ЇЖАК ҐАНОК Є І"},
    {"Belarusian and Serbian", u"ўзор ђ ј љ њ ћ џ ѕ", u"ЎЗОР Ђ Ј Љ Њ Ћ Џ Ѕ"},
    {"Latin-1", u"àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ", u"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŸ"},
    {"Latin Extended-A", u"āăąćčďđēęěğħıĳķĺľłńňōőœŕřśšşťŧūůűųŵŷźżž",
     u"ĀĂĄĆČĎĐĒĘĚĞĦIĲĶĹĽŁŃŇŌŐŒŔŘŚŠŞŤŦŪŮŰŲŴŶŹŻŽ"},
    {"Greek", u"αβγδεζηθικλμνξοπρστυφχψω άέήίόύώ", u"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ ΆΈΉΊΌΎΏ"},
    {"ASCII with digits and symbols", u"abc xyz 0123 !?@[]", u"ABC XYZ 0123 !?@[]"},
};

class CaseMapping : public testing::TestWithParam<CasePair> {};

TEST_P(CaseMapping, CharUpperAndCharLowerMapStringsInPlace)
{
    const CasePair& row = GetParam();
    std::u16string text = row.lower;
    // The string form works up to the terminator, which data() supplies, and hands back the
    // pointer it was given.
    EXPECT_EQ(CharUpperW(text.data()), text.data());
    // ı has no capital of its own: it uppers to I, which lowers to i.
    EXPECT_EQ(utf8(text), utf8(row.upper));
    text = row.upper;
    EXPECT_EQ(CharLowerW(text.data()), text.data());
    // The lower column is not the expected result for a text with ı, so a copy is patched: "ħıĳ"
    // becomes "ħiĳ". Rows without ı pass through the loop unchanged.
    std::u16string expected = row.lower;
    for (auto& c : expected)
        c = c == u'ı' ? u'i' : c;
    EXPECT_EQ(utf8(text), utf8(expected));
}

TEST_P(CaseMapping, CharUpperBuffAndCharLowerBuffMapCountedCharacters)
{
    const CasePair& row = GetParam();
    std::u16string text = row.lower;
    // The count is size(), without the terminator, and the return value is the number of
    // characters processed. Spaces and digits count too, though they do not change.
    EXPECT_EQ(CharUpperBuffW(text.data(), DWORD(text.size())), DWORD(text.size()));
    EXPECT_EQ(utf8(text), utf8(row.upper));
}

INSTANTIATE_TEST_SUITE_P(Rows, CaseMapping, testing::ValuesIn(kCasePairs), nls_test::RowName{});

// Packs a character the way CharUpperW and CharLowerW accept one: a pointer value whose upper bits
// are zero is taken as a character, not as an address. ж, U+0436, becomes the pointer value 0x436.
LPWSTR as_character(WCHAR c) { return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(c)); }
// Undoes as_character on the result; the cast to WCHAR keeps the low 16 bits.
WCHAR character_of(LPWSTR result) { return WCHAR(reinterpret_cast<ULONG_PTR>(result)); }

TEST(CaseMapping, SingleCharacterInTheLowWordOfThePointer)
{
    struct Row {
        WCHAR c;
        WCHAR upper;
        WCHAR lower;
    };
    // Both columns are computed from c itself, so a row is not a round trip: ς uppers to Σ but
    // stays ς when lowered, and İ is its own capital but lowers to a plain i.
    const Row rows[] = {
        {u'ж', u'Ж', u'ж'}, {u'Ё', u'Ё', u'ё'}, {u'ґ', u'Ґ', u'ґ'}, {u'a', u'A', u'a'},
        {u'ß', u'ß', u'ß'},  // no single capital
        {u'ÿ', u'Ÿ', u'ÿ'}, {u'ς', u'Σ', u'ς'}, {u'İ', u'İ', u'i'}, {u'ı', u'I', u'ı'},
        {u'5', u'5', u'5'}, {u'日', u'日', u'日'},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(character_of(CharUpperW(as_character(row.c))), row.upper) << utf8({&row.c, 1});
        EXPECT_EQ(character_of(CharLowerW(as_character(row.c))), row.lower) << utf8({&row.c, 1});
    }
    // Null has no upper bits set either, so it is read as the character U+0000, which maps to
    // itself.
    EXPECT_EQ(CharUpperW(nullptr), nullptr);
}

TEST(CaseMapping, BufferFormsGoPastTerminators)
{
    WCHAR text[] = {u'a', 0, u'b', u'c'};
    // The count of 3 covers a, the null and b. The b behind the null is mapped, while c lies
    // beyond the count and must stay lower case.
    EXPECT_EQ(CharUpperBuffW(text, 3), 3u);
    // Both strings are built with an explicit length of 4; a terminated string would end at the
    // null and the check would miss B and c.
    EXPECT_EQ(std::u16string(text, 4), std::u16string(u"A\0Bc", 4));
    // A null buffer processes nothing, whatever the count says.
    EXPECT_EQ(CharLowerBuffW(nullptr, 5), 0u);
}

TEST(CharacterClasses, AlphaAlnumUpperLower)
{
    struct Row {
        WCHAR c;
        bool alpha, alnum, upper, lower;
    };
    // The four classes are independent columns. 日 and ｱ are letters without case, so both case
    // columns are false; ² is alphanumeric without being a letter; № and a combining accent belong
    // to none.
    const Row rows[] = {
        {u'A', true, true, true, false},    {u'z', true, true, false, true},  {u'Ж', true, true, true, false},
        {u'ё', true, true, false, true},    {u'Ї', true, true, true, false},  {u'ß', true, true, false, true},
        {u'Ω', true, true, true, false},    {u'ά', true, true, false, true},  {u'日', true, true, false, false},
        {u'ｱ', true, true, false, false},   {u'5', false, true, false, false}, {u'²', false, true, false, false},
        {u' ', false, false, false, false}, {u'-', false, false, false, false}, {u'№', false, false, false, false},
        {u'\u0301', false, false, false, false},
    };
    for (const Row& row : rows) {
        std::string name = utf8({&row.c, 1});
        // BOOL is an int in which any nonzero value means true, so it is reduced to a bool before
        // the comparison.
        EXPECT_EQ(IsCharAlphaW(row.c) != FALSE, row.alpha) << name;
        EXPECT_EQ(IsCharAlphaNumericW(row.c) != FALSE, row.alnum) << name;
        EXPECT_EQ(IsCharUpperW(row.c) != FALSE, row.upper) << name;
        EXPECT_EQ(IsCharLowerW(row.c) != FALSE, row.lower) << name;
    }
}

TEST(CharNextAndCharPrev, StepOverCharactersWithTheirMarks)
{
    // Offsets: a is 0, e is 1, its two combining marks are 2 and 3, x is 4 and the terminator is
    // 5.
    const WCHAR text[] = u"ae\u0301\u0300x";
    EXPECT_EQ(CharNextW(text), text + 1);
    EXPECT_EQ(CharNextW(text + 1), text + 4);  // e and both marks are one character
    EXPECT_EQ(CharNextW(text + 4), text + 5);
    EXPECT_EQ(CharNextW(text + 5), text + 5);  // stays on the terminator
    EXPECT_EQ(CharPrevW(text, text + 5), text + 4);
    // Going back from x must skip both marks and land on e. Stopping at offset 3 would split the
    // character.
    EXPECT_EQ(CharPrevW(text, text + 4), text + 1);
    EXPECT_EQ(CharPrevW(text, text + 1), text);
    EXPECT_EQ(CharPrevW(text, text), text);  // stays at the start
}

TEST(LstrFunctions, LengthCopyConcatenate)
{
    // The length is in UTF-16 units, so six Cyrillic letters give 6 and not the 12 bytes they take
    // in UTF-8.
    EXPECT_EQ(lstrlenW(u"привет"), 6);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
    EXPECT_EQ(lstrlenA(nullptr), 0);

    WCHAR wide[16];
    EXPECT_EQ(lstrcpyW(wide, u"при"), wide);
    // Appending starts at the terminator lstrcpyW left behind, so the order of these two calls
    // matters. The result takes 7 of the 16 units.
    EXPECT_EQ(lstrcatW(wide, u"вет"), wide);
    EXPECT_EQ(std::u16string(wide), u"привет");
    // A null on either side makes the call return null instead of the destination.
    EXPECT_EQ(lstrcpyW(nullptr, u"x"), nullptr);
    EXPECT_EQ(lstrcatW(wide, nullptr), nullptr);

    char narrow[16];
    EXPECT_EQ(lstrcpyA(narrow, "ab"), narrow);
    EXPECT_EQ(lstrcatA(narrow, "cd"), narrow);
    EXPECT_STREQ(narrow, "abcd");
}

TEST(LstrFunctions, LstrcpynCopiesOneLessThanTheSizeAndTerminates)
{
    struct Row {
        int size;
        std::u16string expected;
    };
    // The size counts the terminator. Size 7 is the smallest that holds all six letters, 6 drops
    // the last one, and 1 leaves room for the terminator alone.
    for (const Row& row : {Row{10, u"привет"}, Row{7, u"привет"}, Row{6, u"приве"}, Row{2, u"п"}, Row{1, u""}}) {
        WCHAR out[10];
        // The fill replaces whatever the stack held, so the terminator found afterwards is one
        // that lstrcpynW wrote.
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(lstrcpynW(out, u"привет", row.size), out);
        EXPECT_EQ(utf8(out), utf8(row.expected)) << row.size;
    }
    // With size 0 there is no room even for a terminator: the buffer stays as it was, yet the
    // pointer is still returned.
    WCHAR untouched[2] = {u'#', u'#'};
    EXPECT_EQ(lstrcpynW(untouched, u"abc", 0), untouched);
    EXPECT_EQ(untouched[0], u'#');

    char narrow[4];
    EXPECT_EQ(lstrcpynA(narrow, "abcdef", 4), narrow);
    EXPECT_STREQ(narrow, "abc");
}

// Reduces a comparison result to -1, 0 or 1, because the lstrcmp family promises a sign and no
// particular magnitude. For -3 it computes 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

struct Comparison {
    const char* name;
    std::u16string a;
    std::u16string b;
    int exact;   // sign of lstrcmpW(a, b)
    int caseless;  // sign of lstrcmpiW(a, b)
};

// The two expectations differ just where the strings differ by case alone. The order is
// linguistic, not by code: a precedes B although its code is higher. ё and ґ are letters of their
// own, so ёж follows ель even though ж precedes л, whereas the accent of é counts only once the
// letters agree.
const Comparison kComparisons[] = {
    {"equal strings", u"abc", u"abc", 0, 0},
    {"lower case before upper case", u"abc", u"ABC", -1, 0},
    {"letters before case", u"a", u"B", -1, -1},
    {"Cyrillic case", u"Привет", u"привет", 1, 0},
    {"Cyrillic yo case", u"Ёлка", u"ёлка", 1, 0},
    {"Greek case", u"ΩΜΈΓΑ", u"ωμέγα", 1, 0},
    {"Latin-1 case", u"ÀÉÎÕÜ", u"àéîõü", 1, 0},
    {"yo sorts after ye", u"ёж", u"ель", 1, 1},
    {"yo sorts before zhe", u"ёж", u"жук", -1, -1},
    {"ghe with upturn after ghe", u"ґанок", u"гора", 1, 1},
    {"Ukrainian i after i", u"іній", u"иней", 1, 1},
    {"yi after Ukrainian i", u"їжак", u"іній", 1, 1},
    {"accented letter sorts with its base", u"éa", u"eb", -1, -1},
    {"accent decides when the letters agree", u"é", u"e", 1, 1},
    {"digits before letters", u"9", u"a", -1, -1},
    {"punctuation before digits", u"_", u"0", -1, -1},
    {"prefix first", u"abc", u"abcd", -1, -1},
    {"empty first", u"", u"a", -1, -1},
};

class StringOrder : public testing::TestWithParam<Comparison> {};

TEST_P(StringOrder, LstrcmpAndLstrcmpi)
{
    const Comparison& row = GetParam();
    EXPECT_EQ(sign(lstrcmpW(row.a.c_str(), row.b.c_str())), row.exact);
    // Swapping the arguments must flip the sign; equal strings stay at 0.
    EXPECT_EQ(sign(lstrcmpW(row.b.c_str(), row.a.c_str())), -row.exact);
    EXPECT_EQ(sign(lstrcmpiW(row.a.c_str(), row.b.c_str())), row.caseless);
    // CompareStringW returns 1, 2 or 3 with CSTR_EQUAL in the middle, so adding the sign gives the
    // expected code: 2 + (-1) is CSTR_LESS_THAN.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, row.a.c_str(), -1, row.b.c_str(), -1),
              CSTR_EQUAL + row.caseless);
}

INSTANTIATE_TEST_SUITE_P(Rows, StringOrder, testing::ValuesIn(kComparisons), nls_test::RowName{});

TEST(StringOrder, NullSortsFirst)
{
    EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
    // Null is not treated as an empty string here; it sorts below one.
    EXPECT_LT(lstrcmpW(nullptr, u""), 0);
    EXPECT_GT(lstrcmpiW(u"", nullptr), 0);
    EXPECT_LT(lstrcmpA(nullptr, "a"), 0);
}

TEST(StringOrder, AnsiFormsCompareInTheAnsiCodePage)
{
    EXPECT_EQ(lstrcmpiA("\xCF\xF0\xE8\xE2\xE5\xF2", "\xEF\xF0\xE8\xE2\xE5\xF2"), 0);  // Привет, привет in 1251
    EXPECT_GT(lstrcmpA("\xCF\xF0\xE8\xE2\xE5\xF2", "\xEF\xF0\xE8\xE2\xE5\xF2"), 0);
    // In 1251 е is 0xE5 and ё is 0xB8, so comparing raw bytes would give the opposite order.
    EXPECT_LT(lstrcmpA("\xE5", "\xB8"), 0);  // е before ё
    // A counted string may be compared with a terminated one: 2 gives the left length, -1 has the
    // right one measured.
    EXPECT_EQ(CompareStringA(0x0419, NORM_IGNORECASE, "\xC0\xC1", 2, "\xE0\xE1", -1), CSTR_EQUAL);
}

TEST(CompareString, CountsAndFlags)
{
    // The counts cut both strings to "abc", so the differing tails are not seen.
    EXPECT_EQ(CompareStringW(0x0419, 0, u"abcdef", 3, u"abcxyz", 3), CSTR_EQUAL);
    EXPECT_EQ(CompareStringW(0x0419, 0, u"abc", -1, u"abd", -1), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringW(0x0409, 0, u"abd", -1, u"abc", -1), CSTR_GREATER_THAN);
    EXPECT_EQ(CompareStringW(0x0419, NORM_IGNORESYMBOLS, u"a-b c", -1, u"abc", -1), CSTR_EQUAL);
    EXPECT_EQ(CompareStringW(0x0419, NORM_IGNORENONSPACE, u"café", -1, u"cafe", -1), CSTR_EQUAL);
    // Flags combine: É matches e only when both the accent and the case are ignored.
    EXPECT_EQ(CompareStringW(0x0419, NORM_IGNORENONSPACE | NORM_IGNORECASE, u"CAFÉ", -1, u"cafe", -1), CSTR_EQUAL);
}

TEST(CompareString, BadArguments)
{
    struct Row {
        const char* name;
        LCID locale;
        DWORD flags;
        LPCWSTR a;
        LPCWSTR b;
        DWORD error;
    };
    const Row rows[] = {
        {"null first string", 0x0419, 0, nullptr, u"a", ERROR_INVALID_PARAMETER},
        {"null second string", 0x0419, 0, u"a", nullptr, ERROR_INVALID_PARAMETER},
        {"unknown locale", 0x0407, 0, u"a", u"b", ERROR_INVALID_PARAMETER},
        {"unknown flag", 0x0419, 0x00000100, u"a", u"b", ERROR_INVALID_FLAGS},
    };
    for (const Row& row : rows) {
        // Clearing the error first keeps a code left by the previous row from passing for this
        // one. The result 0 means failure, as a successful comparison gives 1 to 3.
        SetLastError(0);
        EXPECT_EQ(CompareStringW(row.locale, row.flags, row.a, -1, row.b, -1), 0) << row.name;
        EXPECT_EQ(GetLastError(), row.error) << row.name;
    }
}

TEST(MulDiv, RoundsHalfAwayFromZeroThroughSixtyFourBits)
{
    struct Row {
        int number, numerator, denominator, expected;
    };
    // A half moves away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. INT_MAX * 2 / 4
    // is 4294967294 / 4 = 1073741823.5, which rounds up to 1073741824; a 32-bit product would have
    // wrapped first.
    const Row rows[] = {
        {10, 3, 2, 15},
        {1, 1, 2, 1},         // 0.5
        {-1, 1, 2, -1},       // -0.5
        {3, 1, 2, 2},         // 1.5
        {5, 1, -2, -3},       // -2.5
        {-5, -1, 2, 3},       // 2.5
        {7, 1, 3, 2},         // 2.33
        {8, 1, 3, 3},         // 2.67
        {-8, 1, 3, -3},
        {0, 5, 7, 0},
        {300, 100, 254, 118},  // 118.11
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MAX, 2, 4, 1073741824},  // the product needs 33 bits
        {-INT_MAX, 2, 2, -INT_MAX},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MulDiv(row.number, row.numerator, row.denominator), row.expected)
            << row.number << " * " << row.numerator << " / " << row.denominator;
}

TEST(MulDiv, MinusOneForZeroDivisorAndOverflow)
{
    // Failure shares the value -1 with a genuine result such as -1 * 1 / 2 above, so a caller
    // cannot tell them apart by the return value.
    EXPECT_EQ(MulDiv(1, 2, 0), -1);
    // 2^32 / 2 is one more than INT_MAX, the smallest positive overflow.
    EXPECT_EQ(MulDiv(0x10000, 0x10000, 2), -1);  // 2^31
    EXPECT_EQ(MulDiv(INT_MAX, INT_MAX, 1), -1);
    EXPECT_EQ(MulDiv(INT_MAX, -INT_MAX, 1), -1);
}

}  // namespace
