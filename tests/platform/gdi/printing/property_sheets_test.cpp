// The printer driver's property sheets shown by the spooler's client calls
// (DocumentPropertiesW with DM_IN_PROMPT, AdvancedDocumentPropertiesW,
// PrinterProperties) through the common property sheet library: a person,
// here the test's main thread, works the sheet the call shows on another
// thread and presses OK or Cancel.
#include "page_printer.h"
#include "page_sheet_ids.h"
#include "page_sheets.h"
#include "spooler_fixture.h"

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <future>
#include <thread>
#include <vector>

namespace vnx2::test {
namespace {

// The tests start a client call that blocks while its property sheet is open, and work that sheet
// from the test's own thread with window messages. with_person is the hub: it runs the call on a
// second thread, finds the sheet, lets act change the page, presses the button and hands back the
// call's result. What the choice led to is then read from the output devmode or from the printer
// through the handle printer_. Where one printer serves several cases, Cancel comes before OK,
// because OK may leave a stored value behind.
constexpr const char16_t* kPrinter = u"Sheet Printer";

// What the person does on the sheet's page before pressing a button.
enum class Choice { Nothing, LandscapeAndThreeCopies, HoldJobs };

class PropertySheetsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        unsigned long error = 0;
        ASSERT_TRUE(install_page_printer(machine_, kPrinter, u"FILE:", &error)) << error;
        // Full access lets the later calls change the printer's defaults and data; one test trades
        // this handle for a weaker one.
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        std::u16string name = kPrinter;
        ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &defaults));
    }
    void TearDown() override
    {
        // printer_ is null if opening failed, or if a test closed the handle and did not get a new
        // one.
        if (printer_)
            ClosePrinter(printer_);
    }

    // Runs `call` on a thread of its own, works the sheet it shows and
    // presses `button`; returns the call's result.
    LONG with_person(const std::function<LONG()>& call, Choice choice, int button)
    {
        // The call returns only after the sheet is closed, so it needs a thread of its own;
        // otherwise nobody could press the button.
        auto result = std::async(std::launch::async, call);
        HWND sheet = nullptr, page = nullptr;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!page && std::chrono::steady_clock::now() < deadline) {
            // The wait of 5 ms paces the polling and also notices a call that returned without
            // showing a sheet, which ends the search at once and not after 20 seconds.
            if (result.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready)
                break;
            // #32770 is the window class of dialogs, and the title is left open, so the first such
            // top-level window is taken for the sheet. A second dialog on the desktop could be
            // picked instead.
            sheet = FindWindowW(u"#32770", nullptr);
            // The sheet can exist before its page does. The answer is then null and the loop tries
            // again.
            if (sheet)
                page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        }
        EXPECT_NE(page, nullptr) << "the call shows a sheet with its page";
        if (page) {
            // SendMessageW returns after the sheet's thread has handled the message, so the choice
            // is complete before the button is pressed.
            act(page, choice);
            SendMessageW(sheet, PSM_PRESSBUTTON, button, 0);
        }
        // Blocks until the call has ended. This is also why callers may let their lambdas refer to
        // local buffers: the other thread is done with them by the time this returns.
        return result.get();
    }

    void act(HWND page, Choice choice)
    {
        switch (choice) {
        case Choice::Nothing:
            break;
        case Choice::LandscapeAndThreeCopies:
            SendMessageW(GetDlgItem(page, PAGE_SHEET_LANDSCAPE), BM_CLICK, 0, 0);
            SetDlgItemTextW(page, PAGE_SHEET_COPIES, u"3");
            break;
        case Choice::HoldJobs:
            // Read before the click and while the page still exists; the tests look at the stored
            // value after the sheet has gone.
            hold_enabled_ = IsWindowEnabled(GetDlgItem(page, PAGE_SHEET_HOLD));
            SendMessageW(GetDlgItem(page, PAGE_SHEET_HOLD), BM_CLICK, 0, 0);
            break;
        }
    }

    std::vector<uint8_t> devmode_buffer()
    {
        std::u16string name = kPrinter;
        LONG size = DocumentPropertiesW(nullptr, printer_, name.data(), nullptr, nullptr, 0);
        EXPECT_GT(size, 0);
        // Filled with 0xCC, so that bytes the call did not write can be recognised.
        return std::vector<uint8_t>(static_cast<size_t>(size > 0 ? size : 0), 0xCC);
    }

    // An empty result means that the value could not be read, as when it was never stored. A
    // stored 0 would come back as 0, so the two remain distinct.
    std::optional<DWORD> hold_jobs()
    {
        std::u16string name = page_driver::kHoldJobs;
        DWORD type = 0, value = 0, needed = 0;
        if (GetPrinterDataW(printer_, name.data(), &type, reinterpret_cast<LPBYTE>(&value), sizeof value, &needed) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }

    short default_orientation()
    {
        DWORD needed = 0;
        // The first call only asks for the size. The second fills the buffer, and pDevMode points
        // into it, so the orientation is read before the buffer goes away.
        GetPrinterW(printer_, 2, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        // 0 stands for "not known"; it is neither DMORIENT_PORTRAIT, 1, nor DMORIENT_LANDSCAPE, 2.
        if (!needed || !GetPrinterW(printer_, 2, buffer.data(), needed, &needed))
            return 0;
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
        return info->pDevMode ? info->pDevMode->dmOrientation : 0;
    }

    SpoolerMachine machine_;
    HANDLE printer_ = nullptr;
    // Set by act for Choice::HoldJobs alone. act runs on the test's thread, so reading it after
    // with_person needs no lock.
    BOOL hold_enabled_ = FALSE;
};

TEST_F(PropertySheetsTest, DocumentPropertiesPromptShowsTheDriversSheet)
{
    struct Row {
        const char* behaviour;
        DWORD mode;
        short input_orientation;  // 0: no input devmode
        Choice choice;
        int button;
        LONG result;
        short want_orientation;  // 0: the output is not written
        short want_copies;
    };
    // The second row presses OK without touching the page, so its landscape and its 2 copies can
    // only come from the input. The first row has no input and gets the 3 copies typed into the
    // page.
    const Row rows[] = {
        {"OK takes what the person chose", DM_IN_PROMPT | DM_OUT_BUFFER, 0, Choice::LandscapeAndThreeCopies,
         PSBTN_OK, IDOK, DMORIENT_LANDSCAPE, 3},
        {"the sheet starts from the input devmode", DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER, DMORIENT_LANDSCAPE,
         Choice::Nothing, PSBTN_OK, IDOK, DMORIENT_LANDSCAPE, 2},
        {"Cancel answers IDCANCEL and writes no output", DM_IN_PROMPT | DM_OUT_BUFFER, 0,
         Choice::LandscapeAndThreeCopies, PSBTN_CANCEL, IDCANCEL, 0, 0},
    };
    std::u16string name = kPrinter;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        std::vector<uint8_t> out = devmode_buffer();
        // A copy of the filled buffer. After Cancel the whole output must still equal it, byte for
        // byte.
        std::vector<uint8_t> untouched = out;
        DEVMODEW in{};
        in.dmSize = sizeof in;
        in.dmSpecVersion = DM_SPECVERSION;
        in.dmFields = DM_ORIENTATION | DM_COPIES;
        in.dmOrientation = row.input_orientation;
        in.dmCopies = 2;
        auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
        LONG result = with_person(
            [&] {
                return DocumentPropertiesW(nullptr, printer_, name.data(), dm, row.input_orientation ? &in : nullptr,
                                           row.mode);
            },
            row.choice, row.button);
        EXPECT_EQ(result, row.result);
        if (row.want_orientation) {
            EXPECT_EQ(dm->dmOrientation, row.want_orientation);
            EXPECT_EQ(dm->dmCopies, row.want_copies);
        } else {
            EXPECT_EQ(out, untouched);
        }
    }
}

