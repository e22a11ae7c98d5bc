// The manager's functions of advapi32: each is one request to the machine
// server, which keeps the handles, the state and the registry's database.
// Here only the buffers are laid out as Windows lays them out.
#include "machine/client/connection.h"

#include "common/case_fold.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vnx2;

namespace {

// A null pointer becomes an empty string, so the server cannot tell the two apart from the text
// alone. ChangeServiceConfigW, where the difference matters, sends flag bits beside the strings.
std::u16string wide(LPCWSTR text)
{
    std::u16string out;
    if (text)
        for (; *text; ++text)
            out += *text;
    return out;
}

// The strings of a double-null-terminated list.
std::vector<std::u16string> multi_string(LPCWSTR list)
{
    std::vector<std::u16string> out;
    if (!list)
        return out;
    // An empty string ends the list. For "A\0BC\0\0" the pointer moves by 2, then by 3, and lands
    // on the final null with two strings collected.
    while (*list) {
        out.push_back(wide(list));
        list += out.back().size() + 1;
    }
    return out;
}

uint32_t wire(SC_HANDLE handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

// Handles travel as 32-bit numbers. Anything wider is refused before wire() cuts it down, because
// 0x100000005 would otherwise turn into 5 and could name another open handle.
bool valid_wire(void* handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    return value != 0 && value <= 0xFFFFFFFFu;
}

// Widened without sign extension, so a handle number with its top bit set still passes valid_wire
// when the program hands it back on a 64-bit system.
SC_HANDLE sc_handle(uint32_t value) { return reinterpret_cast<SC_HANDLE>(static_cast<uintptr_t>(value)); }

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The seven words arrive in the field order of SERVICE_STATUS. With any other count the caller's
// structure is left untouched, which lets ControlService call this on a failed reply that carries
// no status.
void copy_status(const std::vector<uint32_t>& wire_status, LPSERVICE_STATUS out)
{
    if (!out || wire_status.size() != 7)
        return;
    out->dwServiceType = wire_status[0];
    out->dwCurrentState = wire_status[1];
    out->dwControlsAccepted = wire_status[2];
    out->dwWin32ExitCode = wire_status[3];
    out->dwServiceSpecificExitCode = wire_status[4];
    out->dwCheckPoint = wire_status[5];
    out->dwWaitHint = wire_status[6];
}

// Lays strings out from the end of a buffer downwards, as the manager
// packs its answers: fixed records first, their strings behind them.
class StringPacker {
public:
    // The packer keeps no lower bound. Callers must first add up string_bytes and multi_bytes for
    // everything they will put, or a string would run down into the fixed records.
    StringPacker(BYTE* buffer, size_t size) : end_(buffer + size) {}
    LPWSTR put(const std::u16string& text)
    {
        size_t bytes = (text.size() + 1) * sizeof(WCHAR);
        end_ -= bytes;
        auto* out = reinterpret_cast<LPWSTR>(end_);
        std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
        out[text.size()] = 0;
        return out;
    }
    // Each string is followed by its null and the list by one more, so an empty list is written as
    // a single null. The size must agree with multi_bytes.
    LPWSTR put_multi(const std::vector<std::u16string>& list)
    {
        std::u16string all;
        for (const auto& s : list)
            all += s + u'\0';
        all += u'\0';
        size_t bytes = all.size() * sizeof(WCHAR);
        end_ -= bytes;
        std::memcpy(end_, all.data(), bytes);
        return reinterpret_cast<LPWSTR>(end_);
    }

private:
    BYTE* end_;
};

size_t string_bytes(const std::u16string& s) { return (s.size() + 1) * sizeof(WCHAR); }

// The count starts at 1 for the null that closes the list. "Tcpip" and "Afd" need 1 + 6 + 4 = 11
// characters, which is 22 bytes with two-byte characters.
size_t multi_bytes(const std::vector<std::u16string>& list)
{
    size_t n = 1;
    for (const auto& s : list)
        n += s.size() + 1;
    return n * sizeof(WCHAR);
}

}  // namespace

extern "C" {

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess)
{
    // The database name is settled here without asking the server. Null stands for the active
    // database, the failed one is reported as not existing, and other names are invalid.
    if (lpDatabaseName && !names_equal(wide(lpDatabaseName), SERVICES_ACTIVE_DATABASEW)) {
        SetLastError(names_equal(wide(lpDatabaseName), SERVICES_FAILED_DATABASEW) ? ERROR_DATABASE_DOES_NOT_EXIST
                                                                                  : ERROR_INVALID_NAME);
        return nullptr;
    }
    protocol::ScOpenManager::Args args;
    args.machine = wide(lpMachineName);
    args.access = dwDesiredAccess;
    // On failure only a null handle is returned from here; setting the last error is left to
    // call_setting_error.
    auto reply = machine::call_setting_error<protocol::ScOpenManager>(args);
    return reply.status == 0 ? sc_handle(reply.handle) : nullptr;
}

// Missing required pointers are refused before a request is sent, each with its own error code.
// The optional strings may be null and are sent as empty ones. The last parameter, the account's
// password, is unnamed and is not passed on.
SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                                LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                LPCWSTR lpDependencies, LPCWSTR lpServiceStartName, LPCWSTR)
{
    if (!valid_wire(hSCManager)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!lpServiceName) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (!lpBinaryPathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    protocol::ScCreateService::Args args;
    args.manager = wire(hSCManager);
    args.name = wide(lpServiceName);
    args.display_name = wide(lpDisplayName);
    args.access = dwDesiredAccess;
    args.type = dwServiceType;
    args.start = dwStartType;
    args.error_control = dwErrorControl;
    args.image_path = wide(lpBinaryPathName);
    args.group = wide(lpLoadOrderGroup);
    args.dependencies = multi_string(lpDependencies);
    args.account = wide(lpServiceStartName);
    auto reply = machine::call_setting_error<protocol::ScCreateService>(args);
    if (reply.status != 0)
        return nullptr;
    // Written only after success, so a failed call leaves the caller's variable alone.
    if (lpdwTagId)
        *lpdwTagId = 0;
    return sc_handle(reply.handle);
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess)
{
    if (!valid_wire(hSCManager)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A null name is an invalid address here, while CreateServiceW reports it as an invalid name.
    if (!lpServiceName) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    protocol::ScOpenService::Args args;
    args.manager = wire(hSCManager);
    args.name = wide(lpServiceName);
    args.access = dwDesiredAccess;
    auto reply = machine::call_setting_error<protocol::ScOpenService>(args);
    return reply.status == 0 ? sc_handle(reply.handle) : nullptr;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject)
{
    if (!valid_wire(hSCObject))
        return fail(ERROR_INVALID_HANDLE);
    protocol::ScCloseHandle::Args args;
    args.handle = wire(hSCObject);
    return machine::call_setting_error<protocol::ScCloseHandle>(args).status == 0;
}

BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors)
{
    if (!valid_wire(hService))
        return fail(ERROR_INVALID_HANDLE);
    if (dwNumServiceArgs && !lpServiceArgVectors)
        return fail(ERROR_INVALID_PARAMETER);
    protocol::ScStartService::Args args;
    args.service = wire(hService);
    for (DWORD i = 0; i < dwNumServiceArgs; ++i) {
        // One null pointer among the arguments fails the whole call. The request has not been sent
        // yet, so the service is not started with part of its arguments.
        if (!lpServiceArgVectors[i])
            return fail(ERROR_INVALID_PARAMETER);
        args.arguments.push_back(wide(lpServiceArgVectors[i]));
    }
    return machine::call_setting_error<protocol::ScStartService>(args).status == 0;
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus)
{
    if (!valid_wire(hService))
        return fail(ERROR_INVALID_HANDLE);
    if (!lpServiceStatus)
        return fail(ERROR_INVALID_ADDRESS);
    protocol::ScControl::Args args;
    args.service = wire(hService);
    args.control = dwControl;
    auto reply = machine::call_setting_error<protocol::ScControl>(args);
    // Copied before the result is looked at, so a refused control can still tell the caller the
    // service's state if the reply carries one. QueryServiceStatus, by contrast, copies only on
    // success.
    copy_status(reply.service_status, lpServiceStatus);
    return reply.status == 0;
}

BOOL WINAPI DeleteService(SC_HANDLE hService)
{
    if (!valid_wire(hService))
        return fail(ERROR_INVALID_HANDLE);
    protocol::ScDelete::Args args;
    args.service = wire(hService);
    return machine::call_setting_error<protocol::ScDelete>(args).status == 0;
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    if (!valid_wire(hService))
        return fail(ERROR_INVALID_HANDLE);
    if (!lpServiceStatus)
        return fail(ERROR_INVALID_ADDRESS);
    protocol::ScQueryStatus::Args args;
    args.service = wire(hService);
    auto reply = machine::call_setting_error<protocol::ScQueryStatus>(args);
    if (reply.status != 0)
        return FALSE;
    copy_status(reply.service_status, lpServiceStatus);
    return TRUE;
}

BOOL WINAPI QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig, DWORD cbBufSize,
                                LPDWORD pcbBytesNeeded)
{
    if (!valid_wire(hService))
        return fail(ERROR_INVALID_HANDLE);
    if (!pcbBytesNeeded)
        return fail(ERROR_INVALID_ADDRESS);
    protocol::ScQueryConfig::Args args;
    args.service = wire(hService);
    auto reply = machine::call_setting_error<protocol::ScQueryConfig>(args);
    if (reply.status != 0)
        return FALSE;
    // One block holds the record and its five strings, and the size is reported on success as well
    // as on a short buffer. With a 64-byte record, a path of 20 characters and the rest empty, it
    // is 64 + 42 + 4 * 2 = 114 bytes.
    size_t needed = sizeof(QUERY_SERVICE_CONFIGW) + string_bytes(reply.image_path) + string_bytes(reply.group) +
                    multi_bytes(reply.dependencies) + string_bytes(reply.account) + string_bytes(reply.display_name);
    *pcbBytesNeeded = static_cast<DWORD>(needed);
    if (!lpServiceConfig || cbBufSize < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    // Packing starts at the needed size, not at the end of the caller's buffer. The strings
    // therefore follow the record without a gap, and the image path, put last, comes directly
    // behind it.
    StringPacker strings(reinterpret_cast<BYTE*>(lpServiceConfig), needed);
    lpServiceConfig->dwServiceType = reply.type;
    lpServiceConfig->dwStartType = reply.start;
    lpServiceConfig->dwErrorControl = reply.error_control;
    lpServiceConfig->dwTagId = reply.tag;
    lpServiceConfig->lpDisplayName = strings.put(reply.display_name);
    lpServiceConfig->lpServiceStartName = strings.put(reply.account);
    lpServiceConfig->lpDependencies = strings.put_multi(reply.dependencies);
    lpServiceConfig->lpLoadOrderGroup = strings.put(reply.group);
    lpServiceConfig->lpBinaryPathName = strings.put(reply.image_path);
    return TRUE;
}

BOOL WINAPI ChangeServiceConfigW(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                                 LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                 LPCWSTR lpDependencies, LPCWSTR lpServiceStartName, LPCWSTR, LPCWSTR lpDisplayName)
{
    if (!valid_wire(hService))
        return fail(ERROR_INVALID_HANDLE);
    protocol::ScChangeConfig::Args args;
    args.service = wire(hService);
    args.type = dwServiceType;
    args.start = dwStartType;
    args.error_control = dwErrorControl;
    // Each bit in `given` marks a string the caller passed, so an empty string can be told from a
    // null one. Passing only a path and a display name sets bits 1 and 16. The three numbers above
    // have no bit and are sent as they are.
    if (lpBinaryPathName) {
        args.given |= 1;
        args.image_path = wide(lpBinaryPathName);
    }
    if (lpLoadOrderGroup) {
        args.given |= 2;
        args.group = wide(lpLoadOrderGroup);
    }
    if (lpDependencies) {
        args.given |= 4;
        args.dependencies = multi_string(lpDependencies);
    }
    if (lpServiceStartName) {
        args.given |= 8;
        args.account = wide(lpServiceStartName);
    }
    if (lpDisplayName) {
        args.given |= 16;
        args.display_name = wide(lpDisplayName);
    }
    if (machine::call_setting_error<protocol::ScChangeConfig>(args).status != 0)
        return FALSE;
    if (lpdwTagId)
        *lpdwTagId = 0;
    return TRUE;
}

// The server is asked for the entries from the resume position on, and the buffer is filled here
// with as many as fit. Records grow upwards from the start while their strings grow downwards from
// the end.
BOOL WINAPI EnumServicesStatusW(SC_HANDLE hSCManager, DWORD dwServiceType, DWORD dwServiceState,
                                LPENUM_SERVICE_STATUSW lpServices, DWORD cbBufSize, LPDWORD pcbBytesNeeded,
                                LPDWORD lpServicesReturned, LPDWORD lpResumeHandle)
{
    if (!valid_wire(hSCManager))
        return fail(ERROR_INVALID_HANDLE);
    if (!pcbBytesNeeded || !lpServicesReturned)
        return fail(ERROR_INVALID_ADDRESS);
    *pcbBytesNeeded = 0;
    *lpServicesReturned = 0;
    protocol::ScEnumServices::Args args;
    args.manager = wire(hSCManager);
    args.type = dwServiceType;
    args.state = dwServiceState;
    args.resume = lpResumeHandle ? *lpResumeHandle : 0;
    auto reply = machine::call_setting_error<protocol::ScEnumServices>(args);
    if (reply.status != 0)
        return FALSE;
    size_t count = reply.names.size();
    // The statuses are one flat list with seven words for each service. The counts are checked
    // before the loops below index all three lists by the same number.
    if (reply.display_names.size() != count || reply.statuses.size() != count * 7)
        return fail(ERROR_INVALID_DATA);
    auto entry_bytes = [&](size_t i) {
        return sizeof(ENUM_SERVICE_STATUSW) + string_bytes(reply.names[i]) + string_bytes(reply.display_names[i]);
    };
    // As many entries as fit; the rest is what the next call needs.
    size_t fit = 0, used = 0;
    // A null buffer counts as empty, so nothing fits and the call becomes a query for the size.
    // The packer below then gets a null pointer, but nothing is put through it.
    if (!lpServices)
        cbBufSize = 0;
    // The count is tested first, so entry_bytes never reads past the lists. With entries of 64
    // bytes and a buffer of 150, two fit (128) and the third would need 192. Filling stops at the
    // first entry that does not fit, even if a later one would.
    while (fit < count && used + entry_bytes(fit) <= cbBufSize)
        used += entry_bytes(fit++);
    StringPacker strings(reinterpret_cast<BYTE*>(lpServices), cbBufSize);
    for (size_t i = 0; i < fit; ++i) {
        lpServices[i].lpServiceName = strings.put(reply.names[i]);
        lpServices[i].lpDisplayName = strings.put(reply.display_names[i]);
        // Entry 2 takes words 14 to 20.
        std::vector<uint32_t> status(reply.statuses.begin() + static_cast<long>(i * 7),
                                     reply.statuses.begin() + static_cast<long>(i * 7 + 7));
        copy_status(status, &lpServices[i].ServiceStatus);
    }
    *lpServicesReturned = static_cast<DWORD>(fit);
    // The size reported covers only the entries left over, not the whole list. With three entries
    // of 64 bytes of which two fitted, it is 64.
    if (fit < count) {
        size_t rest = 0;
        for (size_t i = fit; i < count; ++i)
            rest += entry_bytes(i);
        *pcbBytesNeeded = static_cast<DWORD>(rest);
        // Moves on by the entries delivered: a call that resumed at 10 and returned 3 leaves 13
        // for the next one. A caller without a resume handle starts from 0 each time.
        if (lpResumeHandle)
            *lpResumeHandle = args.resume + static_cast<DWORD>(fit);
        return fail(ERROR_MORE_DATA);
    }
    // Back to 0 once the list is complete, so reusing the variable starts a new enumeration.
    if (lpResumeHandle)
        *lpResumeHandle = 0;
    return TRUE;
}

// The lock comes back as a 32-bit number dressed up as a pointer, like a service handle, and
// UnlockServiceDatabase turns it back the same way.
SC_LOCK WINAPI LockServiceDatabase(SC_HANDLE hSCManager)
{
    if (!valid_wire(hSCManager)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    protocol::ScLock::Args args;
    args.manager = wire(hSCManager);
    auto reply = machine::call_setting_error<protocol::ScLock>(args);
    return reply.status == 0 ? reinterpret_cast<SC_LOCK>(static_cast<uintptr_t>(reply.lock)) : nullptr;
}

BOOL WINAPI UnlockServiceDatabase(SC_LOCK ScLock)
{
    // The same range test as for handles, but a bad value is reported as an invalid lock.
    if (!valid_wire(ScLock))
        return fail(ERROR_INVALID_SERVICE_LOCK);
    protocol::ScUnlock::Args args;
    args.lock = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ScLock));
    return machine::call_setting_error<protocol::ScUnlock>(args).status == 0;
}

