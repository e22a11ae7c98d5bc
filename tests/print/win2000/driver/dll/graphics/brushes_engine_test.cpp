// Brushes realised by VNX2K.DLL when the graphics engine asks for them
// (BRUSHOBJ_pvGetRbrush on the printer's device surface), and hatch fills
// printed through GDI: the sheet carries the hatch record of the installed
// halftone file, opaque or transparent.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "brushes.h"
#include "device_state.h"
#include "gdi/engine/ddi_objects.h"
#include "gdi/engine/surfaces.h"
#include "halftone_format.h"
#include "printing_fixture.h"

namespace {

namespace engine = vnx2::gdi::engine;

// A pattern is 32 rows of four bytes, leftmost pixel in the top bit of its byte, and a set bit is
// ink. Both coordinates must stay below 32, because a larger x reads on into the next row. Cell
// (10, 2) is byte 2 * 4 + 1 = 9, shifted right by 5.
bool Bit(const BYTE* pattern, UINT x, UINT y) { return (pattern[y * 4 + x / 8] >> (7 - x % 8)) & 1; }

class Brushes : public printtest::PrintingSuite {
protected:
    // A printer device over the installed driver.
    static std::unique_ptr<engine::Device> OpenDevice(SHORT orientation, HANDLE* printer)
    {
        // OpenPrinterW takes a writable string, hence the copy. The handle it fills belongs to the
        // caller, who closes it once the device is gone.
        std::u16string name = printtest::kPrinter;
        EXPECT_TRUE(OpenPrinterW(name.data(), printer, nullptr));
        DriverDevmode dm = printer_->Devmode(DMPAPER_A4, orientation, 600);
        return engine::Device::open(printer_->DriverFile(u"VNX2K.DLL"), &dm.Public, name, *printer);
    }

