// Text output: glyph views bit for bit, the glyph ROP of each text colour,
// the glyph mode the engine is told, and text drawn through DrvTextOut with
// the engine's own string and font objects into bands that the stand-in
// render engine draws: glyphs where the engine put them, cut at the page,
// turned with the page, the opaque background and the extra rectangles.
#include "band_output_fixture.h"

#include <winddi.h>

#include <map>
#include <string>
#include <vector>

#include "drawing_hooks.h"
#include "gdi/engine/ddi_objects.h"
#include "gdi/fonts/font.h"
#include "raster_geometry.h"
#include "text_output.h"

namespace {

using namespace bandtest;
namespace fonts = vnx2::gdi::fonts;
namespace engine = vnx2::gdi::engine;
namespace raster = vnx2::raster;

// A glyph drawn as text: '#' ink, anything else paper.
struct GlyphArt {
    LONG originX, originY;  // of the top-left pixel from the glyph origin
    // Each row must be as long as the first, because the width is taken from rows[0] and then used
    // to index all of them.
    std::vector<std::string> rows;
};

// Packs the drawing into one bit per pixel, leftmost pixel in the high bit, with rows padded to
// whole bytes. A 10 wide glyph takes 2 bytes a row, so the tall F takes 40 bytes.
fonts::Glyph MakeGlyph(uint32_t index, const GlyphArt& art)
{
    fonts::Glyph g;
    g.index = index;
    g.height = static_cast<int32_t>(art.rows.size());
    // Art without rows gets width 0, since rows[0] does not exist there.
    g.width = g.height ? static_cast<int32_t>(art.rows[0].size()) : 0;
    g.origin = {art.originX, art.originY};
    g.advance = g.width + 2;
    g.abc_a = art.originX;
    g.abc_b = static_cast<uint32_t>(g.width);
    int32_t rowBytes = (g.width + 7) / 8;
    g.bits.assign(static_cast<size_t>(rowBytes) * g.height, 0);
    for (int32_t y = 0; y < g.height; ++y)
        for (int32_t x = 0; x < g.width; ++x)
            if (art.rows[y][x] == '#') g.bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    // The ink box is relative to the glyph origin: for the tall F it is {1, -20, 11, 0}, so the
    // glyph stands on its origin row.
    g.ink = {g.origin.x, g.origin.y, g.origin.x + g.width, g.origin.y + g.height};
    return g;
}

// A font whose glyphs are drawn by hand.
class HandFont : public fonts::RealizedFont {
public:
    // A drawing's place in the vector becomes its glyph index, which is the number that Placed
    // carries.
    explicit HandFont(const std::vector<GlyphArt>& glyphs)
    {
        for (size_t i = 0; i < glyphs.size(); ++i) glyphs_[static_cast<uint32_t>(i)] = MakeGlyph(i, glyphs[i]);
    }
    const TEXTMETRICW& metrics() const override { return metrics_; }
    std::u16string face_name() const override { return u"Hand"; }
    std::string file() const override { return {}; }
    const LOGFONTW& logfont() const override { return logfont_; }
    // No character mapping is needed, because the tests hand glyph indices straight to the string
    // object.
    uint32_t glyph_index(char32_t) const override { return 0; }
    // An index without a drawing yields an empty glyph, since operator[] adds a default entry
    // instead of failing.
    const fonts::Glyph& glyph(uint32_t index) override { return glyphs_[index]; }
    // The path is empty, so a glyph of this font can be drawn only from its bitmap.
    raster::Path outline(uint32_t, raster::FixPoint) override { return {}; }
    uint64_t unique() const override { return 0x7E47; }

