// The graphics driver VNX2K.DLL: its exports and hook table, the geometry
// a device state is configured with, the capability records, and a printer
// device over the driver on a machine.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <cstring>
#include <memory>
#include <string>

#include "configure_device.h"
#include "device_caps.h"
#include "device_state.h"
#include "gdi/engine/engine.h"
#include "page_objects.h"
#include "papers.h"
#include "spooler_fixture.h"

namespace {

// The path does double duty. The suite puts the DLL there and loads it directly for the tests that
// call its exports, and the printer tests hand the same path to AddPrinterDriverW as driver, data
// and configuration file.
constexpr char16_t kInstalledDriver[] = u"C:\\src\\VNX2K.DLL";
constexpr char16_t kDriverName[] = u"VNX2 Graphics Driver";

// One machine with the driver loaded for the whole suite.
class Driver : public ::testing::Test {
protected:
    // googletest runs this once for each suite that uses the fixture, so the derived printer suite
    // gets a machine and a module of its own in the same static members. The binary has to be
    // installed before LoadLibraryW, which looks for it at the installed path.
    static void SetUpTestSuite()
    {
        machine_ = new vnx2::test::SpoolerMachine;
        machine_->install_binary("VNX2K.DLL", kInstalledDriver);
        module_ = LoadLibraryW(kInstalledDriver);
    }
    static void TearDownTestSuite()
    {
        // The module goes before the machine whose file it was loaded from. Clearing both pointers
        // leaves nothing stale for the next suite that shares these statics.
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
        delete machine_;
        machine_ = nullptr;
    }
    // A failed load shows up here as a fatal failure in each test, so no test body runs against a
    // null module.
    void SetUp() override { ASSERT_NE(module_, nullptr); }

    template <typename F>
    static F Export(const char* name)
    {
        return reinterpret_cast<F>(GetProcAddress(module_, name));
    }
    static DRVENABLEDATA Enabled()
    {
        // The record is returned by value, but pdrvfn still points at the driver's table, so the
        // result is good only while the module stays loaded. If the call fails, the zeroed record
        // has a count of 0 and a lookup in it finds nothing.
        DRVENABLEDATA data{};
        EXPECT_TRUE(Export<PFN_DrvEnableDriver>("DrvEnableDriver")(DDI_DRIVER_VERSION_NT5_01, sizeof data, &data));
        return data;
    }
    // Each lookup enables the driver again and searches the fresh table by iFunc rather than by
    // position, so it doesn't depend on the order of the entries. An index that isn't listed gives
    // nullptr.
    template <typename F>
    static F HookOf(ULONG index)
    {
        DRVENABLEDATA data = Enabled();
        for (ULONG i = 0; i < data.c; ++i)
            if (data.pdrvfn[i].iFunc == index) return reinterpret_cast<F>(data.pdrvfn[i].pfn);
        return nullptr;
    }
    // The driver's default devmode with the fields a row sets.
    static DriverDevmode Devmode(SHORT paper, SHORT orientation, SHORT quality)
    {
        // The defaults come from the driver itself. The private fields that bear on scale and
        // layout are then pinned to one page per sheet, no fit to page and 100 percent, so the
        // numbers in the rows depend on what a test sets and not on the defaults.
        DriverDevmode dm{};
        EXPECT_TRUE(BuildDefaultDevmode(module_, &dm, u"VNX2", TRUE));
        dm.Public.dmPaperSize = paper;
        dm.Public.dmOrientation = orientation;
        dm.Public.dmPrintQuality = quality;
        // Both resolution fields take the same value, including the negative DMRES constants, so
        // the two axes agree before the quality is resolved.
        dm.Public.dmYResolution = quality;
        dm.Private.NupMode = 0;
        dm.Private.FitToPage = 0;
        dm.Private.ManualScale = 0;
        dm.Private.ScalePercent = 100;
        dm.Private.AppCompatFlags = 0;
        return dm;
    }
    // Builds a device state without going through DrvEnablePDEV. The order matters:
    // FixPrintQuality first turns a DMRES value into dpi in the state's own copy of the devmode,
    // then the paper rows are loaded for that devmode, and last the settings are applied from the
    // loaded table. The caller's devmode stays as it was.
    static std::unique_ptr<DeviceState> Configured(const DriverDevmode& dm)
    {
        auto device = std::make_unique<DeviceState>();
        device->Devmode = dm;
        FixPrintQuality(&device->Devmode.Public);
        PaperSizeTable table;
        EXPECT_TRUE(LoadPaperRows(module_, &table, &device->Devmode));
        ApplyDeviceSettings(device.get(), &table);
        return device;
    }

