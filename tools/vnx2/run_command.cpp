// vnx2 run PROGRAM ARGS: a program of the machine, as its user starts it.
#include "commands.h"

#include "common/utf.h"
#include "machine/client/connection.h"

#include <windows.h>

#include <cstdlib>

namespace vnx2::tool {
namespace {

// Quotes an argument the way the C run time splits it again.
std::u16string quote(const std::u16string& arg)
{
    // An empty argument is quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos)
        return arg;
    std::u16string out = u"\"";
    size_t slashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote. There they are doubled and one more escapes
        // the quote, so two become five; elsewhere they stay as they came.
        if (c == u'"')
            out.append(slashes * 2 + 1, u'\\');
        else
            out.append(slashes, u'\\');
        slashes = 0;
        out += c;
    }
    // Trailing backslashes end up before the closing quote, so they are doubled lest they escape
    // it.
    out.append(slashes * 2, u'\\');
    return out + u"\"";
}

}  // namespace

int run_command(const Args& all)
{
    Args args = all;
    if (!join_machine(args, "run"))
        return 1;
    if (args.empty())
        return fail("run: which program?");
    std::u16string line = quote(from_utf8(args[0]));
    for (size_t i = 1; i < args.size(); ++i)
        line += u" " + quote(from_utf8(args[i]));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The program is taken from the first word of the line, and the call may write into that
    // buffer, hence the modifiable data().
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return fail(args[0] + ": no such program on the machine");
        return fail(args[0] + ": cannot start (error " + std::to_string(error) + ")");
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // Only the low byte is passed on, as Unix exit codes have eight bits: 259 becomes 3.
    return static_cast<int>(code & 0xFF);
}

}  // namespace vnx2::tool
