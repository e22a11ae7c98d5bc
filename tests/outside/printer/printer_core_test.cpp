// The virtual printer's core against the printer rules: replies, counters,
// restarts, sessions, the byte stream, paper, faults and printed sheets.
#include <gtest/gtest.h>

#include "printer_core.h"
#include "printer_test_pages.h"

using namespace vnx2::printer;
using namespace printer_test;

namespace {

// Plays the host's side of the link: it sends packets and collects replies. Its constructor starts
// the port session, which is separate from the session that `ENGCMD_OPENSESSION` opens. It uses
// EXPECT because the ASSERT macros return from the function, which a constructor does not allow.
struct Host {
    PrinterCore printer;
    explicit Host(PrinterOptions options = {}) : printer(options) { EXPECT_TRUE(printer.start_session()); }

    // Expects the printer to take the whole packet in one write. Any reply stays pending until
    // `Exchange` reads it.
    void Send(const Bytes& packet) { ASSERT_EQ(printer.write(packet.data(), packet.size()), packet.size()); }
    Bytes Command(WORD command)
    {
        // A bare command is a four-byte header: the command and the packet length, each with its
        // low byte first. 0xA0A0 becomes A0 A0 04 00.
        Bytes p = {static_cast<BYTE>(command), static_cast<BYTE>(command >> 8), 4, 0};
        return Exchange(p);
    }
    Bytes Exchange(const Bytes& packet)
    {
        Send(packet);
        // Reads all that is pending, so a reply left over from an earlier `Send` would come first
        // in the result. With no reply the result is empty.
        Bytes reply(printer.pending_reply_bytes());
        printer.read(reply.data(), reply.size());
        return reply;
    }
    // The length the reply claims in bytes 2 and 3, low byte first. A reply too short to hold it
    // gives 0, so a test fails on the value instead of reading past the end.
    static WORD Length(const Bytes& r) { return r.size() >= 4 ? static_cast<WORD>(r[2] | r[3] << 8) : 0; }
    BasicStatusReply Status()
    {
        Bytes r = Command(ENGCMD_GETSTATUS);
        BasicStatusReply s{};
        EXPECT_EQ(r.size(), sizeof(s));
        // The smaller size bounds the copy, so a reply of the wrong length fails the check above
        // without overrunning; members it does not reach stay zero.
        std::memcpy(&s, r.data(), std::min(r.size(), sizeof(s)));
        return s;
    }
    Bytes StartPages(WORD first, DWORD guard = ENGCMD_GUARD_WORD)
    {
        // The length field and the number of bytes sent are both 12, whatever `sizeof` gives for
        // the structure. `guard` can be replaced to test a refusal.
        StartPagesPacket p{ENGCMD_STARTPAGES, 12, guard, first, 0};
        const BYTE* b = reinterpret_cast<const BYTE*>(&p);
        return Exchange(Bytes(b, b + 12));
    }
    // The order matters: start-job needs an open session, and start-pages sets the number from
    // which pages count. Bit 0x80 in byte 4 of a reply means that the command was refused.
    void OpenJob(WORD first = 0)
    {
        EXPECT_EQ(Command(ENGCMD_OPENSESSION)[4] & 0x80, 0);
        EXPECT_EQ(Command(ENGCMD_STARTJOB)[4] & 0x80, 0);
        EXPECT_EQ(StartPages(first)[4] & 0x80, 0);
    }
    void SendPage(const TestPage& page)
    {
        // The records go out one after another without a look at the status between them, so tests
        // of the flow rules send records themselves.
        for (const Bytes& r : page.Records) Send(r);
    }
};

TEST(PrinterReplies, EveryCommandGetsOneReplyOfItsSize)
{
    struct Row {
        WORD command;
        WORD length;
    };
    // The rows run in order on one printer. The session opened below must last for the job
    // commands, so the command that closes it comes last.
    const Row rows[] = {
        {ENGCMD_GETSTATUS, 22},     {ENGCMD_CHECKSTATUS, 6},     {ENGCMD_GETSOURCES, 134},
        {ENGCMD_GETENGINEINFO, 20}, {ENGCMD_GETERRORDETAIL, 8},  {ENGCMD_GETSERVICEDETAIL, 8},
        {ENGCMD_GETJOBINFO, 20},    {ENGCMD_CLEARERROR, 6},      {ENGCMD_CLEARDETAIL, 6},
        {ENGCMD_STOPJOB, 6},        {ENGCMD_PAGEWAIT, 6},        {ENGCMD_STARTJOB, 6},
        {ENGCMD_CLOSESESSION, 6},
    };
    Host h;
    ASSERT_EQ(Host::Length(h.Command(ENGCMD_OPENSESSION)), 6);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.command);
        Bytes reply = h.Command(r.command);
        EXPECT_EQ(reply.size(), r.length);
        EXPECT_EQ(Host::Length(reply), r.length);
        EXPECT_EQ(reply[4] & 0x80, 0);
        // The reply repeats the command in its first two bytes, which ties it to the request.
        EXPECT_EQ(reply[0] | reply[1] << 8, r.command);
    }
    // Asked apart from the table because its length depends on the text. The text starts after six
    // bytes of header and is not cut or padded.
    Bytes id = h.Command(ENGCMD_GETDEVICEID);
    EXPECT_EQ(std::string(id.begin() + 6, id.end()), PrinterOptions{}.device_id);
    EXPECT_TRUE(h.printer.violations().empty());
}

