// Painting: update regions, WM_PAINT when the queue is otherwise empty,
// BeginPaint / EndPaint, and window contexts drawing into the top-level
// window's surface at each window's offset.
#include "window_fixture.h"

namespace {

using vnx2::test::MessageLog;
using vnx2::test::WindowTest;

// Removes and dispatches until the queue is empty and returns the ids in order. The dispatch is
// essential: WM_PAINT stays due until the window procedure validates the window, so a loop that
// only removed messages would never end. Messages sent directly, such as WM_ERASEBKGND, do not
// appear in the result.
std::vector<UINT> pump()
{
    std::vector<UINT> out;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        out.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    return out;
}

TEST_F(WindowTest, PaintComesAfterPostedMessagesUntilTheWindowIsValidated)
{
    HWND hwnd = create(WS_POPUP | WS_VISIBLE);
    // Uses up the first paint, which showing the window made due.
    pump();
    InvalidateRect(hwnd, nullptr, TRUE);
    // Posted after the invalidation yet expected first, because WM_PAINT is produced once no
    // posted message is left.
    PostMessageW(hwnd, WM_USER, 0, 0);
    EXPECT_EQ(pump(), (std::vector<UINT>{WM_USER, WM_PAINT})) << "DefWindowProc's WM_PAINT validates";
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));

    RECT part{5, 5, 20, 20};
    InvalidateRect(hwnd, &part, FALSE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
    EXPECT_TRUE(EqualRect(&update, &part));
    // A null rectangle validates the whole client area, which cancels the paint without any
    // WM_PAINT being handled.
    ValidateRect(hwnd, nullptr);
    EXPECT_EQ(pump(), std::vector<UINT>{});
}

TEST_F(WindowTest, HiddenWindowsGetNoPaint)
{
    HWND hwnd = create(WS_POPUP);
    InvalidateRect(hwnd, nullptr, TRUE);
    EXPECT_EQ(pump(), std::vector<UINT>{});
    ShowWindow(hwnd, SW_SHOWNA);
    EXPECT_EQ(pump(), (std::vector<UINT>{WM_PAINT})) << "showing invalidates";
}

TEST_F(WindowTest, UpdateWindowPaintsAtOnceParentBeforeChild)
{
    HWND parent = create(WS_POPUP | WS_VISIBLE);
    HWND child = create(WS_CHILD | WS_VISIBLE, parent);
    pump();
    InvalidateRect(parent, nullptr, TRUE);
    MessageLog::instance().clear();
    // Sends WM_PAINT straight to the procedures, so no pump is needed. WM_ERASEBKGND follows each
    // WM_PAINT because BeginPaint sends it while the paint is being handled.
    UpdateWindow(parent);
    using P = std::pair<HWND, UINT>;
    EXPECT_EQ(MessageLog::instance().sequence({WM_PAINT, WM_ERASEBKGND}),
              (std::vector<P>{{parent, WM_PAINT}, {parent, WM_ERASEBKGND}, {child, WM_PAINT}, {child, WM_ERASEBKGND}}))
        << "a parent without WS_CLIPCHILDREN invalidates its children too";
}

TEST_F(WindowTest, WindowContextsDrawAtTheWindowsOffsetClippedToIt)
{
    HWND top = create(WS_POPUP | WS_VISIBLE, nullptr, 0, u"", 0, {0, 0, 100, 100});
    // Right and bottom edges are exclusive, so the child covers the pixels 10 to 39 of the parent
    // in both directions.
    HWND child = create(WS_CHILD | WS_VISIBLE, top, 0, u"", 0, {10, 10, 40, 40});
    pump();
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    // Deliberately larger than the child. In child coordinates it would reach 110 on the surface,
    // so clipping alone stops the fill.
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, black);
    EXPECT_EQ(ReleaseDC(child, dc), 1);
    HDC top_dc = GetDC(top);
    // The child's (0, 0) lands on (10, 10) and its last pixel (29, 29) on (39, 39). The points (9,
    // 9) and (40, 40) lie just outside and keep the white background.
    EXPECT_EQ(GetPixel(top_dc, 10, 10), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(top_dc, 39, 39), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(top_dc, 9, 9), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(top_dc, 40, 40), RGB(255, 255, 255)) << "clipped to the child";

    // The class brush erases the background when a paint asks for it.
    FillRect(top_dc, &all, black);
    ReleaseDC(top, top_dc);
    // TRUE asks for the background to be erased. With FALSE the black fill would stay, as the
    // default WM_PAINT draws nothing of its own.
    InvalidateRect(top, nullptr, TRUE);
    UpdateWindow(top);
    top_dc = GetDC(top);
    EXPECT_EQ(GetPixel(top_dc, 50, 50), RGB(255, 255, 255));
    ReleaseDC(top, top_dc);
    EXPECT_EQ(ReleaseDC(top, top_dc), 0) << "released once";
}

TEST_F(WindowTest, BeginPaintReportsTheUpdateRectangle)
{
    HWND hwnd = create(WS_POPUP | WS_VISIBLE);
    pump();
    RECT part{2, 3, 30, 40};
    InvalidateRect(hwnd, &part, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ps.hdc, dc);
    EXPECT_TRUE(EqualRect(&ps.rcPaint, &part));
    // The invalidation asked for no erase, and the pump had already dealt with the one pending
    // since the window was shown.
    EXPECT_FALSE(ps.fErase);
    EndPaint(hwnd, &ps);
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
}

}  // namespace
