// FindFirstFileW and FindNextFileW: wildcards ignoring case on long names,
// Cyrillic names, the "." and ".." entries, and the errors.
#include "machine_fixture.h"

#include <set>
#include <vector>
#include "row_names.h"

namespace vnx2::files {
namespace {

using testing::FilesTest;

// Gives each test the same small folder, with names in mixed case, in Latin and Cyrillic letters,
// with and without extensions, and one subfolder.
class Finding : public FilesTest {
protected:
    void SetUp() override
    {
        // Five bytes, the size EntriesCarryAttributesSizesAndTimes expects.
        put(u"C:\\Docs\\Отчёт за май.TXT", "12345");
        put(u"C:\\Docs\\отчёт за июнь.txt");
        put(u"C:\\Docs\\Письмо.doc");
        put(u"C:\\Docs\\readme");
        put(u"C:\\Docs\\Setup.Log");
        put_folder(u"C:\\Docs\\Архив");
    }

    // Every name a search gives, in order; the error when there is none.
    std::vector<std::u16string> names(const char16_t* pattern, DWORD* error = nullptr)
    {
        std::vector<std::u16string> out;
        WIN32_FIND_DATAW data{};
        HANDLE search = FindFirstFileW(pattern, &data);
        if (search == INVALID_HANDLE_VALUE) {
            if (error)
                *error = GetLastError();
            return out;
        }
        // FindFirstFileW has already filled data with the first entry, so the body runs once
        // before the first FindNextFileW.
        do
            out.emplace_back(data.cFileName);
        while (FindNextFileW(search, &data));
        // The loop ends on any failure; this check makes sure it was the end of the list. It comes
        // before FindClose, which could change the last error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(search));
        if (error)
            *error = ERROR_SUCCESS;
        return out;
    }
};

// The names are compared as a vector, so their order counts as well as their presence.
struct SearchRow {
    const char* behaviour;
    const char16_t* pattern;
    std::vector<std::u16string> names;
    DWORD error;
};

// Deriving from Finding runs its SetUp for each row, so a row never sees what another has done.
class Searches : public Finding, public ::testing::WithParamInterface<SearchRow> {};

TEST_P(Searches, FindTheNamesWindowsFinds)
{
    const auto& row = GetParam();
    DWORD error = 0;
    EXPECT_EQ(names(row.pattern, &error), row.names) << row.behaviour;
    EXPECT_EQ(error, row.error) << row.behaviour;
}

// Names come sorted without regard to case, which puts "отчёт за июнь.txt" before "Отчёт за
// май.TXT" (и before м). "Письмо" has six letters, so five question marks miss it and six find it.
// "read*.*" finds "readme" although that name has no dot, and ".*" lists just the two dot entries.
const SearchRow kSearches[] = {
    {"a star lists the folder with its dot entries first", u"C:\\Docs\\*",
     {u".", u"..", u"readme", u"Setup.Log", u"Архив", u"отчёт за июнь.txt", u"Отчёт за май.TXT", u"Письмо.doc"},
     ERROR_SUCCESS},
    {"the extension matches ignoring case", u"C:\\docs\\*.TXT", {u"отчёт за июнь.txt", u"Отчёт за май.TXT"},
     ERROR_SUCCESS},
    {"Cyrillic wildcards ignore case", u"C:\\Docs\\ОТЧЁТ*", {u"отчёт за июнь.txt", u"Отчёт за май.TXT"},
     ERROR_SUCCESS},
    {"a question mark is one character", u"C:\\Docs\\?????.doc", {}, ERROR_FILE_NOT_FOUND},
    {"question marks fill the name", u"C:\\Docs\\??????.doc", {u"Письмо.doc"}, ERROR_SUCCESS},
    {"star dot star takes names without an extension", u"C:\\Docs\\read*.*", {u"readme"}, ERROR_SUCCESS},
    {"a name without wildcards finds that entry", u"C:\\DOCS\\архив", {u"Архив"}, ERROR_SUCCESS},
    {"no match is file not found", u"C:\\Docs\\*.xls", {}, ERROR_FILE_NOT_FOUND},
    {"a missing folder is path not found", u"C:\\NoDocs\\*", {}, ERROR_PATH_NOT_FOUND},
    {"a folder lists its dot entries", u"C:\\Docs\\.*", {u".", u".."}, ERROR_SUCCESS},
    {"the root lists no dot entries", u"C:\\.*", {}, ERROR_FILE_NOT_FOUND},
    {"a relative pattern searches the current folder", u"..\\..\\Docs\\*.log", {u"Setup.Log"}, ERROR_SUCCESS},
};

INSTANTIATE_TEST_SUITE_P(FindFirstFileW, Searches, ::testing::ValuesIn(kSearches), testing::RowName{});

TEST_F(Finding, EntriesCarryAttributesSizesAndTimes)
{
    // The file was written from the host and not through CreateFileW, so it has no archive bit and
    // read-only is the whole value expected below.
    SetFileAttributesW(u"C:\\Docs\\Отчёт за май.TXT", FILE_ATTRIBUTE_READONLY);
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(u"C:\\Docs\\*май*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    // An empty alternate name: this entry reports no short 8.3 form.
    EXPECT_EQ(data.cAlternateFileName[0], 0);
    // A search and a direct query must agree. Times are compared with same_time because each call
    // maps the host's time anew.
    WIN32_FILE_ATTRIBUTE_DATA direct{};
    GetFileAttributesExW(u"C:\\Docs\\Отчёт за май.TXT", GetFileExInfoStandard, &direct);
    EXPECT_TRUE(same_time(data.ftLastWriteTime, direct.ftLastWriteTime));
    EXPECT_TRUE(same_time(data.ftCreationTime, direct.ftCreationTime));
    FindClose(search);

    // Without a wildcard the search gives the folder's own entry, not what is in it.
    search = FindFirstFileW(u"C:\\Docs\\Архив", &data);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    FindClose(search);
}

TEST_F(Finding, TheAnsiFormsGiveCodePageNames)
{
    WIN32_FIND_DATAA data{};
    // "Письмо*" in code page 1251.
    HANDLE search = FindFirstFileA("C:\\Docs\\\xCF\xE8\xF1\xFC\xEC\xEE*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "\xCF\xE8\xF1\xFC\xEC\xEE.doc");
    // The pattern matches a single entry, so the second step must already report the end.
    EXPECT_FALSE(FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(search);
    // The file is stored as ".doc"; the ANSI call has to ignore case after converting the name
    // from the code page.
    EXPECT_NE(GetFileAttributesA("C:\\Docs\\\xCF\xE8\xF1\xFC\xEC\xEE.DOC"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Finding, ClosingANonSearchHandleFails)
{
    EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x4444)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    WIN32_FIND_DATAW data{};
    // A caller that misses a failed FindFirstFileW passes on INVALID_HANDLE_VALUE; it must get an
    // error and not an entry.
    EXPECT_FALSE(FindNextFileW(INVALID_HANDLE_VALUE, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace vnx2::files
