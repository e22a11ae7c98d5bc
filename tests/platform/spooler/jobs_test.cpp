// Jobs: documents spooled with WritePrinter, the queue as EnumJobs/GetJob
// show it, SetJob, despooling through the monitors to the capture device,
// a spooler that is killed and started again, and change notifications.
#include "spooler_fixture.h"

#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using vnx2::test::SpoolerMachine;

// Both helpers that write printers and the one that registers the language monitor build their
// paths from this root under HKEY_LOCAL_MACHINE, so the three have to agree on it.
constexpr const char16_t* kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";
constexpr DWORD kPaused = 0x1;             // PRINTER_STATUS_PAUSED
constexpr DWORD kKeepPrintedJobs = 0x100;  // PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS

void set_string(HKEY key, const char16_t* name, const std::u16string& value)
{
    // REG_SZ sizes are in bytes and include the terminating null. "LPT1:" has 5 characters, so (5
    // + 1) * 2 = 12 bytes are stored.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
}

void set_dword(HKEY key, const char16_t* name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// A printer's key as Windows keeps it.
void add_printer(const std::u16string& name, const std::u16string& port, DWORD attributes = 0, DWORD status = 0,
                 const std::u16string& driver = u"Jobs Test Driver")
{
    // A fatal assertion leaves just this helper, which is why it returns void. The calling test
    // goes on after a failure here, and it is the failure record that makes it red.
    HKEY key = nullptr;
    std::u16string path = std::u16string(kPrintKey) + u"\\Printers\\" + name;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    set_string(key, u"Name", name);
    // The port name is stored with its colon where it has one, such as "LPT1:". The device
    // directory in capture_path has none.
    set_string(key, u"Port", port);
    set_string(key, u"Printer Driver", driver);
    set_dword(key, u"Attributes", attributes);
    set_dword(key, u"Status", status);
    RegCloseKey(key);
}

// Changes the Status value in the registry and nothing else, so it works on a running spooler as
// well as on one that is stopped. The key is opened, not created, so add_printer has to come
// first.
void set_printer_status(const std::u16string& name, DWORD status)
{
    HKEY key = nullptr;
    std::u16string path = std::u16string(kPrintKey) + u"\\Printers\\" + name;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    set_dword(key, u"Status", status);
    RegCloseKey(key);
}

// The test language monitor as the driver's "Monitor".
void install_language_monitor(SpoolerMachine& machine, const std::u16string& driver)
{
    // Three things are tied together by name: the DLL in system32, the monitor key whose Driver
    // value names that DLL, and the driver key whose Monitor value names the monitor key. A
    // printer gets the monitor by being added with the same driver name.
    machine.install_binary("JOBSLM.DLL", u"C:\\WINDOWS\\system32\\JOBSLM.DLL");
    HKEY key = nullptr;
    std::u16string monitor = std::u16string(kPrintKey) + u"\\Monitors\\Jobs Test LM";
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, monitor.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    set_string(key, u"Driver", u"JOBSLM.DLL");
    RegCloseKey(key);
    // This `driver` has to equal the one given to add_printer. With add_printer's default of "Jobs
    // Test Driver" the printer would not refer to this key at all.
    std::u16string path = std::u16string(kPrintKey) + u"\\Environments\\Windows NT x86\\Drivers\\Version-3\\" + driver;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    set_string(key, u"Monitor", u"Jobs Test LM");
    RegCloseKey(key);
}

// A failed open is recorded with EXPECT, so the test goes on and gets the handle as the call left
// it, null at first. The caller owns the handle and closes it with ClosePrinter.
HANDLE open_printer(const std::u16string& name, DWORD access = PRINTER_ACCESS_USE)
{
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, &defaults)) << GetLastError();
    return printer;
}

// Returns the job id, or 0 when the spooler refuses. The document stays open on the handle until
// EndDocPrinter or AbortPrinter, and tests that need a half-spooled job leave it so on purpose.
DWORD start_doc(HANDLE printer, const std::u16string& document, const char16_t* output = nullptr)
{
    DOC_INFO_1W doc{const_cast<LPWSTR>(document.c_str()), const_cast<LPWSTR>(output), const_cast<LPWSTR>(u"RAW")};
    return StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
}

// The same size and seed give the same bytes on each run, so a mismatch can be reproduced, while
// different seeds keep documents apart. The arithmetic is on unsigned 32-bit values, where
// wrapping is well defined.
std::vector<uint8_t> pattern(size_t size, unsigned seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 of the state become the byte, since the low bits of such a generator
        // repeat after short periods.
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// Writes a whole document in pieces of `piece` bytes, one page.
DWORD print_document(HANDLE printer, const std::u16string& name, const std::vector<uint8_t>& bytes, size_t piece = 4096)
{
    DWORD job = start_doc(printer, name);
    EXPECT_NE(job, 0u) << GetLastError();
    EXPECT_TRUE(StartPagePrinter(printer));
    // The last piece is whatever remains: 10000 bytes at the default 4096 go out as 4096, 4096 and
    // 1808. An empty document makes no WritePrinter call but still has its page. `piece` has to be
    // above zero or `at` would never advance.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        DWORD n = static_cast<DWORD>(std::min(piece, bytes.size() - at)), written = 0;
        EXPECT_TRUE(WritePrinter(printer, const_cast<uint8_t*>(bytes.data() + at), n, &written));
        EXPECT_EQ(written, n);
    }
    EXPECT_TRUE(EndPagePrinter(printer));
    EXPECT_TRUE(EndDocPrinter(printer));
    return job;
}