    // The 600-dpi pattern set of the installed halftone file.
    static std::vector<BYTE> PatternSet()
    {
        std::ifstream in(vnx2::test::TestMachine::bin_dir() + "/VNX2HT.BIN", std::ios::binary);
        std::vector<BYTE> file{std::istreambuf_iterator<char>(in), {}};
        HalftoneFileView view{};
        // A file that the check refuses gives an empty vector, so a caller has to test for that
        // before taking a record.
        if (CheckHalftoneFile(file.data(), file.size(), 1, &view) != HalftoneFileError::None) return {};
        return {view.Set, view.Set + view.SetSize};
    }
    static const BYTE* Record(const std::vector<BYTE>& set, UINT r)
    {
        // Steps over the record's header to its pattern bits. The pointer is valid as long as the
        // set is, and r is not checked against the set's size.
        return set.data() + r * HALFTONE_RECORD_BYTES + HALFTONE_RECORD_HEADER_BYTES;
    }

};

// Each case takes one brush along the whole path: setup_brush ties it to the device surface,
// BRUSHOBJ_pvGetRbrush makes the engine call the driver, and the pattern that comes back is
// compared with one worked out here.
TEST_F(Brushes, TheEngineRealisesHatchAndPatternBrushesThroughTheDriver)
{
    struct Case {
        const char* name;
        SHORT orientation;
        engine::BrushDesc::Style style;
        int hatch;
        COLORREF color, background;
        WORD id;
        // For a hatch, id is 0x8000 plus the line style and the record is the style plus one, both
        // after the page's turn. A horizontal hatch on a landscape page therefore expects 0x8001
        // and record 2, the vertical lines.
        UINT lineRecord;  // the hatch record, 0 for a pattern brush
    };
    using Style = engine::BrushDesc::Style;
    const Case cases[] = {
        {"horizontal hatch", DMORIENT_PORTRAIT, Style::Hatch, HS_HORIZONTAL, 0x000000, 0xFFFFFF, 0x8000, 1},
        {"diagonal cross on gray", DMORIENT_PORTRAIT, Style::Hatch, HS_DIAGCROSS, 0x000000, 0x808080, 0x8005, 6},
        {"forward diagonal in gray", DMORIENT_PORTRAIT, Style::Hatch, HS_FDIAGONAL, 0x404040, 0xFFFFFF, 0x8002, 3},
        {"horizontal hatch on a turned page", DMORIENT_LANDSCAPE, Style::Hatch, HS_HORIZONTAL, 0x000000, 0xFFFFFF,
         0x8001, 2},
        {"backward diagonal on a turned page", DMORIENT_LANDSCAPE, Style::Hatch, HS_BDIAGONAL, 0x000000, 0xFFFFFF,
         0x8002, 3},
        {"24-bit pattern brush", DMORIENT_PORTRAIT, Style::Pattern, 0, 0, 0, PATTERN_ID_REALISED, 0},
    };
    for (const Case& c : cases) {
        HANDLE printer = nullptr;
        auto device = OpenDevice(c.orientation, &printer);
        ASSERT_NE(device, nullptr) << c.name << ": " << GetLastError();
        auto* surface = dynamic_cast<engine::EngineSurface*>(device->surface().get());
        ASSERT_NE(surface, nullptr) << c.name;
        auto* state = reinterpret_cast<DeviceState*>(surface->surfobj()->dhpdev);
        // The cast checks nothing, so the state has to be recognised before its halftone data is
        // read below.
        ASSERT_TRUE(IsDeviceState(state)) << c.name;

        engine::BrushDesc desc;
        desc.style = c.style;
        desc.hatch = c.hatch;
        desc.color = c.color;
        // The index of the case makes the number distinct: 1000 for the first, 1005 for the last.
        desc.unique = 1000 + static_cast<uint64_t>(&c - cases);
        // An 8 x 8 bitmap, black where x + y is a multiple of 3.
        auto ink = [](UINT x, UINT y) { return (x + y) % 3 == 0; };
        if (c.style == Style::Pattern) {
            desc.pattern = engine::Surface::create_bitmap(8, 8, 24);
            // All three bytes of a pixel get the same value, so the order of the colour components
            // cannot affect the result.
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    for (int k = 0; k < 3; ++k) desc.pattern->pixels()->row(y)[3 * x + k] = ink(x, y) ? 0x00 : 0xFF;
        }
        engine::BrushColors colors;
        colors.bk_color = c.background;
        engine::BrushObject brush;
        engine::setup_brush(brush, desc, colors, *surface);
        // The first call has the driver realise the brush; the next one must return the same
        // memory.
        auto* realised = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(&brush.bo));
        ASSERT_NE(realised, nullptr) << c.name;
        EXPECT_EQ(BRUSHOBJ_pvGetRbrush(&brush.bo), realised) << c.name << ": realised once, then kept";
        EXPECT_EQ(realised->Id, c.id) << c.name;

        std::string wrong;
        for (UINT y = 0; y < 32 && wrong.empty(); ++y)
            for (UINT x = 0; x < 32 && wrong.empty(); ++x) {
                bool expected;
                if (c.lineRecord) {
                    // The device's own pattern set: the lines' record picks
                    // between the two colours' gray records.
                    auto record = [&](UINT r) { return state->HalftoneData + r * HALFTONE_RECORD_BYTES + 6; };
                    auto level = [](COLORREF v) { return ColorGrayLevel(v, 0); };
                    // Gray records run backwards from black at 263 to white at 7. The background
                    // 0x808080 has level 128 and so uses record 135; lines of 0x404040 have level
                    // 64 and use record 199.
                    UINT gray = 263 - static_cast<UINT>(level(Bit(record(c.lineRecord), x, y) ? c.color : c.background));
                    expected = Bit(record(gray), x, y);
                } else {
                    // The tile wraps at 8 although the ink repeats every 3 pixels, so the seam is
                    // visible: cell (8, 0) shows pixel (0, 0) and is black, where 8 % 3 alone
                    // would leave it white.
                    expected = ink(x % 8, y % 8);
                }
                if (Bit(realised->Pattern, x, y) != expected) wrong = "cell " + std::to_string(x) + "," + std::to_string(y);
            }
        EXPECT_EQ(wrong, "") << c.name;
        // The device was opened on this printer handle, so it goes first.
        device.reset();
        ClosePrinter(printer);
    }
}

