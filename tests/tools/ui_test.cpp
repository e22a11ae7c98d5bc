// vnx2 ui and vnx2 screenshot, run as a person runs them against a window
// of another process of the machine (here the test's own, whose window
// thread keeps a message loop).
#include "test_machine.h"
#include "vnx2_tool.h"
#include "window_thread.h"

#include "gdi/raster/png.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vnx2::test {
namespace {

// The tests write these ids as digits in the tool's arguments and expected output ('Настройки
// печати/3' is kPaper, "id 4" is kLocked), so a changed number has to be changed there too.
constexpr int kOk = 1, kName = 2, kPaper = 3, kLocked = 4, kHold = 5;

// What the window's parent heard, in order.
std::mutex g_mutex;
// Filled on the window's thread and read on the test's, so each access holds g_mutex. It is global
// because the window procedure has no way to the fixture.
std::vector<std::string> g_heard;

// Controls report to their parent by WM_COMMAND, with the id in the low word and the notification
// code in the high word. Just the three listed pairs are recorded; other notifications, such as
// those an edit or a list sends along the way, are dropped so that the rows can compare the log
// exactly.
LRESULT CALLBACK form_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        std::lock_guard lock(g_mutex);
        int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kOk && code == BN_CLICKED)
            g_heard.push_back("ok clicked");
        else if (id == kHold && code == BN_CLICKED)
            g_heard.push_back("hold clicked");
        else if (id == kPaper && code == CBN_SELCHANGE)
            g_heard.push_back("paper changed");
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A small form on a thread of its own: a push button, an edit, a drop-down
// list of papers, a disabled button and a check box.
HWND make_form()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = form_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = u"UiTestForm";
    RegisterClassExW(&wc);
    // The outer size of 320 x 200 is what the screenshot test expects of the picture, and the
    // title is how the tool's arguments find the window.
    HWND form = CreateWindowExW(0, u"UiTestForm", u"Настройки печати", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 320,
                                200, nullptr, nullptr, wc.hInstance, nullptr);
    // For a child window the menu argument carries the control id, which is what GetDlgItem and
    // WM_COMMAND use later.
    auto child = [&](const char16_t* cls, const char16_t* text, DWORD style, int y, int id) {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, y, 200, 24, form,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), wc.hInstance, nullptr);
    };
    child(u"Button", u"&OK", BS_PUSHBUTTON, 10, kOk);
    child(u"Edit", u"", ES_AUTOHSCROLL, 40, kName);
    HWND paper = child(u"ComboBox", u"", CBS_DROPDOWNLIST, 70, kPaper);
    // The order fixes the indexes: A4 is 0, Letter 1, A5 2. Nothing is selected at first, so
    // choosing Letter is a real change.
    for (const char16_t* p : {u"A4", u"Letter", u"A5"})
        SendMessageW(paper, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
    child(u"Button", u"Locked", BS_PUSHBUTTON | WS_DISABLED, 100, kLocked);
    child(u"Button", u"Hold", BS_AUTOCHECKBOX, 130, kHold);
    return form;
}

std::vector<std::string> heard()
{
    // The copy is made under the lock, so callers can compare it at leisure while the form keeps
    // adding.
    std::lock_guard lock(g_mutex);
    return g_heard;
}

// The log outlives a single test, so SetUp empties it. Tool runs come from another process and
// reach the form through the machine both share.
class UiToolTest : public ::testing::Test {
protected:
    void SetUp() override { forget(); }

    static void forget()
    {
        std::lock_guard lock(g_mutex);
        g_heard.clear();
    }

    ToolRun ui(const std::string& arguments)
    {
        return run_vnx2("ui -m " + shell_quoted(machine_.root()) + " " + arguments);
    }

    // Waits until what the form heard stops growing (the actions post).
    std::vector<std::string> settled()
    {
        std::vector<std::string> last = heard();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            auto now = heard();
            // An empty log equals itself at once, so at least seven rounds (70 ms) must pass
            // before quiet counts as settled. Without that, the rows that expect nothing could
            // pass before a late message arrived. The loop gives up after 50 rounds, about half a
            // second.
            if (now == last && i > 5)
                break;
            last = now;
        }
        return last;
    }

    // Real time: the tool's sends wait on the machine's clock.
    TestMachine machine_{MachineOptions{.time_scale = 1}};
    // Declared after machine_, so the window is made once the machine exists and goes before the
    // machine does.
    WindowThread form_{make_form};

    HWND item(int id) const { return GetDlgItem(form_.window(), id); }
};

