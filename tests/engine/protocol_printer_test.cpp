// The protocol against the virtual printer's core in process: a job's pages
// go out as the send pass sends them, on every port type, and come back
// from the printer decoded equal; the engine's counters follow the printer
// to completion, also when the printer breaks the counter rule.
#include <gtest/gtest.h>

#include "printer_port.h"
#include "printer_test_pages.h"
#include "protocol_fixture.h"

using namespace protocol_test;
using namespace vnx2::printer;

namespace {

// Wires a PrinterCore to a TestPortEngine through an InProcessPort and lets the engine's own calls
// drive it, from opening the port onward. RunPages holds the full order of a job: port, adapter
// channel where the type has one, device ID, engine session, job start, records, final polls, then
// closing. The fault test makes its calls itself because it has to raise a jam between two pages,
// and the device-ID test stops after the check. The job tests read the result at both ends, as the
// engine's counts and flags and as the printer's sheets.
struct Job {
    const char* name;
    PortBehaviour port;
    PrinterOptions printer;
    // Command whose reply the printer lengthens; the test injects nothing when this is 0.
    WORD longReplyTo = 0;
    // False leaves out the polls between records only, so counter steps can pile up; the polls
    // after the last record still run.
    bool pollBeforeRecords = true;
};

// Sends `pages` as one send pass does: a status poll before every record,
// PAGEWAIT before the page end of a page that asks to wait, band data by
// WriteData; then polls until the job completes.
void RunPages(TestPortEngine& e, const std::vector<printer_test::TestPage>& pages, bool poll)
{
    // An ASSERT returns from this function alone, so after a failure here the calling test still
    // goes on to its own checks.
    ASSERT_TRUE(OpenPortSession(e.Engine));
    if (e->PortType == PORTTYPE_ADAPTER) {
        ASSERT_TRUE(OpenAdapterChannel(e.Engine));
    }
    ASSERT_TRUE(CheckDeviceId(e.Engine)) << std::hex << GetLastError();
    ASSERT_TRUE(OpenEngineSession(e.Engine));
    ASSERT_TRUE(PollStatus(e.Engine));
    ASSERT_TRUE(PrepareEngine(e.Engine));
    // PRINTING is set by hand and SendStartJob adds ACCEPTED; counter steps are matched only in an
    // accepted job, so both must precede the records.
    e->JobStatus |= JSTAT_PRINTING | JSTAT_JOBSTARTED;
    e->TotalPages = static_cast<DWORD>(pages.size());
    ASSERT_TRUE(SendStartJob(e.Engine));
    ASSERT_TRUE(SendStartPages(e.Engine, static_cast<WORD>(e->PagesPrinted)));
    for (const auto& page : pages) {
        // Queued before its records go out, so that a poll between records already finds an object
        // to credit a counter step to.
        e.QueuePage(1, page.Setup.PageWait);
        for (const Bytes& record : page.Records) {
            if (poll) {
                ASSERT_TRUE(PollStatus(e.Engine));
                ASSERT_EQ(EngineStatusByte(e.Engine) & (REPLY_NOT_READY | REPLY_NOT_ACCEPTED), 0);
            }
            // The code is the first two bytes, low byte first: A4 E0 gives 0xE0A4.
            WORD code = static_cast<WORD>(record[0] | record[1] << 8);
            if (code == PAGEREC_END && page.Setup.PageWait) {
                ASSERT_TRUE(SendPageWait(e.Engine));
            }
            BOOL ok = IsBandDataCode(code)
                          ? WriteData(e.Engine, record.data(), static_cast<DWORD>(record.size()), PORT_CHANNEL_BAND_DATA)
                          : WriteCommand(e.Engine, record.data(), static_cast<DWORD>(record.size()));
            ASSERT_TRUE(ok);
        }
    }
    // Bounded, so a job that never completes ends as a failed expectation in the caller and not as
    // a hang. This counter hides the parameter of the same name.
    for (int poll = 0; poll < 64 && !(e->JobStatus & JSTAT_COMPLETED); ++poll) {
        ASSERT_TRUE(PollStatus(e.Engine));
    }
    ASSERT_TRUE(CloseEngineSession(e.Engine));
    if (e->PortType == PORTTYPE_ADAPTER) {
        ASSERT_TRUE(CloseAdapterChannel(e.Engine));
    }
    ASSERT_TRUE(ClosePortSession(e.Engine));
}

TEST(ProtocolWithPrinter, PagesComeOutDecodedEqualOnEveryPortType)
{
    auto type = [](DWORD t) {
        PortBehaviour b;
        b.port_type = t;
        return b;
    };
    auto printerOn = [](DWORD t) {
        PrinterOptions o;
        o.port_type = t;
        return o;
    };
    PortBehaviour timed = type(4);
    timed.empty_reads = 2;
    timed.read_piece = 3;
    PortBehaviour partial = type(5);
    partial.write_piece = 7;
    partial.read_piece = 5;
    PrinterOptions violating = printerOn(1);
    violating.violate_counter_rule = true;
    const Job jobs[] = {
        {"parallel", type(1), printerOn(1)},
        {"parallel with band data through controls", type(2), printerOn(2)},
        {"adapter with page waits", type(3), printerOn(3)},
        {"timed reads in pieces", timed, printerOn(4)},
        {"partial writes", partial, printerOn(5)},
        {"type 6", type(6), printerOn(6)},
        {"a printer that reports several steps at once", type(1), violating, 0, false},
        {"pages sent without polls between", type(1), printerOn(1), 0, false},
        {"status replies longer than asked", type(1), printerOn(1), ENGCMD_GETSTATUS},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        PrinterCore printer(job.printer);
        InProcessPort port(printer, job.port);
        TestPortEngine e(port.table(), port.handle(), job.port.port_type);
        if (job.longReplyTo) printer.inject_long_reply(job.longReplyTo, 9);
        std::vector<printer_test::TestPage> pages;
        BYTE wait = job.port.port_type == 3 ? 1 : 0;
        for (unsigned i = 0; i < 3; ++i) pages.push_back(printer_test::MakeTestPage(10 + i, i == 1, 2, wait));
        RunPages(e, pages, job.pollBeforeRecords);
        EXPECT_TRUE(e->JobStatus & JSTAT_COMPLETED);
        EXPECT_EQ(e->PagesPrinted, 3u);
        EXPECT_EQ(e->PageList, nullptr) << "every page object freed";
        EXPECT_EQ(e->PrinterStatus & PSTAT_MASK_FATAL, 0u);
        auto sheets = printer.take_sheets();
        // An ASSERT, because the loop below indexes sheets[i] and would run past the end if a
        // sheet were missing.
        ASSERT_EQ(sheets.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(printer_test::SheetEqualsRaster(sheets[i].image.surface(), pages[i]));
        }
        EXPECT_EQ(printer.violations(), std::vector<std::string>{});
    }
}

TEST(ProtocolWithPrinter, TheDeviceIdOfTheVirtualPrinterPassesOnEveryPortType)
{
    for (DWORD t : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(t);
        PrinterOptions o;
        o.port_type = t;
        PrinterCore printer(o);
        PortBehaviour b;
        b.port_type = t;
        InProcessPort port(printer, b);
        TestPortEngine e(port.table(), port.handle(), t);
        // No adapter channel or engine session is opened, also on type 3: the check has to work on
        // an open port alone.
        ASSERT_TRUE(OpenPortSession(e.Engine));
        EXPECT_TRUE(CheckDeviceId(e.Engine));
        EXPECT_EQ(std::u16string(e->DeviceId).substr(0, 10), u"MFG:Orvel;");
    }
}

// The second page's records are sent twice, first into the jam and again after the restart; two
// sheets in the end show that only one sending was printed.
TEST(ProtocolWithPrinter, AFaultStopsThePollAndTheJobGoesOnAfterARestart)
{
    PrinterCore printer;
    InProcessPort port(printer, PortBehaviour{});
    TestPortEngine e(port.table(), port.handle(), 1);
    auto first = printer_test::MakeTestPage(1);
    auto second = printer_test::MakeTestPage(2);
    ASSERT_TRUE(OpenPortSession(e.Engine));
    ASSERT_TRUE(CheckDeviceId(e.Engine));
    ASSERT_TRUE(OpenEngineSession(e.Engine));
    e->JobStatus |= JSTAT_PRINTING;
    e->TotalPages = 2;
    ASSERT_TRUE(SendStartJob(e.Engine));
    ASSERT_TRUE(SendStartPages(e.Engine, 0));
    e.QueuePage(1);
    e.QueuePage(1);
    for (const Bytes& r : first.Records) {
        ASSERT_TRUE(WriteCommand(e.Engine, r.data(), static_cast<DWORD>(r.size())));
    }
    printer.set_fault(Fault::Jam, true);
    for (const Bytes& r : second.Records) {
        ASSERT_TRUE(WriteCommand(e.Engine, r.data(), static_cast<DWORD>(r.size())));
    }
    // Polls succeed under a jam; the fault shows in PrinterStatus, not in the return value.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(PollStatus(e.Engine));
    }
    EXPECT_TRUE(e->PrinterStatus & PSTAT_JAM);
    EXPECT_EQ(e->PagesPrinted, 1u);
    // The jam is cleared; the next pass restarts at the pages printed.
    printer.set_fault(Fault::Jam, false);
    ASSERT_TRUE(SendStartJob(e.Engine));
    ASSERT_TRUE(SendStartPages(e.Engine, static_cast<WORD>(e->PagesPrinted)));
    // Back to 1, the pages printed, so that the steps of the second sending are counted from the
    // restart and not on top of the first.
    e->PagesStarted = e->PagesDone = e->PagesReceived = e->PagesPrinted;
    for (const Bytes& r : second.Records) {
        ASSERT_TRUE(WriteCommand(e.Engine, r.data(), static_cast<DWORD>(r.size())));
    }
    for (int i = 0; i < 8 && !(e->JobStatus & JSTAT_COMPLETED); ++i) {
        ASSERT_TRUE(PollStatus(e.Engine));
    }
    EXPECT_TRUE(e->JobStatus & JSTAT_COMPLETED);
    EXPECT_EQ(printer.sheets_printed(), 2u) << "no sheet lost, none twice";
}

}  // namespace