    const fonts::Glyph& at(uint32_t index) { return glyphs_[index]; }

private:
    // A map keeps the references handed out by glyph() valid when a later lookup adds another
    // entry.
    std::map<uint32_t, fonts::Glyph> glyphs_;
    TEXTMETRICW metrics_{};
    LOGFONTW logfont_{};
};

// An upright F, 10 wide and 20 high, one ink column missing so that every
// turn and mirror shows.
const GlyphArt kTallF{1, -20,
                      {"##########", "##########", "##........", "##........", "##........", "##........",
                       "##........", "#########.", "#########.", "##........", "##........", "##........",
                       "##........", "##........", "##........", "##........", "##........", "##........",
                       "##.......#", "##......##"}};
// A small mark 3 wide with an offset origin.
const GlyphArt kMark{-1, -4, {"#.#", ".#.", "#.#", "###"}};

struct Placed {
    uint32_t glyph;
    LONG x, y;  // the glyph origin on the page
};

// One sheet of the fixture's geometry (100 dots by 250 rows) that draws
// through DrvTextOut; the page is turned onto it when asked.
class TextSheet {
public:
    explicit TextSheet(bool turned = false, DWORD compat = 0) : doc_(Engine::Installed)
    {
        // Orientation, flags and paper are set before the band list is created on this device, so
        // nothing about the page changes once bands exist.
        doc_.device->Turned = turned ? 1 : 0;
        doc_.device->CompatFlags = compat;
        // The page as configuration leaves it: printable sizes less 1, the
        // long side across on a turned page.
        doc_.device->DocumentPaper.PrintableWidth = turned ? kTurnLength : kTurnWidth;
        doc_.device->DocumentPaper.PrintableLength = turned ? kTurnWidth : kTurnLength;
        // A constructor cannot use the ASSERT macros, which return from the function, so the
        // result is kept and each test asserts ready() first.
        ok_ = CreateSheetBandList(doc_.device) != FALSE;
        // This pointer is the way from the surface to the device state, and DrvTextOut fails
        // without a proper one.
        surface_.dhpdev = reinterpret_cast<DHPDEV>(doc_.device);
    }
    bool ready() const { return ok_; }
    DeviceState* device() { return doc_.device; }
    SURFOBJ* surface() { return &surface_; }

    // Everything but the glyphs has a default, giving black text with no clip, no background and
    // no extra rectangles. A test sets just the fields it is about.
    struct Text {
        std::vector<Placed> glyphs;
        // Red is in the low byte, so 0x0000FF is red and 0x00FF00 is green.
        ULONG color = 0x000000;
        const RECTL* clipRect = nullptr;  // DC_RECT
        const RECTL* opaque = nullptr;
        ULONG opaqueColor = 0xFFFFFF;
        // The array must end with an all-zero rectangle, as no count is passed along.
        RECTL* extras = nullptr;
        FLONG accel = 0;
        // With a nonzero value the driver places each glyph by this step from the first one and
        // ignores the later positions.
        ULONG charInc = 0;
        bool enumerate = false;  // the string object hands no positions
    };

    // Builds the engine's font, string and clip objects as locals that live until DrvTextOut
    // returns. A caller passes its own foreground brush when it wants to look at the brush after
    // the call; otherwise text.color makes one.
    BOOL Draw(HandFont& font, const Text& text, BRUSHOBJ* fore = nullptr)
    {
        engine::FontObject fo;
        fo.set(font, 600);
        std::vector<engine::GlyphPosition> positions;
        for (const Placed& p : text.glyphs) positions.push_back({p.glyph, {p.x, p.y}});
        engine::StrObject so;
        // The string's bounds are the whole page and not a tight box around the glyphs, so they
        // cut nothing that lies on the page.
        so.set(fo, positions, raster::Rect{0, 0, 100, 250});
        // The flags are added to those the string object set for itself, not put in their place.
        so.so.flAccel |= text.accel;
        so.so.ulCharInc = text.charInc;
        // Without the position array the driver has to fetch the glyphs by enumerating the string
        // object.
        if (text.enumerate) so.so.pgp = nullptr;
        engine::ClipObject co;
        CLIPOBJ* clip = nullptr;
        if (text.clipRect) {
            const RECTL& r = *text.clipRect;
            co.set(raster::Region(raster::Rect{r.left, r.top, r.right, r.bottom}), raster::Rect{-1000, -1000, 1000, 1000},
                   3);
            clip = &co.co;
        }
        BRUSHOBJ own{text.color, nullptr, 0};
        BRUSHOBJ back{text.opaqueColor, nullptr, 0};
        // DrvTextOut takes a pointer to a rectangle it could write to, so it gets a copy and the
        // test's constant stays as it was.
        RECTL opaque = text.opaque ? *text.opaque : RECTL{};
        POINTL origin{0, 0};
        // The mix holds the foreground mode in its low byte and the background mode in the next
        // one. The shift binds tighter than the |, so both are R2_COPYPEN.
        return DrvTextOut(&surface_, &so.so, &fo.fo, clip, text.extras, text.opaque ? &opaque : nullptr,
                          fore ? fore : &own, &back, &origin, R2_COPYPEN | R2_COPYPEN << 8);
    }

    // A black rectangle under the text, in page coordinates.
    void Black(RECTL rect)
    {
        BRUSHOBJ black{0, nullptr, 0};
        // A failed ASSERT leaves just this helper. The calling test goes on and then fails on its
        // pixels as well.
        ASSERT_TRUE(FillAndFrameRectangle(doc_.device, &rect, nullptr, RECT_FILL, nullptr, &black, 0xF0F0));
    }