// The hatch fill of a rectangle from (left, top), 256 x 128 device pixels,
// printed on one A4 sheet at 600 dpi.
constexpr LONG kLeft = 320, kTop = 640, kWidth = 256, kHeight = 128;

TEST_F(Brushes, AHatchFilledRectanglePrintsTheHatchRecordOpaqueOrTransparent)
{
    std::vector<BYTE> set = PatternSet();
    ASSERT_FALSE(set.empty());
    struct Case {
        const char* name;
        int hatch;
        bool transparent;
        bool blackUnder;  // a black rectangle drawn first
        bool patBlt;      // else FillRect (the background mode reaches only area fills)
        // The page is portrait, so the record is simply the hatch style plus one: HS_CROSS is 4
        // and uses record 5.
        UINT record;
    };
    const Case cases[] = {
        {"PatBlt cross hatch, opaque on white", HS_CROSS, false, false, true, 5},
        {"PatBlt vertical hatch over black", HS_VERTICAL, false, true, true, 2},
        {"FillRect horizontal hatch, opaque over black", HS_HORIZONTAL, false, true, false, 1},
        {"FillRect diagonal cross, transparent over black", HS_DIAGCROSS, true, true, false, 6},
        {"FillRect backward diagonal, transparent on white", HS_BDIAGONAL, true, false, false, 4},
    };
    for (const Case& c : cases) {
        DriverDevmode dm = printer_->Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
        printtest::Bytes stream = printer_->Print(&dm.Public, 1, [&](HDC dc, int) {
            // Black underneath tells the two modes apart: an opaque hatch must whiten the gaps
            // between its lines, a transparent one must leave them black.
            if (c.blackUnder) PatBlt(dc, kLeft, kTop, kWidth, kHeight, BLACKNESS);
            HBRUSH hatch = CreateHatchBrush(c.hatch, RGB(0, 0, 0));
            HGDIOBJ old = SelectObject(dc, hatch);
            SetBkColor(dc, RGB(255, 255, 255));
            SetBkMode(dc, c.transparent ? TRANSPARENT : OPAQUE);
            RECT r{kLeft, kTop, kLeft + kWidth, kTop + kHeight};
            if (c.patBlt) PatBlt(dc, kLeft, kTop, kWidth, kHeight, PATCOPY);
            else FillRect(dc, &r, hatch);
            // GDI brushes must be out of the device context before they are deleted.
            SelectObject(dc, old);
            DeleteObject(hatch);
        });
        printtest::Job job = printtest::ReadJob(stream);
        ASSERT_TRUE(job.Read) << c.name << ": " << job.Error;
        ASSERT_EQ(job.Sheets.size(), 1u) << c.name;
        const printtest::Sheet& sheet = job.Sheets[0];
        const BYTE* lines = Record(set, c.record);
        size_t wrong = 0, outside = 0;
        std::string first;
        // The scan takes in a margin of 8 pixels on each side, so ink that spills over an edge is
        // counted too.
        for (LONG y = kTop - 8; y < kTop + kHeight + 8; ++y)
            for (LONG x = kLeft - 8; x < kLeft + kWidth + 8; ++x) {
                bool inside = x >= kLeft && x < kLeft + kWidth && y >= kTop && y < kTop + kHeight;
                // Patterns repeat from the sheet's origin.
                bool expected = inside && (Bit(lines, x % 32, y % 32) || (c.blackUnder && c.transparent));
                // The corner (320, 640) is a multiple of 32 both ways, so it falls on cell (0, 0)
                // of the record.
                if (sheet.Ink(x, y) == expected) continue;
                if (inside) ++wrong;
                else ++outside;
                // Keeps the earliest mismatch of either kind, inside or outside.
                if (first.empty()) first = std::to_string(x) + "," + std::to_string(y);
            }
        EXPECT_EQ(wrong, 0u) << c.name << ": first at " << first;
        EXPECT_EQ(outside, 0u) << c.name << ": ink outside the rectangle, first at " << first;
    }
}

}  // namespace
