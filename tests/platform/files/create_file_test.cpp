// CreateFileW's dispositions, access rights, read-only files and folders,
// and what a handle does: reading, writing, positions, sizes and times.
#include "machine_fixture.h"
#include "row_names.h"

namespace vnx2::files {
namespace {

using testing::FilesTest;

// One call of CreateFileW and what it must leave behind. A row whose error is not ERROR_SUCCESS
// ends the test early, so its last_error and content_after are never compared.
struct DispositionRow {
    const char* behaviour;
    DWORD disposition;
    bool exists_before;
    DWORD error;       // of CreateFileW
    DWORD last_error;  // after a success
    const char* content_after;
};

class Dispositions : public FilesTest, public ::testing::WithParamInterface<DispositionRow> {};

TEST_P(Dispositions, CreateAndOpenAsDocumented)
{
    const auto& row = GetParam();
    if (row.exists_before)
        put(u"C:\\file.txt", "old");
    // A value that no row expects. CreateFileW has to set the last error itself even when it
    // succeeds: had it left the old one, the CREATE_NEW row would read 12345 instead of
    // ERROR_SUCCESS.
    SetLastError(12345);
    // Write access is part of the request because TRUNCATE_EXISTING demands GENERIC_WRITE; with
    // read access alone that row would fail for another reason.
    HANDLE file = open(u"C:\\file.txt", GENERIC_READ | GENERIC_WRITE, 0, row.disposition);
    if (row.error != ERROR_SUCCESS) {
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << row.behaviour;
        EXPECT_EQ(GetLastError(), row.error) << row.behaviour;
        // A refused open must neither create nor remove the file: OPEN_EXISTING on a missing file
        // leaves it missing, CREATE_NEW on an existing one leaves it there.
        EXPECT_EQ(host_exists(u"C:\\file.txt"), row.exists_before) << row.behaviour;
        return;
    }
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << row.behaviour;
    // Read before CloseHandle, so that no later call can replace the value under test.
    EXPECT_EQ(GetLastError(), row.last_error) << row.behaviour;
    CloseHandle(file);
    EXPECT_EQ(content(u"C:\\file.txt"), row.content_after) << row.behaviour;
}

// CREATE_ALWAYS and OPEN_ALWAYS succeed whether or not the file exists, and the last error alone
// tells the caller which it was. The final row uses 9, outside the defined range of 1 (CREATE_NEW)
// to 5 (TRUNCATE_EXISTING).
const DispositionRow kDispositions[] = {
    {"CREATE_NEW makes a new file", CREATE_NEW, false, ERROR_SUCCESS, ERROR_SUCCESS, ""},
    {"CREATE_NEW refuses an existing file", CREATE_NEW, true, ERROR_FILE_EXISTS, 0, "old"},
    {"CREATE_ALWAYS makes a new file", CREATE_ALWAYS, false, ERROR_SUCCESS, ERROR_SUCCESS, ""},
    {"CREATE_ALWAYS empties an existing file and says it existed", CREATE_ALWAYS, true, ERROR_SUCCESS,
     ERROR_ALREADY_EXISTS, ""},
    {"OPEN_EXISTING opens an existing file as it is", OPEN_EXISTING, true, ERROR_SUCCESS, ERROR_SUCCESS, "old"},
    {"OPEN_EXISTING needs the file", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, ""},
    {"OPEN_ALWAYS makes a missing file", OPEN_ALWAYS, false, ERROR_SUCCESS, ERROR_SUCCESS, ""},
    {"OPEN_ALWAYS opens an existing file and says it existed", OPEN_ALWAYS, true, ERROR_SUCCESS,
     ERROR_ALREADY_EXISTS, "old"},
    {"TRUNCATE_EXISTING empties an existing file", TRUNCATE_EXISTING, true, ERROR_SUCCESS, ERROR_SUCCESS, ""},
    {"TRUNCATE_EXISTING needs the file", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, ""},
    {"an unknown disposition is a bad parameter", 9, true, ERROR_INVALID_PARAMETER, 0, "old"},
};

INSTANTIATE_TEST_SUITE_P(CreateFileW, Dispositions, ::testing::ValuesIn(kDispositions), testing::RowName{});

class Opening : public FilesTest {};

TEST_F(Opening, AMissingFolderIsPathNotFound)
{
    // CREATE_ALWAYS may make the file but not the folders above it, so the missing folder decides
    // the error and not the missing file.
    EXPECT_EQ(error_of(open(u"C:\\NoSuch\\file.txt", GENERIC_WRITE, 0, CREATE_ALWAYS)),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Opening, FoldersNeedBackupSemantics)
{
    // The helper's defaults apply here: GENERIC_READ, OPEN_EXISTING and no flags. The folder
    // exists, yet without the backup flag the answer is access denied and not file not found.
    EXPECT_EQ(error_of(open(u"C:\\WINDOWS")), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // An access of 0 asks for no reading or writing, which is enough to query the attributes
    // through the handle.
    HANDLE folder = open(u"C:\\WINDOWS", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(folder, &info));
    EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(folder);
}

TEST_F(Opening, ReadOnlyFilesRefuseWritingButNotReading)
{
    put(u"C:\\ro.txt", "keep");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
    // The rows share one file and run in order. That works because a refused row must leave the
    // file as it was and a successful one is closed at once by error_of, so no row meets a handle
    // of the row before.
    struct {
        const char* behaviour;
        DWORD access;
        DWORD disposition;
        DWORD flags;
        DWORD error;
    } rows[] = {
        {"reading is allowed", GENERIC_READ, OPEN_EXISTING, 0, ERROR_SUCCESS},
        {"attribute queries are allowed", 0, OPEN_EXISTING, 0, ERROR_SUCCESS},
        {"writing is refused", GENERIC_WRITE, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
        {"overwriting is refused", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_ACCESS_DENIED},
        {"emptying is refused", GENERIC_WRITE, TRUNCATE_EXISTING, 0, ERROR_ACCESS_DENIED},
        {"delete-on-close is refused", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, ERROR_ACCESS_DENIED},
    };
    for (const auto& row : rows)
        EXPECT_EQ(error_of(open(u"C:\\ro.txt", row.access, FILE_SHARE_READ, row.disposition, row.flags)), row.error)
            << row.behaviour;
    // CREATE_ALWAYS and TRUNCATE_EXISTING must be refused before they empty the file, which an
    // error code alone would not show.
    EXPECT_EQ(content(u"C:\\ro.txt"), "keep");
    // With the attribute cleared the same write open succeeds, so the refusals above came from the
    // read-only bit and nothing else.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(error_of(open(u"C:\\ro.txt", GENERIC_WRITE)), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(Opening, OverwritingAHiddenFileNeedsItsAttributes)
{
    put(u"C:\\hidden.dat", "x");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\hidden.dat", FILE_ATTRIBUTE_HIDDEN));
    // The flags argument carries attributes too. Replacing a hidden file needs
    // FILE_ATTRIBUTE_HIDDEN among them, and leaving it out is refused although the file is
    // writable and not open anywhere.
    EXPECT_EQ(error_of(open(u"C:\\hidden.dat", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL)),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(error_of(open(u"C:\\hidden.dat", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN)),
              static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(Opening, NewFilesTakeTheirAttributesAndTheArchiveBit)
{
    // The archive bit is added to what the caller asks for: hidden (0x2) becomes 0x22.
    // FILE_ATTRIBUTE_NORMAL means no other attribute, so it vanishes once the archive bit (0x20)
    // is set and the plain file reads 0x20, not 0xA0.
    CloseHandle(open(u"C:\\new.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"C:\\new.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    CloseHandle(open(u"C:\\plain.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"C:\\plain.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(Opening, DeleteOnCloseRemovesTheFileWithTheLastHandle)
{
    // Delete-on-close counts as delete access, so this handle holds write and delete access for as
    // long as it is open.
    HANDLE first = open(u"C:\\temp.tmp", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                        FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error_of(open(u"C:\\temp.tmp", GENERIC_READ, FILE_SHARE_READ)),
              static_cast<DWORD>(ERROR_SHARING_VIOLATION))
        << "later opens must share delete";
    // Sharing works both ways: this handle must share the write and delete access that the first
    // one holds, and the first must share the reading asked for here.
    HANDLE second = open(u"C:\\temp.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(first);
    EXPECT_TRUE(host_exists(u"C:\\temp.tmp")) << "another handle still holds it";
    // This open shares everything, so the refusal cannot be a sharing violation. Closing the first
    // handle has marked the file for deletion, and that state refuses new opens while the second
    // handle keeps the file alive.
    EXPECT_EQ(error_of(open(u"C:\\temp.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)),
              static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << "a file about to be deleted opens no more";
    CloseHandle(second);
    EXPECT_FALSE(host_exists(u"C:\\temp.tmp"));
}

class Handles : public FilesTest {};

TEST_F(Handles, ReadAndWriteNeedTheirRights)
{
    put(u"C:\\data.bin", "0123456789");
    // Each handle has one right and shares both, so the two can be open together. Each also has
    // its own position, which the reads and writes below depend on.
    HANDLE reader = open(u"C:\\data.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE writer = open(u"C:\\data.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char buffer[32];
    // Starts at a value no call here gives, so the check for 0 shows that a refused write still
    // resets the count.
    DWORD n = 99;
    EXPECT_EQ(error_of(WriteFile(reader, "x", 1, &n, nullptr)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(error_of(ReadFile(writer, buffer, 4, &n, nullptr)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(ReadFile(reader, buffer, 4, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "0123");
    EXPECT_TRUE(WriteFile(writer, "ab", 2, &n, nullptr));
    EXPECT_EQ(n, 2u);
    // The reader goes on from position 4, unmoved by the write at 0 to 2 through the other handle.
    // It asks for 32 bytes and gets the six that are left, which is a success.
    EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "456789");
    EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &n, nullptr)) << "the end reads as zero bytes";
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(error_of(SetEndOfFile(reader)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(error_of(ReadFile(reinterpret_cast<HANDLE>(0x7770), buffer, 1, &n, nullptr)),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(reader);
    CloseHandle(writer);
    // The two bytes replaced "01" in place; OPEN_EXISTING neither emptied the file nor moved the
    // writer to its end.
    EXPECT_EQ(content(u"C:\\data.bin"), "ab23456789");
}

TEST_F(Handles, FilePointerRules)
{
    HANDLE file = open(u"C:\\seek.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    // Leaves the pointer at 10, the base for the moves that follow: 10 - 3 = 7, then 7 + 2 = 9,
    // then 9 - 20 = -11, which is refused.
    WriteFile(file, "0123456789", 10, &n, nullptr);
    EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
    EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_CURRENT), 9u);
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 9u) << "a failed move leaves the pointer";
    // 7 is none of FILE_BEGIN (0), FILE_CURRENT (1) and FILE_END (2).
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // High 1 and low 5 make 1 * 2^32 + 5 = 0x100000005, far past the ten bytes written. Moving
    // there is allowed and does not lengthen the file.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(file, 5, &high, FILE_BEGIN), 5u);
    // The failed call before left ERROR_INVALID_PARAMETER, so a successful move has to clear the
    // last error; callers rely on that to tell a low part of 0xFFFFFFFF from a failure.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(high, 1);
    // A move by zero from the current position changes nothing and reports where the pointer is.
    LARGE_INTEGER zero{}, where{};
    EXPECT_TRUE(SetFilePointerEx(file, zero, &where, FILE_CURRENT));
    EXPECT_EQ(where.QuadPart, 0x100000005LL) << "the high part counts";
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER)
        << "without a high part the position must fit in 32 bits";
    // With a high part given, the low -1 is taken as the unsigned 0xFFFFFFFF and not as a step
    // backwards, so the target is 0x00000000FFFFFFFF.
    high = 0;
    // 4 GB - 1: the low part alone looks like a failure; the error says not.
    EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(high, 0);

    LARGE_INTEGER to{}, at{};
    to.QuadPart = 4;
    EXPECT_TRUE(SetFilePointerEx(file, to, &at, FILE_BEGIN));
    EXPECT_EQ(at.QuadPart, 4);
    // Cuts the file at the pointer: ten bytes become four.
    EXPECT_TRUE(SetEndOfFile(file));
    // Set to 7 so that the 0 checked below must have been written by GetFileSize.
    DWORD size_high = 7;
    EXPECT_EQ(GetFileSize(file, &size_high), 4u);
    EXPECT_EQ(size_high, 0u);
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 4);
    EXPECT_EQ(GetFileType(file), static_cast<DWORD>(FILE_TYPE_DISK));
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    EXPECT_EQ(content(u"C:\\seek.bin"), "0123");
}

TEST_F(Handles, CreationTimeIsKeptAndWriteTimeFollowsTheFile)
{
    HANDLE file = open(u"C:\\times.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME created{}, accessed{}, written{};
    ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Ticks are 100 ns, so the limit is 50 seconds. The test compares with the machine's own
    // clock, not the host's.
    EXPECT_LT(std::llabs(ticks(created) - ticks(now)), 50LL * 10000000) << "made now, in machine time";

    FILETIME old_creation{0x12345678, 0x01C00000};
    FILETIME old_write{0x55555555, 0x01C10000};
    // The null access time leaves that time alone. Creation time must come back exactly, while
    // write time may differ by less than 10000 ticks, one millisecond.
    ASSERT_TRUE(SetFileTime(file, &old_creation, nullptr, &old_write));
    ASSERT_TRUE(GetFileTime(file, &created, nullptr, &written));
    EXPECT_EQ(ticks(created), ticks(old_creation));
    EXPECT_TRUE(same_time(written, old_write)) << "kept to the host's precision";
    CloseHandle(file);

    // Asked again by path after the handle is closed: the creation time has to outlive the handle
    // that set it.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\times.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(ticks(data.ftCreationTime), ticks(old_creation));

    // Setting times needs write access to the attributes, which GENERIC_READ does not include.
    HANDLE reader = open(u"C:\\times.txt", GENERIC_READ);
    EXPECT_EQ(error_of(SetFileTime(reader, &old_creation, nullptr, nullptr)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(reader);
}

TEST_F(Handles, StandardHandlesAreTheProcessDescriptors)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out);
    EXPECT_NE(GetFileType(out), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
    HANDLE file = open(u"C:\\out.txt", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, file));
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "hello", 5, &n, nullptr));
    // The old handle goes back before the file is closed, so that standard output never names a
    // closed handle.
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    CloseHandle(file);
    EXPECT_EQ(content(u"C:\\out.txt"), "hello");
    EXPECT_EQ(GetStdHandle(1234), INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace vnx2::files