    // The sheet as the stand-in drew it.
    const Bytes& Rows()
    {
        // The sheet is rendered at the first look and then kept, so a test must finish its drawing
        // before it calls Ink or PageInk. Anything drawn later would not show.
        if (rows_.empty()) {
            // An ASSERT cannot be used in a function that returns a value, so a failed render is
            // reported here and the rows are still returned.
            EXPECT_TRUE(RenderSheet(doc_.sheet()));
            rows_ = doc_.Rows();
            EXPECT_EQ(rows_.size(), kBytesPerRow * kSheetRows);
        }
        return rows_;
    }
    bool Ink(LONG x, LONG y)
    {
        const Bytes& rows = Rows();
        // Pixels off the sheet, or on a sheet that gave no rows, read as paper. A failed render
        // therefore shows up as missing ink and not as a read past the buffer.
        if (x < 0 || y < 0 || x >= 100 || y >= static_cast<LONG>(kSheetRows) || rows.empty()) return false;
        return Pixel(rows, kBytesPerRow, static_cast<DWORD>(x), static_cast<DWORD>(y));
    }
    // The ink of the page pixel (x, y), wherever the page lies on the sheet.
    bool PageInk(LONG x, LONG y) { return doc_.device->Turned ? Ink(y, kTurnLength - 1 - x) : Ink(x, y); }

private:
    Document doc_;
    SURFOBJ surface_{};
    Bytes rows_;
    bool ok_ = false;
};

// Page pixels the glyphs cover (each glyph's bitmap at its origin plus the
// bitmap's offset).
std::vector<std::vector<bool>> ExpectedInk(HandFont& font, const std::vector<Placed>& glyphs, LONG width,
                                           LONG height)
{
    // The result is indexed row first, ink[y][x].
    std::vector<std::vector<bool>> ink(static_cast<size_t>(height), std::vector<bool>(static_cast<size_t>(width)));
    for (const Placed& p : glyphs) {
        const fonts::Glyph& g = font.at(p.glyph);
        int32_t rowBytes = (g.width + 7) / 8;
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x) {
                // Glyph 0 placed at (5, 30) has its offset of (1, -20) added, so its bitmap's
                // top-left pixel lands at (6, 10).
                LONG px = p.x + g.origin.x + x, py = p.y + g.origin.y + y;
                // Pixels outside the page are skipped, which is the same cut the driver is
                // expected to make.
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                // Pixels are only ever set, so where glyphs overlap their ink joins and a later
                // glyph's paper erases nothing.
                if ((g.bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) ink[py][px] = true;
            }
    }
    return ink;
}

// Counts page pixels whose ink differs from the expectation in the box.
int Mismatches(TextSheet& sheet, const std::vector<std::vector<bool>>& expected, LONG width, LONG height,
               const std::string& name)
{
    // Counts both missing and stray ink over the whole box. The first four differences are
    // printed, but the full count is returned.
    int wrong = 0;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            if (sheet.PageInk(x, y) != expected[y][x] && ++wrong <= 4)
                ADD_FAILURE() << name << ": page pixel (" << x << ", " << y << ") should be "
                              << (expected[y][x] ? "ink" : "paper");
    return wrong;
}

// ---- glyph views ----------------------------------------------------------

// A GLYPHBITS record of `art`, with junk in the bits past the width.
std::vector<BYTE> GlyphBitsOf(const GlyphArt& art, BYTE junk)
{
    LONG h = static_cast<LONG>(art.rows.size()), w = static_cast<LONG>(art.rows[0].size());
    LONG rowBytes = (w + 7) / 8;
    // The record is the header up to aj, the packed rows and eight spare zero bytes.
    std::vector<BYTE> record(offsetof(GLYPHBITS, aj) + rowBytes * h + 8, 0);
    auto* gb = reinterpret_cast<GLYPHBITS*>(record.data());
    gb->ptlOrigin = {art.originX, art.originY};
    gb->sizlBitmap = {w, h};
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x)
            if (art.rows[y][x] == '#') gb->aj[y * rowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        // For a width of 10, 0xFF shifted right by 2 gives 0x3F, which fills the six unused bits
        // of the second byte. A width that is a multiple of 8 has no unused bits and is left
        // alone.
        if (w % 8) gb->aj[y * rowBytes + rowBytes - 1] |= static_cast<BYTE>(junk >> (w % 8));
    }
    return record;
}

GlyphArt Checker(LONG w, LONG h)
{
    GlyphArt art{0, 0, {}};
    for (LONG y = 0; y < h; ++y) {
        std::string row;
        // The pattern is uneven in both directions, so a mirrored or shifted copy differs, and the
        // last column is always ink so that a lost right edge shows. Row 0 at width 8 is
        // "#..#.#.#".
        for (LONG x = 0; x < w; ++x) row += ((x * 7 + y * 3) % 5 < 2 || x == w - 1) ? '#' : '.';
        art.rows.push_back(row);
    }
    return art;
}