TEST(PrinterReplies, SessionsGuardWordAndBusyRefusals)
{
    struct Row {
        const char* name;
        bool busy, session;
        WORD command;
        DWORD guard;
        BYTE expect;
    };
    // `expect` is the whole status byte of a refusal, or 0 for a command that is taken. The guard
    // value is used only by the start-pages rows.
    const Row rows[] = {
        {"a job command without a session", false, false, ENGCMD_STARTJOB, 0, REFUSE_NO_SESSION},
        {"start pages without a session", false, false, ENGCMD_STARTPAGES, ENGCMD_GUARD_WORD, REFUSE_NO_SESSION},
        {"another host uses the printer", true, false, ENGCMD_OPENSESSION, 0, REFUSE_BUSY},
        {"start pages with another guard word", false, true, ENGCMD_STARTPAGES, 0x12345678, rules::kRefuseBadGuard},
        {"start pages with the guard word", false, true, ENGCMD_STARTPAGES, ENGCMD_GUARD_WORD, 0},
        {"stop job without a session is taken", false, false, ENGCMD_STOPJOB, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new printer for each row, so no session or busy state carries over.
        Host h;
        h.printer.set_fault(Fault::Busy, r.busy);
        if (r.session) h.Command(ENGCMD_OPENSESSION);
        // Start-pages is longer than a bare command because it holds the guard word and the first
        // page, so it needs its own helper.
        Bytes reply = r.command == ENGCMD_STARTPAGES ? h.StartPages(0, r.guard) : h.Command(r.command);
        ASSERT_GE(reply.size(), 6u);
        if (r.expect) {
            EXPECT_EQ(reply[4], r.expect);
        } else {
            // An accepted reply may carry other status bits, so only the refusal bit is checked.
            EXPECT_EQ(reply[4] & 0x80, 0);
        }
    }
}

TEST(PrinterCounters, EachCounterStepsAtMostOnePerStatusReply)
{
    Host h;
    h.OpenJob();
    h.SendPage(MakeTestPage(1));
    h.SendPage(MakeTestPage(2));
    EXPECT_EQ(h.printer.sheets_printed(), 2u) << "an unlimited printer delivers at once";
    // Both sheets are out before the first status is read, yet the replies show 1, 2 and 2: a
    // counter moves by one for each reply until it reaches the true number.
    for (WORD step = 1; step <= 3; ++step) {
        BasicStatusReply s = h.Status();
        WORD expect = std::min<WORD>(step, 2);
        EXPECT_EQ(s.StartCounter, expect);
        EXPECT_EQ(s.ReceiveCounter, expect);
        EXPECT_EQ(s.DoneCounter, expect);
        EXPECT_EQ(s.PrintCounter, expect);
    }
}

TEST(PrinterCounters, NoStepInAReplyThatIsNotAccepted)
{
    Host h;
    h.OpenJob();
    h.SendPage(MakeTestPage(1));
    // With the job stopped, the next status is marked as not accepted. The counter stays at 0 in
    // it although one sheet has been delivered.
    h.Command(ENGCMD_STOPJOB);
    BasicStatusReply s = h.Status();
    EXPECT_TRUE(s.Header.StatusByte & REPLY_NOT_ACCEPTED);
    EXPECT_EQ(s.PrintCounter, 0);
    EXPECT_EQ(h.printer.sheets_printed(), 1u) << "pages already received come out";
}

TEST(PrinterCounters, TheViolatingPrinterJumps)
{
    PrinterOptions o;
    // The option turns the one-step rule off, so the first status already shows 2 for two pages.
    // The test of the rule above would read 1 there.
    o.violate_counter_rule = true;
    Host h(o);
    h.OpenJob();
    h.SendPage(MakeTestPage(1));
    h.SendPage(MakeTestPage(2));
    EXPECT_EQ(h.Status().PrintCounter, 2);
}

TEST(PrinterCounters, CheckStatusTellsWhenTheFullStatusChanged)
{
    Host h;
    h.OpenJob();
    // Reading the full status once gives the check below a known start, with no change left to
    // report.
    h.Status();
    EXPECT_EQ(h.Command(ENGCMD_CHECKSTATUS)[5], 0);
    h.SendPage(MakeTestPage(1));
    EXPECT_EQ(h.Command(ENGCMD_CHECKSTATUS)[5], CHECK_FULL_STATUS);
    // After two full reads the counters have caught up with the page and byte 5 of the short reply
    // is 0 again.
    for (int i = 0; i < 2; ++i) h.Status();
    EXPECT_EQ(h.Command(ENGCMD_CHECKSTATUS)[5], 0);
}

TEST(PrinterRestart, StartJobDropsUndeliveredPagesAndNothingPrintsTwice)
{
    PrinterOptions o;
    o.pages_per_minute = 60;  // a page a second
    Host h(o);
    h.OpenJob();
    h.SendPage(MakeTestPage(1));
    h.SendPage(MakeTestPage(2));
    // Time passes only as the test says. At 60 pages a minute, 1000 ms is enough for the first
    // page and leaves the second undelivered.
    h.printer.advance(1000);
    EXPECT_EQ(h.printer.sheets_printed(), 1u);
    // The host restarts at 0, unaware of the delivery: page 1 is taken again
    // without a second sheet, page 2 (dropped) is printed.
    h.Command(ENGCMD_STARTJOB);
    // Counting starts again at 0, so the status shows 0 even though one sheet is already out.
    h.StartPages(0);
    BasicStatusReply s = h.Status();
    EXPECT_EQ(s.PrintCounter, 0);
    h.SendPage(MakeTestPage(1));
    h.SendPage(MakeTestPage(2));
    // Three seconds would be enough for both pages. A total of 2 and not 3 therefore shows that
    // page 1 was not printed a second time.
    h.printer.advance(3000);
    EXPECT_EQ(h.printer.sheets_printed(), 2u);
    auto sheets = h.printer.take_sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].number, 1u);
    EXPECT_EQ(sheets[1].number, 2u);
    // Comparing the picture as well as the number shows that the second sheet is page 2 and not a
    // repeat of page 1.
    EXPECT_TRUE(SheetEqualsRaster(sheets[1].image.surface(), MakeTestPage(2)));
    for (int i = 0; i < 2; ++i) h.Status();
    // The two replies before this one step the counter to 1 and 2; this one shows that it stays
    // there.
    EXPECT_EQ(h.Status().PrintCounter, 2);
}

