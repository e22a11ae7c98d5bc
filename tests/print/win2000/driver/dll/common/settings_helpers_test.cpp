// The small routines of the settings library: the bounded string copy,
// ratio arithmetic, halftone pattern sizes, the read-only file mapping and
// the code page conversions.
#include "settings_test_support.h"

#include "printer_data.h"
#include "settings_helpers.h"

#include <climits>

namespace {

using settings_test::SettingsTest;
using settings_test::utf8;

// Here n counts the terminator, and expected holds all n characters, zeros included, so its length
// must equal n.
struct CopyCase {
    const char* behaviour;
    std::u16string source;
    size_t n;
    std::u16string expected;  // the n characters written
};

TEST(CopyWideStringN, CopiesAtMostNMinusOneAndFillsWithZeros)
{
    // The strings with embedded zeros pass an explicit length, because a constructor given only
    // the pointer would stop at the first zero and the fill would go unchecked.
    const CopyCase cases[] = {
        {"n = 1 gives just the terminator", u"abc", 1, std::u16string(1, 0)},
        {"a short name is zero-filled", u"abc", 6, std::u16string(u"abc\0\0\0", 6)},
        {"a name that fits exactly", u"abcde", 6, std::u16string(u"abcde\0", 6)},
        {"40 characters into 32 keep 31", std::u16string(40, u'x'), 32, std::u16string(31, u'x') + u'\0'},
    };
    for (const auto& row : cases) {
        // The buffer is longer than the largest n (32) and is refilled with '#' for each row, so a
        // write past n or a skipped fill shows.
        std::u16string dest(48, u'#');
        CopyWideStringN(dest.data(), row.source.c_str(), row.n);
        EXPECT_EQ(dest.substr(0, row.n), row.expected) << row.behaviour;
        EXPECT_EQ(dest.substr(row.n), std::u16string(48 - row.n, u'#')) << row.behaviour << ": nothing beyond n";
    }
    std::u16string dest(4, u'#');
    // Both calls share one buffer: the first must leave the marks, and the second must then
    // replace all four of them, not just the first.
    CopyWideStringN(dest.data(), u"abc", 0);
    EXPECT_EQ(dest, u"####") << "n = 0 does nothing";
    CopyWideStringN(dest.data(), nullptr, 4);
    EXPECT_EQ(dest, std::u16string(4, 0)) << "no source: an empty string";
}

TEST(ScaleByRatio, TruncatesTowardZeroWithoutOverflowingTheProduct)
{
    // 10*3/4 is 7.5 and gives 7; -7.5 gives -7, where rounding down would give -8. 100000*100000
    // is 10^10, beyond 32 bits, so the product needs a wider type. A divisor of 0 gives 0.
    const struct {
        LONG a, b, c, expected;
    } cases[] = {
        {2368, 600, 300, 4736}, {10, 3, 4, 7},           {-10, 3, 4, -7},          {10, -3, 4, -7},
        {100000, 100000, 100000, 100000},                 {INT_MAX, 300, 600, INT_MAX / 2},
        {7, 3, 0, 0},           {-7, 1, -1, 7},
    };
    for (const auto& row : cases)
        EXPECT_EQ(ScaleByRatio(row.a, row.b, row.c), row.expected) << row.a << "*" << row.b << "/" << row.c;
}

TEST(GetHalftonePatternSize, StepsWithTheSmallerResolution)
{
    // Each pair sits on both sides of a step: 180, 400, 900, 1200, 1800 and 2400. The smaller flag
    // goes one step down: 2400x9600 counts as 2400, which gives 15, and the flag makes it 13.
    const struct {
        DWORD x, y;
        BOOL smaller;
        DWORD expected;
    } cases[] = {
        {179, 600, FALSE, 3},   {180, 600, FALSE, 5},   {399, 399, FALSE, 5},   {400, 400, FALSE, 7},
        {899, 900, FALSE, 7},   {900, 900, FALSE, 9},   {1199, 1200, FALSE, 9}, {1200, 1200, FALSE, 11},
        {1799, 1800, FALSE, 11}, {1800, 1800, FALSE, 13}, {2399, 2400, FALSE, 13}, {2400, 2400, FALSE, 15},
        {600, 300, FALSE, 5},   {600, 600, FALSE, 7},   {600, 600, TRUE, 5},    {2400, 9600, TRUE, 13},
    };
    for (const auto& row : cases)
        EXPECT_EQ(GetHalftonePatternSize(row.x, row.y, row.smaller), row.expected) << row.x << "x" << row.y;
}

// A failed ASSERT here returns from this helper only; the calling test goes on.
void write_file(LPCWSTR path, const std::string& content)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // Empty content skips the write and leaves a file of length zero, which the empty-file test
    // relies on.
    if (!content.empty())
        WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(file);
}

