// Playing metafiles into memory contexts: each record must draw what the
// direct call with its parameters in the right order draws, and a play must
// leave the context as it found it.
#include "wmf_builder.h"

#include "gdi/metafile/metafile_handles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace {

using vnx2::test::packed_dib;
using vnx2::test::WmfBuilder;

// Builds small metafiles with WmfBuilder, loads them through SetMetaFileBitsEx and plays them onto
// 80 by 60 pixel canvases whose bits the tests read directly. Drawing is judged by comparing a
// played canvas with one drawn by plain GDI calls, or by counting the pixels that are no longer
// white. The later tests go below PlayMetaFile: one drives EnumMetaFile with a callback that plays
// the records itself, another passes hand-made records to PlayMetaFileRecord with a one-slot
// object table. A test that runs to its end deletes the metafiles it loaded, while a Canvas
// releases its own context and bitmap.
constexpr int kWidth = 80, kHeight = 60;

// A 32-bit top-down DIB section in a memory context, white to start with.
class Canvas {
public:
    Canvas()
    {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = kWidth;
        // The negative height puts the top row first in memory, so pixel (x, y) is element y *
        // kWidth + x of the bits.
        bi.bmiHeader.biHeight = -kHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        // Rows of 32-bit pixels need no padding, so the bitmap is exactly 80 * 60 * 4 = 19200
        // bytes and one fill turns all of it white.
        std::memset(bits_, 0xFF, size_t(kWidth) * kHeight * 4);
    }
    ~Canvas()
    {
        // The bitmap has to leave the context before it is deleted, because GDI does not delete a
        // bitmap that is still selected. Putting the old one back first makes the two deletions
        // work.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    std::vector<uint32_t> pixels() const
    {
        auto p = static_cast<const uint32_t*>(bits_);
        std::vector<uint32_t> out(p, p + size_t(kWidth) * kHeight);
        // The top byte of a 32-bit pixel carries no colour. It starts as 0xFF here and drawing may
        // write something else there, so it is cleared to let untouched white equal painted white.
        for (auto& v : out)
            v &= 0xFFFFFF;
        return out;
    }
    // Counts the pixels that differ from white. White drawn on the white canvas adds nothing, so
    // zero means no visible change and not that no call was made.
    size_t ink() const
    {
        size_t n = 0;
        for (uint32_t v : pixels())
            n += v != 0xFFFFFF;
        return n;
    }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

// The handle is null when the bits are refused, so callers check it before playing. They own the
// metafile and release it with DeleteMetaFile.
HMETAFILE load(const std::vector<uint8_t>& bits)
{
    return SetMetaFileBitsEx(UINT(bits.size()), bits.data());
}

// The 16-bit font record of a height and face.
std::vector<uint16_t> font_words(int16_t height, const char* face, uint8_t charset = ANSI_CHARSET)
{
    // The 18 bytes are the fixed part that stands before the face name. Width, escapement,
    // orientation and the style flags stay zero, matching the zeroed LOGFONTW in direct_font, so
    // that both sides ask for the same font.
    std::vector<uint8_t> b(18, 0);
    std::memcpy(b.data(), &height, 2);
    b[8] = 0x90, b[9] = 0x01;  // weight 400
    b[13] = charset;
    // The terminating NUL goes in with the name: "Arial" adds 6 bytes, which makes a record of 24
    // bytes or 12 words.
    b.insert(b.end(), face, face + std::strlen(face) + 1);
    return WmfBuilder::byte_words(b);
}

HFONT direct_font(int height, const char16_t* face, BYTE charset = ANSI_CHARSET)
{
    LOGFONTW lf{};
    // Height, weight and character set must match what font_words writes, or a text comparison
    // would fail on the font and not on the record under test.
    lf.lfHeight = height;
    lf.lfWeight = 400;
    lf.lfCharSet = charset;
    // Only the characters are copied; the terminator comes from the zeroed structure. The face
    // therefore has to be shorter than the LF_FACESIZE array.
    std::char_traits<char16_t>::copy(lf.lfFaceName, face, std::char_traits<char16_t>::length(face));
    return CreateFontIndirectW(&lf);
}

TEST(WmfPlayer, EachRecordDrawsWhatTheDirectCallDraws)
{
    auto red_pen = [](HDC dc) { return SelectObject(dc, CreatePen(PS_SOLID, 3, RGB(255, 0, 0))); };
    auto blue_brush = [](HDC dc) { return SelectObject(dc, CreateSolidBrush(RGB(0, 0, 255))); };
    // Metafile records creating the same objects into slots 0 and 1.
    auto objects = [](WmfBuilder& b) {
        // A colour takes two words, low word first: 0x00FF, 0x0000 is 0x000000FF, or RGB(255, 0,
        // 0), and 0x0000, 0x00FF is 0x00FF0000, or RGB(0, 0, 255). A new object takes a free slot,
        // so the pen lands in 0 and the brush in 1, which the two select records rely on.
        b.record(META_CREATEPENINDIRECT, {PS_SOLID, 3, 0, 0x00FF, 0x0000})
            .record(META_SELECTOBJECT, {0})
            .record(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x0000, 0x00FF, 0})
            .record(META_SELECTOBJECT, {1});
    };
    // Pixels are stored blue, green, red. Two of them take 6 bytes and are padded to 8, so the 16
    // bytes are two rows: red and green, then blue and black. Four different colours make a
    // flipped or mirrored image show up in the comparison.
    auto dib = packed_dib(2, 2, 24, {}, {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0});
    // The raster operation comes low word first, 0x00CC0020 for SRCCOPY. Then follow source height
    // and width, source y and x, destination height 20 and width 30, and destination y 5 and x 7.
    // The bitmap is appended behind these ten words.
    std::vector<uint16_t> stretch{0x0020, 0x00CC, 2, 2, 0, 0, 20, 30, 5, 7};
    auto dib_words = WmfBuilder::byte_words(dib);
    stretch.insert(stretch.end(), dib_words.begin(), dib_words.end());
    auto cyrillic = WmfBuilder::string_words("\xcf\xf0\xe8\xe2\xe5\xf2");  // "Привет" in code page 1251

    // The two functions must describe the same picture. Sizes and coordinates are mostly chosen
    // unequal, so that a player which swaps x with y or width with height draws something else and
    // fails.
    struct Case {
        const char* behaviour;
        std::function<void(WmfBuilder&)> records;
        std::function<void(HDC)> direct;
    };
    Case cases[] = {
        {"META_RECTANGLE is bottom, right, top, left",
         [&](WmfBuilder& b) { objects(b); b.record(META_RECTANGLE, {40, 50, 10, 5}); },
         [&](HDC dc) { red_pen(dc); blue_brush(dc); Rectangle(dc, 5, 10, 50, 40); }},
        {"META_ELLIPSE is bottom, right, top, left",
         [&](WmfBuilder& b) { objects(b); b.record(META_ELLIPSE, {50, 70, 4, 8}); },
         [&](HDC dc) { red_pen(dc); blue_brush(dc); Ellipse(dc, 8, 4, 70, 50); }},
        {"META_MOVETO and META_LINETO are y, x",
         [&](WmfBuilder& b) { objects(b); b.record(META_MOVETO, {5, 3}).record(META_LINETO, {40, 70}); },
         [&](HDC dc) { red_pen(dc); MoveToEx(dc, 3, 5, nullptr); LineTo(dc, 70, 40); }},
        {"META_ROUNDRECT is height, width, then the rectangle reversed",
         [&](WmfBuilder& b) { objects(b); b.record(META_ROUNDRECT, {12, 20, 50, 70, 6, 4}); },
         [&](HDC dc) { red_pen(dc); blue_brush(dc); RoundRect(dc, 4, 6, 70, 50, 20, 12); }},
        {"META_ARC is end, start, then the rectangle, each reversed",
         [&](WmfBuilder& b) { objects(b); b.record(META_ARC, {50, 10, 5, 70, 55, 75, 5, 5}); },
         [&](HDC dc) { red_pen(dc); Arc(dc, 5, 5, 75, 55, 70, 5, 10, 50); }},
        {"META_PIE has the order of META_ARC",
         [&](WmfBuilder& b) { objects(b); b.record(META_PIE, {50, 10, 5, 70, 55, 75, 5, 5}); },
         [&](HDC dc) { red_pen(dc); blue_brush(dc); Pie(dc, 5, 5, 75, 55, 70, 5, 10, 50); }},
        {"META_CHORD has the order of META_ARC",
         [&](WmfBuilder& b) { objects(b); b.record(META_CHORD, {50, 10, 5, 70, 55, 75, 5, 5}); },
         [&](HDC dc) { red_pen(dc); blue_brush(dc); Chord(dc, 5, 5, 75, 55, 70, 5, 10, 50); }},
        {"META_POLYGON is a count then x, y pairs",
         [&](WmfBuilder& b) { objects(b); b.record(META_POLYGON, {3, 5, 5, 70, 10, 30, 55}); },
         [&](HDC dc) { red_pen(dc); blue_brush(dc); POINT p[] = {{5, 5}, {70, 10}, {30, 55}}; Polygon(dc, p, 3); }},
        {"META_POLYPOLYGON is counts then all points",
         [&](WmfBuilder& b) { objects(b); b.record(META_POLYPOLYGON, {2, 3, 3, 5, 5, 30, 5, 5, 30, 40, 40, 75, 40, 40, 55}); },
         [&](HDC dc) {
             // The six points are one flat array that the counts split into two triangles, the
             // first three points and the last three.
             red_pen(dc); blue_brush(dc);
             POINT p[] = {{5, 5}, {30, 5}, {5, 30}, {40, 40}, {75, 40}, {40, 55}};
             INT n[] = {3, 3};
             PolyPolygon(dc, p, n, 2);
         }},
        {"META_PATBLT is the ROP, height, width, y, x",
         [&](WmfBuilder& b) { objects(b); b.record(META_PATBLT, {0x0021, 0x00F0, 20, 30, 10, 15}); },
         [&](HDC dc) { red_pen(dc); blue_brush(dc); PatBlt(dc, 15, 10, 30, 20, PATCOPY); }},
        {"META_SETPIXEL is the colour, y, x",
         [&](WmfBuilder& b) { b.record(META_SETPIXEL, {0x00FF, 0x0000, 7, 9}); },
         [&](HDC dc) { SetPixel(dc, 9, 7, RGB(255, 0, 0)); }},
        {"window origin and extent are y, x",
         [&](WmfBuilder& b) {
             objects(b);
             // The mapping mode comes first because the extents are ignored in fixed modes such as
             // MM_TEXT. With it, logical x 250 becomes (250 - 200) * 80 / 400 = 10 and y 150
             // becomes (150 - 100) * 60 / 300 = 10; the far corner 500, 350 lands on 60, 50.
             // Swapped origins or extents would move the rectangle.
             b.record(META_SETMAPMODE, {MM_ANISOTROPIC})
                 .record(META_SETWINDOWORG, {100, 200})
                 .record(META_SETWINDOWEXT, {300, 400})
                 .record(META_SETVIEWPORTEXT, {60, 80})
                 .record(META_RECTANGLE, {350, 500, 150, 250});
         },
         [&](HDC dc) {
             red_pen(dc); blue_brush(dc);
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowOrgEx(dc, 200, 100, nullptr);
             SetWindowExtEx(dc, 400, 300, nullptr);
             SetViewportExtEx(dc, 80, 60, nullptr);
             Rectangle(dc, 250, 150, 500, 350);
         }},
        {"META_INTERSECTCLIPRECT is bottom, right, top, left",
         [&](WmfBuilder& b) { objects(b); b.record(META_INTERSECTCLIPRECT, {30, 40, 10, 20}).record(META_PATBLT, {0x0021, 0x00F0, 60, 80, 0, 0}); },
         [&](HDC dc) { red_pen(dc); blue_brush(dc); IntersectClipRect(dc, 20, 10, 40, 30); PatBlt(dc, 0, 0, 80, 60, PATCOPY); }},
        {"META_TEXTOUT is the length, the string, y, x",
         [&](WmfBuilder& b) {
             auto words = WmfBuilder::string_words("Hi!");
             b.record(META_CREATEFONTINDIRECT, font_words(-20, "Arial")).record(META_SELECTOBJECT, {0});
             // The length counts characters, not words: three bytes of text occupy two words, and
             // y and x follow after the padding.
             std::vector<uint16_t> t{3};
             t.insert(t.end(), words.begin(), words.end());
             t.push_back(30);
             t.push_back(6);
             b.record(META_TEXTOUT, t);
         },
         [&](HDC dc) { SelectObject(dc, direct_font(-20, u"Arial")); TextOutW(dc, 6, 30, u"Hi!", 3); }},
        {"8-bit text of a Russian font is code page 1251",
         [&](WmfBuilder& b) {
             b.record(META_CREATEFONTINDIRECT, font_words(-16, "Arial", RUSSIAN_CHARSET)).record(META_SELECTOBJECT, {0});
             std::vector<uint16_t> t{6};
             t.insert(t.end(), cyrillic.begin(), cyrillic.end());
             t.push_back(20);
             t.push_back(2);
             b.record(META_TEXTOUT, t);
         },
         [&](HDC dc) { SelectObject(dc, direct_font(-16, u"Arial", RUSSIAN_CHARSET)); TextOutW(dc, 2, 20, u"Привет", 6); }},
        {"META_EXTTEXTOUT is y, x, length, options, rectangle, string, spacing",
         [&](WmfBuilder& b) {
             b.record(META_CREATEFONTINDIRECT, font_words(-16, "Arial")).record(META_SELECTOBJECT, {0});
             b.record(META_SETBKCOLOR, {0xFF00, 0x0000});
             // The words are y 25, x 4, two characters, the option, then the rectangle in the
             // order left, top, right, bottom. 0x4241 holds "AB" with the first character in the
             // low byte, and the last two words are the advance of each character. The rectangle
             // is present because ETO_OPAQUE is set.
             b.record(META_EXTTEXTOUT, {25, 4, 2, ETO_OPAQUE, 2, 8, 60, 30, 0x4241, 20, 20});
         },
         [&](HDC dc) {
             SelectObject(dc, direct_font(-16, u"Arial"));
             SetBkColor(dc, RGB(0, 255, 0));
             RECT r{2, 8, 60, 30};
             INT dx[] = {20, 20};
             ExtTextOutW(dc, 4, 25, ETO_OPAQUE, &r, u"AB", 2, dx);
         }},
        {"a hatch brush record is style, colour, hatch",
         [&](WmfBuilder& b) { b.record(META_CREATEBRUSHINDIRECT, {BS_HATCHED, 0x8000, 0x0000, HS_DIAGCROSS}).record(META_SELECTOBJECT, {0}).record(META_PATBLT, {0x0021, 0x00F0, 40, 60, 5, 5}); },
         [&](HDC dc) { SelectObject(dc, CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0x80, 0))); PatBlt(dc, 5, 5, 60, 40, PATCOPY); }},
        {"META_DIBSTRETCHBLT stretches its bitmap to the destination",
         [&](WmfBuilder& b) { b.record(META_DIBSTRETCHBLT, stretch); },
         [&](HDC dc) {
             // The pixels start 40 bytes in, right behind the BITMAPINFOHEADER, as a 24-bit bitmap
             // without colours has no table between them.
             StretchDIBits(dc, 7, 5, 30, 20, 0, 0, 2, 2, dib.data() + 40, reinterpret_cast<const BITMAPINFO*>(dib.data()),
                           DIB_RGB_COLORS, SRCCOPY);
         }},
        {"a region record fills the rectangles of its scans",
         [&](WmfBuilder& b) {
             b.record(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x0000, 0x00FF, 0});
             // After eleven words of header, with two scans and the bounds 5, 5, 40, 30, each scan
             // gives its count of x values, top, bottom, the left and right pairs, and the count
             // again. The first is 5 to 40 across and 5 to 20 down, the second 10 to 25 across and
             // 20 to 30 down.
             b.record(META_CREATEREGION, {0, 6, 0, 0, 0, 2, 2, 5, 5, 40, 30, 2, 5, 20, 5, 40, 2, 2, 20, 30, 10, 25, 2});
             // The region index comes first and the brush index second. The brush was created
             // first and holds slot 0, so the region is in slot 1.
             b.record(META_FILLREGION, {1, 0});
         },
         [&](HDC dc) {
             HRGN a = CreateRectRgn(5, 5, 40, 20), c = CreateRectRgn(10, 20, 25, 30);
             CombineRgn(a, a, c, RGN_OR);
             HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
             FillRgn(dc, a, brush);
         }},
    };
    for (const Case& c : cases) {
        // Two slots are enough for the largest case, which holds a pen and a brush, or a brush and
        // a region, at once.
        WmfBuilder b(2);
        c.records(b);
        HMETAFILE mf = load(b.build());
        ASSERT_NE(mf, nullptr) << c.behaviour;
        Canvas played, direct;
        EXPECT_TRUE(PlayMetaFile(played.dc(), mf)) << c.behaviour;
        // The direct calls change the context freely, so saving and restoring around them drops
        // their objects, clipping and mapping before the canvas is read and destroyed.
        int saved = SaveDC(direct.dc());
        c.direct(direct.dc());
        RestoreDC(direct.dc(), saved);
        // Two blank canvases would compare equal, so the direct side has to leave ink before the
        // comparison proves anything.
        EXPECT_GT(direct.ink(), 0u) << c.behaviour << ": the direct call drew nothing";
        EXPECT_EQ(played.pixels(), direct.pixels()) << c.behaviour;
        DeleteMetaFile(mf);
    }
}