    static vnx2::test::SpoolerMachine* machine_;
    static HMODULE module_;
};
vnx2::test::SpoolerMachine* Driver::machine_ = nullptr;
HMODULE Driver::module_ = nullptr;

// Checks both sides of each limit. 0x1FFFF is one below the lowest version accepted and must fail,
// as must a record one byte short. A refusal sets ERROR_BAD_DRIVER_LEVEL and leaves the record
// untouched, which the null pdrvfn shows.
TEST_F(Driver, DrvEnableDriverChecksTheEngineVersionAndRecordSize)
{
    struct Case {
        const char* name;
        ULONG version;
        ULONG size;
        BOOL ok;
    };
    const Case cases[] = {
        {"engine version below 0x20000", 0x1FFFF, sizeof(DRVENABLEDATA), FALSE},
        {"a short record", DDI_DRIVER_VERSION_NT4, sizeof(DRVENABLEDATA) - 1, FALSE},
        {"no record size", DDI_DRIVER_VERSION_NT5, 0, FALSE},
        {"the first version it knows", DDI_DRIVER_VERSION_NT4, sizeof(DRVENABLEDATA), TRUE},
        {"a later engine", DDI_DRIVER_VERSION_NT5_01_SP1, sizeof(DRVENABLEDATA), TRUE},
    };
    auto enable = Export<PFN_DrvEnableDriver>("DrvEnableDriver");
    ASSERT_NE(enable, nullptr);
    for (const Case& c : cases) {
        DRVENABLEDATA data{};
        SetLastError(0);
        EXPECT_EQ(enable(c.version, c.size, &data), c.ok) << c.name;
        if (c.ok) {
            // The driver reports the NT4 interface version whatever engine asks, so the NT5.01 SP1
            // row expects the same value as the NT4 row.
            EXPECT_EQ(data.iDriverVersion, DDI_DRIVER_VERSION_NT4) << c.name;
            EXPECT_EQ(data.c, 22u) << c.name;
            EXPECT_NE(data.pdrvfn, nullptr) << c.name;
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL)) << c.name;
            EXPECT_EQ(data.pdrvfn, nullptr) << c.name;
        }
    }
    auto disable = Export<PFN_DrvDisableDriver>("DrvDisableDriver");
    ASSERT_NE(disable, nullptr);
    disable();
}

// The order of the entries is pinned as well as their presence, so adding, dropping or moving a
// hook means changing this list and the count of 22 in the test above.
TEST_F(Driver, TheHookTableListsItsIndicesInOrderWithoutBanding)
{
    const ULONG expected[] = {
        INDEX_DrvEnablePDEV,   INDEX_DrvResetPDEV,       INDEX_DrvCompletePDEV, INDEX_DrvDisablePDEV,
        INDEX_DrvEnableSurface, INDEX_DrvDisableSurface, INDEX_DrvBitBlt,       INDEX_DrvStretchBlt,
        INDEX_DrvCopyBits,     INDEX_DrvTextOut,         INDEX_DrvSendPage,     INDEX_DrvStrokePath,
        INDEX_DrvFillPath,     INDEX_DrvStrokeAndFillPath, INDEX_DrvPaint,      INDEX_DrvRealizeBrush,
        INDEX_DrvStartPage,    INDEX_DrvStartDoc,        INDEX_DrvEscape,       INDEX_DrvEndDoc,
        INDEX_DrvGetGlyphMode, INDEX_DrvStretchBltROP,
    };
    DRVENABLEDATA data = Enabled();
    // The count is asserted fatally because the loop below indexes the expected array by the
    // driver's own count, and a longer table would read past its end.
    ASSERT_EQ(data.c, std::size(expected));
    for (ULONG i = 0; i < data.c; ++i) {
        EXPECT_EQ(data.pdrvfn[i].iFunc, expected[i]) << "entry " << i;
        EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << "entry " << i;
        EXPECT_NE(data.pdrvfn[i].iFunc, static_cast<ULONG>(INDEX_DrvStartBanding)) << "the driver keeps its bands";
    }
}

TEST_F(Driver, DrvQueryDriverInfoReportsAUserModeDriver)
{
    struct Case {
        const char* name;
        DWORD mode;
        DWORD size;
        bool buffer;
        BOOL ok;
        DWORD error;
    };
    // The answer is one DWORD, so four bytes is the smallest buffer that works. A missing buffer
    // fails with the same error as a short one, while an unknown mode returns FALSE and leaves the
    // last error at 0.
    const Case cases[] = {
        {"user mode with four bytes", DRVQUERY_USERMODE, 4, true, TRUE, 0},
        {"user mode with three bytes", DRVQUERY_USERMODE, 3, true, FALSE, ERROR_INSUFFICIENT_BUFFER},
        {"user mode without a buffer", DRVQUERY_USERMODE, 4, false, FALSE, ERROR_INSUFFICIENT_BUFFER},
        {"another mode", 2, 4, true, FALSE, 0},
    };
    using Query = BOOL(APIENTRY*)(DWORD, PVOID, DWORD, PDWORD);
    auto query = Export<Query>("DrvQueryDriverInfo");
    ASSERT_NE(query, nullptr);
    for (const Case& c : cases) {
        // The 0xCCCC fill shows whether the driver wrote to the buffer: a success stores 1, and
        // each failing row must leave the fill in place.
        DWORD value = 0xCCCC, needed = 0;
        SetLastError(0);
        EXPECT_EQ(query(c.mode, c.buffer ? &value : nullptr, c.size, &needed), c.ok) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_EQ(value, c.ok ? 1u : 0xCCCCu) << c.name;
    }
}

