// Printing on printer contexts through the page test driver: the job
// stream of pages, the document events in Windows' order around the
// driver's document and page calls, the errors of calls out of order,
// document properties, device capabilities and escapes.
#include "page_printer.h"
#include "spooler_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winddiui.h>
#include <winspool.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace vnx2::test {
namespace {

// The tests install a page printer on a SpoolerMachine, drive it through GDI and spooler calls and
// judge the outcome by return values and error codes, by the log of document events and driver
// calls, or by the PBM pages a job wrote under C:\out. Switches kept as printer data make the
// event code fail, nest a call or draw, so they are set before the calls they are meant to affect.
// A test that reads pages first ends its document and then waits in job_pages until the job has
// left the queue. A test that reads the log clears it just before the calls it measures.
constexpr const char16_t* kPrinter = u"Page Printer";

class PrintingTest : public ::testing::Test {
public:
    void SetUp() override
    {
        unsigned long error = 0;
        ASSERT_TRUE(install_page_printer(machine_, kPrinter, u"FILE:", &error)) << error;
        CreateDirectoryW(u"C:\\out", nullptr);
        // Gives the test an empty log, so that entries left by installing the printer cannot count
        // as its own.
        clear_page_driver_log(machine_);
    }

    // Stores a REG_DWORD in the printer's data, where the tests keep switches such as
    // NestedStartPage and FailEvent. The value belongs to the printer and not to a device context,
    // so it stays until it is written again, and a test that runs several cases has to reset it.
    void set_printer_dword(const char16_t* name, DWORD value)
    {
        HANDLE printer = open_printer();
        // The call takes a non-const string, hence the local copy.
        std::u16string n = name;
        ASSERT_EQ(SetPrinterDataW(printer, n.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ClosePrinter(printer);
    }

    // Asks for PRINTER_ALL_ACCESS because writing printer data needs administrative rights on the
    // handle. Returns null when the printer cannot be opened; otherwise the caller owns the handle
    // and closes it.
    static HANDLE open_printer()
    {
        std::u16string name = kPrinter;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        return OpenPrinterW(name.data(), &printer, &defaults) ? printer : nullptr;
    }

    // Waits until the spooler has sent job `job` and returns its pages.
    std::vector<PbmPage> job_pages(int job, const std::u16string& output)
    {
        HANDLE printer = open_printer();
        // Bounds the wait: the queue is polled about every 10 ms, and after 30 seconds the loop
        // gives up and the output is read as it then stands.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            DWORD needed = 0;
            // Without a buffer GetJobW fails, but it reports the bytes it would need as long as
            // the job exists. Once the job has left the queue there is nothing to size, and
            // `needed` keeps the 0 it was given in this round, which ends the wait.
            GetJobW(printer, static_cast<DWORD>(job), 1, nullptr, 0, &needed);
            if (needed == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ClosePrinter(printer);
        auto pages = parse_pbm_stream(read_host_file(machine_.host_path(output)));
        // A stream that does not parse fails the test here and yields an empty vector, so a
        // caller's ASSERT on the page count stops it before it indexes a page.
        EXPECT_TRUE(pages.has_value()) << "the job stream is a run of PBM pages";
        return pages ? *pages : std::vector<PbmPage>{};
    }

    // The log without the driver's enable and disable calls, and without
    // the job numbers.
    std::vector<std::string> document_log()
    {
        std::vector<std::string> out;
        for (std::string line : page_driver_log(machine_)) {
            // rfind with position 0 can match at the start alone, so these are prefix tests. Lines
            // that begin with DrvComplete are dropped too, while the DrvStartDoc, DrvStartPage,
            // DrvSendPage and DrvEndDoc lines stay.
            if (line.rfind("DrvEnable", 0) == 0 || line.rfind("DrvDisable", 0) == 0 ||
                line.rfind("DrvComplete", 0) == 0)
                continue;
            // The start line carries a job number that depends on the jobs before it. Cutting the
            // line to its bare name lets the expected lists be constants.
            if (line.rfind("DrvStartDoc", 0) == 0)
                line = "DrvStartDoc";
            out.push_back(line);
        }
        return out;
    }

    // Without a devmode the context takes the printer's default settings, on which the page tests
    // rely for A4 portrait at 300 dpi. Returns null on failure, as CreateDCW does.
    static HDC create_dc(const DEVMODEW* devmode = nullptr)
    {
        return CreateDCW(nullptr, kPrinter, nullptr, devmode);
    }

    // Returns what StartDocW returns: a job number above 0, which job_pages can wait for, or
    // SP_ERROR. Tests that look at the log or at return values leave `output` null; those that
    // read pages name a file of their own.
    static int start_doc(HDC dc, const char16_t* output = nullptr)
    {
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = u"Test document";
        info.lpszOutput = output;
        return StartDocW(dc, &info);
    }

    static std::vector<uint8_t> default_devmode()
    {
        std::u16string name = kPrinter;
        // Mode 0 asks for the size alone, which includes the driver's private bytes behind the
        // public structure. The second call then fills a buffer of that size; one of just
        // sizeof(DEVMODEW) would be too short for this driver.
        LONG size = DocumentPropertiesW(nullptr, nullptr, name.data(), nullptr, nullptr, 0);
        std::vector<uint8_t> dm(size > 0 ? static_cast<size_t>(size) : sizeof(DEVMODEW));
        DocumentPropertiesW(nullptr, nullptr, name.data(), reinterpret_cast<DEVMODEW*>(dm.data()), nullptr,
                            DM_OUT_BUFFER);
        return dm;
    }

    // googletest builds a new fixture for each test, so each has its own SpoolerMachine object.
    // Within one test the rows of a table share it, along with the printer's data and the log.
    SpoolerMachine machine_;
};

TEST_F(PrintingTest, TwoPagesReachTheJobStreamAsPbmPagesWithInkWhereDrawn)
{
    HDC dc = create_dc();
    ASSERT_NE(dc, nullptr) << GetLastError();
    int job = start_doc(dc, u"C:\\out\\two.pbm");
    ASSERT_GT(job, 0) << GetLastError();
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(PatBlt(dc, 100, 100, 200, 200, BLACKNESS));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(PatBlt(dc, 1000, 2000, 300, 100, BLACKNESS));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));

    auto pages = job_pages(job, u"C:\\out\\two.pbm");
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& page : pages) {
        // A4 is 210 by 297 mm: 210 / 25.4 * 300 rounds to 2480 dots, and 297 / 25.4 * 300 rounds
        // to 3508.
        EXPECT_EQ(page.width, 2480) << "A4 at 300 dpi";
        EXPECT_EQ(page.height, 3508);
    }
    // PatBlt takes a width and a height, ink takes edges with the right and bottom ones excluded:
    // x 100 and width 200 give the edge 300, so the box holds 200 * 200 = 40000 dots. The count
    // over the whole page on the next line must be the same, which rules out ink elsewhere.
    EXPECT_EQ(pages[0].ink(100, 100, 300, 300), 200u * 200u) << "the box of page 1 is black";
    EXPECT_EQ(pages[0].ink(), 200u * 200u) << "and nothing else";
    // The edges are 1000 + 300 = 1300 and 2000 + 100 = 2100. Had page 1 leaked into this page, the
    // whole-page count below would be 70000 and not 30000.
    EXPECT_EQ(pages[1].ink(1000, 2000, 1300, 2100), 300u * 100u) << "page 2 starts white and has its own box";
    EXPECT_EQ(pages[1].ink(), 300u * 100u);
}

// A call sequence on the printer and the log it leaves: the interface DLL's
// events (upper case) between the driver's calls.
struct EventRow {
    const char* behaviour;
    // Prepares the printer through the fixture, or is null when the row needs no switch. It runs
    // before the log is cleared, so what it causes is not part of the expected log.
    std::function<void(PrintingTest&)> setup;
    // Has to delete the contexts it creates, because the DELETEDC line belongs to the log that is
    // compared afterwards.
    std::function<void()> calls;
    // Compared as a whole with document_log(), so a missing, extra or misplaced entry fails the
    // row.
    std::vector<std::string> log;
};

TEST_F(PrintingTest, DocumentEventsArriveInWindowsOrder)
{
    // Shared by the plain row and the nested one, so that the two logs differ by the switch alone.
    // An ASSERT in a lambda leaves the lambda and not the test; the log comparison still runs
    // after it.
    auto one_page = [] {
        HDC dc = create_dc();
        ASSERT_NE(dc, nullptr);
        ASSERT_GT(start_doc(dc), 0);
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
    };
    const std::vector<std::string> one_page_log = {
        "CREATEDCPRE dc", "CREATEDCPOST", "STARTDOCPRE", "DrvStartDoc", "STARTDOCPOST", "STARTPAGE",
        "DrvStartPage", "ENDPAGE", "DrvSendPage", "ENDDOCPRE", "DrvEndDoc", "ENDDOCPOST", "DELETEDC"};
    const std::vector<EventRow> rows = {
        {"A one-page document", nullptr, one_page, one_page_log},
        {"An information context hears its creation and deletion", nullptr,
         [] {
             // An information context has its events marked "ic" and has no document, so no driver
             // document call lies between creation and deletion.
             HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
             ASSERT_NE(ic, nullptr);
             DeleteDC(ic);
         },
         {"CREATEDCPRE ic", "CREATEDCPOST", "DELETEDC"}},
        {"AbortDoc ends the document as aborted", nullptr,
         [] {
             HDC dc = create_dc();
             ASSERT_GT(start_doc(dc), 0);
             ASSERT_GT(StartPage(dc), 0);
             // The page is still open here. The abort neither ends nor sends it, so the log holds
             // no ENDPAGE and no DrvSendPage.
             EXPECT_GT(AbortDoc(dc), 0);
             DeleteDC(dc);
         },
         {"CREATEDCPRE dc", "CREATEDCPOST", "STARTDOCPRE", "DrvStartDoc", "STARTDOCPOST", "STARTPAGE",
          "DrvStartPage", "ABORTDOC", "DrvEndDoc abort", "DELETEDC"}},
        {"DeleteDC of an open document aborts it after DELETEDC", nullptr,
         [] {
             HDC dc = create_dc();
             ASSERT_GT(start_doc(dc), 0);
             ASSERT_GT(StartPage(dc), 0);
             // No AbortDoc call is made, so there is no ABORTDOC event: the driver's aborted end
             // follows DELETEDC directly.
             DeleteDC(dc);
         },
         {"CREATEDCPRE dc", "CREATEDCPOST", "STARTDOCPRE", "DrvStartDoc", "STARTDOCPOST", "STARTPAGE",
          "DrvStartPage", "DELETEDC", "DrvEndDoc abort"}},
        {"ResetDC between pages resets the driver inside the reset events", nullptr,
         [] {
             HDC dc = create_dc();
             ASSERT_GT(start_doc(dc), 0);
             ASSERT_GT(StartPage(dc), 0);
             // The page has to end before the reset, since ResetDC inside a page is refused.
             ASSERT_GT(EndPage(dc), 0);
             auto dm = default_devmode();
             reinterpret_cast<DEVMODEW*>(dm.data())->dmOrientation = DMORIENT_LANDSCAPE;
             // A successful ResetDCW returns the handle it was given, so `dc` stays valid. The
             // document stays open as well: the second page follows without another STARTDOCPRE or
             // DrvStartDoc.
             EXPECT_EQ(ResetDCW(dc, reinterpret_cast<DEVMODEW*>(dm.data())), dc);
             ASSERT_GT(StartPage(dc), 0);
             ASSERT_GT(EndPage(dc), 0);
             ASSERT_GT(EndDoc(dc), 0);
             DeleteDC(dc);
         },
         {"CREATEDCPRE dc", "CREATEDCPOST", "STARTDOCPRE", "DrvStartDoc", "STARTDOCPOST", "STARTPAGE",
          "DrvStartPage", "ENDPAGE", "DrvSendPage", "RESETDCPRE", "DrvResetPDEV", "RESETDCPOST", "STARTPAGE",
          "DrvStartPage", "ENDPAGE", "DrvSendPage", "ENDDOCPRE", "DrvEndDoc", "ENDDOCPOST", "DELETEDC"}},
        {"A StartPage from inside the page-start event starts the page; the outer call repeats only the "
         "driver's start",
         [](PrintingTest& t) { t.set_printer_dword(u"NestedStartPage", 1); }, one_page,
         {"CREATEDCPRE dc", "CREATEDCPOST", "STARTDOCPRE", "DrvStartDoc", "STARTDOCPOST", "STARTPAGE",
          "DrvStartPage", "DrvStartPage", "ENDPAGE", "DrvSendPage", "ENDDOCPRE", "DrvEndDoc", "ENDDOCPOST",
          "DELETEDC"}},
        {"ExtEscape is heard before the driver gets it", nullptr,
         [] {
             HDC dc = create_dc();
             int copies = 2, result = 0;
             // SETCOPYCOUNT is escape 17, the number seen in both log lines. The driver answers 1
             // for success and writes the count it took, 2, to the output buffer.
             EXPECT_EQ(ExtEscape(dc, SETCOPYCOUNT, sizeof copies, reinterpret_cast<LPCSTR>(&copies),
                                 sizeof result, reinterpret_cast<LPSTR>(&result)),
                       1);
             EXPECT_EQ(result, 2);
             DeleteDC(dc);
         },
         {"CREATEDCPRE dc", "CREATEDCPOST", "ESCAPE 17", "DrvEscape 17", "DELETEDC"}},
        {"A failing CREATEDCPRE fails CreateDC before the driver is opened",
         [](PrintingTest& t) { t.set_printer_dword(u"FailEvent", DOCUMENTEVENT_CREATEDCPRE); },
         [] { EXPECT_EQ(create_dc(), nullptr); },
         {"CREATEDCPRE dc"}},
        {"A failing STARTDOCPRE fails StartDoc before the job starts",
         [](PrintingTest& t) { t.set_printer_dword(u"FailEvent", DOCUMENTEVENT_STARTDOCPRE); },
         [] {
             HDC dc = create_dc();
             // No document was opened, so DeleteDC has nothing to abort and the log goes from
             // STARTDOCPRE straight to DELETEDC.
             EXPECT_EQ(start_doc(dc), SP_ERROR);
             DeleteDC(dc);
         },
         {"CREATEDCPRE dc", "CREATEDCPOST", "STARTDOCPRE", "DELETEDC"}},
        {"A failing STARTPAGE event fails StartPage before the driver's page",
         [](PrintingTest& t) { t.set_printer_dword(u"FailEvent", DOCUMENTEVENT_STARTPAGE); },
         [] {
             HDC dc = create_dc();
             ASSERT_GT(start_doc(dc), 0);
             // The refusal costs the page and not the document: the EndDoc that follows succeeds,
             // and the driver sees a normal DrvEndDoc without "abort".
             EXPECT_EQ(StartPage(dc), SP_ERROR);
             EXPECT_GT(EndDoc(dc), 0);
             DeleteDC(dc);
         },
         {"CREATEDCPRE dc", "CREATEDCPOST", "STARTDOCPRE", "DrvStartDoc", "STARTDOCPOST", "STARTPAGE",
          "ENDDOCPRE", "DrvEndDoc", "ENDDOCPOST", "DELETEDC"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // Both switches live in the printer's data and would outlast the row that set them.
        // Without this reset a FailEvent left by one row would make the same event fail in the
        // rows after it.
        set_printer_dword(u"NestedStartPage", 0);
        set_printer_dword(u"FailEvent", 0);
        if (row.setup)
            row.setup(*this);
        // Comes after the setup and before the calls, so the log covers exactly the row's own
        // sequence.
        clear_page_driver_log(machine_);
        row.calls();
        EXPECT_EQ(document_log(), row.log);
    }
}

TEST_F(PrintingTest, DrawingInsideThePageStartEventStaysOnThePage)
{
    // With both switches on, the page-start event calls StartPage itself and draws a box. The
    // outer StartPage then repeats the driver's start, which must neither wipe that box nor begin
    // a second page.
    set_printer_dword(u"NestedStartPage", 1);
    set_printer_dword(u"DrawAtStartPage", 1);
    HDC dc = create_dc();
    ASSERT_NE(dc, nullptr);
    int job = start_doc(dc, u"C:\\out\\nested.pbm");
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(PatBlt(dc, 1000, 1000, 10, 10, BLACKNESS));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    auto pages = job_pages(job, u"C:\\out\\nested.pbm");
    ASSERT_EQ(pages.size(), 1u) << "one page, not two";
    // The event's box spans 50 to 150 both ways, 10000 dots. The box drawn after StartPage
    // returned lies well away from it, so the two counts cannot mix.
    EXPECT_EQ(pages[0].ink(50, 50, 150, 150), 100u * 100u) << "the event's drawing survives the outer start";
    EXPECT_EQ(pages[0].ink(1000, 1000, 1010, 1010), 100u);
}

TEST_F(PrintingTest, CallsOutOfOrderFailAsWindowsDoes)
{
    // `before` brings a context without a document into the state the row needs, and `call` is the
    // step under test. `result` and `error` are its return value and the last error it must leave.
    struct Row {
        const char* behaviour;
        std::function<void(HDC)> before;
        std::function<int(HDC)> call;
        int result;
        DWORD error;
    };
    // The three starting states: no document, a document without a page, and a document with an
    // open page.
    auto nothing = [](HDC) {};
    auto document = [](HDC dc) { ASSERT_GT(start_doc(dc), 0); };
    auto page = [](HDC dc) {
        ASSERT_GT(start_doc(dc), 0);
        ASSERT_GT(StartPage(dc), 0);
    };
    const std::vector<Row> rows = {
        {"StartPage without a document", nothing, [](HDC dc) { return StartPage(dc); }, SP_ERROR,
         ERROR_INVALID_PARAMETER},
        {"EndPage without a document", nothing, [](HDC dc) { return EndPage(dc); }, SP_ERROR,
         ERROR_INVALID_PARAMETER},
        {"EndDoc without a document", nothing, [](HDC dc) { return EndDoc(dc); }, SP_ERROR, ERROR_INVALID_PARAMETER},
        {"AbortDoc without a document", nothing, [](HDC dc) { return AbortDoc(dc); }, SP_ERROR,
         ERROR_INVALID_PARAMETER},
        {"EndPage without a page", document, [](HDC dc) { return EndPage(dc); }, SP_ERROR, ERROR_INVALID_PARAMETER},
        {"StartDoc while a document is open", document, [](HDC dc) { return start_doc(dc); }, SP_ERROR,
         ERROR_INVALID_PARAMETER},
        {"StartDoc without a DOCINFO", nothing, [](HDC dc) { return StartDocW(dc, nullptr); }, SP_ERROR,
         ERROR_INVALID_PARAMETER},
        {"ResetDC inside a page", page, [](HDC dc) { return ResetDCW(dc, nullptr) ? 1 : 0; }, 0,
         ERROR_INVALID_PARAMETER},
        {"StartDoc on a handle that is no context", nothing,
         [](HDC) { return start_doc(reinterpret_cast<HDC>(0x7777)); }, SP_ERROR, ERROR_INVALID_HANDLE},
    };
    HDC dc = create_dc();
    ASSERT_NE(dc, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        row.before(dc);
        // Clears what `before` left behind, so the error read below can only come from the call
        // under test.
        SetLastError(0);
        EXPECT_EQ(row.call(dc), row.result);
        EXPECT_EQ(GetLastError(), row.error);
        // Brings the one shared context back to having no document for the next row. Where none is
        // open this call fails too; its result is ignored, and its error is erased by the next
        // SetLastError.
        AbortDoc(dc);
    }
    DeleteDC(dc);
}

// An abort procedure that answers FALSE tells GDI to cancel the print job.
BOOL CALLBACK refuse(HDC, int) { return FALSE; }

TEST_F(PrintingTest, AnAbortProcedureThatRefusesAbortsAtEndPage)
{
    HDC dc = create_dc();
    ASSERT_GT(start_doc(dc), 0);
    EXPECT_GT(SetAbortProc(dc, refuse), 0);
    ASSERT_GT(StartPage(dc), 0);
    // Cleared once the page is open, so the comparison below covers EndPage alone.
    clear_page_driver_log(machine_);
    // The refusal takes effect after the page has gone to the driver: ENDPAGE and DrvSendPage come
    // first, then the abort. SP_APPABORT tells this apart from the plain SP_ERROR.
    EXPECT_EQ(EndPage(dc), SP_APPABORT);
    EXPECT_EQ(document_log(), (std::vector<std::string>{"ENDPAGE", "DrvSendPage", "ABORTDOC", "DrvEndDoc abort"}));
    EXPECT_EQ(StartPage(dc), SP_ERROR) << "the document is gone";
    DeleteDC(dc);
}

TEST_F(PrintingTest, DevmodeSettingsShapeTheDevice)
{
    // Letter is 8.5 by 11 inches, so 600 dpi gives 8.5 * 600 = 5100 by 11 * 600 = 6600 dots.
    // Landscape keeps the paper code and swaps width and height.
    struct Row {
        const char* behaviour;
        short paper, orientation, quality;
        int width, height, dpi;
    };
    const Row rows[] = {
        {"A4 portrait at 300 dpi", DMPAPER_A4, DMORIENT_PORTRAIT, 300, 2480, 3508, 300},
        {"Letter at 600 dpi", DMPAPER_LETTER, DMORIENT_PORTRAIT, 600, 5100, 6600, 600},
        {"A4 landscape", DMPAPER_A4, DMORIENT_LANDSCAPE, 300, 3508, 2480, 300},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // A fresh default in each round keeps one row's settings out of the next. The members are
        // overwritten in place, and dmFields stays as the driver filled it.
        auto dm = default_devmode();
        auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
        d->dmPaperSize = row.paper;
        d->dmOrientation = row.orientation;
        d->dmPrintQuality = row.quality;
        HDC dc = create_dc(d);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), row.width);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), row.height);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), row.dpi);
        EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
        POINT size{};
        // The physical page comes out as large as the printable area checked above, so this device
        // has no unprintable margin.
        EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size), 1);
        EXPECT_EQ(size.x, row.width);
        EXPECT_EQ(size.y, row.height);
        DeleteDC(dc);
    }
}