TEST(GlyphView, ViewsHoldTheGlyphPlainOrTurnedBitForBit)
{
    struct Case {
        const char* name;
        GlyphArt art;
        bool turned;
        // The stride is the width rounded up to whole 4-byte words: 20 bits fit in 4 bytes, while
        // 33 and 40 bits need 8. The GLYPHBITS source is padded only to bytes.
        LONG width, height, stride;
    };
    const Case cases[] = {
        {"a plain 10 x 20 glyph keeps its size", kTallF, false, 10, 20, 4},
        {"a turned 10 x 20 glyph is 20 wide and 10 high", kTallF, true, 20, 10, 4},
        {"one pixel", Checker(1, 1), false, 1, 1, 4},
        {"one turned pixel", Checker(1, 1), true, 1, 1, 4},
        {"eight wide fills its byte", Checker(8, 3), false, 8, 3, 4},
        {"33 wide takes two words a row", Checker(33, 5), false, 33, 5, 8},
        {"33 wide turned is 5 wide and 33 high", Checker(33, 5), true, 5, 33, 4},
        {"40 high turned takes two words a row", Checker(5, 40), true, 40, 5, 8},
        {"a turned glyph of 9 rows fills a second byte", Checker(3, 9), true, 9, 3, 4},
    };
    for (const Case& c : cases) {
        Document doc(Engine::Missing);
        doc.device->Turned = c.turned ? 1 : 0;
        // The unused source bits are all set, so a conversion that copies whole bytes without
        // masking leaves ink past the glyph's width.
        std::vector<BYTE> record = GlyphBitsOf(c.art, 0xFF);
        const auto* gb = reinterpret_cast<const GLYPHBITS*>(record.data());
        BitmapView view{};
        BYTE* bits = GlyphBitsForBands(doc.device, gb, &view);
        ASSERT_NE(bits, nullptr) << c.name;
        EXPECT_EQ(view.Width, c.width) << c.name;
        EXPECT_EQ(view.Height, c.height) << c.name;
        EXPECT_EQ(view.Stride, c.stride) << c.name;
        EXPECT_EQ(view.Scan0, bits) << c.name;
        LONG w = gb->sizlBitmap.cx;
        int wrong = 0;
        // The columns run over the full stride, so the padding bits are compared as well and must
        // come out zero.
        for (LONG y = 0; y < view.Height; ++y)
            for (LONG x = 0; x < view.Stride * 8; ++x) {
                bool got = (bits[y * view.Stride + x / 8] >> (7 - x % 8)) & 1;
                // Plain: pixel (x, y); turned: row y is glyph column w - 1 - y.
                bool want = false;
                // On a turned 10 wide glyph, view row 0 is glyph column 9 read from top to bottom,
                // so view bit (19, 0) is the last pixel of the bottom row. The width test also
                // keeps the lookup inside the drawing.
                if (x < view.Width) want = c.turned ? c.art.rows[x][w - 1 - y] == '#' : c.art.rows[y][x] == '#';
                if (got != want && ++wrong <= 3)
                    ADD_FAILURE() << c.name << ": view bit (" << x << ", " << y << ") is " << got;
            }
        EXPECT_EQ(wrong, 0) << c.name;
        // The view's bits come from the device's heap and belong to the caller, who frees them
        // there.
        HeapFree(doc.device->Heap, 0, bits);
    }
}

TEST(GlyphView, AnEmptyGlyphOrNoDeviceGivesNoView)
{
    Document doc(Engine::Missing);
    // Just the width is zero here and the height is 5, so one empty side has to be enough for a
    // refusal.
    GLYPHBITS empty{{0, 0}, {0, 5}, {0}};
    BitmapView view{};
    EXPECT_EQ(GlyphBitsForBands(doc.device, &empty, &view), nullptr);
    EXPECT_EQ(GlyphBitsForBands(doc.device, nullptr, &view), nullptr);
    // This glyph is a usable one, so the null below can come only from the missing device.
    std::vector<BYTE> record = GlyphBitsOf(kMark, 0);
    EXPECT_EQ(GlyphBitsForBands(nullptr, reinterpret_cast<GLYPHBITS*>(record.data()), &view), nullptr);
}

// ---- ROP bytes and glyph mode -----------------------------------------------

