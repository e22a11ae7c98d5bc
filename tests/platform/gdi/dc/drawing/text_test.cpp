// Text on a memory context: extents and metrics against the font's own
// advances, where the alignment puts the ink, opaque boxes and clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>
#include <windows.h>
#include "canvas.h"

namespace {

using vnx2::test::Canvas;
using vnx2::test::SelectedFont;

// Draws and measures real fonts on small canvases, and takes its expected values from the font
// itself instead of fixed pixel numbers. width_of gives the advance of one character, and the
// extent tests add these up to predict what GetTextExtentPoint32W reports. The drawing tests
// select a font, set background mode and alignment, draw, and then read the ink or the colours
// back from the canvas. Where a test measures on one canvas and draws on another, both must select
// the same font height, or the expected positions no longer match.
int width_of(HDC dc, char16_t c) {
    INT w = -1;
    EXPECT_TRUE(GetCharWidth32W(dc, c, c, &w));
    return w;
}

struct ExtentCase {
    const char* name;
    std::u16string text;
    int char_extra;
};

TEST(TextExtent, IsTheSumOfTheAdvancesAndTheCellHeight) {
    const std::vector<ExtentCase> cases = {
        {"Hello", u"Hello", 0},
        {"capitals that kern elsewhere", u"WAVE", 0},
        {"with spaces", u"a b  c", 0},
        {"character extra adds to every character", u"Hello", 3},
        {"empty string", u"", 0},
    };
    // The canvas can be tiny because nothing is drawn here; it only supplies a context to measure
    // in.
    Canvas canvas(8, 8, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -20);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each row, also when it is 0, because the value stays in the context and would
        // leak into the next case.
        SetTextCharacterExtra(canvas.dc(), c.char_extra);
        int sum = 0;
        // The character widths are expected without the extra, so it is added here once per
        // character, the last one included: "Hello" with 3 grows by 15.
        for (char16_t ch : c.text) sum += width_of(canvas.dc(), ch) + c.char_extra;
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), c.text.data(), static_cast<int>(c.text.size()), &size));
        EXPECT_EQ(size.cx, sum);
        // The height is that of the font's cell and does not depend on the text, so the empty
        // string has it too, with a width of 0.
        EXPECT_EQ(size.cy, tm.tmHeight);
    }
}

