// vnx2 ui list | click | type | key | select | wait, and vnx2 screenshot:
// the windows of a machine, worked as a person would work them. The actions
// travel to the window's own thread, which performs them (see
// user/automation/automation.h).
#include "commands.h"

#include "common/case_fold.h"
#include "common/utf.h"
#include "user/automation/automation.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vnx2::tool {
namespace {

// Finds windows by name and works them through messages. find_named matches the first part of a
// WINDOW argument against the top-level windows and each later part against the descendants of the
// window found before. An action or a screenshot then becomes one text request, its verb and
// argument parted by a tab, which send_action delivers as WM_COPYDATA. Listing and waiting send no
// request: one prints the window tree, the other repeats the search until it succeeds or time runs
// out.
const char* const kUsage =
    "usage: vnx2 ui list\n"
    "       vnx2 ui click WINDOW | type WINDOW TEXT | key WINDOW KEY | select WINDOW ITEM\n"
    "       vnx2 ui wait WINDOW [SECONDS]\n"
    "       vnx2 screenshot WINDOW FILE.png\n"
    "  WINDOW is a handle (0x...), or a top-level window's title (any case) or #class,\n"
    "  followed by /CHILD for each level below: a control id or the control's text\n"
    "  (without its & marks), e.g. \"Print Setup/OK\" or \"#32770/1\".\n"
    "  KEY: enter escape tab backspace space up down left right home end pgup pgdn delete f1.\n"
    "  ITEM: an item's text or its index, of a combo box, list box or tab control.\n";

// Text beyond 511 characters is cut off, and a window without text gives an empty string.
std::u16string text_of(HWND window)
{
    WCHAR text[512] = {};
    int n = GetWindowTextW(window, text, 512);
    return std::u16string(text, static_cast<size_t>(n > 0 ? n : 0));
}

std::u16string class_name(HWND window)
{
    WCHAR name[256] = {};
    int n = GetClassNameW(window, name, 256);
    return std::u16string(name, static_cast<size_t>(n > 0 ? n : 0));
}

// Titles compare as people read them: in any case, without the & marks of
// mnemonics.
std::u16string without_marks(const std::u16string& s)
{
    std::u16string out;
    for (char16_t c : s)
        if (c != u'&')
            out += c;
    return out;
}

std::vector<HWND> top_levels()
{
    std::vector<HWND> out;
    // The lambda captures nothing, so it converts to the plain function pointer EnumWindows takes;
    // the vector travels in the LPARAM. Returning TRUE keeps the enumeration going.
    EnumWindows([](HWND w, LPARAM p) { reinterpret_cast<std::vector<HWND>*>(p)->push_back(w); return TRUE; },
                reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<HWND> direct_children(HWND parent)
{
    std::vector<HWND> out;
    // FindWindowExW does not descend, and handing it the last child found moves it on to the next
    // sibling.
    for (HWND c = FindWindowExW(parent, nullptr, nullptr, nullptr); c; c = FindWindowExW(parent, c, nullptr, nullptr))
        out.push_back(c);
    return out;
}

bool matches(HWND window, const std::u16string& part, bool by_id)
{
    // A part such as #Edit names a class; a lone # has no class after it and is compared as text.
    if (part.size() > 1 && part[0] == u'#')
        return names_equal(class_name(window), part.substr(1));
    // Digits mean a control id only below the top level: "12/12" is the window titled 12, then its
    // control with id 12.
    if (by_id && !part.empty() && std::all_of(part.begin(), part.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        return GetDlgCtrlID(window) == static_cast<int>(std::strtol(to_utf8(part).c_str(), nullptr, 10));
    return names_equal(without_marks(text_of(window)), without_marks(part));
}

// The window a WINDOW argument names; a child is looked for among the
// descendants of the level above (a page of a sheet holds the controls).
HWND find_named(const std::string& named)
{
    if (named.rfind("0x", 0) == 0) {
        HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoul(named.c_str(), nullptr, 16)));
        // A handle whose window is gone gives null, just like a name that is not found.
        return IsWindow(h) ? h : nullptr;
    }
    std::vector<std::u16string> parts;
    std::u16string all = from_utf8(named);
    size_t start = 0;
    // Cuts at each slash, and the push after the loop adds the rest, so "Print Setup/OK" gives two
    // parts and a name without a slash gives one. parts[0] therefore always exists.
    for (size_t slash; (slash = all.find(u'/', start)) != std::u16string::npos; start = slash + 1)
        parts.push_back(all.substr(start, slash - start));
    parts.push_back(all.substr(start));

    HWND current = nullptr;
    for (HWND w : top_levels())
        if (matches(w, parts[0], false)) {
            current = w;
            break;
        }
    // A part that is not found sets current to null, which ends the loop and becomes the result.
    for (size_t i = 1; current && i < parts.size(); ++i) {
        HWND found = nullptr;
        std::vector<HWND> level = direct_children(current);
        // Breadth first: the nearest window of that name.
        for (size_t k = 0; k < level.size() && !found; ++k) {
            // The list grows while it is walked, which is why the loop goes by index. Children
            // join at the end, behind the windows of nearer levels.
            if (matches(level[k], parts[i], true))
                found = level[k];
            else
                for (HWND c : direct_children(level[k]))
                    level.push_back(c);
        }
        current = found;
    }
    return current;
}

// Written in the 0x form that find_named reads, so a handle from ui list can be passed back as
// WINDOW.
std::string hex(HWND window)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

void list_tree(HWND window, int depth)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::string flags;
    if (!IsWindowVisible(window))
        flags += " hidden";
    if (!IsWindowEnabled(window))
        flags += " disabled";
    // A top-level window shows the process it belongs to, a child the control id by which a WINDOW
    // argument can name it.
    std::string id = depth ? " id " + std::to_string(GetDlgCtrlID(window)) : " pid " + std::to_string(pid);
    std::printf("%*s%s %s \"%s\"%s%s\n", depth * 2, "", hex(window).c_str(), to_utf8(class_name(window)).c_str(),
                to_utf8(text_of(window)).c_str(), id.c_str(), flags.c_str());
    for (HWND child : direct_children(window))
        list_tree(child, depth + 1);
}

int send_action(HWND window, const std::u16string& request, const std::string& what)
{
    // The size counts bytes, without a terminator: "click" is 10. The const_cast only satisfies
    // the type of the field.
    COPYDATASTRUCT data{user::kAutomationTag, static_cast<DWORD>(request.size() * sizeof(char16_t)),
                        const_cast<char16_t*>(request.data())};
    DWORD_PTR result = 0;
    // Gives up after 20 seconds, or sooner if the system regards the window as hung, so a stuck
    // program cannot hold the command for ever.
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 20000,
                             &result))
        return fail(what + ": the window's program does not answer (error " + std::to_string(GetLastError()) + ")");
    // Only an answer of 1 is success. A window that leaves the message to the default window
    // procedure answers 0 and is reported as refused.
    if (result != 1)
        return fail(what + ": refused (the window is disabled or hidden, or has no such item or key)");
    return 0;
}

