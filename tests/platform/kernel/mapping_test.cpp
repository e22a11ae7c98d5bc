// Sections of files: what CreateFileMappingW and MapViewOfFile do with the
// file behind them.
#include "test_machine.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace {

using vnx2::test::TestMachine;

// CREATE_ALWAYS empties a file left by an earlier call, so the file holds exactly `content`. The
// handle comes back open and the caller closes it. Failure is INVALID_HANDLE_VALUE, not null, so
// callers must compare with that.
HANDLE make_file(const char16_t* path, const std::string& content, DWORD access = GENERIC_READ | GENERIC_WRITE)
{
    HANDLE file = CreateFileW(path, access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    DWORD written = 0;
    // Empty content skips the write and leaves a file of zero bytes, which the first row of the
    // size table needs.
    if (!content.empty())
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    return file;
}

TEST(FileMappingTest, AViewShowsTheFileAndWritesReachIt)
{
    TestMachine machine;
    HANDLE file = make_file(u"C:\\WINDOWS\\Temp\\VNX2HT.BIN", "halftone");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(section, nullptr);
    CloseHandle(file);  // the section keeps the file
    // The section was created with size 0, so it takes the file's length. Mapping 0 bytes then
    // means the whole section, here the 8 bytes of "halftone".
    auto* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 8), "halftone");
    // Only the first four bytes change, so the tail "tone" shows that the rest of the file is
    // kept.
    std::memcpy(view, "HALF", 4);
    EXPECT_TRUE(FlushViewOfFile(view, 0));
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(section);

    // The view and the section are gone by now, so a new handle reads what reached the file, not
    // what the mapping showed.
    HANDLE again = CreateFileW(u"C:\\WINDOWS\\Temp\\VNX2HT.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char back[8] = {};
    DWORD read = 0;
    ReadFile(again, back, 8, &read, nullptr);
    EXPECT_EQ(std::string(back, read), "HALFtone");
    CloseHandle(again);
}

TEST(FileMappingTest, SizesAndRightsFollowWindows)
{
    TestMachine machine;
    struct Row {
        const char* behaviour;
        std::string content;
        DWORD file_access;
        DWORD protect;
        DWORD size;
        bool succeeds;
        DWORD error;
        DWORD file_size_after;
    } rows[] = {
        {"an empty file cannot be mapped whole", "", GENERIC_READ | GENERIC_WRITE, PAGE_READONLY, 0, false, ERROR_FILE_INVALID, 0},
        {"a writable section grows its file", "abc", GENERIC_READ | GENERIC_WRITE, PAGE_READWRITE, 4096, true, 0, 4096},
        {"a read-only section cannot grow it", "abc", GENERIC_READ, PAGE_READONLY, 4096, false, ERROR_NOT_ENOUGH_MEMORY, 3},
        {"a writable section needs a writable handle", "abc", GENERIC_READ, PAGE_READWRITE, 0, false, ERROR_ACCESS_DENIED, 3},
        {"a bad protection is refused", "abc", GENERIC_READ, 0x1234, 0, false, ERROR_INVALID_PARAMETER, 3},
    };
    for (const auto& row : rows) {
        HANDLE file = make_file(u"C:\\WINDOWS\\Temp\\map.bin", row.content, GENERIC_READ | GENERIC_WRITE);
        // A file can only be filled through a writable handle. A row that wants less access
        // therefore closes that handle and reopens the file with its own rights, keeping the three
        // bytes of "abc".
        if (row.file_access != (GENERIC_READ | GENERIC_WRITE)) {
            CloseHandle(file);
            file = CreateFileW(u"C:\\WINDOWS\\Temp\\map.bin", row.file_access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        }
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << row.behaviour;
        // Clears the code left by the file calls above, so the error compared below comes from
        // CreateFileMappingW.
        SetLastError(0);
        HANDLE section = CreateFileMappingW(file, nullptr, row.protect, 0, row.size, nullptr);
        EXPECT_EQ(section != nullptr, row.succeeds) << row.behaviour;
        if (!row.succeeds) {
            EXPECT_EQ(GetLastError(), row.error) << row.behaviour;
        }
        // Checked for failing rows too: a refused section must leave the 3 bytes alone. In the
        // growing row the size goes from 3 to 4096 when the section is created, before any view
        // exists.
        EXPECT_EQ(GetFileSize(file, nullptr), row.file_size_after) << row.behaviour;
        if (section)
            CloseHandle(section);
        CloseHandle(file);
    }
    EXPECT_EQ(CreateFileMappingW(reinterpret_cast<HANDLE>(0x7777770), nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
