// Paper checks as a table of engine states, and send passes against a fake
// printer that records what it receives.
#include "paper_checks.h"
#include "pages_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace pages_test;

namespace {

// Checks when a page may be sent, first by calling CheckPagePaper on engine states set by hand,
// then by running SendPages against a fake printer. The fake keeps a log of the commands and
// records it receives, prints one copy per status poll and writes its counters back into the
// engine. Queue must fill the engine's page list before SendPages runs. Time is a counter that
// Wait advances, so no pass really sleeps. Job start records live on the test's stack, and the
// engine's pointers to them are cleared before the engine goes out of scope.
struct PageState {
    BYTE Setup[38] = {};
    PageObject Page = {};
    PageState(BYTE code, SHORT width, SHORT length, BYTE toner = 31)
    {
        Setup[0] = 0xA0, Setup[1] = 0xD0, Setup[2] = 38;
        Setup[10] = 1;  // source 1
        // The default of 31 equals the density in setupA4, so the density counts as unchanged
        // unless a row alters it.
        Setup[12] = toner;
        // Points into this same object, so a PageState must not be copied: the copy would still
        // refer to the first one's bytes.
        Page.PageSetup = Setup;
        Page.PaperCode = code;
        Page.PaperWidth = width;
        Page.PaperLength = length;
    }
};

// Fills the first source entry, the one for source 1, which PageState asks for. Width and length
// go in low byte first: 2480 is 0x09B0, stored as B0 09.
void SetSource(PageEngine* e, BYTE flags, BYTE code, SHORT width, SHORT length)
{
    BYTE* s = e->Sources;
    s[0] = flags, s[1] = 1, s[3] = code;
    s[4] = static_cast<BYTE>(width), s[5] = static_cast<BYTE>(width >> 8);
    s[6] = static_cast<BYTE>(length), s[7] = static_cast<BYTE>(length >> 8);
}

}  // namespace

