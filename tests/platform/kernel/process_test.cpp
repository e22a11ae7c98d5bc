// Processes of one machine, what they share, and what a second machine
// does not see.
#include "test_machine.h"

#include "machine/client/connection.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

// The POSIX environment list, ended by a null pointer. The last test copies it for the program it
// spawns.
extern char** environ;

namespace {

using vnx2::test::TestMachine;

// Waits for another program on the machine clock (50 times faster than real
// time): long enough for a sanitizer build on a loaded machine.
constexpr DWORD kLongWait = 600000;

// start() passes only the bare word kchild, so CreateProcessW has to find this file by its own
// search, which covers the system directory and adds .exe.
constexpr const char16_t* kChild = u"C:\\WINDOWS\\system32\\KCHILD.EXE";

// Gives each test a fresh machine with the child program installed. Tests talk to the child
// through named objects and its exit code: run() for a command that ends by itself, start() when
// the test has to act while the child lives.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override { machine_.install_binary("KCHILD.EXE", kChild); }

    // Starts KCHILD.EXE with `arguments`; returns its process handle.
    HANDLE start(const std::u16string& arguments, DWORD flags = 0)
    {
        // CreateProcessW takes a writable command line, so it gets a local string and not the
        // caller's. The leading kchild becomes argv[0], which puts the command at argv[1].
        std::u16string line = u"kchild " + arguments;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi))
            return nullptr;
        // The thread handle stays here for ResumeThread and is closed in TearDown. The process
        // handle belongs to the caller, who must close it.
        threads_.push_back(pi.hThread);
        return pi.hProcess;
    }

    // Starts the child, waits without limit and returns its exit code. 0xDEAD stands for a failed
    // start and differs from the codes the tests expect. Use it only for commands that end by
    // themselves: hold-mutex would block here.
    DWORD run(const std::u16string& arguments)
    {
        HANDLE p = start(arguments);
        if (!p)
            return 0xDEADu;
        WaitForSingleObject(p, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(p, &code);
        CloseHandle(p);
        return code;
    }

    // Runs before the members are destroyed, so the handles are closed while machine_ still
    // exists.
    void TearDown() override
    {
        for (HANDLE t : threads_)
            CloseHandle(t);
    }

    TestMachine machine_;
    std::vector<HANDLE> threads_;
};

