// Computer name, version, the user, tokens and privileges, shutdown.
#include "kernel/ansi.h"
#include "kernel/handles.h"
#include "kernel/utf.h"
#include "machine/client/connection.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

using namespace vnx2;

namespace {

// The reference stays usable after return: the fallback is a static built once, on first use, and
// stands in whenever current_machine() gives null. Callers can therefore read names and version
// numbers without testing for a missing machine.
const machine::MachineInfo& info()
{
    static const machine::MachineInfo fallback = [] {
        machine::MachineInfo m;
        m.computer_name = u"VNX2-PC";
        m.user_name = u"User";
        return m;
    }();
    const auto* m = machine::current_machine();
    return m ? *m : fallback;
}

// Copies a name with the GetComputerName rules: sizes count characters,
// the needed size includes the terminator.
BOOL copy_name(const std::u16string& name, LPWSTR buffer, LPDWORD size, DWORD too_small_error, bool size_counts_terminator)
{
    // The size is both input and output, so nothing can be reported without it. A null buffer is
    // allowed and serves as a query for the needed size.
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Equality fails too, because the terminator needs a place. For "VNX2-PC" (7 characters) a
    // size of 7 is refused and set to 8. With 8 the copy succeeds, and the size becomes 7, or 8 if
    // size_counts_terminator is set.
    if (!buffer || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(too_small_error);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = static_cast<DWORD>(name.size() + (size_counts_terminator ? 1 : 0));
    return TRUE;
}

// One row of the privilege table. LookupPrivilegeValueW searches it by name and holds() by luid,
// so both must stay unique.
struct Privilege {
    const char16_t* name;
    DWORD luid;
    bool user_holds;  // held by an account that is not an administrator
};

// Well-known privilege values of NT 5.
const Privilege kPrivileges[] = {
    {u"SeCreateTokenPrivilege", 2, false},   {u"SeAssignPrimaryTokenPrivilege", 3, false},
    {u"SeLockMemoryPrivilege", 4, false},    {u"SeIncreaseQuotaPrivilege", 5, false},
    {u"SeMachineAccountPrivilege", 6, false}, {u"SeTcbPrivilege", 7, false},
    {u"SeSecurityPrivilege", 8, false},      {u"SeTakeOwnershipPrivilege", 9, false},
    {u"SeLoadDriverPrivilege", 10, false},   {u"SeSystemProfilePrivilege", 11, false},
    {u"SeSystemtimePrivilege", 12, false},   {u"SeProfileSingleProcessPrivilege", 13, false},
    {u"SeIncreaseBasePriorityPrivilege", 14, false}, {u"SeCreatePagefilePrivilege", 15, false},
    {u"SeCreatePermanentPrivilege", 16, false}, {u"SeBackupPrivilege", 17, false},
    {u"SeRestorePrivilege", 18, false},      {u"SeShutdownPrivilege", 19, false},
    {u"SeDebugPrivilege", 20, false},        {u"SeAuditPrivilege", 21, false},
    {u"SeSystemEnvironmentPrivilege", 22, false}, {u"SeChangeNotifyPrivilege", 23, true},
    {u"SeRemoteShutdownPrivilege", 24, false}, {u"SeUndockPrivilege", 25, false},
};

// Compares without regard to case, but folds only characters below 0x80. This keeps the argument
// of tolower in its valid range; other characters must match exactly. "seshutdownprivilege" equals
// "SeShutdownPrivilege".
bool same_ascii_name(const std::u16string& a, const char16_t* b)
{
    size_t n = std::char_traits<char16_t>::length(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        auto x = a[i] < 0x80 ? static_cast<char16_t>(std::tolower(static_cast<int>(a[i]))) : a[i];
        auto y = b[i] < 0x80 ? static_cast<char16_t>(std::tolower(static_cast<int>(b[i]))) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The process token: which privileges are enabled.
class TokenObject : public kernel::KernelObject {
public:
    kernel::ObjectKind kind() const override { return kernel::ObjectKind::Token; }
};

// Guards g_enabled, which AdjustTokenPrivileges changes and ExitWindowsEx reads.
std::mutex g_privilege_mutex;
std::set<DWORD> g_enabled;

// Tells whether the account may enable a privilege, not whether it is enabled now. Administrators
// pass for any luid, even one outside the table; for others an unknown luid counts as not held.
// Takes no lock, so it can be called with g_privilege_mutex held.
bool holds(DWORD luid)
{
    if (info().administrator)
        return true;
    for (const auto& p : kPrivileges)
        if (p.luid == luid)
            return p.user_holds;
    return false;
}

// The reply is dropped, so callers get no sign of a message that could not be logged.
void write_log(const char* log, const std::u16string& text)
{
    protocol::WriteLog::Args args;
    args.log = log;
    args.text = text;
    machine::call<protocol::WriteLog>(args);
}

}  // namespace

extern "C" {

BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size)
{
    // A successful call reports the length without the terminator, unlike GetUserNameW, and a
    // short buffer gives ERROR_BUFFER_OVERFLOW, not ERROR_INSUFFICIENT_BUFFER.
    return copy_name(info().computer_name, buffer, size, ERROR_BUFFER_OVERFLOW, false);
}

BOOL WINAPI GetComputerNameA(LPSTR buffer, LPDWORD size)
{
    std::u16string wide = info().computer_name;
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Same size rules as copy_name; one byte is written per character, so the character count is
    // also the byte count.
    if (!buffer || *size <= wide.size()) {
        *size = static_cast<DWORD>(wide.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    for (size_t i = 0; i < wide.size(); ++i)
        buffer[i] = static_cast<char>(wide[i]);  // computer names are ASCII
    buffer[wide.size()] = 0;
    *size = static_cast<DWORD>(wide.size());
    return TRUE;
}

BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    // Here the reported size includes the terminator: "User" gives 5.
    return copy_name(info().user_name, buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW version)
{
    // The caller's size field tells which structure it passed. It must be checked before any
    // write, since the extended fields lie beyond the end of the shorter structure.
    if (!version || (version->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                     version->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const auto& m = info();
    version->dwMajorVersion = m.version_major;
    version->dwMinorVersion = m.version_minor;
    version->dwBuildNumber = m.version_build;
    version->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(version->szCSDVersion, 0, sizeof version->szCSDVersion);
    // Stops at 127 characters so that the last of the 128 elements keeps the zero from the memset
    // and the text stays terminated.
    for (size_t i = 0; i < m.service_pack.size() && i < 127; ++i)
        version->szCSDVersion[i] = m.service_pack[i];
    if (version->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(version);
        unsigned sp = 0;
        std::string pack = kernel::to_utf8(m.service_pack);
        // Takes the number out of the text: "Service Pack 2" gives 2. If the text is empty or has
        // another form, nothing is stored and sp stays 0.
        std::sscanf(pack.c_str(), "Service Pack %u", &sp);
        ex->wServicePackMajor = static_cast<WORD>(sp);
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = VER_SUITE_SINGLEUSERTS;
        ex->wProductType = VER_NT_WORKSTATION;
        ex->wReserved = 0;
    }
    return TRUE;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA version)
{
    // Only the plain ANSI structure is accepted, so there are no extended fields to fill.
    if (!version || version->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    OSVERSIONINFOW wide{};
    wide.dwOSVersionInfoSize = sizeof wide;
    // The result needs no check: the pointer is valid and the size was just set to one that
    // GetVersionExW accepts.
    GetVersionExW(&wide);
    version->dwMajorVersion = wide.dwMajorVersion;
    version->dwMinorVersion = wide.dwMinorVersion;
    version->dwBuildNumber = wide.dwBuildNumber;
    version->dwPlatformId = wide.dwPlatformId;
    for (int i = 0; i < 128; ++i)
        version->szCSDVersion[i] = static_cast<CHAR>(wide.szCSDVersion[i]);
    return TRUE;
}

DWORD WINAPI GetVersion(void)
{
    const auto& m = info();
    // Packs major into bits 0-7, minor into bits 8-15 and build from bit 16. Major 5, minor 1,
    // build 256 gives 0x01000105. The 0x7FFF mask keeps bit 31 clear, which callers take as the
    // sign of an NT system.
    return (m.version_major & 0xFF) | ((m.version_minor & 0xFF) << 8) | ((m.version_build & 0x7FFF) << 16);
}

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD, PHANDLE token)
{
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The current process is accepted by its pseudo handle; any other handle must refer to a
    // process object.
    if (process != GetCurrentProcess() && !kernel::lookup_handle_as<kernel::KernelObject>(process, kernel::ObjectKind::Process))
        return FALSE;
    *token = kernel::insert_handle(std::make_shared<TokenObject>());
    return *token != nullptr;
}

BOOL WINAPI OpenThreadToken(HANDLE, DWORD, BOOL, PHANDLE token)
{
    // Threads do not impersonate here.
    if (token)
        *token = nullptr;
    // ERROR_NO_TOKEN is the answer on which callers usually fall back to OpenProcessToken.
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}

BOOL WINAPI LookupPrivilegeValueW(LPCWSTR system, LPCWSTR name, PLUID luid)
{
    if (!name || !luid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    (void)system;
    std::u16string wanted = kernel::wide_string(name);
    for (const auto& p : kPrivileges) {
        if (same_ascii_name(wanted, p.name)) {
            // The table values fit in the low part. AdjustTokenPrivileges reads only that part
            // back, so the high part is plain zero.
            luid->LowPart = p.luid;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disable_all, PTOKEN_PRIVILEGES state, DWORD buffer_length,
                                  PTOKEN_PRIVILEGES previous, PDWORD return_length)
{
    if (!kernel::lookup_handle_as<kernel::KernelObject>(token, kernel::ObjectKind::Token))
        return FALSE;
    if (!disable_all && !state) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_privilege_mutex);
    if (previous && buffer_length >= sizeof(TOKEN_PRIVILEGES))
        previous->PrivilegeCount = 0;
    if (return_length)
        *return_length = sizeof(TOKEN_PRIVILEGES);
    // With disable_all the state argument is not looked at and may be null.
    if (disable_all) {
        g_enabled.clear();
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    bool all_assigned = true;
    for (DWORD i = 0; i < state->PrivilegeCount; ++i) {
        const auto& entry = state->Privileges[i];
        DWORD luid = entry.Luid.LowPart;
        // An entry that is not held is skipped while the rest still take effect. Asked for 19 and
        // 23, a user who is not an administrator gets 23 enabled, and the call returns TRUE with
        // ERROR_NOT_ALL_ASSIGNED.
        if (!holds(luid)) {
            all_assigned = false;
            continue;
        }
        if (entry.Attributes & SE_PRIVILEGE_ENABLED)
            g_enabled.insert(luid);
        else
            g_enabled.erase(luid);
    }
    // Success even when some were not held: the caller must check the last error.
    SetLastError(all_assigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

BOOL WINAPI ExitWindowsEx(UINT flags, DWORD reason)
{
    // A plain logoff has none of these bits and needs no privilege.
    bool needs_privilege = (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) != 0;
    if (needs_privilege) {
        std::lock_guard lock(g_privilege_mutex);
        // 19 is SeShutdownPrivilege in kPrivileges. Being an administrator is not enough: the
        // privilege must first be enabled through AdjustTokenPrivileges.
        if (!g_enabled.count(19)) {
            SetLastError(ERROR_PRIVILEGE_NOT_HELD);
            return FALSE;
        }
    }
    // Recorded, never carried out: the machine is restarted by its owner.
    char line[96];
    // The longest line has 64 characters (53 up to "pid=", then at most 11 for the number), so it
    // fits in 96 with its terminator.
    std::snprintf(line, sizeof line, "ExitWindowsEx flags=0x%08X reason=0x%08X pid=%d", flags, reason, ::getpid());
    write_log("shutdown", kernel::from_utf8(line));
    return TRUE;
}

void WINAPI OutputDebugStringW(LPCWSTR text)
{
    if (text)
        write_log("debug", kernel::wide_string(text));
}

void WINAPI OutputDebugStringA(LPCSTR text)
{
    if (text)
        write_log("debug", kernel::from_ansi(text));
}

// The trap does not return; the compiler treats anything after it as unreachable.
void WINAPI DebugBreak(void) { __builtin_trap(); }

}  // extern "C"
