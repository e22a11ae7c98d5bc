// Windows: the messages of creation and destruction, window longs and extra
// bytes, text, dead handles, visibility, enabled state, focus and properties.
#include "window_fixture.h"

#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using vnx2::test::MessageLog;
using vnx2::test::Received;
using vnx2::test::WindowTest;

// Logs are reduced to these ids before they are compared, so other messages, such as those of
// activation, do not disturb a case. An id listed here but absent from a case's expectation must
// not arrive at all: WM_SHOWWINDOW for a hidden window, for example.
const std::vector<UINT> kLifeMessages = {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
                                         WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                         WM_PARENTNOTIFY, WM_DESTROY, WM_NCDESTROY};

struct CreationCase {
    const char* behaviour;
    DWORD style;
    DWORD ex_style;
    bool child;
    std::vector<UINT> window_gets;
    // Compared only when child is set, since otherwise there is no parent.
    std::vector<UINT> parent_gets;
};

class CreationTest : public WindowTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationTest, SendsTheMessagesInWindowsOrder)
{
    const auto& c = GetParam();
    HWND parent = c.child ? create(WS_OVERLAPPED) : nullptr;
    // The parent has logged its own creation by now; clearing here leaves the messages caused by
    // the second window.
    MessageLog::instance().clear();
    HWND hwnd = create(c.style, parent, c.ex_style, u"", 7);
    ASSERT_NE(hwnd, nullptr) << c.behaviour;
    // The handle is known only once creation has returned, but the entries logged during it
    // already carry it, so the query reaches back to WM_NCCREATE.
    EXPECT_EQ(MessageLog::instance().of(hwnd, kLifeMessages), c.window_gets) << c.behaviour;
    if (parent) {
        EXPECT_EQ(MessageLog::instance().of(parent, kLifeMessages), c.parent_gets) << c.behaviour;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CreationTest,
    ::testing::Values(
        CreationCase{"a hidden top-level window", WS_OVERLAPPEDWINDOW, 0, false,
                     {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}, {}},
        CreationCase{"a visible top-level window is shown after WM_CREATE",
                     WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, false,
                     {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                      WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED},
                     {}},
        CreationCase{"a child notifies its parent", WS_CHILD, 0, true,
                     {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}, {WM_PARENTNOTIFY}},
        CreationCase{"WS_EX_NOPARENTNOTIFY keeps the parent out", WS_CHILD, WS_EX_NOPARENTNOTIFY, true,
                     {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}, {}}));

TEST_F(WindowTest, ParentNotifyCarriesTheEventTheIdAndTheChild)
{
    HWND parent = create(WS_OVERLAPPED);
    HWND child = create(WS_CHILD, parent, 0, u"", 42);
    // Without this flag a log with no WM_PARENTNOTIFY would skip the checks in the loop and pass.
    bool found = false;
    for (const auto& r : MessageLog::instance().all())
        if (r.hwnd == parent && r.message == WM_PARENTNOTIFY) {
            // The low word of wParam is the event, the high word the child's id, and lParam the
            // child's handle.
            EXPECT_EQ(LOWORD(r.wparam), WM_CREATE);
            EXPECT_EQ(HIWORD(r.wparam), 42);
            EXPECT_EQ(reinterpret_cast<HWND>(r.lparam), child);
            found = true;
        }
    EXPECT_TRUE(found);
}

// Calls recording_proc for its log entry and drops the answer. FALSE for WM_NCCREATE ends creation
// at once, so the window gets WM_NCDESTROY but neither WM_CREATE nor WM_DESTROY.
LRESULT CALLBACK refuse_nccreate(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    vnx2::test::recording_proc(hwnd, msg, wparam, lparam);
    return msg == WM_NCCREATE ? FALSE : DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Refuses one stage later than refuse_nccreate. By WM_CREATE the window has been set up far enough
// that -1 leads to a regular destruction, with WM_DESTROY before WM_NCDESTROY.
LRESULT CALLBACK refuse_create(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    vnx2::test::recording_proc(hwnd, msg, wparam, lparam);
    return msg == WM_CREATE ? -1 : DefWindowProcW(hwnd, msg, wparam, lparam);
}

struct RefusalCase {
    const char* behaviour;
    WNDPROC proc;
    std::vector<UINT> messages;
};

class RefusalTest : public WindowTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, CreationFailsAndTheWindowIsGone)
{
    const auto& c = GetParam();
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = c.proc;
    wc.lpszClassName = u"VnxRefusing";
    // Both cases register this name with different procedures, so each needs a process in which
    // the name is still free.
    ASSERT_NE(RegisterClassExW(&wc), 0);
    EXPECT_EQ(CreateWindowExW(0, u"VnxRefusing", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    auto log = MessageLog::instance().all();
    ASSERT_FALSE(log.empty());
    // CreateWindowExW returned null, so the handle of the short-lived window can be had only from
    // the log. Its first entry belongs to that window, as the test creates no other.
    HWND gone = log.front().hwnd;
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(MessageLog::instance().of(gone, kLifeMessages), c.messages) << c.behaviour;
}

INSTANTIATE_TEST_SUITE_P(Windows, RefusalTest,
                         ::testing::Values(RefusalCase{"WM_NCCREATE returning FALSE", refuse_nccreate,
                                                       {WM_NCCREATE, WM_NCDESTROY}},
                                           RefusalCase{"WM_CREATE returning -1", refuse_create,
                                                       {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY,
                                                        WM_NCDESTROY}}));

TEST_F(WindowTest, CreationArgumentErrors)
{
    // Two different failures: a child style with no parent at all, then with a handle that names
    // no window. Each error code is read before another call can replace it.
    EXPECT_EQ(create(WS_CHILD), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
    EXPECT_EQ(create(WS_CHILD, reinterpret_cast<HWND>(0x7777776)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, DestroyingSendsDestroyParentFirstAndNcDestroyChildrenFirst)
{
    HWND owner = create(WS_OVERLAPPED);
    // For a style without WS_CHILD the parent argument names an owner. Owned windows are destroyed
    // with their owner, but not the other way round, so `owner` must survive this test.
    HWND parent = create(WS_OVERLAPPED, owner);  // owned by `owner`
    HWND a = create(WS_CHILD, parent, WS_EX_NOPARENTNOTIFY);
    HWND a1 = create(WS_CHILD, a, WS_EX_NOPARENTNOTIFY);
    HWND b = create(WS_CHILD, parent, WS_EX_NOPARENTNOTIFY);
    HWND popup = create(WS_POPUP, parent);  // owned by `parent`
    MessageLog::instance().clear();
    ASSERT_TRUE(DestroyWindow(parent));
    using P = std::pair<HWND, UINT>;
    // The owned popup goes first and completely. WM_DESTROY then runs from the top down: parent,
    // a, a1, b. WM_NCDESTROY runs with children before their parents: a1, a, b, parent. A
    // procedure can therefore still reach its children in WM_DESTROY, but no longer in
    // WM_NCDESTROY.
    std::vector<P> expected = {{popup, WM_DESTROY},  {popup, WM_NCDESTROY}, {parent, WM_DESTROY},
                               {a, WM_DESTROY},      {a1, WM_DESTROY},      {b, WM_DESTROY},
                               {a1, WM_NCDESTROY},   {a, WM_NCDESTROY},     {b, WM_NCDESTROY},
                               {parent, WM_NCDESTROY}};
    EXPECT_EQ(MessageLog::instance().sequence({WM_DESTROY, WM_NCDESTROY}), expected);
    for (HWND h : {parent, a, a1, b, popup})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(IsWindow(owner));
}

struct DeadHandleCase {
    const char* call;
    // Turns the failure value of the call, be it FALSE, zero or null, into true. The handle is an
    // argument because the window is made and destroyed in the test body.
    std::function<bool(HWND)> fails;
};

class DeadHandleTest : public WindowTest, public ::testing::WithParamInterface<DeadHandleCase> {};

TEST_P(DeadHandleTest, EveryCallOnADestroyedWindowFailsWithInvalidWindowHandle)
{
    HWND hwnd = create(WS_OVERLAPPED);
    ASSERT_TRUE(DestroyWindow(hwnd));
    // Zero is also a valid answer of some of these calls, such as SetWindowLongPtrW when the old
    // value was 0, so the error code is what proves the failure and must start out clear.
    SetLastError(0);
    EXPECT_TRUE(GetParam().fails(hwnd)) << GetParam().call;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << GetParam().call;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DeadHandleTest,
    ::testing::Values(
        DeadHandleCase{"DestroyWindow", [](HWND h) { return !DestroyWindow(h); }},
        DeadHandleCase{"GetWindowLongPtrW", [](HWND h) { return GetWindowLongPtrW(h, GWL_STYLE) == 0; }},
        DeadHandleCase{"SetWindowLongPtrW", [](HWND h) { return SetWindowLongPtrW(h, GWLP_USERDATA, 1) == 0; }},
        DeadHandleCase{"SetWindowTextW", [](HWND h) { return !SetWindowTextW(h, u"x"); }},
        DeadHandleCase{"GetWindowTextW",
                       [](HWND h) {
                           // A real buffer of sufficient size leaves the handle as the only thing
                           // wrong with the call.
                           WCHAR buf[8];
                           return GetWindowTextW(h, buf, 8) == 0;
                       }},
        DeadHandleCase{"GetParent", [](HWND h) { return GetParent(h) == nullptr; }},
        DeadHandleCase{"ShowWindow", [](HWND h) { return !ShowWindow(h, SW_SHOW); }},
        DeadHandleCase{"PostMessageW", [](HWND h) { return !PostMessageW(h, WM_USER, 0, 0); }},
        DeadHandleCase{"GetWindowRect",
                       [](HWND h) {
                           RECT r;
                           return !GetWindowRect(h, &r);
                       }},
        DeadHandleCase{"GetClassNameW",
                       [](HWND h) {
                           WCHAR buf[8];
                           return GetClassNameW(h, buf, 8) == 0;
                       }},
        DeadHandleCase{"SetPropW", [](HWND h) { return !SetPropW(h, u"p", reinterpret_cast<HANDLE>(1)); }},
        DeadHandleCase{"GetWindowThreadProcessId", [](HWND h) { return GetWindowThreadProcessId(h, nullptr) == 0; }},
        DeadHandleCase{"SetTimer", [](HWND h) { return SetTimer(h, 1, 100, nullptr) == 0; }}));

TEST_F(WindowTest, OnlyTheOwningThreadDestroysAWindow)
{
    HWND hwnd = create(WS_OVERLAPPED);
    // Both variables start with values the checks reject, so the test cannot pass unless the
    // thread has written them.
    BOOL destroyed = TRUE;
    DWORD error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(hwnd);
        // The last error is kept per thread, so it has to be read here and not after the join.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WindowTest, HandlesAreNeverReusedAndFitIn32Bits)
{
    HWND first = create(0);
    DestroyWindow(first);
    HWND second = create(0);
    // The first window is already gone, so its handle value would be free to return if handles
    // were recycled.
    EXPECT_NE(first, second);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) >> 32, 0u);
    // 0xFFFF is the value of HWND_BROADCAST; a window with that handle could not be addressed
    // alone.
    EXPECT_NE(reinterpret_cast<uintptr_t>(second), 0xFFFFu);
}

struct LongCase {
    const char* behaviour;
    // Zero and above are byte offsets into the window's extra bytes; negative values name the
    // system's own fields.
    int index;
    bool pointer_size;  // the Ptr form, else the 32-bit one
    bool valid;
};

class WindowLongTest : public WindowTest, public ::testing::WithParamInterface<LongCase> {};

// The class reserves 24 extra bytes (kRecordingExtra), and a value must fit in them whole. A
// pointer takes 8, so offset 16 ends at 24 and fits, while 17 would end at 25. A long takes 4, so
// 20 is the last offset that fits and 21 is refused.
TEST_P(WindowLongTest, ExtraBytesAreRangeChecked)
{
    const auto& c = GetParam();
    HWND hwnd = create(0);
    SetLastError(0);
    if (c.pointer_size) {
        // The value needs more than 32 bits, so reading it back unchanged shows that the full
        // pointer width was stored.
        SetWindowLongPtrW(hwnd, c.index, 0x123456789A);
        EXPECT_EQ(GetWindowLongPtrW(hwnd, c.index), c.valid ? 0x123456789A : 0) << c.behaviour;
    } else {
        SetWindowLongW(hwnd, c.index, 0x12345678);
        EXPECT_EQ(GetWindowLongW(hwnd, c.index), c.valid ? 0x12345678 : 0) << c.behaviour;
    }
    // The set call returns the old value, which is 0 here even on success, so the error code is
    // what separates the two outcomes. An unchanged 0 means that neither call failed.
    EXPECT_EQ(GetLastError(), c.valid ? 0u : static_cast<DWORD>(ERROR_INVALID_INDEX)) << c.behaviour;
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowLongTest,
                         ::testing::Values(LongCase{"the first pointer", 0, true, true},
                                           LongCase{"the last pointer that fits", 16, true, true},
                                           LongCase{"a pointer past the end", 17, true, false},
                                           LongCase{"the last long that fits", 20, false, true},
                                           LongCase{"a long past the end", 21, false, false},
                                           LongCase{"an unknown negative index", -100, true, false},
                                           LongCase{"the procedure does not fit 32 bits", GWLP_WNDPROC, false,
                                                    false}));

// Answers WM_USER + 1 itself and hands the rest to the procedure kept in the "previous" property.
// That property must be set before any other message arrives, or there is nothing to chain to.
LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_USER + 1)
        return 99;
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(hwnd, u"previous"));
    // CallWindowProcW rather than a direct call, since the value that SetWindowLongPtrW returns
    // for a procedure may be a special handle and not an address.
    return CallWindowProcW(previous, hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK style_editing_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // The wParam tells which style is changing, so changes of the extended style pass through
    // untouched. The structure can be written to: what styleNew holds when the procedure returns
    // is the style that gets stored.
    if (msg == WM_STYLECHANGING && wparam == static_cast<WPARAM>(GWL_STYLE))
        reinterpret_cast<STYLESTRUCT*>(lparam)->styleNew |= WS_BORDER;
    return vnx2::test::recording_proc(hwnd, msg, wparam, lparam);
}

TEST_F(WindowTest, WindowLongsOfTheSystem)
{
    HWND parent = create(WS_OVERLAPPED);
    HWND child = create(WS_CHILD, parent, 0, u"", 12);
    EXPECT_EQ(GetWindowLongW(child, GWL_ID), 12);
    // Setting returns the previous value, so 12 comes back although the id is 13 from now on.
    EXPECT_EQ(SetWindowLongPtrW(child, GWLP_ID, 13), 12);
    EXPECT_EQ(GetWindowLongPtrW(child, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(parent));
    EXPECT_EQ(SetWindowLongPtrW(child, GWLP_USERDATA, 0x55), 0);
    EXPECT_EQ(GetWindowLongPtrW(child, GWLP_USERDATA), 0x55);

    // Subclassing: the new procedure sees messages first and chains.
    auto previous = SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass_proc));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(previous), vnx2::test::recording_proc);
    SetPropW(child, u"previous", reinterpret_cast<HANDLE>(previous));
    EXPECT_EQ(SendMessageW(child, WM_USER + 1, 0, 0), 99);
    MessageLog::instance().clear();
    SendMessageW(child, WM_USER + 2, 0, 0);
    // An entry in the log proves that the message went through subclass_proc and on to
    // recording_proc, and once only.
    EXPECT_EQ(MessageLog::instance().of(child, {WM_USER + 2}).size(), 1u);