TEST_F(Driver, HooksRefuseARecordThatIsNotADeviceState)
{
    // A state counts as valid only with both signatures set. This one carries just the first, so a
    // hook that checked that alone would accept it. The null handle in the loop covers the other
    // way of being wrong.
    DeviceState foreign{};
    foreign.Signature = DEVICE_STATE_SIGNATURE;  // the second signature is missing
    for (DHPDEV bad : {static_cast<DHPDEV>(nullptr), reinterpret_cast<DHPDEV>(&foreign)}) {
        // The last error is cleared before each call, so the code read afterwards comes from that
        // hook and not from the one before it.
        SetLastError(0);
        EXPECT_EQ(HookOf<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(bad), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "DrvEnableSurface";
        SetLastError(0);
        HookOf<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(bad, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "DrvCompletePDEV";
        SetLastError(0);
        HookOf<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(bad);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "DrvDisablePDEV";
        SetLastError(0);
        EXPECT_FALSE(HookOf<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(bad, bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "DrvResetPDEV";
        SURFOBJ surface{};
        // DrvStartDoc gets no device handle of its own and reaches the state through the surface,
        // so the bad handle is planted there.
        surface.dhpdev = bad;
        SetLastError(0);
        EXPECT_FALSE(HookOf<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(&surface, nullptr, 1));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "DrvStartDoc";
    }
}

// Runs devmodes through the whole configuration and compares the document paper, the scale, the
// turn and the bands. Paper sizes are in pixels at the resolved quality: A4 is 210 mm wide, and
// 210 / 25.4 * 600 = 4960.6, which is stored as 4960.
TEST_F(Driver, ConfigurationGivesThePageGeometry)
{
    struct Case {
        const char* name;
        SHORT paper, orientation, quality, nup;
        LONG fitToPage;
        SHORT outputIndex;
        SHORT width, length, printableWidth, printableLength, left, top;
        SHORT sheetScale;
        LONG logicalDpi;
        DWORD turned, bands, bandHeight;
        SHORT sheetPaper;
    };
    // The logical dpi is the resolution times the sheet scale: 600 * 68 / 100 = 408 at 2 up and
    // 600 * 116 / 100 = 696 for B5 on A4. The page turns for landscape or for 2 up, but not for
    // both together, so A4 landscape 2 up comes out upright. The sheet index counts for fit to
    // page: 0 is Letter and 1 is A4, and an index outside the table falls back to the document
    // paper at 100 percent.
    const Case cases[] = {
        {"A4 portrait at 600 dpi", DMPAPER_A4, DMORIENT_PORTRAIT, 600, 0, 0, 0,
         4960, 7015, 4735, 6775, 112, 120, 100, 600, 0, 66, 104, DMPAPER_A4},
        {"DMRES_HIGH is 600 dpi", DMPAPER_A4, DMORIENT_PORTRAIT, DMRES_HIGH, 0, 0, 0,
         4960, 7015, 4735, 6775, 112, 120, 100, 600, 0, 66, 104, DMPAPER_A4},
        {"DMRES_MEDIUM is 300 dpi", DMPAPER_A4, DMORIENT_PORTRAIT, DMRES_MEDIUM, 0, 0, 0,
         2480, 3507, 2367, 3387, 56, 60, 100, 300, 0, 17, 208, DMPAPER_A4},
        {"Letter landscape at 300 dpi turns", DMPAPER_LETTER, DMORIENT_LANDSCAPE, 300, 0, 0, 0,
         3300, 2550, 3179, 2431, 60, 59, 100, 300, 1, 16, 208, DMPAPER_LETTER},
        {"A4 landscape 1 up turns", DMPAPER_A4, DMORIENT_LANDSCAPE, 600, 0, 0, 0,
         7015, 4960, 6775, 4735, 120, 112, 100, 600, 1, 66, 104, DMPAPER_A4},
        {"A4 portrait 2 up lies across", DMPAPER_A4, DMORIENT_PORTRAIT, 600, 1, 0, 0,
         4960, 7015, 4735, 6775, 112, 120, 68, 408, 1, 66, 104, DMPAPER_A4},
        {"A4 landscape 2 up is upright", DMPAPER_A4, DMORIENT_LANDSCAPE, 600, 1, 0, 0,
         7015, 4960, 6775, 4735, 120, 112, 68, 408, 0, 66, 104, DMPAPER_A4},
        {"A4 4 up shrinks to 47 percent", DMPAPER_A4, DMORIENT_PORTRAIT, 600, 2, 0, 0,
         4960, 7015, 4735, 6775, 112, 120, 47, 282, 0, 66, 104, DMPAPER_A4},
        {"fit B5 to A4", DMPAPER_B5, DMORIENT_PORTRAIT, 600, 0, 1, 1,
         4299, 6070, 4031, 5829, 134, 120, 116, 696, 0, 66, 104, DMPAPER_A4},
        {"fit a card to Letter", DMPAPER_INDEX_CARD, DMORIENT_PORTRAIT, 600, 0, 1, 0,
         1800, 3000, 1535, 2759, 132, 120, 200, 1200, 0, 62, 104, DMPAPER_LETTER},
        {"a sheet index outside the table is the document paper", DMPAPER_A4, DMORIENT_PORTRAIT, 600, 0, 1, 40,
         4960, 7015, 4735, 6775, 112, 120, 100, 600, 0, 66, 104, DMPAPER_A4},
        {"a negative sheet index is the document paper", DMPAPER_A4, DMORIENT_PORTRAIT, 600, 0, 1, -1,
         4960, 7015, 4735, 6775, 112, 120, 100, 600, 0, 66, 104, DMPAPER_A4},
    };
    for (const Case& c : cases) {
        DriverDevmode dm = Devmode(c.paper, c.orientation, c.quality);
        dm.Private.NupMode = c.nup;
        dm.Private.FitToPage = c.fitToPage;
        dm.Private.OutputPaperIndex = c.outputIndex;
        auto device = Configured(dm);
        const PaperRow& doc = device->DocumentPaper;
        EXPECT_EQ(doc.Width, c.width) << c.name;
        EXPECT_EQ(doc.Length, c.length) << c.name;
        EXPECT_EQ(doc.PrintableWidth, c.printableWidth) << c.name;
        EXPECT_EQ(doc.PrintableLength, c.printableLength) << c.name;
        EXPECT_EQ(doc.LeftOffset, c.left) << c.name;
        EXPECT_EQ(doc.TopOffset, c.top) << c.name;
        // The row's unit equals the resolution, which confirms that the sizes were converted to
        // device pixels and are no longer in the units of a paper table.
        EXPECT_EQ(doc.Unit, device->Resolution) << c.name;
        EXPECT_EQ(device->SheetScale, c.sheetScale) << c.name;
        EXPECT_EQ(device->LogicalDpi, c.logicalDpi) << c.name;
        EXPECT_EQ(device->Turned, c.turned) << c.name;
        EXPECT_EQ(device->SheetPaper.PaperId, c.sheetPaper) << c.name;
        // The style step is the resolution divided by 25 in whole numbers, giving 24 at 600 dpi
        // and 12 at 300 dpi.
        EXPECT_EQ(device->StyleStep, device->Resolution / 25) << c.name;
        // Bands cover the long side of the printable area of the sheet, rounded up: 6775 / 104
        // needs 66 bands at 600 dpi, and 3387 / 208 needs 17 at 300 dpi. They follow the sheet and
        // not the document, so B5 fitted to A4 still has 66 bands although its own 5829 lines
        // would fill only 57.
        SheetRaster raster;
        ASSERT_TRUE(GetSheetRaster(device.get(), &raster)) << c.name;
        EXPECT_EQ(raster.BandCount, c.bands) << c.name;
        EXPECT_EQ(raster.BandHeight, c.bandHeight) << c.name;
    }
}

// Modes 0 to 4 stand for 1, 2, 4, 8 and 9 pages. The 2 up and 8 up modes flip the turn that the
// orientation gives, so 8 up turns in portrait and not in landscape, while 9 up does the opposite.
TEST_F(Driver, PagesPerSheetGiveTheCountOrderAndTurn)
{
    struct Case {
        SHORT nup, orientation;
        WORD pages;
        DWORD turned;
        WORD order;
    };
    const Case cases[] = {
        {0, DMORIENT_PORTRAIT, 1, 0, 0}, {1, DMORIENT_PORTRAIT, 2, 1, 11}, {2, DMORIENT_PORTRAIT, 4, 0, 12},
        {3, DMORIENT_PORTRAIT, 8, 1, 13}, {4, DMORIENT_PORTRAIT, 9, 0, 14}, {3, DMORIENT_LANDSCAPE, 8, 0, 13},
        {4, DMORIENT_LANDSCAPE, 9, 1, 14},
    };
    for (const Case& c : cases) {
        DriverDevmode dm = Devmode(DMPAPER_A4, c.orientation, 600);
        dm.Private.NupMode = c.nup;
        // The devmode keeps one order for each mode above 0, so mode n reads entry n - 1. The
        // distinct values 11 to 14 show which entry was taken: mode 3 must give 13. With one page
        // per sheet the order is 0.
        for (int i = 0; i < 4; ++i) dm.Private.NupOrder[i] = static_cast<SHORT>(11 + i);
        auto device = Configured(dm);
        EXPECT_EQ(device->NupMode, c.nup) << "mode " << c.nup;
        EXPECT_EQ(device->PagesPerSheet, c.pages) << "mode " << c.nup;
        EXPECT_EQ(device->Turned, c.turned) << "mode " << c.nup << " orientation " << c.orientation;
        EXPECT_EQ(device->NupOrder, c.order) << "mode " << c.nup;
    }
}

// The pages-per-sheet reduction applies to the sheet scale alone. At 4 up the state holds 47
// percent, but the devmode gets 100 back, so configuring again from the stored devmode doesn't
// shrink the page a second time.
TEST_F(Driver, TheScaleBeforeThePagesPerSheetGoesBackIntoTheDevmode)
{
    struct Case {
        const char* name;
        DWORD compat;
        LONG manualScale;
        SHORT nup, scalePercent, dmScale;
        SHORT sheetScale, storedScalePercent, storedDmScale;
    };
    // ScalePercent counts only with a manual scale and one page per sheet; otherwise 100 replaces
    // it. With the compatibility flag dmScale supplies the scale instead, so the last row prints
    // at 150 percent and its ScalePercent of 80 is left alone.
    const Case cases[] = {
        {"a manual scale is kept", 0, 1, 0, 80, 100, 80, 80, 100},
        {"without a manual scale the page is full size", 0, 0, 0, 80, 100, 100, 100, 100},
        {"pages per sheet start from full size", 0, 1, 2, 80, 100, 47, 100, 100},
        {"dmScale when the application asks for it", APPCOMPAT_HONOUR_DMSCALE, 1, 0, 80, 150, 150, 80, 150},
    };
    for (const Case& c : cases) {
        DriverDevmode dm = Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
        dm.Private.AppCompatFlags = c.compat;
        dm.Private.ManualScale = c.manualScale;
        dm.Private.NupMode = c.nup;
        dm.Private.ScalePercent = c.scalePercent;
        dm.Public.dmScale = c.dmScale;
        auto device = Configured(dm);
        EXPECT_EQ(device->SheetScale, c.sheetScale) << c.name;
        // The rows all use 600 dpi, so one percent of scale is 6 dpi: 80 percent gives 480 and 47
        // percent gives 282.
        EXPECT_EQ(device->LogicalDpi, c.sheetScale * 6) << c.name;
        EXPECT_EQ(device->Devmode.Private.ScalePercent, c.storedScalePercent) << c.name;
        EXPECT_EQ(device->Devmode.Public.dmScale, c.storedDmScale) << c.name;
    }
}

// The scale is the smaller of the width and height ratios, so the page fits both ways. For B5 on
// A4 at 600 dpi these are 4735 / 4031 = 1.17 and 6775 / 5829 = 1.162, hence 116. The result is
// held between 10 and 200.
TEST_F(Driver, FitToPageScaleUsesTheTableAndTheCustomRectangles)
{
    struct Case {
        const char* name;
        INT a, b;
        SHORT unit;
        LONG right, bottom;  // of custom papers 1 and 2, from 0, 0
        INT expected;
    };
    // The two numbers are the paper scaled from and the paper scaled onto; 9 and 10 pick the
    // custom papers. Unit 0 is 0.1 mm, so 4000 is 400 mm, about twice the 200.4 mm printable width
    // of A4, and the scale is 50. Unit 1 is 0.001 inch, where 3938 is again about 100 mm, so that
    // row matches the one before it. Bad indices and empty rectangles give 100.
    const Case cases[] = {
        {"the same paper", 1, 1, 0, 0, 0, 100},
        {"B5 to A4", 2, 1, 0, 0, 0, 116},
        {"a card to Letter", 8, 0, 0, 0, 0, 200},
        {"Letter to a card", 0, 8, 0, 0, 0, 31},
        {"a 10 mm wide custom paper is held to 200", 9, 1, 0, 100, 100, 200},
        {"a custom paper onto A4", 9, 1, 0, 4000, 5740, 50},
        {"A4 onto a custom paper", 1, 9, 0, 1000, 1435, 50},
        {"a custom paper in 0.001 inch", 1, 9, 1, 3938, 5650, 50},
        {"custom onto custom", 9, 10, 0, 1000, 1000, 100},
        {"the result is at least 10", 1, 9, 0, 100, 100, 10},
        {"an empty custom rectangle divides by nothing", 9, 1, 0, 0, 0, 100},
        {"a sheet index past the table", 1, 40, 0, 0, 0, 100},
        {"a negative index", -1, 1, 0, 0, 0, 100},
    };
    for (const Case& c : cases) {
        DriverDevmode dm{};
        // Both custom papers get the same rectangle, which is why scaling one onto the other gives
        // 100. Left and top stay 0 from the zeroed devmode, so right and bottom are the width and
        // height.
        for (int i = 0; i < 2; ++i) {
            dm.Private.CustomPapers[i].Unit = c.unit;
            dm.Private.CustomPapers[i].Right = c.right;
            dm.Private.CustomPapers[i].Bottom = c.bottom;
        }
        EXPECT_EQ(FitToPageScale(&dm, c.a, c.b), c.expected) << c.name;
    }
}

TEST_F(Driver, GdiInfoDescribesTheDocumentPaper)
{
    struct Case {
        const char* name;
        SHORT nup;
        ULONG horzRes, vertRes, logPixels;
        LONG physWidth, physHeight, offsetX, offsetY;
    };
    // Pixel counts and offsets shrink with the sheet scale and are cut to whole numbers: at 47
    // percent 4735 becomes 2225, 6775 becomes 3184 and the left offset 112 becomes 52.
    const Case cases[] = {
        {"one page per sheet", 0, 4735, 6775, 600, 4960, 7015, 112, 120},
        {"four pages per sheet", 2, 2225, 3184, 282, 2331, 3297, 52, 56},
    };
    for (const Case& c : cases) {
        DriverDevmode dm = Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
        dm.Private.NupMode = c.nup;
        auto device = Configured(dm);
        GDIINFO info;
        // The fill makes a field the driver skipped visible. Without it, the checks for 0 below
        // would pass on fields that were never written.
        memset(&info, 0xAB, sizeof info);
        FillGdiInfo(device.get(), sizeof info, reinterpret_cast<ULONG*>(&info));
        EXPECT_EQ(info.ulVersion, 0x400u) << c.name;
        EXPECT_EQ(info.ulTechnology, static_cast<ULONG>(DT_RASPRINTER)) << c.name;
        // A negative size is in micrometres, not millimetres. 4735 pixels at 600 dpi are 4735 *
        // 25400 / 600 = 200448. Both rows expect the same value because the paper keeps its
        // physical size at 4 up; only the logical dpi and the pixel counts drop.
        EXPECT_EQ(static_cast<LONG>(info.ulHorzSize), -200448) << c.name;
        EXPECT_EQ(static_cast<LONG>(info.ulVertSize), -286808) << c.name;
        EXPECT_EQ(info.ulHorzRes, c.horzRes) << c.name;
        EXPECT_EQ(info.ulVertRes, c.vertRes) << c.name;
        EXPECT_EQ(info.cBitsPixel, 1u) << c.name;
        EXPECT_EQ(info.cPlanes, 1u) << c.name;
        EXPECT_EQ(info.ulNumColors, 2u) << c.name;
        EXPECT_EQ(info.flRaster, 0u) << c.name;
        EXPECT_EQ(info.ulLogPixelsX, c.logPixels) << c.name;
        EXPECT_EQ(info.ulLogPixelsY, c.logPixels) << c.name;
        EXPECT_EQ(info.flTextCaps, 0x19F7u) << c.name;
        EXPECT_EQ(info.ulAspectX, 600u) << c.name;
        EXPECT_EQ(info.ulAspectY, 600u) << c.name;
        // The diagonal is 600 times the square root of 2, 848.5, cut to 848. The aspect values
        // keep the device resolution even where the logical dpi is 282.
        EXPECT_EQ(info.ulAspectXY, 848u) << c.name;
        EXPECT_EQ(info.xStyleStep, 1) << c.name;
        EXPECT_EQ(info.yStyleStep, 1) << c.name;
        EXPECT_EQ(info.denStyleStep, 24) << c.name;
        EXPECT_EQ(info.ptlPhysOffset.x, c.offsetX) << c.name;
        EXPECT_EQ(info.ptlPhysOffset.y, c.offsetY) << c.name;
        EXPECT_EQ(info.szlPhysSize.cx, c.physWidth) << c.name;
        EXPECT_EQ(info.szlPhysSize.cy, c.physHeight) << c.name;
        EXPECT_EQ(info.ulNumPalReg, 0u) << c.name;
        EXPECT_EQ(info.ulDevicePelsDPI, 0u) << c.name << ": no halftone information stored";
        EXPECT_LE(info.ulHTPatternSize, 15u) << c.name;
        EXPECT_EQ(info.ulPrimaryOrder, 0u) << c.name;
        EXPECT_EQ(info.ulHTOutputFormat, static_cast<ULONG>(HT_FORMAT_1BPP)) << c.name;
        EXPECT_EQ(info.flHTFlags, static_cast<ULONG>(HT_FLAG_HAS_BLACK_DYE)) << c.name;
    }
}

// The engine passes the size of its own record, which may be smaller than the driver's. Eight
// bytes cover just the first two ULONGs, so the third field must keep its 0xAB fill. Writing the
// full record regardless would overrun the caller's buffer.
TEST_F(Driver, CapabilityRecordsAreCopiedOnlyUpToTheEnginesSize)
{
    auto device = Configured(Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600));
    GDIINFO info;
    memset(&info, 0xAB, sizeof info);
    FillGdiInfo(device.get(), 8, reinterpret_cast<ULONG*>(&info));
    EXPECT_EQ(info.ulVersion, 0x400u);
    EXPECT_EQ(info.ulTechnology, static_cast<ULONG>(DT_RASPRINTER));
    EXPECT_EQ(info.ulHorzSize, 0xABABABABu) << "past the engine's size";
    DEVINFO devinfo;
    memset(&devinfo, 0xAB, sizeof devinfo);
    ASSERT_TRUE(FillDevInfo(device.get(), sizeof(FLONG), &devinfo));
    EXPECT_EQ(devinfo.flGraphicsCaps, DeviceGraphicsCaps(device.get()));
    EXPECT_EQ(devinfo.cFonts, 0xABABABABu) << "past the engine's size";
    // FillDevInfo makes a palette even for a request this short and leaves it in the state, so the
    // test has to delete it.
    EngDeletePalette(device->Palette);
}

TEST_F(Driver, DevInfoCapsFollowHalftoneAndJournalling)
{
    struct Case {
        const char* name;
        LONG noEmf;
        DWORD compat;
        DWORD halftone;
        FLONG caps;
    };
    // The base caps are 0x14C. Driver halftoning adds 0x10 and a ban on journalling adds 0x2000.
    // The ban comes from NoEmfSpooling being exactly 1 or from compatibility bit 0x200, and bit
    // 0x20 overrides either one. With both bits and halftoning the result is 0x14C + 0x10 = 0x15C.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0x14C},
        {"driver halftone", 0, 0, 1, 0x15C},
        {"no EMF spooling", 1, 0, 0, 0x214C},
        {"no EMF spooling is exactly 1", 2, 0, 0, 0x14C},
        {"the application never journals", 0, 0x200, 0, 0x214C},
        {"journalling allowed wins", 1, 0x20, 0, 0x14C},
        {"both compatibility bits", 0, 0x220, 1, 0x15C},
    };
    for (const Case& c : cases) {
        DeviceState device{};
        device.NoEmfSpooling = c.noEmf;
        device.CompatFlags = c.compat;
        device.DriverHalftone = c.halftone;
        DEVINFO info{};
        ASSERT_TRUE(FillDevInfo(&device, sizeof info, &info)) << c.name;
        EXPECT_EQ(info.flGraphicsCaps, c.caps) << c.name;
        EXPECT_EQ(info.cFonts, 0u) << c.name;
        EXPECT_EQ(info.lfDefaultFont.lfHeight, 0) << c.name;
        EXPECT_EQ(info.iDitherFormat, 5u) << c.name;
        EXPECT_EQ(info.cxDither, 0) << c.name;
        EXPECT_EQ(info.cyDither, 0) << c.name;
        EXPECT_NE(info.hpalDefault, nullptr) << c.name;
        HPALETTE first = device.Palette;
        // A second call on the same state must replace the palette and not leak it. The first
        // handle is kept aside so that a failing delete can show it is already gone; only the
        // current palette is then left to free.
        ASSERT_TRUE(FillDevInfo(&device, sizeof info, &info)) << c.name;
        EXPECT_EQ(info.hpalDefault, device.Palette) << c.name;
        EXPECT_FALSE(EngDeletePalette(first)) << c.name << ": the earlier palette was deleted";
        EngDeletePalette(device.Palette);
    }
}

// When a document is open, its page objects, output, page count and overhead factor move from the
// old state to the new one, and the old pointers are cleared so that only one state holds them.
// With no document open the call succeeds and moves nothing.
TEST_F(Driver, AResetHandsAnOpenDocumentOver)
{
    struct Case {
        const char* name;
        DWORD oldFlags;
        DWORD compat;
        WORD resolution;
        BOOL ok;
        bool handed;
        SHORT copies;
    };
    const Case cases[] = {
        {"no document open", 0, 0, 600, TRUE, false, 3},
        {"no document open, another resolution", 0, 0, 300, TRUE, false, 3},
        {"a document open", DEVICE_FLAG_DOCUMENT_OPEN, 0, 600, TRUE, true, 3},
        {"a document open, the old copies kept", DEVICE_FLAG_DOCUMENT_OPEN, COMPAT_KEEP_COPIES_ON_RESET, 600, TRUE,
         true, 1},
        {"a document cannot change its resolution", DEVICE_FLAG_DOCUMENT_OPEN, 0, 300, FALSE, false, 3},
    };
    for (const Case& c : cases) {
        DeviceState old{}, fresh{};
        auto table = std::make_unique<PageObjectTable>();
        table->Device = &old;
        // The page flag is set in each row to show that it isn't carried over: the new state ends
        // up with just the continued and document flags.
        old.Flags = c.oldFlags | DEVICE_FLAG_PAGE_OPEN;
        old.PageCount = 5;
        old.OverheadFactor = 300;
        old.Copies = 1;
        old.PageObjects = table.get();
        // The cast address only serves as a non-null marker. The handover may move this pointer
        // but must not look behind it, since no OutputContext is there.
        old.Output = reinterpret_cast<OutputContext*>(&old);
        old.Resolution = 600;
        fresh.Copies = 3;
        fresh.CompatFlags = c.compat;
        fresh.Resolution = c.resolution;
        SetLastError(0);
        EXPECT_EQ(HandOverDocument(&old, &fresh), c.ok) << c.name;
        EXPECT_EQ(GetLastError(), c.ok ? 0u : static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.name;
        EXPECT_EQ(fresh.PageObjects != nullptr, c.handed) << c.name;
        EXPECT_EQ(old.PageObjects == nullptr, c.handed) << c.name;
        // The table points back at its device, so moving it also means redirecting that pointer;
        // otherwise it would still refer to the old state.
        EXPECT_EQ(table->Device, c.handed ? &fresh : &old) << c.name << ": the table belongs to the state it went to";
        EXPECT_EQ(fresh.Output != nullptr, c.handed) << c.name;
        EXPECT_EQ(old.Output == nullptr, c.handed) << c.name;
        EXPECT_EQ(fresh.PageCount, c.handed ? 5u : 0u) << c.name;
        EXPECT_EQ(fresh.OverheadFactor, c.handed ? 300 : 0) << c.name;
        EXPECT_EQ(fresh.Flags, c.handed ? DEVICE_FLAG_CONTINUED | DEVICE_FLAG_DOCUMENT_OPEN : 0u) << c.name;
        EXPECT_EQ(fresh.Copies, c.copies) << c.name;
    }
}

// A printer that uses VNX2K.DLL, with the halftone data file beside it.
class PrinterDevice : public Driver {
protected:
    void SetUp() override
    {
        Driver::SetUp();
        WCHAR directory[MAX_PATH] = {};
        DWORD needed = 0;
        ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory),
                                               sizeof directory, &needed));
        // Version 3 drivers live in the subdirectory "3" of the driver directory, matching the
        // cVersion given below. The device tests load the driver from there and not from the path
        // it was installed from.
        driverPath_ = std::u16string(directory) + u"\\3\\VNX2K.DLL";
        halftonePath_ = std::u16string(directory) + u"\\3\\VNX2HT.BIN";
        std::u16string printer = u"VNX2 Printer";
        // SetUp runs for each test while the machine lasts for the whole suite, so the driver and
        // the printer are added once and later tests reuse them.
        if (!installed_) {
            std::u16string name = kDriverName, path = kInstalledDriver, type = u"RAW";
            DRIVER_INFO_3W driver{};
            driver.cVersion = 3;
            driver.pName = name.data();
            driver.pDriverPath = path.data();
            driver.pDataFile = path.data();
            driver.pConfigFile = path.data();
            driver.pDefaultDataType = type.data();
            ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) << GetLastError();
            std::u16string port = u"FILE:";
            PRINTER_INFO_2W info{};
            info.pPrinterName = printer.data();
            info.pDriverName = name.data();
            info.pPortName = port.data();
            info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
            HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
            ASSERT_NE(added, nullptr) << GetLastError();
            ClosePrinter(added);
            installed_ = true;
        }
        // The driver record names no dependent files, so the halftone file is put beside the
        // driver by hand. It is copied before each test because one of them deletes it.
        machine_->copy_in(VNX2_HALFTONE_FILE, halftonePath_);
        ASSERT_TRUE(OpenPrinterW(printer.data(), &printer_, nullptr)) << GetLastError();
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when the handle may still be null.
        if (printer_) ClosePrinter(printer_);
    }
    std::u16string driverPath_, halftonePath_;
    HANDLE printer_ = nullptr;
    static inline bool installed_ = false;
};