// `device` is the port without its colon. Job 7 on LPT1 is looked for at
// <root>/devices/LPT1/capture/job-7.bin on the host, so a test can tell by job id which document
// reached the device.
std::string capture_path(const SpoolerMachine& machine, const std::string& device, DWORD job)
{
    return machine.root() + "/devices/" + device + "/capture/job-" + std::to_string(job) + ".bin";
}

// False means the file could not be opened, and `out` is then left as it was. An empty file gives
// true and an empty vector, which the empty-document case depends on.
bool read_host_file(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The bytes the device captured for a job, once it has them all.
bool wait_for_capture(const std::string& path, std::vector<uint8_t>& out, int milliseconds = 10000)
{
    // The first successful open ends the wait; the length is not looked at, so a capture of zero
    // bytes counts too. The limit adds up the sleeps alone, so 10000 means up to 1000 tries and a
    // little more than ten seconds of real time.
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (read_host_file(path, out))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool exists(const std::string& path)
{
    // Any failure of stat counts as absent, so a wrong path also gives false. Tests that expect no
    // capture use the same capture_path that finds one elsewhere.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Asks for the size first, then fetches level 2 records for up to 100 jobs. The strings in the
// returned records point into `storage`, so the caller keeps it alive and unchanged while reading
// them. An empty result stands for an empty queue and for a failed second call alike.
std::vector<JOB_INFO_2W> enum_jobs(HANDLE printer, std::vector<uint8_t>& storage)
{
    DWORD needed = 0, returned = 0;
    EnumJobsW(printer, 0, 100, 2, nullptr, 0, &needed, &returned);
    // The extra byte keeps data() from being null when the queue is empty and `needed` is 0.
    storage.assign(needed + 1, 0);
    if (!EnumJobsW(printer, 0, 100, 2, storage.data(), needed, &needed, &returned))
        return {};
    auto* jobs = reinterpret_cast<JOB_INFO_2W*>(storage.data());
    // Copies the fixed records alone; pDocument, pPrinterName and the other pointers still lead
    // into `storage`.
    return std::vector<JOB_INFO_2W>(jobs, jobs + returned);
}

// Waits until the printer's queue has `count` jobs.
bool wait_for_queue(HANDLE printer, size_t count, int milliseconds = 10000)
{
    std::vector<uint8_t> storage;
    for (int waited = 0; waited < milliseconds; waited += 10) {
        // The count has to match exactly, and a match returns at once. Waiting for 0 is how tests
        // see that a job was finished and removed.
        if (enum_jobs(printer, storage).size() == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// 0xFFFFFFFF means that GetJob failed, which the tests read as the job having left the queue. That
// value has every status bit set, so a test of one bit also passes for a job that is gone unless
// the value is compared first.
DWORD job_status(HANDLE printer, DWORD job)
{
    std::vector<uint8_t> storage(4096);
    DWORD needed = 0;
    if (!GetJobW(printer, job, 1, storage.data(), static_cast<DWORD>(storage.size()), &needed))
        return 0xFFFFFFFFu;
    return reinterpret_cast<JOB_INFO_1W*>(storage.data())->Status;
}

// --- Spooling and despooling ---------------------------------------------

struct PieceCase {
    const char* behaviour;
    // The name stored in the printer's Port value, with the colon where the port has one.
    std::u16string port;
    // The device's directory name for capture_path: "LPT1" for the port "LPT1:", but "USB001" in
    // both places.
    std::string device;
    size_t size;
    size_t piece;
};

// Leaves a document half written and looks at whether its job is already printing. The document is
// finished only afterwards, and both kinds of printer then have to deliver the same 12000 bytes.
TEST(JobsTest, AJobPrintsWhileSpoolingUnlessThePrinterWaitsForTheWholeJob)
{
    struct Case {
        const char* behaviour;
        DWORD attributes;
        bool prints_while_spooling;
    };
    const Case cases[] = {
        {"without PRINTER_ATTRIBUTE_QUEUED the job prints as it is written", 0, true},
        {"with PRINTER_ATTRIBUTE_QUEUED it waits for its last byte", PRINTER_ATTRIBUTE_QUEUED, false},
    };
    SpoolerMachine machine;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Both cases share one machine, so the digit gives each its own printer key: "Spooling
        // printer 0" and "Spooling printer 1".
        std::u16string name = u"Spooling printer " + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        add_printer(name, u"LPT2:", c.attributes);
        HANDLE printer = open_printer(name);
        DWORD job = start_doc(printer, u"growing");
        ASSERT_NE(job, 0u);
        std::vector<uint8_t> first = pattern(5000, 1), second = pattern(7000, 2);
        DWORD written = 0;
        ASSERT_TRUE(WritePrinter(printer, first.data(), static_cast<DWORD>(first.size()), &written));
        bool printing = false;
        // A job that prints while spooling ends this loop early. For the queued printer the full
        // half second has to pass, since that nothing starts can only be seen by waiting.
        for (int waited = 0; waited < 500 && !printing; waited += 10) {
            DWORD status = job_status(printer, job);
            // The missing-job value is ruled out first because it has the PRINTING bit set as
            // well.
            printing = status != 0xFFFFFFFFu && (status & JOB_STATUS_PRINTING);
            if (!printing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(printing, c.prints_while_spooling);
        // EndDocPrinter has not been called yet, so the job still counts as spooling, whether or
        // not it is printing at the same time.
        EXPECT_TRUE(job_status(printer, job) & JOB_STATUS_SPOOLING);
        ASSERT_TRUE(WritePrinter(printer, second.data(), static_cast<DWORD>(second.size()), &written));
        ASSERT_TRUE(EndDocPrinter(printer));
        // 5000 bytes of one pattern followed by 7000 of another. A lost, repeated or swapped piece
        // at the seam would show in the comparison.
        std::vector<uint8_t> captured, all = first;
        all.insert(all.end(), second.begin(), second.end());
        ASSERT_TRUE(wait_for_capture(capture_path(machine, "LPT2", job), captured));
        EXPECT_EQ(captured, all) << "every byte once, in order";
        ClosePrinter(printer);
    }
}

// Varies how a document is cut up on the way in. 200003 bytes in pieces of 4093 make 48 full
// writes and one of 3539; 300001 in pieces of 70001 make 4 full writes and one of 19997. The sizes
// are chosen so that the larger cases end on a short piece.
TEST(JobsTest, WritePrinterPiecesReachTheDeviceByteForByte)
{
    const PieceCase cases[] = {
        {"one-byte pieces on LPT1:", u"LPT1:", "LPT1", 3001, 1},
        {"odd pieces on LPT2:", u"LPT2:", "LPT2", 200003, 4093},
        {"pieces larger than the despooler's reads on USB001", u"USB001", "USB001", 300001, 70001},
        {"an empty document on LPT1:", u"LPT1:", "LPT1", 0, 1},
    };
    SpoolerMachine machine;
    unsigned seed = 0;
    for (const auto& c : cases) {
        std::u16string name = u"Piece printer " + c.port;
        add_printer(name, c.port);
        HANDLE printer = open_printer(name);
        // A new seed per case makes each document's content its own, so a capture of another
        // case's job would not match.
        auto bytes = pattern(c.size, ++seed);
        DWORD job = print_document(printer, u"pieces", bytes, c.piece);
        std::vector<uint8_t> captured;
        ASSERT_TRUE(wait_for_capture(capture_path(machine, c.device, job), captured)) << c.behaviour;
        EXPECT_EQ(captured, bytes) << c.behaviour;
        // The capture can appear before the job is removed, so the queue is polled and not read
        // once. These printers do not have the attribute that keeps printed jobs.
        EXPECT_TRUE(wait_for_queue(printer, 0)) << c.behaviour << ": a printed job leaves the queue";
        ClosePrinter(printer);
    }
}

// The same printer on FILE: is used with and without an output file in DOC_INFO, which decides
// where the bytes go. NUL: leaves no capture to wait for, so the emptied queue is the only sign
// that its job was taken.
TEST(JobsTest, FileAndNulPortsTakeTheirJobs)
{
    SpoolerMachine machine;
    add_printer(u"File printer", u"FILE:");
    add_printer(u"Nul printer", u"NUL:");
    HANDLE file = open_printer(u"File printer");
    auto bytes = pattern(12345, 7);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"to a file"), const_cast<LPWSTR>(u"C:\\out.prn"), const_cast<LPWSTR>(u"RAW")};
    DWORD job = StartDocPrinterW(file, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written));
    ASSERT_TRUE(EndDocPrinter(file));
    // The output file is read once, without polling, so the job has to have left the queue before
    // it is opened.
    ASSERT_TRUE(wait_for_queue(file, 0));
    std::vector<uint8_t> out;
    // host_path turns the Windows path into the host's, because read_host_file opens files with
    // the host's own streams.
    ASSERT_TRUE(read_host_file(machine.host_path(u"C:\\out.prn"), out)) << "FILE: writes the document's output file";
    EXPECT_EQ(out, bytes);

    // print_document passes a null output name, so this job is looked for in the FILE device's
    // capture directory under its job id.
    DWORD second = print_document(file, u"no output file", bytes);
    std::vector<uint8_t> captured;
    ASSERT_TRUE(wait_for_capture(capture_path(machine, "FILE", second), captured)) << "FILE: without one writes a file per job";
    EXPECT_EQ(captured, bytes);

    HANDLE nul = open_printer(u"Nul printer");
    print_document(nul, u"into nothing", bytes);
    EXPECT_TRUE(wait_for_queue(nul, 0)) << "NUL: takes the job and keeps nothing";
    ClosePrinter(file);
    ClosePrinter(nul);
}

// The test monitor leaves its mark on the data, which shows that the bytes passed through it and
// did not go straight to the port.
TEST(JobsTest, LanguageMonitorStandsBetweenSpoolerAndPort)
{
    SpoolerMachine machine;
    install_language_monitor(machine, u"LM Driver");
    add_printer(u"LM printer", u"LPT1:", 0, 0, u"LM Driver");
    HANDLE printer = open_printer(u"LM printer");
    auto bytes = pattern(5000, 3);
    // 5000 bytes in pieces of 777 are 6 full writes and one of 338. Seven writes with a single
    // "LM:" in the capture show that the prefix belongs to the job and not to a write.
    DWORD job = print_document(printer, u"through the language monitor", bytes, 777);
    std::vector<uint8_t> captured;
    ASSERT_TRUE(wait_for_capture(capture_path(machine, "LPT1", job), captured));
    std::vector<uint8_t> expected{'L', 'M', ':'};
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(captured, expected) << "the language monitor's own bytes come first, then the job's";

    // A value the spooler does not hold is the language monitor's to answer.
    std::vector<uint8_t> data(256);
    DWORD type = 0, needed = 0;
    ASSERT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"GetStatus"), &type, data.data(), static_cast<DWORD>(data.size()), &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    // Read up to its null terminator. The answer repeats the value name that was asked for, so it
    // shows that the name reached the monitor.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data())), u"answer:GetStatus");
    ClosePrinter(printer);
}

// Holds a job at its port with a named event, kills the spooler there, and expects the job to
// print from the start after the restart. The order matters: event, job, PRINTING seen, stop,
// event closed, start.
TEST(JobsTest, AJobCutOffWhilePrintingStartsAgainAfterARestart)
{
    SpoolerMachine machine;
    install_language_monitor(machine, u"LM Driver");
    add_printer(u"Cut off", u"LPT1:", 0, 0, u"LM Driver");
    // Manual reset and not signaled at first. The name ends in the printer's name, which ties the
    // hold to this printer, and the event has to exist before the job is printed. It is never set
    // here.
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, u"jobs-test-hold-Cut off");
    HANDLE printer = open_printer(u"Cut off");
    auto bytes = pattern(4000, 11);
    DWORD job = print_document(printer, u"cut off", bytes);
    // Waits up to ten seconds for the job to be on its way to the port. Stopping the spooler
    // sooner would test a job that was merely queued.
    for (int i = 0; i < 1000 && !(job_status(printer, job) & JOB_STATUS_PRINTING); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(job_status(printer, job) & JOB_STATUS_PRINTING, static_cast<DWORD>(JOB_STATUS_PRINTING));
    machine.stop_spooler();
    // The test gives up its event between stop and start, so that the restarted spooler does not
    // find the hold again and the job can run through.
    CloseHandle(hold);
    // The interrupted attempt has left no capture file, so the one awaited below can come only
    // from the second attempt.
    EXPECT_FALSE(exists(capture_path(machine, "LPT1", job)));
    machine.start_spooler();
    ClosePrinter(printer);
    // The old handle was opened with the spooler that was stopped, so the queue is read through a
    // new one.
    printer = open_printer(u"Cut off");
    std::vector<uint8_t> captured;
    ASSERT_TRUE(wait_for_capture(capture_path(machine, "LPT1", job), captured)) << "the job prints after the restart";
    // One prefix and then all 4000 bytes. A job resumed in the middle would lack its beginning,
    // and one appended to the first attempt would have a second prefix.
    std::vector<uint8_t> expected{'L', 'M', ':'};
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(captured, expected) << "whole, from its beginning";
    EXPECT_TRUE(wait_for_queue(printer, 0));
    ClosePrinter(printer);
}

// Both printers use the same language monitor but different ports, and the hold event names just
// one of them. The free printer's job has to finish while the other is still stuck.
TEST(JobsTest, TwoPrintersPrintInParallel)
{
    SpoolerMachine machine;
    install_language_monitor(machine, u"LM Driver");
    add_printer(u"Held", u"LPT1:", 0, 0, u"LM Driver");
    add_printer(u"Free", u"LPT2:", 0, 0, u"LM Driver");
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, u"jobs-test-hold-Held");
    HANDLE held = open_printer(u"Held");
    HANDLE free_printer = open_printer(u"Free");
    auto bytes = pattern(1000, 9);
    DWORD held_job = print_document(held, u"held", bytes);
    DWORD free_job = print_document(free_printer, u"free", bytes);
    std::vector<uint8_t> captured;
    EXPECT_TRUE(wait_for_capture(capture_path(machine, "LPT2", free_job), captured))
        << "one printer's job prints while another printer's job is held at its port";
    // Checked after the free job's capture has arrived and before SetEvent, so the two jobs really
    // overlapped.
    EXPECT_FALSE(exists(capture_path(machine, "LPT1", held_job)));
    EXPECT_EQ(job_status(held, held_job) & JOB_STATUS_PRINTING, static_cast<DWORD>(JOB_STATUS_PRINTING));
    // The event is manual reset and stays signaled, so it does not matter whether the monitor is
    // waiting at this moment or looks later.
    SetEvent(hold);
    EXPECT_TRUE(wait_for_capture(capture_path(machine, "LPT1", held_job), captured));
    CloseHandle(hold);
    ClosePrinter(held);
    ClosePrinter(free_printer);
}

// --- The queue -------------------------------------------------------------

TEST(JobsTest, EnumJobsShowsStatusPagesSizesAndPositions)
{
    SpoolerMachine machine;
    // A paused printer keeps the finished second job in the queue, so the positions, sizes and
    // counts below stand still.
    add_printer(u"Queue", u"LPT1:", 0, kPaused);
    HANDLE printer = open_printer(u"Queue");
    auto bytes = pattern(1000, 1);
    DWORD first = start_doc(printer, u"first");
    ASSERT_NE(first, 0u);
    // Two pages of 500 bytes give the 2 pages and 1000 bytes expected below. The document is left
    // open so that the job still shows as spooling.
    for (int page = 0; page < 2; ++page) {
        DWORD written = 0;
        ASSERT_TRUE(StartPagePrinter(printer));
        ASSERT_TRUE(WritePrinter(printer, bytes.data(), 500, &written));
        ASSERT_TRUE(EndPagePrinter(printer));
    }
    // A handle carries one document at a time, and `printer` still has the first one open, so the
    // second job needs its own handle.
    HANDLE other = open_printer(u"Queue");
    DWORD second = print_document(other, u"second", bytes);
    EXPECT_GT(second, first) << "job ids increase";

    DWORD needed = 0, returned = 0;
    EXPECT_FALSE(EnumJobsW(printer, 0, 10, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Greater and not equal, because the strings of both jobs take room beyond the two fixed
    // records.
    EXPECT_GT(needed, 2 * sizeof(JOB_INFO_1W));
    std::vector<uint8_t> buffer(needed);
    // The size from the first call is exact: one byte less is refused, and the same number is
    // accepted in the call after it.
    EXPECT_FALSE(EnumJobsW(printer, 0, 10, 1, buffer.data(), needed - 1, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << "one byte short is too small";
    ASSERT_TRUE(EnumJobsW(printer, 0, 10, 1, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 2u);
    auto* level1 = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
        auto* strings = reinterpret_cast<uint8_t*>(level1[i].pDocument);
        // With two records the strings may start at 2 * sizeof(JOB_INFO_1W) at the earliest and
        // have to begin before `needed`. A pointer into the records or outside the buffer fails.
        EXPECT_TRUE(strings >= buffer.data() + 2 * sizeof(JOB_INFO_1W) && strings < buffer.data() + needed)
            << "strings are packed after the fixed records";
    }

    std::vector<uint8_t> storage;
    auto jobs = enum_jobs(printer, storage);
    ASSERT_EQ(jobs.size(), 2u);
    struct Row {
        const char* behaviour;
        // A reference into `jobs`, whose strings in turn lie in `storage`. Both have to stay
        // untouched until the rows have been checked.
        const JOB_INFO_2W& job;
        // Positions count from 1. The second job's expected status is 0, since the pause belongs
        // to the printer and does not show in the job's own status.
        DWORD id, status, position, pages, size;
        std::u16string document;
    } rows[] = {
        {"a job still spooling", jobs[0], first, JOB_STATUS_SPOOLING, 1, 2, 1000, u"first"},
        {"a spooled job waiting on a paused printer", jobs[1], second, 0, 2, 1, 1000, u"second"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.job.JobId, r.id) << r.behaviour;
        EXPECT_EQ(r.job.Status, r.status) << r.behaviour;
        EXPECT_EQ(r.job.Position, r.position) << r.behaviour;
        EXPECT_EQ(r.job.TotalPages, r.pages) << r.behaviour;
        EXPECT_EQ(r.job.Size, r.size) << r.behaviour;
        EXPECT_EQ(std::u16string(r.job.pDocument), r.document) << r.behaviour;
        EXPECT_EQ(std::u16string(r.job.pPrinterName), u"Queue") << r.behaviour;
        EXPECT_EQ(std::u16string(r.job.pMachineName), u"\\\\TESTPC") << r.behaviour;
        EXPECT_EQ(std::u16string(r.job.pDatatype), u"RAW") << r.behaviour;
        EXPECT_NE(r.job.pUserName, nullptr) << r.behaviour;
        EXPECT_EQ(r.job.Priority, 1u) << r.behaviour;
        EXPECT_GE(r.job.Submitted.wYear, 2000) << r.behaviour;
    }

    // FirstJob counts from 0, unlike Position: 1 skips the first job and leaves the second. The
    // buffer was sized for both jobs, so it is large enough for one.
    ASSERT_TRUE(EnumJobsW(printer, 1, 10, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &returned));
    EXPECT_EQ(returned, 1u) << "FirstJob counts from the queue's start";
    EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(buffer.data())->JobId, second);
    ASSERT_TRUE(EnumJobsW(printer, 5, 10, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &returned));
    EXPECT_EQ(returned, 0u) << "past the end: no jobs, no error";

    EXPECT_FALSE(GetJobW(printer, second + 100, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "an unknown job id";
    EXPECT_FALSE(GetJobW(printer, second, 3, buffer.data(), static_cast<DWORD>(buffer.size()), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    // Closes the first document, which was kept open through all the checks above.
    EXPECT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);
    ClosePrinter(other);
}

// Jobs are reordered, paused and cancelled while the printer is paused, and then it is let go to
// see what prints. Printed jobs are kept, because the later steps need `c` in the queue to read
// its PRINTED status and to restart it.
TEST(JobsTest, SetJobControlsAJob)
{
    SpoolerMachine machine;
    add_printer(u"Control", u"LPT1:", kKeepPrintedJobs, kPaused);
    HANDLE printer = open_printer(u"Control");
    auto bytes = pattern(2000, 5);
    DWORD a = print_document(printer, u"a", bytes);
    DWORD b = print_document(printer, u"b", bytes);
    DWORD c = print_document(printer, u"c", bytes);

    // Level 1: a new place in the queue.
    std::vector<uint8_t> info(4096);
    DWORD needed = 0;
    // SetJob at level 1 takes a whole record, so the current one is read first and Position alone
    // is changed before it is handed back.
    ASSERT_TRUE(GetJobW(printer, c, 1, info.data(), static_cast<DWORD>(info.size()), &needed));
    reinterpret_cast<JOB_INFO_1W*>(info.data())->Position = 1;
    ASSERT_TRUE(SetJobW(printer, c, 1, info.data(), 0));
    std::vector<uint8_t> storage;
    auto jobs = enum_jobs(printer, storage);
    ASSERT_EQ(jobs.size(), 3u);
    // The others keep their order and move down: a, b, c becomes c, a, b.
    EXPECT_EQ(jobs[0].JobId, c) << "a job moved to position 1 comes first";
    EXPECT_EQ(jobs[1].JobId, a);
    EXPECT_EQ(jobs[2].JobId, b);

    ASSERT_TRUE(SetJobW(printer, a, 0, nullptr, JOB_CONTROL_PAUSE));
    EXPECT_EQ(job_status(printer, a), static_cast<DWORD>(JOB_STATUS_PAUSED));
    ASSERT_TRUE(SetJobW(printer, b, 0, nullptr, JOB_CONTROL_CANCEL));
    EXPECT_EQ(job_status(printer, b), 0xFFFFFFFFu) << "a cancelled job leaves the queue";
    // Released only after the pause and the cancel. Earlier, `a` or `b` could have started
    // printing before the commands arrived.
    set_printer_status(u"Control", 0);

    std::vector<uint8_t> captured;
    ASSERT_TRUE(wait_for_capture(capture_path(machine, "LPT1", c), captured));
    // The capture can be there before the job is marked as printed, so the status gets up to five
    // seconds more.
    for (int i = 0; i < 500 && !(job_status(printer, c) & JOB_STATUS_PRINTED); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The whole status is compared, so bits left over from printing, such as PRINTING, would fail
    // here.
    EXPECT_EQ(job_status(printer, c), static_cast<DWORD>(JOB_STATUS_PRINTED)) << "a kept printed job says it was printed";
    // Gives the spooler time to start a job it should leave alone; right after `c` a missing
    // capture would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(exists(capture_path(machine, "LPT1", a))) << "a paused job waits";
    EXPECT_FALSE(exists(capture_path(machine, "LPT1", b))) << "a cancelled job never prints";

    ASSERT_TRUE(SetJobW(printer, a, 0, nullptr, JOB_CONTROL_RESUME));
    EXPECT_TRUE(wait_for_capture(capture_path(machine, "LPT1", a), captured)) << "a resumed job prints";

    ::remove(capture_path(machine, "LPT1", c).c_str());
    // The first capture has been deleted just before, so the file found next has to come from the
    // restarted job.
    ASSERT_TRUE(SetJobW(printer, c, 0, nullptr, JOB_CONTROL_RESTART));
    ASSERT_TRUE(wait_for_capture(capture_path(machine, "LPT1", c), captured)) << "a restarted job prints again";
    EXPECT_EQ(captured, bytes);

    struct Bad {
        const char* behaviour;
        // These commands have to fail without touching the jobs: `a` and `c` are real ids, and c +
        // 100 lies beyond the ids handed out here.
        DWORD job, level, command, error;
    } bad[] = {
        {"an unknown job", c + 100, 0, JOB_CONTROL_PAUSE, ERROR_INVALID_PARAMETER},
        {"an unknown command", a, 0, 99, ERROR_INVALID_PARAMETER},
        {"an unknown level", a, 7, 0, ERROR_INVALID_LEVEL},
    };
    for (const auto& r : bad) {
        EXPECT_FALSE(SetJobW(printer, r.job, r.level, info.data(), r.command)) << r.behaviour;
        EXPECT_EQ(GetLastError(), r.error) << r.behaviour;
    }
    ASSERT_TRUE(SetJobW(printer, c, 0, nullptr, JOB_CONTROL_DELETE));
    // A job still with its port says DELETING until the port lets it go.
    DWORD status = job_status(printer, c);
    // The status is read again after each sleep, so the body sees a value from a job that still
    // exists, and that value has to carry DELETING. The loop ends as soon as the job is gone, or
    // after about ten seconds.
    for (int i = 0; i < 1000 && status != 0xFFFFFFFFu; ++i, status = job_status(printer, c)) {
        EXPECT_TRUE(status & JOB_STATUS_DELETING) << status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, 0xFFFFFFFFu) << "a deleted job is gone";
    ClosePrinter(printer);
}

// Each refused call is checked for its result and its exact error code. The rows run in order on
// one printer handle with no document open, which the two NO_STARTDOC rows depend on.
TEST(JobsTest, DocumentCallsRefuseWhatWindowsRefuses)
{
    SpoolerMachine machine;
    add_printer(u"Strict", u"LPT1:", 0, kPaused);
    HANDLE printer = open_printer(u"Strict");
    HANDLE server = nullptr;
    // A null name opens the print server itself and not a printer: a valid handle, but one that
    // cannot take a document.
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    char data[16] = {};
    // `written` starts at 5 so that the check for 0 after the loop proves that the refused
    // WritePrinter set it.
    DWORD written = 5, needed = 0, returned = 0;
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
    DOC_INFO_1W bad_type{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"NO SUCH TYPE")};
    struct Row {
        const char* behaviour;
        // The calls differ in their arguments and return types, so each is wrapped to give a BOOL.
        // The StartDocPrinter rows turn the job id into "not 0", which makes false mean refusal
        // throughout.
        std::function<BOOL()> call;
        DWORD error;
    } rows[] = {
        {"WritePrinter before StartDocPrinter", [&] { return WritePrinter(printer, data, 16, &written); }, ERROR_SPL_NO_STARTDOC},
        {"EndDocPrinter before StartDocPrinter", [&] { return EndDocPrinter(printer); }, ERROR_SPL_NO_STARTDOC},
        {"StartDocPrinter at level 3",
         [&] { return BOOL(StartDocPrinterW(printer, 3, reinterpret_cast<LPBYTE>(&doc)) != 0); }, ERROR_INVALID_LEVEL},
        {"StartDocPrinter without DOC_INFO", [&] { return BOOL(StartDocPrinterW(printer, 1, nullptr) != 0); },
         ERROR_INVALID_PARAMETER},
        {"StartDocPrinter with an unknown data type",
         [&] { return BOOL(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&bad_type)) != 0); }, ERROR_INVALID_DATATYPE},
        {"StartDocPrinter on a null handle",
         [&] { return BOOL(StartDocPrinterW(nullptr, 1, reinterpret_cast<LPBYTE>(&doc)) != 0); }, ERROR_INVALID_HANDLE},
        {"StartDocPrinter on the print server's handle",
         [&] { return BOOL(StartDocPrinterW(server, 1, reinterpret_cast<LPBYTE>(&doc)) != 0); }, ERROR_INVALID_HANDLE},
        {"EnumJobs on a handle that is no printer's",
         [&] { return EnumJobsW(reinterpret_cast<HANDLE>(0x7777), 0, 1, 1, nullptr, 0, &needed, &returned); },
         ERROR_INVALID_HANDLE},
        {"EnumJobs at level 3", [&] { return EnumJobsW(printer, 0, 1, 3, nullptr, 0, &needed, &returned); }, ERROR_INVALID_LEVEL},
    };
    for (const auto& r : rows) {
        // Clears the error first, so that a call which fails without setting one cannot pass on
        // the code of the row before.
        SetLastError(0);
        EXPECT_FALSE(r.call()) << r.behaviour;
        EXPECT_EQ(GetLastError(), r.error) << r.behaviour;
    }
    EXPECT_EQ(written, 0u) << "a refused WritePrinter wrote nothing";

    // Shows that the same handle and DOC_INFO are accepted once the arguments are right, so the
    // refusals above were not caused by the setup.
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    EXPECT_EQ(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u) << "one document at a time on a handle";
    EXPECT_TRUE(AbortPrinter(printer));
    ClosePrinter(printer);
    ClosePrinter(server);
}

// Checks the job and its two files on both sides of AbortPrinter. The paused printer makes sure
// that the files vanish because of the abort and not because the job was printed.
TEST(JobsTest, AbortPrinterDeletesTheJobAndItsSpoolFile)
{
    SpoolerMachine machine;
    add_printer(u"Abort", u"LPT1:", 0, kPaused);
    HANDLE printer = open_printer(u"Abort");
    DOC_INFO_2W doc{const_cast<LPWSTR>(u"aborted"), nullptr, const_cast<LPWSTR>(u"RAW"), 0, 0};
    DWORD job = StartDocPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u);
    char name[32];
    // Pads the id to five digits, so job 7 gives "00007.SPL" and "00007.SHD". The next line takes
    // exactly those five characters and widens them to char16_t.
    std::snprintf(name, sizeof name, "%05u", job);
    std::u16string spool = u"C:\\WINDOWS\\system32\\spool\\PRINTERS\\" + std::u16string(name, name + 5);
    // Both files are expected right after StartDocPrinter, before a single byte has been written.
    EXPECT_NE(GetFileAttributesW((spool + u".SPL").c_str()), INVALID_FILE_ATTRIBUTES) << "the spool file is named by the job id";
    EXPECT_NE(GetFileAttributesW((spool + u".SHD").c_str()), INVALID_FILE_ATTRIBUTES) << "and so is its shadow file";
    char data[100] = {};
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(printer, data, sizeof data, &written));
    ASSERT_TRUE(AbortPrinter(printer));
    EXPECT_EQ(job_status(printer, job), 0xFFFFFFFFu) << "the job is gone";
    EXPECT_EQ(GetFileAttributesW((spool + u".SPL").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((spool + u".SHD").c_str()), INVALID_FILE_ATTRIBUTES);
    // The handle itself is still valid; it just has no document any more, so writing fails as it
    // does before StartDocPrinter.
    EXPECT_FALSE(WritePrinter(printer, data, sizeof data, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC)) << "no document after AbortPrinter";
    EXPECT_FALSE(AbortPrinter(printer));
    ClosePrinter(printer);
}

// A separate process opens the job, because the spooler has to notice the death of a client, and
// the test's own process has to live on to look at the queue.
TEST(JobsTest, AClientKilledInTheMiddleOfAJobLeavesNoJob)
{
    SpoolerMachine machine;
    add_printer(u"Orphans", u"LPT1:");
    machine.install_binary("JOBCHILD.EXE", u"C:\\jobchild.exe");
    // Created before the child starts, under the name passed on its command line, so that both
    // sides share one event.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"jobs-test-child-ready");
    std::u16string line = u"C:\\jobchild.exe Orphans jobs-test-child-ready";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to the command line it is given, so it gets the buffer of a
    // non-const string and not a literal.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0) << "the child spools half a job";
    HANDLE printer = open_printer(u"Orphans");
    // Seeing the job first matters: without it, an empty queue after the kill could mean that
    // there had never been a job.
    EXPECT_TRUE(wait_for_queue(printer, 1));
    TerminateProcess(pi.hProcess, 1);
    // TerminateProcess returns before the process has ended, so its end is awaited before the
    // clean-up is measured.
    WaitForSingleObject(pi.hProcess, INFINITE);
    EXPECT_TRUE(wait_for_queue(printer, 0)) << "the unfinished job of a dead client is deleted";
    EXPECT_EQ(vnx2::spooler::call<vnx2::spooler::protocol::Ping>({}).status, 0u) << "and the spooler lives on";
    // A whole job on the same printer shows that the orphan left neither the queue nor the port
    // blocked.
    auto bytes = pattern(100, 2);
    DWORD job = print_document(printer, u"after", bytes);
    std::vector<uint8_t> captured;
    EXPECT_TRUE(wait_for_capture(capture_path(machine, "LPT1", job), captured));
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(ready);
    ClosePrinter(printer);
}

// Leaves one finished and one unfinished job behind when the spooler stops. The first has to print
// exactly once and the second has to disappear, and a second restart checks that nothing comes
// back.
TEST(JobsTest, QueuedJobsPrintOnceAfterTheSpoolerIsKilled)
{
    SpoolerMachine machine;
    add_printer(u"Survivor", u"LPT1:", 0, kPaused);
    HANDLE printer = open_printer(u"Survivor");
    auto bytes = pattern(10000, 4);
    DWORD queued = print_document(printer, u"queued", bytes);
    DWORD unfinished = start_doc(printer, u"unfinished");
    ASSERT_NE(unfinished, 0u);
    machine.stop_spooler();
    // Unpaused while the spooler is down, so that the queued job cannot print before the stop and
    // is free to print after the start.
    set_printer_status(u"Survivor", 0);
    machine.start_spooler();
    ClosePrinter(printer);
    printer = open_printer(u"Survivor");
    std::vector<uint8_t> captured;
    ASSERT_TRUE(wait_for_capture(capture_path(machine, "LPT1", queued), captured)) << "a queued job prints after the restart";
    EXPECT_EQ(captured, bytes);
    EXPECT_TRUE(wait_for_queue(printer, 0)) << "and the job being spooled when the spooler died is gone";
    EXPECT_FALSE(exists(capture_path(machine, "LPT1", unfinished)));

    ::remove(capture_path(machine, "LPT1", queued).c_str());
    // The first capture was deleted just before, so a second printing of the queued job after this
    // restart would show up as a new file.
    machine.stop_spooler();
    machine.start_spooler();
    ClosePrinter(printer);
    printer = open_printer(u"Survivor");
    DWORD next = print_document(printer, u"next", bytes);
    // Compared with the unfinished job's id, the highest given out so far, although that job was
    // dropped during the first restart.
    EXPECT_GT(next, unfinished) << "job ids go on increasing across restarts";
    ASSERT_TRUE(wait_for_capture(capture_path(machine, "LPT1", next), captured));
    // Checked after the next job has printed on the same port, which gives a job wrongly restored
    // from disk the time to show itself.
    EXPECT_FALSE(exists(capture_path(machine, "LPT1", queued))) << "a printed job is not printed again";
    ClosePrinter(printer);
}

// --- Change notifications ---------------------------------------------------

TEST(JobsTest, ChangeNotificationsWakeAWaiter)
{
    SpoolerMachine machine;
    // On a paused printer the job never starts printing, so the changes seen below come from the
    // test's own calls.
    add_printer(u"Watched", u"LPT1:", 0, kPaused);
    HANDLE printer = open_printer(u"Watched");
    WORD fields[] = {JOB_NOTIFY_FIELD_DOCUMENT, JOB_NOTIFY_FIELD_STATUS, JOB_NOTIFY_FIELD_TOTAL_PAGES};
    // The 3 is the number of entries in `fields` and has to change with it. The array, `type` and
    // `options` refer to each other by pointer, so all of them have to exist when the call is
    // made.
    PRINTER_NOTIFY_OPTIONS_TYPE type{JOB_NOTIFY_TYPE, 0, 0, 0, 3, fields};
    PRINTER_NOTIFY_OPTIONS options{2, 0, 1, &type};
    HANDLE change = FindFirstPrinterChangeNotification(printer, PRINTER_CHANGE_JOB, 0, &options);
    ASSERT_NE(change, INVALID_HANDLE_VALUE) << GetLastError();
    // A wait of zero only polls. It shows that the handle starts out unsignaled, so the later wake
    // has to come from the new job.
    EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "nothing changed yet";

    DWORD woke = WAIT_FAILED;
    // The thread writes `woke` and the test reads it after join(), so the two never touch it at
    // the same time. The 20-second limit keeps a missed wake-up from hanging the test.
    std::thread waiter([&] { woke = WaitForSingleObject(change, 20000); });
    // Gives the thread time to be blocked already when the job arrives. If it is late the result
    // is the same, because the handle stays signaled until FindNext.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DWORD job = start_doc(printer, u"watched document");
    waiter.join();
    EXPECT_EQ(woke, WAIT_OBJECT_0) << "a new job wakes the waiter";

    DWORD what = 0;
    PRINTER_NOTIFY_INFO* info = nullptr;
    ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, reinterpret_cast<LPVOID*>(&info)));
    EXPECT_TRUE(what & PRINTER_CHANGE_ADD_JOB);
    ASSERT_NE(info, nullptr);
    bool saw_document = false;
    for (DWORD i = 0; i < info->Count; ++i) {
        const auto& d = info->aData[i];
        // This is the only job on the machine, so each entry returned has to carry its id.
        EXPECT_EQ(d.Id, job);
        if (d.Type == JOB_NOTIFY_TYPE && d.Field == JOB_NOTIFY_FIELD_DOCUMENT)
            saw_document = std::u16string(static_cast<const char16_t*>(d.NotifyData.Data.pBuf)) == u"watched document";
        if (d.Field == JOB_NOTIFY_FIELD_STATUS) {
            // Numeric fields come in adwData, while strings such as the document name come through
            // Data.pBuf.
            EXPECT_EQ(d.NotifyData.adwData[0], static_cast<DWORD>(JOB_STATUS_SPOOLING));
        }
    }
    EXPECT_TRUE(saw_document) << "the job's fields come with the change";
    // The spooler API allocated this block, so it goes back through its own function and not
    // through free or delete.
    EXPECT_TRUE(FreePrinterNotifyInfo(info));
    EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "FindNext resets the handle";

    struct Step {
        const char* behaviour;
        // The order matters: the page and the pause need the job to exist, and AbortPrinter, which
        // ends it, comes last.
        std::function<void()> act;
        DWORD change;
    } steps[] = {
        {"a page written", [&] { StartPagePrinter(printer); EndPagePrinter(printer); }, PRINTER_CHANGE_WRITE_JOB},
        {"a job paused", [&] { SetJobW(printer, job, 0, nullptr, JOB_CONTROL_PAUSE); }, PRINTER_CHANGE_SET_JOB},
        {"a job deleted", [&] { AbortPrinter(printer); }, PRINTER_CHANGE_DELETE_JOB},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(WaitForSingleObject(change, 20000), WAIT_OBJECT_0) << s.behaviour;
        // Without an info pointer just the flags come back. The call also resets the handle, so
        // the next step's wait cannot be satisfied by this step's change.
        ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr)) << s.behaviour;
        // Tests one bit, since further flags may be reported along with the expected one.
        EXPECT_TRUE(what & s.change) << s.behaviour;
    }
    EXPECT_TRUE(FindClosePrinterChangeNotification(change));
    EXPECT_FALSE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr)) << "a closed handle";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Neither flags nor options are given, so there is nothing to wait for. The failure value is
    // INVALID_HANDLE_VALUE and not null.
    EXPECT_EQ(FindFirstPrinterChangeNotification(printer, 0, 0, nullptr), INVALID_HANDLE_VALUE) << "nothing to watch";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ClosePrinter(printer);
}

}  // namespace