TEST(TextExtent, PartialExtentsAndFitCount) {
    Canvas canvas(8, 8, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -20);
    const std::u16string text = u"Hello";
    std::vector<int> cumulative;
    int x = 0;
    // Entry i is the running total up to and including character i, so cumulative[2] is the width
    // of "Hel".
    for (char16_t ch : text) cumulative.push_back(x += width_of(canvas.dc(), ch));
    struct Case {
        const char* name;
        int max_extent;
        int fit;
    };
    // The limit is inclusive: cumulative[2] lets three characters in, and one unit less only two.
    const std::vector<Case> cases = {
        {"exactly three characters", cumulative[2], 3},
        {"one unit short of three", cumulative[2] - 1, 2},
        {"everything", cumulative[4] + 100, 5},
        {"nothing", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        INT fit = -1;
        std::vector<INT> dx(text.size(), -1);
        SIZE size{};
        ASSERT_TRUE(GetTextExtentExPointW(canvas.dc(), text.data(), 5, c.max_extent, &fit, dx.data(), &size));
        EXPECT_EQ(fit, c.fit);
        // Only the entries of characters that fit are compared; what the call leaves in the rest
        // is not checked.
        for (int i = 0; i < fit; ++i) EXPECT_EQ(dx[static_cast<size_t>(i)], cumulative[static_cast<size_t>(i)]);
        // The size covers the whole string even when the limit stops the count earlier.
        EXPECT_EQ(size.cx, cumulative[4]);
    }
}

TEST(TextMetrics, HoldTogetherAndNameTheFace) {
    Canvas canvas(8, 8, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -20);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // A negative font height asks for the character height without the internal leading, so the
    // leading comes off the cell height before the comparison with 20.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20) << "a negative height is the character height";
    EXPECT_GT(tm.tmAveCharWidth, 0);
    WCHAR face[LF_FACESIZE] = {};
    const int n = GetTextFaceW(canvas.dc(), LF_FACESIZE, face);
    // The returned count includes the terminating NUL, hence the + 1.
    EXPECT_EQ(n, static_cast<int>(std::u16string(face).size()) + 1);
    EXPECT_EQ(GetTextFaceW(canvas.dc(), 0, nullptr), n) << "no buffer: the size";
    // Filled with x so that the NUL at index 2 can only come from the call. Three units hold two
    // characters and the terminator.
    WCHAR small[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(GetTextFaceW(canvas.dc(), 3, small), 3);
    EXPECT_EQ(small[2], u'\0') << "truncated and terminated";
}

TEST(CharWidths, AbcWidthsAddUpToTheAdvance) {
    Canvas canvas(8, 8, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -24);
    INT widths[26];
    ABC abc[26];
    ASSERT_TRUE(GetCharWidth32W(canvas.dc(), u'a', u'z', widths));
    ASSERT_TRUE(GetCharABCWidthsW(canvas.dc(), u'a', u'z', abc));
    // A and C can be negative where a glyph reaches past its cell, while abcB is unsigned. The
    // cast keeps the sum signed.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(abc[i].abcA + static_cast<int>(abc[i].abcB) + abc[i].abcC, widths[i]) << char('a' + i);
    // Cleared first, so the error read below can't be left over from an earlier call.
    SetLastError(0);
    EXPECT_FALSE(GetCharWidth32W(canvas.dc(), u'z', u'a', widths)) << "a reversed range";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GlyphIndices, MissingCharactersAreMarkedOnRequest) {
    Canvas canvas(8, 8, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -20);
    const char16_t text[] = {u'A', 0xE000 /* private use: no glyph */};
    // Without the flag a missing character gets glyph 0, with it 0xFFFF. A character the font has
    // gets the same index either way.
    WORD plain[2] = {}, marked[2] = {};
    EXPECT_EQ(GetGlyphIndicesW(canvas.dc(), text, 2, plain, 0), 2u);
    EXPECT_EQ(GetGlyphIndicesW(canvas.dc(), text, 2, marked, GGI_MARK_NONEXISTING_GLYPHS), 2u);
    EXPECT_NE(plain[0], 0);
    EXPECT_EQ(marked[0], plain[0]);
    EXPECT_EQ(plain[1], 0);
    EXPECT_EQ(marked[1], 0xFFFF);
}

// The ink of a string drawn at a reference point with an alignment.
RECT ink_of(UINT align, int x, int y) {
    // Each call has a canvas of its own, so the box holds the ink of this one string only.
    Canvas canvas(300, 120, 1);
    EXPECT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -24);
    SetBkMode(canvas.dc(), TRANSPARENT);
    SetTextAlign(canvas.dc(), align);
    EXPECT_TRUE(TextOutW(canvas.dc(), x, y, u"Hello", 5));
    return canvas.ink_box();
}

// "right top" reads as follows: the ink moves left by one full string width, and the baseline lies
// one ascent below y.
struct AlignCase {
    const char* name;
    UINT align;
    double shift_by_width;   // horizontal shift of the ink against TA_LEFT, in string widths
    int baseline_offset;     // where the baseline lands relative to y: ascent (1), 0, -descent (-1)
};

TEST(TextAlign, PlacesTheInkAroundTheReferencePoint) {
    const std::vector<AlignCase> cases = {
        {"left top", TA_LEFT | TA_TOP, 0, 1},
        {"center top", TA_CENTER | TA_TOP, -0.5, 1},
        {"right top", TA_RIGHT | TA_TOP, -1, 1},
        {"left baseline", TA_LEFT | TA_BASELINE, 0, 0},
        {"right bottom", TA_RIGHT | TA_BOTTOM, -1, -1},
    };
    Canvas probe(8, 8, 1);
    ASSERT_TRUE(probe.ready());
    // The same height that ink_of selects. The extent and metrics taken here predict where its ink
    // lands, so the two must change together.
    SelectedFont font(probe.dc(), -24);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(probe.dc(), &tm));
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(probe.dc(), u"Hello", 5, &size));
    const int x = 150, y = 50;
    // Left and baseline alignment needs no correction, which makes it the origin the other cases
    // are measured from.
    const RECT reference = ink_of(TA_LEFT | TA_BASELINE, x, y);
    ASSERT_LT(reference.left, reference.right);
    // "Hello" has no descender: its ink ends on the baseline.
    EXPECT_EQ(reference.bottom, y);
    // The H may start a little right of x because of its left side bearing; up to 3 pixels are
    // allowed.
    EXPECT_GE(reference.left, x);
    EXPECT_LE(reference.left, x + 3);
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT ink = ink_of(c.align, x, y);
        // Centring an odd width involves half a pixel, so the comparisons below accept a
        // difference of 1.
        const int dx = static_cast<int>(std::lround(c.shift_by_width * size.cx));
        EXPECT_NEAR(ink.left, reference.left + dx, 1);
        EXPECT_NEAR(ink.right, reference.right + dx, 1);
        // TA_TOP puts the top of the cell on y, so the baseline is one ascent lower. TA_BOTTOM
        // puts the bottom there, so the baseline is one descent higher. With an ascent of 22,
        // top-aligned ink would end at 50 + 22 = 72.
        const int baseline = y + (c.baseline_offset > 0 ? tm.tmAscent : c.baseline_offset < 0 ? -tm.tmDescent : 0);
        EXPECT_EQ(ink.bottom, baseline);
    }
}