TEST(TextRop, TheGlyphRopFollowsTheForegroundColour)
{
    struct Case {
        const char* name;
        ULONG color;
        BYTE rop;
    };
    // As ROP3 truth tables, with pattern F0, source CC and destination AA, 0x88 is source AND
    // destination, 0xBB is destination OR NOT source, and 0xB8 takes the pattern where the source
    // is 0 and keeps the destination where it is 1. Ink is source 0, so it turns black, white or
    // patterned. Only the exact values 0 and 0xFFFFFF get the first two.
    const Case cases[] = {
        {"black lets the ink through black", 0x000000, 0x88},
        {"white draws the ink white", 0xFFFFFF, 0xBB},
        {"green draws its pattern through the ink", 0x00FF00, 0xB8},
        {"a near black is a gray", 0x010101, 0xB8},
        {"a pattern brush has no solid colour", 0xFFFFFFFF, 0xB8},
    };
    for (const Case& c : cases) EXPECT_EQ(GlyphRopByte(c.color), c.rop) << c.name;
}

TEST(TextGlyphMode, OnlyFlaggedApplicationsGetTrueTypePaths)
{
    struct Case {
        const char* name;
        FLONG fontType;
        DWORD compat;
        bool device;
        ULONG mode;
    };
    // 0x84000 and 0x80000 differ just in bit 0x4000, and they give different modes. The path flag
    // is therefore tested as a bit among others, and so is the TrueType bit beside FO_SIM_BOLD.
    const Case cases[] = {
        {"TrueType with the path flag", FO_TYPE_TRUETYPE, COMPAT_TRUETYPE_AS_PATHS, true, FO_PATHS},
        {"TrueType among other flags", FO_TYPE_TRUETYPE | FO_SIM_BOLD, 0x84000, true, FO_PATHS},
        {"TrueType without the flag", FO_TYPE_TRUETYPE, 0x80000, true, FO_GLYPHBITS},
        {"a raster font with the flag", FO_TYPE_RASTER, COMPAT_TRUETYPE_AS_PATHS, true, FO_GLYPHBITS},
        {"an OpenType font with the flag", FO_TYPE_OPENTYPE, COMPAT_TRUETYPE_AS_PATHS, true, FO_GLYPHBITS},
        {"no device state", FO_TYPE_TRUETYPE, COMPAT_TRUETYPE_AS_PATHS, false, FO_GLYPHBITS},
    };
    for (const Case& c : cases) {
        Document doc(Engine::Missing);
        doc.device->CompatFlags = c.compat;
        FONTOBJ font{};
        font.flFontType = c.fontType;
        // A zeroed state stands for a pointer that is not a device the driver set up. It must give
        // the default mode and not be read as a device.
        DeviceState other{};
        DHPDEV dhpdev = reinterpret_cast<DHPDEV>(c.device ? doc.device : &other);
        EXPECT_EQ(DrvGetGlyphMode(dhpdev, &font), c.mode) << c.name;
    }
    EXPECT_EQ(DrvGetGlyphMode(nullptr, nullptr), static_cast<ULONG>(FO_GLYPHBITS));
}

// ---- DrvTextOut ------------------------------------------------------------

TEST(TextOut, BadArgumentsFailWithInvalidParameter)
{
    TextSheet sheet;
    ASSERT_TRUE(sheet.ready());
    // The font, string and brush are all usable, so each case below has exactly one bad argument
    // to fail on.
    HandFont font({kMark});
    engine::FontObject fo;
    fo.set(font, 600);
    engine::GlyphPosition at{0, {10, 10}};
    engine::StrObject so;
    so.set(fo, {&at, 1}, raster::Rect{0, 0, 20, 20});
    BRUSHOBJ black{0, nullptr, 0};
    DeviceState other{};
    SURFOBJ foreign{};
    // The pointer is not null but leads to a zeroed state, so a plain null check would not catch
    // this case.
    foreign.dhpdev = reinterpret_cast<DHPDEV>(&other);
    struct Case {
        const char* name;
        SURFOBJ* surface;
        STROBJ* string;
        FONTOBJ* font;
    };
    const Case cases[] = {
        {"no surface", nullptr, &so.so, &fo.fo},
        {"no string object", sheet.surface(), nullptr, &fo.fo},
        {"no font object", sheet.surface(), &so.so, nullptr},
        {"a surface without a device state", &foreign, &so.so, &fo.fo},
    };
    for (const Case& c : cases) {
        // The last error is cleared for each case, so the code checked below was set by this call
        // and not by the case before.
        SetLastError(0);
        EXPECT_FALSE(DrvTextOut(c.surface, c.string, c.font, nullptr, nullptr, nullptr, &black, nullptr, nullptr,
                                R2_COPYPEN))
            << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.name;
    }
}

