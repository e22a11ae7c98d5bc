/*
 * Gives the control tests a top-level parent window whose procedure writes down what its children
 * tell it. The log is file-level state shared by the whole process, not a member of the fixture,
 * so it is emptied at the start of SetUp. A test creates a child with control(), acts on it, then
 * reads the log back through codes() or notifications(), calling clear_notifications() between
 * setup and action to drop what creation sent.
 */
#include "control_fixture.h"

#include <chrono>
#include <thread>

namespace vnx2::test {
namespace {

constexpr const char16_t* kParentClass = u"VnxControlParent";

std::mutex notifications_mutex;
std::vector<Notification> received;

LRESULT CALLBACK parent_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COMMAND || message == WM_HSCROLL || message == WM_VSCROLL) {
        // WM_COMMAND carries the id in its low word, while a scroll message carries just the
        // control's handle, so there the id is asked of the window.
        int id = message == WM_COMMAND ? LOWORD(wparam) : GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
        // The code goes through short to keep its sign: 0xFFFE becomes -2, not 65534.
        int code = message == WM_COMMAND ? static_cast<short>(HIWORD(wparam)) : LOWORD(wparam);
        std::lock_guard lock(notifications_mutex);
        received.push_back({message, id, code});
        return 0;
    }
    if (message == WM_DELETEITEM) {
        auto* item = reinterpret_cast<DELETEITEMSTRUCT*>(lparam);
        std::lock_guard lock(notifications_mutex);
        // The item data lands in the code field, so a test can tell which item was deleted.
        received.push_back({message, static_cast<int>(item->CtlID), static_cast<int>(item->itemData)});
        return TRUE;
    }
    if (message == WM_MEASUREITEM) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = kMeasuredHeight;
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void ControlTest::SetUp()
{
    clear_notifications();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = kParentClass;
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, kParentClass, u"Parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
    // A fatal failure here makes gtest skip the test body, so tests may use parent_ unchecked.
    ASSERT_NE(parent_, nullptr);
}

void ControlTest::TearDown()
{
    // A test may have destroyed the parent itself; destroying it here takes its remaining children
    // along.
    if (parent_ && IsWindow(parent_))
        DestroyWindow(parent_);
}

HWND ControlTest::control(LPCWSTR class_name, DWORD style, LPCWSTR text, int id, int height)
{
    HWND hwnd = CreateWindowExW(0, class_name, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 200, height, parent_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr) << "class creation failed, error " << GetLastError();
    return hwnd;
}

std::vector<int> ControlTest::codes(int id) const
{
    std::lock_guard lock(notifications_mutex);
    std::vector<int> out;
    for (const auto& n : received)
        if (n.message == WM_COMMAND && n.id == id)
            out.push_back(n.code);
    return out;
}

std::vector<Notification> ControlTest::notifications() const
{
    std::lock_guard lock(notifications_mutex);
    return received;
}

void ControlTest::clear_notifications()
{
    std::lock_guard lock(notifications_mutex);
    received.clear();
}

HMODULE ControlTest::load_test_dll()
{
    machine_.copy_in(DLGTEST_DLL, u"C:\\DLGTEST\\DLGTEST.DLL");
    HMODULE module = LoadLibraryW(u"C:\\DLGTEST\\DLGTEST.DLL");
    EXPECT_NE(module, nullptr) << "LoadLibraryW failed, error " << GetLastError();
    return module;
}

std::u16string text_of(HWND hwnd)
{
    char16_t buffer[512] = {};
    LRESULT length = SendMessageW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer));
    // The returned length excludes the terminator, so text beyond 511 characters comes back cut.
    return std::u16string(buffer, static_cast<size_t>(length > 0 ? length : 0));
}

HWND find_visible_dialog(const char16_t* caption)
{
    // Real seconds, not the machine's faster clock: a loaded machine may take
    // a while to show the dialog, and a person who gives up leaves it open.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (HWND found = FindWindowW(u"#32770", caption))
            if (IsWindowVisible(found))
                return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

}  // namespace vnx2::test
