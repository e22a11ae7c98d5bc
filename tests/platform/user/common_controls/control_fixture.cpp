/*
 * Gives each test a parent window that turns the notifications, scroll messages and commands
 * reaching it into Heard records. The window procedure is a plain callback without an object, so
 * SetUp publishes the running fixture through one file-level pointer, and parent_proc uses it to
 * store records and look up prepared answers. create adds children to that window and clears the
 * record, so a test then reads back what its own actions caused.
 */
#include "control_fixture.h"

#include <algorithm>
#include <string>

namespace vnx2::test {
namespace {

constexpr const char16_t* kParentClass = u"VnxControlParent";
ControlTest* current = nullptr;

}  // namespace

void ControlTest::SetUp()
{
    // Set before the window exists, so that messages arriving during its creation already find the
    // fixture.
    current = this;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = kParentClass;
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, kParentClass, u"Родитель", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
}

void ControlTest::TearDown()
{
    // The parent is destroyed while current is still set, so what its children send on the way out
    // still reaches this fixture.
    if (parent_)
        DestroyWindow(parent_);
    current = nullptr;
}

HWND ControlTest::create(const char16_t* class_name, DWORD style, int width, int height, int id, const char16_t* text)
{
    HWND control = CreateWindowExW(0, class_name, text, WS_CHILD | WS_VISIBLE | style, 0, 0, width, height, parent_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    // EXPECT, because the fatal ASSERT macros cannot be used in a function that returns a value; a
    // failed creation still returns null.
    EXPECT_NE(control, nullptr);
    forget();
    return control;
}

std::vector<Heard> ControlTest::heard(UINT message) const
{
    std::vector<Heard> out;
    for (const Heard& h : heard_)
        if (!message || h.message == message)
            out.push_back(h);
    return out;
}

std::vector<UINT> ControlTest::codes(UINT message) const
{
    std::vector<UINT> out;
    for (const Heard& h : heard(message))
        out.push_back(h.code);
    return out;
}

LRESULT CALLBACK ControlTest::parent_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!current)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The value stays -1 for codes without a case below, such as NM_SETFOCUS.
        Heard h{message, header->code, -1, header->hwndFrom};
        switch (header->code) {
        case LVN_ITEMCHANGING:
        case LVN_ITEMCHANGED:
        case LVN_INSERTITEM:
        case LVN_DELETEITEM:
        case LVN_DELETEALLITEMS:
        case LVN_COLUMNCLICK: {
            auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            h.value = change->iItem;
            h.sub_item = change->iSubItem;
            h.old_state = change->uOldState;
            h.new_state = change->uNewState;
            h.changed = change->uChanged;
            break;
        }
        case NM_CLICK:
        case NM_DBLCLK:
        case NM_RCLICK:
        case LVN_ITEMACTIVATE: {
            // Only list views send these in the tests.
            auto* activation = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            h.value = activation->iItem;
            h.sub_item = activation->iSubItem;
            break;
        }
        case LVN_KEYDOWN: h.value = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey; break;
        case UDN_DELTAPOS: {
            auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
            h.position = change->iPos;
            h.delta = change->iDelta;
            break;
        }
        case HDN_ITEMCLICKW: h.value = reinterpret_cast<const NMHEADERW*>(lParam)->iItem; break;
        case LVN_GETDISPINFOW: {
            // Callback texts are "Обратный" and the item's number.
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
            h.value = info->item.iItem;
            // One character holds the number, so this suits items 0 to 9; item 3 gives "Обратный
            // 3".
            std::u16string text = u"Обратный " + std::u16string(1, static_cast<char16_t>(u'0' + info->item.iItem));
            if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
                // cchTextMax counts the terminator: a buffer of 4 takes 3 of the 10 characters,
                // and the zero goes to index 3.
                size_t n = std::min(text.size(), static_cast<size_t>(info->item.cchTextMax - 1));
                std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), info->item.pszText);
                info->item.pszText[n] = 0;
            }
            break;
        }
        default: break;
        }
        // Recorded before the answer is looked up, so a change that the parent refuses is still
        // heard. Answers go by code alone, whichever item or control sent it.
        current->heard_.push_back(h);
        auto answer = current->answers_.find(header->code);
        return answer == current->answers_.end() ? 0 : answer->second;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_COMMAND:
        // For WM_COMMAND from a control, code is thus the control's id and value its notification
        // code.
        current->heard_.push_back(Heard{message, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
        return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace vnx2::test
