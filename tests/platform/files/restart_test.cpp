// What outlives a restart of the machine: attributes and creation times,
// and the file operations MoveFileExW delays until then.
#include "machine_fixture.h"

#include <winreg.h>

namespace vnx2::files {
namespace {

using testing::FilesTest;

// Sets up files, restarts the machine and checks what is left. Delayed moves are followed in two
// stages: the record they leave in the registry below this key, and their effect once
// machine_.restart() has run them in order. Attributes and creation times take the same route
// without the registry. The last fixture runs as an ordinary user, who may not delay anything.
constexpr const char16_t* kSessionManager = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// The recorded PendingFileRenameOperations, as one string with its zeros.
std::u16string pending_value(DWORD* type = nullptr)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return u"(no key)";
    DWORD size = 0, kind = 0;
    std::u16string data;
    // The first query passes no buffer and only learns the size in bytes. The second one fetches
    // the data.
    if (RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &kind, nullptr, &size) == ERROR_SUCCESS) {
        // Two bytes make one character. The zeros between the strings and at the end are counted
        // in, so the comparison covers them.
        data.resize(size / 2);
        RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &kind, reinterpret_cast<BYTE*>(data.data()),
                         &size);
    } else {
        // A missing value and a missing key give different texts, so a failed test shows which of
        // the two happened.
        data = u"(none)";
    }
    RegCloseKey(key);
    if (type)
        *type = kind;
    return data;
}

// Builds the expected data by putting a zero after each part. An empty part leaves just its zero,
// which is how both a deletion's missing target and the end of the list are written.
std::u16string zeros(std::initializer_list<std::u16string_view> parts)
{
    std::u16string out;
    for (auto part : parts) {
        out += part;
        out += u'\0';
    }
    return out;
}

class Restart : public FilesTest {};

TEST_F(Restart, AttributesAndCreationTimesSurvive)
{
    put(u"C:\\kept.txt");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\kept.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    HANDLE file = open(u"C:\\stamp.txt", GENERIC_WRITE, 0, CREATE_NEW);
    // An arbitrary time well away from the present, so it cannot be mistaken for one the file got
    // when it was made or restored.
    FILETIME creation{0x22222222, 0x01C30000};
    ASSERT_TRUE(SetFileTime(file, &creation, nullptr, nullptr));
    // The handle has to be closed before the restart, which ends the session it belongs to.
    CloseHandle(file);
    machine_.restart();
    // Asks in another case, so the restored state must be found by the file and not by the exact
    // spelling first used.
    EXPECT_EQ(GetFileAttributesW(u"C:\\KEPT.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    // The read-only flag has to work again after the restart, not just be reported.
    EXPECT_EQ(error_of(DeleteFileW(u"C:\\kept.txt")), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\stamp.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, creation.dwLowDateTime);
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, creation.dwHighDateTime);
    EXPECT_EQ(GetFileAttributesW(u"C:\\missing.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Restart, DelayedOperationsAreRecordedAsWindowsRecordsThem)
{
    put(u"C:\\WINDOWS\\system32\\new.dll", "new");
    ASSERT_TRUE(MoveFileExW(u"C:\\WINDOWS\\system32\\new.dll", u"C:\\WINDOWS\\system32\\VNX2K.DLL",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    // No c:\temp.tmp was put on the drive, yet the call succeeds: the name is recorded as given,
    // its lower-case drive letter included.
    ASSERT_TRUE(MoveFileExW(u"c:\\temp.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExW(u"C:\\a.txt", u"C:\\b.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    DWORD type = 0;
    // Entries go in pairs of source and target. The "!" marks a target that may be replaced, the
    // empty string after temp.tmp means deletion, and the last empty string closes the list.
    EXPECT_EQ(pending_value(&type),
              zeros({u"\\??\\C:\\WINDOWS\\system32\\new.dll", u"!\\??\\C:\\WINDOWS\\system32\\VNX2K.DLL",
                     u"\\??\\c:\\temp.tmp", u"", u"\\??\\C:\\a.txt", u"\\??\\C:\\b.txt", u""}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_TRUE(host_exists(u"C:\\WINDOWS\\system32\\new.dll")) << "nothing moves before the restart";
    // A delayed move cannot fall back to copying, so the two flags together are refused at the
    // call.
    EXPECT_EQ(error_of(MoveFileExW(u"C:\\a.txt", u"C:\\b.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED)),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Restart, DelayedOperationsRunInOrderAtBoot)
{
    put(u"C:\\WINDOWS\\system32\\VNX2K.DLL", "old");
    put(u"C:\\WINDOWS\\system32\\new.dll", "new");
    put(u"C:\\temp.tmp");
    put(u"C:\\a.txt", "a");
    put(u"C:\\b.txt", "b");
    put(u"C:\\c.txt", "c");
    // Put only to make the folder exist, since a later entry moves a file into it.
    put(u"C:\\Empty\\.keep");
    // The target is spelled in lower case while the file on disk is VNX2K.DLL, so the move at boot
    // has to find it ignoring case or two files would remain.
    ASSERT_TRUE(MoveFileExW(u"C:\\WINDOWS\\system32\\new.dll", u"C:\\WINDOWS\\system32\\vnx2k.dll",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    ASSERT_TRUE(MoveFileExW(u"C:\\temp.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExW(u"C:\\a.txt", u"C:\\b.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    // The source is missing on purpose. The call accepts it and the failure comes at boot, with
    // one more entry behind it to show that the run goes on.
    ASSERT_TRUE(MoveFileExW(u"C:\\missing.txt", u"C:\\d.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExW(u"C:\\c.txt", u"C:\\Empty\\c.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    machine_.restart();
    EXPECT_EQ(content(u"C:\\WINDOWS\\system32\\VNX2K.DLL"), "new") << "a replacing rename";
    EXPECT_FALSE(host_exists(u"C:\\WINDOWS\\system32\\new.dll"));
    EXPECT_FALSE(host_exists(u"C:\\temp.tmp")) << "a deletion";
    EXPECT_EQ(content(u"C:\\a.txt"), "a") << "a rename without ! keeps an existing target";
    EXPECT_EQ(content(u"C:\\b.txt"), "b");
    EXPECT_FALSE(host_exists(u"C:\\d.txt")) << "a failed entry is skipped";
    EXPECT_EQ(content(u"C:\\Empty\\c.txt"), "c") << "the entries after it still run";
    // The record must go once it has run. Left in place, it would be carried out again at the next
    // restart.
    EXPECT_EQ(pending_value(), u"(none)") << "the value is gone";
}

class UserRestart : public FilesTest {
protected:
    UserRestart() : FilesTest(options()) {}
    // Static because it is called to build the base class, before this object exists.
    static test::MachineOptions options()
    {
        test::MachineOptions o;
        o.administrator = false;
        return o;
    }
};

TEST_F(UserRestart, DelayingNeedsAnAdministrator)
{
    put(u"C:\\a.txt");
    // The refusal comes from the call itself, so nothing waits for a restart to fail.
    EXPECT_EQ(error_of(MoveFileExW(u"C:\\a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace vnx2::files