BOOL WINAPI QueryServiceLockStatusW(SC_HANDLE hSCManager, LPQUERY_SERVICE_LOCK_STATUSW lpLockStatus, DWORD cbBufSize,
                                    LPDWORD pcbBytesNeeded)
{
    if (!valid_wire(hSCManager))
        return fail(ERROR_INVALID_HANDLE);
    if (!pcbBytesNeeded)
        return fail(ERROR_INVALID_ADDRESS);
    protocol::ScQueryLock::Args args;
    args.manager = wire(hSCManager);
    auto reply = machine::call_setting_error<protocol::ScQueryLock>(args);
    if (reply.status != 0)
        return FALSE;
    // An empty owner still takes room for its terminator, so lpLockOwner points to a string even
    // when there is no owner to name.
    size_t needed = sizeof(QUERY_SERVICE_LOCK_STATUSW) + string_bytes(reply.owner);
    *pcbBytesNeeded = static_cast<DWORD>(needed);
    if (!lpLockStatus || cbBufSize < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    StringPacker strings(reinterpret_cast<BYTE*>(lpLockStatus), needed);
    lpLockStatus->fIsLocked = reply.locked ? 1 : 0;
    lpLockStatus->lpLockOwner = strings.put(reply.owner);
    lpLockStatus->dwLockDuration = reply.seconds;
    return TRUE;
}

}  // extern "C"

