// GDI objects: handle types, stale and wrong-type handles, stock objects,
// GetObjectW records and sizes, deletion of selected objects, and the
// bitmaps and capabilities of memory and display contexts.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"
#include "memory_dc.h"

#include <cstddef>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

using vnx2::test::MemoryDc;

// A pen with its own dash pattern. The test table and GivesTheLogicalRecords both rely on these
// values: width 5, this colour and two style entries.
HGDIOBJ make_ext_pen()
{
    LOGBRUSH lb{BS_SOLID, RGB(1, 2, 3), 0};
    DWORD style[2] = {4, 2};
    // The entry count must match the array, and the array is used only because PS_USERSTYLE is
    // set.
    return ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 5, &lb, 2, style);
}

// A 32-bpp section of 8 by 4. The pointer to its bits is dropped, since the callers only need the
// handle.
HGDIOBJ make_dib_section()
{
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
}

HGDIOBJ make_palette()
{
    // LOGPALETTE declares a single entry, so this struct repeats its layout with room for three.
    // The order and types of the members must match, and count must equal the number of entries.
    struct {
        WORD version, count;
        PALETTEENTRY entries[3];
    } pal{0x300, 3, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}};
    return CreatePalette(reinterpret_cast<LOGPALETTE*>(&pal));
}

HGDIOBJ make_font()
{
    LOGFONTW lf{};
    // A negative height asks for that character height instead of a cell height. Every field not
    // set here stays 0, the default.
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&lf);
}

struct ObjectCase {
    const char* behaviour;
    std::function<HGDIOBJ()> make;
    DWORD type;
    // For the extended pen the size is counted from elpStyleEntry plus two DWORDs, because the
    // struct itself declares only one entry.
    int object_size;   // GetObjectW with no buffer; 0: not queried
};
VNX2_BEHAVIOUR_ROW(ObjectCase)

const ObjectCase kObjects[] = {
    {"CreatePen makes a pen of a LOGPEN", [] { return HGDIOBJ(CreatePen(PS_DASH, 1, RGB(9, 8, 7))); }, OBJ_PEN,
     sizeof(LOGPEN)},
    {"ExtCreatePen makes an extended pen with its style entries", make_ext_pen, OBJ_EXTPEN,
     static_cast<int>(offsetof(EXTLOGPEN, elpStyleEntry) + 2 * sizeof(DWORD))},
    {"CreateSolidBrush makes a brush of a LOGBRUSH", [] { return HGDIOBJ(CreateSolidBrush(RGB(1, 2, 3))); },
     OBJ_BRUSH, sizeof(LOGBRUSH)},
    {"CreateHatchBrush makes a brush", [] { return HGDIOBJ(CreateHatchBrush(HS_CROSS, 0)); }, OBJ_BRUSH,
     sizeof(LOGBRUSH)},
    {"CreateFontIndirectW makes a font of a LOGFONTW", make_font, OBJ_FONT, sizeof(LOGFONTW)},
    {"CreatePalette makes a palette that reports its entry count", make_palette, OBJ_PAL, sizeof(WORD)},
    {"CreateBitmap makes a bitmap of a BITMAP", [] { return HGDIOBJ(CreateBitmap(3, 3, 1, 1, nullptr)); },
     OBJ_BITMAP, sizeof(BITMAP)},
    {"CreateDIBSection makes a bitmap that reports a DIBSECTION", make_dib_section, OBJ_BITMAP, sizeof(DIBSECTION)},
    {"CreateRectRgn makes a region", [] { return HGDIOBJ(CreateRectRgn(0, 0, 1, 1)); }, OBJ_REGION, 0},
};

class ObjectTypes : public testing::TestWithParam<ObjectCase> {};

