// The machine's standard folders, temporary files, drives and volumes, and
// the name functions with their buffer-size rules.
#include "machine_fixture.h"

#include <cwctype>

namespace vnx2::files {
namespace {

using testing::FilesTest;

class SystemPaths : public FilesTest {};

TEST_F(SystemPaths, StandardFoldersWithTheirSizeRules)
{
    struct {
        const char* behaviour;
        // The three functions share this signature, so one loop can check them. GetTempPathW takes
        // its size first and has a test of its own.
        UINT (*call)(LPWSTR, UINT);
        std::u16string expected;
    } rows[] = {
        {"GetWindowsDirectoryW", GetWindowsDirectoryW, u"C:\\WINDOWS"},
        {"GetSystemWindowsDirectoryW", GetSystemWindowsDirectoryW, u"C:\\WINDOWS"},
        {"GetSystemDirectoryW", GetSystemDirectoryW, u"C:\\WINDOWS\\system32"},
    };
    for (const auto& row : rows) {
        WCHAR buffer[MAX_PATH];
        UINT n = row.call(buffer, MAX_PATH);
        EXPECT_EQ(std::u16string(buffer, n), row.expected) << row.behaviour;
        // On success the result counts the characters without the terminator; when the buffer is
        // too small, it is the size needed with the terminator. C:\WINDOWS has 10 characters, so a
        // size of 10 returns 11, while a size of 11 returns 10.
        EXPECT_EQ(row.call(buffer, n), n + 1) << row.behaviour << ": one short needs the terminator";
        EXPECT_EQ(row.call(nullptr, 0), n + 1) << row.behaviour;
        EXPECT_EQ(row.call(buffer, n + 1), n) << row.behaviour;
    }
    char ansi[MAX_PATH];
    // The ANSI form counts in the same way: 10 for C:\WINDOWS, 1 for the backslash and 8 for
    // system32 make 19.
    EXPECT_EQ(GetSystemDirectoryA(ansi, MAX_PATH), 19u);
    EXPECT_STREQ(ansi, "C:\\WINDOWS\\system32");
}

TEST_F(SystemPaths, TempPathFollowsTheEnvironment)
{
    WCHAR buffer[MAX_PATH];
    // The folder has to exist before TMP names it, since missing folders are passed over.
    put_folder(u"C:\\MyTemp");
    ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", u"C:\\MyTemp"));
    DWORD n = GetTempPathW(MAX_PATH, buffer);
    EXPECT_EQ(std::u16string(buffer, n), u"C:\\MyTemp\\");
    EXPECT_EQ(GetTempPathW(3, buffer), n + 1);
    // Both variables must name missing folders here; otherwise one of them would be the answer and
    // the fallback would not be reached.
    SetEnvironmentVariableW(u"TMP", u"C:\\Missing");
    SetEnvironmentVariableW(u"TEMP", u"C:\\AlsoMissing");
    n = GetTempPathW(MAX_PATH, buffer);
    EXPECT_EQ(std::u16string(buffer, n), u"C:\\WINDOWS\\Temp\\") << "folders that do not exist are passed over";
}

TEST_F(SystemPaths, TempFileNames)
{
    WCHAR name[MAX_PATH];
    // At most three characters of the prefix are used, so vnx2print gives vnx. The number 0 asks
    // the function to choose one itself.
    UINT first = GetTempFileNameW(u"C:\\WINDOWS\\Temp", u"vnx2print", 0, name);
    ASSERT_NE(first, 0u);
    std::u16string made = name;
    // The folder with its backslash takes 16 characters and the prefix 3, which makes 19.
    EXPECT_EQ(made.substr(0, 19), u"C:\\WINDOWS\\Temp\\vnx");
    EXPECT_EQ(made.substr(made.size() - 4), u".TMP");
    // Taking off the 19 leading characters and the 4 of .TMP leaves the number alone, hence size
    // minus 23.
    for (char16_t c : made.substr(19, made.size() - 23))
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << "a hexadecimal number";
    EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES) << "a unique number of 0 makes the file";
    // The first file still exists, so the second call must find another number. The folder ends in
    // a backslash this time, which is accepted too.
    UINT second = GetTempFileNameW(u"C:\\WINDOWS\\Temp\\", u"vnx", 0, name);
    EXPECT_NE(second, first);
    EXPECT_NE(std::u16string(name), made);

