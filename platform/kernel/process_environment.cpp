/*
 * Keeps the process's variables in one list of "NAME=value" strings behind one mutex. The list is
 * filled at first use, from the creator's environment if there is one and from built-in defaults
 * otherwise. Functions that touch it take the lock, call load and then work on the strings, and
 * they return copies so that nothing points into the list after the lock is gone. Expansion builds
 * on the single lookup and holds no lock of its own.
 */
#include "kernel/process_environment.h"

#include "kernel/utf.h"
#include "machine/client/connection.h"

#include <unistd.h>

#include <mutex>

extern "C" char** environ;

namespace vnx2::kernel {
namespace {

char16_t fold(char16_t c)
{
    // Variable names are ASCII in practice; fold the rest through the
    // platform's case mapping.
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 32);
    if (c < 0x80)
        return c;
    // CharUpperW treats a pointer whose upper bits are zero as a single character and returns the
    // result the same way, hence the casts in both directions.
    return static_cast<char16_t>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)))));
}

bool same_name(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

std::vector<std::u16string> machine_defaults()
{
    std::vector<std::u16string> env;
    const auto* m = machine::current_machine();
    std::u16string user = m ? m->user_name : u"User";
    std::u16string computer = m ? m->computer_name : u"VNX2-PC";
    std::u16string profile = u"C:\\Documents and Settings\\" + user;
    std::u16string temp = profile + u"\\Local Settings\\Temp";
    // sysconf returns -1 when it cannot tell; the text then says 1.
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    env = {
        u"ALLUSERSPROFILE=C:\\Documents and Settings\\All Users",
        u"APPDATA=" + profile + u"\\Application Data",
        u"CommonProgramFiles=C:\\Program Files\\Common Files",
        u"COMPUTERNAME=" + computer,
        u"ComSpec=C:\\WINDOWS\\system32\\cmd.exe",
        u"HOMEDRIVE=C:",
        u"HOMEPATH=\\Documents and Settings\\" + user,
        u"NUMBER_OF_PROCESSORS=" + from_utf8(std::to_string(cpus > 0 ? cpus : 1)),
        u"OS=Windows_NT",
        u"Path=C:\\WINDOWS\\system32;C:\\WINDOWS;C:\\WINDOWS\\System32\\Wbem",
        u"PATHEXT=.COM;.EXE;.BAT;.CMD",
        u"PROCESSOR_ARCHITECTURE=x86",
        u"ProgramFiles=C:\\Program Files",
        u"SystemDrive=C:",
        u"SystemRoot=C:\\WINDOWS",
        u"TEMP=" + temp,
        u"TMP=" + temp,
        u"USERDOMAIN=" + computer,
        u"USERNAME=" + user,
        u"USERPROFILE=" + profile,
        u"windir=C:\\WINDOWS",
    };
    // Settings for the platform itself travel with the host environment.
    for (char** e = environ; e && *e; ++e)
        if (std::string(*e).rfind("VNX2_", 0) == 0)
            env.push_back(from_utf8(*e));
    return env;
}

struct Environment {
    std::mutex mutex;
    bool loaded = false;
    std::vector<std::u16string> strings;

    // The caller must hold the mutex. The flag, not an empty list, marks the work as done, so
    // deleting the last variable does not bring the defaults back.
    void load()
    {
        if (loaded)
            return;
        loaded = true;
        const auto* start = machine::process_start();
        if (start && !start->environment.empty())
            strings = start->environment;
        else
            strings = machine_defaults();
    }

    std::vector<std::u16string>::iterator find(const std::u16string& name)
    {
        for (auto it = strings.begin(); it != strings.end(); ++it) {
            // The search starts at index 1 because Windows has names that begin with an equals
            // sign: "=C:=C:\dir" is the variable "=C:".
            auto eq = it->find(u'=', 1);
            if (eq != std::u16string::npos && same_name(it->substr(0, eq), name))
                return it;
        }
        return strings.end();
    }
};

Environment& environment()
{
    // Not freed, so variables can still be read while static objects are destroyed.
    static auto* e = new Environment;
    return *e;
}

}  // namespace

std::optional<std::u16string> get_environment_variable(const std::u16string& name)
{
    auto& e = environment();
    std::lock_guard lock(e.mutex);
    e.load();
    auto it = e.find(name);
    if (it == e.strings.end())
        return std::nullopt;
    // Uses the same starting index as find, so both agree where the name ends.
    return it->substr(it->find(u'=', 1) + 1);
}

void set_environment_variable(const std::u16string& name, const std::optional<std::u16string>& value)
{
    auto& e = environment();
    std::lock_guard lock(e.mutex);
    e.load();
    // A changed variable is removed and added again, so it moves to the end of the list and takes
    // the spelling of the new name.
    auto it = e.find(name);
    if (it != e.strings.end())
        e.strings.erase(it);
    if (value)
        e.strings.push_back(name + u"=" + *value);
}

std::vector<std::u16string> environment_strings()
{
    auto& e = environment();
    std::lock_guard lock(e.mutex);
    e.load();
    return e.strings;
}

std::u16string expand_environment(const std::u16string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'%') {
            auto end = text.find(u'%', i + 1);
            if (end != std::u16string::npos && end > i + 1) {
                // An inserted value is not scanned again. If the name is unknown only its first
                // percent sign is copied, so the closing one may open the next reference: with OS
                // set to Windows_NT, "%NO%OS%" becomes "%NOWindows_NT".
                if (auto value = get_environment_variable(text.substr(i + 1, end - i - 1))) {
                    out += *value;
                    i = end + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace vnx2::kernel