// Follows one object through its whole life: type and record size while it is alive, then each
// query again on the handle after deletion.
TEST_P(ObjectTypes, HaveTheirTypeAndSizeAndGoStaleWhenDeleted)
{
    const ObjectCase& c = GetParam();
    HGDIOBJ h = c.make();
    ASSERT_NE(h, nullptr);
    EXPECT_LE(reinterpret_cast<uintptr_t>(h), 0xFFFFFFFFu) << "handles fit in 32 bits";
    EXPECT_EQ(GetObjectType(h), c.type);
    // Regions have no GetObjectW record, so their row holds 0 and skips this part.
    if (c.object_size) {
        EXPECT_EQ(GetObjectW(h, 0, nullptr), c.object_size);
        std::vector<char> small(static_cast<size_t>(c.object_size) - 1);
        // Fonts and bitmaps are left out because a shorter buffer is not simply refused for them.
        // A DIB section, for one, fills a BITMAP-sized buffer with a BITMAP.
        if (c.type != OBJ_FONT && c.type != OBJ_BITMAP) {
            EXPECT_EQ(GetObjectW(h, static_cast<int>(small.size()), small.data()), 0) << "a short buffer";
        }
    }
    EXPECT_TRUE(DeleteObject(h));
    // Cleared so that the error checked below can only come from the query on the stale handle.
    SetLastError(0);
    EXPECT_EQ(GetObjectType(h), 0u);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_EQ(GetObjectW(h, 0, nullptr), 0);
    EXPECT_FALSE(DeleteObject(h)) << "a second delete";
}

INSTANTIATE_TEST_SUITE_P(Table, ObjectTypes, testing::ValuesIn(kObjects), vnx2::test::BehaviourName());

TEST(GdiHandles, AreNotReusedRightAfterDeletion)
{
    // Each brush is deleted before the next is made, so an allocator that hands the freed slot
    // straight back with the same value makes the insert fail within a round or two.
    std::set<HGDIOBJ> seen;
    for (int i = 0; i < 200; ++i) {
        HBRUSH b = CreateSolidBrush(RGB(i, 0, 0));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(seen.insert(b).second) << "handle " << b << " came back at round " << i;
        DeleteObject(b);
    }
}

TEST(GdiHandles, AreThreadSafe)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread appends only to its own inner vector, so the
    // test needs no lock of its own.
    std::vector<std::vector<HGDIOBJ>> made(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // The bottom edge, t + 1, marks which thread made the region. It is checked later
                // to show that no handle leads to another thread's object.
                HGDIOBJ h = CreateRectRgn(0, 0, i + 1, t + 1);
                // Every second region is deleted at once, mixing frees with creations across
                // threads. 250 handles a thread remain, 1000 in all.
                if (i % 2) DeleteObject(h); else made[t].push_back(h);
            }
        });
    // The vectors may be read only once every thread has finished.
    for (auto& th : threads) th.join();
    std::set<HGDIOBJ> all;
    for (int t = 0; t < 4; ++t)
        for (HGDIOBJ h : made[t]) {
            // A failed insert would mean that two live objects were given the same handle.
            EXPECT_TRUE(all.insert(h).second);
            RECT box;
            // Every region is at least one pixel wide and high, so none can come back as
            // NULLREGION.
            EXPECT_EQ(GetRgnBox(static_cast<HRGN>(h), &box), SIMPLEREGION);
            EXPECT_EQ(box.bottom, t + 1);
            DeleteObject(h);
        }
}

struct StockCase {
    const char* behaviour;
    int index;
    DWORD type;
};
VNX2_BEHAVIOUR_ROW(StockCase)

const StockCase kStock[] = {
    {"WHITE_BRUSH is a brush", WHITE_BRUSH, OBJ_BRUSH},
    {"NULL_BRUSH is a brush", NULL_BRUSH, OBJ_BRUSH},
    {"DC_BRUSH is a brush", DC_BRUSH, OBJ_BRUSH},
    {"BLACK_PEN is a pen", BLACK_PEN, OBJ_PEN},
    {"NULL_PEN is a pen", NULL_PEN, OBJ_PEN},
    {"DC_PEN is a pen", DC_PEN, OBJ_PEN},
    {"SYSTEM_FONT is a font", SYSTEM_FONT, OBJ_FONT},
    {"DEFAULT_GUI_FONT is a font", DEFAULT_GUI_FONT, OBJ_FONT},
    {"DEFAULT_PALETTE is a palette", DEFAULT_PALETTE, OBJ_PAL},
};

class StockObjects : public testing::TestWithParam<StockCase> {};