// Each row departs from one base state: an accepted job that is printing, A4 loaded in source 1,
// and an A4 page that is the first with nothing sent yet. The untouched base gives PAPER_GO, so
// any other verdict comes from what the row changed.
TEST(PaperChecks, VerdictOfTheChecksForEachEngineState)
{
    struct Row {
        const char* Name;
        // Changes the base state; `first` and `sent` are the arguments CheckPagePaper will get.
        std::function<void(PageEngine*, BOOL& first, BOOL& sent)> State;
        PaperVerdict Expected;
    };
    // Shared by the rows through e->JobStart, so a flag that one row sets in byte 20 would reach
    // the next without the reset in the loop.
    BYTE jobStart[24] = {1, 0, 24, 0};
    BYTE setupA4[38] = {};
    setupA4[12] = 31;
    // Makes the engine remember an A4 page with density 31 as the last one sent. LastSetup keeps
    // the address of setupA4, so a row can still change the density after calling this.
    auto lastA4 = [&](PageEngine* e) {
        e->LastSetup = setupA4;
        e->LastSetupLength = 38;
        e->LastPaper = {2, 0, 2480, 3508, 0};
    };
    // Several rows come in pairs that differ in the page counters alone. An empty source is
    // PAPER_NO_PAPER with the counters at 0 but PAPER_WAIT with 2 pages received and 1 done, since
    // the verdict is put off while earlier pages are under way. Likewise the wrong paper in the
    // source gives PAPER_CHANGE, or PAPER_WAIT once a page has been started.
    const Row rows[] = {
        {"paper loaded, nothing under way", [](PageEngine*, BOOL&, BOOL&) {}, PAPER_GO},
        {"source empty, every received page done",
         [](PageEngine* e, BOOL&, BOOL&) { e->BasicStatus[8] = 0x20; }, PAPER_NO_PAPER},
        {"source empty, pages still under way",
         [](PageEngine* e, BOOL&, BOOL&) { e->BasicStatus[8] = 0, e->PagesReceived = 2, e->PagesDone = 1; }, PAPER_WAIT},
        {"no paper anywhere", [](PageEngine* e, BOOL&, BOOL&) { e->BasicStatus[11] = 0x02; }, PAPER_NO_PAPER},
        {"first page, another paper loaded",
         [](PageEngine* e, BOOL&, BOOL&) { SetSource(e, 0x70, 13, 2550, 3300); }, PAPER_CHANGE},
        {"first page, another paper loaded, earlier pages under way",
         [](PageEngine* e, BOOL&, BOOL&) { SetSource(e, 0x70, 13, 2550, 3300), e->PagesStarted = 1; }, PAPER_WAIT},
        {"first page after a resume skips the mismatch test",
         [](PageEngine* e, BOOL&, BOOL&) { SetSource(e, 0x70, 13, 2550, 3300), e->JobStatus |= JSTAT_RESUMED; },
         PAPER_GO},
        {"the loaded paper's flags do not count for the test",
         [](PageEngine* e, BOOL&, BOOL&) { SetSource(e, 0x40, 13, 2550, 3300); }, PAPER_GO},
        {"user-defined paper of another size",
         [](PageEngine* e, BOOL&, BOOL&) { SetSource(e, 0x70, 19, 2000, 3000); }, PAPER_CHANGE},
        {"later page of another paper than the last",
         [&](PageEngine* e, BOOL& first, BOOL& sent) { lastA4(e), e->LastPaper.PaperCode = 13, first = FALSE, sent = TRUE; },
         PAPER_CHANGE},
        {"print on mismatch: later page waits for earlier ones",
         [&](PageEngine* e, BOOL& first, BOOL& sent) {
             // The last page was on paper 13 and this one is A4. Printing on mismatch lifts the
             // stop, but not the wait for earlier pages.
             lastA4(e), e->LastPaper.PaperCode = 13, first = FALSE, sent = TRUE;
             // Two pages started and one received leave one still coming in, hence the wait.
             e->JobStart[20] = JOBFLAG_PRINT_ON_MISMATCH, e->PagesStarted = 2, e->PagesReceived = 1, e->PagesSent = 1;
         },
         PAPER_WAIT},
        {"print on mismatch: later page goes once they are in",
         [&](PageEngine* e, BOOL& first, BOOL& sent) {
             lastA4(e), e->LastPaper.PaperCode = 13, first = FALSE, sent = TRUE;
             // With the three counters equal nothing is outstanding, and the same mismatch goes
             // through.
             e->JobStart[20] = JOBFLAG_PRINT_ON_MISMATCH, e->PagesStarted = e->PagesReceived = e->PagesSent = 1;
         },
         PAPER_GO},
        {"printer not ready", [](PageEngine* e, BOOL&, BOOL&) { e->BasicStatus[4] = 0x10; }, PAPER_NOT_READY},
        {"job not accepted", [](PageEngine* e, BOOL&, BOOL&) { e->JobStatus &= ~JSTAT_ACCEPTED; }, PAPER_NOT_READY},
        {"paused", [](PageEngine* e, BOOL&, BOOL&) { e->PrinterStatus |= PSTAT_PAUSED; }, PAPER_NOT_READY},
        {"toner density changes while earlier pages are not in",
         [&](PageEngine* e, BOOL& first, BOOL& sent) { lastA4(e), setupA4[12] = 15, first = FALSE, sent = TRUE, e->PagesSent = 2, e->PagesReceived = 1; },
         PAPER_WAIT},
        {"toner density changes while the engine works",
         [&](PageEngine* e, BOOL& first, BOOL& sent) { lastA4(e), setupA4[12] = 15, first = FALSE, sent = TRUE, e->BasicStatus[6] = 0x04; },
         PAPER_WAIT},
        {"toner density changes once every page is in",
         [&](PageEngine* e, BOOL& first, BOOL& sent) { lastA4(e), setupA4[12] = 15, first = FALSE, sent = TRUE; },
         PAPER_GO},
        {"same settings as the page before", [&](PageEngine* e, BOOL& first, BOOL& sent) {
             // Pages outstanding and a busy engine hold a page back only when the density changes;
             // here it is 31 both times.
             lastA4(e), first = FALSE, sent = TRUE, e->PagesSent = 2, e->PagesReceived = 1, e->BasicStatus[6] = 0x04;
         }, PAPER_GO},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TestEngine t;
        PageEngine* e = t.Engine;
        // Clears the body and leaves the first 4 bytes, the record's code and length.
        std::memset(jobStart + 4, 0, 20);
        setupA4[12] = 31;
        e->JobStart = jobStart;
        e->JobStatus = JSTAT_ACCEPTED | JSTAT_PRINTING;
        e->BasicStatus[8] = 0x40;  // paper in source 1
        SetSource(e, 0x70, 2, 2480, 3508);
        PageState page(2, 2480, 3508);
        BOOL first = TRUE, sent = FALSE;
        // Runs after the base state is complete, which would otherwise overwrite the row's
        // changes.
        row.State(e, first, sent);
        EXPECT_EQ(CheckPagePaper(e, &page.Page, first, sent), row.Expected);
        // Both point to arrays on this function's stack, so they are cleared before the engine is
        // destroyed.
        e->JobStart = nullptr;
        e->LastSetup = nullptr;
    }
}

