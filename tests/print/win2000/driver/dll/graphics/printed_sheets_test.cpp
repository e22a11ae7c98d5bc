// Documents printed through GDI on a printer with the driver: every paper,
// orientation, resolution and pages-per-sheet setting gives a job stream
// whose sheets have the paper's size and the rows their records announce;
// a reset inside a document continues its job; without the render engine
// every sheet is white.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <memory>
#include <string>

#include "papers_resource.h"
#include "printing_fixture.h"

namespace {

using printtest::Job;
using printtest::Sheet;

// Prints small GDI documents from devmodes that differ in paper, orientation, resolution, copies
// or pages per sheet, and checks the job streams the driver produced. A test gets a devmode from
// the shared printer_, adjusts its public or private part, and hands it to PrintPages, which
// prints, waits for the output and decodes it into a Job. The tests assert Read first, because the
// sheets and starts mean nothing after a failed parse. The machine is shared by the whole suite,
// so a test that alters it has to put it back before it can return.
class Printed : public printtest::PrintingSuite {
protected:
    // Both callbacks are optional. `draw` runs between StartPage and EndPage, `between` after
    // EndPage, which is the place where a test can reset the DC. With neither, the pages are blank
    // but still produce sheets.
    static Job PrintPages(const DriverDevmode& dm, int pages, const std::function<void(HDC, int)>& draw = {},
                          const std::function<void(HDC, int)>& between = {})
    {
        // Print returns an empty stream when printing fails, and that is passed on to ReadJob like
        // any other.
        return printtest::ReadJob(printer_->Print(&dm.Public, pages, draw, between));
    }

};

// Dots of a length in tenths of a millimetre or thousandths of an inch.
SHORT Dots(int length, bool metric, int dpi) { return static_cast<SHORT>(length * dpi / (metric ? 254 : 1000)); }

TEST_F(Printed, EveryPaperOrientationAndResolutionGivesSheetsOfThePapersSize)
{
    struct Paper {
        const char* name;
        SHORT id;
        // Chooses the divisor in Dots: 254 tenths of a millimetre or 1000 thousandths of an inch
        // to the inch.
        bool metric;
        int width, length;  // tenths of a millimetre or thousandths of an inch
    };
    const Paper papers[] = {
        {"Letter", DMPAPER_LETTER, false, 8500, 11000},
        {"A4", DMPAPER_A4, true, 2100, 2970},
        {"B5", DMPAPER_B5, true, 1820, 2570},
        {"Executive", DMPAPER_EXECUTIVE, false, 7250, 10500},
        {"envelope DL", DMPAPER_ENV_DL, true, 1100, 2200},
        {"envelope #10", DMPAPER_ENV_10, false, 4130, 9500},
        {"envelope C5", DMPAPER_ENV_C5, true, 1620, 2290},
        {"envelope Monarch", DMPAPER_ENV_MONARCH, false, 3880, 7500},
        {"index card", DMPAPER_INDEX_CARD, false, 3000, 5000},
    };
    for (const Paper& paper : papers) {
        // Nine papers at two resolutions give 18 documents of two pages each.
        for (SHORT quality : {600, 300}) {
            SCOPED_TRACE(std::string(paper.name) + " at " + std::to_string(quality));
            // One document: a portrait page, then a landscape one after a reset.
            DriverDevmode portrait = printer_->Devmode(paper.id, DMORIENT_PORTRAIT, quality);
            DriverDevmode landscape = printer_->Devmode(paper.id, DMORIENT_LANDSCAPE, quality);
            Job job = PrintPages(portrait, 2, {}, [&](HDC dc, int page) {
                // The callback also runs after the last page, where a reset would have no page
                // left to affect, so only the first call resets.
                if (page == 0) {
                    EXPECT_NE(ResetDCW(dc, &landscape.Public), nullptr);
                }
            });
            ASSERT_TRUE(job.Read) << job.Error;
            ASSERT_EQ(job.Sheets.size(), 2u);
            EXPECT_EQ(job.Starts.size(), 1u) << "a reset inside the document continues its job";
            for (const Sheet& sheet : job.Sheets) {
                const PageSetupRecord& s = sheet.Setup;
                EXPECT_EQ(sheet.Info.PaperSize, paper.id);
                // Dots truncates: A4 at 600 dpi is 2100 * 600 / 254 = 4960 dots wide, and Letter
                // is 8500 * 600 / 1000 = 5100. The portrait width is expected of the landscape
                // sheet too.
                EXPECT_EQ(s.Width, Dots(paper.width, paper.metric, quality));
                EXPECT_EQ(s.Length, Dots(paper.length, paper.metric, quality));
                EXPECT_EQ(s.ResolutionShift, quality == 600 ? 0x11 : 0);
                // The decoded rows are counted against the record, so a sheet that is cut short or
                // has surplus rows fails here.
                EXPECT_EQ(sheet.Rows.size(), s.Lines);
                EXPECT_LT(s.LeftOffset, s.Width);
                EXPECT_LT(s.TopOffset, s.Length);
                // Rows are padded to a multiple of four bytes, so a row can hold more bits than
                // the paper has dots.
                EXPECT_EQ(s.BytesPerLine % 4, 0);
                EXPECT_FALSE(sheet.Aborted);
            }
            const PageSetupRecord &a = job.Sheets[0].Setup, &b = job.Sheets[1].Setup;
            // Compares the 12 bytes that start at LeftOffset, so it depends on the order and size
            // of the fields in PageSetupRecord. A change to that layout needs a new look at this
            // length.
            EXPECT_EQ(std::memcmp(&a.LeftOffset, &b.LeftOffset, 12), 0)
                << "a landscape sheet describes the same portrait sheet";
        }
    }
}

TEST_F(Printed, PagesPerSheetPutSeveralPagesOnOneSheet)
{
    struct Case {
        SHORT mode;
        // Pages that fill one sheet in this mode.
        int pages;
    };
    const Case cases[] = {{1, 2}, {2, 4}, {3, 8}, {4, 9}};
    for (SHORT paper : {DMPAPER_A4, DMPAPER_LETTER}) {
        for (SHORT orientation : {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE}) {
            // The document with one page per sheet is the reference for the paper and orientation;
            // its setup record is what the sheets of the other modes must match.
            DriverDevmode single = printer_->Devmode(paper, orientation, 600);
            Job one = PrintPages(single, 1);
            ASSERT_TRUE(one.Read) << one.Error;
            ASSERT_EQ(one.Sheets.size(), 1u);
            for (const Case& c : cases) {
                SCOPED_TRACE("paper " + std::to_string(paper) + " orientation " + std::to_string(orientation) +
                             " mode " + std::to_string(c.mode));
                // Starting from a copy keeps everything but the mode equal to the reference.
                DriverDevmode dm = single;
                dm.Private.NupMode = c.mode;
                // One page more than fits forces a second sheet: mode 2 prints 5 pages, four on
                // the first sheet and one on the second. The partly filled sheet must come out at
                // the end of the document.
                Job job = PrintPages(dm, c.pages + 1);
                ASSERT_TRUE(job.Read) << job.Error;
                ASSERT_EQ(job.Sheets.size(), 2u) << "a full sheet and one with the last page";
                EXPECT_EQ(job.Starts[0].Flags & JOBFLAG_NUP, JOBFLAG_NUP);
                for (const Sheet& sheet : job.Sheets)
                    EXPECT_EQ(std::memcmp(&sheet.Setup, &one.Sheets[0].Setup, sizeof(PageSetupRecord)), 0)
                        << "the sheet is the paper's whatever the pages on it";
            }
        }
    }
}

TEST_F(Printed, AResetThatChangesTheCopiesStartsTheJobAgain)
{
    struct Case {
        const char* name;
        SHORT copies;
        // Job start records expected in the stream: one for the document, and one more if the
        // reset changes the copies.
        size_t starts;
    };
    const Case cases[] = {{"the same copies", 1, 1}, {"other copies", 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverDevmode dm = printer_->Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
        dm.Public.dmCopies = 1;
        // The devmode for the reset differs from the first in dmCopies alone, so a second start
        // can only come from the copies.
        DriverDevmode next = dm;
        next.Public.dmCopies = c.copies;
        Job job = PrintPages(dm, 2, {}, [&](HDC dc, int page) {
            if (page == 0) {
                EXPECT_NE(ResetDCW(dc, &next.Public), nullptr) << "between pages only";
            }
        });
        ASSERT_TRUE(job.Read) << job.Error;
        ASSERT_EQ(job.Starts.size(), c.starts);
        // The last start record carries the count in force after the reset: 1 in the first case, 3
        // in the second.
        EXPECT_EQ(job.Starts.back().Copies, c.copies);
        EXPECT_EQ(job.Sheets.size(), 2u);
    }
}

TEST_F(Printed, AResetOutputsTheSheetThatStillCollectsPages)
{
    DriverDevmode dm = printer_->Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
    // Two pages would fit on one sheet in this mode, so a second sheet in the result can only come
    // from the reset.
    dm.Private.NupMode = 2;  // 4 up
    Job job = PrintPages(dm, 2, {}, [&](HDC dc, int page) {
        if (page == 0) {
            // The reset passes the same devmode again; even without a change of settings it closes
            // the sheet being collected.
            EXPECT_NE(ResetDCW(dc, &dm.Public), nullptr);
        }
    });
    ASSERT_TRUE(job.Read) << job.Error;
    EXPECT_EQ(job.Sheets.size(), 2u) << "the page before the reset has a sheet of its own";
}

TEST_F(Printed, WithoutTheRenderEngineEverySheetIsWhiteWithTheSameRows)
{
    auto draw = [](HDC dc, int) {
        PatBlt(dc, 100, 100, 400, 300, BLACKNESS);
        TextOutW(dc, 200, 600, u"Printed", 7);
    };
    DriverDevmode dm = printer_->Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
    Job with = PrintPages(dm, 2, draw);
    // The installed copy is deleted, not the source file, since the installed one is what the
    // driver uses when printing.
    std::u16string engine = printer_->DriverFile(u"VNX2RDN.DLL");
    ASSERT_TRUE(DeleteFileW(engine.c_str())) << GetLastError();
    Job without = PrintPages(dm, 2, draw);
    // The engine is put back before the assertions on the jobs, because a failed ASSERT leaves the
    // test at once and later tests on the same machine would then print without it.
    printer_->Machine().install_binary("VNX2RDN.DLL", engine);
    ASSERT_TRUE(with.Read) << with.Error;
    ASSERT_TRUE(without.Read) << without.Error;
    // Equal sheet counts are asserted first, as the loop indexes both lists with one counter.
    ASSERT_EQ(with.Sheets.size(), without.Sheets.size());
    for (size_t i = 0; i < with.Sheets.size(); ++i) {
        EXPECT_EQ(std::memcmp(&with.Sheets[i].Setup, &without.Sheets[i].Setup, sizeof(PageSetupRecord)), 0);
        EXPECT_EQ(with.Sheets[i].Rows.size(), without.Sheets[i].Rows.size());
        EXPECT_EQ(without.Sheets[i].InkCount(), 0u) << "sheet " << i;
    }
}

// Where the ink of a sheet lies: its bounding box and amount.
struct InkBox {
    // Inclusive bounds in dots, counted from the top left of the raster.
    LONG left = 0, top = 0, right = -1, bottom = -1;
    size_t count = 0;
};
InkBox InkOf(const Sheet& sheet)
{
    InkBox box;
    // Start values above any real coordinate let the first inked dot set the minimum. A white
    // sheet keeps them, with right and bottom at -1, so callers must check count before using the
    // box.
    box.left = box.top = 1 << 30;
    for (size_t y = 0; y < sheet.Rows.size(); ++y)
        for (size_t b = 0; b < sheet.Rows[y].size(); ++b) {
            BYTE v = sheet.Rows[y][b];
            // Skipping white bytes here also keeps blank rows from moving top and bottom.
            if (!v) continue;
            box.count += static_cast<size_t>(__builtin_popcount(v));
            for (int bit = 0; bit < 8; ++bit)
                if (v & (0x80 >> bit)) {
                    // The most significant bit is the leftmost dot: byte 2 with mask 0x10 (bit 3)
                    // is x = 2 * 8 + 3 = 19.
                    LONG x = static_cast<LONG>(b * 8 + bit);
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                }
            box.top = std::min(box.top, static_cast<LONG>(y));
            // Rows are visited downwards, so the last inked row seen is the lowest.
            box.bottom = static_cast<LONG>(y);
        }
    return box;
}

TEST_F(Printed, EachPageOfASheetLandsInItsOwnCell)
{
    // The cells of the sheet's (portrait) raster: columns x rows.
    struct Case {
        SHORT mode;
        int pages, columns, rows;
    };
    // The same grid is expected for both orientations, since a landscape sheet is still described
    // as a portrait raster.
    const Case cases[] = {{1, 2, 1, 2}, {2, 4, 2, 2}, {3, 8, 2, 4}, {4, 9, 3, 3}};
    for (SHORT orientation : {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE}) {
        for (const Case& c : cases) {
            DriverDevmode dm = printer_->Devmode(DMPAPER_A4, orientation, 300);
            dm.Private.NupMode = c.mode;
            std::vector<int> cellOfPage;
            // Prints the full set of pages once for each page, with only that page black, so the
            // place of the ink tells which cell the page was given.
            for (int inked = 0; inked < c.pages; ++inked) {
                SCOPED_TRACE("orientation " + std::to_string(orientation) + ", " + std::to_string(c.pages) +
                             " up, page " + std::to_string(inked + 1));
                Job job = PrintPages(dm, c.pages, [&](HDC dc, int page) {
                    if (page == inked)
                        PatBlt(dc, 0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), BLACKNESS);
                });
                ASSERT_TRUE(job.Read) << job.Error;
                ASSERT_EQ(job.Sheets.size(), 1u);
                const Sheet& sheet = job.Sheets[0];
                InkBox ink = InkOf(sheet);
                ASSERT_GT(ink.count, 0u);
                const LONG width = static_cast<LONG>(sheet.Setup.BytesPerLine) * 8;
                const LONG height = static_cast<LONG>(sheet.Rows.size());
                const LONG cellWidth = width / c.columns, cellHeight = height / c.rows;
                // The middle of the ink picks the cell, which tolerates margins on either side.
                // With cells 1200 dots wide, ink from 1210 to 2390 has its middle at 1800, and
                // 1800 / 1200 gives column 1.
                int column = static_cast<int>((ink.left + ink.right) / 2 / cellWidth);
                int row = static_cast<int>((ink.top + ink.bottom) / 2 / cellHeight);
                // Cells are numbered along the rows: in the 3 x 3 grid, row 2 and column 1 give 2
                // * 3 + 1 = 7.
                cellOfPage.push_back(row * c.columns + column);
                // Cells are the raster cut evenly; the slots follow the paper's
                // margins, a few dots from those cuts.
                const LONG slackX = cellWidth / 50, slackY = cellHeight / 50;
                EXPECT_GE(ink.left, column * cellWidth - slackX) << "the page stays in its cell";
                EXPECT_LE(ink.right, (column + 1) * cellWidth + slackX);
                EXPECT_GE(ink.top, row * cellHeight - slackY);
                EXPECT_LE(ink.bottom, (row + 1) * cellHeight + slackY);
                // The bounding box alone would accept a thin frame or two distant specks; more
                // than half the cell's dots must be black.
                EXPECT_GT(ink.count, static_cast<size_t>(cellWidth) * cellHeight / 2) << "the page fills its cell";
            }
            std::vector<int> sorted = cellOfPage;
            std::sort(sorted.begin(), sorted.end());
            // Sorted, the cells must read 0, 1, 2 and so on. Two pages in one cell would repeat a
            // number and leave another out.
            for (int i = 0; i < c.pages; ++i)
                EXPECT_EQ(sorted[static_cast<size_t>(i)], i) << c.pages << " up: every cell holds one page";
            // The order of the pages is fixed for this case only; the others need just one page
            // per cell.
            if (c.pages == 4 && orientation == DMORIENT_PORTRAIT) {
                EXPECT_EQ(cellOfPage, (std::vector<int>{0, 1, 2, 3})) << "order 0: left to right, then down";
            }
        }
    }
}

}  // namespace