TEST(TextOut, AGlyphWithNeitherBitsNorAPathFailsTheCall)
{
    TextSheet sheet;
    ASSERT_TRUE(sheet.ready());
    engine::FontObject empty;  // a font object of no font answers no glyph
    // The position carries no glyph data, so the driver has to ask the font object for it, and
    // that object has no font to answer from.
    GLYPHPOS at{5, nullptr, {10, 10}};
    STROBJ string{1, 0, 0, {0, 0, 20, 20}, &at, nullptr};
    BRUSHOBJ black{0, nullptr, 0};
    EXPECT_FALSE(DrvTextOut(sheet.surface(), &string, &empty.fo, nullptr, nullptr, nullptr, &black, nullptr, nullptr,
                            R2_COPYPEN));
}

TEST(TextOut, GlyphsLandWhereTheEnginePutThem)
{
    HandFont font({kTallF, kMark});
    // Glyph 0's bitmap starts 1 right of and 20 above its origin.
    struct Case {
        const char* name;
        std::vector<Placed> glyphs;
        FLONG accel;
        ULONG charInc;
        bool enumerate;
        std::vector<Placed> expected;  // where the ink must be
    };
    const std::vector<Placed> spaced{{0, 5, 30}, {1, 21, 30}, {0, 40, 33}, {0, 70, 90}};
    // With a fixed pitch the later positions are made wrong on purpose. From x = 5 and a step of
    // 14 the glyphs belong at 19 and 33, still on row 30. Reversed, 60 less 12 is 48. Vertical,
    // row 30 and a step of 25 give 55 and 80, with x unchanged.
    const Case cases[] = {
        {"the string's own positions", spaced, 0, 0, false, spaced},
        {"positions from the enumeration", spaced, 0, 0, true, spaced},
        {"equal bitmap sides do not make glyphs abut", spaced, SO_MAXEXT_EQUAL_BM_SIDE | SO_HORIZONTAL, 0, false,
         spaced},
        {"a fixed pitch places every glyph from the first",
         {{0, 5, 30}, {1, 0, 0}, {0, -50, 7}},
         SO_HORIZONTAL,
         14,
         false,
         {{0, 5, 30}, {1, 19, 30}, {0, 33, 30}}},
        {"a reversed fixed pitch runs leftward",
         {{0, 60, 30}, {0, 0, 0}},
         SO_HORIZONTAL | SO_REVERSED,
         12,
         false,
         {{0, 60, 30}, {0, 48, 30}}},
        {"a vertical fixed pitch runs downward",
         {{0, 20, 30}, {0, 0, 0}, {1, 0, 0}},
         SO_VERTICAL,
         25,
         false,
         {{0, 20, 30}, {0, 20, 55}, {1, 20, 80}}},
    };
    for (const Case& c : cases) {
        // Each case needs a new sheet, as ink would pile up on a shared one and its rows are
        // rendered only once.
        TextSheet sheet;
        ASSERT_TRUE(sheet.ready()) << c.name;
        TextSheet::Text text;
        text.glyphs = c.glyphs;
        text.accel = c.accel;
        text.charInc = c.charInc;
        text.enumerate = c.enumerate;
        ASSERT_TRUE(sheet.Draw(font, text)) << c.name;
        // The whole page is compared, so a glyph drawn at one of the false positions counts as an
        // error too.
        EXPECT_EQ(Mismatches(sheet, ExpectedInk(font, c.expected, 100, 250), 100, 250, c.name), 0) << c.name;
    }
}

TEST(TextOut, GlyphsAreCutAtThePageAndTheClip)
{
    HandFont font({kTallF});
    const RECTL clip{12, 0, 60, 25};
    struct Case {
        const char* name;
        Placed glyph;
        const RECTL* clip;
    };
    // The tall F covers columns x + 1 to x + 10 and rows y - 20 to y - 1. At x = -4 three columns
    // are lost, at y = 8 the top 12 rows, and at x = 95 just columns 96 to 99 remain. At y = 260
    // rows 240 to 249 remain. At y = 114 it covers rows 94 to 113 and so crosses from band 0 into
    // band 1.
    const Case cases[] = {
        {"partly left of the page: the left part is dropped", {0, -4, 40}, nullptr},
        {"partly above the page", {0, 20, 8}, nullptr},
        {"partly right of the page", {0, 95, 40}, nullptr},
        {"past the page's bottom", {0, 50, 260}, nullptr},
        {"wholly left of the page", {0, -30, 40}, nullptr},
        {"across two bands", {0, 30, 114}, nullptr},
        {"across the clip's left and bottom", {0, 8, 32}, &clip},
        {"outside the clip", {0, 70, 40}, &clip},
    };
    for (const Case& c : cases) {
        TextSheet sheet;
        ASSERT_TRUE(sheet.ready()) << c.name;
        TextSheet::Text text;
        text.glyphs = {c.glyph};
        text.clipRect = c.clip;
        // The call must succeed even when nothing of the glyph is visible, as in the cases wholly
        // left of the page and outside the clip.
        ASSERT_TRUE(sheet.Draw(font, text)) << c.name;
        auto expected = ExpectedInk(font, text.glyphs, 100, 250);
        // ExpectedInk has already cut at the page; this removes what the clip hides, with right
        // and bottom exclusive. The glyph at (8, 32) keeps columns 12 to 18 and rows 12 to 24.
        if (c.clip)
            for (LONG y = 0; y < 250; ++y)
                for (LONG x = 0; x < 100; ++x)
                    if (x < c.clip->left || x >= c.clip->right || y < c.clip->top || y >= c.clip->bottom)
                        expected[y][x] = false;
        EXPECT_EQ(Mismatches(sheet, expected, 100, 250, c.name), 0) << c.name;
    }
}