namespace {

// A printer that takes every record at once and prints a page at each
// status poll; counters as the protocol would match them.
struct FakePrinter {
    PageEngine* E;
    std::vector<std::string> Log;
    // Milliseconds of pretended time, moved on only by Wait.
    DWORD Clock = 0;
    // Counted in copies since the start of the job. A copy counts as started at its page start and
    // as received at its page end, and Printed follows Received one poll at a time.
    DWORD Started = 0, Received = 0, Printed = 0;
    DWORD JamAt = 0;  // jams once this many pages are printed
    bool Jammed = false;
    bool Paper = true;
    BYTE Loaded = 2;  // engine paper code in source 1
    PageSendOps Ops;

    explicit FakePrinter(PageEngine* e) : E(e)
    {
        // `this` comes back to each callback as its context, so the printer must stay at the same
        // address while Ops is in use.
        Ops = {this, Poll, Sources, Prepare, Command, WriteCommand, WriteData, Wait, Wait, Tick, nullptr};
    }
    static FakePrinter* Of(void* c) { return static_cast<FakePrinter*>(c); }

    // Prints at most one received copy, charges it to the oldest page on the list, then copies the
    // counters into the engine. Once jammed it prints nothing more but goes on reporting.
    static BOOL Poll(void* c, PageEngine* e)
    {
        FakePrinter* p = Of(c);
        if (!p->Jammed && p->Printed < p->Received) {
            ++p->Printed;
            ++e->PagesPrinted;
            PageObject* oldest = e->PageList;
            // FirstPage moves up as PageCopies goes down, so the page describes only the copies
            // still to print: after one of three copies, two remain, starting one page later.
            ++oldest->FirstPage;
            if (--oldest->PageCopies == 0) {
                e->PageList = oldest->Next;
                // Tracked is moved on before the page is freed, or it would point at freed memory.
                if (e->Tracked == oldest)
                    e->Tracked = oldest->Next;
                // The page is already off the list, and its buffer was released to it in Queue, so
                // here its memory goes as well.
                FreePageObject(e, oldest, TRUE);
            }
            // Tested after the count, so with JamAt at 1 the first copy still comes out and the
            // second does not.
            if (p->JamAt && p->Printed == p->JamAt)
                p->Jammed = true;
        }
        e->PagesStarted = p->Started;
        e->PagesReceived = e->PagesDone = p->Received;
        e->BasicStatus[8] = p->Paper ? 0x40 : 0;
        // The bit is only set here; a test that clears the jam has to clear it in the engine too.
        if (p->Jammed)
            e->PrinterStatus |= PSTAT_JAM;
        return TRUE;
    }
    static BOOL Sources(void* c, PageEngine* e)
    {
        // The size reported is that of A4 whatever code is loaded; without paper the flags are 0.
        SetSource(e, Of(c)->Paper ? 0x70 : 0, Of(c)->Loaded, 2480, 3508);
        return TRUE;
    }
    static BOOL Prepare(void*, PageEngine*) { return TRUE; }
    static BOOL Command(void* c, PageEngine*, WORD command, DWORD param)
    {
        FakePrinter* p = Of(c);
        // The parameter is the number of pages already printed, so after a jam counting resumes
        // from there.
        if (command == PAGESEND_STARTPAGES) {
            // What was received and not printed is gone.
            p->Started = p->Received = p->Printed = param;
            p->Log.push_back("STARTPAGES " + std::to_string(param));
        } else {
            p->Log.push_back(command == PAGESEND_STARTJOB ? "STARTJOB" : "PAGEWAIT");
        }
        return TRUE;
    }
    static BOOL WriteCommand(void* c, PageEngine*, const BYTE* record, DWORD)
    {
        FakePrinter* p = Of(c);
        WORD code = Get16(record);
        if (code == JOBREC_PAGE_START)
            ++p->Started;
        // A copy counts as received only at its page end; one cut off before that stays merely
        // started.
        if (code == JOBREC_PAGE_END)
            ++p->Received;
        p->Log.push_back(code == JOBREC_PAGE_SETUP ? "setup" : code == JOBREC_PAGE_START ? "start" : "end");
        return TRUE;
    }
    static BOOL WriteData(void* c, PageEngine*, const BYTE*, DWORD, LONG channel)
    {
        // Band records in a row make one log entry, so the expected text does not depend on how
        // many records the raster needed.
        if (Of(c)->Log.empty() || Of(c)->Log.back() != "band")
            Of(c)->Log.push_back("band");
        // Band data sent on a channel other than 4 is answered with failure.
        return channel == 4;
    }
    static void Wait(void* c, PageEngine* e, DWORD ms)
    {
        // The limit is 10000 seconds of pretended time, reached without real delay.
        Of(c)->Clock += ms;
        if (Of(c)->Clock > 10000000)
            e->JobStatus |= JSTAT_STOPPING;  // a pass that never ends fails the test
    }
    static DWORD Tick(void* c) { return Of(c)->Clock; }

