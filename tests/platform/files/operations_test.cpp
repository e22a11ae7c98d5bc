// Deleting, copying and moving files, folders, and images in use, with the
// error codes Windows gives.
#include "common/utf.h"
#include "loader/image_use.h"
#include "machine_fixture.h"

namespace vnx2::files {
namespace {

using testing::FilesTest;

class Deleting : public FilesTest {};

TEST_F(Deleting, ErrorCodes)
{
    put(u"C:\\plain.txt");
    put(u"C:\\ro.txt");
    put(u"C:\\open.txt");
    put(u"C:\\shared.txt");
    SetFileAttributesW(u"C:\\ro.txt", FILE_ATTRIBUTE_READONLY);
    // Sharing reading and writing is not enough for a deletion, which needs FILE_SHARE_DELETE from
    // each open handle. The next handle grants it, and the two rows with open files differ in just
    // that.
    HANDLE held = open(u"C:\\open.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE sharing = open(u"C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    struct {
        const char* behaviour;
        const char16_t* path;
        DWORD error;
    } rows[] = {
        {"a file goes", u"C:\\PLAIN.TXT", ERROR_SUCCESS},
        {"a missing file is not found", u"C:\\missing.txt", ERROR_FILE_NOT_FOUND},
        {"a missing folder is a missing path", u"C:\\NoDir\\missing.txt", ERROR_PATH_NOT_FOUND},
        {"a read-only file is refused", u"C:\\ro.txt", ERROR_ACCESS_DENIED},
        {"a folder is no file", u"C:\\WINDOWS", ERROR_ACCESS_DENIED},
        {"an open without share-delete refuses", u"C:\\open.txt", ERROR_SHARING_VIOLATION},
        {"an open with share-delete lets it go", u"C:\\shared.txt", ERROR_SUCCESS},
    };
    // The BOOL form of error_of reads the last error straight after the call, before anything else
    // can replace it.
    for (const auto& row : rows)
        EXPECT_EQ(error_of(DeleteFileW(row.path)), row.error) << row.behaviour;
    EXPECT_FALSE(host_exists(u"C:\\plain.txt"));
    // DeleteFileW reported success, but with a handle open it just marks the file; the name leaves
    // the host when that handle closes.
    EXPECT_TRUE(host_exists(u"C:\\shared.txt")) << "it goes with the last handle";
    CloseHandle(sharing);
    EXPECT_FALSE(host_exists(u"C:\\shared.txt"));
    CloseHandle(held);
    // The same file that was refused above now goes, so the held handle was the sole obstacle.
    EXPECT_TRUE(DeleteFileA("C:\\open.txt"));
}

TEST_F(Deleting, ImagesInUseStay)
{
    // The content is no real image. The hook below is what declares the file to be in use, so
    // nothing has to be loaded.
    put(u"C:\\WINDOWS\\system32\\VNX2K.DLL", "image");
    std::string host = machine_.host_path(u"C:\\WINDOWS\\system32\\VNX2K.DLL");
    // The hook is a pointer that may be unset, and calling it then would crash the test program
    // instead of failing one test.
    ASSERT_NE(vnx2_image_use_hook, nullptr);
    // 1 marks the host file as an image in use and 0, further down, ends that. The hook takes the
    // host path while the calls between use Windows paths, one of them in another case, and they
    // must still meet the same file.
    vnx2_image_use_hook(host.c_str(), 1);
    EXPECT_EQ(error_of(DeleteFileW(u"C:\\WINDOWS\\system32\\vnx2k.dll")), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // An image in use gives two different errors: access denied when it is deleted, a sharing
    // violation when it is opened for writing or copied over.
    EXPECT_EQ(error_of(open(u"C:\\WINDOWS\\system32\\VNX2K.DLL", GENERIC_WRITE, FILE_SHARE_READ)),
              static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    put(u"C:\\new.dll", "new");
    EXPECT_EQ(error_of(CopyFileW(u"C:\\new.dll", u"C:\\WINDOWS\\system32\\VNX2K.DLL", FALSE)),
              static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The refused copy must not have emptied its target first.
    EXPECT_EQ(content(u"C:\\WINDOWS\\system32\\VNX2K.DLL"), "image");
    vnx2_image_use_hook(host.c_str(), 0);
    EXPECT_TRUE(DeleteFileW(u"C:\\WINDOWS\\system32\\VNX2K.DLL"));
}

class Copying : public FilesTest {};

TEST_F(Copying, ErrorCodes)
{
    put(u"C:\\src.txt", "source");
    put(u"C:\\exists.txt", "old");
    put(u"C:\\ro.txt", "old");
    put(u"C:\\open.txt", "old");
    SetFileAttributesW(u"C:\\ro.txt", FILE_ATTRIBUTE_READONLY);
    // Shares reading, writing and deleting, and still a copy over the file is a sharing violation.
    // The row tests that any open handle protects a target, whatever it shares.
    HANDLE held = open(u"C:\\open.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    // Order matters for exists.txt: the row with fail_if_exists must find the old file, and the
    // last row then overwrites it. The row that copies src.txt to SRC.TXT names one file twice,
    // since case does not count.
    struct {
        const char* behaviour;
        const char16_t* source;
        const char16_t* target;
        BOOL fail_if_exists;
        DWORD error;
    } rows[] = {
        {"a new copy", u"C:\\src.txt", u"C:\\copy.txt", TRUE, ERROR_SUCCESS},
        {"fail-if-exists keeps an existing file", u"C:\\src.txt", u"C:\\exists.txt", TRUE, ERROR_FILE_EXISTS},
        {"overwriting a read-only file is refused", u"C:\\src.txt", u"C:\\ro.txt", FALSE, ERROR_ACCESS_DENIED},
        {"overwriting an open file is a sharing violation", u"C:\\src.txt", u"C:\\open.txt", FALSE,
         ERROR_SHARING_VIOLATION},
        {"a missing source is not found", u"C:\\missing.txt", u"C:\\x.txt", FALSE, ERROR_FILE_NOT_FOUND},
        {"a missing target folder is a missing path", u"C:\\src.txt", u"C:\\NoDir\\x.txt", FALSE,
         ERROR_PATH_NOT_FOUND},
        {"a file copied onto itself is in use", u"C:\\src.txt", u"C:\\SRC.TXT", FALSE, ERROR_SHARING_VIOLATION},
        {"overwriting is allowed otherwise", u"C:\\src.txt", u"C:\\exists.txt", FALSE, ERROR_SUCCESS},
    };
    for (const auto& row : rows)
        EXPECT_EQ(error_of(CopyFileW(row.source, row.target, row.fail_if_exists)), row.error) << row.behaviour;
    CloseHandle(held);
    // The targets that were refused still hold "old" and the source is untouched; the two
    // successful copies hold the source's text.
    EXPECT_EQ(content(u"C:\\copy.txt"), "source");
    EXPECT_EQ(content(u"C:\\exists.txt"), "source");
    EXPECT_EQ(content(u"C:\\ro.txt"), "old");
    EXPECT_EQ(content(u"C:\\open.txt"), "old");
    EXPECT_EQ(content(u"C:\\src.txt"), "source");
}

TEST_F(Copying, TheCopyTakesAttributesAndWriteTime)
{
    put(u"C:\\src.txt", "source");
    // The time is set while the file is still writable. Once it is read-only, an open with
    // GENERIC_WRITE would be refused.
    HANDLE file = open(u"C:\\src.txt", GENERIC_WRITE);
    FILETIME written{0x11111111, 0x01C20000};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesW(u"C:\\src.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(CopyFileW(u"C:\\src.txt", u"C:\\copy.txt", TRUE));
    DWORD attributes = GetFileAttributesW(u"C:\\copy.txt");
    // Masked to the two bits under test, so an archive bit on the copy does not matter.
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    WIN32_FILE_ATTRIBUTE_DATA source{}, copy{};
    GetFileAttributesExW(u"C:\\src.txt", GetFileExInfoStandard, &source);
    GetFileAttributesExW(u"C:\\copy.txt", GetFileExInfoStandard, &copy);
    EXPECT_TRUE(same_time(copy.ftLastWriteTime, source.ftLastWriteTime));
    // Compared with the time that was set and not just with the source, so that a source that lost
    // its time would not pass unnoticed.
    EXPECT_TRUE(same_time(copy.ftLastWriteTime, written));
    EXPECT_EQ(copy.nFileSizeLow, 6u);
}

TEST_F(Copying, AProgressRoutineMayCancel)
{
    put(u"C:\\src.bin", std::string(200000, 'x'));
    // The second argument is the number of bytes copied so far and the last one is the pointer
    // given to CopyFileExW, here the call counter. The lambda captures nothing, so it converts to
    // the plain function pointer the call needs.
    auto cancel = [](LARGE_INTEGER, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE,
                     LPVOID calls) -> DWORD {
        ++*static_cast<int*>(calls);
        return done.QuadPart > 0 ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
    };
    int calls = 0;
    EXPECT_FALSE(CopyFileExW(u"C:\\src.bin", u"C:\\dst.bin", cancel, &calls, nullptr, 0));
    EXPECT_EQ(GetLastError(), 1235u) << "ERROR_REQUEST_ABORTED";
    // The routine lets a report of 0 bytes pass and cancels at the first one above 0. Two calls
    // therefore mean that one came before any data and one after some had been copied.
    EXPECT_GE(calls, 2);
    EXPECT_FALSE(host_exists(u"C:\\dst.bin"));
    // COPY_FILE_FAIL_IF_EXISTS makes this a second proof that the cancelled copy left no partial
    // target behind.
    EXPECT_TRUE(CopyFileExW(u"C:\\src.bin", u"C:\\dst.bin", nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(content(u"C:\\dst.bin").size(), 200000u);
}

class Moving : public FilesTest {};

TEST_F(Moving, ErrorCodes)
{
    put(u"C:\\a.txt", "a");
    put(u"C:\\b.txt", "b");
    put(u"C:\\ro.txt", "ro");
    put(u"C:\\open.txt", "open");
    SetFileAttributesW(u"C:\\ro.txt", FILE_ATTRIBUTE_READONLY);
    // Shares reading but not deletion. Moving a file away and replacing it both need delete access
    // to it, so this one handle serves the row with an open source and the row with an open
    // target.
    HANDLE held = open(u"C:\\open.txt", GENERIC_READ, FILE_SHARE_READ);
    // The rows depend on their order. a.txt is the source of several refused moves and must still
    // be there when the replacing row moves it; ro.txt is first a refused target and leaves the
    // root in the last row.
    struct {
        const char* behaviour;
        const char16_t* source;
        const char16_t* target;
        DWORD flags;
        DWORD error;
    } rows[] = {
        {"an existing target is kept", u"C:\\a.txt", u"C:\\b.txt", 0, ERROR_ALREADY_EXISTS},
        {"a missing source is not found", u"C:\\none.txt", u"C:\\c.txt", 0, ERROR_FILE_NOT_FOUND},
        {"a read-only target is not replaced", u"C:\\a.txt", u"C:\\ro.txt", MOVEFILE_REPLACE_EXISTING,
         ERROR_ACCESS_DENIED},
        {"an open source does not move", u"C:\\open.txt", u"C:\\moved.txt", 0, ERROR_SHARING_VIOLATION},
        {"an open target is not replaced", u"C:\\a.txt", u"C:\\open.txt", MOVEFILE_REPLACE_EXISTING,
         ERROR_SHARING_VIOLATION},
        {"a missing target folder is a missing path", u"C:\\a.txt", u"C:\\NoDir\\a.txt", 0, ERROR_PATH_NOT_FOUND},
        {"replacing moves over the target", u"C:\\a.txt", u"C:\\b.txt", MOVEFILE_REPLACE_EXISTING, ERROR_SUCCESS},
        {"a read-only file moves", u"C:\\ro.txt", u"C:\\WINDOWS\\ro.txt", 0, ERROR_SUCCESS},
    };
    for (const auto& row : rows)
        EXPECT_EQ(error_of(MoveFileExW(row.source, row.target, row.flags)), row.error) << row.behaviour;
    CloseHandle(held);
    // b.txt now holds what a.txt held, and a.txt is gone: a move, not a copy.
    EXPECT_EQ(content(u"C:\\b.txt"), "a");
    EXPECT_FALSE(host_exists(u"C:\\a.txt"));
    EXPECT_EQ(GetFileAttributesW(u"C:\\WINDOWS\\ro.txt") & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
        << "attributes move with the file";
}

TEST_F(Moving, ANewCaseRenamesTheSameFile)
{
    put(u"C:\\readme.txt", "r");
    // Ignoring case, the target exists already: it is the source itself. MoveFileW has no replace
    // flag, so the call must see that both names are one file and not answer ERROR_ALREADY_EXISTS.
    ASSERT_TRUE(MoveFileW(u"C:\\readme.txt", u"C:\\README.TXT"));
    WIN32_FIND_DATAW found{};
    // Searches report names as they are stored, so this shows the new case where a plain open of
    // either spelling would not.
    HANDLE search = FindFirstFileW(u"C:\\readme.*", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(found.cFileName), u"README.TXT");
    FindClose(search);
}

TEST_F(Moving, FoldersMoveWithWhatTheyHold)
{
    put(u"C:\\Old\\Sub\\f.txt", "f");
    // Set on a file two levels down, to show that attributes follow the contents of a moved folder
    // and not just the folder itself.
    SetFileAttributesW(u"C:\\Old\\Sub\\f.txt", FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(MoveFileExW(u"C:\\Old", u"C:\\New", 0));
    EXPECT_EQ(content(u"C:\\New\\Sub\\f.txt"), "f");
    EXPECT_TRUE(GetFileAttributesW(u"C:\\New\\Sub\\f.txt") & FILE_ATTRIBUTE_HIDDEN);
}

class Folders : public FilesTest {};

TEST_F(Folders, CreateAndRemoveErrorCodes)
{
    put(u"C:\\Full\\f.txt");
    struct {
        const char* behaviour;
        // Lambdas without captures convert to this pointer type, which lets one table mix
        // CreateDirectoryW and RemoveDirectoryW.
        BOOL (*call)(const char16_t*);
        const char16_t* path;
        DWORD error;
    } rows[] = {
        {"a new folder", [](const char16_t* p) { return CreateDirectoryW(p, nullptr); }, u"C:\\Made", ERROR_SUCCESS},
        {"an existing folder", [](const char16_t* p) { return CreateDirectoryW(p, nullptr); }, u"C:\\made",
         ERROR_ALREADY_EXISTS},
        {"a name taken by a file", [](const char16_t* p) { return CreateDirectoryW(p, nullptr); },
         u"C:\\Full\\f.txt", ERROR_ALREADY_EXISTS},
        {"a missing parent", [](const char16_t* p) { return CreateDirectoryW(p, nullptr); }, u"C:\\No\\Such",
         ERROR_PATH_NOT_FOUND},
        {"a folder with files stays", [](const char16_t* p) { return RemoveDirectoryW(p); }, u"C:\\Full",
         ERROR_DIR_NOT_EMPTY},
        {"a missing folder", [](const char16_t* p) { return RemoveDirectoryW(p); }, u"C:\\Gone", ERROR_FILE_NOT_FOUND},
        {"a file is no folder", [](const char16_t* p) { return RemoveDirectoryW(p); }, u"C:\\Full\\f.txt",
         ERROR_DIRECTORY},
        {"an empty folder goes", [](const char16_t* p) { return RemoveDirectoryW(p); }, u"C:\\MADE", ERROR_SUCCESS},
    };
    // The rows run as one sequence: "Made" is created first, "made" then finds it there, and
    // "MADE" removes it at the end. "Full" and its file must survive the refused calls between.
    for (const auto& row : rows)
        EXPECT_EQ(error_of(row.call(row.path)), row.error) << row.behaviour;
    EXPECT_FALSE(host_exists(u"C:\\Made"));
    EXPECT_TRUE(CreateDirectoryA("C:\\Ansi", nullptr));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Ansi"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

class UserFolders : public FilesTest {
protected:
    // options() runs before the base class is built, so it has to be static and may not touch any
    // member.
    UserFolders() : FilesTest(options()) {}
    static test::MachineOptions options()
    {
        test::MachineOptions o;
        // The one change from the default machine: the tests run as a user without administrator
        // rights.
        o.administrator = false;
        return o;
    }
};

// The refused rows lie under the Windows folder, Program Files and the shared Start Menu. The Temp
// folder is allowed although it lies inside C:\WINDOWS, so a test on the path's beginning alone
// would give the wrong answer there.
TEST_F(UserFolders, OnlyAdministratorsAddToSystemFolders)
{
    struct {
        const char16_t* path;
        DWORD error;
    } rows[] = {
        {u"C:\\WINDOWS\\Vendor", ERROR_ACCESS_DENIED},
        {u"C:\\WINDOWS\\system32\\spool\\drivers\\x", ERROR_ACCESS_DENIED},
        {u"C:\\Program Files\\Vendor", ERROR_ACCESS_DENIED},
        {u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Vendor", ERROR_ACCESS_DENIED},
        {u"C:\\WINDOWS\\Temp\\Mine", ERROR_SUCCESS},
        {u"C:\\Documents and Settings\\Tester\\Mine", ERROR_SUCCESS},
        {u"C:\\Data", ERROR_SUCCESS},
    };
    // The path serves as the row's label, turned into UTF-8 because it is a char16_t string and
    // the message is built from char text.
    for (const auto& row : rows)
        EXPECT_EQ(error_of(CreateDirectoryW(row.path, nullptr)), row.error)
            << vnx2::to_utf8(row.path);
}

}  // namespace
}  // namespace vnx2::files
