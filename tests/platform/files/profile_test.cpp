// Profile (INI) files on the machine: reads with Windows' buffer rules,
// writes, the ANSI code page, and win.ini's sections in the registry.
#include "machine_fixture.h"

#include <winreg.h>
#include "row_names.h"

namespace vnx2::files {
namespace {

using testing::FilesTest;

// [Печать] and Лоток=Верхний in code page 1251.
const std::string kIni =
    "[Paper]\r\n"
    "Size = A4\r\n"
    "Name=\"  Letter  \"\r\n"
    "Long=ABCDEFGH\r\n"
    "Count=42\r\n"
    "[\xCF\xE5\xF7\xE0\xF2\xFC]\r\n"
    "\xCB\xEE\xF2\xEE\xEA=\xC2\xE5\xF0\xF5\xED\xE8\xE9\r\n";

// Gives each test a fresh vnx2.ini in the Windows folder. Tests then ask for it by its bare name,
// which is looked up in that folder and not in the current directory.
class Profiles : public FilesTest {
protected:
    void SetUp() override { put(u"C:\\WINDOWS\\vnx2.ini", kIni); }

    std::u16string read(const char16_t* section, const char16_t* key, const char16_t* fallback = u"",
                        DWORD size = 256, DWORD* count = nullptr, const char16_t* file = u"vnx2.ini")
    {
        // The filler makes visible what the call wrote: a "#" after the text proves that nothing
        // beyond the final zero was touched.
        std::u16string buffer(size, u'#');
        DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, file);
        if (count)
            *count = n;
        // Keeps two characters past the count, or fewer where the buffer ends. For "A4" the count
        // is 2, so the result is A, 4, the zero and one filler. A list shows both of its zeros
        // this way.
        return buffer.substr(0, std::min<size_t>(size, n + 2));
    }
};

struct ReadRow {
    const char* behaviour;
    const char16_t* section;
    const char16_t* key;
    const char16_t* fallback;
    DWORD size;
    std::u16string expected;  // the buffer up to two past the count
    DWORD count;
};

class ProfileReads : public Profiles, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(ProfileReads, FollowTheBufferRules)
{
    const auto& row = GetParam();
    DWORD count = 0;
    // The text and the count are compared separately, since a cut value can have the right text
    // and still report the wrong length.
    std::u16string got = read(row.section, row.key, row.fallback, row.size, &count);
    EXPECT_EQ(count, row.count) << row.behaviour;
    EXPECT_EQ(got, row.expected) << row.behaviour;
}

using namespace std::string_literals;

// The expected texts need the s suffix, as a plain literal would end at its first zero. Counts of
// lists take in the zero after each name but not the last one: Paper and Печать give 5 + 1 + 6 + 1
// = 13. Cut to 8 characters, the list keeps "Paper" and its zero, which makes 6, and two places go
// to the closing zeros.
const ReadRow kReads[] = {
    {"a value, blanks dropped", u"paper", u"SIZE", u"", 256, u"A4\0#"s, 2},
    {"quotes around a value are removed", u"Paper", u"Name", u"", 256, u"  Letter  \0#"s, 10},
    {"a value is cut to size minus one", u"Paper", u"Long", u"", 5, u"ABCD\0"s, 4},
    {"a missing key gives the default", u"Paper", u"Colour", u"Mono", 256, u"Mono\0#"s, 4},
    {"the default loses its trailing blanks", u"Paper", u"Colour", u"Mono  ", 256, u"Mono\0#"s, 4},
    {"a NULL default is empty", u"Fax", u"Colour", nullptr, 256, u"\0#"s, 0},
    {"ANSI Cyrillic text reads as Unicode", u"ПЕЧАТЬ", u"лоток", u"", 256, u"Верхний\0#"s, 7},
    {"a NULL section lists the sections", nullptr, nullptr, u"", 256, u"Paper\0Печать\0\0#"s, 13},
    {"a cut list ends in two zeros and counts size minus two", nullptr, nullptr, u"", 8, u"Paper\0\0\0"s, 6},
    {"a NULL key lists the keys", u"Paper", nullptr, u"", 256, u"Size\0Name\0Long\0Count\0\0#"s, 21},
    {"a missing section lists nothing", u"Fax", nullptr, u"", 256, u"\0\0"s, 0},
};

INSTANTIATE_TEST_SUITE_P(GetPrivateProfileStringW, ProfileReads, ::testing::ValuesIn(kReads), testing::RowName{});

TEST_F(Profiles, IntegersFromLeadingDigits)
{
    put(u"C:\\WINDOWS\\int.ini", "[N]\r\na=42\r\nb=12abc\r\nc=abc\r\nd=\r\ne=-5\r\nf=0x1F\r\n");
    struct {
        const char16_t* key;
        UINT expected;
    } rows[] = {{u"a", 42}, {u"b", 12}, {u"c", 0}, {u"d", 7}, {u"e", static_cast<UINT>(-5)}, {u"f", 31}, {u"g", 7}};
    for (const auto& row : rows)
        EXPECT_EQ(GetPrivateProfileIntW(u"N", row.key, 7, u"int.ini"), row.expected)
            << std::string(row.key, row.key + 1);
    // The ANSI form finds the lower-case key by its upper-case name too.
    EXPECT_EQ(GetPrivateProfileIntA("N", "A", 7, "int.ini"), 42u);
}

TEST_F(Profiles, MissingFilesGiveTheDefault)
{
    DWORD count = 0;
    EXPECT_EQ(read(u"S", u"k", u"dflt", 256, &count, u"C:\\nowhere.ini"), u"dflt\0#"s);
    // The default is delivered all the same, so only the last error tells a caller that there was
    // no file.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Profiles, SectionsReadAsKeyValueLines)
{
    WCHAR buffer[64];
    DWORD n = GetPrivateProfileSectionW(u"печать", buffer, 64, u"vnx2.ini");
    // The line has 13 characters and a zero of its own, so the count is 14 and the list's closing
    // zero is left out.
    EXPECT_EQ(std::u16string(buffer, n), u"Лоток=Верхний\0"s) << "the count takes in all but the final zero";
    // "Size = A4" has 9 characters and its zero makes 10, just the 12 minus two that a cut list
    // may fill. The blanks around "=" stay, unlike in a single value.
    n = GetPrivateProfileSectionW(u"Paper", buffer, 12, u"vnx2.ini");
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::u16string(buffer, 12), u"Size = A4\0\0\0"s) << "cut to size minus two, then two zeros";
}

TEST_F(Profiles, WritesMakeChangeAndDeleteInTheCodePage)
{
    ASSERT_TRUE(WritePrivateProfileStringW(u"Новый", u"Ключ", u"Значение", u"C:\\made.ini"));
    // The section is found in another case, so the key joins it and no second section appears. The
    // next write finds the key the same way and changes its value, but leaves the name as first
    // written.
    ASSERT_TRUE(WritePrivateProfileStringW(u"новый", u"Other", u"1", u"C:\\made.ini"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"НОВЫЙ", u"КЛЮЧ", u"2", u"C:\\made.ini"));
    EXPECT_EQ(content(u"C:\\made.ini"), "[\xCD\xEE\xE2\xFB\xE9]\r\n\xCA\xEB\xFE\xF7=2\r\nOther=1\r\n")
        << "the file is in code page 1251";
    // A null value deletes the key. The read below gets its fallback, which an empty value would
    // not give.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Новый", u"Other", nullptr, u"C:\\made.ini"));
    EXPECT_EQ(read(u"Новый", u"Other", u"gone", 256, nullptr, u"C:\\made.ini"), u"gone\0#"s);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Second", u"k", u"v", u"C:\\made.ini"));
    // A null key deletes the whole section with its header, and the section after it moves up.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Новый", nullptr, nullptr, u"C:\\made.ini"));
    EXPECT_EQ(content(u"C:\\made.ini"), "[Second]\r\nk=v\r\n");
    // The literal's own final zero follows the written one, which gives the list the double zero
    // that ends it. The old line k=v goes, because the new list replaces the section's lines and
    // does not add to them.
    ASSERT_TRUE(WritePrivateProfileSectionW(u"Second", u"a=1\0b=2\0", u"C:\\made.ini"));
    EXPECT_EQ(content(u"C:\\made.ini"), "[Second]\r\na=1\r\nb=2\r\n");
    // A write may create the file but not the folder it lies in.
    EXPECT_EQ(error_of(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\NoDir\\x.ini")),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Profiles, TheAnsiFormsCountBytes)
{
    char buffer[16];
    // The names and the value are in code page 1251, one byte for each letter, so Верхний counts
    // 7.
    DWORD n = GetPrivateProfileStringA("\xCF\xE5\xF7\xE0\xF2\xFC", "\xCB\xEE\xF2\xEE\xEA", "", buffer, 16,
                                       "vnx2.ini");
    EXPECT_EQ(std::string(buffer, n), "\xC2\xE5\xF0\xF5\xED\xE8\xE9");
    // Four bytes hold three characters and the zero.
    n = GetPrivateProfileStringA("Paper", "Long", "", buffer, 4, "vnx2.ini");
    EXPECT_EQ(n, 3u);
    EXPECT_STREQ(buffer, "ABC");
    ASSERT_TRUE(WritePrivateProfileStringA("Paper", "Count", "43", "vnx2.ini"));
    // Reading through the wide form shows that both forms work on the same file.
    EXPECT_EQ(GetPrivateProfileIntW(u"Paper", u"Count", 0, u"vnx2.ini"), 43u);
}

TEST_F(Profiles, WinIniSectionsOfTheRegistry)
{
    // "windows" and "Devices" are kept in the registry, "Fonts" in win.ini. All three are written
    // by the same call, so the section name alone decides where a value goes.
    ASSERT_TRUE(WriteProfileStringW(u"windows", u"Device", u"VNX2 Printer,winspool,Ne00:"));
    ASSERT_TRUE(WriteProfileStringW(u"Devices", u"VNX2 Printer", u"winspool,Ne00:"));
    ASSERT_TRUE(WriteProfileStringW(u"Fonts", u"Mine", u"1"));
    HKEY key = nullptr;
    // Opens the key directly, since reading back through the profile calls could not show where
    // the value is stored.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    WCHAR value[64];
    // The registry counts bytes, not characters.
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, u"Device", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
              ERROR_SUCCESS);
    // The string is built up to the first zero, so this also needs the value to be stored with its
    // final zero.
    EXPECT_EQ(std::u16string(value), u"VNX2 Printer,winspool,Ne00:");
    RegCloseKey(key);
    WCHAR buffer[64];
    DWORD n = GetProfileStringW(u"WINDOWS", u"device", u"", buffer, 64);
    EXPECT_EQ(std::u16string(buffer, n), u"VNX2 Printer,winspool,Ne00:");
    n = GetProfileStringW(u"devices", nullptr, u"", buffer, 64);
    // Listing keys works for a registry section as it does for a file: one name and its zero.
    EXPECT_EQ(std::u16string(buffer, n), u"VNX2 Printer\0"s);
    EXPECT_EQ(GetProfileIntW(u"Fonts", u"Mine", 0), 1u);
    std::string ini = content(u"C:\\WINDOWS\\win.ini");
    EXPECT_NE(ini.find("[Fonts]"), std::string::npos);
    EXPECT_EQ(ini.find("Device"), std::string::npos) << "mapped sections stay out of the file";
    ASSERT_TRUE(WriteProfileStringW(u"windows", u"Device", nullptr));
    // The deleted value gives way to the default, and 4 is the length of "none".
    EXPECT_EQ(GetProfileStringW(u"windows", u"Device", u"none", buffer, 64), 4u);
}

}  // namespace
}  // namespace vnx2::files
