// The start-up of every program of the machine: joins the machine, then
// calls the program's wWinMain, WinMain or wmain with Windows' arguments and
// ends the process with its result.
#include <windows.h>

#include "loader/loader.h"

#include <unistd.h>
#include "machine/client/connection.h"

#include <cstdio>
#include <string>
#include <vector>

// Runs the first entry point the program defines, in the order wWinMain, WinMain, wmain: each is
// declared weak, so one left undefined has a null address and main's test passes over it. Before
// that, main needs a connection to the machine and registers the executable's path with the
// loader. The first two receive a pointer into the existing command line, while wmain receives
// strings split from it, which main keeps alive during the call.
extern "C" int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) __attribute__((weak));
extern "C" int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) __attribute__((weak));
extern "C" int wmain(int, WCHAR**) __attribute__((weak));

namespace {

// The command line after the program name, as WinMain receives it.
template <class Char>
Char* arguments_after_program(Char* line)
{
    // Nothing is copied: the result points into the given line. For "C:\My App\a.exe" /p it points
    // at /p; with an unclosed quote or no arguments it points at the terminating zero.
    Char* p = line;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Splits a command line by the rules of the C run time's argv.
std::vector<std::u16string> split_arguments(const std::u16string& line)
{
    std::vector<std::u16string> args;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i >= line.size())
            break;
        std::u16string arg;
        // A quote opens an argument without adding a character, so "" alone still yields an empty
        // argument.
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            size_t slashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++slashes;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                // Backslashes count as escapes only before a quote. Two and a quote give one
                // backslash and switch quoting; three and a quote give one backslash and a literal
                // quote.
                arg.append(slashes / 2, u'\\');
                if (slashes % 2) {
                    arg += u'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    arg += u'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, u'\\');
                if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t')))
                    arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace

int main(int, char**)
{
    if (!vnx2::machine::current_machine()) {
        std::fprintf(stderr, "%s\n", vnx2::machine::last_connect_error().c_str());
        return 1;
    }
    char exe[4096];
    // readlink adds no terminator, so the string is built from the returned length, and a failure
    // gives an empty path.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    vnx2::loader::register_program(std::string(exe, n > 0 ? static_cast<size_t>(n) : 0));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    int show = startup.wShowWindow;
    int result = 0;
    if (wWinMain) {
        result = wWinMain(instance, nullptr, arguments_after_program(GetCommandLineW()), show);
    } else if (WinMain) {
        result = WinMain(instance, nullptr, arguments_after_program(GetCommandLineA()), show);
    } else if (wmain) {
        auto args = split_arguments(GetCommandLineW());
        std::vector<WCHAR*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        // The closing null is not counted in the argument count passed to wmain.
        argv.push_back(nullptr);
        result = wmain(static_cast<int>(args.size()), argv.data());
    } else {
        std::fprintf(stderr, "program has no wWinMain, WinMain or wmain\n");
        result = 1;
    }
    ExitProcess(static_cast<UINT>(result));
}