TEST_F(PrintingTest, ResetDCBetweenPagesChangesThePagesThatFollow)
{
    HDC dc = create_dc();
    int job = start_doc(dc, u"C:\\out\\reset.pbm");
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    auto dm = default_devmode();
    reinterpret_cast<DEVMODEW*>(dm.data())->dmOrientation = DMORIENT_LANDSCAPE;
    ASSERT_EQ(ResetDCW(dc, reinterpret_cast<DEVMODEW*>(dm.data())), dc);
    // The context reports the new width as soon as ResetDCW returns, before the next page starts.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 3508);
    ASSERT_GT(StartPage(dc), 0);
    // The box runs from x 3000 to 3100, while a portrait page ends at 2480. Its full 10000 dots
    // can reach the stream only if the second page's surface really grew.
    EXPECT_TRUE(PatBlt(dc, 3000, 10, 100, 100, BLACKNESS)) << "beyond the portrait width";
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    auto pages = job_pages(job, u"C:\\out\\reset.pbm");
    ASSERT_EQ(pages.size(), 2u);
    // Page 1 had ended before the reset, so it keeps the portrait width; one job stream may hold
    // pages of different sizes.
    EXPECT_EQ(pages[0].width, 2480);
    EXPECT_EQ(pages[1].width, 3508);
    EXPECT_EQ(pages[1].ink(3000, 10, 3100, 110), 100u * 100u);
}

