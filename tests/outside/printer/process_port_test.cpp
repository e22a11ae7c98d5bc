// The virtual printer process on a machine's port: the spooler's local port
// monitor relays a job, its replies and the port controls to it, sheets come
// out as PNG files, and `vnx2 printer` sets paper, faults and speed and shows
// the state. Without a running printer the port stays a capture device.
#include "test_machine.h"

#include "printer_test_pages.h"
#include "port_session.h"
#include "gdi/raster/png.h"
#include "spooler/service/jobs_monitors.h"

#include <windows.h>
#include <winsplp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace printer_test;

namespace {

// Drives one virtual printer from two sides and judges it by the files under the machine's device
// directory. vnx2() runs the command-line tool in a child process, while open_port() fills table_
// and port_, through which the other helpers call the port monitor. A job therefore needs
// open_port(), start_doc() and open_job() in that order before its page records, and pfnEndDocPort
// after them. Replies wait in the port until they are read, so command() reads one for each packet
// it sends. SetUp() starts the printer, and TearDown() closes the port and stops the process.
struct ToolRun {
    int code = -1;
    std::string output;
};

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A file that can't be opened gives an empty string, so a search in a missing state file simply
// finds nothing.
std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A test machine with the virtual printer started on LPT1: by the vnx2 tool.
class PrinterMachine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vnx2("printer start").code, 0) << last_.output; }
    void TearDown() override
    {
        // Tests that close the port themselves set port_ to null, which keeps this from closing
        // the handle twice.
        if (port_)
            table_->pfnClosePort(port_);
        vnx2("printer stop");
    }

    // Merges stderr into the output, so error texts can be searched like normal ones. A code of -1
    // means that the shell could not be started or did not exit normally. The result also stays in
    // last_, since a failure message can't reach the temporary that the check was made on.
    ToolRun vnx2(const std::string& arguments)
    {
        std::string line = vnx2::test::TestMachine::bin_dir() + "/vnx2 " + arguments + " -m " + machine_.root() + " 2>&1";
        ToolRun run;
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[4096];
            // Reading ends only when every process holding the pipe's write end has closed it, so
            // a printer left running by "printer start" must not keep this output open, or the
            // test hangs here.
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                run.output.append(buffer, n);
            int status = ::pclose(pipe);
            run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        last_ = run;
        return run;
    }

    std::string device(const std::string& file = "") const { return machine_.root() + "/devices/LPT1" + file; }

    // Must run before any helper that uses table_. It overwrites port_, so a test that opens a
    // second time closes the old handle first.
    HANDLE open_port(const char16_t* name = u"LPT1:")
    {
        HANDLE monitor = nullptr;
        table_ = vnx2::spooler::local_port_monitor(monitor);
        EXPECT_TRUE(table_->pfnOpenPort(monitor, const_cast<LPWSTR>(name), &port_));
        return port_;
    }

    // The job number names the capture file when no printer takes the job: 9 gives
    // capture/job-9.bin.
    BOOL start_doc(DWORD job = 7)
    {
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Process test"), nullptr, const_cast<LPWSTR>(u"RAW")};
        return table_->pfnStartDocPort(port_, const_cast<LPWSTR>(u"Test Printer"), job, 1,
                                       reinterpret_cast<LPBYTE>(&doc));
    }

    void send(const Bytes& bytes)
    {
        DWORD written = 0;
        ASSERT_TRUE(table_->pfnWritePort(port_, const_cast<LPBYTE>(bytes.data()), static_cast<DWORD>(bytes.size()),
                                         &written))
            << GetLastError();
        EXPECT_EQ(written, bytes.size());
    }

    Bytes read_reply()
    {
        Bytes reply(512);
        DWORD read = 0;
        EXPECT_TRUE(table_->pfnReadPort(port_, reply.data(), static_cast<DWORD>(reply.size()), &read));
        reply.resize(read);
        return reply;
    }

    // One command packet and its reply; the reply's status byte.
    int command(WORD word, Bytes packet = {})
    {
        // The default packet is the command word and then the packet's length, both low byte
        // first: a word 0x1234 would go out as 34 12 04 00.
        if (packet.empty())
            packet = {static_cast<BYTE>(word), static_cast<BYTE>(word >> 8), 4, 0};
        send(packet);
        Bytes reply = read_reply();
        // A short reply gives -1, whose bits are all set, so callers that test the result against
        // 0x80 see it as an error too.
        if (reply.size() < sizeof(EngineReplyHeader))
            return -1;
        EXPECT_EQ(reply[0] | reply[1] << 8, word) << "the reply answers the command";
        EXPECT_EQ(reply[2] | reply[3] << 8, static_cast<int>(reply.size())) << "the whole reply in one read";
        return reply[4];
    }

    // Takes the stream to the point where page records may follow: session, job, then pages, with
    // bit 0x80 clear in each reply's status. The document must already be started.
    void open_job()
    {
        EXPECT_EQ(command(ENGCMD_OPENSESSION) & 0x80, 0);
        EXPECT_EQ(command(ENGCMD_STARTJOB) & 0x80, 0);
        StartPagesPacket p{ENGCMD_STARTPAGES, 12, ENGCMD_GUARD_WORD, 0, 0};
        const BYTE* b = reinterpret_cast<const BYTE*>(&p);
        EXPECT_EQ(command(ENGCMD_STARTPAGES, Bytes(b, b + 12)) & 0x80, 0);
    }

    // Sends a control by number, with no value name. `returned` is preset to 0xFFFF so that a
    // count left by an earlier call can't satisfy a check.
    BOOL control(DWORD id, const void* in, DWORD in_size, void* out, DWORD out_size, DWORD& returned)
    {
        returned = 0xFFFF;
        return table_->pfnGetPrinterDataFromPort(port_, id, nullptr, static_cast<LPWSTR>(const_cast<void*>(in)),
                                                 in_size, static_cast<LPWSTR>(out), out_size, &returned);
    }

    vnx2::test::TestMachine machine_;
    _MONITOR2* table_ = nullptr;
    HANDLE port_ = nullptr;
    ToolRun last_;
};

