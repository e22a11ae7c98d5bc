// Statics (images, SS_NOTIFY) and scroll bars (the SBM_ messages, the
// SetScrollInfo family, and requests to the parent).
#include "control_fixture.h"

namespace vnx2::test {
namespace {

using StaticTest = ControlTest;
using ScrollBarTest = ControlTest;

TEST_F(StaticTest, ImagesAndClicks)
{
    HWND icon_static = control(u"Static", SS_ICON);
    // System icons are shared, so the test does not destroy them.
    HICON first = LoadIconW(nullptr, IDI_ERROR), second = LoadIconW(nullptr, IDI_WARNING);
    ASSERT_NE(first, nullptr);
    // STM_SETICON returns the icon it replaces: nothing the first time, `first` the second.
    EXPECT_EQ(SendMessageW(icon_static, STM_SETICON, reinterpret_cast<WPARAM>(first), 0), 0);
    EXPECT_EQ(SendMessageW(icon_static, STM_SETICON, reinterpret_cast<WPARAM>(second), 0),
              reinterpret_cast<LRESULT>(first));
    EXPECT_EQ(SendMessageW(icon_static, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(second));
    // The image message reads the same icon as STM_GETICON when asked for IMAGE_ICON.
    EXPECT_EQ(SendMessageW(icon_static, STM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(second));
    RECT size{};
    GetClientRect(icon_static, &size);
    EXPECT_EQ(size.right, GetSystemMetrics(SM_CXICON)) << "an icon static takes the icon's size";
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 1, nullptr);
    // 0 is expected although the static was showing `second`: the replaced icon is not reported
    // when a bitmap takes its place.
    EXPECT_EQ(SendMessageW(icon_static, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
    EXPECT_EQ(SendMessageW(icon_static, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
    // The window goes before the bitmap it displays, and the test deletes the bitmap, having
    // created it.
    DestroyWindow(icon_static);
    DeleteObject(bitmap);

    HWND quiet = control(u"Static", SS_LEFT, u"Text", 1);
    HWND notify = control(u"Static", SS_LEFT | SS_NOTIFY, u"Text", 2);
    // Both statics get the same three messages. The one with SS_NOTIFY turns them into two codes,
    // one for the click and one for the double click.
    for (HWND s : {quiet, notify}) {
        SendMessageW(s, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageW(s, WM_LBUTTONUP, 0, 0);
        SendMessageW(s, WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    }
    EXPECT_TRUE(codes(1).empty()) << "only SS_NOTIFY statics tell of clicks";
    EXPECT_EQ(codes(2), (std::vector<int>{STN_CLICKED, STN_DBLCLK}));
    EXPECT_EQ(SendMessageW(quiet, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    EXPECT_EQ(text_of(quiet), u"Text");
}

TEST_F(ScrollBarTest, PositionsAndRanges)
{
    HWND bar = control(u"ScrollBar", SBS_HORZ, u"", 100, 16);
    // Starting at -1 shows that the zeros below were written by the message and not left from
    // before.
    int low = -1, high = -1;
    SendMessageW(bar, SBM_GETRANGE, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0) << "a new scroll bar control has an empty range";
    struct Row {
        const char* behaviour;
        // Only the fields named here are taken from the row. The zeros for min and max in a row
        // without SIF_RANGE leave the bar's range as it is.
        UINT fMask;
        int min, max;
        UINT page;
        int pos;
        int expected_pos;
        UINT expected_page;
    };
    // The rows run in order on one bar and build on each other. The second clamps 500 to the 100
    // set by the first. The third sets page 10, so the last position is 100 - 10 + 1 = 91, and the
    // fourth still reads that page. In the last, 10 to 19 holds 10 positions, so page 50 becomes
    // 10 and the only position left is 19 - 10 + 1 = 10.
    const Row rows[] = {
        {"a position within the range", SIF_RANGE | SIF_POS, 0, 100, 0, 40, 40, 0},
        {"a position past the end is clamped", SIF_POS, 0, 0, 0, 500, 100, 0},
        {"with a page the end is max - page + 1", SIF_PAGE | SIF_POS, 0, 0, 10, 100, 91, 10},
        {"a position before the start is clamped", SIF_POS, 0, 0, 0, -5, 0, 10},
        {"a page larger than the range is cut to it", SIF_RANGE | SIF_PAGE, 10, 19, 50, 0, 10, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        SCROLLINFO info{sizeof(info), row.fMask, row.min, row.max, row.page, row.pos, 0};
        // The return value is the position after clamping, which the separate read below must
        // confirm.
        EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, TRUE), row.expected_pos);
        SCROLLINFO read{sizeof(read), SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &read));
        EXPECT_EQ(read.nPos, row.expected_pos);
        EXPECT_EQ(read.nPage, row.expected_page);
    }
    // Position 10 and page 10 are still there from the last row. With the range now 0 to 50 the
    // last position is 41, so 20 and 30 below are not clamped.
    SetScrollRange(bar, SB_CTL, 0, 50, FALSE);
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, 20, TRUE), 10) << "SetScrollPos returns the previous position";
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 20);
    EXPECT_EQ(SendMessageW(bar, SBM_SETPOS, 30, FALSE), 20);
    EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), 30);
    GetScrollRange(bar, SB_CTL, &low, &high);
    EXPECT_EQ(high, 50);

    // A window's own bars: 0 to 100 until set.
    SCROLLINFO own{sizeof(own), SIF_RANGE, 0, 0, 0, 0, 0};
    // nMax goes in as 0, so the 100 below can only come from the call.
    ASSERT_TRUE(GetScrollInfo(parent_, SB_VERT, &own));
    EXPECT_EQ(own.nMax, 100);
    SetScrollPos(parent_, SB_VERT, 70, FALSE);
    EXPECT_EQ(GetScrollPos(parent_, SB_VERT), 70);
    EXPECT_EQ(GetScrollPos(parent_, SB_HORZ), 0) << "each bar has its own position";

    struct ErrorRow {
        const char* behaviour;
        HWND hwnd;
        int bar;
        // Goes into cbSize, which the call checks before it fills anything in.
        UINT size;
        DWORD error;
    };
    const ErrorRow errors[] = {
        {"SB_CTL of a window that is no scroll bar", parent_, SB_CTL, sizeof(SCROLLINFO), ERROR_INVALID_PARAMETER},
        {"a bad cbSize", bar, SB_CTL, 3, ERROR_INVALID_PARAMETER},
        {"a dead window", reinterpret_cast<HWND>(0x7777), SB_VERT, sizeof(SCROLLINFO), ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const auto& row : errors) {
        SCOPED_TRACE(row.behaviour);
        SCROLLINFO info{row.size, SIF_POS, 0, 0, 0, 1, 0};
        // Cleared so that an error left by the previous row cannot pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(GetScrollInfo(row.hwnd, row.bar, &info));
        EXPECT_EQ(GetLastError(), row.error);
    }
}

TEST_F(ScrollBarTest, KeysAskTheParentToScroll)
{
    HWND horizontal = control(u"ScrollBar", SBS_HORZ, u"", 1, 16);
    HWND vertical = control(u"ScrollBar", SBS_VERT, u"", 2, 100);
    SendMessageW(horizontal, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(vertical, WM_KEYDOWN, VK_NEXT, 0);
    // One key press makes two requests: the scroll itself, then SB_ENDSCROLL, though no WM_KEYUP
    // is sent. The bar's style decides between WM_HSCROLL and WM_VSCROLL, and the second field is
    // the id of the bar.
    EXPECT_EQ(notifications(), (std::vector<Notification>{{WM_HSCROLL, 1, SB_LINERIGHT},
                                                          {WM_HSCROLL, 1, SB_ENDSCROLL},
                                                          {WM_VSCROLL, 2, SB_PAGEDOWN},
                                                          {WM_VSCROLL, 2, SB_ENDSCROLL}}));
    EXPECT_EQ(GetScrollPos(horizontal, SB_CTL), 0) << "the parent moves the thumb, not the bar";
}

}  // namespace
}  // namespace vnx2::test
