// Processes: programs of the machine started by the machine server, which
// watches them and keeps their exit codes.
#include "files/paths.h"
#include "kernel/ansi.h"
#include "kernel/process_environment.h"
#include "kernel/server_object.h"
#include "kernel/threads.h"
#include "kernel/utf.h"
#include "loader/loader.h"
#include "machine/client/connection.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

using namespace vnx2;
using kernel::ObjectKind;

extern "C" char** environ;

namespace {

// The result has no trailing backslash: "C:\Games\a.exe" gives "C:\Games". A path without a
// backslash gives an empty string, which find_program skips as a folder.
std::u16string parent_folder(const std::u16string& path)
{
    auto slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// A dot counts only after the last backslash, so "C:\v1.2\tool" has no extension and find_program
// looks for "tool.exe" there.
bool has_extension(const std::u16string& path)
{
    auto slash = path.rfind(u'\\');
    auto dot = path.rfind(u'.');
    return dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
}

// An existing program file for a name, searched as CreateProcessW does:
// the creator's program folder, the current directory, the system and
// Windows directories, then the Path.
bool find_program(const std::u16string& name, bool search, files::ResolvedPath& found)
{
    std::u16string with_ext = has_extension(name) ? name : name + u".exe";
    // Writes found only on success, so failed candidates leave the caller's value alone. A
    // directory that happens to carry the program's name is passed over and the search goes on.
    auto try_path = [&](const std::u16string& path) {
        files::ResolvedPath r;
        if (files::resolve_path(path, r) == ERROR_SUCCESS && r.exists && !r.is_directory) {
            found = r;
            return true;
        }
        return false;
    };
    // A name with a separator, or with a colon as its second character, is a path already and is
    // tried just once. "C:tool" counts as one too.
    bool qualified = with_ext.find(u'\\') != std::u16string::npos || with_ext.find(u'/') != std::u16string::npos ||
                     (with_ext.size() > 1 && with_ext[1] == u':');
    if (qualified || !search)
        return try_path(with_ext);
    // The order of insertion is the order of the search, and the first folder holding the file
    // wins.
    std::vector<std::u16string> folders;
    if (const auto* start = machine::process_start(); start && !start->image.empty())
        folders.push_back(parent_folder(start->image));
    WCHAR cwd[MAX_PATH];
    if (GetCurrentDirectoryW(MAX_PATH, cwd))
        folders.push_back(cwd);
    folders.push_back(files::system_directory());
    folders.push_back(files::windows_directory());
    // Splits Path at semicolons and drops empty entries. For "A;;B" the pieces start at 0, 2 and
    // 3; the middle one is empty, and begin then becomes 5, past the size of 4, which ends the
    // loop.
    if (auto path = kernel::get_environment_variable(u"Path")) {
        size_t begin = 0;
        while (begin <= path->size()) {
            auto end = path->find(u';', begin);
            if (end == std::u16string::npos)
                end = path->size();
            if (end > begin)
                folders.push_back(path->substr(begin, end - begin));
            begin = end + 1;
        }
    }
    for (const auto& folder : folders)
        if (!folder.empty() && try_path(folder + u"\\" + with_ext))
            return true;
    return false;
}

// The program named at the start of a command line. An unquoted name with
// blanks is tried at each blank in turn, as Windows does.
bool program_of_command_line(const std::u16string& line, files::ResolvedPath& found)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    // A quoted name runs to the closing quote, or to the end of the line if there is none. It is
    // tried once as a whole, with no shorter guesses.
    if (i < line.size() && line[i] == u'"') {
        auto end = line.find(u'"', i + 1);
        return find_program(line.substr(i + 1, end == std::u16string::npos ? std::u16string::npos : end - i - 1), true, found);
    }
    size_t pos = i;
    for (;;) {
        auto blank = line.find_first_of(u" \t", pos);
        // Each candidate starts at the same place and reaches one blank further. For C:\My
        // Tools\run.exe -x the first is "C:\My", looked up as "C:\My.exe", and the second is
        // "C:\My Tools\run.exe". The shortest one that exists wins, and the full line is the last
        // try.
        std::u16string candidate = line.substr(i, blank == std::u16string::npos ? std::u16string::npos : blank - i);
        if (find_program(candidate, true, found))
            return true;
        if (blank == std::u16string::npos)
            return false;
        pos = blank + 1;
    }
}

// Turns the block given to CreateProcessW into separate strings. Without a block the child gets a
// copy of this process's current variables, including changes made since it started.
std::vector<std::u16string> environment_block(LPVOID block, DWORD flags)
{
    std::vector<std::u16string> out;
    if (!block)
        return kernel::environment_strings();
    if (flags & CREATE_UNICODE_ENVIRONMENT) {
        // Each step passes one string and its terminator; the empty string that closes the block
        // ends the loop. The block carries no length, so that closing terminator must be there.
        for (auto* p = static_cast<const WCHAR*>(block); *p; p += kernel::wide_length(p) + 1)
            out.emplace_back(p);
    } else {
        // Without the Unicode flag the block holds ANSI strings, which are walked byte by byte and
        // converted one at a time.
        for (auto* p = static_cast<const char*>(block); *p; p += std::char_traits<char>::length(p) + 1)
            out.push_back(kernel::from_ansi(p));
    }
    return out;
}

// Both forms are stored because GetCommandLineW and GetCommandLineA return pointers into them.
// Neither string is reassigned after the first fill, so those pointers stay valid.
struct CommandLines {
    std::once_flag once;
    std::u16string wide;
    std::string ansi;
};

CommandLines& command_lines()
{
    // Allocated once and not freed, so the pointers handed out still work while static objects are
    // being destroyed at exit.
    static auto* c = new CommandLines;
    std::call_once(c->once, [] {
        const auto* start = machine::process_start();
        if (start && !start->command_line.empty()) {
            c->wide = start->command_line;
        } else {
            // A process that joined the machine from outside: its own arguments.
            std::ifstream in("/proc/self/cmdline", std::ios::binary);
            std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::u16string line;
            size_t begin = 0;
            // Linux ends each argument in this file with a zero byte, so the text is cut at those
            // bytes and joined again with single blanks.
            while (begin < all.size()) {
                auto end = all.find('\0', begin);
                if (end == std::string::npos)
                    end = all.size();
                std::u16string arg = kernel::from_utf8(all.substr(begin, end - begin));
                if (!line.empty())
                    line += u' ';
                // Arguments that are empty or contain blanks get quotes, or they would vanish or
                // split when the line is parsed again. The arguments run and "my file" become: run
                // "my file".
                line += arg.find_first_of(u" \t") == std::u16string::npos && !arg.empty() ? arg : u"\"" + arg + u"\"";
                begin = end + 1;
            }
            c->wide = line;
        }
        // Made from the finished wide text, so both forms describe the same command line whichever
        // function is called first.
        c->ansi = kernel::to_ansi(c->wide);
    });
    return *c;
}

}  // namespace