TEST_F(ProcessTest, ExitCodesFollowWindows)
{
    // The child parses its number with base 0, so the 0x form works. All 32 bits must arrive: a
    // plain POSIX exit status would keep only the low byte, 0x78.
    struct Row {
        const char* behaviour;
        std::u16string arguments;
        DWORD expected;
    } rows[] = {
        {"the 32-bit code given to ExitProcess", u"exit 0x12345678", 0x12345678u},
        {"zero", u"exit 0", 0},
        {"a crash is an access violation", u"crash", 0xC0000005u},
        {"the program sees its command line as given", u"cmdline \"a b\" c", 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(run(row.arguments), row.expected) << row.behaviour;
}

TEST_F(ProcessTest, CreateProcessFailsForAMissingProgram)
{
    std::u16string line = u"C:\\WINDOWS\\nothing.exe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProcessTest, TheServerRunsOnlyProgramsOfTheMachine)
{
    // A client that names a host program directly is refused.
    vnx2::protocol::CreateProcess::Args args;
    // Sends the request straight to the server, without CreateProcessW, so the refusal has to come
    // from the server itself.
    args.host_image = "/bin/true";
    args.start.image = u"C:\\WINDOWS\\system32\\true.exe";
    EXPECT_EQ(vnx2::machine::call<vnx2::protocol::CreateProcess>(args).status, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    // From system32 the first two .. steps reach the root of the drive and the other two would
    // climb above it. The check accepts any error, since only the refusal matters.
    args.host_image = machine_.host_path(u"C:\\WINDOWS\\system32\\..\\..\\..\\..\\bin\\true");
    EXPECT_NE(vnx2::machine::call<vnx2::protocol::CreateProcess>(args).status, 0u) << "nor through .. out of the drive";
}

TEST_F(ProcessTest, TerminateProcessGivesItsCodeAndSuspendedProcessesWait)
{
    // With the clock 50 times faster, 100000 ms is about 2 real seconds, long enough for the child
    // to be alive when its code is queried.
    HANDLE p = start(u"sleep 100000");
    ASSERT_NE(p, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(p, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(TerminateProcess(p, 42));
    // TerminateProcess may return before the process has ended, so the wait must come before the
    // exit code is read.
    EXPECT_EQ(WaitForSingleObject(p, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(p, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(p);

    // Must exist before the child runs: set-event only opens the name and would exit with 2.
    // Manual reset keeps the signal until it is looked at.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"kchild-ready");
    HANDLE s = start(u"set-event kchild-ready", CREATE_SUSPENDED);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WaitForSingleObject(ready, 100), static_cast<DWORD>(WAIT_TIMEOUT)) << "a suspended process does not run";
    // ResumeThread returns the suspend count before the call, so 1 means that the thread now runs.
    // threads_.back() is the child started last; another start() in between would resume the wrong
    // one.
    EXPECT_EQ(ResumeThread(threads_.back()), 1u);
    EXPECT_EQ(WaitForSingleObject(ready, kLongWait), WAIT_OBJECT_0);
    WaitForSingleObject(s, INFINITE);
    CloseHandle(s);
    CloseHandle(ready);
}

TEST_F(ProcessTest, NamedEventsAndMutexesAreSharedByTheMachine)
{
    // Auto-reset, and nobody waits while the child sets it. The signal has to outlast the child
    // until the zero-timeout wait takes it.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"shared-event");
    EXPECT_EQ(run(u"set-event shared-event"), 0u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "set by the other process stays latched";

    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, u"mutex-held");
    HANDLE holder = start(u"hold-mutex shared-mutex mutex-held");
    // The child sets this event only once it owns the mutex. Without this wait the open below
    // could come before the mutex exists.
    ASSERT_EQ(WaitForSingleObject(held, kLongWait), WAIT_OBJECT_0);
    // This handle also keeps the mutex alive after its owner is killed. Without it the object
    // would vanish with the child and there would be no abandonment to see.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, u"shared-mutex");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 20), static_cast<DWORD>(WAIT_TIMEOUT)) << "owned by the other process";
    TerminateProcess(holder, 1);
    EXPECT_EQ(WaitForSingleObject(mutex, kLongWait), static_cast<DWORD>(WAIT_ABANDONED))
        << "a killed owner leaves the mutex abandoned, not blocked";
    // A wait that returns WAIT_ABANDONED still grants ownership, so the mutex has to be released.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(holder);
    CloseHandle(held);
    CloseHandle(event);
}

TEST_F(ProcessTest, ACrashedProgramLeavesNothingThatBlocksTheNextStart)
{
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, u"crash-held");
    HANDLE crasher = start(u"die-holding crash-mutex crash-held");
    // Waits for the end of the process, not for the event. The event is still needed: without it
    // the child would exit with 2 before it crashes.
    ASSERT_EQ(WaitForSingleObject(crasher, kLongWait), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(crasher, &code);
    EXPECT_EQ(code, 0xC0000005u);
    // No handle to this mutex was opened here, so the child's was the only one. ERROR_SUCCESS
    // means a new object was made; a leftover would give ERROR_ALREADY_EXISTS.
    HANDLE again = CreateMutexW(nullptr, FALSE, u"crash-mutex");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the dead program's mutex went with it";
    CloseHandle(again);
    CloseHandle(crasher);
    CloseHandle(held);
}

TEST_F(ProcessTest, PagingFileSectionsAreSharedByName)
{
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file. This handle keeps the
    // section and its contents alive after the child exits.
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"VNX2TRSK.exe");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"VNX2TRSK.exe");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(second);
    // The child copies six characters and the terminator, 14 bytes in all. The terminator lets the
    // string below find its end.
    EXPECT_EQ(run(u"write-section VNX2TRSK.exe Привет"), 0u);
    auto* view = static_cast<const WCHAR*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::u16string(view), u"Привет");
    // 4096 is a multiple of the page size but not of 65536, so the offset is refused.
    EXPECT_EQ(MapViewOfFile(section, FILE_MAP_READ, 0, 4096, 0), nullptr) << "offsets are 64 KB aligned";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
    EXPECT_TRUE(UnmapViewOfFile(view));
    // The first call removed the view, so the same address no longer names one.
    EXPECT_FALSE(UnmapViewOfFile(view));
    CloseHandle(section);
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr)
        << "a paging-file section needs a size";
}

TEST_F(ProcessTest, ASecondMachineDoesNotSeeTheFirstsObjects)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"only-here");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(run(u"open-event only-here"), 0u) << "a program of this machine sees it";

    TestMachine other({.computer_name = "OTHERPC", .address = "127.0.0.3"});
    machine_.use();
    // Started from the host with the other machine's folder.
    std::string program = TestMachine::test_bin_dir() + "/KCHILD.EXE";
    // VNX2_MACHINE tells the spawned program which machine it belongs to. The string must outlive
    // posix_spawn, because the list below only borrows its characters.
    std::string env_machine = "VNX2_MACHINE=" + other.root();
    std::vector<char*> env;
    // Drops an inherited VNX2_MACHINE, 13 characters with the equals sign, so the list has one
    // setting and the child cannot pick up the first machine's.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VNX2_MACHINE=", 13) != 0)
            env.push_back(*e);
    env.push_back(env_machine.data());
    env.push_back(nullptr);
    char arg0[] = "kchild", arg1[] = "open-event", arg2[] = "only-here";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status means something only after a normal exit, so a child killed by a signal is
    // caught here.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << "the other machine has no such event";
    CloseHandle(event);
}

}  // namespace