TEST(TextOut, ATurnedPageRotatedBackEqualsTheUprightOne)
{
    HandFont font({kTallF, kMark});
    const RECTL clip{3, 5, 90, 95};
    // Some glyphs hang over an edge on purpose: the one at x = -3 loses its left columns and the
    // one at y = 8 its top rows. The turn is thus checked together with the cut at the page.
    const std::vector<Placed> glyphs{{0, 2, 25}, {1, 20, 25}, {0, 36, 60}, {0, -3, 99}, {0, 88, 8}, {1, 97, 70}};
    struct Case {
        const char* name;
        const RECTL* clip;
    };
    const Case cases[] = {{"without a clip", nullptr}, {"with a clip rectangle", &clip}};
    for (const Case& c : cases) {
        TextSheet upright(false), turned(true);
        ASSERT_TRUE(upright.ready() && turned.ready()) << c.name;
        TextSheet::Text text;
        text.glyphs = glyphs;
        text.clipRect = c.clip;
        ASSERT_TRUE(upright.Draw(font, text)) << c.name;
        ASSERT_TRUE(turned.Draw(font, text)) << c.name;
        // The ink is counted as well, because two blank sheets would agree in every pixel.
        int wrong = 0, ink = 0;
        // The page area both sheets hold.
        for (LONG y = 0; y < 100; ++y)
            for (LONG x = 0; x < 100; ++x) {
                // Both calls take page coordinates. For the turned sheet PageInk reads sheet pixel
                // (y, kTurnLength - 1 - x), which undoes the turn.
                bool a = upright.PageInk(x, y), b = turned.PageInk(x, y);
                ink += a;
                if (a != b && ++wrong <= 4)
                    ADD_FAILURE() << c.name << ": page pixel (" << x << ", " << y << ") upright " << a << ", turned "
                                  << b;
            }
        EXPECT_EQ(wrong, 0) << c.name;
        EXPECT_GT(ink, 100) << c.name << ": the glyphs were drawn";
    }
}