namespace {

// Serves both name lookups, with want_key_name choosing the direction. Sizes are in characters,
// not bytes. It uses the plain call and sets the last error itself, because a failure must also
// empty the caller's buffer first.
BOOL name_of(SC_HANDLE manager, LPCWSTR name, LPWSTR out, LPDWORD size, bool want_key_name)
{
    if (!valid_wire(manager))
        return fail(ERROR_INVALID_HANDLE);
    if (!name || !size)
        return fail(ERROR_INVALID_ADDRESS);
    protocol::ScNameOf::Args args;
    args.manager = wire(manager);
    args.name = wide(name);
    args.want_key_name = want_key_name;
    auto reply = machine::call<protocol::ScNameOf>(args);
    if (reply.status != 0) {
        // The terminator needs at least one character of room, so a zero-sized buffer is not
        // touched. The size variable keeps its value on this path.
        if (out && *size > 0)
            out[0] = 0;
        return fail(reply.status);
    }
    DWORD length = static_cast<DWORD>(reply.result.size());
    // The length leaves out the terminator, so equal is still too small. A name of 8 characters
    // fails with a size of 8 and succeeds with 9; both report 8, and a caller must add one before
    // trying again.
    if (!out || *size <= length) {
        *size = length;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(out, reply.result.data(), length * sizeof(WCHAR));
    out[length] = 0;
    *size = length;
    return TRUE;
}

}  // namespace

extern "C" {

BOOL WINAPI GetServiceDisplayNameW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPWSTR lpDisplayName,
                                   LPDWORD lpcchBuffer)
{
    // False asks for the display name that belongs to a service name.
    return name_of(hSCManager, lpServiceName, lpDisplayName, lpcchBuffer, false);
}

BOOL WINAPI GetServiceKeyNameW(SC_HANDLE hSCManager, LPCWSTR lpDisplayName, LPWSTR lpServiceName, LPDWORD lpcchBuffer)
{
    // True reverses the lookup: the display name goes in and the service's key name comes out.
    return name_of(hSCManager, lpDisplayName, lpServiceName, lpcchBuffer, true);
}

}  // extern "C"