TEST(TextAlign, UpdateCpDrawsAtAndMovesTheCurrentPosition) {
    Canvas canvas(300, 60, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -20);
    SetBkMode(canvas.dc(), TRANSPARENT);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), u"Hi", 2, &size));
    SetTextAlign(canvas.dc(), TA_UPDATECP | TA_TOP | TA_LEFT);
    MoveToEx(canvas.dc(), 40, 10, nullptr);
    // Under TA_UPDATECP the point 200, 40 is ignored and the text starts at the current position,
    // 40, 10.
    ASSERT_TRUE(TextOutW(canvas.dc(), 200, 40, u"Hi", 2));
    POINT cp{};
    // MoveToEx is used here to read: it hands back the old position, which the text has moved
    // right by its width. The y stays, since the text is horizontal.
    MoveToEx(canvas.dc(), 0, 0, &cp);
    EXPECT_EQ(cp.x, 40 + size.cx);
    EXPECT_EQ(cp.y, 10);
    const RECT ink = canvas.ink_box();
    EXPECT_LT(ink.right, 200) << "drawn at the current position, not at x, y";
}

TEST(TextAlign, EscapementTurnsTheBaseline) {
    // At 90 degrees the text runs upwards from the reference point and the
    // letters stand on the right of their tops.
    Canvas canvas(120, 220, 1);
    ASSERT_TRUE(canvas.ready());
    // The angle is in tenths of a degree, so 900 is a quarter turn anticlockwise.
    SelectedFont font(canvas.dc(), -24, u"Arial", 900);
    SetBkMode(canvas.dc(), TRANSPARENT);
    SetTextAlign(canvas.dc(), TA_LEFT | TA_BASELINE);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), u"Hello", 5, &size));
    ASSERT_TRUE(TextOutW(canvas.dc(), 60, 180, u"Hello", 5));
    const RECT ink = canvas.ink_box();
    ASSERT_LT(ink.top, ink.bottom);
    // The left side bearing of the H now lies along y, so the ink may end a few pixels above the
    // starting point at 180.
    EXPECT_LE(ink.bottom, 181);
    EXPECT_GE(ink.bottom, 175);
    // The extent is the length along the baseline, which runs vertically here. The side bearings
    // at both ends hold no ink, hence the tolerance.
    EXPECT_NEAR(ink.bottom - ink.top, size.cx, 4);
    EXPECT_LE(ink.right, 61) << "the ink is on the ascent side of the baseline";
    EXPECT_GT(ink.bottom - ink.top, ink.right - ink.left);
}