    std::string Text() const
    {
        std::string s;
        for (const std::string& l : Log)
            s += (s.empty() ? "" : " ") + l;
        return s;
    }
};

// Queues the parsed sheets as the job control would.
void Queue(TestEngine& t, const std::vector<Sheet>& sheets)
{
    PageEngine* e = t.Engine;
    // `tail` is the link to fill next, so pages keep the order of the sheets and the first needs
    // no special case.
    PageObject** tail = &e->PageList;
    for (const Sheet& sheet : sheets) {
        PageBuffer buffer(sheet.Bytes);
        // Page numbers count copies: after a sheet of 2 copies the next page is number 3.
        PageObject* page = CreatePageObject(buffer.Base, e->PagesWritten + 1);
        ASSERT_TRUE(ParsePage(e, page, buffer.Size));
        buffer.Release();
        // Must follow ParsePage, which fills in PageCopies.
        e->PagesWritten += page->PageCopies;
        *tail = page;
        tail = &page->Next;
    }
    // The job's total is set to what was queued, so a pass that prints it all can complete the
    // job.
    e->TotalPagesGiven = e->TotalPages = e->PagesWritten;
    e->JobStatus |= JSTAT_PRINTING;
}

// Paper size 9 is A4 and 1 is Letter; queueing one after the other makes the paper change.
Sheet SmallSheet(DWORD copies, LONG paperSize = 9)
{
    SheetLayout s;
    s.Width = 800, s.Length = 1000, s.PrintableWidth = 700, s.PrintableLength = 200;
    s.RepeatCount = copies;
    s.PaperSize = paperSize;
    return WriteSheet(s);
}

const char* kCopy = "setup start band end";

std::string Repeat(const std::string& s, int n)
{
    std::string r;
    // Each repeat begins with a space, so the result can be appended straight to "STARTPAGES 0".
    for (int i = 0; i < n; ++i)
        r += " " + s;
    return r;
}

}  // namespace

// A repeat count of 3 is sent as three full sets of records, and the page leaves the list only
// when its last copy is printed.
TEST(PaperSending, EachCopyIsSentWithItsOwnPageEnd)
{
    TestEngine t;
    Queue(t, {SmallSheet(3)});
    FakePrinter printer(t.Engine);
    SendPages(t.Engine, &printer.Ops);
    EXPECT_EQ(printer.Text(), "STARTJOB STARTPAGES 0" + Repeat(kCopy, 3));
    EXPECT_EQ(t.Engine->PagesPrinted, 3u);
    EXPECT_TRUE(t.Engine->JobStatus & JSTAT_COMPLETED);
    EXPECT_EQ(t.Engine->PageList, nullptr);
}

// Two passes over one page of three copies. The copy printed before the jam must not be sent
// again, and the others must be, even if they had already reached the printer.
TEST(PaperSending, JamAfterTheFirstCopyResendsOnlyTheRemainingCopies)
{
    TestEngine t;
    Queue(t, {SmallSheet(3)});
    FakePrinter printer(t.Engine);
    printer.JamAt = 1;
    SendPages(t.Engine, &printer.Ops);
    EXPECT_TRUE(t.Engine->PrinterStatus & PSTAT_JAM);
    EXPECT_EQ(t.Engine->PagesPrinted, 1u);
    ASSERT_NE(t.Engine->PageList, nullptr);
    EXPECT_EQ(t.Engine->PageList->PageCopies, 2u);

    // The jam is cleared; the next pass starts at the page printed.
    printer.Jammed = false;
    printer.JamAt = 0;
    t.Engine->PrinterStatus &= ~PSTAT_JAM;
    printer.Log.clear();
    SendPages(t.Engine, &printer.Ops);
    // One page was printed, so the printer is told to start from 1 and gets 3 - 1 = 2 copies.
    EXPECT_EQ(printer.Text(), "STARTJOB STARTPAGES 1" + Repeat(kCopy, 2));
    EXPECT_EQ(t.Engine->PagesPrinted, 3u);
    EXPECT_TRUE(t.Engine->JobStatus & JSTAT_COMPLETED);
}