    // GWL_STYLE: WM_STYLECHANGING may edit the new style; WM_STYLECHANGED follows.
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(style_editing_proc));
    MessageLog::instance().clear();
    LONG old = GetWindowLongW(parent, GWL_STYLE);
    // The return value is the style before the change, without the scroll bar bit asked for here.
    EXPECT_EQ(SetWindowLongW(parent, GWL_STYLE, old | WS_VSCROLL), old);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(parent, GWL_STYLE)), static_cast<DWORD>(old) | WS_VSCROLL | WS_BORDER);
    EXPECT_EQ(MessageLog::instance().of(parent, {WM_STYLECHANGING, WM_STYLECHANGED}),
              (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
}

TEST_F(WindowTest, OverlappedWindowsAlwaysHaveACaption)
{
    // WS_OVERLAPPED is zero, so the bits checked below were not asked for; creation added them.
    HWND hwnd = create(WS_OVERLAPPED);
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole mask
    // demands both, where a nonzero test would accept either.
    EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_TRUE(style & WS_CLIPSIBLINGS);
}

LRESULT CALLBACK own_text_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // The wParam of WM_GETTEXT is the buffer size in characters, terminator included: three
    // letters and the zero need four. The returned 3 leaves the terminator out. A smaller buffer
    // falls through to the default answer.
    if (msg == WM_GETTEXT && wparam >= 4) {
        auto* out = reinterpret_cast<WCHAR*>(lparam);
        out[0] = u'O', out[1] = u'w', out[2] = u'n', out[3] = 0;
        return 3;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST_F(WindowTest, TextGoesThroughWmSetTextAndWmGetText)
{
    HWND hwnd = create(WS_OVERLAPPED, nullptr, 0, u"Настройка печати");
    WCHAR buf[64];
    // Lengths count UTF-16 units, not bytes: nine letters, a space and six letters make 16.
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 16);
    EXPECT_EQ(GetWindowTextW(hwnd, buf, 64), 16);
    EXPECT_EQ(std::u16string(buf), u"Настройка печати");
    // Of the six places in the buffer one goes to the terminator, which leaves the first five
    // letters.
    EXPECT_EQ(GetWindowTextW(hwnd, buf, 6), 5) << "truncated and terminated";
    EXPECT_EQ(std::u16string(buf), u"Настр");
    MessageLog::instance().clear();
    EXPECT_TRUE(SetWindowTextW(hwnd, u"Бумага"));
    EXPECT_EQ(MessageLog::instance().of(hwnd, {WM_SETTEXT}).size(), 1u);
    // Has to run while the title is still set, before the null text below empties it.
    EXPECT_EQ(FindWindowW(nullptr, u"бумага"), hwnd) << "FindWindow compares titles in any case";
    EXPECT_TRUE(SetWindowTextW(hwnd, nullptr));
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 0);

    // GetWindowText reports what the procedure answers.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own_text_proc));
    // The stored text is empty at this point, so "Own" can come only from own_text_proc.
    EXPECT_EQ(GetWindowTextW(hwnd, buf, 64), 3);
    EXPECT_EQ(std::u16string(buf), u"Own");
}