TEST_F(PropertySheetsTest, APromptWithDmOutDefaultStoresTheChoiceOnlyOnOk)
{
    std::u16string name = kPrinter;
    auto prompt = [&] { return DocumentPropertiesW(nullptr, printer_, name.data(), nullptr, nullptr,
                                                   DM_IN_PROMPT | DM_OUT_DEFAULT); };
    // Cancel has to come first: once the OK below has stored landscape as the printer's default,
    // the check that the default stayed could not hold. No output buffer is passed, so the stored
    // default is the one place where the choice can show.
    EXPECT_EQ(with_person(prompt, Choice::LandscapeAndThreeCopies, PSBTN_CANCEL), IDCANCEL);
    EXPECT_NE(default_orientation(), DMORIENT_LANDSCAPE) << "cancelled: the default stays";
    EXPECT_EQ(with_person(prompt, Choice::LandscapeAndThreeCopies, PSBTN_OK), IDOK);
    EXPECT_EQ(default_orientation(), DMORIENT_LANDSCAPE) << "the printer's default devmode";
}

TEST_F(PropertySheetsTest, AdvancedDocumentPropertiesAnswersOneForOkAndZeroForCancel)
{
    std::u16string name = kPrinter;
    // The results differ from DocumentPropertiesW, which answers IDCANCEL, 2, for the button that
    // gives 0 here.
    for (auto [button, want] : {std::pair{PSBTN_OK, 1L}, std::pair{PSBTN_CANCEL, 0L}}) {
        std::vector<uint8_t> out = devmode_buffer();
        LONG result = with_person(
            [&] {
                return AdvancedDocumentPropertiesW(nullptr, printer_, name.data(),
                                                   reinterpret_cast<DEVMODEW*>(out.data()), nullptr);
            },
            Choice::Nothing, button);
        EXPECT_EQ(result, want) << "button " << button;
    }
}