TEST(PrinterRestart, TheNextSessionsPagesPrintAgain)
{
    Host h;
    h.OpenJob();
    h.SendPage(MakeTestPage(1));
    // Closing the session makes the difference from the restart above: the same page number then
    // counts as a new page and gives a second sheet.
    h.Command(ENGCMD_CLOSESESSION);
    h.OpenJob();
    h.SendPage(MakeTestPage(1));
    EXPECT_EQ(h.printer.sheets_printed(), 2u);
}

TEST(PrinterSheets, PagesDecodeToTheirRaster)
{
    struct Row {
        const char* name;
        bool engineBlocks;
    };
    // The same page is sent in both encodings and must give the same raster, with no broken rule
    // noted on the way.
    for (Row r : {Row{"the driver's chunks", false}, Row{"the engine's blocks", true}}) {
        SCOPED_TRACE(r.name);
        Host h;
        h.OpenJob();
        TestPage page = MakeTestPage(7, r.engineBlocks);
        h.SendPage(page);
        auto sheets = h.printer.take_sheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_TRUE(sheets[0].complete) << sheets[0].error;
        EXPECT_TRUE(SheetEqualsRaster(sheets[0].image.surface(), page));
        EXPECT_TRUE(h.printer.violations().empty());
    }
}

TEST(PrinterStream, ZeroWordsAreSkippedAndBadFramingResyncs)
{
    Host h;
    // Two zero words in front of a command must not shift the reading. The six-byte reply to the
    // next command shows that its header was found.
    h.Send({0, 0, 0, 0});
    EXPECT_EQ(Host::Length(h.Command(ENGCMD_CHECKSTATUS)), 6);
    // The header alone takes four bytes, so a length of 2 cannot be right. It counts as one
    // violation, and the reading must find the next packet again.
    h.Send({0xA0, 0xA0, 2, 0});  // a length below 4
    EXPECT_EQ(h.printer.violations().size(), 1u);
    EXPECT_EQ(Host::Length(h.Command(ENGCMD_CHECKSTATUS)), 6) << "the next packet is read in step";
    h.Send({0xA0, 0xA0});  // half a packet, then a new session
    // Ending the session throws away the half packet. If it were kept, the next command would be
    // read as its second half.
    h.printer.end_session();
    ASSERT_TRUE(h.printer.start_session());
    EXPECT_EQ(Host::Length(h.Command(ENGCMD_CHECKSTATUS)), 6);
    // This complete command leaves a reply unread, so the reset has something to drop.
    h.Send({0xA0, 0xA0, 4, 0});
    h.printer.reset_port();
    EXPECT_EQ(h.printer.pending_reply_bytes(), 0u) << "control 7 drops unread replies";
}