// Prints the message itself, so a caller that gets null only has to return 1.
HWND window_or_fail(const std::string& named)
{
    HWND window = find_named(named);
    if (!window)
        fail("no window \"" + named + "\" (vnx2 ui list shows them)");
    return window;
}

}  // namespace

int ui_command(const Args& given)
{
    Args args = given;
    // Help is answered before join_machine, so asking for it joins no machine.
    if (!args.empty() && (args[0] == "--help" || args[0] == "help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!join_machine(args, "ui"))
        return 1;
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string verb = args[0];
    if (verb == "list" && args.size() == 1) {
        for (HWND w : top_levels())
            list_tree(w, 0);
        return 0;
    }
    if (verb == "wait" && (args.size() == 2 || args.size() == 3)) {
        // The limit is kept as text so that the message can repeat it as typed. Text that is not a
        // number counts as 0 seconds; the window is still looked for once, because the search
        // comes before the look at the clock.
        std::string limit = args.size() == 3 ? args[2] : "10";
        double seconds = std::atof(limit.c_str());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!find_named(args[1])) {
            if (std::chrono::steady_clock::now() >= deadline)
                return fail("no window \"" + args[1] + "\" after " + limit + " s");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    const bool one = args.size() == 2, two = args.size() == 3;
    // A wrong number of arguments matches none of the forms and ends at the usage text below, as
    // "type" with a window but no text does.
    if ((verb == "click" && one) || ((verb == "type" || verb == "key" || verb == "select") && two)) {
        HWND window = window_or_fail(args[1]);
        if (!window)
            return 1;
        std::u16string request = from_utf8(verb);
        if (two)
            request += u"\t" + from_utf8(args[2]);
        return send_action(window, request, verb + " " + args[1]);
    }
    std::fputs(kUsage, stderr);
    return fail("ui: unknown or incomplete command");
}

int screenshot_command(const Args& given)
{
    Args args = given;
    if (!join_machine(args, "screenshot"))
        return 1;
    if (args.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    HWND window = window_or_fail(args[0]);
    if (!window)
        return 1;
    std::error_code ec;
    // The path is made absolute before it is sent, since the window's program has a current
    // directory of its own and would resolve a relative name against that.
    std::string path = std::filesystem::absolute(args[1], ec).string();
    if (int failed = send_action(window, u"image\t" + from_utf8(path), "screenshot " + args[0]))
        return failed;
    std::printf("%s\n", path.c_str());
    return 0;
}

}  // namespace vnx2::tool
