// The registry is the machine's: what one process writes another reads,
// and a process killed in the middle of its writes loses none that were
// acknowledged and leaves the database whole.
#include "test_machine.h"

#include "machine/config/machine_config.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

// Runs registry calls in separate processes and checks that they share one registry, also after a
// writer is killed. The fixture installs REGCHILD.EXE and boots the machine; the first test then
// starts the child through CreateProcessW and takes its exit code as the answer. The second starts
// it from the host with a pipe on stdout and gathers the numbers it acknowledges over several
// kills. It then restarts the machine, looks those numbers up, and stops the machine before SQLite
// opens the database file directly.
extern char** environ;

namespace {

using vnx2::test::TestMachine;

constexpr const char16_t* kChild = u"C:\\WINDOWS\\system32\\REGCHILD.EXE";
constexpr const char16_t* kKey = u"Software\\VNX2 Registry Test\\Shared";

class RegistryProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_.install_binary("REGCHILD.EXE", kChild);
        // Boot the server from here, so that it holds none of a child's pipes.
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Runs the child to its end and returns its exit code. A child that cannot be started gives
    // 0xDEAD, which matches neither of the codes the tests expect, so a failed start fails the
    // check.
    DWORD run(const std::u16string& arguments)
    {
        // The first word becomes argv[0] in the child, so the command lands in argv[1].
        // CreateProcessW may write into the command line, which is why it gets the string's own
        // buffer and not a literal.
        std::u16string line = u"regchild " + arguments;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(kChild, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return 0xDEADu;
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return code;
    }

    TestMachine machine_;
};

TEST_F(RegistryProcessTest, AValueWrittenByOneProcessIsReadByAnother)
{
    HKEY key = nullptr;
    // This handle stays open while the children run, so the query further down shows that an older
    // handle sees a later write of another process.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    std::u16string text = u"от родителя";
    // The size is in bytes and includes the terminator: 11 characters give (11 + 1) * 2 = 24.
    ASSERT_EQ(RegSetValueExW(key, u"from parent", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2)),
              ERROR_SUCCESS);
    // The key path has spaces; without the quotes the child would see more than five arguments and
    // exit with 100.
    std::u16string key_arg = u"\"" + std::u16string(kKey) + u"\"";
    EXPECT_EQ(run(u"expect-sz " + key_arg + u" \"FROM PARENT\" \"от родителя\""), 0u) << "the child reads the parent's value";
    // Exit code 1 means the value was found but differs, so the 0 above cannot come from a child
    // that accepts anything.
    EXPECT_EQ(run(u"expect-sz " + key_arg + u" \"from parent\" other"), 1u) << "and compares it for real";

    EXPECT_EQ(run(u"set-sz " + key_arg + u" \"from child\" \"от ребёнка\""), 0u);
    WCHAR buffer[64] = {};
    DWORD size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key, u"from child", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS)
        << "the parent's open handle sees the child's value";
    EXPECT_EQ(std::u16string(buffer), u"от ребёнка");
    RegCloseKey(key);
}

// Starts REGCHILD.EXE from the host with its stdout on a pipe.
pid_t start_writer(uint32_t first, int& read_fd)
{
    int fds[2];
    // With O_CLOEXEC the pipe's own descriptors do not survive into a spawned program. The copy
    // that dup2 makes on descriptor 1 has no such flag and stays open as the writer's stdout.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string program = TestMachine::test_bin_dir() + "/REGCHILD.EXE";
    std::string key = "Software\\VNX2 Registry Test\\Killed";
    std::string from = std::to_string(first);
    char arg0[] = "regchild", arg1[] = "write-loop";
    char* argv[] = {arg0, arg1, key.data(), from.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    read_fd = fds[0];
    return pid;
}

// Reads the numbers of complete lines; returns false at the end of the pipe.
bool read_acknowledged(int fd, std::string& pending, std::vector<uint32_t>& numbers, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    // A timeout returns true, as the pipe may still deliver more. Callers therefore need a
    // deadline of their own.
    if (::poll(&p, 1, timeout_ms) <= 0)
        return true;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // A read may end inside a number. From "12\n13\n1" this takes 12 and 13 and leaves "1" in
    // pending; when "4\n" follows, the next call yields 14.
    while ((end = pending.find('\n')) != std::string::npos) {
        numbers.push_back(static_cast<uint32_t>(std::stoul(pending.substr(0, end))));
        pending.erase(0, end + 1);
    }
    return true;
}

TEST_F(RegistryProcessTest, AProcessKilledWhileWritingLosesNoAcknowledgedValue)
{
    std::mt19937 random(std::random_device{}());
    std::vector<uint32_t> acknowledged;
    uint32_t next = 0;
    for (int round = 0; round < 6; ++round) {
        int fd = -1;
        pid_t pid = start_writer(next, fd);
        ASSERT_GT(pid, 0);
        std::string pending;
        size_t before = acknowledged.size();
        // Let it get going, then kill it at a random moment of its writes.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for the first number of this round, so that the kill hits a process that is
        // already writing and not one still starting up.
        while (acknowledged.size() == before && std::chrono::steady_clock::now() < deadline)
            if (!read_acknowledged(fd, pending, acknowledged, 50))
                break;
        ASSERT_GT(acknowledged.size(), before) << "round " << round << ": the writer acknowledged nothing";
        // The delay is 0 to 39 ms. The loop below keeps reading meanwhile, so a full pipe does not
        // hold the writer up.
        auto kill_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 40);
        while (std::chrono::steady_clock::now() < kill_at)
            read_acknowledged(fd, pending, acknowledged, 1);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The writer leaves its loop by itself only on an error, with exit code 4 or 5; a normal
        // exit here therefore means that a write had failed.
        EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer died of the kill";
        // What it wrote before it died is in the pipe.
        size_t seen;
        do {
            seen = acknowledged.size() + pending.size();
        } while (read_acknowledged(fd, pending, acknowledged, 0) && acknowledged.size() + pending.size() != seen);
        ::close(fd);
        // If 41 was the last number read, the next round starts at 42. Value v42 may already be
        // stored without its acknowledgement; it is then set again to the same number.
        next = acknowledged.back() + 1;
    }

    // Read back after a restart of the machine: from the file, not a cache.
    machine_.restart();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VNX2 Registry Test\\Killed", 0, KEY_READ, &key), ERROR_SUCCESS);
    size_t missing = 0;
    for (uint32_t n : acknowledged) {
        std::u16string name = u"v";
        for (char c : std::to_string(n))
            name += static_cast<char16_t>(c);
        DWORD value = 0;
        DWORD size = sizeof value;
        // A value counts as missing when it cannot be read and also when it holds another number.
        if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
            value != n)
            ++missing;
    }
    RegCloseKey(key);
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged values";

    // The machine is stopped before SQLite opens its database file from this process.
    machine_.stop();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(vnx2::machine::registry_path(machine_.root()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
}

}  // namespace