extern "C" {

// Everything that can fail locally, the program and the directory, is settled before the server is
// asked, so a failure there starts no process. The server then creates the child, and its reply is
// turned into local handles.
BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL, DWORD flags, LPVOID environment, LPCWSTR current_directory,
                           LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info)
{
    if ((!application && !command_line) || !startup || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    files::ResolvedPath program;
    // An explicit application name is resolved without searching folders. Only a name taken from
    // the command line goes through the search list.
    bool found = application ? find_program(kernel::wide_string(application), false, program)
                             : program_of_command_line(kernel::wide_string(command_line), program);
    if (!found) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    protocol::CreateProcess::Args args;
    args.host_image = program.host;
    args.start.image = program.windows;
    // A child started by application name alone still gets a command line: its own full path in
    // quotes, so that blanks in the path do not split it.
    args.start.command_line = command_line ? kernel::wide_string(command_line) : u"\"" + program.windows + u"\"";
    // A given directory must resolve to an existing folder, and the child receives the resolved
    // form. Without one it starts in its creator's current directory.
    if (current_directory) {
        std::u16string full;
        DWORD error = 0;
        files::ResolvedPath dir;
        if (!files::full_windows_path(kernel::wide_string(current_directory), full, &error) ||
            files::resolve_path(full, dir) != ERROR_SUCCESS || !dir.is_directory) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        args.start.current_directory = dir.windows;
    } else {
        WCHAR cwd[MAX_PATH];
        if (GetCurrentDirectoryW(MAX_PATH, cwd))
            args.start.current_directory = cwd;
    }
    // wShowWindow has meaning only when its flag is set; otherwise the default goes out, so the
    // child finds a usable value either way.
    args.start.show_window = (startup->dwFlags & STARTF_USESHOWWINDOW) ? startup->wShowWindow : 10 /* SW_SHOWDEFAULT */;
    args.start.startup_flags = startup->dwFlags;
    if (startup->lpDesktop)
        args.start.desktop = kernel::wide_string(startup->lpDesktop);
    if (startup->lpTitle)
        args.start.title = kernel::wide_string(startup->lpTitle);
    args.start.environment = environment_block(environment, flags);
    // The host's variables travel in a separate list from the Windows ones above; the two sets are
    // not mixed.
    for (char** e = environ; e && *e; ++e)
        args.environment.emplace_back(*e);
    args.suspended = (flags & CREATE_SUSPENDED) != 0;
    // The child writes where its creator writes, as with inherited console
    // handles; a detached process has no console, so its output goes nowhere.
    if (!(flags & DETACHED_PROCESS))
        for (int fd = 0; fd < 3; ++fd)
            args.std_fds.list.push_back(fd);
    // This form of the call leaves the last error to the code here, so the server's status is
    // stored by hand.
    auto reply = machine::call<protocol::CreateProcess>(args);
    if (reply.status != 0) {
        SetLastError(reply.status);
        return FALSE;
    }
    info->hProcess = kernel::wrap_server_handle(ObjectKind::Process, reply.process);
    info->hThread = kernel::wrap_remote_thread(reply.thread);
    info->dwProcessId = reply.pid;
    // The first thread reports the process id as its own id, matching Linux, where a main thread's
    // id equals its process id.
    info->dwThreadId = reply.pid;
    return info->hProcess && info->hThread;
}

// STILL_ACTIVE is 259, so a process that really ended with code 259 cannot be told from a running
// one by this result.
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code)
{
    if (!exit_code) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The pseudo handle is answered without the server: a process that can ask about itself has
    // not ended.
    if (process == GetCurrentProcess()) {
        *exit_code = STILL_ACTIVE;
        return TRUE;
    }
    auto object = kernel::lookup_handle_as<kernel::KernelObject>(process, ObjectKind::Process);
    if (!object)
        return FALSE;
    protocol::QueryExitCode::Args args;
    args.handle = object->server_handle();
    auto reply = machine::call_setting_error<protocol::QueryExitCode>(args);
    if (reply.status != 0)
        return FALSE;
    *exit_code = reply.ended ? reply.exit_code : STILL_ACTIVE;
    return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exit_code)
{
    // Ending oneself takes the ordinary exit path, so modules are detached and output is flushed.
    // ExitProcess does not return, so the code below handles other processes only.
    if (process == GetCurrentProcess())
        ExitProcess(exit_code);
    auto object = kernel::lookup_handle_as<kernel::KernelObject>(process, ObjectKind::Process);
    if (!object)
        return FALSE;
    protocol::TerminateProcess::Args args;
    args.handle = object->server_handle();
    args.exit_code = exit_code;
    return machine::call_setting_error<protocol::TerminateProcess>(args).status == 0;
}

