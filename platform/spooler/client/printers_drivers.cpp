// Printer drivers of the client side.
#include "spooler/client/printers_buffers.h"

#include "common/case_fold.h"

namespace {

namespace sp = vnx2::spooler::protocol;
using namespace vnx2::spooler::client;
using vnx2::spooler::call_setting_error;

// Turns the winspool driver calls into requests to the spooler service and its replies into the
// caller's DRIVER_INFO structures. Arguments are checked here first, so a bad level, server name
// or environment fails without a request. Queries fetch whole DriverRecords, and pack_drivers then
// picks the fill function that matches the level and lays the records out in the caller's buffer.
// The driver directory is the exception: it is built in this process from the system directory and
// asks the service nothing.
constexpr const char16_t* kEnvironment = u"Windows NT x86";

// Null and empty both count as a match, so callers may leave the environment out; any other value
// must equal kEnvironment according to names_equal.
bool known_environment(LPCWSTR environment)
{
    return !environment || !*environment || vnx2::names_equal(environment, kEnvironment);
}

// Splits a double-null-terminated list into strings. The step of length + 1 lands on the next
// string, and an empty string there ends the walk: "a.dll\0b.dll\0\0" gives two entries. A null
// list gives none.
std::vector<std::u16string> multi(LPCWSTR list)
{
    std::vector<std::u16string> out;
    for (const char16_t* p = list; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
        out.emplace_back(p);
    return out;
}

void fill1(DRIVER_INFO_1W& out, const sp::DriverRecord& d, Tail& tail) { out.pName = tail.put(d.name); }

void fill2(DRIVER_INFO_2W& out, const sp::DriverRecord& d, Tail& tail)
{
    out.cVersion = d.version;
    out.pName = tail.put(d.name);
    out.pEnvironment = tail.put(d.environment);
    out.pDriverPath = tail.put(d.driver_path);
    out.pDataFile = tail.put(d.data_file);
    out.pConfigFile = tail.put(d.config_file);
}

// Level 3 repeats the level 2 fields and adds four. The dependent files go out as one multi-string
// through put_multi, the reverse of what multi() reads in AddPrinterDriverW.
void fill3(DRIVER_INFO_3W& out, const sp::DriverRecord& d, Tail& tail)
{
    out.cVersion = d.version;
    out.pName = tail.put(d.name);
    out.pEnvironment = tail.put(d.environment);
    out.pDriverPath = tail.put(d.driver_path);
    out.pDataFile = tail.put(d.data_file);
    out.pConfigFile = tail.put(d.config_file);
    out.pHelpFile = tail.put(d.help_file);
    out.pDependentFiles = tail.put_multi(d.dependent_files);
    out.pMonitorName = tail.put_or_null(d.monitor);
    out.pDefaultDataType = tail.put_or_null(d.datatype);
}

// The levels accepted here must stay in step with the 1 to 3 range checks in GetPrinterDriverW and
// EnumPrinterDriversW, which reject others before a request is made.
BOOL pack_drivers(const std::vector<sp::DriverRecord>& drivers, DWORD level, LPBYTE buffer, DWORD size,
                  LPDWORD needed, LPDWORD returned)
{
    switch (level) {
    case 1: return pack<DRIVER_INFO_1W>(drivers, buffer, size, needed, returned, fill1);
    case 2: return pack<DRIVER_INFO_2W>(drivers, buffer, size, needed, returned, fill2);
    case 3: return pack<DRIVER_INFO_3W>(drivers, buffer, size, needed, returned, fill3);
    default: return fail(ERROR_INVALID_LEVEL);
    }
}

}  // namespace

extern "C" {

BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo)
{
    if (!local_server(pName))
        return fail(ERROR_INVALID_NAME);
    // Only level 3 is taken, since the record below is read field by field from a DRIVER_INFO_3W.
    if (Level != 3)
        return fail(ERROR_INVALID_LEVEL);
    if (!pDriverInfo)
        return fail(ERROR_INVALID_PARAMETER);
    const auto& in = *reinterpret_cast<DRIVER_INFO_3W*>(pDriverInfo);
    sp::DriverRecord d;
    d.version = in.cVersion;
    d.name = text(in.pName);
    d.environment = text(in.pEnvironment);
    d.driver_path = text(in.pDriverPath);
    d.data_file = text(in.pDataFile);
    d.config_file = text(in.pConfigFile);
    d.help_file = text(in.pHelpFile);
    d.dependent_files = multi(in.pDependentFiles);
    d.monitor = text(in.pMonitorName);
    d.datatype = text(in.pDefaultDataType);
    return call_setting_error<sp::AddPrinterDriver>({d}).status == 0;
}

BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded)
{
    if (Level < 1 || Level > 3)
        return fail(ERROR_INVALID_LEVEL);
    if (!known_environment(pEnvironment))
        return fail(ERROR_INVALID_ENVIRONMENT);
    auto reply = call_setting_error<sp::GetPrinterDriver>({handle_number(hPrinter), text(pEnvironment)});
    if (reply.status)
        return FALSE;
    // One record is wrapped in a list to share the packing code; this call has no count parameter,
    // hence the null.
    return pack_drivers({reply.driver}, Level, pDriverInfo, cbBuf, pcbNeeded, nullptr);
}

BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned)
{
    if (!local_server(pName))
        return fail(ERROR_INVALID_NAME);
    if (Level < 1 || Level > 3)
        return fail(ERROR_INVALID_LEVEL);
    // The count is cleared as soon as the pointer is known to be good, so a failure further down
    // leaves the caller with zero entries.
    if (!pcReturned)
        return fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    if (!known_environment(pEnvironment))
        return fail(ERROR_INVALID_ENVIRONMENT);
    auto reply = call_setting_error<sp::EnumPrinterDrivers>({text(pEnvironment)});
    if (reply.status)
        return FALSE;
    return pack_drivers(reply.drivers, Level, pDriverInfo, cbBuf, pcbNeeded, pcReturned);
}

BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName)
{
    if (!local_server(pName))
        return fail(ERROR_INVALID_NAME);
    if (!pDriverName || !*pDriverName)
        return fail(ERROR_INVALID_PARAMETER);
    if (!known_environment(pEnvironment))
        return fail(ERROR_INVALID_ENVIRONMENT);
    return call_setting_error<sp::DeletePrinterDriver>({text(pEnvironment), text(pDriverName)}).status == 0;
}

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded)
{
    if (!local_server(pName))
        return fail(ERROR_INVALID_NAME);
    if (Level != 1)
        return fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded)
        return fail(ERROR_INVALID_PARAMETER);
    if (!known_environment(pEnvironment))
        return fail(ERROR_INVALID_ENVIRONMENT);
    char16_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    std::u16string dir = std::u16string(system, n) + u"\\spool\\drivers\\w32x86";
    // The size is in bytes and includes the terminator. For C:\WINDOWS\system32 the path has 19 +
    // 21 = 40 characters, so 82 bytes are needed. The size is stored before the buffer is tested,
    // which lets a caller ask with a null buffer first.
    DWORD needed = static_cast<DWORD>((dir.size() + 1) * 2);
    *pcbNeeded = needed;
    if (!pDriverDirectory || cbBuf < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pDriverDirectory, dir.c_str(), needed);
    return TRUE;
}

}  // extern "C"
