// The spooler's printers, drivers, forms, ports, monitors and printer data,
// as the winspool functions show them and as the registry keeps them.
#include "spooler_fixture.h"
#include "window_thread.h"

#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using vnx2::test::MachineOptions;
using vnx2::test::SpoolerMachine;

// Exercises the winspool API from the client side and cross-checks the results against the
// registry keys and driver files that the spooler leaves behind. The fixture builds a machine with
// one driver and one printer, and its static helpers add more or open handles with a chosen
// access. Tables of rows carry most refusals, and last error is set to zero before such a call so
// that an older code cannot pass for the expected one. Some tests restart the spooler to prove
// that state is read back from storage, and a listening window counts broadcasts. The last test
// builds its own machine for a user without administrator rights.
const std::u16string kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";
const std::u16string kDriverKey = kPrintKey + u"\\Environments\\Windows NT x86\\Drivers\\Version-3\\";
const std::u16string kDriverFolder = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\";

// The assertion ends just this helper when the file cannot be created. The calling test goes on,
// with the failure recorded.
void write_file(const std::u16string& path, const std::string& content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

// A directory counts as existing too, since the check is on attributes alone.
bool file_exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Registry values as setup reads them, by hand.
std::u16string reg_string(const std::u16string& key_path, const char16_t* name)
{
    HKEY key = nullptr;
    // The two failure texts differ, so a failed comparison shows whether the key or the value was
    // absent.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return u"<no key>";
    char16_t buffer[512] = {};
    // The size passed is 1024 - 2 = 1022 bytes, which leaves the last character of the zeroed
    // buffer untouched. The text therefore ends in a zero even if the stored value has none. A
    // longer value fails with ERROR_MORE_DATA and is reported as "<no value>".
    DWORD size = sizeof buffer - 2, type = 0;
    LONG error = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? std::u16string(buffer) : u"<no value>";
}

DWORD reg_dword(const std::u16string& key_path, const char16_t* name)
{
    HKEY key = nullptr;
    // The initial 0xFFFFFFFF is what the caller gets when the key or the value is absent, which
    // keeps absence apart from a stored zero.
    DWORD value = 0xFFFFFFFF, size = 4, type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
        RegCloseKey(key);
    }
    return value;
}

// Tests for the key by opening it for reading, so a key that exists but cannot be read also gives
// false.
bool key_exists(const std::u16string& key_path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A machine with one driver ("Test Driver", language monitor "Test LM") and
// one printer ("Office") on LPT1:.
class PrintersTest : public ::testing::Test {
protected:
    // The order matters: the driver is refused while a file it names is missing, and the printer
    // is refused while its driver is unknown. The assertions stop a test from running on a
    // half-built machine.
    void SetUp() override
    {
        CreateDirectoryW(u"C:\\src", nullptr);
        for (const char16_t* name : {u"C:\\src\\TSTDRV.DLL", u"C:\\src\\TSTUI.DLL", u"C:\\src\\TST.GPD",
                                     u"C:\\src\\TST.HLP", u"C:\\src\\TSTRES.DLL"})
            write_file(name, "driver file");
        ASSERT_TRUE(add_driver(u"Test Driver", u"Test LM")) << GetLastError();
        ASSERT_TRUE(add_printer(u"Office", u"Test Driver", u"LPT1:")) << GetLastError();
    }

    // The other file names are fixed to those SetUp writes, so a caller can break one thing at a
    // time by passing a driver_file that does not exist. The local string copies supply the
    // writable pointers that the structure's fields require, and live until the call returns.
    static BOOL add_driver(const std::u16string& name, const std::u16string& monitor,
                           const std::u16string& driver_file = u"C:\\src\\TSTDRV.DLL")
    {
        std::u16string n = name, drv = driver_file, data = u"C:\\src\\TST.GPD", ui = u"C:\\src\\TSTUI.DLL";
        std::u16string help = u"C:\\src\\TST.HLP", mon = monitor, type = u"RAW";
        // The dependent files are a list of zero-terminated names closed by an empty one. The
        // zeros are appended as characters because a literal converted to a string would stop at
        // its first zero.
        std::u16string deps = std::u16string(u"C:\\src\\TSTRES.DLL") + u'\0' + u'\0';
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = n.data();
        info.pDriverPath = drv.data();
        info.pDataFile = data.data();
        info.pConfigFile = ui.data();
        info.pHelpFile = help.data();
        info.pDependentFiles = deps.data();
        // An empty monitor name is passed as null, which stands for a driver without a language
        // monitor.
        info.pMonitorName = mon.empty() ? nullptr : mon.data();
        info.pDefaultDataType = type.data();
        return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info));
    }

    // The strings are taken by value so that their buffers can be handed over as writable
    // pointers. The printer handle is closed here, so callers learn just success or failure, and
    // on failure no further spooler call comes before they read GetLastError.
    static BOOL add_printer(std::u16string name, std::u16string driver, std::u16string port)
    {
        std::u16string comment = u"Second floor", location = u"Room 2";
        PRINTER_INFO_2W info{};
        info.pPrinterName = name.data();
        info.pDriverName = driver.data();
        info.pPortName = port.data();
        info.pComment = comment.data();
        info.pLocation = location.data();
        info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
        HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        if (!printer)
            return FALSE;
        ClosePrinter(printer);
        return TRUE;
    }

    // Gives null on failure, whatever the reason, so callers can compare against null and then
    // read GetLastError. The requested access is fixed in the handle: changing the printer needs
    // PRINTER_ACCESS_ADMINISTER, which the default does not include.
    static HANDLE open(const std::u16string& name, DWORD access = PRINTER_ACCESS_USE)
    {
        std::u16string n = name;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        HANDLE printer = nullptr;
        return OpenPrinterW(n.data(), &printer, &defaults) ? printer : nullptr;
    }

    SpoolerMachine machine_;
};

// The two-call protocol: a NULL buffer and one byte short both fail with the
// size needed; that size succeeds.
using Query = std::function<BOOL(LPBYTE buffer, DWORD size, LPDWORD needed)>;

