// Status decoding: counter matching, short status, the status poll's steps,
// the device-ID check and the pre-job check.
#include <gtest/gtest.h>

#include "protocol_fixture.h"

using namespace protocol_test;

namespace {

// Joins a scripted port to an engine, queues encoded status replies and checks which counts and
// flags the engine derives from them. Replies are taken in the order queued, so a test queues each
// one before the call that reads it. The counter tests call ReadBasicStatus, which fetches a
// status and matches its counters to the job; the poll tests call PollStatus, which also turns
// conditions into printer status and job flags. The device-ID and prepare tests use the same pair
// of port and engine for the steps before a job.
struct StatusEngine {
    ScriptedPort port;
    TestPortEngine e;
    // The comma operator stores the port type before the table's address is passed on. It relies
    // on port being declared before e, since members are built in that order.
    explicit StatusEngine(DWORD portType = 1) : e((port.PortType = portType, &port.Table), port.Handle(), portType) {}
    void Status(const StatusData& s, BYTE statusByte = 0x40) { port.Reply(ENGCMD_GETSTATUS, statusByte, 0, s.Encode()); }
    void Printing(DWORD total)
    {
        e->JobStatus |= JSTAT_PRINTING | JSTAT_ACCEPTED;
        e->TotalPages = total;
    }
};

TEST(ProtocolCounters, EachCounterStepMovesItsJobCount)
{
    StatusEngine s;
    s.Printing(3);
    s.e.QueuePage(1);
    s.e.QueuePage(1);
    // The printer's counters are running totals, so each reply repeats the earlier steps and adds
    // one. A page is started, received, done and printed in that order.
    s.Status({.Start = 1});
    s.Status({.Start = 1, .Receive = 1});
    s.Status({.Start = 1, .Done = 1, .Receive = 1});
    s.Status({.Start = 1, .Done = 1, .Receive = 1, .Print = 1});
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PagesStarted, 1u);
    EXPECT_EQ(s.e->PrintingPhase, 1u);
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PagesReceived, 1u);
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PagesDone, 1u);
    EXPECT_EQ(s.e->PrintingPhase, 2u);
    EXPECT_EQ(s.e->Tracked, s.e->PageList->Next) << "tracking moves to the next page";
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PagesPrinted, 1u);
    EXPECT_EQ(s.e->QueuedPages, 1u) << "the printed page object is freed";
    EXPECT_FALSE(s.e->JobStatus & JSTAT_COMPLETED);
    EXPECT_TRUE(s.e->JobStatus & JSTAT_CHANGED);
}

TEST(ProtocolCounters, MatchingTable)
{
    struct Row {
        const char* name;
        WORD before, after;  // the printer's PrintCounter in two replies
        BYTE secondStatusByte;
        DWORD jobBefore;     // PagesPrinted before
        DWORD jobAfter;
    };
    // The job count is wider than the printer's 16-bit counter and is matched by its low 16 bits:
    // after 65535 the printer shows 0, and the job count goes on to 65536. A backward step from 5
    // to 3 and a leap from 0 to 500 leave it as it was.
    const Row rows[] = {
        {"a step of one", 0, 1, 0x40, 0, 1},
        {"a jump by two is caught up, not lost", 0, 2, 0x40, 0, 2},
        {"a step reported under 0x20 waits for the next reply", 0, 1, 0x60, 0, 0},
        {"a counter wraps from 65535 to 0", 65535, 0, 0x40, 65535, 65536},
        {"a counter going back is not matched", 5, 3, 0x40, 5, 5},
        {"a counter far ahead is not this job's", 0, 500, 0x40, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StatusEngine s;
        // Above every count in the table, 65536 included, so no row completes the job.
        s.Printing(100000);
        for (int i = 0; i < 4; ++i) s.e.QueuePage(1);
        s.e->PagesPrinted = r.jobBefore;
        s.Status({.Print = r.before});
        s.Status({.Print = r.after}, r.secondStatusByte);
        ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
        ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
        EXPECT_EQ(s.e->PagesPrinted, r.jobAfter);
    }
}

TEST(ProtocolCounters, AStepUnderNotAcceptedIsMatchedByTheNextReply)
{
    StatusEngine s;
    s.Printing(1);
    s.e.QueuePage(1);
    s.Status({.Print = 1}, 0x60);
    // The same counter value again: between the two replies nothing has moved. The step is found
    // only if the match compares with the job's own count and not with the previous reply.
    s.Status({.Print = 1});
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PagesPrinted, 0u);
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PagesPrinted, 1u);
    EXPECT_TRUE(s.e->JobStatus & JSTAT_COMPLETED) << "the job completes instead of hanging";
    EXPECT_EQ(s.e->PageList, nullptr);
}