TEST(WmfPlayer, PlayingLeavesTheContextAsItWas)
{
    WmfBuilder b(3);
    // The records change colour, modes, mapping, pen and clipping without undoing them. 0xFFFF is
    // -1, the latest saved state: the first restore pairs with the save record, and the second
    // must not reach a state saved outside the metafile.
    b.record(META_SETTEXTCOLOR, {0x00FF, 0})
        .record(META_SETBKMODE, {TRANSPARENT})
        .record(META_SETMAPMODE, {MM_ANISOTROPIC})
        .record(META_SETWINDOWEXT, {10, 10})
        .record(META_CREATEPENINDIRECT, {PS_SOLID, 1, 0, 0, 0})
        .record(META_SELECTOBJECT, {0})
        .record(META_SAVEDC, {})
        .record(META_RESTOREDC, {0xFFFF})
        .record(META_RESTOREDC, {0xFFFF})  // one more than the metafile saved: not applied
        .record(META_INTERSECTCLIPRECT, {5, 5, 0, 0});
    HMETAFILE mf = load(b.build());
    ASSERT_NE(mf, nullptr);
    Canvas canvas;
    HDC dc = canvas.dc();
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    RECT clip_before{};
    GetClipBox(dc, &clip_before);
    ASSERT_TRUE(PlayMetaFile(dc, mf));
    RECT clip_after{};
    GetClipBox(dc, &clip_after);
    // The colour and the two modes are compared with the defaults of a new context, the pen and
    // the clip box with values read before the play. SaveDC returns the new level, so 1 means
    // nothing was left saved. It stands last because it changes the context itself, and the
    // entries are evaluated in order.
    struct Check {
        const char* behaviour;
        long long before, after;
    } checks[] = {
        {"text colour", long(RGB(0, 0, 0)), long(GetTextColor(dc))},
        {"background mode", OPAQUE, GetBkMode(dc)},
        {"mapping mode", MM_TEXT, GetMapMode(dc)},
        {"selected pen", reinterpret_cast<long long>(pen), reinterpret_cast<long long>(GetCurrentObject(dc, OBJ_PEN))},
        {"clip box right", clip_before.right, clip_after.right},
        {"clip box bottom", clip_before.bottom, clip_after.bottom},
        {"save level", 0, SaveDC(dc) - 1},
    };
    for (const Check& c : checks)
        EXPECT_EQ(c.before, c.after) << c.behaviour << " is restored";
    DeleteMetaFile(mf);
}

