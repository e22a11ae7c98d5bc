// Whole jobs through the function table against the virtual printer in
// process, as the language monitor drives them: pages sent equal pages
// printed, copies, totals that differ from the pages written, a printer
// fault in the middle, a cancel, and a close during a job.
#include "instance_fixture.h"

using namespace instance_test;

namespace {

// One test job. `Pages[i]` is written once with `Copies[i]` copies, and `PageOfSheet` spells out
// the sheets that must come of it: copies {1, 2, 1} give {0, 1, 1, 2}, so sheets 1 and 2 both show
// page 1.
struct Job {
    std::vector<printer_test::TestPage> Pages;
    std::vector<DWORD> Copies;
    std::vector<int> PageOfSheet;  // the page each sheet shows
};

Job MakeJob(std::vector<DWORD> copies)
{
    Job job;
    job.Copies = copies;
    for (size_t i = 0; i < copies.size(); ++i) {
        // Every page gets a number of its own, from 40 up, so the expected image is tied to the
        // page's place in the job.
        job.Pages.push_back(printer_test::MakeTestPage(static_cast<unsigned>(40 + i)));
        for (DWORD c = 0; c < copies[i]; ++c) job.PageOfSheet.push_back(static_cast<int>(i));
    }
    return job;
}

class JobTest : public InstanceTest {
protected:
    // Sheets equal to the pages, in order, once each.
    void ExpectSheets(const Job& job)
    {
        auto sheets = printer_->take_sheets();
        // The count must match before the loop indexes `PageOfSheet` by sheet. A failed ASSERT
        // here leaves only this helper; the calling test runs on to its close.
        ASSERT_EQ(sheets.size(), job.PageOfSheet.size()) << "no sheet lost, none twice";
        for (size_t i = 0; i < sheets.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(sheets[i].complete) << sheets[i].error;
            EXPECT_TRUE(printer_test::SheetEqualsRaster(sheets[i].image.surface(), job.Pages[job.PageOfSheet[i]]));
        }
        // Compared with an empty list rather than by size, so a failure prints the violations
        // themselves.
        EXPECT_EQ(printer_->violations(), std::vector<std::string>{});
    }
};

struct TotalCase {
    const char* name;
    DWORD portType;
    std::vector<DWORD> copies;
    // Passed to `pfnSetJobInfo` as given unless negative. With copies {2, 1} a total of 7
    // announces four sheets more than the three written; with {1, 1, 1, 1} a total of 2 announces
    // two too few.
    int total;  // -1: the sheets written
};

TEST_F(JobTest, AJobComesOutWholeWhateverTotalTheMonitorGives)
{
    const TotalCase cases[] = {
        {"parallel, exact total", 1, {1, 2, 1}, -1},
        {"total not given", 1, {1, 1, 1}, 0},
        {"total below the sheets written", 1, {1, 1, 1, 1}, 2},
        {"total above the sheets written", 1, {2, 1}, 7},
        {"partial writes, copies", 5, {3, 1}, -1},
        {"adapter port", 3, {1, 2}, -1},
    };
    for (const TotalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new printer and port, so sheets and session counts start afresh. The
        // instance of the case before must be closed by then, since this destroys the port it was
        // opened on.
        MakePrinter(c.portType);
        // A log for this case alone: in the shared `log_` the JSTAT_COMPLETED of an earlier case
        // would satisfy the wait below. The engine holds its address until the close.
        StatusLog log;
        HANDLE h = nullptr;
        ASSERT_TRUE(table_.pfnOpen(const_cast<LPWSTR>(kPort), port_->handle(), port_->table(), &h, &log,
                                   StatusLog::Callback, const_cast<LPWSTR>(kPrinter)));
        Job job = MakeJob(c.copies);
        DWORD sheets = static_cast<DWORD>(job.PageOfSheet.size());
        ASSERT_TRUE(StartJob(h, c.total < 0 ? sheets : static_cast<DWORD>(c.total)));
        for (size_t i = 0; i < job.Pages.size(); ++i)
            ASSERT_TRUE(WritePage(h, PageBuffer(job.Pages[i], job.Copies[i]))) << std::hex << GetLastError();
        ASSERT_TRUE(table_.pfnEndDoc(h));
        // The sheets are taken with no wait, so this also demands that `pfnEndDoc` returns only
        // once the last one is out.
        ExpectSheets(job);
        // Status changes are coalesced while the callback is busy, so a fast
        // job may pass its printing state unseen; its end is always seen.
        EXPECT_TRUE(WaitFor([&] { return log.SawJob(JSTAT_COMPLETED); })) << "the callback saw the job complete";
        EXPECT_TRUE(table_.pfnClose(h));
        EXPECT_EQ(port_->start_docs(), port_->end_docs()) << "every port session opened is closed";
    }
}

TEST_F(JobTest, EndDocReturnsForADocumentWithoutPages)
{
    const DWORD totals[] = {0, 3};
    for (DWORD total : totals) {
        SCOPED_TRACE(total);
        HANDLE h = Open();
        ASSERT_TRUE(StartJob(h, total));
        EXPECT_TRUE(table_.pfnEndDoc(h)) << "a given total with no page written must not wait for ever";
        EXPECT_TRUE(table_.pfnClose(h));
    }
}

TEST_F(JobTest, AFourthPageWaitsForRoomAndTheJobStillCompletes)
{
    HANDLE h = Open();
    Job job = MakeJob({1, 1, 1, 1, 1, 1});
    ASSERT_TRUE(StartJob(h, 0));
    // Six pages go in back to back from one thread. A full queue must hold the caller up, because
    // a refused allocation or write would fail the test.
    for (size_t i = 0; i < job.Pages.size(); ++i) ASSERT_TRUE(WritePage(h, PageBuffer(job.Pages[i], 1)));
    ASSERT_TRUE(table_.pfnEndDoc(h));
    ExpectSheets(job);
    EXPECT_TRUE(table_.pfnClose(h));
}

TEST_F(JobTest, PaperOutInTheMiddleWaitsAndAReloadGoesOn)
{
    HANDLE h = Open();
    Job job = MakeJob({1, 1, 1});
    ASSERT_TRUE(StartJob(h, 3));
    ASSERT_TRUE(WritePage(h, PageBuffer(job.Pages[0], 1)));
    // The fault comes only after the first sheet is out, which is what makes the count of exactly
    // 1 below hold.
    ASSERT_TRUE(WaitFor([&] { return printer_->sheets_printed() >= 1; }));
    printer_->set_fault(Fault::PaperOut, true);
    // The rest is written from a second thread, because these calls may block until the paper is
    // back and this thread has to reload it. Up to the join only EXPECT is used: an ASSERT would
    // return with the thread still joinable, which ends the process.
    std::thread writer([&] {
        for (size_t i = 1; i < job.Pages.size(); ++i) EXPECT_TRUE(WritePage(h, PageBuffer(job.Pages[i], 1)));
        EXPECT_TRUE(table_.pfnEndDoc(h));
    });
    EXPECT_TRUE(WaitFor([&] { return log_.SawPrinter(PSTAT_NOPAPER) || log_.SawPrinter(PSTAT_NOPAPERIDLE); }))
        << "the status shows the paper out";
    EXPECT_EQ(printer_->sheets_printed(), 1u) << "nothing prints while the paper is out";
    printer_->set_fault(Fault::PaperOut, false);
    writer.join();
    ExpectSheets(job);
    EXPECT_TRUE(WaitFor([&] { return log_.SawJob(JSTAT_COMPLETED); }));
    EXPECT_TRUE(table_.pfnClose(h));
}

TEST_F(JobTest, ACancelEndsTheJobAndLaterPagesAreDropped)
{
    struct Row {
        const char* name;
        bool viaControl7;
    };
    // Two ways to cancel the same job. The 7 given to `pfnGetDataFromPort` is the control code;
    // the 7 given to `pfnJobRequest` is the job number from `StartJob`.
    const Row rows[] = {{"JOBREQ_CANCEL", false}, {"port data control 7", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MakePrinter();
        StatusLog log;
        HANDLE h = nullptr;
        ASSERT_TRUE(table_.pfnOpen(const_cast<LPWSTR>(kPort), port_->handle(), port_->table(), &h, &log,
                                   StatusLog::Callback, const_cast<LPWSTR>(kPrinter)));
        Job job = MakeJob({1, 1, 1});
        // Paper is out before the job starts, so the first page cannot finish and the cancel meets
        // a job still printing.
        printer_->set_fault(Fault::PaperOut, true);
        ASSERT_TRUE(StartJob(h, 3));
        ASSERT_TRUE(WritePage(h, PageBuffer(job.Pages[0], 1)));
        ASSERT_TRUE(WaitFor([&] { return log.SawJob(JSTAT_PRINTING); }));
        DWORD n = 0;
        if (r.viaControl7)
            EXPECT_TRUE(table_.pfnGetDataFromPort(h, 7, nullptr, nullptr, 0, nullptr, 0, &n));
        else
            EXPECT_TRUE(table_.pfnJobRequest(h, JOBREQ_CANCEL, 7));
        EXPECT_TRUE(WaitFor([&] { return log.SawJob(JSTAT_STOPPED); })) << "the run ends stopped";
        // Cleared first, so the code checked below can only come from the allocation.
        SetLastError(0);
        EXPECT_EQ(table_.pfnAllocPageMemory(h, nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), nullptr);
        EXPECT_EQ(GetLastError(), EMON_ERROR_JOB_STOPPING) << "no page memory once the job is done";
        Bytes later = PageBuffer(job.Pages[1], 1);
        // The engine gives no page memory now, so the page is placed in memory from
        // `VirtualAlloc`, of the same size and kind. The accepted write takes it over; the test
        // must not free it.
        auto* memory =
            static_cast<BYTE*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        std::memcpy(memory, later.data(), later.size());
        EXPECT_TRUE(table_.pfnWrite(h, memory, static_cast<DWORD>(later.size())))
            << "a later page succeeds without queueing (and is freed)";
        EXPECT_TRUE(table_.pfnEndDoc(h));
        // The paper is back before the close, so a count of zero means the page was dropped, not
        // just held up by the fault.
        printer_->set_fault(Fault::PaperOut, false);
        EXPECT_TRUE(table_.pfnClose(h));
        EXPECT_EQ(printer_->sheets_printed(), 0u);
    }
}

TEST_F(JobTest, ACloseDuringAJobEndsItCleanly)
{
    HANDLE h = Open();
    Job job = MakeJob({1, 1, 1, 1});
    printer_->set_fault(Fault::PaperOut, true);
    ASSERT_TRUE(StartJob(h, 4));
    std::atomic<int> finished{0};
    std::thread monitor([&] {
        // Results are ignored: once the close runs, a page may rightly be refused.
        for (size_t i = 0; i < job.Pages.size(); ++i) WritePage(h, PageBuffer(job.Pages[i], 1));
        finished = 1;
    });
    ASSERT_TRUE(WaitFor([&] { return log_.SawJob(JSTAT_PRINTING); }));
    // The monitor's thread waits in EMON_Write for room while the close runs.
    EXPECT_TRUE(table_.pfnClose(h));
    // Waiting on the flag before the join gets a stuck writer reported as a failure.
    EXPECT_TRUE(WaitFor([&] { return finished == 1; })) << "a writer inside the engine comes out";
    monitor.join();
    EXPECT_FALSE(table_.pfnEndDoc(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(JobTest, PauseStopsSendingAndResumeGoesOn)
{
    HANDLE h = Open();
    Job job = MakeJob({1, 1, 1});
    // Without paper the first page cannot slip out before the pause is requested; the fault is
    // lifted only after that.
    printer_->set_fault(Fault::PaperOut, true);
    ASSERT_TRUE(StartJob(h, 3));
    ASSERT_TRUE(WritePage(h, PageBuffer(job.Pages[0], 1)));
    ASSERT_TRUE(WaitFor([&] { return log_.SawJob(JSTAT_PRINTING); }));
    EXPECT_TRUE(table_.pfnJobRequest(h, JOBREQ_PAUSE, 0));
    printer_->set_fault(Fault::PaperOut, false);
    EXPECT_TRUE(WaitFor([&] { return log_.SawPrinter(PSTAT_PAUSED); }));
    // At the fixture's time scale of 100, 30 ms is about 3 seconds of machine time, enough for
    // several 1-second polls in which a page could wrongly be sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(printer_->sheets_printed(), 0u) << "nothing is sent while paused";
    EXPECT_TRUE(table_.pfnJobRequest(h, JOBREQ_RESUME, 0));
    for (size_t i = 1; i < job.Pages.size(); ++i) ASSERT_TRUE(WritePage(h, PageBuffer(job.Pages[i], 1)));
    ASSERT_TRUE(table_.pfnEndDoc(h));
    ExpectSheets(job);
    EXPECT_TRUE(table_.pfnClose(h));
}

}  // namespace