TEST(TextMetrics, AreInLogicalUnitsUnderAScaledMapping) {
    Canvas canvas(8, 8, 1);
    ASSERT_TRUE(canvas.ready());
    // The mode has to come first, because the extents can't be changed under MM_TEXT. One logical
    // unit then covers 3 pixels, and the height of 20 becomes 60 on the device.
    SetMapMode(canvas.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(canvas.dc(), 1, 1, nullptr);
    SetViewportExtEx(canvas.dc(), 3, 3, nullptr);
    SelectedFont font(canvas.dc(), -20);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
    EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, 20, 1);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), u"Hello", 5, &size));
    EXPECT_EQ(size.cy, tm.tmHeight);
    int sum = 0;
    for (char16_t c : std::u16string(u"Hello")) sum += width_of(canvas.dc(), c);
    // Five widths, each rounded to the nearest unit, can be off by 0.5 each and 2.5 together, so 3
    // is enough.
    EXPECT_NEAR(size.cx, sum, 3) << "logical widths, rounded each";
}

struct OpaqueCase {
    const char* name;
    UINT options;
    int bk_mode;
    std::u16string text;
    RECT filled;   // the background colour fills this box (empty: nowhere)
};

TEST(ExtTextOut, OpaqueRectangleAndCellBackground) {
    const COLORREF green = RGB(0, 255, 0);
    // Measures "ab" in the font used below, because the expected cell of the third case depends on
    // its extent and height.
    Canvas probe(8, 8, 32);
    ASSERT_TRUE(probe.ready());
    SelectedFont probe_font(probe.dc(), -20);
    TEXTMETRICW tm{};
    GetTextMetricsW(probe.dc(), &tm);
    SIZE size{};
    GetTextExtentPoint32W(probe.dc(), u"ab", 2, &size);
    // Passed in every case. Without ETO_OPAQUE it must have no effect, which is why the third case
    // expects the text cell at 20, 20 and not this box.
    const RECT rect{10, 10, 70, 50};
    const std::vector<OpaqueCase> cases = {
        {"ETO_OPAQUE without text fills the rectangle", ETO_OPAQUE, TRANSPARENT, u"", rect},
        {"ETO_OPAQUE with text fills the rectangle", ETO_OPAQUE, TRANSPARENT, u"ab", rect},
        {"an opaque background fills the text cell", 0, OPAQUE, u"ab", {20, 20, 20 + size.cx, 20 + tm.tmHeight}},
        {"transparent without ETO_OPAQUE fills nothing", 0, TRANSPARENT, u"ab", {0, 0, 0, 0}},
    };
    for (const OpaqueCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(100, 80, 32);
        ASSERT_TRUE(canvas.ready());
        SelectedFont font(canvas.dc(), -20);
        // Green differs from both the white canvas and the black text, so a green pixel can only
        // be background.
        SetBkColor(canvas.dc(), green);
        SetBkMode(canvas.dc(), c.bk_mode);
        ASSERT_TRUE(ExtTextOutW(canvas.dc(), 20, 20, c.options, &rect, c.text.data(),
                                static_cast<UINT>(c.text.size()), nullptr));
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const POINT p{x, y};
                // PtInRect finds no point in an empty rectangle, so the last case demands that no
                // pixel at all is green.
                const bool inside = PtInRect(&c.filled, p);
                const COLORREF col = canvas.color(x, y);
                if (!inside) ASSERT_NE(col, green) << x << "," << y;
                else ASSERT_TRUE(col == green || col == RGB(0, 0, 0)) << x << "," << y;
            }
    }
}