TEST(ProtocolCounters, CopiesOfOnePageCountDownBeforeItIsFreed)
{
    StatusEngine s;
    s.Printing(3);
    PageObject* page = s.e.QueuePage(3);
    s.Status({.Print = 1});
    s.Status({.Print = 2});
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    // One object stands for three sheets: each printed copy lowers PageCopies and raises
    // FirstPage, here to 1 copy left, starting at page 3. The third frees the object, so page must
    // not be read after that.
    EXPECT_EQ(page->PageCopies, 1u);
    EXPECT_EQ(page->FirstPage, 3u);
    s.Status({.Print = 3});
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PageList, nullptr);
    EXPECT_TRUE(s.e->JobStatus & JSTAT_COMPLETED);
}

TEST(ProtocolCounters, APageTheWorkThreadHoldsIsNotCountedOrFreed)
{
    StatusEngine s;
    s.Printing(2);
    PageObject* page = s.e.QueuePage(1);
    s.e.QueuePage(1);
    // Marks the page as held by the work thread. Matching the step now would free the object while
    // that thread still uses it.
    s.e->WorkItem = page;
    s.Status({.Print = 1});
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PagesPrinted, 0u);
    EXPECT_EQ(s.e->PageList, page) << "the page stays for the work thread";
    s.e->WorkItem = nullptr;
    // Repeats the value 1, so the step held back above is still there to be matched.
    s.Status({.Print = 1});
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PagesPrinted, 1u) << "the step is matched once the page is back";
    EXPECT_NE(s.e->PageList, page);
}

TEST(ProtocolCounters, CountersAreNotMatchedOutsideAnAcceptedJob)
{
    StatusEngine s;
    s.e->JobStatus = JSTAT_PRINTING;  // not accepted
    s.e.QueuePage(1);
    s.Status({.Start = 1, .Print = 1});
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->PagesStarted, 0u);
    EXPECT_EQ(s.e->PagesPrinted, 0u);
}

TEST(ProtocolStatus, CheckStatusReplacesOnlyTheHeaderUnlessAskedForMore)
{
    StatusEngine s;
    // With a session open, the engine asks CHECKSTATUS first and sends GETSTATUS only when the
    // reply calls for it; without one, it sends GETSTATUS directly.
    s.e->JobStatus = JSTAT_SESSIONOPEN;
    std::memset(s.e->BasicStatus, 0x55, sizeof(s.e->BasicStatus));
    s.port.Reply(ENGCMD_CHECKSTATUS, 0x44, 0x00);
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->BasicStatus[4], 0x44);
    EXPECT_EQ(s.e->BasicStatus[6], 0x55) << "the rest of the last full status stays";
    EXPECT_EQ(s.port.Commands(), (std::vector<WORD>{ENGCMD_CHECKSTATUS}));

    s.port.Reply(ENGCMD_CHECKSTATUS, 0x40, CHECK_FULL_STATUS);
    s.Status({.EngineFlags = 0x04});
    ASSERT_TRUE(ReadBasicStatus(s.e.Engine));
    EXPECT_EQ(s.e->BasicStatus[6], 0x04);
    // The list holds everything sent since the start of the test, so the first CHECKSTATUS appears
    // again.
    EXPECT_EQ(s.port.Commands(), (std::vector<WORD>{ENGCMD_CHECKSTATUS, ENGCMD_CHECKSTATUS, ENGCMD_GETSTATUS}));
}

TEST(ProtocolStatus, NothingIsAskedInAFatalState)
{
    StatusEngine s;
    s.e->PrinterStatus = PSTAT_NOCOMM;
    EXPECT_FALSE(ReadBasicStatus(s.e.Engine));
    EXPECT_FALSE(PollStatus(s.e.Engine));
    EXPECT_TRUE(s.port.Writes.empty());
}