// The order matters: modules detach while the process is still whole, then the server learns the
// exit code, then buffered output is written, and only then does the process end.
void WINAPI ExitProcess(UINT exit_code)
{
    static std::once_flag once;
    // If two threads exit at once, the second waits here until the first has finished detaching,
    // and the modules are not detached twice.
    std::call_once(once, [] { loader::detach_all_modules(); });
    protocol::ProcessExit::Args args;
    args.exit_code = exit_code;
    // The server must get the full code, because the host's exit status keeps only the low 8 bits:
    // 259 (0x103) would come out as 3.
    machine::call<protocol::ProcessExit>(args);
    // _exit runs no exit handlers and does not flush stdio, so text still buffered would be lost
    // without this.
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exit_code & 0xFF));
}

// The requested access goes to the server, which decides; a local handle is made only after it
// agrees.
HANDLE WINAPI OpenProcess(DWORD access, BOOL, DWORD pid)
{
    protocol::OpenProcess::Args args;
    args.pid = pid;
    args.access = access;
    auto reply = machine::call_setting_error<protocol::OpenProcess>(args);
    if (reply.status != 0)
        return nullptr;
    return kernel::wrap_server_handle(ObjectKind::Process, reply.handle);
}

// Functions here compare a handle with this value first, to recognise their own process before
// looking anything up.
HANDLE WINAPI GetCurrentProcess(void) { return kernel::current_process_pseudo_handle(); }
DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(::getpid()); }