// The stock handles are shared by the whole process, so DeleteObject has to report success and
// still leave the object usable.
TEST_P(StockObjects, AreNeverDeleted)
{
    HGDIOBJ h = GetStockObject(GetParam().index);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetObjectType(h), GetParam().type);
    EXPECT_EQ(GetStockObject(GetParam().index), h) << "the same object every time";
    EXPECT_TRUE(DeleteObject(h));
    EXPECT_EQ(GetObjectType(h), GetParam().type) << "still there after DeleteObject";
}

INSTANTIATE_TEST_SUITE_P(Table, StockObjects, testing::ValuesIn(kStock), vnx2::test::BehaviourName());

TEST(StockObjects, UndefinedIndicesGiveNull)
{
    // Index 9 is a gap in the numbering, between NULL_PEN and OEM_FIXED_FONT.
    EXPECT_EQ(GetStockObject(9), nullptr);
    EXPECT_EQ(GetStockObject(-1), nullptr);
    // DC_PEN is the highest index defined, so the one after it is out of range.
    EXPECT_EQ(GetStockObject(DC_PEN + 1), nullptr);
}

TEST(GetObjectW, GivesTheLogicalRecords)
{
    HPEN pen = CreatePen(PS_DASH, 3, RGB(9, 8, 7));
    LOGPEN lp{};
    ASSERT_EQ(GetObjectW(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, UINT{PS_DASH});
    // The pen width is a POINT of which only x counts.
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(lp.lopnColor, RGB(9, 8, 7));
    DeleteObject(pen);

    HGDIOBJ ext = make_ext_pen();
    // An EXTLOGPEN varies in length with its style entries; 64 bytes are ample for the two used
    // here.
    std::vector<char> buffer(64);
    ASSERT_GT(GetObjectW(ext, static_cast<int>(buffer.size()), buffer.data()), 0);
    auto* elp = reinterpret_cast<EXTLOGPEN*>(buffer.data());
    EXPECT_EQ(elp->elpPenStyle, DWORD{PS_GEOMETRIC | PS_USERSTYLE});
    EXPECT_EQ(elp->elpWidth, 5u);
    EXPECT_EQ(elp->elpColor, RGB(1, 2, 3));
    // An ASSERT, so that the entries are not read when the count is wrong.
    ASSERT_EQ(elp->elpNumEntries, 2u);
    EXPECT_EQ(elp->elpStyleEntry[0], 4u);
    DeleteObject(ext);

    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(5, 6, 7));
    LOGBRUSH lb{};
    ASSERT_EQ(GetObjectW(hatch, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbStyle, UINT{BS_HATCHED});
    EXPECT_EQ(lb.lbColor, RGB(5, 6, 7));
    EXPECT_EQ(lb.lbHatch, ULONG_PTR{HS_DIAGCROSS});
    DeleteObject(hatch);

    HGDIOBJ font = make_font();
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -13);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    DeleteObject(font);

    HGDIOBJ palette = make_palette();
    // A palette's record is just its number of entries, a single WORD, hence the result of 2
    // bytes.
    WORD count = 0;
    ASSERT_EQ(GetObjectW(palette, sizeof count, &count), 2);
    EXPECT_EQ(count, 3);
    DeleteObject(palette);
}

struct BitmapRecordCase {
    const char* behaviour;
    int width, height, bpp;
    // Row length in bytes, rounded up to an even number. Three pixels at 24 bpp are 9 bytes and
    // take 10, where a DIB row would take 12; 17 pixels at 1 bpp need 3 bytes and take 4.
    LONG width_bytes;
};
VNX2_BEHAVIOUR_ROW(BitmapRecordCase)

const BitmapRecordCase kBitmapRecords[] = {
    {"1-bpp rows are padded to 16 bits", 10, 5, 1, 2},
    {"1-bpp rows of 17 pixels take 4 bytes", 17, 2, 1, 4},
    {"4-bpp rows are padded to 16 bits", 5, 2, 4, 4},
    {"8-bpp rows are padded to 16 bits", 3, 2, 8, 4},
    {"16-bpp rows are padded to 16 bits", 3, 2, 16, 6},
    {"24-bpp rows are padded to 16 bits", 3, 2, 24, 10},
    {"32-bpp rows take four bytes a pixel", 3, 2, 32, 12},
};