TEST(ProtocolPoll, ConditionBitsBecomePrinterStatus)
{
    struct Row {
        WORD condition;
        BYTE errorFlags;
        DWORD expect;
    };
    const Row rows[] = {
        {COND_JAM, 0, PSTAT_JAM},
        {COND_COVER_OPEN, 0, PSTAT_COVEROPEN},
        {COND_NO_CARTRIDGE, 0, PSTAT_NOCARTRIDGE},
        {COND_CLEANING, 0, PSTAT_CLEANING},
        {0, ERROR_SERVICE_CALL, PSTAT_SERVICE | PSTAT_ENGINE},
        {0, 0x03, PSTAT_RTF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "condition 0x" << std::hex << r.condition << " errors 0x" << int(r.errorFlags));
        StatusEngine s;
        s.Status({.ErrorFlags = r.errorFlags, .Condition = r.condition});
        ASSERT_TRUE(PollStatus(s.e.Engine));
        // Compared whole and not masked, so a stray extra bit fails too. A service call is one
        // flag that sets two status bits.
        EXPECT_EQ(s.e->PrinterStatus, r.expect);
    }
}

TEST(ProtocolPoll, ServiceDetailBits)
{
    struct Row {
        WORD word;
        DWORD expect;
    };
    const Row rows[] = {
        {SERVICE_SCANNER, PSTAT_SCANNER}, {SERVICE_NO_SAMPLE, PSTAT_SERVICEDETAIL},
        {SERVICE_FAN, PSTAT_FANMOTOR},    {SERVICE_FUSER, PSTAT_FUSER},
        {0, 0},
    };
    for (const Row& r : rows) {
        StatusEngine s;
        s.Status({.Condition = COND_SERVICE_DETAIL});
        s.port.Reply(ENGCMD_GETSERVICEDETAIL, 0x40, 0, {static_cast<BYTE>(r.word), static_cast<BYTE>(r.word >> 8)});
        ASSERT_TRUE(PollStatus(s.e.Engine));
        // The condition alone gives PSTAT_SERVICE, even when the word is 0; the word only adds the
        // more exact bit.
        EXPECT_EQ(s.e->PrinterStatus, r.expect | PSTAT_SERVICE);
        EXPECT_EQ(s.e->ServiceWord, r.word);
    }
}