TEST(ExtTextOut, ClippedToTheRectangle) {
    Canvas canvas(200, 60, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -30);
    SetBkMode(canvas.dc(), TRANSPARENT);
    const RECT clip{10, 5, 40, 50};
    // Six wide letters at this height need far more than the 30 units of the box, so the text
    // would run past its right edge without clipping.
    ASSERT_TRUE(ExtTextOutW(canvas.dc(), 10, 10, ETO_CLIPPED, &clip, u"WWWWWW", 6, nullptr));
    const RECT ink = canvas.ink_box();
    EXPECT_GT(ink.right, ink.left);
    EXPECT_LE(ink.right, clip.right);
    EXPECT_GE(ink.left, clip.left);
}

TEST(ExtTextOut, DistancesPlaceEachCharacter) {
    // The same character at a fixed pitch: each copy of the ink starts one pitch later.
    Canvas canvas(300, 60, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -20);
    SetBkMode(canvas.dc(), TRANSPARENT);
    const INT dx[] = {50, 50, 50};
    ASSERT_TRUE(ExtTextOutW(canvas.dc(), 10, 10, 0, nullptr, u"lll", 3, dx));
    std::vector<int> starts;
    bool in = false;
    // Scans column by column and notes where a run of inked columns begins. An l is one unbroken
    // stem, so each copy gives one run, and the gaps at a pitch of 50 separate them.
    for (int x = 0; x < canvas.width(); ++x) {
        bool any = false;
        for (int y = 0; y < canvas.height(); ++y) any |= canvas.ink(x, y);
        if (any && !in) starts.push_back(x);
        in = any;
    }
    ASSERT_EQ(starts.size(), 3u);
    // The distances are compared, not the positions, because each start also includes the side
    // bearing of the letter.
    EXPECT_EQ(starts[1] - starts[0], 50);
    EXPECT_EQ(starts[2] - starts[1], 50);
}

TEST(ExtTextOut, UnderlineRunsUnderTheWholeString) {
    Canvas canvas(200, 60, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -20, u"Arial", 0, true);
    SetBkMode(canvas.dc(), TRANSPARENT);
    SIZE size{};
    GetTextExtentPoint32W(canvas.dc(), u"a  b", 4, &size);
    SetTextAlign(canvas.dc(), TA_BASELINE);
    ASSERT_TRUE(TextOutW(canvas.dc(), 20, 30, u"a  b", 4));
    // Between the letters only the underline has ink, below the baseline.
    const int middle = 20 + size.cx / 2;
    int rows = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        if (canvas.ink(middle, y)) {
            EXPECT_GE(y, 30);
            ++rows;
        }
    }
    EXPECT_GE(rows, 1);
}

TEST(ExtTextOut, TextInAPathBracketAddsOutlines) {
    Canvas canvas(100, 60, 1);
    ASSERT_TRUE(canvas.ready());
    SelectedFont font(canvas.dc(), -30);
    ASSERT_TRUE(BeginPath(canvas.dc()));
    ASSERT_TRUE(TextOutW(canvas.dc(), 10, 10, u"O", 1));
    ASSERT_TRUE(EndPath(canvas.dc()));
    // Inside the bracket the text goes into the path and leaves the pixels alone.
    EXPECT_TRUE(canvas.inked().empty());
    // With a size of 0 GetPath only returns the number of points. It has to be asked before
    // FillPath, which uses the path up.
    EXPECT_GT(GetPath(canvas.dc(), nullptr, nullptr, 0), 4);
    // The default brush is white and would fill the outline without leaving visible ink.
    SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(FillPath(canvas.dc()));
    EXPECT_FALSE(canvas.inked().empty());
}

}  // namespace