TEST_F(PrintersTest, EveryLevelFollowsTheTwoCallSizeProtocol)
{
    HANDLE printer = open(u"Office");
    HANDLE server = nullptr;
    // A null name opens the print server itself rather than a printer. EnumForms is asked through
    // this handle further down.
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    std::u16string a4 = u"a4";
    // Enumerations have one more output than the other queries, the count of entries. This wrapper
    // supplies a local count and drops it, so that both kinds fit the Query signature and share
    // the loop below.
    auto enum_call = [](auto fn) {
        return [fn](LPBYTE b, DWORD s, LPDWORD n) {
            DWORD count = 0;
            return fn(b, s, n, &count);
        };
    };
    struct Row {
        const char* behaviour;
        Query query;
    };
    std::vector<Row> rows;
    // Level 3 is left out because this spooler answers it with ERROR_INVALID_LEVEL, which another
    // test here checks.
    for (DWORD level : {1u, 2u, 4u, 5u})
        rows.push_back({"GetPrinter", [=](LPBYTE b, DWORD s, LPDWORD n) { return GetPrinterW(printer, level, b, s, n); }});
    for (DWORD level : {1u, 2u, 4u})
        rows.push_back({"EnumPrinters", enum_call([=](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
                            return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, b, s, n, c);
                        })});
    for (DWORD level : {1u, 2u, 3u}) {
        rows.push_back({"GetPrinterDriver",
                        [=](LPBYTE b, DWORD s, LPDWORD n) { return GetPrinterDriverW(printer, nullptr, level, b, s, n); }});
        rows.push_back({"EnumPrinterDrivers", enum_call([=](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
                            return EnumPrinterDriversW(nullptr, nullptr, level, b, s, n, c);
                        })});
    }
    for (DWORD level : {1u, 2u}) {
        rows.push_back({"EnumPorts", enum_call([=](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
                            return EnumPortsW(nullptr, level, b, s, n, c);
                        })});
        rows.push_back({"EnumMonitors", enum_call([=](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
                            return EnumMonitorsW(nullptr, level, b, s, n, c);
                        })});
    }
    rows.push_back({"EnumForms", enum_call([=](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
                        return EnumFormsW(server, 1, b, s, n, c);
                    })});
    // Captured by reference because a copy inside the lambda would be const, and a4.data() would
    // then not give the writable pointer GetFormW takes. The string outlives the loop that makes
    // the call.
    rows.push_back({"GetForm", [&](LPBYTE b, DWORD s, LPDWORD n) { return GetFormW(printer, a4.data(), 1, b, s, n); }});
    rows.push_back({"GetPrinterDriverDirectory", [](LPBYTE b, DWORD s, LPDWORD n) {
                        return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, s, n);
                    }});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        DWORD needed = 0;
        SetLastError(0);
        // The first call has no buffer at all, so it can do nothing but report the size.
        EXPECT_FALSE(row.query(nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // This stops the test on zero, since needed - 1 would otherwise wrap to a huge size for
        // the second call.
        ASSERT_GT(needed, 0u);
        // With needed at 100, for example, the buffer has 116 bytes of 0xCC. A call given 99 must
        // fail and report 100 again, a call given 100 must succeed, and byte 100, the first one
        // past the end, must still be 0xCC. The 16 spare bytes keep that last read inside the
        // vector.
        std::vector<BYTE> buffer(needed + 16, 0xCC);
        DWORD again = 0;
        EXPECT_FALSE(row.query(buffer.data(), needed - 1, &again));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(again, needed);
        EXPECT_TRUE(row.query(buffer.data(), needed, &again)) << GetLastError();
        EXPECT_EQ(buffer[needed], 0xCC) << "nothing is written past the size given";
    }
    ClosePrinter(server);
    ClosePrinter(printer);
}