TEST(ProtocolPoll, ErrorDetailMismatchNeedsAStartedJobWithPages)
{
    struct Row {
        const char* name;
        bool pages, started;
        BYTE detail7;
        DWORD expect;
    };
    const Row rows[] = {
        {"mismatch during a job", true, true, DETAIL_PAPER_MISMATCH, PSTAT_PAPERMISMATCH},
        {"mismatch without queued pages", false, true, DETAIL_PAPER_MISMATCH, 0},
        {"mismatch before the job started", true, false, DETAIL_PAPER_MISMATCH, 0},
        {"service in the detail", false, false, 0x08, PSTAT_SERVICE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StatusEngine s;
        if (r.pages) s.e.QueuePage(1);
        if (r.started) s.e->JobStatus |= JSTAT_JOBSTARTED;
        s.Status({.Condition = COND_ERROR_DETAIL});
        // The two data bytes land at offsets 6 and 7 of the reply, after its header; the second is
        // the one the rows vary.
        s.port.Reply(ENGCMD_GETERRORDETAIL, 0x40, 0, {0x11, r.detail7});
        // Status for the second poll. No second detail reply is queued, because the engine has to
        // reuse the one it has read.
        s.Status({.Condition = COND_ERROR_DETAIL});
        ASSERT_TRUE(PollStatus(s.e.Engine));
        EXPECT_EQ(s.e->PrinterStatus, r.expect);
        EXPECT_EQ(bool(s.e->JobStatus & JSTAT_WAITCHANGE), r.expect == PSTAT_PAPERMISMATCH);
        if (r.expect == PSTAT_PAPERMISMATCH) {
            EXPECT_EQ(s.e->WaitSource, 1u);
        }
        // The detail is read once while the condition lasts, and applied each poll.
        s.e->PrinterStatus = 0;
        // The status was zeroed just before, so the bits seen after this poll come from the kept
        // detail.
        ASSERT_TRUE(PollStatus(s.e.Engine));
        EXPECT_EQ(s.e->PrinterStatus, r.expect);
        int reads = 0;
        for (WORD c : s.port.Commands()) reads += c == ENGCMD_GETERRORDETAIL;
        EXPECT_EQ(reads, 1);
    }
}

TEST(ProtocolPoll, BusyRuleByPortTypeAndJobState)
{
    struct Row {
        DWORD portType;
        BYTE statusByte;
        DWORD job;
        bool busy;
    };
    // Without a job, a busy engine counts as busy on type 1 whatever the status byte, but on type
    // 3 only with 0x40 set. PRINTING suppresses it on both types; CLEANREQUEST is tried on type 1
    // alone.
    const Row rows[] = {
        {1, 0x00, 0, true},
        {1, 0x40, 0, true},
        {1, 0x40, JSTAT_PRINTING, false},
        {1, 0x40, JSTAT_CLEANREQUEST, false},
        {3, 0x40, 0, true},
        {3, 0x00, 0, false},
        {3, 0x40, JSTAT_PRINTING, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.portType << " status 0x" << std::hex << int(r.statusByte)
                                        << " job 0x" << r.job);
        StatusEngine s(r.portType);
        // The open session makes the engine ask CHECKSTATUS first, hence the two replies below,
        // and lets the test see that a busy printer closes it.
        s.e->JobStatus = r.job | JSTAT_SESSIONOPEN;
        s.port.Reply(ENGCMD_CHECKSTATUS, r.statusByte, CHECK_FULL_STATUS);
        s.Status({.EngineFlags = ENGINE_BUSY}, r.statusByte);
        ASSERT_TRUE(PollStatus(s.e.Engine));
        EXPECT_EQ(bool(s.e->PrinterStatus & PSTAT_PRINTERBUSY), r.busy);
        EXPECT_EQ(bool(s.e->JobStatus & JSTAT_SESSIONOPEN), !r.busy);
    }
}

TEST(ProtocolPoll, AdapterStateOnlyOnAnAdapterPort)
{
    for (DWORD type : {1u, 3u}) {
        SCOPED_TRACE(type);
        StatusEngine s(type);
        s.e->JobStatus = JSTAT_COMPLETED | JSTAT_STOPPED;
        s.Status({}, 0x00);  // 0x40 clear: another computer's job on an adapter
        ASSERT_TRUE(PollStatus(s.e.Engine));
        if (type == 3) {
            EXPECT_EQ(s.e->AdapterState, ADAPTER_OTHER_JOB | ADAPTER_READ_INFO);
            EXPECT_FALSE(s.e->JobStatus & (JSTAT_COMPLETED | JSTAT_STOPPED));
        } else {
            EXPECT_EQ(s.e->AdapterState, 0u);
            EXPECT_TRUE(s.e->JobStatus & JSTAT_COMPLETED) << "other ports keep the end bits";
        }
    }
}

TEST(ProtocolPoll, StopRequestSendsStopJobFirst)
{
    StatusEngine s;
    s.e->JobStatus = JSTAT_STOPREQUEST;
    s.port.Reply(ENGCMD_STOPJOB, 0x40, 0);
    // 0x60 is 0x40 with 0x20 added. Clearing the acceptance belongs to the poll: the counter tests
    // read 0x60 through ReadBasicStatus and still match the step in the next reply, which needs an
    // accepted job.
    s.Status({}, 0x60);
    s.e->JobStatus |= JSTAT_ACCEPTED;
    ASSERT_TRUE(PollStatus(s.e.Engine));
    EXPECT_EQ(s.port.Commands(), (std::vector<WORD>{ENGCMD_STOPJOB, ENGCMD_GETSTATUS}));
    EXPECT_FALSE(s.e->JobStatus & (JSTAT_STOPREQUEST | JSTAT_ACCEPTED)) << "0x20 clears the acceptance";
}

TEST(ProtocolPoll, ConversionMarksTheFirstPageNotDone)
{
    StatusEngine s;
    PageObject* first = s.e.QueuePage(1);
    PageObject* second = s.e.QueuePage(1);
    // One page done passes over the first object, so the second is the first not done. The job is
    // not accepted, so the reply's zero counters leave this count alone.
    s.e->PagesDone = 1;
    s.Status({.ErrorFlags = 0x01});
    ASSERT_TRUE(PollStatus(s.e.Engine));
    EXPECT_FALSE(first->ConvertFlag);
    EXPECT_TRUE(second->ConvertFlag);
}

TEST(ProtocolPoll, WaitForAChangeBecomesWaitForPaperWhenTheSourceEmpties)
{
    StatusEngine s;
    s.e->JobStatus = JSTAT_WAITCHANGE;
    s.e->WaitSource = 1;
    s.Status({.PaperMask = 0x00});
    ASSERT_TRUE(PollStatus(s.e.Engine));
    // Masking both bits and comparing with one checks two things at once: the new wait is set and
    // the old one is gone.
    EXPECT_EQ(s.e->JobStatus & (JSTAT_WAITCHANGE | JSTAT_WAITPAPER), JSTAT_WAITPAPER);
}

TEST(ProtocolDeviceId, TheCheckTable)
{
    struct Row {
        const char* name;
        DWORD portType;
        std::string id;
        BOOL ok;
        DWORD printer;
    };
    const Row rows[] = {
        {"the model on a parallel port", 1, kGoodDeviceId, TRUE, 0},
        {"the model on a timed port, bytes widened", 4, kGoodDeviceId, TRUE, 0},
        {"the model on an adapter by command", 3, kGoodDeviceId, TRUE, 0},
        {"another maker with the right model", 1, "MFG:Other;MDL:QUILLON JVQ-4170;", FALSE, PSTAT_INCOMPATIBLEPRINTER},
        {"no model", 1, "MFG:Orvel;MDL:OTHER;", FALSE, PSTAT_INCOMPATIBLEPRINTER},
        {"case matters", 1, "MFG:orvel;MDL:QUILLON JVQ-4170;", FALSE, PSTAT_INCOMPATIBLEPRINTER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StatusEngine s(r.portType);
        // A fatal bit stops ReadBasicStatus before it sends anything, but this check has to run
        // all the same. A good ID clears the bit; a wrong one replaces it with
        // PSTAT_INCOMPATIBLEPRINTER.
        s.e->PrinterStatus = PSTAT_NOCOMM;
        // An adapter delivers the ID as a command reply, the other types through the port itself.
        // Type 4 gives single bytes, which the engine widens to 16-bit characters.
        if (r.portType == 3) s.port.Reply(ENGCMD_GETDEVICEID, 0x40, 0, DeviceIdBytes(r.id, false));
        else s.port.DeviceId = DeviceIdBytes(r.id, r.portType < 4);
        s.port.Reply(ENGCMD_GETENGINEINFO, 0x40, 0, Bytes(14, 1));
        EXPECT_EQ(CheckDeviceId(s.e.Engine), r.ok);
        EXPECT_EQ(s.e->PrinterStatus, r.printer);
        EXPECT_EQ(bool(s.e->JobStatus & JSTAT_DEVICEOK), bool(r.ok));
        if (r.ok) {
            EXPECT_EQ(s.e->DeviceIdLength, r.id.size());
            EXPECT_EQ(s.e->DeviceId[0], u'M');
            EXPECT_TRUE(s.e->JobStatus & JSTAT_DEVICEIDCHANGED);
        }
    }
}

TEST(ProtocolDeviceId, AnUnchangedIdIsNotCheckedAgain)
{
    StatusEngine s;
    s.port.DeviceId = DeviceIdBytes(kGoodDeviceId, true);
    s.port.Reply(ENGCMD_GETENGINEINFO, 0x40, 0, Bytes(14, 1));
    s.port.Reply(ENGCMD_GETENGINEINFO, 0x40, 0, Bytes(14, 1));
    ASSERT_TRUE(CheckDeviceId(s.e.Engine));
    s.e->JobStatus &= ~JSTAT_DEVICEIDCHANGED;
    ASSERT_TRUE(CheckDeviceId(s.e.Engine));
    EXPECT_FALSE(s.e->JobStatus & JSTAT_DEVICEIDCHANGED);
}

TEST(ProtocolDeviceId, ALongIdIsCutTo255Characters)
{
    StatusEngine s(4);
    std::string id = std::string(kGoodDeviceId) + std::string(300, 'x');
    s.port.DeviceId = DeviceIdBytes(id, false);
    s.port.Reply(ENGCMD_GETENGINEINFO, 0x40, 0, Bytes(14, 1));
    ASSERT_TRUE(CheckDeviceId(s.e.Engine));
    EXPECT_EQ(s.e->DeviceIdLength, 255u);
    EXPECT_EQ(s.e->DeviceId[255], 0);

    StatusEngine adapter(3);
    // sizeof counts the terminator, so the padding brings the ID to exactly 256 characters, one
    // more than is kept. The assertion below guards this sum.
    Bytes data = DeviceIdBytes(std::string(kGoodDeviceId) + std::string(256 - sizeof(kGoodDeviceId) + 1, 'y'), false);
    ASSERT_EQ(data.size(), 256u);
    adapter.port.Reply(ENGCMD_GETDEVICEID, 0x40, 0, data);
    adapter.port.Reply(ENGCMD_GETENGINEINFO, 0x40, 0, Bytes(14, 1));
    ASSERT_TRUE(CheckDeviceId(adapter.e.Engine));
    EXPECT_EQ(adapter.e->DeviceIdLength, 255u);
}

TEST(ProtocolDeviceId, FailuresClearDeviceOk)
{
    struct Row {
        const char* name;
        DWORD portType;
        bool idFails, infoFails;
    };
    const Row rows[] = {
        {"control 17 fails", 1, true, false},
        {"no bytes on a timed port", 4, false, false},
        {"engine information refused", 1, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StatusEngine s(r.portType);
        s.e->JobStatus = JSTAT_DEVICEOK;
        s.port.DeviceIdFails = r.idFails;
        // False only for the timed port row, which leaves the port with no ID bytes at all.
        if (!(r.portType == 4 && !r.idFails && !r.infoFails)) s.port.DeviceId = DeviceIdBytes(kGoodDeviceId, true);
        if (r.infoFails) s.port.Reply(ENGCMD_GETENGINEINFO, 0x89, 0);
        EXPECT_FALSE(CheckDeviceId(s.e.Engine));
        EXPECT_FALSE(s.e->JobStatus & JSTAT_DEVICEOK);
    }
}

TEST(ProtocolPrepare, ClearsDetailAndErrorsUnlessTheEngineWorks)
{
    struct Row {
        const char* name;
        BYTE engineFlags, errorFlags;
        WORD condition;
        BOOL ok;
        std::vector<WORD> commands;
    };
    const Row rows[] = {
        {"nothing to clear", 0, 0, 0, TRUE, {}},
        {"error detail", 0, 0, COND_ERROR_DETAIL, TRUE, {ENGCMD_CLEARDETAIL}},
        {"error detail while working", ENGINE_WORKING, 0, COND_ERROR_DETAIL, FALSE, {}},
        {"engine errors", 0, 0x40, 0, TRUE, {ENGCMD_CLEARERROR}},
        {"both", 0, 0x01, COND_ERROR_DETAIL, TRUE, {ENGCMD_CLEARDETAIL, ENGCMD_CLEARERROR}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StatusEngine s;
        // Written straight into the stored status: PrepareEngine decides from the last status it
        // has and asks for no new one, as the exact command lists below show. Bytes 6, 7 and 10
        // are the engine flags, the error flags and the low byte of the condition.
        s.e->BasicStatus[6] = r.engineFlags;
        s.e->BasicStatus[7] = r.errorFlags;
        s.e->BasicStatus[10] = static_cast<BYTE>(r.condition);
        // Both bits must be gone after each successful row, also when no command had to be sent.
        s.e->PrinterStatus = PSTAT_PAPERMISMATCH | PSTAT_RTF;
        for (WORD c : r.commands) s.port.Reply(c, 0x40, 0);
        EXPECT_EQ(PrepareEngine(s.e.Engine), r.ok);
        // The order counts: the detail is cleared before the errors. An empty list stands both for
        // nothing to do and for a working engine, which is refused without sending anything.
        EXPECT_EQ(s.port.Commands(), r.commands);
        if (r.ok) {
            EXPECT_EQ(s.e->PrinterStatus, 0u);
        }
    }
}

}  // namespace
