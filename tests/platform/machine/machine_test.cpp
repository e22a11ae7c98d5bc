// Machines: their folders, their servers, and what a bad folder reports.
#include "test_machine.h"

#include "machine/client/connection.h"
#include "machine/client/control.h"
#include "machine/config/machine_config.h"
#include "machine/protocol/transport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using vnx2::test::TestMachine;

// Takes the bytes as they are; a file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MachineFolderTest, ANewMachineHasTheWindowsFolders)
{
    TestMachine machine;
    for (const char* folder : {"WINDOWS/system32/spool/drivers/w32x86/3", "Program Files",
                               "Documents and Settings/All Users/Start Menu/Programs/Startup",
                               "Documents and Settings/Tester/Local Settings/Temp"})
        EXPECT_TRUE(fs::is_directory(machine.root() + "/drive_c/" + folder)) << folder;
}

TEST(MachineFolderTest, BadFoldersAreReportedByNameAndLeftAlone)
{
    TestMachine machine;
    // Stopped first, so that each start_machine below is a fresh start that has to read the
    // folder.
    machine.stop();
    struct Row {
        const char* behaviour;
        const char* ini;
        // A fragment of the message, not the whole of it. The 2 in "machine.ini:2" is the line of
        // the bad setting, counted from 1 with the section header first.
        const char* expected;
    } rows[] = {
        {"an unknown setting", "[machine]\ncolour = blue\n", "machine.ini:2: unknown setting"},
        {"a bad value", "[machine]\ncomputer name = NAME-THAT-IS-FAR-TOO-LONG\n", "machine.ini:2: bad value"},
        {"an address off the loopback network", "[machine]\naddress = 10.0.0.1\n", "bad value \"10.0.0.1\""},
        {"no machine section", "just text\n", "no [machine] section"},
        {"a damaged section", "[machine\n", "damaged section header"},
    };
    for (const auto& row : rows) {
        // The stream below is a temporary in its own block, so it is flushed and closed before
        // start_machine reads the file.
        std::string ini = machine.root() + "/machine.ini";
        { std::ofstream(ini, std::ios::trunc) << row.ini; }
        std::string error;
        EXPECT_FALSE(vnx2::machine::start_machine(machine.root(), error)) << row.behaviour;
        EXPECT_NE(error.find(row.expected), std::string::npos) << row.behaviour << ": " << error;
        EXPECT_NE(error.find(ini), std::string::npos) << "the message names the file";
        EXPECT_EQ(read_file(ini), row.ini) << "the file is not changed";
        EXPECT_FALSE(vnx2::machine::machine_running(machine.root()));
    }
    std::string error;
    EXPECT_FALSE(vnx2::machine::start_machine(machine.root() + "/missing", error));
    EXPECT_NE(error.find("missing/machine.ini"), std::string::npos) << error;
    machine.use();
}

TEST(MachineFolderTest, AFolderLockedByAnotherServerIsReported)
{
    TestMachine machine;
    machine.stop();
    // Something holds the server's lock but serves nothing.
    int lock = ::open(vnx2::machine::lock_path(machine.root()).c_str(), O_RDWR | O_CREAT, 0644);
    // flock ties the lock to this one opening of the file, so a server that opens the file again
    // is refused, even if it were started from this process. LOCK_NB makes the test fail instead
    // of hang if the lock is still taken.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    std::string error;
    EXPECT_FALSE(vnx2::machine::start_machine(machine.root(), error));
    EXPECT_NE(error.find("server.lock: the machine is locked by another server"), std::string::npos) << error;
    ::close(lock);
    EXPECT_TRUE(vnx2::machine::start_machine(machine.root(), error)) << "free again, it boots: " << error;
}

TEST(MachineServerTest, TwoMachinesRunSideBySideWithTheirOwnNames)
{
    TestMachine first({.computer_name = "FIRSTPC", .address = "127.0.0.2"});
    TestMachine second({.computer_name = "SECONDPC", .address = "127.0.0.3"});
    std::string error;
    // The order matters: the process works with the machine it started last, so first is started
    // after second, and the name and address checked below are those of first.
    ASSERT_TRUE(vnx2::machine::start_machine(second.root(), error)) << error;
    ASSERT_TRUE(vnx2::machine::start_machine(first.root(), error)) << error;
    EXPECT_TRUE(vnx2::machine::machine_running(first.root()));
    EXPECT_TRUE(vnx2::machine::machine_running(second.root()));
    WCHAR name[16];
    DWORD size = 16;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(std::u16string(name), u"FIRSTPC");
    EXPECT_EQ(vnx2::machine::current_machine()->address, "127.0.0.2");
}

TEST(MachineServerTest, AMalformedRequestClosesOnlyThatConnection)
{
    TestMachine machine;
    std::string error;
    ASSERT_TRUE(vnx2::machine::start_machine(machine.root(), error)) << error;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = vnx2::machine::socket_path(machine.root());
    // Strictly less, because strcpy also writes the terminator.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // MSG_NOSIGNAL below keeps a server that hangs up early from ending the test with SIGPIPE;
    // send then merely returns an error, and recv still shows the outcome.
    const char garbage[] = "\xff\xff\xff\x7f garbage that is no message";
    ::send(fd, garbage, sizeof garbage, MSG_NOSIGNAL);
    char byte;
    // Waits until the server acts: 0 is an orderly close, -1 an error such as a reset, and both
    // count as hanging up.
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "the server hangs up";
    ::close(fd);
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"still-serving");
    EXPECT_NE(e, nullptr) << "and goes on serving the others";
    CloseHandle(e);
}

TEST(MachineServerTest, RestartGivesANewBoot)
{
    TestMachine machine;
    // Still open at the restart, so the name cannot vanish merely because its last handle was
    // closed.
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"before-restart");
    ASSERT_NE(e, nullptr);
    machine.restart();
    // OpenEventW and not CreateEventW, which would make a new event under the same name and hide
    // the loss.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"before-restart"), nullptr) << "named objects do not survive";
    // The count is in milliseconds, so the bound is one minute. A clock that went on from before
    // the restart would pass it only on a machine that had just been started.
    EXPECT_LT(GetTickCount(), 60000u) << "the clock starts again at boot";
}

}  // namespace