TEST_F(UiToolTest, ActionsReachTheWindowsAsAPersonsWould)
{
    struct Row {
        const char* behaviour;
        std::string arguments;
        int exit_code;
        std::vector<std::string> heard;
    };
    // The rows share one form and build on each other: Letter is chosen by name, then A5 by index
    // 2, so each choice differs from the last. The refused rows expect an empty log, which shows
    // that a failed command touched nothing the form hears of. The title in lower case checks that
    // window names match in either case.
    const Row rows[] = {
        {"a click on a button by its text, & marks left out", "click 'Настройки печати/OK'", 0, {"ok clicked"}},
        {"a click on a control by its id", "click 'настройки печати/5'", 0, {"hold clicked"}},
        {"choosing an item tells the parent", "select 'Настройки печати/3' Letter", 0, {"paper changed"}},
        {"an item by its index", "select 'Настройки печати/3' 2", 0, {"paper changed"}},
        {"a disabled button refuses the click", "click 'Настройки печати/Locked'", 1, {}},
        {"an item the list lacks is refused", "select 'Настройки печати/3' B5", 1, {}},
        {"a window that is not there", "click 'No Such Window/OK'", 1, {}},
        {"an unknown key", "key 'Настройки печати/2' hyper", 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // Clearing here, ahead of the run, limits each comparison to what its own command caused.
        forget();
        ToolRun run = ui(row.arguments);
        EXPECT_EQ(run.exit_code, row.exit_code) << run.output;
        EXPECT_EQ(settled(), row.heard);
    }
    // Index 2 is A5. The refused choice of B5 came later and must not have moved or cleared the
    // selection.
    EXPECT_EQ(SendMessageW(item(kPaper), CB_GETCURSEL, 0, 0), 2) << "the last choice stays";
    EXPECT_EQ(SendMessageW(item(kHold), BM_GETCHECK, 0, 0), BST_CHECKED) << "the check box was clicked once";
}

TEST_F(UiToolTest, TypingAndKeysGoIntoTheControl)
{
    ASSERT_EQ(ui("type 'Настройки печати/2' 'Отчёт 7'").exit_code, 0);
    ASSERT_EQ(ui("key 'Настройки печати/2' backspace").exit_code, 0);
    // The three runs edit one text in turn: "Отчёт 7", then "Отчёт " after backspace, then "Отчёт
    // 9". The caret must therefore stay at the end between separate processes.
    ASSERT_EQ(ui("type 'Настройки печати/2' 9").exit_code, 0);
    std::u16string text;
    // The tool may return before the control has handled its keys, so the text is polled for up to
    // about a second instead of read once.
    for (int i = 0; i < 100 && text != u"Отчёт 9"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        WCHAR buffer[64] = {};
        GetWindowTextW(item(kName), buffer, 64);
        text = buffer;
    }
    EXPECT_EQ(text, u"Отчёт 9");
}

TEST_F(UiToolTest, ListShowsTheWindowTreeAndScreenshotItsPicture)
{
    ToolRun list = ui("list");
    ASSERT_EQ(list.exit_code, 0) << list.output;
    EXPECT_NE(list.output.find("UiTestForm \"Настройки печати\""), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("  "), std::string::npos);
    EXPECT_NE(list.output.find("ComboBox \"\" id 3"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("Button \"Locked\" id 4 disabled"), std::string::npos) << list.output;

    std::string png = machine_.root() + "/form.png";
    ToolRun shot = run_vnx2("screenshot -m " + shell_quoted(machine_.root()) + " 'Настройки печати' " +
                            shell_quoted(png));
    ASSERT_EQ(shot.exit_code, 0) << shot.output;
    auto picture = raster::read_png(png);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->surface().width, 320);
    EXPECT_EQ(picture->surface().height, 200);
    std::set<uint32_t> colours;
    // Every fourth pixel each way gives 80 * 50 = 4000 samples, enough to meet frames and text. A
    // picture of bare background would give one or two colours.
    for (int32_t y = 0; y < picture->surface().height; y += 4)
        for (int32_t x = 0; x < picture->surface().width; x += 4)
            colours.insert(picture->surface().pixel(x, y));
    EXPECT_GT(colours.size(), 2u) << "the controls are drawn on the window's face";
}

}  // namespace
}  // namespace vnx2::test