TEST(WmfPlayer, EverySamplePlaysAndDrawsIntoItsFrame)
{
    namespace fs = std::filesystem;
    int played = 0;
    for (auto& entry : fs::directory_iterator(fs::path(VNX2_SOURCE_DIR) / "samples")) {
        if (entry.path().extension() != ".wmf")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        HMETAFILE mf = SetMetaFileBitsEx(UINT(data.size()), data.data());
        ASSERT_NE(mf, nullptr) << entry.path();
        // The frame is only in the placeable header, which no GDI call returns, so it is taken
        // from the parsed metafile behind the handle.
        auto stored = vnx2::gdi::wmf::metafile_from_handle(mf);
        ASSERT_TRUE(stored && stored->parsed.placeable) << entry.path();
        const auto& frame = *stored->parsed.placeable;
        // As a program shows a placeable file: its frame onto the whole bitmap.
        Canvas canvas;
        HDC dc = canvas.dc();
        // The mode must be anisotropic before the extents are set, so that the frame can be scaled
        // separately in x and y to fill the canvas whatever its proportions.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, frame.left, frame.top, nullptr);
        SetWindowExtEx(dc, frame.right - frame.left, frame.bottom - frame.top, nullptr);
        SetViewportExtEx(dc, kWidth, kHeight, nullptr);
        EXPECT_TRUE(PlayMetaFile(dc, mf)) << entry.path();
        // The limit is 80 * 60 / 50 = 96 pixels, or two percent of the canvas.
        EXPECT_GT(canvas.ink(), size_t(kWidth * kHeight / 50)) << entry.path() << ": too little drawn";
        auto pixels = canvas.pixels();
        std::set<uint32_t> colours(pixels.begin(), pixels.end());
        EXPECT_GE(colours.size(), 3u) << entry.path() << ": a page of one or two colours";
        EXPECT_TRUE(DeleteMetaFile(mf));
        ++played;
    }
    // Without this count the test would pass with no samples found, since the loop body would not
    // run.
    EXPECT_GE(played, 3);
}

