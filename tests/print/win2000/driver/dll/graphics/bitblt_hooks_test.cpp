// The bit-block hooks on a device surface over the stand-in render engine:
// ROPs without a source as filled rectangles, black-and-white sources
// straight into the bands, the black-and-white test, the copy from the page,
// the ROP handed to the engine's call-backs, and the refusals.
#include "bitblt_sheet.h"

#include <winddi.h>

#include "drawing_hooks.h"

namespace {

using namespace blittest;

// Cells are 3 columns wide and 2 rows high: (2, 1) is ink, (3, 0) is paper and (3, 2) is ink
// again. A shift of one pixel shows, but the pattern repeats after 6 columns or 4 rows, so an
// error of exactly that size would not.
bool Checker(LONG x, LONG y) { return ((x / 3) + (y / 2)) % 2 == 0; }

// An engine surface made for a test and deleted with it.
class EngineSurfaceHolder {
public:
    // A null handle is not locked, so get() then returns null instead of a surface.
    explicit EngineSurfaceHolder(HSURF handle) : handle_(handle), so_(handle ? EngLockSurface(handle) : nullptr) {}
    // The lock goes before the surface: a surface has to be unlocked before it is deleted.
    ~EngineSurfaceHolder()
    {
        if (so_) EngUnlockSurface(so_);
        if (handle_) EngDeleteSurface(handle_);
    }
    // A copy would unlock and delete the same surface a second time.
    EngineSurfaceHolder(const EngineSurfaceHolder&) = delete;
    EngineSurfaceHolder& operator=(const EngineSurfaceHolder&) = delete;
    SURFOBJ* get() const { return so_; }

private:
    HSURF handle_;
    SURFOBJ* so_;
};

// The device surface of a sheet, as the driver creates it; no engine
// device stands behind it, so the engine's own drawing refuses it.
struct DeviceSurface : EngineSurfaceHolder {
    // The surface covers the printable area of the device state's paper. The surface only carries
    // the state's pointer, so the sheet that owns the state must be declared first and outlive it.
    explicit DeviceSurface(DeviceState* device)
        : DeviceSurface(device, {device->DocumentPaper.PrintableWidth, device->DocumentPaper.PrintableLength})
    {
    }
    // Takes an untyped pointer so that a test can also put something other than a device state
    // behind the surface.
    DeviceSurface(void* state, SIZEL size)
        : EngineSurfaceHolder(EngCreateDeviceSurface(reinterpret_cast<DHSURF>(state), size, BMF_1BPP))
    {
    }
};

// A bitmap surface over a test bitmap's bits.
struct BitmapSurface : EngineSurfaceHolder {
    // The surface draws from the bitmap's own bytes without a copy, so the bitmap must outlive it.
    // A width of 0 takes the bitmap's width; another width lets the same rows be read at a
    // different depth, such as one 24-bit pixel where there were eight 1-bit ones.
    explicit BitmapSurface(const Bitmap& bitmap, ULONG format = BMF_1BPP, LONG width = 0)
        : EngineSurfaceHolder(reinterpret_cast<HSURF>(
              EngCreateBitmap(SIZEL{width ? width : bitmap.width, bitmap.height}, bitmap.stride, format, BMF_TOPDOWN,
                              const_cast<BYTE*>(bitmap.bits.data()))))
    {
    }
};

// A colour translation whose entry i is the colour of source index i. It holds at most four
// colours, and `xo` points into this object's own table, so the object has to stay in place while
// a hook uses it.
struct Xlate {
    ULONG table[4] = {};
    XLATEOBJ xo{};
    Xlate(std::initializer_list<ULONG> colors, FLONG flags = XO_TABLE)
    {
        ULONG n = 0;
        for (ULONG c : colors) table[n++] = c;
        xo.flXlate = flags;
        xo.cEntries = n;
        xo.pulXlate = table;
    }
};

// Everything black, drawn into the sheet before a transfer.
void Blacken(Sheet& sheet, RECTL area)
{
    // The bitmap is exactly as large as the area, so the copy from its origin below covers the
    // area without being cut.
    Bitmap ink(area.right - area.left, area.bottom - area.top, [](LONG, LONG) { return true; });
    BitmapView view = ink.View();
    POINTL zero{0, 0};
    // Goes straight to the band code with ROP 0xCC, past the hooks, so the page is prepared
    // without touching what the hook under test records.
    ASSERT_TRUE(BitmapIntoBands(sheet.device(), &view, &area, &zero, PATTERN_ID_BLACK, 0xCC, TRUE));
}

// Right and bottom are outside, as in GDI: {10, 20, 70, 230} holds (69, 229) but not (70, 229). An
// empty rectangle holds no point, so a case with no black area starts from a white page.
bool Inside(const RECTL& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

TEST(DrvBitBlt, RopsWithoutASourceFillTheTarget)
{
    struct Case {
        const char* name;
        ROP4 rop4;
        bool solidBrush;      // a black solid brush, else none
        RECTL black;          // drawn before
        RECTL target;
        std::vector<RECTL> clip;  // DC_COMPLEX when given
        // Gives the expected ink at a point from the ink before the call. For 0x5555 over black
        // columns 0 to 39, (20, 30) turns white, (50, 30) turns black and (5, 30), left of the
        // target, stays black.
        std::function<bool(bool before, LONG x, LONG y)> after;
        // One entry per band of 104, 104 and 42 rows. The target's rows 20 to 229 cross 104 and
        // 208, hence {1, 1, 1}. Of the two clip rectangles, the first leaves rows 20 to 49 in band
        // 0 and the second rows 90 to 119, split at 104 over bands 0 and 1, hence {2, 1, 0}.
        std::vector<int> rectsPerBand;  // rectangle commands of the fill
    };
    const RECTL target{10, 20, 70, 230};
    auto in = [&](LONG x, LONG y) { return Inside(target, x, y); };
    const Case cases[] = {
        {"0xAAAA leaves the page alone", 0xAAAA, true, {}, target, {}, [](bool b, LONG, LONG) { return b; }, {0, 0, 0}},
        {"0xF0F0 with a black brush: one rectangle per band", 0xF0F0, true, {}, target, {},
         [&](bool b, LONG x, LONG y) { return b || in(x, y); }, {1, 1, 1}},
        {"0x0000 without a brush fills black", 0x0000, false, {}, target, {},
         [&](bool b, LONG x, LONG y) { return b || in(x, y); }, {1, 1, 1}},
        {"0xFFFF without a brush fills white", 0xFFFF, false, {0, 0, 100, 250}, target, {},
         [&](bool b, LONG x, LONG y) { return b && !in(x, y); }, {1, 1, 1}},
        {"0x5555 without a brush inverts", 0x5555, false, {0, 0, 40, 250}, target, {},
         [&](bool b, LONG x, LONG y) { return in(x, y) ? !b : b; }, {1, 1, 1}},
        {"a complex clip fills each of its rectangles", 0x0000, false, {}, target, {{0, 0, 30, 50}, {50, 90, 100, 120}},
         [&](bool b, LONG x, LONG y) {
             return b || (in(x, y) && (Inside({0, 0, 30, 50}, x, y) || Inside({50, 90, 100, 120}, x, y)));
         },
         {2, 1, 0}},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        if (c.black.right > c.black.left) Blacken(sheet, c.black);
        // Counted before the call, so that commands already in the lists from blackening the page
        // are not taken for the fill's.
        std::vector<int> before;
        for (WORD band = 0; band < 3; ++band) {
            const BandDisplayList* list = sheet.bands()->Bands[band];
            before.push_back(CountOpcode(list, 0x40) + CountOpcode(list, 0x41));
        }
        DeviceSurface device(sheet.device());
        SURFOBJ* surface = device.get();
        // Colour 0 is a solid black; a brush that is not solid would carry 0xFFFFFFFF here.
        BRUSHOBJ brush{0x000000, nullptr, 0};
        ClipObjectFake clip(DC_COMPLEX, c.clip);
        RECTL rect = c.target;
        // A null clip object means no clipping, so the complex clip is passed only when the case
        // lists rectangles.
        ASSERT_TRUE(DrvBitBlt(surface, nullptr, nullptr, c.clip.empty() ? nullptr : clip.get(), nullptr, &rect,
                              nullptr, nullptr, c.solidBrush ? &brush : nullptr, nullptr, c.rop4))
            << c.name;
        EXPECT_EQ(sheet.device()->CurrentRop, c.rop4) << c.name << ": the ROP of the call under way";
        for (WORD band = 0; band < 3; ++band) {
            // Read again after the call, since a band's list may not have existed before it.
            const BandDisplayList* list = sheet.bands()->Bands[band];
            EXPECT_EQ(CountOpcode(list, 0x40) + CountOpcode(list, 0x41) - before[band], c.rectsPerBand[band])
                << c.name << ", band " << band;
        }
        auto expected = [&](LONG x, LONG y) { return c.after(Inside(c.black, x, y), x, y); };
        EXPECT_EQ(CountWrong(sheet.Render(), expected, c.name), 0) << c.name;
    }
}

TEST(DrvBitBlt, SourceOperationsNeedASourceAndEqualRopBytes)
{
    Sheet sheet;
    DeviceSurface device(sheet.device());
        SURFOBJ* surface = device.get();
    RECTL rect{0, 0, 10, 10};
    POINTL zero{0, 0};
    // Cleared so that the check after the call can tell an error set by the hook from an older
    // one.
    SetLastError(0);
    EXPECT_FALSE(DrvBitBlt(surface, nullptr, nullptr, nullptr, nullptr, &rect, &zero, nullptr, nullptr, nullptr,
                           0xCCCC))
        << "a source ROP without a source";
    EXPECT_EQ(GetLastError(), 0u) << "no error of its own";
    // 0xAACC goes to the engine whole, which takes only its own surfaces.
    Bitmap bitmap(10, 10, Checker);
    BitmapSurface bitmapSurface(bitmap);
        SURFOBJ* source = bitmapSurface.get();
    Xlate mono({0x000000, 0xFFFFFF});
    // The low byte 0xCC copies the source where a mask is set and the high byte 0xAA keeps the
    // page elsewhere, so no single ROP can stand for the pair.
    EXPECT_FALSE(DrvBitBlt(surface, source, nullptr, nullptr, &mono.xo, &rect, &zero, nullptr, nullptr, nullptr,
                           0xAACC));
    
    // A band has no list until something is drawn into it, so null entries prove that neither
    // refused call left a trace.
    for (WORD band = 0; band < 3; ++band) EXPECT_EQ(sheet.bands()->Bands[band], nullptr) << "nothing drawn";
}

TEST(IsMonoSource, OnlyOneBitSourcesTranslatedToBlackAndWhite)
{
    struct Case {
        const char* name;
        ULONG format;
        std::initializer_list<ULONG> colors;
        FLONG flags;
        BOOL expected;
    };
    // Only the first case qualifies: one bit a pixel, exactly two entries, index 0 black and index
    // 1 white. Each of the others breaks one of these conditions.
    const Case cases[] = {
        {"1 bpp, black and white", BMF_1BPP, {0x000000, 0xFFFFFF}, XO_TABLE, TRUE},
        {"1 bpp, white and black (inverted)", BMF_1BPP, {0xFFFFFF, 0x000000}, XO_TABLE, FALSE},
        {"1 bpp, black and a gray", BMF_1BPP, {0x000000, 0x808080}, XO_TABLE, FALSE},
        {"1 bpp, three entries", BMF_1BPP, {0x000000, 0xFFFFFF, 0xFFFFFF}, XO_TABLE, FALSE},
        {"1 bpp, a trivial translation", BMF_1BPP, {}, XO_TRIVIAL, FALSE},
        {"4 bpp, black and white", BMF_4BPP, {0x000000, 0xFFFFFF}, XO_TABLE, FALSE},
    };
    Bitmap bitmap(8, 8, Checker);
    for (const Case& c : cases) {
        // A surface's format is fixed when it is created, so each case makes its own over the same
        // bits.
        BitmapSurface bitmapSurface(bitmap, c.format);
        SURFOBJ* source = bitmapSurface.get();
        Xlate xlate(c.colors, c.flags);
        EXPECT_EQ(IsMonoSource(source, &xlate.xo), c.expected) << c.name;
    }
    BitmapSurface bitmapSurface(bitmap);
        SURFOBJ* source = bitmapSurface.get();
    EXPECT_FALSE(IsMonoSource(source, nullptr)) << "no translation";
    EXPECT_FALSE(IsMonoSource(nullptr, nullptr)) << "no source";
}

TEST(BitBlockHooks, BlackAndWhiteSourcesPrintStraightIn)
{
    struct Case {
        const char* name;
        int hook;  // 0 DrvBitBlt, 1 DrvCopyBits, 2 DrvStretchBlt, 3 DrvStretchBltROP
        RECTL target;
        POINTL source;  // for the stretches the source rectangle's corner
        // Reaches only DrvBitBlt and DrvStretchBltROP; the other two hooks have no ROP parameter
        // and copy.
        ROP4 rop4;
    };
    const Case cases[] = {
        {"DrvBitBlt SRCCOPY", 0, {5, 10, 65, 200}, {3, 4}, 0xCCCC},
        {"DrvCopyBits", 1, {20, 100, 90, 240}, {0, 9}, 0xCCCC},
        {"DrvStretchBlt of the same size", 2, {5, 10, 65, 200}, {7, 1}, 0xCCCC},
        {"DrvStretchBltROP of the same size", 3, {0, 0, 64, 64}, {2, 2}, 0xCCCC},
        {"DrvBitBlt reaching past the bitmap is cut to it", 0, {0, 0, 100, 250}, {40, 100}, 0xCCCC},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        DeviceSurface device(sheet.device());
        SURFOBJ* surface = device.get();
        Bitmap bitmap(80, 200, Checker);
        BitmapSurface bitmapSurface(bitmap);
        SURFOBJ* source = bitmapSurface.get();
        Xlate mono({0x000000, 0xFFFFFF});
        RECTL target = c.target;
        POINTL from = c.source;
        // Same size as the target, so the stretch is one to one: target {5, 10, 65, 200} from (7,
        // 1) gives {7, 1, 67, 191}.
        RECTL sourceRect{from.x, from.y, from.x + (target.right - target.left),
                         from.y + (target.bottom - target.top)};
        BOOL ok = FALSE;
        switch (c.hook) {
        case 0:
            ok = DrvBitBlt(surface, source, nullptr, nullptr, &mono.xo, &target, &from, nullptr, nullptr, nullptr,
                           c.rop4);
            break;
        case 1: ok = DrvCopyBits(surface, source, nullptr, &mono.xo, &target, &from); break;
        case 2:
            ok = DrvStretchBlt(surface, source, nullptr, nullptr, &mono.xo, nullptr, nullptr, &target, &sourceRect,
                               nullptr, COLORONCOLOR);
            break;
        case 3:
            ok = DrvStretchBltROP(surface, source, nullptr, nullptr, &mono.xo, nullptr, nullptr, &target,
                                  &sourceRect, nullptr, COLORONCOLOR, nullptr, c.rop4);
            break;
        }
        EXPECT_TRUE(ok) << c.name;
        // Pixels whose source lies past the bitmap stay paper. In the last case the source starts
        // at (40, 100) of an 80 by 200 bitmap, so only columns 0 to 39 and rows 0 to 99 can get
        // ink.
        auto expected = [&](LONG x, LONG y) {
            if (!Inside(c.target, x, y)) return false;
            LONG bx = from.x + x - c.target.left, by = from.y + y - c.target.top;
            return bx < bitmap.width && by < bitmap.height && bitmap.ink(bx, by);
        };
        EXPECT_EQ(CountWrong(sheet.Render(), expected, c.name), 0) << c.name;
    }
}

TEST(DrvCopyBits, ACopyFromThePageGivesWhite)
{
    // The driver keeps no page raster: the engine's bitmap gets white.
    SIZEL size{64, 16};
    // Rows of 8 bytes hold the 64 pixels. With no bits given, the engine allocates them and clears
    // them to 0, which is what makes the white written later visible.
    HBITMAP handle = EngCreateBitmap(size, 8, BMF_1BPP, BMF_TOPDOWN, nullptr);
    ASSERT_NE(handle, nullptr);
    SURFOBJ* bitmap = EngLockSurface(reinterpret_cast<HSURF>(handle));
    ASSERT_NE(bitmap, nullptr);
    auto* bits = static_cast<BYTE*>(bitmap->pvScan0);
    Sheet sheet;
    DeviceSurface pageSurface(sheet.device());
    SURFOBJ* page = pageSurface.get();
    RECTL rect{8, 2, 40, 10};
    POINTL zero{0, 0};
    EXPECT_TRUE(DrvCopyBits(bitmap, page, nullptr, nullptr, &rect, &zero));
    for (LONG y = 0; y < size.cy; ++y)
        for (LONG x = 0; x < size.cx; ++x) {
            // A set bit is white in this bitmap, while on the rendered sheet it is ink. The
            // leftmost pixel is the high bit, so x = 8 is bit 7 of byte 1.
            bool white = (bits[y * bitmap->lDelta + x / 8] >> (7 - x % 8)) & 1;
            // Checked over the whole bitmap, so white written outside the rectangle fails as well.
            ASSERT_EQ(white, Inside(rect, x, y)) << "pixel (" << x << ", " << y << ")";
        }
    EngUnlockSurface(bitmap);
    EngDeleteSurface(reinterpret_cast<HSURF>(handle));
}

TEST(BitBlockHooks, RefuseSurfacesWithoutADeviceState)
{
    Sheet sheet;
    Bitmap bitmap(8, 8, Checker);
    BitmapSurface bitmapSurface(bitmap);
        SURFOBJ* source = bitmapSurface.get();
    Xlate mono({0x000000, 0xFFFFFF});
    RECTL rect{0, 0, 8, 8};
    POINTL zero{0, 0};
    // A zeroed block where the hooks expect a device state. It is declared before the surface that
    // points to it, so it outlives that surface.
    DWORD notAState[64] = {};
    DeviceSurface strangerSurface(notAState, SIZEL{100, 250});
    SURFOBJ* stranger = strangerSurface.get();
    struct Case {
        const char* name;
        std::function<BOOL()> call;
    };
    const Case cases[] = {
        {"DrvBitBlt",
         [&] { return DrvBitBlt(stranger, source, nullptr, nullptr, &mono.xo, &rect, &zero, nullptr, nullptr,
                                nullptr, 0xCCCC); }},
        {"DrvCopyBits", [&] { return DrvCopyBits(stranger, source, nullptr, &mono.xo, &rect, &zero); }},
        {"DrvCopyBits onto a bitmap", [&] { return DrvCopyBits(source, source, nullptr, &mono.xo, &rect, &zero); }},
        {"DrvStretchBlt",
         [&] { return DrvStretchBlt(stranger, source, nullptr, nullptr, &mono.xo, nullptr, nullptr, &rect, &rect,
                                    nullptr, HALFTONE); }},
        {"DrvStretchBltROP",
         [&] { return DrvStretchBltROP(stranger, source, nullptr, nullptr, &mono.xo, nullptr, nullptr, &rect,
                                       &rect, nullptr, HALFTONE, nullptr, 0xCCCC); }},
    };
    for (const Case& c : cases) {
        // Reset for each case; otherwise the code left by the previous refusal would satisfy the
        // check.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.name;
    }
    // A device without an open sheet draws nothing.
    DeviceSurface device(sheet.device());
        SURFOBJ* surface = device.get();
    // The device state itself stays valid and only the band list goes, so this refusal has a
    // different cause from the ones above.
    FreeSheetBandList(sheet.device());
    EXPECT_FALSE(DrvBitBlt(surface, source, nullptr, nullptr, &mono.xo, &rect, &zero, nullptr, nullptr, nullptr,
                           0xCCCC));
}

TEST(RopHandOver, IsIdleAfterAHalftoningThatNeverCalledBack)
{
    // The engine refuses the stretch at once (a surface not its own): the
    // next plain copy must not inherit the earlier transfer's ROP.
    Sheet sheet;
    DeviceSurface device(sheet.device());
        SURFOBJ* surface = device.get();
    Bitmap color(8, 8, Checker);
    // One pixel of 24 bits is not a black-and-white source, so the transfer takes the halftoning
    // path through the engine.
    BitmapSurface colorSurface(color, BMF_24BPP, 1);  // 24 bits a pixel in the same bytes
    SURFOBJ* source = colorSurface.get();
    XLATEOBJ trivial{0, XO_TRIVIAL, 0, 0, 0, nullptr};
    RECTL rect{0, 0, 1, 8};
    POINTL zero{0, 0};
    EXPECT_FALSE(DrvBitBlt(surface, source, nullptr, nullptr, &trivial, &rect, &zero, nullptr, nullptr, nullptr,
                           0x8888));
    // The hand-over fields must be idle again although no call-back came to use them.
    EXPECT_EQ(sheet.device()->HandOverRop, IDLE_HANDOVER_ROP);
    EXPECT_EQ(sheet.device()->HandOverPattern, IDLE_HANDOVER_PATTERN);

    Bitmap mono(16, 16, Checker);
    BitmapSurface plainSurface(mono);
    SURFOBJ* plain = plainSurface.get();
    Xlate bw({0x000000, 0xFFFFFF});
    RECTL target{0, 0, 16, 16};
    ASSERT_TRUE(DrvCopyBits(surface, plain, nullptr, &bw.xo, &target, &zero));
    // DrvCopyBits is given no ROP, so a hand-over left behind by the 0x8888 transfer would show
    // here as 0x88.
    EXPECT_EQ(RopsSet(sheet.bands()->Bands[0]), Bytes{0xCC}) << "drawn as a plain copy";
}

TEST(RopHandOver, EveryCallBackPieceKeepsTheHandedOverRop)
{
    // The engine may deliver its halftoned result in pieces: each is drawn
    // with the transfer's ROP, here SRCAND over black and white halves.
    Sheet sheet;
    Blacken(sheet, {0, 0, 50, 250});
    DeviceSurface device(sheet.device());
        SURFOBJ* surface = device.get();
    // Set by hand to put the state in the middle of a halftoned transfer; the copies below then
    // play the engine's call-backs.
    sheet.device()->HandOverRop = 0x88;
    sheet.device()->HandOverPattern = PATTERN_ID_BLACK;
    Bitmap mono(100, 125, Checker);
    BitmapSurface pieceSurface(mono);
    SURFOBJ* piece = pieceSurface.get();
    Xlate bw({0x000000, 0xFFFFFF});
    POINTL zero{0, 0};
    // The pieces cover rows 0 to 124 and 125 to 249, so each crosses a band boundary, at 104 and
    // at 208.
    for (LONG top : {0L, 125L}) {
        RECTL target{0, top, 100, top + 125};
        ASSERT_TRUE(DrvCopyBits(surface, piece, nullptr, &bw.xo, &target, &zero)) << "piece at " << top;
        // A piece must not reset the ROP, or the next one would be drawn as a plain copy.
        EXPECT_EQ(sheet.device()->HandOverRop, 0x88) << "kept for the next piece";
    }
    for (WORD band = 0; band < 3; ++band)
        for (BYTE rop : RopsSet(sheet.bands()->Bands[band]))
            if (rop != 0xCC) {
                EXPECT_EQ(rop, 0x88) << "band " << band;
            }
    // ANDing keeps black black, so columns 0 to 49 stay ink, and on the white half the source
    // shows unchanged. The second piece starts again at source row 0, so sheet row 130 shows
    // bitmap row 5.
    auto expected = [&](LONG x, LONG y) { return x < 50 || mono.ink(x, y % 125); };
    EXPECT_EQ(CountWrong(sheet.Render(), expected, "two SRCAND pieces"), 0);
}

}  // namespace