TEST_F(SettingsTest, MapFileReadOnlyMapsTheWholeFile)
{
    // The result is ignored because the directory may already exist: the tests share one machine
    // and may run in any order.
    CreateDirectoryW(u"C:\\DATA", nullptr);
    write_file(u"C:\\DATA\\HT.BIN", "halftone data");
    const void* view = nullptr;
    const void* again = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(MapFileReadOnly(u"C:\\DATA\\HT.BIN", &view, &again, &size));
    EXPECT_EQ(size, 13u);
    // Both outputs name the same view, so one unmap releases it.
    EXPECT_EQ(view, again);
    EXPECT_EQ(std::string(static_cast<const char*>(view), 13), "halftone data");
    // The handles are closed: the file can be opened for writing again once
    // the view is gone.
    EXPECT_TRUE(UnmapViewOfFile(view));
    ASSERT_TRUE(MapFileReadOnly(u"C:\\DATA\\HT.BIN", &view, &again, nullptr)) << "the size is optional";
    UnmapViewOfFile(view);
}

TEST_F(SettingsTest, MapFileReadOnlyFailsOnMissingAndEmptyFiles)
{
    // The outputs start non-null, so finding null after the failure proves that the call cleared
    // it.
    const void* view = reinterpret_cast<const void*>(1);
    const void* again = view;
    DWORD size = 7;
    EXPECT_FALSE(MapFileReadOnly(u"C:\\DATA\\MISSING.BIN", &view, &again, &size));
    EXPECT_EQ(view, nullptr);
    CreateDirectoryW(u"C:\\DATA", nullptr);
    // Windows cannot create a mapping over a file of length zero.
    write_file(u"C:\\DATA\\EMPTY.BIN", "");
    EXPECT_FALSE(MapFileReadOnly(u"C:\\DATA\\EMPTY.BIN", &view, &again, &size)) << "nothing to map";
    EXPECT_FALSE(MapFileReadOnly(nullptr, &view, &again, &size));
}

TEST(CodePageConversion, UsesTheSystemAnsiCodePageAndAlwaysTerminates)
{
    const char cyrillic[] = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in code page 1251
    WCHAR wide[16];
    // The returned count leaves out the terminator, while the size passed in includes it: 4 places
    // hold 3 letters.
    EXPECT_EQ(AnsiToWide(wide, cyrillic, 16), 6);
    EXPECT_EQ(utf8(wide), "Привет");
    EXPECT_EQ(AnsiToWide(wide, cyrillic, 4), 3);
    EXPECT_EQ(utf8(wide), "При") << "cut with the terminator in the last place";
    EXPECT_EQ(AnsiToWide(wide, cyrillic, 0), 6) << "0: the text's own length";
    char narrow[16];
    EXPECT_EQ(WideToAnsi(narrow, u"Привет", 16), 6);
    EXPECT_EQ(std::string(narrow), cyrillic);
    // Code page 1251 has one byte per letter, so 3 bytes hold two letters and the terminator.
    EXPECT_EQ(WideToAnsi(narrow, u"Привет", 3), 2);
    EXPECT_EQ(std::string(narrow), "\xCF\xF0");
}

}  // namespace
