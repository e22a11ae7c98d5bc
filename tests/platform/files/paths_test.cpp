// Windows paths on the machine's drive: case, "..", the current directory,
// devices, and nothing that leads off the machine.
#include "files/paths.h"
#include "machine_fixture.h"

#include <unistd.h>
#include "row_names.h"

namespace vnx2::files {
namespace {

using testing::FilesTest;

// Resolves Windows paths to files on the test machine's drive, which is kept in a host folder, and
// checks the error codes callers see. PathMapping calls resolve_path directly with a table of
// rows; the other tests go through the Windows calls, so they also cover the last error. Files are
// put on the drive first, as a result depends on what exists there and how it is spelled. Symbolic
// links, registered devices and the current directory each have a fixture of their own.
struct MappingRow {
    const char* behaviour;
    std::u16string path;
    DWORD status;
    std::u16string windows;  // as resolved, with the case on disk
    bool exists;
};

class PathMapping : public FilesTest, public ::testing::WithParamInterface<MappingRow> {};

TEST_P(PathMapping, ResolvesAsWindowsNamesDo)
{
    // Both files are made anew for each row. Their mixed case matters: a row that asks in another
    // case can tell the spelling on disk from the spelling asked for.
    put(u"C:\\WINDOWS\\Temp\\Report.TXT");
    put(u"C:\\Отчёты\\Май.txt");
    const auto& row = GetParam();
    ResolvedPath resolved;
    EXPECT_EQ(resolve_path(row.path, resolved), row.status) << row.behaviour;
    // A failed row promises nothing about `resolved`, so only its status is compared.
    if (row.status == ERROR_SUCCESS) {
        EXPECT_EQ(resolved.windows, row.windows) << row.behaviour;
        EXPECT_EQ(resolved.exists, row.exists) << row.behaviour;
    }
}

// Folders and the final name follow different rules. In C:\windows\NewFile.Txt the folder takes
// its case from disk, and the absent file still succeeds with exists false, so that a caller can
// create it. An absent folder earlier in the path is an error.
const MappingRow kMappings[] = {
    {"existing names match ignoring case and report the case on disk", u"c:\\windows\\TEMP\\report.txt",
     ERROR_SUCCESS, u"C:\\WINDOWS\\Temp\\Report.TXT", true},
    {"Cyrillic names match ignoring case", u"C:\\ОТЧЁТЫ\\май.TXT", ERROR_SUCCESS, u"C:\\Отчёты\\Май.txt", true},
    {"a missing final name keeps the caller's case", u"C:\\windows\\NewFile.Txt", ERROR_SUCCESS,
     u"C:\\WINDOWS\\NewFile.Txt", false},
    {"a missing folder on the way is not found", u"C:\\NoSuchDir\\a.txt", ERROR_PATH_NOT_FOUND, u"", false},
    {"a file is no folder on the way", u"C:\\WINDOWS\\Temp\\Report.TXT\\x", ERROR_PATH_NOT_FOUND, u"", false},
    {"dot dot above the root stays at the root", u"C:\\..\\..\\..\\WINDOWS", ERROR_SUCCESS, u"C:\\WINDOWS", true},
    {"trailing dots and spaces are dropped", u"C:\\WINDOWS\\Temp\\Report.TXT. .", ERROR_SUCCESS,
     u"C:\\WINDOWS\\Temp\\Report.TXT", true},
    {"the root is the drive's folder", u"C:\\", ERROR_SUCCESS, u"C:\\", true},
    {"another drive letter does not exist", u"D:\\data.txt", ERROR_PATH_NOT_FOUND, u"", false},
    {"a host path is refused", u"/etc/passwd", ERROR_ACCESS_DENIED, u"", false},
    {"a network path has no server", u"\\\\server\\share\\a.txt", ERROR_BAD_NETPATH, u"", false},
    {"a wildcard is no name", u"C:\\WINDOWS\\*.ini", ERROR_INVALID_NAME, u"", false},
};

INSTANTIATE_TEST_SUITE_P(Paths, PathMapping, ::testing::ValuesIn(kMappings), testing::RowName{});

class Escapes : public FilesTest {};

TEST_F(Escapes, LinksLeadingOffTheMachineAreRefused)
{
    put(u"C:\\inside.txt", "inside");
    put_folder(u"C:\\Links");
    // The links are made with host calls, so they need the folder's host path.
    std::string links = machine_.host_path(u"C:\\Links");
    ASSERT_EQ(::symlink("/etc", (links + "/etc").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (links + "/host.txt").c_str()), 0);
    // Counted from the Links folder, the first ".." reaches the drive's root and the other two
    // climb above it. The link is relative, so a check for absolute targets alone would let it
    // through.
    ASSERT_EQ(::symlink("../../..", (links + "/up").c_str()), 0);
    // This target is an absolute host path too, yet it lies on the drive. What counts is where a
    // link ends, not how it is written.
    ASSERT_EQ(::symlink(machine_.host_path(u"C:\\inside.txt").c_str(), (links + "/ok.txt").c_str()), 0);

    struct {
        const char* behaviour;
        const char16_t* path;
        DWORD attributes_error;
    } rows[] = {
        {"a link to a host folder", u"C:\\Links\\etc\\passwd", ERROR_ACCESS_DENIED},
        {"a link to a host file", u"C:\\Links\\host.txt", ERROR_ACCESS_DENIED},
        {"a relative link above the drive", u"C:\\Links\\up\\machine.ini", ERROR_ACCESS_DENIED},
        {"a link within the drive is followed", u"C:\\Links\\ok.txt", ERROR_SUCCESS},
    };
    for (const auto& row : rows) {
        // Clears the last error, so a failure that sets none shows up as 0 and not as the code
        // left by the row before.
        SetLastError(0);
        DWORD attributes = GetFileAttributesW(row.path);
        // The last error means something only after a failure, so success is mapped to
        // ERROR_SUCCESS without reading it.
        EXPECT_EQ(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS, row.attributes_error)
            << row.behaviour;
        // Asking for attributes and opening must agree. If only one followed the rule, a host file
        // could still be probed or read by the other.
        EXPECT_EQ(error_of(open(row.path)), row.attributes_error) << row.behaviour;
    }
    EXPECT_EQ(error_of(open(u"/etc/hostname")), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

class Devices : public FilesTest {};

TEST_F(Devices, RegisteredNamespacesOpenTheirNames)
{
    std::u16string asked;
    // The handler refuses on purpose. The refusal coming back from open shows that its last error
    // reaches the caller, and `asked` shows which name it was given.
    register_device_namespace(u"\\\\*\\mailslot\\", [&](const std::u16string& path, DWORD, DWORD, DWORD, DWORD) {
        asked = path;
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    });
    EXPECT_EQ(error_of(open(u"\\\\.\\mailslot\\vnx2\\status")), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(asked, u"\\\\.\\mailslot\\vnx2\\status");
    // The star in the registered prefix stands for the computer name, so both "." and OTHERPC lead
    // to the same handler, which gets the whole path unchanged.
    EXPECT_EQ(error_of(open(u"\\\\OTHERPC\\mailslot\\x")), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(asked, u"\\\\OTHERPC\\mailslot\\x");
    // Names outside the registered prefix never reach the handler. The error depends on their
    // form: an unknown local device is a missing file, an unknown server a bad network path.
    EXPECT_EQ(error_of(open(u"\\\\.\\NoSuchDevice")), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error_of(open(u"\\\\server\\share\\file.txt")), static_cast<DWORD>(ERROR_BAD_NETPATH));
}

TEST_F(Devices, NulSwallowsWritesInAnyFolder)
{
    // OPEN_EXISTING succeeds although no such file was put there, because the name is taken as the
    // device before the folder is searched.
    HANDLE nul = open(u"C:\\WINDOWS\\nul.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(nul, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    // A character device, not a disk file: callers that ask for the handle's type can tell the two
    // apart.
    EXPECT_EQ(GetFileType(nul), static_cast<DWORD>(FILE_TYPE_CHAR));
    CloseHandle(nul);
    // Looks at the host folder itself, since asking through a Windows call would find the device
    // again.
    EXPECT_FALSE(host_exists(u"C:\\WINDOWS\\nul.txt"));
}

class CurrentDirectory : public FilesTest {};

TEST_F(CurrentDirectory, StartsInSystem32AndResolvesRelativeNames)
{
    WCHAR buffer[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
    EXPECT_EQ(std::u16string(buffer, n), u"C:\\WINDOWS\\system32");
    // The count on success leaves out the final zero, the size needed takes it in: 19 characters
    // for C:\WINDOWS\system32, so 20 here.
    EXPECT_EQ(GetCurrentDirectoryW(5, buffer), n + 1) << "a short buffer gets the size needed";

    put(u"C:\\Program Files\\App\\data.ini", "x");
    // From C:\WINDOWS\system32 the two ".." reach the root. The result keeps the caller's lower
    // case and loses the final separator.
    ASSERT_TRUE(SetCurrentDirectoryW(u"..\\..\\program files\\app\\"));
    n = GetCurrentDirectoryW(MAX_PATH, buffer);
    EXPECT_EQ(std::u16string(buffer, n), u"C:\\program files\\app");
    EXPECT_NE(GetFileAttributesW(u"data.ini"), INVALID_FILE_ATTRIBUTES);
    // A path that starts with a separator skips the current directory and takes only its drive.
    EXPECT_NE(GetFileAttributesW(u"\\Program Files\\App\\data.ini"), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(error_of(SetCurrentDirectoryW(u"C:\\NoSuch")), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The name exists but is a file, which gets another code than a missing name.
    EXPECT_EQ(error_of(SetCurrentDirectoryW(u"data.ini")), static_cast<DWORD>(ERROR_DIRECTORY));
    // Both failed calls above must leave the current directory as it was.
    EXPECT_EQ(current_directory(), u"C:\\program files\\app");
}

TEST_F(CurrentDirectory, FullPathNamesJoinIt)
{
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\WINDOWS"));
    WCHAR buffer[MAX_PATH];
    WCHAR* part = nullptr;
    // "inf" and ".." cancel out before the name is joined, leaving C:\WINDOWS\win.ini with 18
    // characters.
    DWORD n = GetFullPathNameW(u"inf\\..\\win.ini", MAX_PATH, buffer, &part);
    EXPECT_EQ(std::u16string(buffer, n), u"C:\\WINDOWS\\win.ini");
    ASSERT_NE(part, nullptr);
    // `part` points into `buffer`, at the final name, so it is good only as long as the buffer is.
    EXPECT_EQ(std::u16string(part), u"win.ini");
    // Four characters cannot hold the result, so the call returns 19: the 18 characters and the
    // final zero.
    EXPECT_EQ(GetFullPathNameW(u"win.ini", 4, buffer, &part), n + 1);
}

TEST_F(CurrentDirectory, HostPathsOfTheDriveMapBack)
{
    put(u"C:\\WINDOWS\\Temp\\Отчёт.txt");
    EXPECT_EQ(windows_path_of_host(machine_.host_path(u"C:\\WINDOWS\\Temp\\Отчёт.txt")),
              u"C:\\WINDOWS\\Temp\\Отчёт.txt");
    // A host path outside the drive has no Windows name. The empty string says so, and no error
    // code is involved.
    EXPECT_EQ(windows_path_of_host("/etc/passwd"), u"");
}

}  // namespace
}  // namespace vnx2::files