TEST_F(WindowTest, ShowWindowAndEnableWindowReturnThePreviousState)
{
    HWND parent = create(WS_OVERLAPPED);
    HWND child = create(WS_CHILD | WS_VISIBLE, parent);
    EXPECT_FALSE(IsWindowVisible(child)) << "a visible child of a hidden parent is not visible";
    // ShowWindow returns whether the window was visible before: FALSE for the hidden parent here,
    // TRUE for the second call, which finds it shown.
    EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(parent, SW_SHOWNA));
    MessageLog::instance().clear();
    EXPECT_TRUE(ShowWindow(child, SW_HIDE));
    EXPECT_EQ(MessageLog::instance().of(child, {WM_SHOWWINDOW}).size(), 1u);
    EXPECT_FALSE(ShowWindow(child, SW_HIDE));
    EXPECT_EQ(MessageLog::instance().of(child, {WM_SHOWWINDOW}).size(), 1u) << "no change, no message";
    // The child is hidden, so FALSE alone could just mean "was not visible"; the error code shows
    // that the command itself was refused.
    EXPECT_FALSE(ShowWindow(child, 99));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SHOWWIN_COMMAND));

    MessageLog::instance().clear();
    // The result reads the other way round from ShowWindow's: nonzero means that the window was
    // disabled before the call.
    EXPECT_FALSE(EnableWindow(child, FALSE)) << "was enabled";
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, FALSE)) << "was disabled";
    EXPECT_TRUE(EnableWindow(child, TRUE));
    EXPECT_TRUE(IsWindowEnabled(child));
    std::vector<Received> enables;
    // The wParam matters here, and MessageLog::of returns ids alone, so the full entries are
    // searched.
    for (const auto& r : MessageLog::instance().all())
        if (r.message == WM_ENABLE)
            enables.push_back(r);
    // Three calls, two changes: the first disables and the third enables, while the second finds
    // the child disabled already and sends nothing.
    ASSERT_EQ(enables.size(), 2u) << "WM_ENABLE only when the state changes";
    EXPECT_EQ(enables[0].wparam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(enables[1].wparam, static_cast<WPARAM>(TRUE));
}