// Returns 0 on failure. The process's own id comes straight from the host, without asking the
// server.
DWORD WINAPI GetProcessId(HANDLE process)
{
    if (process == GetCurrentProcess())
        return GetCurrentProcessId();
    auto object = kernel::lookup_handle_as<kernel::KernelObject>(process, ObjectKind::Process);
    if (!object)
        return 0;
    protocol::ProcessIdOf::Args args;
    args.handle = object->server_handle();
    auto reply = machine::call_setting_error<protocol::ProcessIdOf>(args);
    return reply.status ? 0 : reply.pid;
}

// Points into the shared text, so repeated calls give the same address and the caller must not
// free it.
LPWSTR WINAPI GetCommandLineW(void) { return command_lines().wide.data(); }
LPSTR WINAPI GetCommandLineA(void) { return command_lines().ansi.data(); }

void WINAPI GetStartupInfoW(LPSTARTUPINFOW info)
{
    if (!info)
        return;
    // The returned structure points into these strings, so they have to outlive the call. A later
    // call assigns them again.
    static std::u16string desktop, title;
    *info = {};
    info->cb = sizeof(STARTUPINFOW);
    if (const auto* start = machine::process_start()) {
        desktop = start->desktop;
        title = start->title;
        // The show flag is added even if the creator did not set it, because CreateProcessW has
        // stored a usable show value in both cases.
        info->dwFlags = start->startup_flags | STARTF_USESHOWWINDOW;
        info->wShowWindow = static_cast<WORD>(start->show_window);
    } else {
        info->dwFlags = STARTF_USESHOWWINDOW;
        info->wShowWindow = 10;
    }
    // Empty text is reported as a null pointer, meaning that no desktop or title was given.
    info->lpDesktop = desktop.empty() ? nullptr : desktop.data();
    info->lpTitle = title.empty() ? nullptr : title.data();
}

BOOL WINAPI SetPriorityClass(HANDLE, DWORD) { return TRUE; }
DWORD WINAPI GetPriorityClass(HANDLE) { return NORMAL_PRIORITY_CLASS; }

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto value = kernel::get_environment_variable(kernel::wide_string(name));
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // The two results count differently: a size request includes the terminator, a successful copy
    // does not. For the value "abc", a size of 3 returns 4 and copies nothing, while a size of 4
    // copies and returns 3.
    if (!buffer || size <= value->size())
        return static_cast<DWORD>(value->size() + 1);
    std::copy(value->begin(), value->end(), buffer);
    buffer[value->size()] = 0;
    return static_cast<DWORD>(value->size());
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    // An equals sign would make the stored "NAME=value" string split at the wrong place on the
    // next lookup, so such names are refused.
    if (!name || !*name || kernel::wide_string(name).find(u'=') != std::u16string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null value deletes the variable; an empty one keeps it, stored as "NAME=".
    kernel::set_environment_variable(kernel::wide_string(name),
                                     value ? std::optional<std::u16string>(kernel::wide_string(value)) : std::nullopt);
    return TRUE;
}

// Returns the size needed with its terminator, copied or not. A result larger than the given size
// tells the caller that the destination was left untouched.
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size)
{
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string expanded = kernel::expand_environment(kernel::wide_string(source));
    DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (destination && size >= needed) {
        std::copy(expanded.begin(), expanded.end(), destination);
        destination[expanded.size()] = 0;
    }
    return needed;
}

LPWSTR WINAPI GetEnvironmentStringsW(void)
{
    auto strings = kernel::environment_strings();
    // One unit is reserved for the terminator that closes the block. "A=1" and "B=2" take 4 units
    // each, so the total is 9.
    size_t total = 1;
    for (auto& s : strings)
        total += s.size() + 1;
    // The block is a snapshot owned by the caller; later changes to variables do not reach it.
    // FreeEnvironmentStringsW must release it, since that uses the matching delete[].
    auto* block = new WCHAR[total];
    WCHAR* p = block;
    for (auto& s : strings) {
        std::copy(s.begin(), s.end(), p);
        p += s.size();
        *p++ = 0;
    }
    *p = 0;
    return block;
}

BOOL WINAPI FreeEnvironmentStringsW(LPWSTR block)
{
    delete[] block;
    return TRUE;
}

// The mode is only remembered and handed back by the next call; the first call returns 0.
UINT WINAPI SetErrorMode(UINT mode)
{
    static UINT current = 0;
    UINT previous = current;
    current = mode;
    return previous;
}

}  // extern "C"