TEST_F(PrinterMachine, AJobOnTheRunningPrintersPortPrintsAsAPngSheet)
{
    open_port();
    ASSERT_TRUE(start_doc(7)) << GetLastError();
    open_job();
    TestPage page = MakeTestPage(3);
    for (const Bytes& record : page.Records)
        send(record);
    // The sheet is looked for without waiting, so it must be on disk when this returns.
    EXPECT_TRUE(table_->pfnEndDocPort(port_));

    ASSERT_TRUE(exists(device("/out/page-0001.png")));
    auto sheet = vnx2::raster::read_png(device("/out/page-0001.png"));
    ASSERT_TRUE(sheet.has_value());
    EXPECT_TRUE(SheetEqualsRaster(sheet->surface(), page)) << "the sheet is the page's raster";
    EXPECT_FALSE(exists(device("/capture/job-7.bin"))) << "the printer took the job, not the capture device";

    ToolRun status = vnx2("printer status");
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(status.output.find("sheets: 1"), std::string::npos) << status.output;
    EXPECT_NE(file_text(device("/state")).find("sheets: 1"), std::string::npos) << "the state file follows";
}

TEST_F(PrinterMachine, TheNextSheetNumbersFollowTheSheetsAlreadyOut)
{
    open_port();
    for (DWORD job : {1u, 2u}) {
        ASSERT_TRUE(start_doc(job));
        open_job();
        // The range is a member of the temporary page, which keeps the whole page alive until the
        // loop ends.
        for (const Bytes& record : MakeTestPage(job).Records)
            send(record);
        EXPECT_TRUE(table_->pfnEndDocPort(port_));
    }
    EXPECT_TRUE(exists(device("/out/page-0002.png")));
    // A printer started again goes on after the last sheet.
    table_->pfnClosePort(port_);
    port_ = nullptr;
    ASSERT_EQ(vnx2("printer stop").code, 0);
    ASSERT_EQ(vnx2("printer start").code, 0);
    open_port();
    ASSERT_TRUE(start_doc(3));
    open_job();
    for (const Bytes& record : MakeTestPage(3).Records)
        send(record);
    EXPECT_TRUE(table_->pfnEndDocPort(port_));
    // The new process has no count in memory, so the number 3 has to come from what the earlier
    // one left behind.
    EXPECT_TRUE(exists(device("/out/page-0003.png")));
}