TEST_F(PrintingTest, EscapeAnswersQueryEscSupport)
{
    struct Row {
        const char* behaviour;
        int escape;
        int supported;
    };
    const Row rows[] = {
        {"QUERYESCSUPPORT itself", QUERYESCSUPPORT, 1},
        {"NEWFRAME (GDI)", NEWFRAME, 1},
        {"ABORTDOC (GDI)", ABORTDOC, 1},
        {"SETABORTPROC (GDI)", SETABORTPROC, 1},
        {"STARTDOC (GDI)", STARTDOC, 1},
        {"ENDDOC (GDI)", ENDDOC, 1},
        {"GETPHYSPAGESIZE (GDI)", GETPHYSPAGESIZE, 1},
        {"GETPRINTINGOFFSET (GDI)", GETPRINTINGOFFSET, 1},
        {"SETCOPYCOUNT (the driver has it)", SETCOPYCOUNT, 1},
        {"PASSTHROUGH (the driver has it not)", PASSTHROUGH, 0},
        {"an unknown escape", 0x7654, 0},
    };
    HDC dc = create_dc();
    ASSERT_NE(dc, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        int asked = row.escape;
        // The input buffer holds the number of the escape being asked about, and the return value
        // is the answer. The query itself goes through the same entry point.
        EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), nullptr),
                  row.supported);
    }
    EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 0, nullptr, nullptr), 0) << "without the escape asked";
    DeleteDC(dc);
}