TEST_F(WindowTest, FocusMovesWithKillFocusThenSetFocus)
{
    HWND top = create(WS_OVERLAPPED | WS_VISIBLE);
    HWND a = create(WS_CHILD | WS_VISIBLE, top);
    HWND b = create(WS_CHILD | WS_VISIBLE, top);
    EXPECT_EQ(GetActiveWindow(), top) << "showing a top-level window activates it";
    EXPECT_EQ(GetFocus(), top) << "DefWindowProc gives the activated window the focus";
    // Puts the focus on a known child before the log is cleared, so that just the move from a to b
    // is recorded.
    SetFocus(a);
    MessageLog::instance().clear();
    // SetFocus returns the window that had the focus before.
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    using P = std::pair<HWND, UINT>;
    EXPECT_EQ(MessageLog::instance().sequence({WM_KILLFOCUS, WM_SETFOCUS}),
              (std::vector<P>{{a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
    EXPECT_FALSE(EnableWindow(b, FALSE));
    EXPECT_EQ(GetFocus(), nullptr) << "disabling the focus window takes the focus away";
    // The window must hold the focus when it is destroyed, or the null that follows would prove
    // nothing; b had just lost the focus by being disabled.
    SetFocus(a);
    DestroyWindow(a);
    EXPECT_EQ(GetFocus(), nullptr);

    // Focus belongs to the thread.
    HWND seen = reinterpret_cast<HWND>(1);
    std::thread([&] { seen = GetFocus(); }).join();
    EXPECT_EQ(seen, nullptr);
}

TEST_F(WindowTest, PropertiesByNameInAnyCaseOrByAtom)
{
    HWND hwnd = create(0);
    EXPECT_TRUE(SetPropW(hwnd, u"Vnx2Page", reinterpret_cast<HANDLE>(0x10)));
    EXPECT_EQ(GetPropW(hwnd, u"VNX2PAGE"), reinterpret_cast<HANDLE>(0x10));
    // MAKEINTRESOURCEW passes a number where a name pointer is expected. 0xC123 lies in the range
    // of string atoms, from 0xC000 up, and serves directly as the key, apart from the named
    // property.
    EXPECT_TRUE(SetPropW(hwnd, MAKEINTRESOURCEW(0xC123), reinterpret_cast<HANDLE>(0x20)));
    EXPECT_EQ(GetPropW(hwnd, MAKEINTRESOURCEW(0xC123)), reinterpret_cast<HANDLE>(0x20));
    // Removing returns the stored value, so the caller can release what it stands for. A second
    // removal finds nothing and returns null.
    EXPECT_EQ(RemovePropW(hwnd, u"vnx2page"), reinterpret_cast<HANDLE>(0x10));
    EXPECT_EQ(GetPropW(hwnd, u"Vnx2Page"), nullptr);
    EXPECT_EQ(RemovePropW(hwnd, u"Vnx2Page"), nullptr);
}

}  // namespace

namespace {

// A process without a machine keeps its windows, atoms and handles to itself.
TEST(NoMachineTest, WindowsAndMessagesWorkInAProcessWithoutAMachine)
{
    // A plain TEST, because the WindowTest fixture would bring its own TestMachine along. A
    // machine named in the environment would defeat the purpose as well, so the test is skipped
    // then.
    if (std::getenv("VNX2_MACHINE"))
        GTEST_SKIP() << "runs only outside a machine";
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"VnxAlone";
    ATOM atom = RegisterClassExW(&wc);
    EXPECT_GE(atom, 0xC000);
    // The name differs from the class name only in case and must still give the same number, so
    // the lookup ignores case and covers classes and messages alike.
    EXPECT_EQ(RegisterWindowMessageW(u"vnxalone"), atom) << "one atom table for both";
    HWND hwnd = CreateWindowExW(0, u"VnxAlone", u"Alone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(FindWindowW(u"VnxAlone", u"alone"), hwnd);
    EXPECT_TRUE(PostMessageW(hwnd, WM_USER, 1, 2));
    MSG msg;
    // Filtering by the window keeps a message for anything else on this thread from being taken
    // instead.
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
