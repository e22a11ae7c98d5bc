// Share modes hold machine-wide: between two opens of one process, between
// processes, and until the process that held a file ends.
#include "machine_fixture.h"
#include "row_names.h"

namespace vnx2::files {
namespace {

using testing::FilesTest;

// Short names keep a row of kShares readable as four masks in a line: first access, first share,
// second access, second share.
constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
                SD = FILE_SHARE_DELETE;

// One pair of opens on the same file. The first open has to succeed in each row; error is what the
// second open reports while the first is still held, with ERROR_SUCCESS meaning that both may
// stand together.
struct ShareRow {
    const char* behaviour;
    DWORD first_access, first_share, second_access, second_share;
    DWORD error;
};

// WithParamInterface adds just the row parameter, because FilesTest already brings the gtest base
// class.
class TwoOpens : public FilesTest, public ::testing::WithParamInterface<ShareRow> {};

TEST_P(TwoOpens, FollowTheShareTable)
{
    const auto& row = GetParam();
    put(u"C:\\shared.txt");
    HANDLE first = open(u"C:\\shared.txt", row.first_access, row.first_share);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << row.behaviour;
    // Sharing is checked both ways: the first share must allow the second access, and the second
    // share must allow the first access. With W, SR | SW held and R, SR asked for, the first open
    // lets readers in, but the second does not share writing, so the answer is
    // ERROR_SHARING_VIOLATION.
    EXPECT_EQ(error_of(open(u"C:\\shared.txt", row.second_access, row.second_share)), row.error) << row.behaviour;
    CloseHandle(first);
    // The same arguments are tried again, so a refusal above can be blamed on the held handle and
    // not on the file or the masks.
    EXPECT_EQ(error_of(open(u"C:\\shared.txt", row.second_access, row.second_share)),
              static_cast<DWORD>(ERROR_SUCCESS))
        << row.behaviour << ": closing the first open lets the second in";
}

// Both TwoOpens and OtherProcess walk this table, so a new row is tested within one process and
// across two. Access 0 asks for neither reading, writing nor deleting, which is why that row
// succeeds although the first open shares nothing.
const ShareRow kShares[] = {
    {"readers that share reading", R, SR, R, SR, ERROR_SUCCESS},
    {"an exclusive reader keeps out readers", R, 0, R, SR | SW, ERROR_SHARING_VIOLATION},
    {"a writer keeps out readers that do not share writing", W, SR | SW, R, SR, ERROR_SHARING_VIOLATION},
    {"a reader keeps out writers it does not share with", R, SR, W, SR | SW, ERROR_SHARING_VIOLATION},
    {"writers that share writing", R | W, SR | SW, R | W, SR | SW, ERROR_SUCCESS},
    {"a query of attributes gets past an exclusive open", R | W, 0, 0, 0, ERROR_SUCCESS},
    {"the second open's own share counts too", R, SR | SW, W, SW, ERROR_SHARING_VIOLATION},
    {"delete access needs share-delete", R, SR, DELETE, SR | SW | SD, ERROR_SHARING_VIOLATION},
};

INSTANTIATE_TEST_SUITE_P(CreateFileW, TwoOpens, ::testing::ValuesIn(kShares), testing::RowName{});

// The same table with the first open in another process.
class OtherProcess : public FilesTest {
protected:
    // start() gives a bare program name, so the child has to lie in a folder that CreateProcessW
    // searches, here system32.
    void SetUp() override { machine_.install_binary("FCHILD.EXE", u"C:\\WINDOWS\\system32\\FCHILD.EXE"); }

    // Runs FCHILD.EXE with `arguments`; returns its process handle.
    HANDLE start(const std::u16string& arguments)
    {
        // CreateProcessW may write into its command line, so it gets a local, writable string and
        // not a literal.
        std::u16string line = u"FCHILD.EXE " + arguments;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // With no application name, the program is the first word of the line. Handles are not
        // inherited, so a conflict comes from the child's own open by path.
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return nullptr;
        CloseHandle(pi.hThread);
        return pi.hProcess;
    }

    // The child's exit code is the result: a Win32 error or an attribute mask, depending on the
    // command. 0xFFFFFFFF stands for a child that did not start. If the wait runs out, the code
    // read is STILL_ACTIVE, 259, which no test here expects.
    DWORD run(const std::u16string& arguments)
    {
        HANDLE process = start(arguments);
        if (!process)
            return 0xFFFFFFFF;
        WaitForSingleObject(process, 20000);
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }

    // Starts a child that holds the file open until killed.
    HANDLE hold(const std::u16string& path, DWORD access, DWORD share)
    {
        // The event exists before the child starts, so the child can find it by name. It is
        // manual-reset and stays signalled once set.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"FilesChildReady");
        HANDLE child = start(u"hold " + path + u" " + number(access) + u" " + number(share) + u" FilesChildReady");
        EXPECT_NE(child, nullptr);
        // The order matters: WAIT_OBJECT_0 means the event was signalled. A child that ends early
        // gives WAIT_OBJECT_0 + 1, so the test fails at once and does not sit out the 20 seconds.
        HANDLE both[] = {ready, child};
        EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20000), WAIT_OBJECT_0) << "the child opened the file";
        CloseHandle(ready);
        return child;
    }

    // Writes the value in decimal and widens it digit by digit, which works because digits are
    // ASCII. GENERIC_READ, 0x80000000, becomes 2147483648 and not a negative number, as DWORD is
    // unsigned.
    static std::u16string number(DWORD value)
    {
        std::string text = std::to_string(value);
        return std::u16string(text.begin(), text.end());
    }
};

TEST_F(OtherProcess, ShareModesHoldAcrossProcesses)
{
    put(u"C:\\shared.txt");
    for (const auto& row : kShares) {
        HANDLE child = hold(u"C:\\shared.txt", row.first_access, row.first_share);
        EXPECT_EQ(error_of(open(u"C:\\shared.txt", row.second_access, row.second_share)), row.error) << row.behaviour;
        TerminateProcess(child, 1);
        // TerminateProcess only starts the ending, so the wait keeps this child from overlapping
        // with the next row, which opens the same path.
        WaitForSingleObject(child, 20000);
        CloseHandle(child);
    }
}

TEST_F(OtherProcess, AnOpenHereKeepsTheOtherProcessOut)
{
    put(u"C:\\mine.txt");
    HANDLE mine = open(u"C:\\mine.txt", GENERIC_WRITE, 0);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    // The child itself shares reading and writing, so the refusal comes from the share mode 0 of
    // the open held here.
    EXPECT_EQ(run(u"open C:\\mine.txt " + number(GENERIC_READ) + u" " + number(FILE_SHARE_READ | FILE_SHARE_WRITE)),
              static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Deleting needs delete access, which an open with share mode 0 refuses, even to the process
    // that holds it.
    EXPECT_EQ(error_of(DeleteFileW(u"C:\\mine.txt")), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(mine);
    EXPECT_EQ(run(u"open C:\\mine.txt " + number(GENERIC_READ) + u" " + number(FILE_SHARE_READ)), 0u);
}

TEST_F(OtherProcess, AnEndedProcessHoldsNothing)
{
    put(u"C:\\held.txt");
    HANDLE child = hold(u"C:\\held.txt", GENERIC_WRITE, 0);
    EXPECT_EQ(error_of(open(u"C:\\held.txt")), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(error_of(DeleteFileW(u"C:\\held.txt")), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    TerminateProcess(child, 1);
    WaitForSingleObject(child, 20000);
    CloseHandle(child);
    // The server notices the end of the process on its own; give it a moment.
    DWORD error = ERROR_SHARING_VIOLATION;
    // Up to 200 tries with 10 ms between them, about two seconds. An error other than the sharing
    // violation ends the loop early and fails the check below.
    for (int i = 0; i < 200 && error == ERROR_SHARING_VIOLATION; ++i) {
        error = error_of(open(u"C:\\held.txt"));
        if (error == ERROR_SHARING_VIOLATION)
            Sleep(10);
    }
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(DeleteFileW(u"C:\\held.txt"));
}

TEST_F(OtherProcess, AttributesAreTheMachinesNotTheProcesss)
{
    put(u"C:\\attr.txt");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\attr.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The mask comes back as the exit code, 1 | 2 = 3. The upper-case path also shows that the
    // lookup ignores case.
    EXPECT_EQ(run(u"attributes C:\\ATTR.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(run(u"open C:\\attr.txt " + number(GENERIC_WRITE) + u" 0"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace vnx2::files