TEST_F(PrintingTest, SetCopyCountMakesTheDriverSendEachPageThatOften)
{
    HDC dc = create_dc();
    int copies = 3;
    // Set before the document starts, and with no output buffer, which the driver accepts. The
    // program draws one page and the stream then holds three.
    EXPECT_EQ(Escape(dc, SETCOPYCOUNT, sizeof copies, reinterpret_cast<LPCSTR>(&copies), nullptr), 1);
    int job = start_doc(dc, u"C:\\out\\copies.pbm");
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_EQ(job_pages(job, u"C:\\out\\copies.pbm").size(), 3u);
}

TEST_F(PrintingTest, DocumentPropertiesModes)
{
    std::u16string name = kPrinter;
    HANDLE printer = open_printer();
    ASSERT_NE(printer, nullptr);
    const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
    // The 8 bytes beyond DEVMODEW are the driver's private part; the rows below find the same
    // number in dmDriverExtra.
    EXPECT_EQ(size, static_cast<LONG>(sizeof(DEVMODEW) + 8)) << "fMode 0: the public and private size";

    // One input structure serves the whole table. Each row rewrites dmFields and the four
    // settings, while the size and the version stay.
    DEVMODEW in_dm{};
    in_dm.dmSize = sizeof in_dm;
    in_dm.dmSpecVersion = DM_SPECVERSION;
    // The first four shorts are the input and the last four the expected output. An input value
    // counts only if `mode` has DM_IN_BUFFER and `fields` names it: the third row passes
    // landscape, Letter and 600 but names DM_COPIES, so the copies become 2 and the rest stays at
    // the default.
    struct Row {
        const char* behaviour;
        DWORD mode;
        DWORD fields;
        short orientation, paper, copies, quality;
        LONG result;
        short want_orientation, want_paper, want_copies, want_quality;
    };
    const Row rows[] = {
        {"DM_OUT_BUFFER gives the driver's default", DM_OUT_BUFFER, 0, 0, 0, 0, 0, IDOK, DMORIENT_PORTRAIT,
         DMPAPER_A4, 1, 300},
        {"DM_IN_BUFFER merges the fields dmFields names",
         DM_IN_BUFFER | DM_OUT_BUFFER, DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY,
         DMORIENT_LANDSCAPE, DMPAPER_LETTER, 3, 600, IDOK, DMORIENT_LANDSCAPE, DMPAPER_LETTER, 3, 600},
        {"Fields dmFields does not name are not taken", DM_IN_BUFFER | DM_OUT_BUFFER, DM_COPIES,
         DMORIENT_LANDSCAPE, DMPAPER_LETTER, 2, 600, IDOK, DMORIENT_PORTRAIT, DMPAPER_A4, 2, 300},
        {"A paper the printer lacks keeps the default", DM_IN_BUFFER | DM_OUT_BUFFER, DM_PAPERSIZE, 0,
         DMPAPER_A3, 0, 0, IDOK, DMORIENT_PORTRAIT, DMPAPER_A4, 1, 300},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        in_dm.dmFields = row.fields;
        in_dm.dmOrientation = row.orientation;
        in_dm.dmPaperSize = row.paper;
        in_dm.dmCopies = row.copies;
        in_dm.dmPrintQuality = row.quality;
        // The fill makes an unwritten member visible: a short left at 0xCCCC reads as -13108,
        // which no row expects.
        std::vector<uint8_t> out(static_cast<size_t>(size), 0xCC);
        auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
        EXPECT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), dm, &in_dm, row.mode), row.result);
        EXPECT_EQ(dm->dmSize, sizeof(DEVMODEW));
        EXPECT_EQ(dm->dmDriverExtra, 8);
        EXPECT_EQ(dm->dmOrientation, row.want_orientation);
        EXPECT_EQ(dm->dmPaperSize, row.want_paper);
        EXPECT_EQ(dm->dmCopies, row.want_copies);
        EXPECT_EQ(dm->dmPrintQuality, row.want_quality);
    }
    SetLastError(0);
    EXPECT_LT(DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, DM_OUT_BUFFER), 0)
        << "DM_OUT_BUFFER without a buffer";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::u16string missing = u"No Such Printer";
    EXPECT_LT(DocumentPropertiesW(nullptr, nullptr, missing.data(), nullptr, nullptr, 0), 0);

    // This call has no mode argument; a null output is what makes it answer the size, the same one
    // as mode 0 above.
    EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr), size)
        << "without an output: the size";
    ClosePrinter(printer);
}