// With port type 3 a PAGEWAIT comes between the band data and the page end, once for each of the 2
// + 1 copies.
TEST(PaperSending, AdapterPortWaitsBeforeEveryPageEnd)
{
    TestEngine t;
    t.Engine->PortType = 3;
    Queue(t, {SmallSheet(2), SmallSheet(1)});
    FakePrinter printer(t.Engine);
    SendPages(t.Engine, &printer.Ops);
    EXPECT_EQ(printer.Text(), "STARTJOB STARTPAGES 0" + Repeat("setup start band PAGEWAIT end", 3));
    EXPECT_EQ(t.Engine->PrintingPhase, 1u);
}

// The job is opened, but no record of the page goes out while the source is empty. The engine
// notes what it waits for, and a later pass sends the page from the start.
TEST(PaperSending, EmptySourceEndsThePassUntilPaperIsLoaded)
{
    TestEngine t;
    Queue(t, {SmallSheet(1)});
    FakePrinter printer(t.Engine);
    printer.Paper = false;
    SendPages(t.Engine, &printer.Ops);
    EXPECT_EQ(printer.Text(), "STARTJOB STARTPAGES 0");
    EXPECT_TRUE(t.Engine->PrinterStatus & PSTAT_NOPAPER);
    EXPECT_TRUE(t.Engine->JobStatus & JSTAT_WAITPAPER);
    // Source 1 is the one the page's setup record asks for.
    EXPECT_EQ(t.Engine->WaitSource, 1u);

    // Paper loaded: the status step clears the bits, the next pass sends.
    printer.Paper = true;
    t.Engine->PrinterStatus &= ~PSTAT_NOPAPER;
    t.Engine->JobStatus &= ~JSTAT_WAITPAPER;
    printer.Log.clear();
    SendPages(t.Engine, &printer.Ops);
    EXPECT_EQ(printer.Text(), std::string("STARTJOB STARTPAGES 0 ") + kCopy);
}

// An A4 page is followed by a Letter page. Without the flag the pass sends the first and stops
// with the change-paper bits set; with it both are sent and the bits stay clear.
TEST(PaperSending, PaperChangeStopsThePassUnlessPrintingOnMismatch)
{
    for (bool onMismatch : {false, true}) {
        SCOPED_TRACE(onMismatch ? "print on mismatch" : "stop on mismatch");
        TestEngine t;
        BYTE jobStart[24] = {1, 0, 24, 0};
        jobStart[20] = onMismatch ? JOBFLAG_PRINT_ON_MISMATCH : 0;
        t.Engine->JobStart = jobStart;
        Queue(t, {SmallSheet(1, 9), SmallSheet(1, 1)});
        FakePrinter printer(t.Engine);
        SendPages(t.Engine, &printer.Ops);
        if (onMismatch) {
            EXPECT_EQ(printer.Text(), "STARTJOB STARTPAGES 0" + Repeat(kCopy, 2));
            EXPECT_FALSE(t.Engine->PrinterStatus & PSTAT_CHANGEPAPER);
        } else {
            EXPECT_EQ(printer.Text(), std::string("STARTJOB STARTPAGES 0 ") + kCopy);
            EXPECT_TRUE(t.Engine->PrinterStatus & PSTAT_CHANGEPAPER);
            EXPECT_TRUE(t.Engine->JobStatus & JSTAT_WAITCHANGE);
        }
        // The record lives on this round's stack, so the engine must let go of it before both are
        // destroyed.
        t.Engine->JobStart = nullptr;
    }
}

TEST(PaperSending, EveryPageSetupIsMarkedWhenTheJobAsks)
{
    TestEngine t;
    BYTE jobStart[24] = {1, 0, 24, 0};
    jobStart[20] = JOBFLAG_ENGINE_PAGE;
    t.Engine->JobStart = jobStart;
    Queue(t, {SmallSheet(1)});
    PageObject* page = t.Engine->PageList;
    // Parsing leaves byte 9 at 0, so the mark found after SendPages was made by the send pass.
    EXPECT_EQ(page->PageSetup[9], 0);
    FakePrinter printer(t.Engine);
    printer.JamAt = 1;  // keeps the page for a look after the pass
    printer.Paper = true;
    t.Engine->TotalPagesGiven = 0;
    SendPages(t.Engine, &printer.Ops);
    // Read from the setup the engine remembers as the last one sent; only bit 0 is tested.
    EXPECT_EQ(t.Engine->LastSetup[9] & 0x01, 0x01);
    t.Engine->JobStart = nullptr;
}
