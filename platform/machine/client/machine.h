// The machine this process runs on: its identity and settings as the
// machine server reports them when the process first connects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::machine {

struct MachineInfo {
    std::string root;                 // host folder of the machine
    std::u16string computer_name;     // up to 15 characters, upper case
    std::string address;              // loopback address of this computer, 127.0.0.N
    uint32_t ansi_code_page = 1251;   // ANSI code page (GetACP)
    uint32_t oem_code_page = 866;     // OEM code page (GetOEMCP)
    uint32_t locale = 0x0419;         // user and system locale (LCID)
    std::u16string user_name;         // the interactive user
    std::u16string user_sid;          // the user's hive under HKEY_USERS
    bool administrator = true;        // the account of this process may administer
    uint32_t version_major = 5;       // GetVersionEx: NT 5.1 build 2600 by default
    uint32_t version_minor = 1;
    uint32_t version_build = 2600;
    std::u16string service_pack;      // szCSDVersion
    double time_scale = 1.0;          // machine clock runs this many times faster
    int64_t boot_monotonic_ns = 0;    // CLOCK_MONOTONIC of the host at boot
    int64_t boot_filetime = 0;        // machine's UTC at boot, 100 ns since 1601

    template <class V>
    void visit(V& v)
    {
        v(root), v(computer_name), v(address), v(ansi_code_page), v(oem_code_page), v(locale);
        v(user_name), v(user_sid), v(administrator), v(version_major), v(version_minor);
        v(version_build), v(service_pack), v(time_scale), v(boot_monotonic_ns), v(boot_filetime);
    }
};

// How this process was started, as its creator asked.
struct ProcessStart {
    std::u16string image;              // Windows path of the program
    std::u16string command_line;       // GetCommandLineW
    std::u16string current_directory;  // Windows path
    uint32_t show_window = 1;          // STARTUPINFO.wShowWindow (SW_SHOWNORMAL)
    uint32_t startup_flags = 0;        // STARTUPINFO.dwFlags
    uint32_t parent_pid = 0;
    std::u16string desktop;
    std::u16string title;
    std::vector<std::u16string> environment;  // "NAME=value"; empty: the machine's defaults

    template <class V>
    void visit(V& v)
    {
        v(image), v(command_line), v(current_directory), v(show_window), v(startup_flags);
        v(parent_pid), v(desktop), v(title), v(environment);
    }
};

// The machine of this process (found through VNX2_MACHINE); connects to its
// server, starting it when needed. nullptr when the process has no machine
// or its server cannot be reached; the reason is in last_connect_error().
const MachineInfo* current_machine();

// Why current_machine() returned nullptr, for messages to people.
std::string last_connect_error();

}  // namespace vnx2::machine