TEST_F(PrintersTest, AddPrinterRefusesWhatWindowsRefuses)
{
    // Each row is valid except for the one thing it names, so the error code shows which check
    // refused it.
    struct Row {
        const char* behaviour;
        std::u16string name, driver, port;
        DWORD error;
    } rows[] = {
        {"an existing name, in any case", u"OFFICE", u"Test Driver", u"LPT1:", ERROR_PRINTER_ALREADY_EXISTS},
        {"a driver that is not installed", u"P1", u"No Such Driver", u"LPT1:", ERROR_UNKNOWN_PRINTER_DRIVER},
        {"a port that does not exist", u"P2", u"Test Driver", u"LPT9:", ERROR_UNKNOWN_PORT},
        {"a backslash in the name", u"a\\b", u"Test Driver", u"LPT1:", ERROR_INVALID_PRINTER_NAME},
        {"a comma in the name", u"a,b", u"Test Driver", u"LPT1:", ERROR_INVALID_PRINTER_NAME},
        {"a name over 220 characters", std::u16string(221, u'x'), u"Test Driver", u"LPT1:", ERROR_INVALID_PRINTER_NAME},
        {"an empty name", u"", u"Test Driver", u"LPT1:", ERROR_INVALID_PRINTER_NAME},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        SetLastError(0);
        EXPECT_FALSE(add_printer(row.name, row.driver, row.port));
        EXPECT_EQ(GetLastError(), row.error);
    }
    // The pair of 221 characters refused above and 220 accepted here pins the limit from both
    // sides.
    EXPECT_TRUE(add_printer(std::u16string(220, u'y'), u"Test Driver", u"FILE:")) << "220 characters are allowed";
    // An empty level 1 structure is enough, as the level is expected to be refused rather than the
    // contents.
    PRINTER_INFO_1W info{};
    SetLastError(0);
    EXPECT_EQ(AddPrinterW(nullptr, 1, reinterpret_cast<LPBYTE>(&info)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(PrintersTest, PrinterIsKeptAtWindowsKeysAndSurvivesARestart)
{
    // The values checked here come from add_printer and from the spooler's defaults: the data type
    // and print processor were not given when the printer was added.
    std::u16string key = kPrintKey + u"\\Printers\\Office";
    EXPECT_EQ(reg_string(key, u"Name"), u"Office");
    EXPECT_EQ(reg_string(key, u"Port"), u"LPT1:");
    EXPECT_EQ(reg_string(key, u"Printer Driver"), u"Test Driver");
    EXPECT_EQ(reg_string(key, u"Description"), u"Second floor");
    EXPECT_EQ(reg_string(key, u"Location"), u"Room 2");
    EXPECT_EQ(reg_string(key, u"Datatype"), u"RAW");
    EXPECT_EQ(reg_string(key, u"Print Processor"), u"WinPrint");
    // Masked because the spooler may keep other attribute bits beside the one the fixture asked
    // for.
    EXPECT_EQ(reg_dword(key, u"Attributes") & PRINTER_ATTRIBUTE_QUEUED, static_cast<DWORD>(PRINTER_ATTRIBUTE_QUEUED));
    EXPECT_TRUE(key_exists(key + u"\\PrinterDriverData"));

    // SetPrinter level 2 writes through.
    HANDLE printer = open(u"Office", PRINTER_ALL_ACCESS);
    ASSERT_NE(printer, nullptr);
    DWORD needed = 0;
    // Called for its size alone, so the failure is expected and not checked.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    // The pointers in the structure are redirected to new strings instead of overwriting the text
    // in the buffer, where each string has just the room it needs. Both strings must stay alive
    // until SetPrinterW returns. The fields left alone go back as they were read.
    std::u16string comment = u"Moved", port = u"FILE:";
    info->pComment = comment.data();
    info->pPortName = port.data();
    ASSERT_TRUE(SetPrinterW(printer, 2, buffer.data(), 0)) << GetLastError();
    EXPECT_EQ(reg_string(key, u"Description"), u"Moved");
    EXPECT_EQ(reg_string(key, u"Port"), u"FILE:");
    // At level 0 the last argument is a command and the buffer is not a structure, so null is
    // passed.
    ASSERT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
    EXPECT_EQ(reg_dword(key, u"Status") & PRINTER_STATUS_PAUSED, static_cast<DWORD>(PRINTER_STATUS_PAUSED));
    ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"Kept"), REG_DWORD, reinterpret_cast<LPBYTE>(&needed), 4),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(printer);

    // From here on the answers cannot come from the memory of the spooler that took the changes.
    // The printer, its pause state, its data and its driver all have to be loaded from what was
    // stored.
    machine_.stop_spooler();
    machine_.start_spooler();
    // A handle is opened anew after the restart, with the name in lower case. The name reported
    // below must still have its stored spelling, "Office".
    printer = open(u"office");
    ASSERT_NE(printer, nullptr) << "the printer is found again, its name ignoring case";
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    // The size is asked for again because the comment and port have changed length since the first
    // query.
    buffer.assign(needed, 0);
    ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(info->pPrinterName), u"Office");
    EXPECT_EQ(std::u16string(info->pComment), u"Moved");
    EXPECT_EQ(std::u16string(info->pPortName), u"FILE:");
    EXPECT_EQ(std::u16string(info->pDriverName), u"Test Driver");
    EXPECT_EQ(info->Status & PRINTER_STATUS_PAUSED, static_cast<DWORD>(PRINTER_STATUS_PAUSED));
    DWORD type = 0, size = 0, value = 0;
    EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Kept"), &type, reinterpret_cast<LPBYTE>(&value), 4, &size),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(printer);
    DWORD count = 0;
    // The driver list is checked as well, since the printer could show its driver's name without
    // the driver itself having been reloaded.
    EnumPrinterDriversW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
    buffer.assign(needed, 0);
    ASSERT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 1, buffer.data(), needed, &needed, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(reinterpret_cast<DRIVER_INFO_1W*>(buffer.data())->pName), u"Test Driver");
}