// Takes the same geometry through the engine, which loads the installed driver and converts its
// record. The sizes come back in rounded millimetres: 200448 micrometres become 200 and 286808
// become 287.
TEST_F(PrinterDevice, TheEngineSeesTheDevicesCapabilities)
{
    struct Case {
        const char* name;
        SHORT quality;
        SHORT nup;
        int horzRes, vertRes, logPixels, physWidth, offsetX;
    };
    const Case cases[] = {
        {"DMRES_HIGH", DMRES_HIGH, 0, 4735, 6775, 600, 4960, 112},
        {"DMRES_MEDIUM", DMRES_MEDIUM, 0, 2367, 3387, 300, 2480, 56},
        {"600 dpi at 4 up", 600, 2, 2225, 3184, 282, 2331, 52},
    };
    for (const Case& c : cases) {
        DriverDevmode dm = Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, c.quality);
        dm.Private.NupMode = c.nup;
        auto device = vnx2::gdi::engine::Device::open(driverPath_, &dm.Public, u"VNX2 Printer", printer_);
        ASSERT_NE(device, nullptr) << c.name << ": " << GetLastError();
        const auto& caps = device->caps();
        EXPECT_EQ(caps.technology, DT_RASPRINTER) << c.name;
        EXPECT_EQ(caps.horz_res, c.horzRes) << c.name;
        EXPECT_EQ(caps.vert_res, c.vertRes) << c.name;
        EXPECT_EQ(caps.logpixels_x, c.logPixels) << c.name;
        EXPECT_EQ(caps.logpixels_y, c.logPixels) << c.name;
        EXPECT_EQ(caps.horz_size_mm, 200) << c.name;
        EXPECT_EQ(caps.vert_size_mm, 287) << c.name;
        EXPECT_EQ(caps.physical_width, c.physWidth) << c.name;
        EXPECT_EQ(caps.physical_offset_x, c.offsetX) << c.name;
        EXPECT_EQ(caps.bits_pixel, 1) << c.name;
        EXPECT_EQ(caps.num_colors, 2) << c.name;
        EXPECT_EQ(caps.text_caps, 0x19F7) << c.name;
        ASSERT_NE(device->surface(), nullptr) << c.name;
    }
}

