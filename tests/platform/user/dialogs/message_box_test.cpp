// Message boxes shown as modal dialogs, answered from another thread as a
// person would, and logged to the machine; WinHelp requests logged too.
#include "control_fixture.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace vnx2::test {
namespace {

class MessageBoxTest : public ControlTest {
protected:
    // A log that does not exist reads as an empty string, so the searches in the tests fail with a
    // readable message instead of an error here.
    std::string log(const char* name) const
    {
        std::ifstream in(machine_.root() + "/logs/" + name + ".log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Click is sent straight to a button; the other three are posted to the queue of the thread that
// runs the box.
enum class Answer { Click, Escape, Enter, Close };

struct Step {
    Answer answer;
    int button = 0;  // for Click
};

TEST_F(MessageBoxTest, AnsweredByAPerson)
{
    struct Row {
        const char* behaviour;
        UINT type;
        // Carried out in order, for a box that must survive the first answer and close on the
        // second.
        std::vector<Step> steps;
        int result;
        // The complete set of buttons expected in the box; their order is not compared.
        std::vector<int> buttons;
    };
    const Row rows[] = {
        {"MB_OK answered with OK", MB_OK, {{Answer::Click, IDOK}}, IDOK, {IDOK}},
        {"ESC on MB_OK is OK", MB_OK | MB_ICONERROR, {{Answer::Escape}}, IDOK, {IDOK}},
        {"ESC is Cancel where there is one", MB_OKCANCEL, {{Answer::Escape}}, IDCANCEL, {IDOK, IDCANCEL}},
        {"ESC does nothing without Cancel", MB_YESNO | MB_ICONQUESTION, {{Answer::Escape}, {Answer::Click, IDNO}}, IDNO,
         {IDYES, IDNO}},
        {"the close box is Cancel", MB_RETRYCANCEL, {{Answer::Close}}, IDCANCEL, {IDRETRY, IDCANCEL}},
        {"ENTER presses the second button with MB_DEFBUTTON2", MB_YESNOCANCEL | MB_DEFBUTTON2, {{Answer::Enter}},
         IDNO, {IDYES, IDNO, IDCANCEL}},
        {"ENTER presses the first button by default", MB_ABORTRETRYIGNORE | MB_ICONWARNING, {{Answer::Enter}},
         IDABORT, {IDABORT, IDRETRY, IDIGNORE}},
        {"a default past the last button is the first", MB_YESNO | MB_DEFBUTTON3, {{Answer::Enter}}, IDYES,
         {IDYES, IDNO}},
        {"Retry of Abort/Retry/Ignore", MB_ABORTRETRYIGNORE, {{Answer::Click, IDRETRY}}, IDRETRY,
         {IDABORT, IDRETRY, IDIGNORE}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // Tells a box that was never found apart from one that gave a wrong result.
        std::atomic<bool> found{false};
        // Filled by the other thread without a lock, which works because it is read here only
        // after join.
        std::vector<int> present;
        // Started before MessageBoxW, since that call blocks until somebody answers the box.
        std::thread person([&] {
            HWND box = find_visible_dialog(u"Принтер");
            if (!box)
                return;
            found = true;
            // Asks for all seven ids, so a surplus button is noticed as well as a missing one.
            for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
                if (GetDlgItem(box, id))
                    present.push_back(id);
            for (const Step& step : row.steps) {
                // The first id in the order probed above, not the leftmost button: MB_YESNOCANCEL
                // gives IDCANCEL here.
                HWND focus_target = GetDlgItem(box, present.front());
                switch (step.answer) {
                // Keys are posted because the modal loop must take them from the queue to turn ESC
                // and ENTER into commands. ENTER goes to a child that is none of the buttons, so
                // the dialog's default button has to answer it.
                case Answer::Click: SendMessageW(GetDlgItem(box, step.button), BM_CLICK, 0, 0); break;
                case Answer::Escape: PostMessageW(focus_target, WM_KEYDOWN, VK_ESCAPE, 1); break;
                case Answer::Enter: PostMessageW(GetDlgItem(box, 0xFFFF), WM_KEYDOWN, VK_RETURN, 1); break;
                case Answer::Close: PostMessageW(box, WM_CLOSE, 0, 0); break;
                }
                // Gives the box time to handle a posted message. A sent click overtakes posted
                // keys, so without the pause the MB_YESNO row could press No before ESC was seen.
                Sleep(20);
            }
        });
        int result = MessageBoxW(parent_, u"Нет бумаги.\nЗагрузите бумагу.", u"Принтер", row.type);
        // Joined before the first ASSERT: leaving the test with a running thread object would
        // terminate the program.
        person.join();
        ASSERT_TRUE(found);
        EXPECT_EQ(result, row.result);
        // Both lists are sorted because the table follows the screen and present the probing
        // order; Yes/No/Cancel becomes 2, 6, 7 in both.
        std::sort(present.begin(), present.end());
        auto expected = row.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(present, expected);
        // The owner is disabled while the box is up and must be usable again afterwards.
        EXPECT_TRUE(IsWindowEnabled(parent_));
    }
    // The line break appears in the log as a backslash and an n, so the text of a box stays on one
    // line.
    EXPECT_NE(log("messageboxes").find("[Принтер] Нет бумаги.\\nЗагрузите бумагу."), std::string::npos)
        << log("messageboxes");
}

TEST_F(MessageBoxTest, IndirectAndErrors)
{
    std::thread person([] {
        if (HWND box = find_visible_dialog(u"Indirect"))
            SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    // Zeroed so that the fields not set below, such as the icon and the help callback, are empty.
    MSGBOXPARAMSW params{};
    params.cbSize = sizeof(params);
    params.hwndOwner = parent_;
    params.lpszText = u"Text";
    params.lpszCaption = u"Indirect";
    params.dwStyle = MB_OKCANCEL | MB_ICONINFORMATION;
    EXPECT_EQ(MessageBoxIndirectW(&params), IDOK);
    person.join();

    struct Row {
        const char* behaviour;
        HWND owner;
        UINT type;
        DWORD error;
    };
    const Row rows[] = {
        {"an owner that is no window", reinterpret_cast<HWND>(0x4321), MB_OK, ERROR_INVALID_WINDOW_HANDLE},
        {"a button set that does not exist", nullptr, 0x0F, 1438 /* ERROR_INVALID_MSGBOX_STYLE */},
    };
    // No thread answers here: these calls must fail before a box is shown, or the test would hang.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        SetLastError(0);
        EXPECT_EQ(MessageBoxW(row.owner, u"x", u"Bad", row.type), 0);
        EXPECT_EQ(GetLastError(), row.error);
    }
    // The other fields are still valid from the call above, so the size is the only reason to
    // fail.
    params.cbSize = 3;
    EXPECT_EQ(MessageBoxIndirectW(&params), 0);
    EXPECT_EQ(MessageBoxIndirectW(nullptr), 0);
}

TEST_F(MessageBoxTest, WinHelpIsLogged)
{
    // Pairs of control id and help topic, ended by a pair of zeros: 1001 goes with 5001, 1002 with
    // 5002.
    const DWORD ids[] = {1001, 5001, 1002, 5002, 0, 0};
    EXPECT_TRUE(WinHelpW(parent_, u"C:\\HELP\\PRINTER.HLP", HELP_CONTEXT, 42));
    EXPECT_TRUE(WinHelpW(parent_, u"C:\\HELP\\PRINTER.HLP", HELP_KEY, reinterpret_cast<ULONG_PTR>(u"бумага")));
    EXPECT_TRUE(WinHelpW(parent_, u"C:\\HELP\\PRINTER.HLP", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids)));
    EXPECT_TRUE(WinHelpW(parent_, nullptr, HELP_QUIT, 0));
    std::string text = log("help");
    // Each line is searched for on its own, so the order of the log is not checked.
    for (const char* line : {"file=\"C:\\HELP\\PRINTER.HLP\" command=HELP_CONTEXT data=42\n",
                             "file=\"C:\\HELP\\PRINTER.HLP\" command=HELP_KEY data=\"бумага\"\n",
                             "command=HELP_WM_HELP data=[1001:5001,1002:5002]\n",
                             "file=\"\" command=HELP_QUIT data=0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

}  // namespace
}  // namespace vnx2::test
