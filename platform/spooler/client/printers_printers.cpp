// Printers of the client side: OpenPrinter ... EnumPrinters and the default
// printer, which is the user's profile value and so read here, in the
// user's process.
#include "spooler/client/printers_buffers.h"

#include "common/case_fold.h"

namespace {

namespace sp = vnx2::spooler::protocol;
using namespace vnx2::spooler::client;
using vnx2::spooler::call_setting_error;

// Serves the winspool printer calls: opening and closing, adding and deleting, reading and
// changing, listing, connections and the default printer. Printer state comes from the service as
// PrinterRecords, to which this process adds what belongs to the user, namely the connections and
// the default printer, both read from HKEY_CURRENT_USER. Records pass through pack_printers, which
// marks the default and then fills the structure for the level. Handles are service numbers cast
// to HANDLE, so one obtained from OpenPrinterW or AddPrinterW is given back with ClosePrinter.
constexpr const char16_t* kWindowsKey = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

// A DEVMODEW is dmSize plus dmDriverExtra bytes long (WORDs at 68 and 70).
std::vector<uint8_t> devmode_bytes(const void* devmode)
{
    if (!devmode)
        return {};
    const auto* p = static_cast<const uint8_t*>(devmode);
    WORD size = 0, extra = 0;
    std::memcpy(&size, p + 68, 2);
    std::memcpy(&extra, p + 70, 2);
    // 72 is where the second of the two WORDs ends, so a smaller dmSize cannot cover the fields
    // just read and counts as no DEVMODE. Otherwise a size of 220 with 100 extra bytes copies 320;
    // the sum is computed as int and does not wrap at 65536.
    if (size < 72)
        return {};
    return std::vector<uint8_t>(p, p + size + extra);
}

// The "device" value: "name,winspool,port".
std::u16string default_printer()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kWindowsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char16_t value[1024] = {};
    // Two bytes are held back from the 2048, so the last character stays zero and the string ends
    // even if the stored value has no terminator. A longer value makes the query fail and counts
    // as no default.
    DWORD size = sizeof value - 2, type = 0;
    LONG error = RegQueryValueExW(key, u"device", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS || type != REG_SZ)
        return {};
    std::u16string device(value);
    // "Laser,winspool,LPT1:" gives "Laser". Without a comma, find returns npos and the whole value
    // is taken as the name.
    return device.substr(0, device.find(u','));
}

// Copies the caller's strings and DEVMODE into a record for AddPrinterW and for level 2 of
// SetPrinterW. The server name, security descriptor, job count and average speed in the structure
// are not read.
sp::PrinterRecord from_info2(const PRINTER_INFO_2W& in)
{
    sp::PrinterRecord p;
    p.name = text(in.pPrinterName);
    p.share = text(in.pShareName);
    p.port = text(in.pPortName);
    p.driver = text(in.pDriverName);
    p.comment = text(in.pComment);
    p.location = text(in.pLocation);
    p.sepfile = text(in.pSepFile);
    p.print_processor = text(in.pPrintProcessor);
    p.datatype = text(in.pDatatype);
    p.parameters = text(in.pParameters);
    p.devmode = devmode_bytes(in.pDevMode);
    p.attributes = in.Attributes;
    p.priority = in.Priority;
    p.default_priority = in.DefaultPriority;
    p.start_time = in.StartTime;
    p.until_time = in.UntilTime;
    p.status = in.Status;
    return p;
}

void fill1(PRINTER_INFO_1W& out, const sp::PrinterRecord& p, Tail& tail)
{
    out.Flags = PRINTER_ENUM_ICON8;
    // The description is put together from three fields, for example "Laser,Generic,Room 2"; the
    // commas stay even where a field is empty.
    out.pDescription = tail.put(p.name + u"," + p.driver + u"," + p.location);
    out.pName = tail.put(p.name);
    out.pComment = tail.put(p.comment);
}