TEST_F(PrinterDevice, FieldsOutsideTheirRangesAreHeldBeforeTheGeometry)
{
    struct Case {
        const char* name;
        SHORT quality, nup, outputIndex, scalePercent;
        LONG fitToPage, manualScale;
        int horzRes, logPixels;
    };
    // Values out of range fall back to a default and not to the nearest limit. A scale of 5
    // percent gives the full 600 dpi, where holding it at 10 percent would give 60. Mode 7 becomes
    // one page per sheet, and a bad sheet index with fit to page leaves the scale at 100.
    const Case cases[] = {
        {"1200 dpi is not a device quality", 1200, 0, 1, 100, 0, 0, 4735, 600},
        {"a scale percent of 0", 600, 0, 1, 0, 0, 1, 4735, 600},
        {"a scale percent below 10", 600, 0, 1, 5, 0, 1, 4735, 600},
        {"a pages-per-sheet mode past 9 up", 600, 7, 1, 100, 0, 0, 4735, 600},
        {"a sheet index past the table with fit to page", 600, 0, 40, 100, 1, 0, 4735, 600},
        {"a negative sheet index with fit to page", 600, 0, -1, 100, 1, 0, 4735, 600},
    };
    for (const Case& c : cases) {
        DriverDevmode dm = Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, c.quality);
        dm.Private.NupMode = c.nup;
        dm.Private.OutputPaperIndex = c.outputIndex;
        dm.Private.ScalePercent = c.scalePercent;
        dm.Private.FitToPage = c.fitToPage;
        dm.Private.ManualScale = c.manualScale;
        auto device = vnx2::gdi::engine::Device::open(driverPath_, &dm.Public, u"VNX2 Printer", printer_);
        ASSERT_NE(device, nullptr) << c.name << ": " << GetLastError();
        EXPECT_EQ(device->caps().horz_res, c.horzRes) << c.name;
        EXPECT_EQ(device->caps().logpixels_x, c.logPixels) << c.name;
    }
}