class BitmapRecords : public testing::TestWithParam<BitmapRecordCase> {};

TEST_P(BitmapRecords, ReportTheirShape)
{
    const auto& c = GetParam();
    HBITMAP bm = CreateBitmap(c.width, c.height, 1, static_cast<UINT>(c.bpp), nullptr);
    ASSERT_NE(bm, nullptr);
    BITMAP b{};
    ASSERT_EQ(GetObjectW(bm, sizeof b, &b), static_cast<int>(sizeof b));
    EXPECT_EQ(b.bmType, 0);
    EXPECT_EQ(b.bmWidth, c.width);
    EXPECT_EQ(b.bmHeight, c.height);
    EXPECT_EQ(b.bmWidthBytes, c.width_bytes);
    EXPECT_EQ(b.bmPlanes, 1);
    EXPECT_EQ(b.bmBitsPixel, c.bpp);
    EXPECT_EQ(b.bmBits, nullptr) << "device-dependent bitmaps show no bits";
    DeleteObject(bm);
}

INSTANTIATE_TEST_SUITE_P(Table, BitmapRecords, testing::ValuesIn(kBitmapRecords), vnx2::test::BehaviourName());

TEST(GetObjectW, DescribesADibSection)
{
    BITMAPINFO bmi{};
    // The image size is passed as 0, and GetObjectW is expected to report the computed one: 5
    // pixels at 24 bpp are 15 bytes, padded to 16, and three rows make 48.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 16) << "DIB rows are padded to 32 bits";
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biHeight, 3);
    EXPECT_EQ(ds.dsBmih.biBitCount, 24);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 48u);
    BITMAP b{};
    // The buffer size picks the record, so code that knows only BITMAP still works on a DIB
    // section.
    EXPECT_EQ(GetObjectW(dib, sizeof b, &b), static_cast<int>(sizeof b)) << "a BITMAP-sized buffer gets a BITMAP";
    EXPECT_EQ(b.bmBits, bits);
    DeleteObject(dib);
}

TEST(DeleteObject, RefusesABitmapSelectedInAContext)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateBitmap(4, 4, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    ASSERT_NE(old, nullptr);
    // Unlike a brush or pen, a selected bitmap is refused outright: the call fails, nothing is
    // left pending, and the bitmap has to be deleted again after it is deselected.
    EXPECT_FALSE(DeleteObject(bm));
    EXPECT_EQ(GetObjectType(bm), DWORD{OBJ_BITMAP});
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bm));
    DeleteDC(dc);
}

TEST(DeleteObject, OfASelectedBrushSucceedsAndTheBrushLivesUntilDeselected)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HGDIOBJ old = SelectObject(dc, brush);
    // The deletion is only noted while the context still uses the brush. The handle stays valid
    // until SelectObject puts the old brush back, and then it goes stale without a second
    // DeleteObject.
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
    EXPECT_EQ(GetObjectType(brush), DWORD{OBJ_BRUSH}) << "still selected";
    SelectObject(dc, old);
    EXPECT_EQ(GetObjectType(brush), 0u) << "gone once deselected";
    DeleteDC(dc);
}

TEST(DeleteDC, LetsGoOfItsObjects)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateBitmap(4, 4, 1, 1, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    SelectObject(dc, bm);
    SelectObject(dc, pen);
    // The pen is deleted while selected and the bitmap is not, so the checks below can tell the
    // two outcomes apart: the pen dies with the context, while the bitmap is only released and
    // still belongs to the caller.
    DeleteObject(pen);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GetObjectType(pen), 0u) << "a deleted pen goes with its context";
    EXPECT_TRUE(DeleteObject(bm)) << "the bitmap is free again";
    SetLastError(0);
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