TEST(PrinterPaper, AnEmptySourceHoldsTheSheetUntilPaperComes)
{
    Host h;
    h.OpenJob();
    h.printer.set_fault(Fault::PaperOut, true);
    BasicStatusReply s = h.Status();
    EXPECT_EQ(s.PaperMask & 0x40, 0);
    EXPECT_TRUE(s.Condition & COND_NO_PAPER);
    // The page is received but not printed: the count stays at 0 and the printer reports that it
    // is not ready.
    h.SendPage(MakeTestPage(1));
    EXPECT_EQ(h.printer.sheets_printed(), 0u);
    BasicStatusReply waiting = h.Status();
    EXPECT_FALSE(waiting.EngineFlags & ENGINE_WORKING) << "waiting for paper the engine stands still";
    EXPECT_TRUE(waiting.Header.StatusByte & REPLY_NOT_READY);
    // Loading paper ends the condition and prints the held sheet at once, with no page sent again.
    h.printer.set_paper(1, *paper_from_name("A4"));
    EXPECT_EQ(h.printer.sheets_printed(), 1u);
}

TEST(PrinterPaper, AnotherPaperRaisesTheMismatchUnlessMarked)
{
    Host h;
    h.OpenJob();
    // 13 is the engine's code for Letter, while the source holds A4. The page waits and raises an
    // error detail instead of printing.
    h.SendPage(MakeTestPage(1, false, 13));  // Letter on A4
    BasicStatusReply s = h.Status();
    EXPECT_TRUE(s.Condition & COND_ERROR_DETAIL);
    EXPECT_TRUE(s.Header.StatusByte & REPLY_NOT_READY);
    Bytes detail = h.Command(ENGCMD_GETERRORDETAIL);
    EXPECT_EQ(detail[7], DETAIL_PAPER_MISMATCH);
    EXPECT_EQ(h.printer.sheets_printed(), 0u);
    h.Command(ENGCMD_STARTJOB);  // drops the page, as the host's restart does
    // Clearing the detail comes after start-job has dropped the waiting page and before new pages
    // are started.
    EXPECT_EQ(h.Command(ENGCMD_CLEARDETAIL)[4] & 0x80, 0);
    h.StartPages(0);
    TestPage marked = MakeTestPage(1, false, 13);
    // Sets a flag in byte 9 of the page's first record that lets it print on whatever paper is
    // loaded. The same size that was held above now comes out.
    marked.Records[0][9] |= rules::kPageSetupPrintOnLoaded;
    h.SendPage(marked);
    EXPECT_EQ(h.printer.sheets_printed(), 1u);
}

