// The user drawing helpers: rectangle arithmetic, filled, framed, inverted
// and focus rectangles, and DrawTextW on a memory context.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <windows.h>
#include "canvas.h"

namespace {

using vnx2::test::Canvas;
using vnx2::test::SelectedFont;

// Checks the helpers in three groups: pure rectangle arithmetic, the calls that fill, frame or
// invert pixels, and DrawTextW. The arithmetic tests compare results field by field with same and
// print them with show. The painting tests draw on a fresh canvas and compare colours or a
// character picture of it. The DrawTextW tests share a fixture that holds canvas, font and
// metrics, and they predict sizes by measuring the shown text with extent. Throughout, a rectangle
// includes its left and top edges and excludes its right and bottom ones.
bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string show(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

// result is the return value and out the rectangle written, which is checked in the failing cases
// too.
struct PairCase {
    const char* name;
    RECT a, b;
    BOOL result;
    RECT out;
};

TEST(RectHelpers, IntersectRect) {
    // The result takes the larger left and top and the smaller right and bottom: 5, 5 and 10, 10
    // in the first row. With touching edges both left and right come out as 10, which is empty and
    // therefore gives zeros.
    const std::vector<PairCase> cases = {
        {"overlapping", {0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}},
        {"one inside the other", {0, 0, 10, 10}, {2, 3, 4, 5}, TRUE, {2, 3, 4, 5}},
        {"edges touching do not intersect", {0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}},
        {"disjoint: the result is zeroed", {0, 0, 10, 10}, {20, 20, 30, 30}, FALSE, {0, 0, 0, 0}},
        {"an empty source", {5, 5, 5, 10}, {0, 0, 10, 10}, FALSE, {0, 0, 0, 0}},
        {"an inverted source", {10, 10, 0, 0}, {0, 0, 10, 10}, FALSE, {0, 0, 0, 0}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with values that no case expects, so a call that leaves the output untouched is
        // noticed.
        RECT out{-1, -1, -1, -1};
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.result);
        EXPECT_TRUE(same(out, c.out)) << show(out);
    }
}

TEST(RectHelpers, UnionRect) {
    // An empty rectangle does not stretch the union, wherever it lies: the zero-width one at 50 is
    // left out entirely. An inverted one such as {5, 5, 1, 1} counts as empty as well.
    const std::vector<PairCase> cases = {
        {"two rectangles", {0, 0, 10, 10}, {5, 5, 20, 15}, TRUE, {0, 0, 20, 15}},
        {"an empty one is ignored", {0, 0, 0, 0}, {5, 5, 20, 15}, TRUE, {5, 5, 20, 15}},
        {"an empty second one is ignored", {1, 2, 3, 4}, {50, 50, 50, 60}, TRUE, {1, 2, 3, 4}},
        {"both empty: zeroed", {3, 3, 3, 9}, {5, 5, 1, 1}, FALSE, {0, 0, 0, 0}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        RECT out{-1, -1, -1, -1};
        EXPECT_EQ(UnionRect(&out, &c.a, &c.b), c.result);
        EXPECT_TRUE(same(out, c.out)) << show(out);
    }
}

TEST(RectHelpers, EmptinessAndPoints) {
    struct Case {
        const char* name;
        RECT r;
        BOOL empty;
    };
    for (const Case& c : {Case{"normal", {0, 0, 1, 1}, FALSE}, Case{"zero width", {4, 0, 4, 9}, TRUE},
                          Case{"zero height", {0, 4, 9, 4}, TRUE}, Case{"inverted", {9, 9, 0, 0}, TRUE}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsRectEmpty(&c.r), c.empty);
    }
    // A null pointer counts as an empty rectangle and so gives TRUE, unlike the other helpers
    // below, which return FALSE for null.
    EXPECT_TRUE(IsRectEmpty(nullptr));
    // The last column inside is 29 and the last row 39; a point at x 30 or y 40 is already
    // outside.
    const RECT r{10, 20, 30, 40};
    struct PtCase {
        POINT p;
        BOOL inside;
    };
    for (const PtCase& c : {PtCase{{10, 20}, TRUE}, PtCase{{29, 39}, TRUE}, PtCase{{30, 25}, FALSE},
                            PtCase{{15, 40}, FALSE}, PtCase{{9, 25}, FALSE}}) {
        SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
        EXPECT_EQ(PtInRect(&r, c.p), c.inside);
    }
}

TEST(RectHelpers, MovingAndCopying) {
    RECT r{};
    ASSERT_TRUE(SetRect(&r, 1, 2, 3, 4));
    EXPECT_TRUE(same(r, {1, 2, 3, 4}));
    // Offset adds to all four fields: 1 + 10 = 11 and 2 - 2 = 0. Inflate moves opposite edges
    // apart, so 2 on each side makes a width of 2 into 6.
    ASSERT_TRUE(OffsetRect(&r, 10, -2));
    EXPECT_TRUE(same(r, {11, 0, 13, 2}));
    ASSERT_TRUE(InflateRect(&r, 2, 1));
    EXPECT_TRUE(same(r, {9, -1, 15, 3}));
    // The width of 6 loses 5 on each side and the edges cross: left 14, right 10. The result is
    // kept inverted, neither clamped nor zeroed.
    ASSERT_TRUE(InflateRect(&r, -5, -3)) << "shrinking past empty is allowed";
    EXPECT_TRUE(same(r, {14, 2, 10, 0}));
    RECT copy{};
    ASSERT_TRUE(CopyRect(&copy, &r));
    EXPECT_TRUE(EqualRect(&copy, &r));
    copy.bottom += 1;
    EXPECT_FALSE(EqualRect(&copy, &r));
    ASSERT_TRUE(SetRectEmpty(&copy));
    EXPECT_TRUE(same(copy, {0, 0, 0, 0}));
    // Null pointers fail without harm.
    EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(CopyRect(&copy, nullptr));
    EXPECT_FALSE(OffsetRect(nullptr, 1, 1));
    EXPECT_FALSE(InflateRect(nullptr, 1, 1));
    EXPECT_FALSE(EqualRect(nullptr, &r));
    EXPECT_FALSE(PtInRect(nullptr, POINT{0, 0}));
    EXPECT_FALSE(IntersectRect(nullptr, &r, &r));
}

// brush is either a real handle or a system colour index plus one. The plus one keeps index 0 from
// looking like a null handle.
struct FillCase {
    const char* name;
    HBRUSH brush;
    COLORREF expected;
};

TEST(FillRect, PaintsLeftTopInclusiveRightBottomExclusive) {
    const std::vector<FillCase> cases = {
        {"a brush", static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), RGB(0, 0, 0)},
        {"a system colour index plus one: window", reinterpret_cast<HBRUSH>(uintptr_t(5 + 1)), RGB(255, 255, 255)},
        {"a system colour index plus one: button face", reinterpret_cast<HBRUSH>(uintptr_t(15 + 1)),
         RGB(212, 208, 200)},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(12, 12, 32);
        ASSERT_TRUE(canvas.ready());
        // Something to paint over.
        RECT all{0, 0, 12, 12};
        // Red is none of the expected colours, so an unpainted pixel inside and an overpainted one
        // outside both show.
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        ASSERT_TRUE(FillRect(canvas.dc(), &all, red));
        const RECT r{2, 3, 8, 9};
        ASSERT_TRUE(FillRect(canvas.dc(), &r, c.brush));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                // Spells out the half-open rule by hand: columns 2 to 7 and rows 3 to 8, 36 pixels
                // of the 144.
                const bool inside = x >= 2 && x < 8 && y >= 3 && y < 9;
                ASSERT_EQ(canvas.color(x, y), inside ? c.expected : RGB(255, 0, 0)) << x << "," << y;
            }
        // The brush is deleted only after the last fill that uses it.
        DeleteObject(red);
    }
}

TEST(FillRect, ABadBrushFails) {
    Canvas canvas(4, 4, 1);
    ASSERT_TRUE(canvas.ready());
    const RECT r{0, 0, 4, 4};
    // An invalid handle must make the call fail and leave the canvas as it was, with no fallback
    // brush.
    EXPECT_FALSE(FillRect(canvas.dc(), &r, reinterpret_cast<HBRUSH>(uintptr_t(0x7A5A0002))));
    EXPECT_TRUE(canvas.inked().empty());
}

TEST(FrameRect, PaintsAOnePixelBorder) {
    Canvas canvas(10, 8, 1);
    ASSERT_TRUE(canvas.ready());
    // The border lies inside the rectangle: columns 1 and 6, rows 1 and 5. The picture reaches one
    // pixel further on each side to show that nothing spills over.
    const RECT r{1, 1, 7, 6};
    ASSERT_TRUE(FrameRect(canvas.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    const std::vector<std::string> expected = {
        "........",
        ".######.",
        ".#....#.",
        ".#....#.",
        ".#....#.",
        ".######.",
        "........",
    };
    EXPECT_EQ(canvas.picture({0, 0, 8, 7}, {{RGB(255, 255, 255), '.'}, {RGB(0, 0, 0), '#'}}), expected);
}

// The call is stored as a function so that both helpers go through the same steps. once is the
// picture after a single call.
struct InvertCase {
    const char* name;
    std::function<BOOL(HDC, const RECT*)> call;
    std::vector<std::string> once;
};

TEST(InvertRect, InvertsAndTwiceRestores) {
    // The focus frame inverts those border pixels whose x + y is even: 1,1 and 3,1 on top, 4,2 on
    // the right, 1,3 and 3,3 at the bottom.
    const std::vector<InvertCase> cases = {
        {"InvertRect inverts the whole rectangle", [](HDC dc, const RECT* r) { return InvertRect(dc, r); },
         {"......", ".####.", ".####.", ".####.", "......"}},
        {"DrawFocusRect inverts every other pixel of the frame",
         [](HDC dc, const RECT* r) { return DrawFocusRect(dc, r); },
         {"......", ".#.#..", "....#.", ".#.#..", "......"}},
    };
    for (const InvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(6, 5, 1);
        ASSERT_TRUE(canvas.ready());
        const RECT r{1, 1, 5, 4};
        ASSERT_TRUE(c.call(canvas.dc(), &r));
        EXPECT_EQ(canvas.picture({0, 0, 6, 5}, {{RGB(255, 255, 255), '.'}, {RGB(0, 0, 0), '#'}}), c.once);
        // Inverting is its own undo, so the same call with the same rectangle must bring back the
        // blank canvas.
        ASSERT_TRUE(c.call(canvas.dc(), &r));
        EXPECT_TRUE(canvas.inked().empty());
    }
}

// The order of the members matters. font_ is built from the context of canvas_, so canvas_ must be
// declared before it, and it is then also destroyed after it.
class DrawTextOnDc : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running on an unusable canvas.
        ASSERT_TRUE(canvas_.ready());
        SetBkMode(canvas_.dc(), TRANSPARENT);
        // The font is already selected here, because members are built before SetUp, so these are
        // its metrics.
        GetTextMetricsW(canvas_.dc(), &tm_);
    }
    int extent(const std::u16string& s) {
        SIZE size{};
        GetTextExtentPoint32W(canvas_.dc(), s.data(), static_cast<int>(s.size()), &size);
        return size.cx;
    }
    Canvas canvas_{300, 200, 1};
    SelectedFont font_{canvas_.dc(), -16};
    TEXTMETRICW tm_{};
};

TEST_F(DrawTextOnDc, CalcRectMeasuresWithoutDrawing) {
    struct Case {
        const char* name;
        std::u16string text;
        int cch;                          // -1: NUL-terminated
        UINT format;
        bool narrow;                      // a rectangle a little wider than "Hello"
        std::vector<std::u16string> lines;  // what the lines show
    };
    const std::vector<Case> cases = {
        {"one line", u"Hello world", 11, DT_SINGLELINE, false, {u"Hello world"}},
        {"wrapped at the space", u"Hello world", 11, DT_WORDBREAK, true, {u"Hello", u"world"}},
        {"line breaks", u"ab\r\ncdef\nx", 10, 0, false, {u"ab", u"cdef", u"x"}},
        {"prefix characters take no room", u"&Open", 5, DT_SINGLELINE, false, {u"Open"}},
        {"NUL-terminated with -1", u"Hello", -1, DT_SINGLELINE, false, {u"Hello"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Half a space more than "Hello" lets the first word fit and forces the second one down.
        const int width = c.narrow ? extent(u"Hello") + extent(u" ") / 2 : 1000;
        // The bottom is deliberately only 5 below the top. DT_CALCRECT replaces it with the height
        // of the text.
        RECT r{10, 20, 10 + width, 25};
        const int height = DrawTextW(canvas_.dc(), c.text.c_str(), c.cch, &r, c.format | DT_CALCRECT);
        int widest = 0;
        for (const std::u16string& line : c.lines) widest = std::max(widest, extent(line));
        // One cell height per line: the text with two line breaks gives three lines and three
        // times tmHeight.
        EXPECT_EQ(height, static_cast<int>(c.lines.size()) * tm_.tmHeight);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.bottom, 20 + height);
        // The right edge moves in from 1010 to the widest line, while left and top stay where they
        // were.
        EXPECT_EQ(r.right, 10 + widest);
        EXPECT_TRUE(canvas_.inked().empty());
    }
}

TEST_F(DrawTextOnDc, AlignsASingleLineInItsRectangle) {
    struct Case {
        const char* name;
        UINT format;
        double x_fraction, y_fraction;   // where the ink's centre sits in the rectangle
    };
    const RECT r{20, 20, 280, 180};
    const std::vector<Case> cases = {
        {"centre and vertical centre", DT_CENTER | DT_VCENTER, 0.5, 0.5},
        {"right and bottom", DT_RIGHT | DT_BOTTOM, 1.0, 1.0},
        {"left and top", DT_LEFT | DT_TOP, 0.0, 0.0},
    };
    const int w = extent(u"Hello"), h = tm_.tmHeight;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas_.clear();
        // DrawTextW takes a rectangle it may change, so each case gets its own copy.
        RECT rect = r;
        // DT_SINGLELINE is needed here, since DT_VCENTER and DT_BOTTOM have no effect without it.
        const int height = DrawTextW(canvas_.dc(), u"Hello", 5, &rect, c.format | DT_SINGLELINE);
        const RECT ink = canvas_.ink_box();
        ASSERT_LT(ink.left, ink.right);
        // The fraction is applied to the space left over, not to the whole width. For a text 40
        // wide in the 260 of the rectangle, centring gives 20 + 0.5 * 220 = 130.
        const double cell_left = r.left + c.x_fraction * (r.right - r.left - w);
        const double cell_top = r.top + c.y_fraction * (r.bottom - r.top - h);
        EXPECT_GE(ink.left, cell_left - 1);
        EXPECT_LE(ink.right, cell_left + w + 1);
        EXPECT_GE(ink.top, cell_top);
        EXPECT_LE(ink.bottom, cell_top + h);
        // The return value runs from the top of the rectangle to the bottom of the text, so it
        // includes the gap above. With h = 18, the centred case gives 71 + 18 = 89 and the bottom
        // case 160.
        EXPECT_NEAR(height, cell_top - r.top + h, 1) << "the offset of the text's bottom";
    }
}

TEST_F(DrawTextOnDc, EndEllipsisModifiesTheString) {
    std::u16string buffer = u"A long line of text that does not fit";
    const size_t length = buffer.size();
    // DT_MODIFYSTRING may write up to four characters past the given length, so the buffer needs
    // that room.
    buffer.resize(length + 4, u'\0');
    RECT r{0, 0, extent(u"A long line"), 40};
    const int height =
        DrawTextW(canvas_.dc(), buffer.data(), static_cast<int>(length), &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
    EXPECT_EQ(height, tm_.tmHeight);
    // Read up to the first NUL, because the shortened text ends well before the end of the buffer.
    const std::u16string shown(buffer.c_str());
    // Fatal, because size() - 3 below would wrap around for a shorter string.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
    EXPECT_EQ(shown.substr(0, 2), u"A ");
    EXPECT_LE(extent(shown), r.right - r.left);
    EXPECT_FALSE(canvas_.inked().empty());
}

TEST_F(DrawTextOnDc, ClipsToTheRectangleUnlessNoClip) {
    const RECT r{10, 10, 40, 60};
    for (UINT noclip : {0u, UINT(DT_NOCLIP)}) {
        SCOPED_TRACE(noclip ? "DT_NOCLIP" : "clipped");
        // Both rounds share the fixture's canvas, and ink left from one would count in the other.
        canvas_.clear();
        RECT rect = r;
        // Eight wide letters don't fit in the 30 units between 10 and 40, so only clipping can
        // keep the ink inside.
        DrawTextW(canvas_.dc(), u"WWWWWWWW", 8, &rect, DT_SINGLELINE | noclip);
        const RECT ink = canvas_.ink_box();
        if (noclip) EXPECT_GT(ink.right, r.right);
        else EXPECT_LE(ink.right, r.right);
    }
}

TEST_F(DrawTextOnDc, PrefixUnderlinesItsCharacter) {
    RECT with{10, 10, 200, 60}, without{10, 100, 200, 150};
    DrawTextW(canvas_.dc(), u"&x", 2, &with, DT_SINGLELINE);
    DrawTextW(canvas_.dc(), u"x", 1, &without, DT_SINGLELINE);
    int extra = 0;
    // Compares two windows of 100 by 50 pixels, one over each drawing, with rows 10 and 100 as
    // their tops. The x is the same in both, so any differing pixel comes from the prefix.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) extra += canvas_.ink(x + 10, y + 10) != canvas_.ink(x + 10, y + 100);
    EXPECT_GT(extra, 0) << "an underline under the x";
    RECT literal{10, 10, 200, 60};
    canvas_.clear();
    // Measuring is enough here: if the ampersand were taken as a prefix, the width would be that
    // of the x alone.
    RECT calc = literal;
    DrawTextW(canvas_.dc(), u"&x", 2, &calc, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    EXPECT_EQ(calc.right - calc.left, extent(u"&x")) << "DT_NOPREFIX shows the '&'";
}

TEST_F(DrawTextOnDc, BadArguments) {
    RECT r{0, 0, 10, 10};
    // Cleared so that the code read below must come from one of the two failing calls in between.
    SetLastError(0);
    EXPECT_EQ(DrawTextW(canvas_.dc(), u"x", 1, nullptr, 0), 0);
    EXPECT_EQ(DrawTextW(canvas_.dc(), nullptr, 3, &r, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(DrawTextW(canvas_.dc(), u"", 0, &r, 0), 0) << "no text, no height";
}

}  // namespace