TEST_F(PrinterMachine, PortControlsReachThePrinter)
{
    open_port();
    DWORD returned = 0;

    DWORD type = 0;
    EXPECT_TRUE(control(PORTCTL_PORT_TYPE, nullptr, 0, &type, sizeof type, returned));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(type, PORTTYPE_PARALLEL) << "LPT1: is a parallel port";

    char16_t id[DEVICE_ID_CONTROL_BYTES / 2] = {};
    EXPECT_TRUE(control(PORTCTL_DEVICE_ID, nullptr, 0, id, sizeof id, returned));
    std::u16string text(id, returned / 2);
    EXPECT_EQ(returned % 2, 0u) << "UTF-16 on a parallel port";
    EXPECT_NE(text.find(u"CLS:PRINTER;"), std::u16string::npos);

    PortModeBlock mode{};
    EXPECT_TRUE(control(PORTCTL_GET_MODE, nullptr, 0, &mode, sizeof mode, returned));
    EXPECT_EQ(returned, sizeof mode);
    EXPECT_EQ(mode.CurrentMode, 1u);
    EXPECT_NE(mode.Attribute & 2u, 0u);
    // The block just read goes back with one field changed, so the other fields keep the port's
    // own values. The later read uses a fresh zeroed block, so its 2 can't be left over from this
    // one.
    mode.CurrentMode = 2;
    EXPECT_TRUE(control(PORTCTL_SET_MODE, &mode, sizeof mode, nullptr, 0, returned));
    PortModeBlock again{};
    EXPECT_TRUE(control(PORTCTL_GET_MODE, nullptr, 0, &again, sizeof again, returned));
    EXPECT_EQ(again.CurrentMode, 2u) << "the mode written is the mode read";
    mode.CurrentMode = 0x100;
    EXPECT_FALSE(control(PORTCTL_SET_MODE, &mode, sizeof mode, nullptr, 0, returned)) << "a mode not allowed";

    struct Row {
        const char* behaviour;
        DWORD id;
        Bytes in;
        BOOL ok;
    };
    // Rows run in order on one port, so the channel is opened before it is closed. The bytes 4, 0,
    // 0, 0 are the value 4, low byte first.
    const Row rows[] = {
        {"reset takes no data", PORTCTL_RESET, {}, TRUE},
        {"channel block announces value 4", PORTCTL_CHANNEL, {4, 0, 0, 0, 0x43, 0, 0, 0}, TRUE},
        {"adapter channel opens", PORTCTL_OPEN_CHANNEL, {}, TRUE},
        {"adapter channel closes", PORTCTL_CLOSE_CHANNEL, {}, TRUE},
        {"an unknown control fails", 0x4FF, {}, FALSE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.behaviour);
        EXPECT_EQ(control(r.id, r.in.empty() ? nullptr : r.in.data(), static_cast<DWORD>(r.in.size()), nullptr, 0,
                          returned),
                  r.ok);
    }
    // Clears the old error so that the code read below can't be left over from the controls above.
    SetLastError(0);
    EXPECT_FALSE(control(0, nullptr, 0, nullptr, 0, returned)) << "value names are not the port's";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(PrinterMachine, ResetDropsRepliesNotYetRead)
{
    open_port();
    ASSERT_TRUE(start_doc());
    // Sent without command(), which would read the reply and leave the reset nothing to drop.
    send({static_cast<BYTE>(ENGCMD_GETSTATUS), static_cast<BYTE>(ENGCMD_GETSTATUS >> 8), 4, 0});
    DWORD returned = 0;
    EXPECT_TRUE(control(PORTCTL_RESET, nullptr, 0, nullptr, 0, returned));
    EXPECT_TRUE(read_reply().empty());
    EXPECT_EQ(command(ENGCMD_GETSTATUS) & 0x80, 0) << "the stream is in step again";
    EXPECT_TRUE(table_->pfnEndDocPort(port_));
}

TEST_F(PrinterMachine, FaultsSetAndClearedThroughTheCommand)
{
    open_port();
    struct Row {
        const char* fault;
        const char* shown;
    };
    for (Row r : {Row{"jam", "state: jam"}, Row{"cover-open", "state: cover-open"}, Row{"busy", "state: busy"},
                  Row{"power-off", "state: power-off"}}) {
        SCOPED_TRACE(r.fault);
        ToolRun set = vnx2(std::string("printer fault ") + r.fault);
        EXPECT_EQ(set.code, 0) << set.output;
        EXPECT_NE(vnx2("printer status").output.find(r.shown), std::string::npos) << last_.output;
        EXPECT_NE(file_text(device("/state")).find(r.shown), std::string::npos);
        EXPECT_EQ(vnx2("printer clear").code, 0);
        EXPECT_NE(vnx2("printer status").output.find("state: ready"), std::string::npos) << last_.output;
    }

    // A pulled cable: the port cannot start a document or read the device ID.
    ASSERT_EQ(vnx2("printer fault cable").code, 0);
    // The port was opened before the cable was pulled, so the fault has to show on a handle
    // already in use, and that same handle must work again once it is cleared.
    EXPECT_FALSE(start_doc());
    DWORD returned = 0;
    char16_t id[255] = {};
    EXPECT_FALSE(control(PORTCTL_DEVICE_ID, nullptr, 0, id, sizeof id, returned));
    ASSERT_EQ(vnx2("printer fault clear").code, 0);
    EXPECT_TRUE(start_doc()) << "plugged in again";
    EXPECT_TRUE(table_->pfnEndDocPort(port_));

    ToolRun bad = vnx2("printer fault lightning");
    EXPECT_NE(bad.code, 0);
    EXPECT_NE(bad.output.find("unknown fault"), std::string::npos) << bad.output;
}

TEST_F(PrinterMachine, PaperAndSpeedThroughTheCommand)
{
    struct Row {
        const char* arguments;
        int code;
        const char* shown;
    };
    // Rows share one printer, so settings carry over from row to row. Sizes are in dots at 300 per
    // inch: Letter is 8.5 x 11 inches, so 8.5 * 300 = 2550 and 11 * 300 = 3300.
    const Row rows[] = {
        {"printer paper 2 Letter", 0, "source 2: Letter (2550 x 3300)"},
        {"printer empty", 0, "source 1: empty"},
        {"printer paper 1 A5", 0, "source 1: A5 (1748 x 2480)"},
        {"printer paper 9 A4", 1, "paper source must be"},
        {"printer paper 1 Folio", 1, "unknown paper size"},
        {"printer speed 12", 0, "speed: 12 ppm"},
        {"printer speed fast", 1, "speed must be"},
        {"printer juggle", 1, "unknown subcommand"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.arguments);
        ToolRun run = vnx2(r.arguments);
        EXPECT_EQ(run.code, r.code);
        EXPECT_NE(run.output.find(r.shown), std::string::npos) << run.output;
    }
    // The refused "fast" must leave the 12 set before it in force.
    EXPECT_NE(vnx2("printer status").output.find("speed: 12 ppm"), std::string::npos);
}

TEST_F(PrinterMachine, ASlowPrinterDeliversOnTheMachineClock)
{
    // 60 pages a minute on a machine 50 times faster than real time: the
    // sheet takes a machine second, 20 ms of real time.
    ASSERT_EQ(vnx2("printer speed 60").code, 0);
    open_port();
    ASSERT_TRUE(start_doc());
    open_job();
    for (const Bytes& record : MakeTestPage(5).Records)
        send(record);
    EXPECT_FALSE(exists(device("/out/page-0001.png"))) << "not at once";
    // Waits about 400 * 5 ms = 2 s of real time at most and stops once the sheet appears. The
    // document is still open, so the sheet can't depend on the job's end.
    for (int i = 0; i < 400 && !exists(device("/out/page-0001.png")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(exists(device("/out/page-0001.png")));
    EXPECT_TRUE(table_->pfnEndDocPort(port_));
}

TEST_F(PrinterMachine, WithoutARunningPrinterThePortCaptures)
{
    ASSERT_EQ(vnx2("printer stop").code, 0);
    EXPECT_NE(vnx2("printer status").output.find("process: stopped"), std::string::npos) << last_.output;
    ToolRun operate = vnx2("printer fault jam");
    EXPECT_NE(operate.code, 0);
    EXPECT_NE(operate.output.find("no printer runs"), std::string::npos) << operate.output;

    open_port();
    ASSERT_TRUE(start_doc(9));
    send({1, 2, 3, 4});
    EXPECT_TRUE(read_reply().empty()) << "a capture device says nothing";
    EXPECT_TRUE(table_->pfnEndDocPort(port_));
    EXPECT_EQ(file_text(device("/capture/job-9.bin")), std::string("\x01\x02\x03\x04"));
    DWORD type = 0, returned = 0;
    EXPECT_FALSE(control(PORTCTL_PORT_TYPE, nullptr, 0, &type, sizeof type, returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(PrinterMachine, APortFindsAPrinterStartedAgain)
{
    open_port();
    DWORD type = 0, returned = 0;
    EXPECT_TRUE(control(PORTCTL_PORT_TYPE, nullptr, 0, &type, sizeof type, returned));
    ASSERT_EQ(vnx2("printer stop").code, 0);
    ASSERT_EQ(vnx2("printer start").code, 0);
    // The handle is the one opened before the restart; only the process behind it is new.
    EXPECT_TRUE(control(PORTCTL_PORT_TYPE, nullptr, 0, &type, sizeof type, returned)) << "the port reconnects";
    EXPECT_EQ(vnx2("printer start").output.find("already running") != std::string::npos, true);
}

}  // namespace

namespace {

TEST_F(PrinterMachine, PortTypeFollowsThePortNameOrTheStartOption)
{
    struct Row {
        const char* behaviour;
        const char16_t* port;
        std::string start;
        DWORD type;
        size_t bytes_per_character;
    };
    const Row rows[] = {
        {"a USB port reads with a time-out, device ID in bytes", u"USB001", "--port USB001", PORTTYPE_TIMED, 1},
        {"a parallel port with a data channel by option", u"LPT2:", "--port LPT2: --type 2",
         PORTTYPE_PARALLEL_CHANNEL, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.behaviour);
        // The printer from SetUp() is not stopped here; each row adds another on its own port.
        ASSERT_EQ(vnx2("printer start " + r.start).code, 0) << last_.output;
        open_port(r.port);
        DWORD type = 0, returned = 0;
        EXPECT_TRUE(control(PORTCTL_PORT_TYPE, nullptr, 0, &type, sizeof type, returned));
        EXPECT_EQ(type, r.type);
        char id[DEVICE_ID_CONTROL_BYTES] = {};
        EXPECT_TRUE(control(PORTCTL_DEVICE_ID, nullptr, 0, id, sizeof id, returned));
        std::string text(id, returned);
        // In UTF-16 a zero byte follows each of these letters, so the plain text is found only
        // when the ID comes in single bytes. The row with 2 must not find it.
        EXPECT_EQ(text.find("CLS:PRINTER;") != std::string::npos, r.bytes_per_character == 1) << text;
        table_->pfnClosePort(port_);
        port_ = nullptr;
        // The search for a space starts at 7, just past "--port ". "--port LPT2: --type 2" is cut
        // at 12 to "--port LPT2:", while "--port USB001" has no further space, so find() gives
        // npos and the whole string stays.
        std::string port_option = r.start.substr(0, r.start.find(' ', 7));
        EXPECT_EQ(vnx2("printer stop " + port_option).code, 0);
    }
}

}  // namespace