TEST(TextOut, TheTextColourDecidesWhatTheInkDoes)
{
    HandFont font({kTallF});
    // The glyph placed at (10, 30) covers columns 11 to 20 and rows 10 to 29, well inside this
    // rectangle, so paper on all its sides is checked against black.
    const RECTL under{0, 0, 100, 60};
    struct Case {
        const char* name;
        ULONG color;
        DWORD compat;
        bool onBlack;
        // Under the black-text flag the driver writes 0 into the caller's brush, while in the
        // other cases the colour has to stay as it was.
        ULONG colorAfter;
        char ink;  // 'b'lack, 'w'hite, 'p'attern of the brush
    };
    const Case cases[] = {
        {"black text", 0x000000, 0, false, 0x000000, 'b'},
        {"white text on black", 0xFFFFFF, 0, true, 0xFFFFFF, 'w'},
        {"red text under the black-text flag", 0x0000FF, COMPAT_BLACK_TEXT, false, 0, 'b'},
        {"green text under the black-text flag", 0x00FF00, COMPAT_BLACK_TEXT, false, 0, 'b'},
        {"green text on black shows its pattern", 0x00FF00, 0, true, 0x00FF00, 'p'},
    };
    for (const Case& c : cases) {
        TextSheet sheet(false, c.compat);
        ASSERT_TRUE(sheet.ready()) << c.name;
        if (c.onBlack) sheet.Black(under);
        BRUSHOBJ fore{c.color, nullptr, 0};
        TextSheet::Text text;
        text.glyphs = {{0, 10, 30}};
        ASSERT_TRUE(sheet.Draw(font, text, &fore)) << c.name;
        EXPECT_EQ(fore.iSolidColor, c.colorAfter) << c.name;
        if (c.ink == 'p') {
            // The same brush as a rectangle 32 dots to the right: the
            // pattern repeats from the sheet's origin.
            RECTL box{43, 0, 75, 60};
            // The reference box starts at column 43, the glyph's first column 11 plus 32. It has
            // to be drawn before the first call of Ink, which renders the sheet for good.
            ASSERT_TRUE(FillAndFrameRectangle(sheet.device(), &box, nullptr, RECT_FILL, nullptr, &fore, 0xF0F0));
        }
        auto expected = ExpectedInk(font, text.glyphs, 100, 60);
        int wrong = 0;
        for (LONG y = 0; y < 60; ++y)
            for (LONG x = 0; x < 40; ++x) {
                // Away from the ink a pixel must keep what was there before, black or paper. The
                // columns stop at 40 so that the reference box from column 43 on is not taken for
                // stray ink.
                bool want = c.onBlack;
                if (expected[y][x]) want = c.ink == 'b' ? true : c.ink == 'w' ? false : sheet.Ink(x + 32, y);
                if (sheet.Ink(x, y) != want && ++wrong <= 4)
                    ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") should be " << want;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(TextOut, TheOpaqueBackgroundGoesUnderTheGlyphs)
{
    HandFont font({kTallF});
    // The rectangle reaches beyond the glyph on every side, so the background is visible all
    // around the ink.
    const RECTL opaque{5, 5, 40, 45};
    const RECTL clip{0, 0, 30, 100};
    struct Case {
        const char* name;
        ULONG background;
        const RECTL* clip;
    };
    const Case cases[] = {
        {"a black background with white text", 0x000000, nullptr},
        {"a clipped black background", 0x000000, &clip},
    };
    for (const Case& c : cases) {
        TextSheet sheet;
        ASSERT_TRUE(sheet.ready()) << c.name;
        TextSheet::Text text;
        text.glyphs = {{0, 10, 30}};
        text.color = 0xFFFFFF;
        text.opaque = &opaque;
        text.opaqueColor = c.background;
        text.clipRect = c.clip;
        ASSERT_TRUE(sheet.Draw(font, text)) << c.name;
        auto glyph = ExpectedInk(font, text.glyphs, 100, 100);
        int wrong = 0;
        for (LONG y = 0; y < 100; ++y)
            for (LONG x = 0; x < 100; ++x) {
                bool inside = x >= opaque.left && x < opaque.right && y >= opaque.top && y < opaque.bottom;
                // Testing the columns is enough, because the clip's rows 0 to 99 take in all of
                // the opaque rectangle's. With the clip, columns 5 to 29 stay black.
                if (c.clip) inside = inside && x >= c.clip->left && x < c.clip->right;
                // White ink has to show as holes in the black. If the background were drawn after
                // the glyphs, it would cover them and the holes would be missing.
                bool want = inside && !glyph[y][x];
                if (sheet.Ink(x, y) != want && ++wrong <= 4)
                    ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") should be " << want;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(TextOut, ExtraRectanglesRunToTheFirstAllZeroEntry)
{
    HandFont font({kMark});
    struct Case {
        const char* name;
        std::vector<RECTL> list;
        std::vector<RECTL> drawn;
    };
    const RECTL zero{0, 0, 0, 0};
    // An entry ends the list only when all four of its sides are zero. What follows it must leave
    // no ink, which the first and third cases check with a rectangle behind the end.
    const Case cases[] = {
        {"a list that starts with its end", {zero, {10, 10, 50, 12}}, {}},
        {"two lines and the end", {{10, 10, 50, 12}, {10, 20, 60, 21}, zero}, {{10, 10, 50, 12}, {10, 20, 60, 21}}},
        {"nothing after the end", {{10, 40, 30, 42}, zero, {10, 50, 30, 52}}, {{10, 40, 30, 42}}},
        {"an entry with only a zero corner is a line", {{0, 0, 20, 3}, zero}, {{0, 0, 20, 3}}},
    };
    for (const Case& c : cases) {
        TextSheet sheet;
        ASSERT_TRUE(sheet.ready()) << c.name;
        // The call takes a pointer to rectangles it could write to, so each case hands over a copy
        // of its constant list.
        std::vector<RECTL> list = c.list;
        TextSheet::Text text;
        // The mark lands on rows 196 to 199, below the 100 rows compared here, so the ink found
        // can come only from the extra rectangles.
        text.glyphs = {{0, 80, 200}};
        text.extras = list.data();
        ASSERT_TRUE(sheet.Draw(font, text)) << c.name;
        int wrong = 0;
        for (LONG y = 0; y < 100; ++y)
            for (LONG x = 0; x < 100; ++x) {
                bool want = false;
                // The expected ink is the union of the listed rectangles, right and bottom
                // exclusive, so {10, 20, 60, 21} is a line one dot high.
                for (const RECTL& r : c.drawn) want |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                if (sheet.Ink(x, y) != want && ++wrong <= 4)
                    ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") should be " << want;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

}  // namespace