// What the callback gathers over one enumeration, passed through its LPARAM. A negative stop_after
// lets the enumeration run to its end; otherwise it is the number of records after which the
// callback stops it.
struct Seen {
    std::vector<WORD> functions;
    std::vector<HGDIOBJ> created;
    int stop_after = -1;
};

// Notes the record, plays it, then looks through the table for handles not seen before. Each
// handle is kept once though the table is scanned after every record, and it stays in the list
// after its slot is emptied. Returning zero ends the enumeration: with stop_after 2 the second
// call compares 2 < 2 and stops.
int CALLBACK record_and_play(HDC dc, HANDLETABLE* table, METARECORD* record, int objects, LPARAM param)
{
    auto* seen = reinterpret_cast<Seen*>(param);
    seen->functions.push_back(record->rdFunction);
    // EnumMetaFile only hands records over; nothing is drawn or created unless the callback plays
    // them.
    PlayMetaFileRecord(dc, table, record, UINT(objects));
    for (int i = 0; i < objects; ++i)
        if (table->objectHandle[i] &&
            std::find(seen->created.begin(), seen->created.end(), table->objectHandle[i]) == seen->created.end())
            seen->created.push_back(table->objectHandle[i]);
    return seen->stop_after < 0 || int(seen->functions.size()) < seen->stop_after;
}