TEST(SelectObject, PutsABitmapInOneContextAtATime)
{
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateBitmap(4, 4, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(a, bm);
    EXPECT_NE(old, nullptr);
    // A null result means the selection was refused; the bitmap stays in the first context.
    EXPECT_EQ(SelectObject(b, bm), nullptr);
    // SelectObject returns the object that was selected before, which here is the bitmap itself.
    EXPECT_EQ(SelectObject(a, bm), bm) << "again in the same context";
    SelectObject(a, old);
    EXPECT_NE(SelectObject(b, bm), nullptr) << "free once the first lets it go";
    // The bitmap is still selected in the second context, so the contexts have to go before it can
    // be deleted.
    DeleteDC(a);
    DeleteDC(b);
    DeleteObject(bm);
}

struct BadHandleCase {
    const char* behaviour;
    // Returns true when the call fails in its own way, be it null, CLR_INVALID, ERROR or FALSE. It
    // receives a good context, a deleted handle and a live pen, and uses those it needs.
    std::function<bool(HDC dc, HGDIOBJ stale, HGDIOBJ wrong)> fails;
};
VNX2_BEHAVIOUR_ROW(BadHandleCase)

const BadHandleCase kBadHandles[] = {
    {"SelectObject of a stale object fails", [](HDC dc, HGDIOBJ s, HGDIOBJ) { return SelectObject(dc, s) == nullptr; }},
    {"SelectObject into a stale context fails",
     [](HDC, HGDIOBJ s, HGDIOBJ) { return SelectObject(static_cast<HDC>(s), GetStockObject(BLACK_PEN)) == nullptr; }},
    {"SelectObject with a pen as the context fails",
     [](HDC, HGDIOBJ, HGDIOBJ w) { return SelectObject(static_cast<HDC>(w), GetStockObject(BLACK_PEN)) == nullptr; }},
    {"SetTextColor of a pen fails", [](HDC, HGDIOBJ, HGDIOBJ w) { return SetTextColor(static_cast<HDC>(w), 0) == CLR_INVALID; }},
    {"CombineRgn of a pen fails",
     [](HDC, HGDIOBJ, HGDIOBJ w) {
         HRGN r = CreateRectRgn(0, 0, 1, 1);
         // The same good region is both target and second source, so the pen is the only bad
         // argument.
         bool failed = CombineRgn(r, static_cast<HRGN>(w), r, RGN_OR) == ERROR;
         // The error code set by CombineRgn must survive this cleanup, because the test reads it
         // only after the lambda returns.
         DeleteObject(r);
         return failed;
     }},
    {"GetObjectW of a context fails", [](HDC dc, HGDIOBJ, HGDIOBJ) { return GetObjectW(dc, 0, nullptr) == 0; }},
    {"DeleteDC of a pen fails", [](HDC, HGDIOBJ, HGDIOBJ w) { return !DeleteDC(static_cast<HDC>(w)); }},
    {"DeleteObject of a context fails", [](HDC dc, HGDIOBJ, HGDIOBJ) { return !DeleteObject(dc); }},
    {"A made-up handle is not an object",
     [](HDC, HGDIOBJ, HGDIOBJ) { return GetObjectType(reinterpret_cast<HGDIOBJ>(uintptr_t{0x1234})) == 0; }},
    {"PatBlt on a stale context fails",
     [](HDC, HGDIOBJ s, HGDIOBJ) { return !PatBlt(static_cast<HDC>(s), 0, 0, 1, 1, PATCOPY); }},
    {"GetPixel of a stale context fails",
     [](HDC, HGDIOBJ s, HGDIOBJ) { return GetPixel(static_cast<HDC>(s), 0, 0) == CLR_INVALID; }},
};

class BadHandles : public testing::TestWithParam<BadHandleCase> {};

TEST_P(BadHandles, FailWithInvalidHandle)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HDC stale_dc = CreateCompatibleDC(nullptr);
    DeleteDC(stale_dc);
    // The stale handle was a context, so it is dead in every role, whether passed as a context or
    // as an object.
    HGDIOBJ stale = stale_dc;
    HPEN wrong = CreatePen(PS_SOLID, 1, 0);
    // Cleared after the setup, so the code checked below comes from the call under test.
    SetLastError(0);
    EXPECT_TRUE(GetParam().fails(dc, stale, wrong));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    DeleteObject(wrong);
    DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(Table, BadHandles, testing::ValuesIn(kBadHandles), vnx2::test::BehaviourName());

TEST(CreateCompatibleDC, StartsWithAOneByOneMonochromeBitmap)
{
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), DWORD{OBJ_MEMDC});
    BITMAP b{};
    // The default bitmap is read through the context because the test never created it and holds
    // no handle to it.
    ASSERT_EQ(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof b, &b), static_cast<int>(sizeof b));
    EXPECT_EQ(b.bmWidth, 1);
    EXPECT_EQ(b.bmHeight, 1);
    EXPECT_EQ(b.bmBitsPixel, 1);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);

    // Bitmaps compatible with it are monochrome, as on Windows.
    HBITMAP compatible = CreateCompatibleBitmap(dc, 8, 8);
    // The depth comes from the bitmap selected in the context, so a fresh memory context yields
    // monochrome bitmaps. Colour needs a colour bitmap selected first, or a display context.
    ASSERT_EQ(GetObjectW(compatible, sizeof b, &b), static_cast<int>(sizeof b));
    EXPECT_EQ(b.bmBitsPixel, 1);
    DeleteObject(compatible);
    DeleteDC(dc);
}