TEST(PrinterFaults, FaultsShowInTheStatus)
{
    struct Row {
        const char* name;
        WORD condition;
        BYTE errorFlags, engineFlags, statusBits;
    };
    // The values are compared whole and not as masks, so a row also fails when its fault sets a
    // bit that belongs to another.
    const Row rows[] = {
        {"jam", COND_JAM, 0, 0, REPLY_NOT_READY},
        {"cover-open", COND_COVER_OPEN, 0, 0, REPLY_NOT_READY},
        {"no-cartridge", COND_NO_CARTRIDGE, 0, 0, REPLY_NOT_READY},
        {"service", COND_SERVICE_DETAIL, ERROR_SERVICE_CALL, 0, REPLY_NOT_READY},
        {"busy", 0, 0, ENGINE_BUSY, REPLY_NOT_READY},
        {"mismatch", COND_ERROR_DETAIL, 0, 0, REPLY_NOT_READY},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Host h;
        // The fault is looked up by its operator name, so the table tests these names too.
        auto fault = fault_from_name(r.name);
        ASSERT_TRUE(fault);
        h.printer.set_fault(*fault, true);
        BasicStatusReply s = h.Status();
        EXPECT_EQ(s.Condition, r.condition);
        EXPECT_EQ(s.ErrorFlags, r.errorFlags);
        EXPECT_EQ(s.EngineFlags, r.engineFlags);
        // The mask leaves just two bits to compare. The adapter-idle bit is expected in every row,
        // the not-ready bit as the row says.
        EXPECT_EQ(s.Header.StatusByte & (REPLY_NOT_READY | REPLY_ADAPTER_IDLE), r.statusBits | REPLY_ADAPTER_IDLE);
        h.printer.clear_faults();
        s = h.Status();
        EXPECT_EQ(s.Condition, 0);
        EXPECT_EQ(s.Header.StatusByte & REPLY_NOT_READY, 0);
    }
}