TEST_F(PrintingTest, DeviceCapabilitiesComeFromTheInterfaceDll)
{
    // The caller gets no bound check from this call, so the array is larger than the two entries
    // expected.
    WORD papers[8] = {};
    EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERS, nullptr, nullptr), 2) << "count without output";
    EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(papers), nullptr), 2);
    EXPECT_EQ(papers[0], DMPAPER_A4);
    EXPECT_EQ(papers[1], DMPAPER_LETTER);
    // Paper names come in fixed slots of 64 characters, so the second name starts at element 64,
    // which is names[1].
    WCHAR names[2][64] = {};
    EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERNAMES, &names[0][0], nullptr), 2);
    EXPECT_EQ(std::u16string(names[1]), u"Letter");
    // Resolutions come as pairs of x and y, so two of them fill four LONGs, and index 2 is the x
    // value of the second pair.
    LONG resolutions[4] = {};
    EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPWSTR>(resolutions),
                                  nullptr),
              2);
    EXPECT_EQ(resolutions[2], 600);
    EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_COPIES, nullptr, nullptr), 99);
    // The answer is the angle in degrees by which landscape is turned against portrait.
    EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_ORIENTATION, nullptr, nullptr), 90);
    EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, 9999, nullptr, nullptr), -1) << "an unknown index";
    EXPECT_EQ(DeviceCapabilitiesW(u"No Such Printer", nullptr, DC_PAPERS, nullptr, nullptr), -1);
}

}  // namespace
}  // namespace vnx2::test