TEST(CreateCompatibleBitmap, FollowsTheSelectedBitmapsFormat)
{
    // The sizes differ on purpose: the context's bitmap is 16 by 8 and the new one 5 by 6, so only
    // the depth can have been taken over.
    MemoryDc colour(16, 8, 32);
    HBITMAP compatible = CreateCompatibleBitmap(colour.dc(), 5, 6);
    BITMAP b{};
    ASSERT_EQ(GetObjectW(compatible, sizeof b, &b), static_cast<int>(sizeof b));
    EXPECT_EQ(b.bmBitsPixel, 32);
    EXPECT_EQ(b.bmWidth, 5);
    EXPECT_EQ(GetDeviceCaps(colour.dc(), BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(colour.dc(), HORZRES), 16) << "memory contexts report their bitmap's size";
    EXPECT_EQ(GetDeviceCaps(colour.dc(), VERTRES), 8);
    DeleteObject(compatible);
}

struct CapsCase {
    const char* behaviour;
    int index;
    // The sizes in millimetres follow from pixels and dpi: 1024 * 25.4 / 96 = 270.9, rounded to
    // 271, and 768 * 25.4 / 96 = 203.2, rounded to 203.
    int value;
};
VNX2_BEHAVIOUR_ROW(CapsCase)

const CapsCase kDisplayCaps[] = {
    {"The display is a raster display", TECHNOLOGY, DT_RASDISPLAY},
    {"The display is 1024 pixels wide", HORZRES, 1024},
    {"The display is 768 pixels high", VERTRES, 768},
    {"The display has 32 bits a pixel", BITSPIXEL, 32},
    {"The display has one plane", PLANES, 1},
    {"The display has 96 pixels an inch across", LOGPIXELSX, 96},
    {"The display has 96 pixels an inch down", LOGPIXELSY, 96},
    {"The display is 271 mm wide at 96 dpi", HORZSIZE, 271},
    {"The display is 203 mm high at 96 dpi", VERTSIZE, 203},
    {"The display has no physical page", PHYSICALWIDTH, 0},
};

class DisplayCaps : public testing::TestWithParam<CapsCase> {};

TEST_P(DisplayCaps, AreReported)
{
    HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), DWORD{OBJ_DC});
    EXPECT_EQ(GetDeviceCaps(dc, GetParam().index), GetParam().value);
    DeleteDC(dc);
    // An information context answers the same queries as the display context, although it cannot
    // be drawn on.
    HDC ic = CreateICW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(GetDeviceCaps(ic, GetParam().index), GetParam().value) << "an information context says the same";
    DeleteDC(ic);
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayCaps, testing::ValuesIn(kDisplayCaps), vnx2::test::BehaviourName());

TEST(CreateICW, GivesAContextThatCannotDraw)
{
    HDC ic = CreateICW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(ic, nullptr);
    // BLACKNESS needs no brush and no source, so the kind of context is what makes this fail.
    EXPECT_FALSE(PatBlt(ic, 0, 0, 1, 1, BLACKNESS));
    DeleteDC(ic);
}

}  // namespace