TEST_F(PropertySheetsTest, PrinterPropertiesShowsThePrinterSheet)
{
    struct Row {
        const char* behaviour;
        int button;
        std::optional<DWORD> hold;
    };
    // The Cancel row relies on the value not existing yet. The OK row then finds 1, from a single
    // click on a newly opened sheet.
    const Row rows[] = {
        {"Cancel writes nothing", PSBTN_CANCEL, std::nullopt},
        {"OK writes what the page holds", PSBTN_OK, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        LONG shown = with_person([&] { return static_cast<LONG>(PrinterProperties(nullptr, printer_)); },
                                 Choice::HoldJobs, row.button);
        EXPECT_EQ(shown, TRUE) << "TRUE once the sheet was shown, whichever button ended it";
        EXPECT_TRUE(hold_enabled_) << "an administrator may change the printer";
        EXPECT_EQ(hold_jobs(), row.hold);
    }
}

TEST_F(PropertySheetsTest, APersonWhoMayNotChangeThePrinterOnlyLooks)
{
    ClosePrinter(printer_);
    // Null until the new handle is open, so that TearDown does not close the old one again if a
    // step in between fails.
    printer_ = nullptr;
    machine_.stop_spooler();
    // The right is changed while the spooler is stopped, and the spooler then starts under the new
    // setting.
    machine_.set_administrator(false);
    machine_.start_spooler();
    std::u16string name = kPrinter;
    // PRINTER_ACCESS_USE asks for no more than printing, as PRINTER_ALL_ACCESS would be more than
    // this person holds.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &defaults));
    LONG shown = with_person([&] { return static_cast<LONG>(PrinterProperties(nullptr, printer_)); },
                             Choice::HoldJobs, PSBTN_OK);
    EXPECT_EQ(shown, TRUE);
    EXPECT_FALSE(hold_enabled_) << "the page's setting is disabled (DPS_NOPERMISSION)";
    EXPECT_EQ(hold_jobs(), std::nullopt) << "nothing written";
}

TEST_F(PropertySheetsTest, PrinterPropertiesRefusesABadHandle)
{
    SetLastError(0);
    // Called directly and not through with_person, since no sheet is expected that would need a
    // button pressed.
    EXPECT_FALSE(PrinterProperties(nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace vnx2::test