TEST_F(PrinterDevice, TheApplicationsDevmodeIsReadNotWritten)
{
    DriverDevmode dm = Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, DMRES_HIGH);
    // The whole structure is compared byte by byte, so a change to any public or private field
    // would show. DMRES_HIGH is used because the driver has to resolve it to 600, which would
    // alter the quality fields if done in place.
    DriverDevmode before = dm;
    auto device = vnx2::gdi::engine::Device::open(driverPath_, &dm.Public, u"VNX2 Printer", printer_);
    ASSERT_NE(device, nullptr) << GetLastError();
    EXPECT_EQ(device->caps().logpixels_x, 600);
    EXPECT_EQ(memcmp(&dm, &before, sizeof dm), 0) << "DMRES_HIGH is resolved on a copy";
}

// Paper, orientation and resolution all change at once, which is allowed since no document was
// started. Letter landscape at 300 dpi gives the same 3179 by 2431 printable area as the geometry
// test.
TEST_F(PrinterDevice, AResetWithoutADocumentTakesTheNewSettings)
{
    DriverDevmode dm = Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
    auto device = vnx2::gdi::engine::Device::open(driverPath_, &dm.Public, u"VNX2 Printer", printer_);
    ASSERT_NE(device, nullptr) << GetLastError();
    DriverDevmode low = Devmode(DMPAPER_LETTER, DMORIENT_LANDSCAPE, 300);
    auto reset = device->reset(&low.Public);
    ASSERT_NE(reset, nullptr) << GetLastError();
    EXPECT_EQ(reset->caps().logpixels_x, 300);
    EXPECT_EQ(reset->caps().horz_res, 3179);
    EXPECT_EQ(reset->caps().vert_res, 2431);
}

TEST_F(PrinterDevice, WithoutTheHalftoneFileNoDeviceIsMade)
{
    // Opening the device must fail as a whole when the halftone data can't be read, even though
    // the driver and the printer are in place.
    ASSERT_TRUE(DeleteFileW(halftonePath_.c_str()));
    EXPECT_EQ(vnx2::gdi::engine::Device::open(driverPath_, nullptr, u"VNX2 Printer", printer_), nullptr);
}

}  // namespace
