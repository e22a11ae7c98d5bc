// Time on the machine clock, identity, version and privileges.
#include "test_machine.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using vnx2::test::TestMachine;

// Checks the Win32 calls for time, computer name, version and token privileges against a
// TestMachine. Each test builds its own machine before the calls it checks, because the clock
// scale, the computer name and the account come from the options given there. The privilege cases
// run from a table: one body adjusts the token, asks for a restart and then reads the log under
// the machine's root folder.
TEST(ClockTest, SleepAndTicksRunOnTheMachineClock)
{
    TestMachine machine({.time_scale = 100});
    DWORD before = GetTickCount();
    Sleep(2000);  // 20 ms of host time at this scale
    DWORD slept = GetTickCount() - before;
    // The wide upper bound allows for a busy host: 60000 ms of machine time is 600 ms of host time
    // at scale 100.
    EXPECT_GE(slept, 2000u);
    EXPECT_LT(slept, 60000u);

    // Nothing ever signals this event, so the wait can end only by its time-out.
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    before = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(e, 3000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_GE(GetTickCount() - before, 3000u) << "wait time-outs are machine time too";
    CloseHandle(e);
}

TEST(ClockTest, SystemTimeAndFileTimeAgree)
{
    TestMachine machine;
    SYSTEMTIME st{};
    GetSystemTime(&st);
    EXPECT_GE(st.wYear, 2024);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, st.wYear);
    EXPECT_EQ(back.wDayOfWeek, st.wDayOfWeek);
    EXPECT_EQ(back.wMilliseconds, st.wMilliseconds);

    SYSTEMTIME known{2004, 2, 0, 29, 12, 30, 15, 250};  // a leap day, a Sunday
    ASSERT_TRUE(SystemTimeToFileTime(&known, &ft));
    // In units of 100 ns since 1601 this is 12722531415.25 seconds; the .25 is the 250 ms above.
    EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime), 127225314152500000ull);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wDayOfWeek, 0);
    SYSTEMTIME bad{2003, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft)) << "29 February of a common year";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(IdentityTest, ComputerNameAndVersionFollowWindows)
{
    TestMachine machine({.computer_name = "PRINTSRV"});
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    // The size is smaller than the real buffer on purpose: PRINTSRV needs 8 characters and a
    // terminator.
    DWORD size = 3;
    EXPECT_FALSE(GetComputerNameW(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 9u) << "the size needed, with the terminator";
    size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(std::u16string(name), u"PRINTSRV");
    EXPECT_EQ(size, 8u) << "characters copied, without the terminator";

    OSVERSIONINFOW v{};
    // The caller states the structure's size in this field, and any size the function does not
    // know must fail.
    v.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExW(&v)) << "a wrong structure size";
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExW(&v));
    EXPECT_EQ(v.dwMajorVersion, 5u);
    EXPECT_EQ(v.dwMinorVersion, 1u);
    EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
}

struct PrivilegeCase {
    const char* behaviour;
    bool administrator;
    // Last error after AdjustTokenPrivileges, which returns TRUE in both cases.
    DWORD expected_error;
    BOOL shutdown_allowed;
};

class PrivilegeTest : public ::testing::TestWithParam<PrivilegeCase> {};

TEST_P(PrivilegeTest, AdjustTokenPrivilegesFollowsTheAccount)
{
    const auto& c = GetParam();
    TestMachine machine({.administrator = c.administrator});
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr)) << c.behaviour;
    // Read the error before any other call can replace it; it alone tells a full assignment from a
    // partial one.
    EXPECT_EQ(GetLastError(), c.expected_error) << c.behaviour;
    EXPECT_EQ(ExitWindowsEx(EWX_REBOOT, 0), c.shutdown_allowed) << c.behaviour;
    CloseHandle(token);

    // If no log was written the stream fails to open and the text stays empty, which is what the
    // user case expects.
    std::ifstream log(machine.root() + "/logs/shutdown.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("flags=0x00000002") != std::string::npos, c.shutdown_allowed != FALSE)
        << "a reboot is recorded, never carried out";
}

// The test name comes from the administrator flag alone, so a second case with the same flag would
// need another naming rule.
INSTANTIATE_TEST_SUITE_P(Table, PrivilegeTest,
                         ::testing::Values(PrivilegeCase{"an administrator gets the privilege", true, ERROR_SUCCESS, TRUE},
                                           PrivilegeCase{"a user is told not all were assigned", false,
                                                         ERROR_NOT_ALL_ASSIGNED, FALSE}),
                         [](const auto& info) { return info.param.administrator ? "Administrator" : "User"; });

TEST(PrivilegeTest, UnknownPrivilegeNames)
{
    TestMachine machine;
    LUID luid;
    EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeNoSuchPrivilege", &luid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
}

}  // namespace