TEST(WmfPlayer, EnumerationGivesEachRecordAndTheObjectTable)
{
    WmfBuilder b(2);
    b.record(META_CREATEPENINDIRECT, {PS_SOLID, 1, 0, 0, 0})
        .record(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0, 0, 0})
        .record(META_SELECTOBJECT, {1})
        .record(META_RECTANGLE, {20, 20, 0, 0})
        .record(META_DELETEOBJECT, {0});
    HMETAFILE mf = load(b.build());
    ASSERT_NE(mf, nullptr);
    Canvas canvas;
    Seen all;
    EXPECT_TRUE(EnumMetaFile(canvas.dc(), mf, record_and_play, LPARAM(&all)));
    // Five calls for five records: the META_EOF that closes the metafile is not passed to the
    // callback.
    EXPECT_EQ(all.functions, (std::vector<WORD>{META_CREATEPENINDIRECT, META_CREATEBRUSHINDIRECT, META_SELECTOBJECT,
                                                 META_RECTANGLE, META_DELETEOBJECT}));
    ASSERT_EQ(all.created.size(), 2u);
    EXPECT_GT(canvas.ink(), 0u);
    // The objects the records created are gone once the enumeration ends.
    for (HGDIOBJ h : all.created)
        EXPECT_EQ(GetObjectType(h), 0u);

    Seen some;
    some.stop_after = 2;
    // EnumMetaFile returns what the last callback returned, so stopping early reads as FALSE.
    EXPECT_FALSE(EnumMetaFile(canvas.dc(), mf, record_and_play, LPARAM(&some)));
    EXPECT_EQ(some.functions.size(), 2u);
    DeleteMetaFile(mf);
}

