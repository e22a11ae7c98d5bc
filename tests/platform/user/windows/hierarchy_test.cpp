// Parents, owners, z-order, enumeration, FindWindow, and rectangles with the
// classic non-client frame.
#include "window_fixture.h"

#include <thread>

namespace {

using vnx2::test::MessageLog;
using vnx2::test::collect_windows;
using vnx2::test::WindowTest;

// Takes any function with the signature of EnumWindows and returns the windows in the order it
// reports them. The vector travels through the LPARAM, and collect_windows fills it.
std::vector<HWND> enumerated(BOOL (*enumerate)(WNDENUMPROC, LPARAM))
{
    std::vector<HWND> out;
    enumerate(collect_windows, reinterpret_cast<LPARAM>(&out));
    return out;
}

TEST_F(WindowTest, GetParentGivesTheParentOfChildrenAndTheOwnerOfPopups)
{
    HWND top = create(WS_OVERLAPPED);
    HWND child = create(WS_CHILD, top);
    HWND grandchild = create(WS_CHILD, child);
    HWND popup = create(WS_POPUP, grandchild);  // the owner becomes the top-level window
    HWND owned = create(WS_OVERLAPPED, top);
    // The columns differ in how they treat an owner. GetParent gives it for a popup but null for
    // an owned overlapped window; GA_PARENT ignores it and gives the desktop; GA_ROOT stops at the
    // window itself; GA_ROOTOWNER goes on to the owner. For `popup` that makes top, the desktop,
    // popup and top.
    struct Row {
        const char* behaviour;
        HWND window;
        HWND parent, ga_parent, ga_root, ga_root_owner, owner;
    } rows[] = {
        {"a child", child, top, top, top, top, nullptr},
        {"a grandchild", grandchild, child, child, top, top, nullptr},
        {"a popup of a child is owned by its top-level window", popup, top, GetDesktopWindow(), popup, top, top},
        {"an owned overlapped window has no parent", owned, nullptr, GetDesktopWindow(), owned, top, top},
        {"a top-level window", top, nullptr, GetDesktopWindow(), top, top, nullptr},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(GetParent(r.window), r.parent) << r.behaviour;
        EXPECT_EQ(GetAncestor(r.window, GA_PARENT), r.ga_parent) << r.behaviour;
        EXPECT_EQ(GetAncestor(r.window, GA_ROOT), r.ga_root) << r.behaviour;
        EXPECT_EQ(GetAncestor(r.window, GA_ROOTOWNER), r.ga_root_owner) << r.behaviour;
        EXPECT_EQ(GetWindow(r.window, GW_OWNER), r.owner) << r.behaviour;
    }
    EXPECT_TRUE(IsChild(top, grandchild));
    EXPECT_FALSE(IsChild(top, popup)) << "owned windows are not children";
    // The first argument is the ancestor, so the reversed pair must fail.
    EXPECT_FALSE(IsChild(child, top));
}

TEST_F(WindowTest, SiblingsKeepCreationOrderUntilSetWindowPosMovesThem)
{
    HWND parent = create(WS_OVERLAPPED);
    HWND a = create(WS_CHILD, parent);
    HWND b = create(WS_CHILD, parent);
    HWND c = create(WS_CHILD, parent);
    // New children go below their siblings, so the order from the top is a, b, c. Top-level
    // windows go the other way, newest first.
    EXPECT_EQ(GetWindow(parent, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(c, GW_HWNDPREV), b);
    EXPECT_EQ(GetWindow(a, GW_HWNDLAST), c);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
    // The order becomes b, c, a. The zeros for position and size are ignored because of SWP_NOMOVE
    // and SWP_NOSIZE.
    EXPECT_TRUE(SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(parent, GW_CHILD), b);
    // The order becomes b, a, c: the window given as second argument ends up directly above the
    // moved one.
    EXPECT_TRUE(SetWindowPos(a, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a) << "placed after (below) b";
    // The order becomes c, b, a.
    EXPECT_TRUE(SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetTopWindow(parent), c);
}

TEST_F(WindowTest, EnumerationCoversDescendantsTopLevelsAndThreads)
{
    HWND top = create(WS_OVERLAPPED);
    HWND a = create(WS_CHILD, top);
    HWND a1 = create(WS_CHILD, a);
    HWND b = create(WS_CHILD, top);
    std::vector<HWND> children;
    EnumChildWindows(top, collect_windows, reinterpret_cast<LPARAM>(&children));
    // Depth first: a1 comes right after its parent a and before a's sibling b.
    EXPECT_EQ(children, (std::vector<HWND>{a, a1, b}));

    HWND second = create(WS_OVERLAPPED);
    auto tops = enumerated(EnumWindows);
    // The comparison is exact, so another top-level window on the machine would fail it, whoever
    // made it.
    EXPECT_EQ(tops, (std::vector<HWND>{second, top})) << "newest on top, no children";

    std::vector<HWND> mine;
    EXPECT_TRUE(EnumThreadWindows(GetCurrentThreadId(), collect_windows, reinterpret_cast<LPARAM>(&mine)));
    // The two top-level windows; a, a1 and b belong to the same thread but are not counted.
    EXPECT_EQ(mine.size(), 2u);
    std::vector<HWND> none;
    EXPECT_FALSE(EnumThreadWindows(GetCurrentThreadId() + 12345, collect_windows, reinterpret_cast<LPARAM>(&none)))
        << "no windows: FALSE";

    // A callback returning FALSE stops EnumWindows, which then returns FALSE.
    int calls = 0;
    // The counter travels through the LPARAM because the callback cannot capture. Two windows
    // exist, so a count of 1 shows that the first FALSE ended the walk.
    EXPECT_FALSE(EnumWindows(
        [](HWND, LPARAM n) {
            ++*reinterpret_cast<int*>(n);
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&calls)));
    EXPECT_EQ(calls, 1);
}

TEST_F(WindowTest, FindWindowMatchesClassAndTitleInAnyCase)
{
    HWND top = create(WS_OVERLAPPED, nullptr, 0, u"Монитор");
    // Both children share a title, so the rows below can tell them apart only by the window after
    // which the search starts.
    HWND a = create(WS_CHILD, top, 0, u"Ok");
    HWND b = create(WS_CHILD, top, 0, u"Ok");
    HWND hidden = CreateWindowExW(0, vnx2::test::kRecordingClass, u"Tray", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(hidden, nullptr);
    // The searches run while the table is filled, so each window must exist by this point; the
    // loop merely compares.
    struct Row {
        const char* behaviour;
        HWND result;
        HWND expected;
    } rows[] = {
        {"class and title", FindWindowW(u"VNXRECORDING", u"монитор"), top},
        {"title only", FindWindowW(nullptr, u"МОНИТОР"), top},
        {"class only", FindWindowW(u"vnxrecording", nullptr), top},
        {"children are not top-level", FindWindowW(nullptr, u"Ok"), nullptr},
        {"the first child", FindWindowExW(top, nullptr, nullptr, u"ok"), a},
        {"the child after it", FindWindowExW(top, a, nullptr, u"ok"), b},
        {"none after the last", FindWindowExW(top, b, nullptr, u"ok"), nullptr},
        {"message-only windows are not top-level", FindWindowW(nullptr, u"Tray"), nullptr},
        {"message-only windows under HWND_MESSAGE", FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"tray"), hidden},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.result, r.expected) << r.behaviour;
    // A message-only window has no desktop above it, unlike the top-level windows in the hierarchy
    // test above.
    EXPECT_EQ(GetAncestor(hidden, GA_PARENT), nullptr);
}

TEST_F(WindowTest, TheDesktopIsARealWindowCoveringTheScreen)
{
    HWND desktop = GetDesktopWindow();
    EXPECT_TRUE(IsWindow(desktop));
    RECT r;
    ASSERT_TRUE(GetWindowRect(desktop, &r));
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    // The machine's screen is 1024x768; the checks above tie the metrics to the same rectangle.
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768);
    EXPECT_FALSE(DestroyWindow(desktop));
    HWND top = create(WS_OVERLAPPED);
    // Top-level windows are the desktop's children, so the only one is also its first child.
    EXPECT_EQ(GetWindow(desktop, GW_CHILD), top);
}

struct FrameCase {
    const char* behaviour;
    DWORD style;
    DWORD ex_style;
    // Measured from the window's top left corner, not from the client area's own origin. {4, 23,
    // 196, 146} means 4 pixels of frame at the left, right and bottom, 23 at the top, and a client
    // area of 192x123.
    RECT client;  // in a 200x150 window
};

class FrameTest : public WindowTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, ClientAreaIsTheWindowLessTheClassicFrame)
{
    const auto& c = GetParam();
    HWND parent = create(WS_POPUP);
    // The rectangle is 200x150 at an offset of 10, 20. The checks use differences, so the offset
    // cancels out. The parent has no frame, and only child styles get it.
    HWND hwnd = create(c.style, (c.style & WS_CHILD) ? parent : nullptr, c.ex_style, u"", 0, {10, 20, 210, 170});
    ASSERT_NE(hwnd, nullptr);
    RECT client, window;
    GetClientRect(hwnd, &client);
    // GetClientRect starts at 0, 0, so right and bottom are the width and height. They say nothing
    // about where the client area lies, which the origin check below covers.
    EXPECT_EQ(client.right, c.client.right - c.client.left) << c.behaviour;
    EXPECT_EQ(client.bottom, c.client.bottom - c.client.top) << c.behaviour;
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    GetWindowRect(hwnd, &window);
    EXPECT_EQ(origin.x - window.left, c.client.left) << c.behaviour;
    EXPECT_EQ(origin.y - window.top, c.client.top) << c.behaviour;
    // AdjustWindowRectEx is the inverse (scroll bars aside).
    if (!(c.style & (WS_VSCROLL | WS_HSCROLL))) {
        // Goes from the client size back to the window size: 192x123 with the sizing frame gives
        // 192 + 8 by 123 + 27, which is 200x150. The styles are read back from the window because
        // creation may add bits that change the frame.
        RECT adjusted{0, 0, client.right, client.bottom};
        AdjustWindowRectEx(&adjusted, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
        EXPECT_EQ(adjusted.right - adjusted.left, 200) << c.behaviour;
        EXPECT_EQ(adjusted.bottom - adjusted.top, 150) << c.behaviour;
    }
}

// A caption adds 19 pixels to the top edge: 4 + 19 = 23 with the sizing frame and 3 + 19 = 22 with
// the dialog frame. The scroll bar takes 16 from the right, 200 - 16 = 184.
INSTANTIATE_TEST_SUITE_P(
    Windows, FrameTest,
    ::testing::Values(FrameCase{"a plain popup", WS_POPUP, 0, {0, 0, 200, 150}},
                      FrameCase{"a sizing frame and caption", WS_OVERLAPPEDWINDOW, 0, {4, 23, 196, 146}},
                      FrameCase{"a dialog frame and caption", WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME,
                                {3, 22, 197, 147}},
                      FrameCase{"a thin border", WS_CHILD | WS_BORDER, 0, {1, 1, 199, 149}},
                      FrameCase{"a sunken client edge", WS_CHILD, WS_EX_CLIENTEDGE, {2, 2, 198, 148}},
                      FrameCase{"a vertical scroll bar", WS_CHILD | WS_VSCROLL, 0, {0, 0, 184, 150}}));

TEST_F(WindowTest, CoordinatesMapThroughNestedClientAreas)
{
    // The border is 1 pixel wide, so the client area starts at 101, 51 on the screen. The two
    // children have no frame and are placed relative to their parent's client area.
    HWND top = create(WS_POPUP | WS_BORDER, nullptr, 0, u"", 0, {100, 50, 500, 450});
    HWND child = create(WS_CHILD, top, 0, u"", 0, {10, 20, 110, 120});
    HWND grandchild = create(WS_CHILD, child, 0, u"", 0, {5, 5, 25, 25});
    POINT p{1, 2};
    ClientToScreen(grandchild, &p);
    // Screen origin, border, child, grandchild, then the point itself: 117 across and 78 down.
    // GetWindowRect below gives the same without the point, 116 and 76.
    EXPECT_EQ(p.x, 100 + 1 + 10 + 5 + 1);
    EXPECT_EQ(p.y, 50 + 1 + 20 + 5 + 2);
    ScreenToClient(grandchild, &p);
    EXPECT_EQ(p.x, 1);
    RECT r;
    GetWindowRect(grandchild, &r);
    EXPECT_EQ(r.left, 116);
    EXPECT_EQ(r.top, 76);
    POINT q{0, 0};
    // The result packs the shift that was applied, across in the low word and down in the high
    // word: 10 + 5 and 20 + 5.
    EXPECT_EQ(MapWindowPoints(grandchild, top, &q, 1), MAKELONG(15, 25));
    EXPECT_EQ(q.x, 15);
    // The point is in the client coordinates of `top`: 12, 22 lies in the child's 10..110 by
    // 20..120, while 200, 200 lies in no child and gives the parent itself.
    EXPECT_EQ(ChildWindowFromPoint(top, {12, 22}), child);
    EXPECT_EQ(ChildWindowFromPoint(top, {200, 200}), top);
}

TEST_F(WindowTest, MoveWindowSendsPositionChangesThenMoveAndSize)
{
    HWND parent = create(WS_POPUP);
    HWND hwnd = create(WS_CHILD, parent);
    // Creation sends some of the same messages, so the log must be empty before the move.
    MessageLog::instance().clear();
    ASSERT_TRUE(MoveWindow(hwnd, 30, 40, 100, 60, TRUE));
    EXPECT_EQ(MessageLog::instance().of(hwnd, {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE,
                                              WM_SIZE}),
              (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    LPARAM size = 0, move = 0;
    // Both values describe the client area. This child has no frame, so they equal the arguments
    // of MoveWindow: 100x60 at 30, 40.
    for (const auto& r : MessageLog::instance().all()) {
        if (r.hwnd == hwnd && r.message == WM_SIZE)
            size = r.lparam;
        if (r.hwnd == hwnd && r.message == WM_MOVE)
            move = r.lparam;
    }
    EXPECT_EQ(size, MAKELPARAM(100, 60));
    EXPECT_EQ(move, MAKELPARAM(30, 40));

    // Moving without resizing sends no WM_SIZE.
    MessageLog::instance().clear();
    // Only x changes, from 30 to 35. The size is repeated, so it must be recognised as unchanged.
    MoveWindow(hwnd, 35, 40, 100, 60, TRUE);
    EXPECT_EQ(MessageLog::instance().of(hwnd, {WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE}));
}

// The lparam points at the position about to be applied, so a change made in place takes effect
// when the message returns. The minimum leaves widths up to 50 as they are and does not touch the
// height.
LRESULT CALLBACK clamping_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_WINDOWPOSCHANGING) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
        pos->cx = std::min(pos->cx, 50);
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST_F(WindowTest, WindowPosChangingMayAlterTheNewPosition)
{
    HWND hwnd = create(WS_POPUP);
    // Swapped in after creation, so the limit applies only to the call below.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(clamping_proc));
    // Asks for 300x80. The procedure cuts the width to 50 and the height stays 80, so the result
    // shows that the edited structure is used and not the arguments.
    SetWindowPos(hwnd, nullptr, 0, 0, 300, 80, SWP_NOZORDER);
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 50);
    EXPECT_EQ(r.bottom - r.top, 80);
}

}  // namespace
