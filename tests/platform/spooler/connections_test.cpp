// Printers shared between machines: a printer of one machine shared under a
// share name, connected from another machine of the network, printed on
// through the connection and seen from both sides.
#include "spooler_fixture.h"

#include "machine/config/machine_config.h"
#include "machine/protocol/endpoint.h"
#include "spooler/protocol/messages.h"

#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using vnx2::test::MachineOptions;
using vnx2::test::SpoolerMachine;

constexpr const char16_t* kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";

// Test data that is the same on each run, from a linear congruential generator with a fixed seed.
// Bits 16 to 23 are taken because the low bits of such a generator repeat after very short
// periods. The first step gives x = 3554416254, whose byte is 0xDC.
std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// Polls up to 1000 times with 10 ms between tries, about ten seconds of real time. The content is
// read once, as soon as the file opens, so it has to be complete by then. On a timeout `out` keeps
// what it had.
bool wait_for_file(const std::string& path, std::vector<uint8_t>& out)
{
    for (int waited = 0; waited < 10000; waited += 10) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Two machines of one network on loopback addresses of their own, so that
// tests running at once never meet.
class Network {
public:
    // Folder and addresses both derive from the process id, so two Network objects alive at once
    // in one process would share them. Tests here keep one at a time.
    Network()
    {
        folder_ = std::filesystem::temp_directory_path() / ("vnx2-net-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        std::mt19937 random(static_cast<unsigned>(::getpid()) * 7919u);
        // Both middle numbers fall in 1 to 250. With 17 and 42 the prefix is "127.17.42.", and
        // machine() appends the host number to it.
        prefix_ = "127." + std::to_string(1 + random() % 250) + "." + std::to_string(1 + random() % 250) + ".";
    }
    ~Network() { std::filesystem::remove_all(folder_); }

    // Machines belong together by getting the same network folder; `host` must differ between
    // them, since it is all that tells their addresses apart. Host 3 under the prefix above is
    // 127.17.42.3.
    MachineOptions machine(const std::string& name, int host) const
    {
        MachineOptions options;
        options.computer_name = name;
        options.address = prefix_ + std::to_string(host);
        options.network = folder_.string();
        return options;
    }

private:
    std::filesystem::path folder_;
    std::string prefix_;
};

// A machine of the network that this test process is not part of (a
// process belongs to one machine): made, filled and stopped with the vnx2
// tool, its spooler started at boot as its Spooler service.
class RemoteMachine {
public:
    // The order matters: the machine has to exist before driver files are put in its drive and
    // before the registry text is imported into it. A step that fails throws, which fails the test
    // before it uses a half-made machine.
    RemoteMachine(const MachineOptions& options, const std::string& reg_file_text)
    {
        std::string base = std::filesystem::temp_directory_path().string() + "/vnx2-remote-XXXXXX";
        // mkdtemp replaces the XXXXXX inside `base` itself, so the paths built from it below must
        // come after this call.
        if (!::mkdtemp(base.data()))
            throw std::runtime_error("no temporary folder");
        // The machine gets a subfolder, which leaves room beside it for the .reg file.
        root_ = base + "/machine";
        tool_ = vnx2::test::TestMachine::bin_dir() + "/vnx2";
        run(tool_ + " machine create " + root_ + " --name " + options.computer_name + " --address " +
            options.address + " --network " + options.network + " --time-scale 50");
        // The driver's files where the spooler keeps them.
        std::filesystem::path drivers = root_ + "/drive_c/WINDOWS/system32/spool/drivers/w32x86/3";
        std::filesystem::create_directories(drivers);
        std::filesystem::copy_file(vnx2::test::TestMachine::test_bin_dir() + "/EVENTSUI.DLL", drivers / "EVENTSUI.DLL");
        // A few bytes of text are enough for this file, as the tests compare and load
        // EVENTSUI.DLL, which is a real library.
        std::ofstream(drivers / "EVDRV.DLL") << "driver";
        std::string reg = base + "/printers.reg";
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the tool reads it.
        std::ofstream(reg) << reg_file_text;
        run(tool_ + " reg import --machine " + root_ + " " + reg);
    }
    ~RemoteMachine()
    {
        // The machine is stopped before its folder is deleted, so that its processes are not left
        // running on files that are gone.
        run(tool_ + " machine stop " + root_);
        std::error_code ec;
        // Deleting the parent of root_ removes the whole mkdtemp folder, including printers.reg.
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::filesystem::remove_all(std::filesystem::path(root_).parent_path(), ec);
    }
    const std::string& root() const { return root_; }

private:
    static void run(const std::string& command)
    {
        // The tool's output is discarded, so the command in the exception is what a failing test
        // has to show.
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }
    std::string root_, tool_;
};

// Both printers have a share name; what differs is Attributes, where 8 is PRINTER_ATTRIBUTE_SHARED
// and 0 leaves Private unshared. "Printer Driver" must match the name of the driver key at the
// end, and that record names the two files RemoteMachine copies in.
constexpr const char* kServerPrinters =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office Laser]\r\n"
    "\"Name\"=\"Office Laser\"\r\n\"Port\"=\"LPT1:\"\r\n\"Printer Driver\"=\"Events Test Driver\"\r\n"
    "\"Share Name\"=\"laser\"\r\n\"Attributes\"=dword:00000008\r\n\"Status\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Private]\r\n"
    "\"Name\"=\"Private\"\r\n\"Port\"=\"LPT2:\"\r\n\"Printer Driver\"=\"Events Test Driver\"\r\n"
    "\"Share Name\"=\"private\"\r\n\"Attributes\"=dword:00000000\r\n\"Status\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\"
    "Version-3\\Events Test Driver]\r\n"
    "\"Driver\"=\"EVDRV.DLL\"\r\n\"Data File\"=\"EVDRV.DLL\"\r\n\"Configuration File\"=\"EVENTSUI.DLL\"\r\n"
    "\"Version\"=dword:00000003\r\n\r\n";

// BETA shares "Office Laser" as "laser" (and keeps "Private" to itself);
// this process is a program of ALPHA.
struct Servers {
    // Declaration order is significant. The network is built first because both machines take
    // their options from it, and it is destroyed last, after ALPHA and then BETA are gone, so its
    // folder outlives them.
    Network network;
    RemoteMachine beta{network.machine("BETA", 3), kServerPrinters};
    SpoolerMachine alpha{network.machine("ALPHA", 2)};

    // The printer events ALPHA's drivers logged.
    std::string events() const
    {
        // A log that does not exist yet reads as an empty string, so callers can poll before the
        // first event.
        std::ifstream in(alpha.host_path(u"C:\\WINDOWS\\Temp\\printer-events.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Looks for `line` anywhere in the log for about five seconds (500 tries, 10 ms apart). The
    // log is not cleared between calls, so an earlier matching entry counts too. Ending `line`
    // with a newline keeps it from matching the start of a longer entry.
    bool wait_for_event(const std::string& line) const
    {
        for (int i = 0; i < 500; ++i) {
            if (events().find(line) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

HANDLE open(const std::u16string& name)
{
    HANDLE printer = nullptr;
    // OpenPrinterW takes a non-const string, hence the writable copy.
    std::u16string copy = name;
    if (!OpenPrinterW(copy.data(), &printer, nullptr))
        return nullptr;
    return printer;
}

TEST(ConnectionsTest, OpenPrinterReachesOnlySharedPrintersOfAnotherMachine)
{
    struct Case {
        const char* behaviour;
        std::u16string name;
        DWORD error;  // 0: opens
    };
    // Private has a share name and exists on BETA, yet it must fail with the same error as a
    // printer that is unknown, so a caller cannot tell the two apart.
    const Case cases[] = {
        {"by share name", u"\\\\BETA\\laser", 0},
        {"by printer name", u"\\\\BETA\\Office Laser", 0},
        {"server names ignore case", u"\\\\beta\\LASER", 0},
        {"a printer that is not shared", u"\\\\BETA\\Private", ERROR_INVALID_PRINTER_NAME},
        {"an unknown printer", u"\\\\BETA\\nothing", ERROR_INVALID_PRINTER_NAME},
        {"an unknown computer", u"\\\\GAMMA\\laser", ERROR_INVALID_PRINTER_NAME},
    };
    Servers servers;
    for (const auto& c : cases) {
        // Reset for each case, so an error left by the one before cannot pass for this one's.
        SetLastError(0);
        HANDLE printer = open(c.name);
        if (c.error == 0) {
            EXPECT_NE(printer, nullptr) << c.behaviour << ": error " << GetLastError();
        } else {
            EXPECT_EQ(printer, nullptr) << c.behaviour;
            EXPECT_EQ(GetLastError(), c.error) << c.behaviour;
        }
        if (printer)
            ClosePrinter(printer);
    }
}

TEST(ConnectionsTest, GetPrinterOnAConnectionAnswersWithTheServersNames)
{
    Servers servers;
    HANDLE printer = open(u"\\\\BETA\\laser");
    ASSERT_NE(printer, nullptr) << GetLastError();
    DWORD needed = 0;
    // This call is expected to fail for want of a buffer; it is made for the size it leaves in
    // `needed`.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<uint8_t> buffer(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    // The strings of the structure lie in `buffer` as well, so it must stay alive and unchanged
    // while `info` is used.
    const auto& info = *reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    ASSERT_NE(info.pServerName, nullptr);
    EXPECT_EQ(std::u16string(info.pServerName), u"\\\\BETA");
    // Opened by share name, the printer still answers with its printer name, prefixed with the
    // server.
    EXPECT_EQ(std::u16string(info.pPrinterName), u"\\\\BETA\\Office Laser");
    EXPECT_EQ(std::u16string(info.pShareName), u"laser");
    EXPECT_EQ(std::u16string(info.pPortName), u"LPT1:");
    // The attributes are given from ALPHA's side: the port is BETA's LPT1:, but for the caller the
    // printer is a network one.
    EXPECT_TRUE(info.Attributes & PRINTER_ATTRIBUTE_NETWORK);
    EXPECT_FALSE(info.Attributes & PRINTER_ATTRIBUTE_LOCAL);
    ClosePrinter(printer);
}

TEST(ConnectionsTest, AJobPrintedOnAConnectionIsSpooledAndPrintedOnTheServer)
{
    Servers servers;
    HANDLE printer = open(u"\\\\BETA\\laser");
    ASSERT_NE(printer, nullptr) << GetLastError();
    // 3145745 bytes, an odd size that fits no round buffer, so lost or repeated bytes at a chunk
    // border would show in the comparison at the end.
    auto bytes = pattern(3 * 1024 * 1024 + 17);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"remote report"), nullptr, const_cast<LPWSTR>(u"RAW")};
    DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u) << GetLastError();
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(StartPagePrinter(printer));
        // The second page takes the odd byte: 1572872 bytes go to the first page and 1572873 to
        // the second.
        size_t half = bytes.size() / 2, from = page * half, to = page ? bytes.size() : half;
        for (size_t at = from; at < to; at += 4093) {
            // The last write of a page is shorter: the first page takes 384 writes of 4093 bytes
            // and one of 1160.
            DWORD n = static_cast<DWORD>(std::min<size_t>(4093, to - at)), written = 0;
            ASSERT_TRUE(WritePrinter(printer, bytes.data() + at, n, &written));
            ASSERT_EQ(written, n);
        }
        ASSERT_TRUE(EndPagePrinter(printer));
    }
    // The server knows the job, the computer and the user it came from.
    std::vector<uint8_t> buffer(8192);
    DWORD needed = 0;
    // Asked before EndDocPrinter, while the job is still being written; once it has printed it may
    // have left the queue.
    ASSERT_TRUE(GetJobW(printer, job, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) << GetLastError();
    const auto& info = *reinterpret_cast<JOB_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(info.pMachineName), u"\\\\ALPHA");
    EXPECT_EQ(std::u16string(info.pUserName), u"Tester");
    EXPECT_EQ(std::u16string(info.pDocument), u"remote report");
    ASSERT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);

    std::vector<uint8_t> captured;
    // The capture file on BETA carries the id that StartDocPrinterW returned on ALPHA, so the
    // connection has to hand back the server's own job number. Printing goes on after
    // EndDocPrinter returns, hence the wait.
    ASSERT_TRUE(wait_for_file(servers.beta.root() + "/devices/LPT1/capture/job-" + std::to_string(job) + ".bin",
                              captured));
    EXPECT_EQ(captured, bytes) << "the server's device gets the job byte for byte";
}

TEST(ConnectionsTest, ConnectionsAreListedAndRemovedPerUser)
{
    Servers servers;
    std::u16string name = u"\\\\BETA\\laser";
    std::u16string bad = u"\\\\BETA\\Private";
    EXPECT_FALSE(AddPrinterConnectionW(bad.data())) << "a printer the server does not share";
    // Lacks the two leading backslashes, so it does not name a server at all.
    std::u16string malformed = u"BETA\\laser";
    EXPECT_FALSE(AddPrinterConnectionW(malformed.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    ASSERT_TRUE(AddPrinterConnectionW(name.data())) << GetLastError();

    // One connection has to be listed once at each level. Level 1 is checked for the count alone,
    // levels 2 and 4 also for their fields.
    for (DWORD level : {1u, 2u, 4u}) {
        DWORD needed = 0, returned = 0;
        EnumPrintersW(PRINTER_ENUM_CONNECTIONS, nullptr, level, nullptr, 0, &needed, &returned);
        // The extra byte gives the vector storage even when `needed` is 0; the call is still told
        // the size without it.
        std::vector<uint8_t> buffer(needed + 1);
        ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_CONNECTIONS, nullptr, level, buffer.data(), needed, &needed, &returned))
            << "level " << level;
        ASSERT_EQ(returned, 1u) << "level " << level;
        if (level == 4) {
            const auto& info = *reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
            EXPECT_EQ(std::u16string(info.pServerName), u"\\\\BETA");
            EXPECT_TRUE(info.Attributes & PRINTER_ATTRIBUTE_NETWORK);
        } else if (level == 2) {
            const auto& info = *reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
            EXPECT_EQ(std::u16string(info.pShareName), u"laser");
        }
    }
    HKEY key = nullptr;
    // The key name is the connection's name with commas for backslashes: \\BETA\laser becomes
    // ,,BETA,laser.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\Connections\\,,BETA,laser", 0, KEY_READ, &key), ERROR_SUCCESS)
        << "kept where Windows keeps a user's connections";
    if (key)
        RegCloseKey(key);

    ASSERT_TRUE(DeletePrinterConnectionW(name.data()));
    // The second removal must fail, which shows that the first one really took the connection
    // away.
    EXPECT_FALSE(DeletePrinterConnectionW(name.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    DWORD needed = 0, returned = 0;
    EnumPrintersW(PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &returned);
    EXPECT_EQ(returned, 0u);
}

TEST(ConnectionsTest, AConnectionInstallsTheServersDriverAndRaisesItsEvents)
{
    Servers servers;
    std::u16string name = u"\\\\BETA\\laser";
    ASSERT_TRUE(AddPrinterConnectionW(name.data())) << GetLastError();
    // Point and print: the server's driver files and record are now ALPHA's.
    std::string drivers = servers.alpha.host_path(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\");
    std::ifstream copied(drivers + "EVENTSUI.DLL", std::ios::binary), built(vnx2::test::TestMachine::test_bin_dir() + "/EVENTSUI.DLL", std::ios::binary);
    // Comparing with both end iterators also catches a copy that is too short or too long; a
    // missing copy reads as empty and differs from the built file.
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(copied), std::istreambuf_iterator<char>(),
                           std::istreambuf_iterator<char>(built), std::istreambuf_iterator<char>()));
    DWORD needed = 0, returned = 0;
    EnumPrinterDriversW(nullptr, nullptr, 1, nullptr, 0, &needed, &returned);
    std::vector<uint8_t> buffer(needed + 1);
    ASSERT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 1, buffer.data(), needed, &needed, &returned));
    // Exactly one driver: ALPHA has none of its own, so the one listed came with the connection.
    ASSERT_EQ(returned, 1u);
    EXPECT_EQ(std::u16string(reinterpret_cast<DRIVER_INFO_1W*>(buffer.data())->pName), u"Events Test Driver");
    // The whole log is compared, without waiting, so the event must have been logged by the time
    // AddPrinterConnectionW returns, and no other event may precede it.
    EXPECT_EQ(servers.events(), "event 1 flags 0 printer \\\\BETA\\laser\n") << "PRINTER_EVENT_ADD_CONNECTION";

    // A spooler starting again refreshes its connections' caches.
    servers.alpha.stop_spooler();
    servers.alpha.start_spooler();
    // Raised by the restarted spooler on its own time, not within a call of this test, so it is
    // polled for.
    EXPECT_TRUE(servers.wait_for_event("event 5 flags 1 printer \\\\BETA\\laser spooler self\n")) << servers.events();

    ASSERT_TRUE(DeletePrinterConnectionW(name.data()));
    EXPECT_TRUE(servers.wait_for_event("event 2 flags 1 printer \\\\BETA\\laser\n")) << servers.events();
}

TEST(ConnectionsTest, PrintingThroughAConnectionRunsTheServersDriverInstalledHere)
{
    Servers servers;
    // No AddPrinterConnectionW here: opening the printer has to be enough to bring the driver
    // over.
    HANDLE printer = open(u"\\\\BETA\\laser");
    ASSERT_NE(printer, nullptr) << GetLastError();
    std::vector<uint8_t> buffer(4096);
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 3, buffer.data(), static_cast<DWORD>(buffer.size()), &needed))
        << GetLastError();
    const auto& info = *reinterpret_cast<DRIVER_INFO_3W*>(buffer.data());
    EXPECT_EQ(std::u16string(info.pName), u"Events Test Driver");
    // The path must be on this machine's own drive, although the driver's record came from BETA.
    EXPECT_EQ(std::u16string(info.pConfigFile), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\EVENTSUI.DLL")
        << "the interface DLL is this machine's copy, which a printing application can load";
    // Loading the library shows that the path leads to a usable file and is not just a well-formed
    // name.
    HMODULE library = LoadLibraryW(info.pConfigFile);
    EXPECT_NE(library, nullptr);
    if (library)
        FreeLibrary(library);
    ClosePrinter(printer);
}

TEST(ConnectionsTest, AServerRefusesACallerThatIsNotTheComputerItClaims)
{
    namespace sp = vnx2::spooler::protocol;
    Servers servers;
    vnx2::machine::MachineConfig beta, alpha;
    std::string error;
    // The configurations supply the addresses, which were chosen at run time, so the test can talk
    // to BETA's spooler directly instead of through the print functions.
    ASSERT_TRUE(vnx2::machine::load_machine_config(servers.beta.root(), beta, error)) << error;
    ASSERT_TRUE(vnx2::machine::load_machine_config(servers.alpha.root(), alpha, error)) << error;
    struct Case {
        const char* behaviour;
        std::u16string computer;
        uint32_t status;
    };
    // The calls all come from ALPHA's address, and just the claimed name varies. BETA is a real
    // computer of the network but at another address, so knowing a valid name is not enough.
    const Case cases[] = {
        {"a caller naming the computer at its address", u"ALPHA", 0},
        {"a caller naming another computer of the network", u"BETA", ERROR_ACCESS_DENIED},
        {"a caller naming a computer the network does not have", u"GAMMA", ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        // A new client for each case, so the outcome of one greeting cannot carry over to the
        // next.
        vnx2::protocol::EndpointClient endpoint(alpha.address, beta.address, sp::kNetworkPort);
        EXPECT_EQ((vnx2::protocol::call_endpoint<sp::Hello>(endpoint, {c.computer, u"Tester"}, 1).status), c.status)
            << c.behaviour;
    }
    // Until the greeting, a connection gets nothing.
    vnx2::protocol::EndpointClient silent(alpha.address, beta.address, sp::kNetworkPort);
    // The request names a printer that BETA does share, so the missing greeting is what should
    // make it fail. The check accepts any non-zero status.
    sp::OpenPrinter::Args args;
    args.name = u"laser";
    EXPECT_NE((vnx2::protocol::call_endpoint<sp::OpenPrinter>(silent, args, 1).status), 0u);
}

}  // namespace