TEST_F(PrintersTest, GetSetPrinterLevelsAndCommands)
{
    HANDLE printer = open(u"Office", PRINTER_ALL_ACCESS);
    ASSERT_NE(printer, nullptr);
    BYTE buffer[2048];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterW(printer, 1, buffer, sizeof buffer, &needed));
    auto* one = reinterpret_cast<PRINTER_INFO_1W*>(buffer);
    EXPECT_EQ(std::u16string(one->pName), u"Office");
    // The level 1 description is put together from the printer name, driver name and location,
    // joined by commas, and is not the comment.
    EXPECT_EQ(std::u16string(one->pDescription), u"Office,Test Driver,Room 2");
    EXPECT_EQ(std::u16string(one->pComment), u"Second floor");

    // The printer name is left null at this level. The port and the two timeouts are read back
    // through the same level to show that they were taken.
    PRINTER_INFO_5W five{};
    std::u16string port = u"LPT2:";
    five.pPortName = port.data();
    five.Attributes = PRINTER_ATTRIBUTE_QUEUED;
    five.DeviceNotSelectedTimeout = 1000;
    five.TransmissionRetryTimeout = 2000;
    ASSERT_TRUE(SetPrinterW(printer, 5, reinterpret_cast<LPBYTE>(&five), 0)) << GetLastError();
    ASSERT_TRUE(GetPrinterW(printer, 5, buffer, sizeof buffer, &needed));
    auto* got = reinterpret_cast<PRINTER_INFO_5W*>(buffer);
    EXPECT_EQ(std::u16string(got->pPortName), u"LPT2:");
    EXPECT_EQ(got->DeviceNotSelectedTimeout, 1000u);
    EXPECT_EQ(got->TransmissionRetryTimeout, 2000u);

    // The rows run in order on one printer and build on each other: resume needs the pause before
    // it, and purge expects the paper-out status that the row above it set.
    struct Row {
        const char* behaviour;
        DWORD command;
        LPBYTE arg;
        DWORD status;
    } rows[] = {
        {"pause sets PRINTER_STATUS_PAUSED", PRINTER_CONTROL_PAUSE, nullptr, PRINTER_STATUS_PAUSED},
        {"resume clears it", PRINTER_CONTROL_RESUME, nullptr, 0},
        {"set status takes the status given", PRINTER_CONTROL_SET_STATUS,
         reinterpret_cast<LPBYTE>(static_cast<uintptr_t>(PRINTER_STATUS_PAPER_OUT)), PRINTER_STATUS_PAPER_OUT},
        {"purge leaves the status", PRINTER_CONTROL_PURGE, nullptr, PRINTER_STATUS_PAPER_OUT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        ASSERT_TRUE(SetPrinterW(printer, 0, row.arg, row.command)) << GetLastError();
        ASSERT_TRUE(GetPrinterW(printer, 2, buffer, sizeof buffer, &needed));
        // Compared as a whole and not masked, so a leftover bit from an earlier row fails. After
        // set status the value is just PRINTER_STATUS_PAPER_OUT, with no pause bit beside it.
        EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buffer)->Status, row.status);
    }
    // The buffer passed with these still holds a level 2 answer. The refusal is expected from the
    // level or command alone.
    struct Bad {
        const char* behaviour;
        DWORD level, command;
        DWORD error;
    } bad[] = {
        {"an unknown command", 0, 99, ERROR_INVALID_PRINTER_COMMAND},
        {"level 3", 3, 0, ERROR_INVALID_LEVEL},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.behaviour);
        SetLastError(0);
        EXPECT_FALSE(SetPrinterW(printer, row.level, buffer, row.command));
        EXPECT_EQ(GetLastError(), row.error);
    }
    SetLastError(0);
    EXPECT_FALSE(GetPrinterW(printer, 3, buffer, sizeof buffer, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    ClosePrinter(printer);

    // The user here is an administrator, as the handle opened above shows. The refusal therefore
    // comes from the access this handle was opened with, not from who is asking.
    HANDLE user = open(u"Office", PRINTER_ACCESS_USE);
    SetLastError(0);
    EXPECT_FALSE(SetPrinterW(user, 0, nullptr, PRINTER_CONTROL_PAUSE)) << "a handle opened to use cannot administer";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(user);
    SetLastError(0);
    // The second close must be refused with an error, which shows that the first one really
    // invalidated the handle.
    EXPECT_FALSE(ClosePrinter(user));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(open(u"Nobody"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(PrintersTest, DefaultPrinterIsTheProfileDeviceValue)
{
    // A second printer is needed so that the choice of default has something to tell apart.
    ASSERT_TRUE(add_printer(u"Second", u"Test Driver", u"FILE:"));
    ASSERT_TRUE(SetDefaultPrinterW(u"second"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    char16_t value[256] = {};
    // As in reg_string, one character is held back: 512 - 2 = 510 bytes, so the zeroed buffer
    // still ends the text.
    DWORD size = sizeof value - 2;
    ASSERT_EQ(RegQueryValueExW(key, u"device", nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    // The value has the form name, "winspool", port. The name was given as "second", so the
    // spelling here comes from the printer itself and not from the caller.
    EXPECT_EQ(std::u16string(value), u"Second,winspool,FILE:");

    // Two characters are too few for "Second", which takes six and a terminating zero. The failed
    // call changes chars to 7, and the next call passes that same variable on as its buffer size.
    DWORD chars = 2;
    char16_t name[64];
    EXPECT_FALSE(GetDefaultPrinterW(name, &chars));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(chars, 7u) << "characters with the terminating zero";
    ASSERT_TRUE(GetDefaultPrinterW(name, &chars));
    EXPECT_EQ(std::u16string(name), u"Second");

    DWORD needed = 0, count = 0;
    BYTE buffer[4096];
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, buffer, sizeof buffer, &needed,
                              &count));
    ASSERT_EQ(count, 2u);
    auto* printers = reinterpret_cast<PRINTER_INFO_4W*>(buffer);
    // The comparison works both ways: "Second" must carry the default bit and "Office" must lack
    // it.
    for (DWORD i = 0; i < count; ++i)
        EXPECT_EQ((printers[i].Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0, std::u16string(printers[i].pPrinterName) == u"Second")
            << "only the default printer is marked default";
    EXPECT_FALSE(SetDefaultPrinterW(u"Nobody"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    // Asking for connections alone must succeed with an empty list. Having none is not an error.
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_CONNECTIONS, nullptr, 4, buffer, sizeof buffer, &needed, &count));
    EXPECT_EQ(count, 0u) << "no connections to other computers' printers";
}

TEST_F(PrintersTest, DriverFilesAreCopiedAndTheDriverRecorded)
{
    // Narrowing character by character is enough for the message because the file names are plain
    // ASCII.
    for (const char16_t* file : {u"TSTDRV.DLL", u"TSTUI.DLL", u"TST.GPD", u"TST.HLP", u"TSTRES.DLL"})
        EXPECT_TRUE(file_exists(kDriverFolder + file)) << "copied: " << std::string(file, file + std::char_traits<char16_t>::length(file));
    std::u16string key = kDriverKey + u"Test Driver";
    // The registry keeps bare file names without a folder. GetPrinterDriver below joins them with
    // the driver folder, so the two forms are checked separately.
    EXPECT_EQ(reg_string(key, u"Driver"), u"TSTDRV.DLL");
    EXPECT_EQ(reg_string(key, u"Data File"), u"TST.GPD");
    EXPECT_EQ(reg_string(key, u"Configuration File"), u"TSTUI.DLL");
    EXPECT_EQ(reg_string(key, u"Help File"), u"TST.HLP");
    EXPECT_EQ(reg_string(key, u"Monitor"), u"Test LM");
    EXPECT_EQ(reg_string(key, u"Datatype"), u"RAW");
    EXPECT_EQ(reg_dword(key, u"Version"), 3u);

    HANDLE printer = open(u"Office");
    BYTE buffer[4096];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 3, buffer, sizeof buffer, &needed));
    auto* info = reinterpret_cast<DRIVER_INFO_3W*>(buffer);
    EXPECT_EQ(info->cVersion, 3u);
    EXPECT_EQ(std::u16string(info->pEnvironment), u"Windows NT x86");
    EXPECT_EQ(std::u16string(info->pDriverPath), kDriverFolder + u"TSTDRV.DLL");
    // Building a string from the pointer stops at the first zero, so this compares just the first
    // name in the list.
    EXPECT_EQ(std::u16string(info->pDependentFiles), kDriverFolder + u"TSTRES.DLL");
    // The index length + 1 is the character after the first name's own zero. A zero there means an
    // empty name follows, which closes the list.
    EXPECT_EQ(info->pDependentFiles[std::char_traits<char16_t>::length(info->pDependentFiles) + 1], 0)
        << "the list ends with a second zero";
    EXPECT_EQ(std::u16string(info->pMonitorName), u"Test LM");
    SetLastError(0);
    EXPECT_FALSE(GetPrinterDriverW(printer, const_cast<LPWSTR>(u"Windows 4.0"), 3, buffer, sizeof buffer, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
    ClosePrinter(printer);

    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86");
    // The size counts bytes and includes the terminating zero: the path has 40 characters, so 41 *
    // 2 = 82.
    EXPECT_EQ(needed, (std::char_traits<char16_t>::length(reinterpret_cast<char16_t*>(buffer)) + 1) * 2);
    SetLastError(0);
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, const_cast<LPWSTR>(u"Windows IA64"), 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));

    SetLastError(0);
    // The other files of this driver exist from SetUp, so the one missing file is the cause of the
    // refusal.
    EXPECT_FALSE(add_driver(u"Broken Driver", u"", u"C:\\src\\MISSING.DLL"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(key_exists(kDriverKey + u"Broken Driver")) << "nothing is recorded for a driver missing a file";
}

TEST_F(PrintersTest, DriverInUseIsKeptAndFilesStayAfterDeletion)
{
    // The printer "Office" from SetUp uses the driver, which is enough to block its deletion.
    SetLastError(0);
    EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Driver")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
    HANDLE printer = open(u"Office", PRINTER_ALL_ACCESS);
    // The printer has no jobs, so its key is expected to be gone without any waiting, unlike a
    // printer that still has a queue.
    ASSERT_TRUE(DeletePrinter(printer)) << GetLastError();
    ClosePrinter(printer);
    EXPECT_FALSE(key_exists(kPrintKey + u"\\Printers\\Office"));
    EXPECT_EQ(open(u"Office"), nullptr);
    ASSERT_TRUE(DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Driver"))) << GetLastError();
    EXPECT_FALSE(key_exists(kDriverKey + u"Test Driver"));
    EXPECT_TRUE(file_exists(kDriverFolder + u"TSTDRV.DLL")) << "the files stay, as Windows leaves them";
    SetLastError(0);
    // A second deletion reports an unknown driver, which shows that the copied files left in the
    // folder do not count as an installed driver.
    EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Driver")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
}

TEST_F(PrintersTest, DeletingAPrinterWithJobsWaitsForTheLastOne)
{
    // This driver names no language monitor, so the queue depends on nothing but the built-in
    // port.
    ASSERT_TRUE(add_driver(u"Plain Driver", u""));
    ASSERT_TRUE(add_printer(u"Queue", u"Plain Driver", u"NUL:"));
    HANDLE printer = open(u"Queue", PRINTER_ALL_ACCESS);
    ASSERT_NE(printer, nullptr);
    // Paused, the job stays queued.
    ASSERT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
    std::u16string document = u"Report";
    // The nulls give neither an output file nor a data type.
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u) << GetLastError();
    // Nothing is written to the document. Ending it is still enough to leave a job in the paused
    // queue, as the count of one below confirms.
    ASSERT_TRUE(EndDocPrinter(printer));

    // The call succeeds although the printer stays. Its handle must keep working, as the queries
    // and the job deletion below go through it.
    ASSERT_TRUE(DeletePrinter(printer)) << GetLastError();
    std::u16string key = kPrintKey + u"\\Printers\\Queue";
    ASSERT_TRUE(key_exists(key)) << "a printer with a job is only marked";
    EXPECT_NE(reg_dword(key, u"Status") & PRINTER_STATUS_PENDING_DELETION, 0u);
    BYTE buffer[1024];
    DWORD needed = 0;
    // The pending state is checked here through the API and above through the registry, as the two
    // could disagree.
    ASSERT_TRUE(GetPrinterW(printer, 2, buffer, sizeof buffer, &needed));
    EXPECT_NE(reinterpret_cast<PRINTER_INFO_2W*>(buffer)->Status & PRINTER_STATUS_PENDING_DELETION, 0u);
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buffer)->cJobs, 1u);

    ASSERT_TRUE(SetJobW(printer, job, 0, nullptr, JOB_CONTROL_DELETE)) << GetLastError();
    // The key is not expected to vanish within the SetJob call, so it is polled 200 times at 10
    // ms, about two seconds. The loop ends early once the key is gone.
    for (int i = 0; i < 200 && key_exists(key); ++i)
        Sleep(10);
    EXPECT_FALSE(key_exists(key)) << "the printer goes with its last job";
    ClosePrinter(printer);
}

TEST_F(PrintersTest, BuiltInFormsHaveWindowsSizes)
{
    // Sizes are in thousandths of a millimetre. A4 is 210 by 297 mm, hence 210000 and 297000. Inch
    // sizes are multiplied by 25400, so Letter, 8.5 by 11 inches, is 215900 by 279400.
    struct Row {
        const char16_t* name;
        LONG cx, cy;
    } rows[] = {
        {u"Letter", 215900, 279400},       {u"Legal", 215900, 355600},        {u"A3", 297000, 420000},
        {u"A4", 210000, 297000},           {u"A5", 148000, 210000},           {u"B4 (JIS)", 257000, 364000},
        {u"B5 (JIS)", 182000, 257000},     {u"Executive", 184150, 266700},    {u"Envelope #10", 104775, 241300},
        {u"Envelope DL", 110000, 220000},  {u"Envelope C5", 162000, 229000},  {u"Envelope B5", 176000, 250000},
        {u"Envelope Monarch", 98425, 190500},
    };
    HANDLE printer = open(u"Office");
    for (const auto& row : rows) {
        std::u16string name = row.name;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        BYTE buffer[256];
        DWORD needed = 0;
        ASSERT_TRUE(GetFormW(printer, name.data(), 1, buffer, sizeof buffer, &needed));
        auto* form = reinterpret_cast<FORM_INFO_1W*>(buffer);
        // Compared exactly, so a built-in form may carry no other flag.
        EXPECT_EQ(form->Flags, static_cast<DWORD>(FORM_BUILTIN));
        EXPECT_EQ(form->Size.cx, row.cx);
        EXPECT_EQ(form->Size.cy, row.cy);
        // The right and bottom edges of the printable area lie at the edge of the paper, with no
        // margin taken off.
        EXPECT_EQ(form->ImageableArea.right, row.cx);
        EXPECT_EQ(form->ImageableArea.bottom, row.cy);
    }
    BYTE buffer[256];
    DWORD needed = 0;
    EXPECT_TRUE(GetFormW(printer, const_cast<LPWSTR>(u"letter"), 1, buffer, sizeof buffer, &needed)) << "names ignore case";
    SetLastError(0);
    EXPECT_FALSE(GetFormW(printer, const_cast<LPWSTR>(u"Napkin"), 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
    ClosePrinter(printer);
}

TEST_F(PrintersTest, UserFormsAreAddedChangedAndDeleted)
{
    HANDLE printer = open(u"Office");
    std::u16string name = u"Label 4x6";
    // Four by six inches in thousandths of a millimetre: 4 * 25400 = 101600 and 6 * 25400 =
    // 152400. The printable area covers the whole label.
    FORM_INFO_1W form{FORM_USER, name.data(), {101600, 152400}, {0, 0, 101600, 152400}};
    ASSERT_TRUE(AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();

    // The calls are stored as functions because they differ in more than their arguments. They
    // capture the form and handle by reference, so both must outlive the loop.
    struct Row {
        const char* behaviour;
        std::function<BOOL()> call;
        DWORD error;
    } rows[] = {
        {"adding it again", [&] { return AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form)); }, ERROR_FILE_EXISTS},
        {"adding a built-in name", [&] {
             // Starts from a copy of the valid form and changes the name alone, so the built-in
             // name is the cause of the refusal. The error is the same as for a user form added
             // twice.
             std::u16string a4 = u"A4";
             FORM_INFO_1W f = form;
             f.pName = a4.data();
             return AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&f));
         }, ERROR_FILE_EXISTS},
        {"a form of no size", [&] {
             // The width is zero and the height is not, so one missing dimension is enough to be
             // refused.
             std::u16string n = u"Flat";
             FORM_INFO_1W f{FORM_USER, n.data(), {0, 100}, {0, 0, 0, 100}};
             return AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&f));
         }, ERROR_INVALID_FORM_SIZE},
        {"level 2", [&] { return AddFormW(printer, 2, reinterpret_cast<LPBYTE>(&form)); }, ERROR_INVALID_LEVEL},
        {"deleting a built-in form", [&] { return DeleteFormW(printer, const_cast<LPWSTR>(u"Letter")); },
         ERROR_INVALID_PARAMETER},
        {"deleting an unknown form", [&] { return DeleteFormW(printer, const_cast<LPWSTR>(u"Napkin")); },
         ERROR_INVALID_FORM_NAME},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        SetLastError(0);
        EXPECT_FALSE(row.call());
        EXPECT_EQ(GetLastError(), row.error);
    }

    // Size and printable area are raised together, which keeps the area within the paper. The form
    // is then found by a name in different case, while the structure still carries the original
    // spelling.
    form.Size.cy = form.ImageableArea.bottom = 200000;
    ASSERT_TRUE(SetFormW(printer, const_cast<LPWSTR>(u"label 4X6"), 1, reinterpret_cast<LPBYTE>(&form)));
    // The restart comes after the change, so the height of 200000 read below proves that SetFormW
    // stored the form and did not just alter it in memory.
    machine_.stop_spooler();
    machine_.start_spooler();
    printer = open(u"Office");
    BYTE buffer[256];
    DWORD needed = 0;
    ASSERT_TRUE(GetFormW(printer, name.data(), 1, buffer, sizeof buffer, &needed)) << "user forms survive a restart";
    auto* got = reinterpret_cast<FORM_INFO_1W*>(buffer);
    EXPECT_EQ(got->Flags, static_cast<DWORD>(FORM_USER));
    EXPECT_EQ(got->Size.cy, 200000);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kPrintKey + u"\\Forms").c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Each user form is one value under the Forms key, named after the form. The data pointer is
    // null because the type is what matters here; the layout of the bytes is left open.
    EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    RegCloseKey(key);

    // The deletion is made after the restart, so it acts on a form that was loaded from the
    // registry.
    ASSERT_TRUE(DeleteFormW(printer, name.data()));
    SetLastError(0);
    EXPECT_FALSE(GetFormW(printer, name.data(), 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
    ClosePrinter(printer);
}

TEST_F(PrintersTest, LocalPortsAndMonitors)
{
    BYTE buffer[4096];
    DWORD needed = 0, count = 0;
    ASSERT_TRUE(EnumPortsW(nullptr, 2, buffer, sizeof buffer, &needed, &count));
    std::vector<std::u16string> names;
    auto* ports = reinterpret_cast<PORT_INFO_2W*>(buffer);
    for (DWORD i = 0; i < count; ++i) {
        names.emplace_back(ports[i].pPortName);
        EXPECT_EQ(std::u16string(ports[i].pMonitorName), u"Local Port");
        EXPECT_NE(ports[i].fPortType & PORT_TYPE_WRITE, 0u);
    }
    // The order is part of the expectation, since whole vectors are compared. A port added to the
    // machine or moved in its list has to be changed here too.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"LPT1:", u"LPT2:", u"USB001", u"FILE:", u"NUL:"}));

    std::u16string monitor = u"Test LM", dll = u"TSTLM.DLL";
    // The middle field, the environment, is null.
    MONITOR_INFO_2W info{monitor.data(), nullptr, dll.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    EXPECT_EQ(reg_string(kPrintKey + u"\\Monitors\\Test LM", u"Driver"), u"TSTLM.DLL");
    SetLastError(0);
    EXPECT_FALSE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
    SetLastError(0);
    // The structure is the same as before, so the level alone is refused, even though the monitor
    // already exists.
    EXPECT_FALSE(AddMonitorW(nullptr, 1, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

    ASSERT_TRUE(EnumMonitorsW(nullptr, 2, buffer, sizeof buffer, &needed, &count));
    // One is the built-in local port monitor and the other is the one just added. The fixture's
    // driver already named "Test LM", but naming a monitor does not install it.
    ASSERT_EQ(count, 2u);
    auto* monitors = reinterpret_cast<MONITOR_INFO_2W*>(buffer);
    EXPECT_EQ(std::u16string(monitors[0].pName), u"Local Port");
    EXPECT_EQ(std::u16string(monitors[1].pName), u"Test LM");
    EXPECT_EQ(std::u16string(monitors[1].pDLLName), u"TSTLM.DLL");

    SetLastError(0);
    // The monitor counts as in use through a printer. Once "Office" is deleted the removal
    // succeeds, even though "Test Driver" is still installed and still names this monitor.
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, monitor.data())) << "the office printer's driver names it";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));
    HANDLE printer = open(u"Office", PRINTER_ALL_ACCESS);
    ASSERT_TRUE(DeletePrinter(printer));
    ClosePrinter(printer);
    ASSERT_TRUE(DeleteMonitorW(nullptr, nullptr, monitor.data())) << GetLastError();
    EXPECT_FALSE(key_exists(kPrintKey + u"\\Monitors\\Test LM"));
    SetLastError(0);
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, monitor.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
}

TEST_F(PrintersTest, PrinterDataKeepsTypesAndExactLengths)
{
    HANDLE printer = open(u"Office", PRINTER_ALL_ACCESS);
    ASSERT_NE(printer, nullptr);
    // Turns a raw object into bytes, so that values of different types can be compared in one
    // table.
    auto bytes = [](const void* p, size_t n) {
        const auto* b = static_cast<const BYTE*>(p);
        return std::vector<BYTE>(b, b + n);
    };
    DWORD number = 0x12345678;
    const char16_t text[] = u"abc";
    // The literal has nine characters: "one" and its zero, "two" and its zero, and the zero the
    // compiler adds, which closes the list. That makes 18 bytes, the longest data in the table.
    const char16_t multi[] = u"one\0two\0";
    // The rows cover lengths that would expose rounding or added terminators: three bytes, which
    // is no whole number of characters, and no bytes at all.
    struct Row {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } rows[] = {
        {u"Number", REG_DWORD, bytes(&number, 4)},
        {u"Text", REG_SZ, bytes(text, sizeof text)},
        {u"List", REG_MULTI_SZ, bytes(multi, sizeof multi)},
        {u"Odd", REG_BINARY, {1, 2, 3}},
        {u"Empty", REG_BINARY, {}},
    };
    // Everything is stored before anything is read back, so a value that disturbed another one
    // would show.
    for (auto& row : rows)
        ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(row.name), row.type, row.data.data(),
                                  static_cast<DWORD>(row.data.size())),
                  static_cast<DWORD>(ERROR_SUCCESS));
    for (auto& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        DWORD type = 0, needed = 0;
        std::vector<BYTE> buffer(64, 0xEE);
        // The empty value is skipped because its size less one would wrap around. There is no
        // smaller buffer to try for it.
        if (!row.data.empty()) {
            // The printer data functions return their error code directly, so GetLastError is not
            // consulted.
            EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(row.name), &type, buffer.data(),
                                      static_cast<DWORD>(row.data.size() - 1), &needed),
                      static_cast<DWORD>(ERROR_MORE_DATA));
            EXPECT_EQ(needed, row.data.size());
        }
        ASSERT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(row.name), &type, buffer.data(), 64, &needed),
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(type, row.type);
        // Just the first needed bytes are compared. A string returned with an extra zero would
        // fail here by its length.
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + needed), row.data);
    }

    DWORD name_size = 0, data_size = 0;
    // With both buffers empty the call reports the largest sizes among the values, not those of
    // entry 0. The longest name is "Number", 7 * 2 = 14 bytes with its zero, and the longest data
    // is the 18-byte list. The two maxima come from different values.
    EXPECT_EQ(EnumPrinterDataW(printer, 0, nullptr, 0, &name_size, nullptr, nullptr, 0, &data_size),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(name_size, sizeof u"Number");
    EXPECT_EQ(data_size, sizeof multi);
    std::vector<std::u16string> seen;
    // The loop has no bound of its own: it ends on ERROR_NO_MORE_ITEMS, and the assertion leaves
    // the test on any other error, so it cannot spin on a failing call.
    for (DWORD i = 0;; ++i) {
        char16_t name[32];
        BYTE data[32];
        DWORD type = 0, got_name = 0, got_data = 0;
        // Name sizes are in bytes, not characters, so sizeof name is the right argument and the
        // result is (length + 1) * 2.
        DWORD error = EnumPrinterDataW(printer, i, name, sizeof name, &got_name, &type, data, sizeof data, &got_data);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
        seen.emplace_back(name);
        EXPECT_EQ(got_name, (seen.back().size() + 1) * 2);
    }
    // The count must equal the rows written here, so the printer must start out with no data of
    // its own. Adding a value in SetUp would break this.
    EXPECT_EQ(seen.size(), std::size(rows));

    DWORD type = 0, needed = 0;
    BYTE buffer[8];
    EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Missing"), &type, buffer, sizeof buffer, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(DeletePrinterDataW(printer, const_cast<LPWSTR>(u"Text")), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Text"), &type, buffer, sizeof buffer, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Deleting a value that is gone gives the same error as reading it.
    EXPECT_EQ(DeletePrinterDataW(printer, const_cast<LPWSTR>(u"Text")), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(reg_dword(kPrintKey + u"\\Printers\\Office\\PrinterDriverData", u"Number"), number)
        << "the values live under the printer's PrinterDriverData key";
    ClosePrinter(printer);

    // The same value is refused for writing and allowed for reading through one handle, so the
    // access check is made per operation.
    HANDLE user = open(u"Office", PRINTER_ACCESS_USE);
    EXPECT_EQ(SetPrinterDataW(user, const_cast<LPWSTR>(u"Number"), REG_DWORD, reinterpret_cast<LPBYTE>(&number), 4),
              static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << "setting needs PRINTER_ACCESS_ADMINISTER on the handle";
    EXPECT_EQ(GetPrinterDataW(user, const_cast<LPWSTR>(u"Number"), &type, buffer, sizeof buffer, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(user);
}

// Counts the "devices" announcements that reach a window of the test process.
std::atomic<int> g_devices_heard{0};

// Runs on the listener's thread while the test thread reads the count, which is why the counter is
// atomic. The lParam check must come first, because the message can carry a null pointer and the
// text view would read through it. Messages about other settings are passed on uncounted.
LRESULT CALLBACK devices_listener(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WININICHANGE && lParam &&
        std::u16string_view(reinterpret_cast<const char16_t*>(lParam)) == u"devices")
        ++g_devices_heard;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Handed to WindowThread as the function that makes the window. The window has no parent, as a
// broadcast goes to top-level windows, and it is left invisible since receiving messages does not
// require showing it.
HWND make_devices_listener()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = devices_listener;
    wc.lpszClassName = u"DevicesListener";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"DevicesListener", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

// Waits up to two seconds for the count to pass `count`.
int devices_heard_after(int count)
{
    // Returns as soon as the count moves. On timeout the result equals the count passed in, which
    // the caller's greater-than check then reports as a failure.
    for (int i = 0; i < 200 && g_devices_heard.load() <= count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_devices_heard.load();
}

TEST_F(PrintersTest, PrinterChangesAreAnnouncedToTheWindowsOfTheMachine)
{
    // The listener has to exist before the first change, or that announcement would have no window
    // to reach.
    vnx2::test::WindowThread listener(make_devices_listener);
    // The steps depend on their order: the printer "Announced" is added by the first, changed by
    // the second and deleted by the third.
    struct Step {
        const char* behaviour;
        std::function<BOOL()> change;
    } steps[] = {
        {"adding a printer", [] { return add_printer(u"Announced", u"Test Driver", u"LPT2:"); }},
        {"changing its port", [] {
             HANDLE printer = open(u"Announced", PRINTER_ALL_ACCESS);
             std::u16string port = u"FILE:";
             PRINTER_INFO_5W info{};
             std::u16string name = u"Announced";
             info.pPrinterName = name.data();
             info.pPortName = port.data();
             // The name and port strings are locals of this step and are still alive when the call
             // reads them.
             BOOL done = SetPrinterW(printer, 5, reinterpret_cast<LPBYTE>(&info), 0);
             ClosePrinter(printer);
             return done;
         }},
        {"deleting it", [] {
             HANDLE printer = open(u"Announced", PRINTER_ALL_ACCESS);
             BOOL done = DeletePrinter(printer);
             ClosePrinter(printer);
             return done;
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.behaviour);
        // The count is taken before the change, so an announcement that arrives while the call is
        // still running is counted too. Any rise is accepted, because one change may be announced
        // more than once.
        int before = g_devices_heard.load();
        ASSERT_TRUE(step.change()) << GetLastError();
        EXPECT_GT(devices_heard_after(before), before) << "WM_WININICHANGE \"devices\" arrived";
    }
    int before = g_devices_heard.load();
    HANDLE printer = open(u"Office", PRINTER_ALL_ACCESS);
    EXPECT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
    ClosePrinter(printer);
    // There is nothing to wait for when no message is expected, so a fixed 200 ms gives a wrong
    // announcement time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_devices_heard.load(), before) << "pausing changes no device";
}

TEST(PrintersAccessTest, AUserWhoIsNoAdministratorCannotAdminister)
{
    // The shared fixture cannot be used here, because its SetUp installs a driver and a printer,
    // which this user may not do. The machine is therefore bare.
    SpoolerMachine machine(MachineOptions{.administrator = false});
    // The rights are asked for when the server is opened, so a refusal is expected at that point
    // and not at a later call. The generic rights are included to check that they are translated
    // too: GENERIC_ALL asks for administration, while GENERIC_READ does not.
    struct Open {
        const char* behaviour;
        DWORD access;
        bool granted;
    } opens[] = {
        {"SERVER_ACCESS_ADMINISTER is refused", SERVER_ACCESS_ADMINISTER, false},
        {"SERVER_ALL_ACCESS is refused", SERVER_ALL_ACCESS, false},
        {"GENERIC_ALL is refused", GENERIC_ALL, false},
        {"enumerating is granted", SERVER_ACCESS_ENUMERATE, true},
        {"reading with its security is granted", READ_CONTROL | SERVER_ACCESS_ENUMERATE, true},
        {"GENERIC_READ is granted", GENERIC_READ, true},
    };
    for (const auto& row : opens) {
        SCOPED_TRACE(row.behaviour);
        HANDLE handle = nullptr;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, row.access};
        SetLastError(0);
        // The result is turned into a bool so that one comparison serves both the granted and the
        // refused rows.
        EXPECT_EQ(OpenPrinterW(nullptr, &handle, &defaults) != FALSE, row.granted);
        if (row.granted)
            ClosePrinter(handle);
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    // Without stated defaults the open must succeed for this user. The AddForm call below needs a
    // valid handle, so that its refusal is about rights and not about the handle.
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr)) << "the server opens to enumerate";

    // The driver "Any" is not installed on this machine. Each call must still answer
    // ERROR_ACCESS_DENIED, which means the rights are checked before the names and files are
    // looked at.
    std::u16string name = u"Mine", driver = u"Any", port = u"LPT1:", monitor = u"M", dll = u"M.DLL";
    PRINTER_INFO_2W printer{};
    printer.pPrinterName = name.data();
    printer.pDriverName = driver.data();
    printer.pPortName = port.data();
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driver.data();
    info.pDriverPath = info.pDataFile = info.pConfigFile = dll.data();
    MONITOR_INFO_2W mon{monitor.data(), nullptr, dll.data()};
    std::u16string form_name = u"Card";
    FORM_INFO_1W form{FORM_USER, form_name.data(), {1000, 1000}, {0, 0, 1000, 1000}};
    // Each of the four calls changes the machine, and each is expected to be refused in the same
    // way. AddPrinter returns a handle, so it is compared with null to fit the common type.
    struct Row {
        const char* behaviour;
        std::function<BOOL()> call;
    } rows[] = {
        {"AddPrinter", [&] { return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer)) != nullptr; }},
        {"AddPrinterDriver", [&] { return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)); }},
        {"AddMonitor", [&] { return AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mon)); }},
        {"AddForm", [&] { return AddFormW(server, 1, reinterpret_cast<LPBYTE>(&form)); }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        SetLastError(0);
        EXPECT_FALSE(row.call());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    DWORD needed = 0, count = 0;
    // A null buffer normally fails for lack of room, and that counts as permitted here. An access
    // error would make both halves false.
    EXPECT_TRUE(EnumFormsW(server, 1, nullptr, 0, &needed, &count) || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        << "reading is open to everyone";
    ClosePrinter(server);
}

}  // namespace