TEST(WmfPlayer, PlayMetaFileRecordChecksTheRecord)
{
    Canvas canvas;
    // HANDLETABLE is an array of handles, so this one element serves as a table with a single
    // slot, empty at first.
    HGDIOBJ slots[1] = {};
    auto* table = reinterpret_cast<HANDLETABLE*>(slots);
    struct Case {
        const char* behaviour;
        std::vector<WORD> record;  // size (two words), function, parameters
        UINT objects;
        BOOL result;
    } cases[] = {
        {"a well-formed rectangle plays", {7, 0, META_RECTANGLE, 20, 20, 0, 0}, 1, TRUE},
        {"a record size under 3 words fails", {2, 0, META_RECTANGLE, 20, 20, 0, 0}, 1, FALSE},
        {"too few parameters fail", {5, 0, META_RECTANGLE, 20, 20}, 1, FALSE},
        {"an index beyond the table fails", {4, 0, META_SELECTOBJECT, 1}, 1, FALSE},
        {"an empty slot cannot be selected", {4, 0, META_SELECTOBJECT, 0}, 1, FALSE},
        {"a created object goes into the table", {8, 0, META_CREATEPENINDIRECT, PS_SOLID, 1, 0, 0, 0}, 1, TRUE},
        {"a full table refuses another object", {8, 0, META_CREATEPENINDIRECT, PS_SOLID, 1, 0, 0, 0}, 1, FALSE},
        {"an unknown record is skipped", {4, 0, 0x0999, 1}, 1, TRUE},
    };
    // The cases share the slot and depend on their order: selecting slot 0 has to come while it is
    // empty, and the second pen has to come after the first has filled it. Sizes count words
    // including the three for size and function, so a rectangle with four parameters is 7.
    for (const Case& c : cases) {
        SetLastError(0);
        auto* mr = reinterpret_cast<METARECORD*>(const_cast<WORD*>(c.record.data()));
        EXPECT_EQ(PlayMetaFileRecord(canvas.dc(), table, mr, c.objects), c.result) << c.behaviour;
    }
    EXPECT_NE(slots[0], nullptr);
    // Outside PlayMetaFile and EnumMetaFile nobody clears the table, so the pen created by the
    // records is the test's to delete.
    DeleteObject(slots[0]);
}

}  // namespace