void fill2(PRINTER_INFO_2W& out, const sp::PrinterRecord& p, Tail& tail)
{
    out.pServerName = p.server.empty() ? nullptr : tail.put(p.server);  // null: a local printer
    out.pPrinterName = tail.put(p.name);
    out.pShareName = tail.put(p.share);
    out.pPortName = tail.put(p.port);
    out.pDriverName = tail.put(p.driver);
    out.pComment = tail.put(p.comment);
    out.pLocation = tail.put(p.location);
    out.pDevMode = static_cast<struct _devicemodeW*>(tail.put_bytes(p.devmode));
    out.pSepFile = tail.put(p.sepfile);
    out.pPrintProcessor = tail.put(p.print_processor);
    out.pDatatype = tail.put(p.datatype);
    out.pParameters = tail.put(p.parameters);
    out.pSecurityDescriptor = nullptr;
    out.Attributes = p.attributes;
    out.Priority = p.priority;
    out.DefaultPriority = p.default_priority;
    out.StartTime = p.start_time;
    out.UntilTime = p.until_time;
    out.Status = p.status;
    out.cJobs = p.jobs;
    out.AveragePPM = 0;
}

// These three fields are all that level 4 shows, which is what lets connection_record answer that
// level without asking the service. A field added here must be set there too.
void fill4(PRINTER_INFO_4W& out, const sp::PrinterRecord& p, Tail& tail)
{
    out.pPrinterName = tail.put(p.name);
    out.pServerName = p.server.empty() ? nullptr : tail.put(p.server);
    out.Attributes = p.attributes;
}

void fill5(PRINTER_INFO_5W& out, const sp::PrinterRecord& p, Tail& tail)
{
    out.pPrinterName = tail.put(p.name);
    out.pPortName = tail.put(p.port);
    out.Attributes = p.attributes;
    out.DeviceNotSelectedTimeout = p.not_selected_timeout;
    out.TransmissionRetryTimeout = p.retry_timeout;
}

// The user's connections: HKCU\Printers\Connections\,,server,printer.
constexpr const char16_t* kConnectionsKey = u"Printers\\Connections";

// "\\server\printer" with both parts present and nothing more.
bool connection_name(const std::u16string& name)
{
    // Five characters is the shortest possible form, as in \\a\b.
    if (name.size() < 5 || name[0] != u'\\' || name[1] != u'\\')
        return false;
    // The search starts after the two leading backslashes. The separator must then lie beyond
    // index 2, so the server is not empty, must not be the last character, and must be the only
    // further backslash. The total is capped at 238 characters.
    size_t slash = name.find(u'\\', 2);
    return slash != std::u16string::npos && slash > 2 && slash + 1 < name.size() &&
           name.find(u'\\', slash + 1) == std::u16string::npos && name.size() <= 2 + 15 + 1 + 220;
}

std::vector<std::u16string> user_connections()
{
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        char16_t sub[300];
        DWORD length = 300;
        // The loop has no count to go by: it ends at the first failure, which is normally the end
        // of the subkeys.
        if (RegEnumKeyExW(key, i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::u16string name(sub, length);
        // A registry key name cannot contain a backslash, so commas stand in for them:
        // ",,server,printer" becomes \\server\printer.
        for (auto& c : name)
            if (c == u',')
                c = u'\\';
        // Subkeys that do not turn into a well-formed connection name are skipped, and the walk
        // goes on.
        if (connection_name(name))
            names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

// What the server says of a connection, or what is known without it.
sp::PrinterRecord connection_record(const std::u16string& name, DWORD level)
{
    sp::PrinterRecord record;
    record.name = name;
    // For \\srv\laser the separator is at index 5, so the server is \\srv with its backslashes
    // kept.
    record.server = name.substr(0, name.find(u'\\', 2));
    record.attributes = PRINTER_ATTRIBUTE_NETWORK;
    // Level 4 stops here, so listing connections at that level opens no printer and does not wait
    // for one.
    if (level == 4)
        return record;
    // OpenPrinterW takes a writable string, and name is const.
    std::u16string copy = name;
    HANDLE printer = nullptr;
    if (OpenPrinterW(copy.data(), &printer, nullptr)) {
        auto reply = vnx2::spooler::call<sp::GetPrinter>({handle_number(printer)});
        // Closed before the status is looked at, so the handle is released on both outcomes.
        ClosePrinter(printer);
        if (reply.status == 0)
            return reply.printer;
    }
    // A connection that cannot be opened or read is still listed, with this status in place of the
    // details.
    record.status = PRINTER_STATUS_SERVER_UNKNOWN;
    return record;
}

BOOL pack_printers(std::vector<sp::PrinterRecord>& printers, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned)
{
    // The user's default printer carries PRINTER_ATTRIBUTE_DEFAULT, as XP reports it.
    std::u16string fallback = default_printer();
    // The records are changed in place, hence the non-const parameter. With no default set,
    // fallback is empty and no record is marked, not even one without a name.
    for (auto& p : printers)
        if (!fallback.empty() && vnx2::names_equal(p.name, fallback))
            p.attributes |= PRINTER_ATTRIBUTE_DEFAULT;
    switch (level) {
    case 1: return pack<PRINTER_INFO_1W>(printers, buffer, size, needed, returned, fill1);
    case 2: return pack<PRINTER_INFO_2W>(printers, buffer, size, needed, returned, fill2);
    case 4: return pack<PRINTER_INFO_4W>(printers, buffer, size, needed, returned, fill4);
    case 5: return pack<PRINTER_INFO_5W>(printers, buffer, size, needed, returned, fill5);
    default: return fail(ERROR_INVALID_LEVEL);
    }
}

}  // namespace

extern "C" {

// The handle is cleared before the request, so after a failed call the caller holds null and not
// an old value. pDefault is optional; without it the data type, DEVMODE and access keep the
// defaults of Args.
BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault)
{
    if (!phPrinter)
        return fail(ERROR_INVALID_PARAMETER);
    *phPrinter = nullptr;
    sp::OpenPrinter::Args args;
    // A null or empty name opens the print server itself and not a printer, and the flag tells the
    // service so.
    args.server = pPrinterName == nullptr || *pPrinterName == 0;
    args.name = text(pPrinterName);
    if (pDefault) {
        args.datatype = text(pDefault->pDatatype);
        args.devmode = devmode_bytes(pDefault->pDevMode);
        args.access = pDefault->DesiredAccess;
    }
    auto reply = call_setting_error<sp::OpenPrinter>(args);
    if (reply.status)
        return FALSE;
    *phPrinter = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reply.handle));
    return TRUE;
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter)
{
    return call_setting_error<sp::ClosePrinter>({handle_number(hPrinter)}).status == 0;
}

HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter)
{
    // This function returns a HANDLE, so each refusal sets the last error itself and returns null
    // where the BOOL functions return through fail.
    if (!local_server(pName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return nullptr;
    }
    if (!pPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto reply = call_setting_error<sp::AddPrinter>({from_info2(*reinterpret_cast<PRINTER_INFO_2W*>(pPrinter))});
    if (reply.status)
        return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reply.handle));
}

BOOL WINAPI DeletePrinter(HANDLE hPrinter)
{
    return call_setting_error<sp::DeletePrinter>({handle_number(hPrinter)}).status == 0;
}

BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded)
{
    if (Level != 1 && Level != 2 && Level != 4 && Level != 5)
        return fail(ERROR_INVALID_LEVEL);
    auto reply = call_setting_error<sp::GetPrinter>({handle_number(hPrinter)});
    if (reply.status)
        return FALSE;
    // pack_printers needs a list it can modify, since the default flag is added there. The single
    // record is moved in, and no count is passed on because this call has no parameter for one.
    std::vector<sp::PrinterRecord> one{std::move(reply.printer)};
    return pack_printers(one, Level, pPrinter, cbBuf, pcbNeeded, nullptr);
}

// Level 0 means a command; the other levels mean new settings. Only the record fields the level
// covers are filled, and the level is sent along so that the service can tell which ones count.
BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command)
{
    sp::SetPrinter::Args args;
    args.handle = handle_number(hPrinter);
    args.level = Level;
    args.command = Command;
    if (Level == 0) {
        // Level 0 without a command would ask for nothing.
        if (Command == 0)
            return fail(ERROR_INVALID_PRINTER_COMMAND);
        // PRINTER_CONTROL_SET_STATUS passes the status itself in pPrinter.
        args.printer.status = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pPrinter));
    } else {
        // Outside level 0 a command is not allowed and a structure is required. This runs before
        // the level is looked at, so an unknown level with a null pointer reports
        // ERROR_INVALID_PARAMETER, not ERROR_INVALID_LEVEL.
        if (Command != 0 || !pPrinter)
            return fail(ERROR_INVALID_PARAMETER);
        if (Level == 2) {
            args.printer = from_info2(*reinterpret_cast<PRINTER_INFO_2W*>(pPrinter));
        } else if (Level == 4) {
            // Only the attributes are taken from level 4; the printer and server names in the
            // structure are ignored.
            args.printer.attributes = reinterpret_cast<PRINTER_INFO_4W*>(pPrinter)->Attributes;
        } else if (Level == 5) {
            const auto& in = *reinterpret_cast<PRINTER_INFO_5W*>(pPrinter);
            args.printer.port = text(in.pPortName);
            args.printer.attributes = in.Attributes;
            args.printer.not_selected_timeout = in.DeviceNotSelectedTimeout;
            args.printer.retry_timeout = in.TransmissionRetryTimeout;
        } else {
            return fail(ERROR_INVALID_LEVEL);
        }
    }
    return call_setting_error<sp::SetPrinter>(args).status == 0;
}

BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned)
{
    if (Level != 1 && Level != 2 && Level != 4 && Level != 5)
        return fail(ERROR_INVALID_LEVEL);
    if (!pcReturned)
        return fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    // The name matters only when PRINTER_ENUM_NAME is set; otherwise it is not looked at.
    if ((Flags & PRINTER_ENUM_NAME) && !local_server(Name))
        return fail(ERROR_INVALID_NAME);
    auto reply = call_setting_error<sp::EnumPrinters>({Flags});
    if (reply.status)
        return FALSE;
    // Connections live in the user's registry and are appended after the service's own printers.
    // Except at level 4, each one costs an open, a query and a close through connection_record.
    if (Flags & PRINTER_ENUM_CONNECTIONS)
        for (const auto& name : user_connections())
            reply.printers.push_back(connection_record(name, Level));
    return pack_printers(reply.printers, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

BOOL WINAPI AddPrinterConnectionW(LPWSTR pName)
{
    std::u16string name = text(pName);
    // The form is checked here, so a plain local name such as "Laser" is refused before any
    // request.
    if (!connection_name(name))
        return fail(ERROR_INVALID_PRINTER_NAME);
    return call_setting_error<sp::AddConnection>({name}).status == 0;
}

BOOL WINAPI DeletePrinterConnectionW(LPWSTR pName)
{
    std::u16string name = text(pName);
    if (!connection_name(name))
        return fail(ERROR_INVALID_PRINTER_NAME);
    return call_setting_error<sp::DeleteConnection>({name}).status == 0;
}

BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer)
{
    if (!pcchBuffer)
        return fail(ERROR_INVALID_PARAMETER);
    std::u16string name = default_printer();
    if (name.empty())
        return fail(ERROR_FILE_NOT_FOUND);
    // This interface counts characters, not bytes: "Laser" needs 6, and the copy below doubles
    // that to 12 bytes. The count is written back on success as well as when the buffer is too
    // small.
    DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!pszBuffer || *pcchBuffer < needed) {
        *pcchBuffer = needed;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(pszBuffer, name.c_str(), needed * 2);
    *pcchBuffer = needed;
    return TRUE;
}

// Picks a printer, then writes its name and port into the user's "device" value, from which
// default_printer reads the name back. Nothing is written unless the service has supplied the
// printer's record.
BOOL WINAPI SetDefaultPrinterW(LPCWSTR pszPrinter)
{
    sp::PrinterRecord chosen;
    if (!pszPrinter || !*pszPrinter) {
        // No name: the first printer becomes the default, as Windows picks one.
        auto reply = call_setting_error<sp::EnumPrinters>({PRINTER_ENUM_LOCAL});
        if (reply.status)
            return FALSE;
        if (reply.printers.empty())
            return fail(ERROR_INVALID_PRINTER_NAME);
        chosen = reply.printers.front();
    } else {
        HANDLE printer = nullptr;
        std::u16string name(pszPrinter);
        // Opening proves that the printer exists. The name stored later is the one in the
        // service's record, not the caller's spelling.
        if (!OpenPrinterW(name.data(), &printer, nullptr))
            return FALSE;
        auto reply = call_setting_error<sp::GetPrinter>({handle_number(printer)});
        ClosePrinter(printer);
        if (reply.status)
            return FALSE;
        chosen = reply.printer;
    }
    // The layout must match what default_printer expects, with the name before the first comma, as
    // in "Laser,winspool,LPT1:".
    std::u16string device = chosen.name + u",winspool," + chosen.port;
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, kWindowsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) {
        // The byte count includes the terminator, as REG_SZ data requires.
        error = RegSetValueExW(key, u"device", 0, REG_SZ, reinterpret_cast<const BYTE*>(device.c_str()),
                               static_cast<DWORD>((device.size() + 1) * 2));
        RegCloseKey(key);
    }
    // Registry functions return their error and do not set the last error, so the code is handed
    // on through fail. It covers both creating the key and writing the value.
    if (error != ERROR_SUCCESS)
        return fail(static_cast<DWORD>(error));
    return TRUE;
}

}  // extern "C"