TEST(PrinterFaults, PowerAndCable)
{
    Host h;
    h.OpenJob();
    h.printer.set_fault(Fault::PowerOff, true);
    // A printer that is off still takes the bytes, as `Send` checks, but gives no reply. With the
    // cable out, further down, the write itself takes nothing.
    h.Send({0xA0, 0xA0, 4, 0});
    EXPECT_EQ(h.printer.pending_reply_bytes(), 0u) << "no reply while off";
    EXPECT_TRUE(h.printer.device_id_bytes().empty());
    h.printer.set_fault(Fault::PowerOff, false);
    EXPECT_TRUE(h.Status().Header.StatusByte & REPLY_NOT_ACCEPTED) << "power on forgets the job";
    h.printer.set_fault(Fault::Cable, true);
    EXPECT_FALSE(h.printer.start_session());
    Bytes p = {0xA0, 0xA0, 4, 0};
    // Calls `write` directly because `Send` would fail the test on the 0 bytes expected here.
    EXPECT_EQ(h.printer.write(p.data(), 4), 0u);
    h.printer.set_fault(Fault::Cable, false);
    EXPECT_TRUE(h.printer.start_session());
}

TEST(PrinterFlow, HeldBitsAndRecordsSentAgainstThem)
{
    PrinterOptions o;
    // The printer shows a hold bit for one status reply after the records that cause it, so each
    // `Status` call below changes what the next one shows.
    o.flow_hold_replies = 1;
    Host h(o);
    h.OpenJob();
    TestPage page = MakeTestPage(3);
    h.Send(page.Records[0]);
    h.Send(page.Records[1]);
    h.Send(page.Records[2]);
    // The first three records are in, and the printer takes no band for now. Reading the status
    // once uses the hold up, so the next reply is clear and another band may follow.
    EXPECT_TRUE(h.Status().Header.StatusByte & REPLY_NO_BAND);
    EXPECT_FALSE(h.Status().Header.StatusByte & REPLY_NO_BAND) << "held for one reply";
    EXPECT_TRUE(h.printer.violations().empty());
    h.Send(page.Records[3]);
    EXPECT_TRUE(h.printer.violations().empty());
    // This reply shows the hold that the band just sent has caused. The page end that follows is
    // not a band, so the hold does not forbid it.
    h.Status();
    h.Send(page.Records[4]);  // the page end while REPLY_NO_BAND is shown: allowed
    EXPECT_TRUE(h.printer.violations().empty());
    EXPECT_TRUE(h.Status().Header.StatusByte & REPLY_NO_CONTROL);
    // The reply just read showed that no control record is taken, so starting the next page now
    // breaks the rule.
    h.Send(MakeTestPage(4).Records[0]);
    EXPECT_EQ(h.printer.violations().size(), 1u) << "a page record sent while the printer takes none";
}

TEST(PrinterFlow, APageEndThatAsksToWaitNeedsPageWait)
{
    Host h;
    h.OpenJob();
    // The last argument makes the page end ask for a wait. Sent without a page-wait command before
    // it, that page end counts as one violation.
    h.SendPage(MakeTestPage(1, false, 2, 1));
    EXPECT_EQ(h.printer.violations().size(), 1u);
    TestPage page = MakeTestPage(2, false, 2, 1);
    // Sends all the records but the last, so that the page-wait command goes in just before the
    // page end. The count then stays at the 1 from the first page.
    for (size_t i = 0; i + 1 < page.Records.size(); ++i) h.Send(page.Records[i]);
    h.Command(ENGCMD_PAGEWAIT);
    h.Send(page.Records.back());
    EXPECT_EQ(h.printer.violations().size(), 1u);
}

TEST(PrinterOperator, NamesAndStatusText)
{
    // Names match whatever their case, and an unknown name gives an empty result instead of a
    // default.
    EXPECT_EQ(fault_from_name("Paper-Out"), Fault::PaperOut);
    EXPECT_FALSE(fault_from_name("melted"));
    EXPECT_EQ(paper_from_name("letter")->engine_code, 13);
    EXPECT_FALSE(paper_from_name("A0"));
    // No session is started here: loading paper and reading the status text are the operator's
    // side and work without a host.
    PrinterCore p;
    p.set_paper(2, *paper_from_name("Letter"));
    std::string text = p.status_text();
    EXPECT_NE(text.find("state: ready"), std::string::npos);
    EXPECT_NE(text.find("source 2: Letter"), std::string::npos);
}

}  // namespace