    // A number other than 0 is returned unchanged and written in hexadecimal after the prefix. A
    // prefix shorter than three characters is used whole, which gives ab1A2B.TMP.
    EXPECT_EQ(GetTempFileNameW(u"C:\\WINDOWS\\Temp", u"ab", 0x1A2B, name), 0x1A2Bu);
    EXPECT_EQ(std::u16string(name), u"C:\\WINDOWS\\Temp\\ab1A2B.TMP");
    EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES) << "a given number makes nothing";
    EXPECT_EQ(GetTempFileNameW(u"C:\\NoSuchDir", u"x", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(SystemPaths, DrivesAndVolumes)
{
    ULARGE_INTEGER available{}, total{}, free_bytes{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\WINDOWS", &available, &total, &free_bytes));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, total.QuadPart);
    EXPECT_LE(free_bytes.QuadPart, total.QuadPart);
    EXPECT_EQ(error_of(GetDiskFreeSpaceExW(u"D:\\", &available, nullptr, nullptr)),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    DWORD per_cluster = 0, sector = 0, free_clusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", &per_cluster, &sector, &free_clusters, &clusters));
    EXPECT_EQ(sector, 512u);
    EXPECT_GE(clusters, free_clusters);

    // A null root means the root of the current drive. A drive letter works in lower case and
    // without its backslash, while a missing drive and a share that is not there both count as
    // having no root.
    struct {
        const char16_t* root;
        UINT type;
    } drives[] = {{u"C:\\", DRIVE_FIXED}, {nullptr, DRIVE_FIXED}, {u"c:", DRIVE_FIXED},
                  {u"D:\\", DRIVE_NO_ROOT_DIR}, {u"\\\\server\\share\\", DRIVE_NO_ROOT_DIR}};
    for (const auto& drive : drives)
        EXPECT_EQ(GetDriveTypeW(drive.root), drive.type);
    // Bit 0 is drive A, so C is bit 2 and the whole mask is 4.
    EXPECT_EQ(GetLogicalDrives(), 1u << 2);
    WCHAR strings[8];
    EXPECT_EQ(GetLogicalDriveStringsW(8, strings), 4u);
    // Five characters are compared to cover both terminators. The expected string needs its length
    // given, or it would stop at the first null.
    EXPECT_EQ(std::u16string(strings, 5), std::u16string(u"C:\\\0\0", 5));

    WCHAR label[32], system[32];
    DWORD serial = 0, longest = 0, flags = 0;
    ASSERT_TRUE(GetVolumeInformationW(u"C:\\", label, 32, &serial, &longest, &flags, system, 32));
    EXPECT_EQ(std::u16string(system), u"NTFS");
    EXPECT_EQ(longest, 255u);
    // Names keep the case they were made with, but lookups ignore it.
    EXPECT_TRUE(flags & FILE_CASE_PRESERVED_NAMES);
    EXPECT_FALSE(flags & FILE_CASE_SENSITIVE_SEARCH);
    DWORD again = 0;
    // A null root stands for the current drive, and outputs that are not wanted may be null. The
    // serial number must be the same from call to call.
    GetVolumeInformationW(nullptr, nullptr, 0, &again, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(again, serial);
}

TEST_F(SystemPaths, ShortNamesAreTheLongNames)
{
    put(u"C:\\Program Files\\Long Name Folder\\file.txt");
    WCHAR buffer[MAX_PATH];
    const char16_t* path = u"C:\\Program Files\\Long Name Folder\\file.txt";
    DWORD n = GetShortPathNameW(path, buffer, MAX_PATH);
    // The volume gives out no 8.3 aliases, so a path with long names and spaces comes back
    // unchanged from both functions.
    EXPECT_EQ(std::u16string(buffer, n), path);
    EXPECT_EQ(GetShortPathNameW(path, buffer, 4), n + 1);
    n = GetLongPathNameW(path, buffer, MAX_PATH);
    EXPECT_EQ(std::u16string(buffer, n), path);
    EXPECT_EQ(GetShortPathNameW(u"C:\\Program Files\\none.txt", buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SystemPaths, SearchPathLooksWhereWindowsLooks)
{
    put(u"C:\\WINDOWS\\system32\\VNX2UI.DLL");
    put(u"C:\\Tools\\tool.exe");
    WCHAR buffer[MAX_PATH];
    WCHAR* part = nullptr;
    // The extension is added because the name has none. The result keeps the spelling asked for,
    // vnx2ui.dll, not the stored VNX2UI.DLL, and part points at the file name inside buffer.
    DWORD n = SearchPathW(nullptr, u"vnx2ui", u".dll", MAX_PATH, buffer, &part);
    EXPECT_EQ(std::u16string(buffer, n), u"C:\\WINDOWS\\system32\\vnx2ui.dll");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::u16string(part), u"vnx2ui.dll");
    // The folders are tried from left to right, and one that does not exist is skipped without
    // failing the search.
    n = SearchPathW(u"C:\\Nowhere;C:\\Tools", u"tool.exe", nullptr, MAX_PATH, buffer, nullptr);
    EXPECT_EQ(std::u16string(buffer, n), u"C:\\Tools\\tool.exe");
    // n still holds the 17 characters of the hit above, so a buffer of 5 is answered with 18.
    EXPECT_EQ(SearchPathW(u"C:\\Tools", u"tool.exe", nullptr, 5, buffer, nullptr), n + 1);
    EXPECT_EQ(SearchPathW(nullptr, u"absent.dll", nullptr, MAX_PATH, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace vnx2::files
