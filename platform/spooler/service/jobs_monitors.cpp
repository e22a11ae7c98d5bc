/*
 * Finds, loads and drives the print monitors behind a printer's port. PrinterPort::of asks
 * Monitors which monitor has the port, opens it directly or through a language monitor, and keeps
 * the open port in a process-wide map; documents then run through the function table of whichever
 * monitor opened it. Lock order is ports_mutex, then the Monitors mutex, while each port has its
 * own mutex for document calls. Failed loads and opens are not stored, so the next request tries
 * again.
 */
#include "spooler/service/jobs_monitors.h"

#include "common/case_fold.h"

#include <winspool.h>
#include <winsplp.h>

#include <map>

namespace vnx2::spooler {

namespace {

constexpr const char16_t* kMonitorsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
constexpr const char16_t* kLocalPort = u"Local Port";

// MONITORREG over the machine's registry: a monitor's key handles are HKEYs.
HKEY as_key(HANDLE h) { return reinterpret_cast<HKEY>(h); }

// Errors come back as the return value, as the registry functions give them. The handle starts as
// null, so a failed create hands the monitor null and not a leftover value.
LONG WINAPI reg_create(HANDLE key, LPCWSTR sub, DWORD options, REGSAM sam, PSECURITY_ATTRIBUTES sa, PHANDLE out,
                       PDWORD disposition, HANDLE)
{
    HKEY result = nullptr;
    LONG rc = RegCreateKeyExW(as_key(key), sub, 0, nullptr, options, sam, sa, &result, disposition);
    if (out)
        *out = reinterpret_cast<HANDLE>(result);
    return rc;
}
LONG WINAPI reg_open(HANDLE key, LPCWSTR sub, REGSAM sam, PHANDLE out, HANDLE)
{
    HKEY result = nullptr;
    LONG rc = RegOpenKeyExW(as_key(key), sub, 0, sam, &result);
    if (out)
        *out = reinterpret_cast<HANDLE>(result);
    return rc;
}
LONG WINAPI reg_close(HANDLE key, HANDLE) { return RegCloseKey(as_key(key)); }
LONG WINAPI reg_delete(HANDLE key, LPCWSTR sub, HANDLE) { return RegDeleteKeyW(as_key(key), sub); }
LONG WINAPI reg_enum_key(HANDLE key, DWORD index, LPWSTR name, PDWORD cch, PFILETIME time, HANDLE)
{
    return RegEnumKeyExW(as_key(key), index, name, cch, nullptr, nullptr, nullptr, time);
}
// MONITORREG has no place for a key's class name or class length, so those arguments are null.
LONG WINAPI reg_query_info(HANDLE key, PDWORD subkeys, PDWORD max_key, PDWORD values, PDWORD max_value, PDWORD max_data,
                           PDWORD security, PFILETIME time, HANDLE)
{
    return RegQueryInfoKeyW(as_key(key), nullptr, nullptr, nullptr, subkeys, max_key, nullptr, values, max_value, max_data,
                            security, time);
}
LONG WINAPI reg_set(HANDLE key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size, HANDLE)
{
    return RegSetValueExW(as_key(key), name, 0, type, data, size);
}
LONG WINAPI reg_delete_value(HANDLE key, LPCWSTR name, HANDLE) { return RegDeleteValueW(as_key(key), name); }
LONG WINAPI reg_enum_value(HANDLE key, DWORD index, LPWSTR name, PDWORD cch, PDWORD type, PBYTE data, PDWORD size, HANDLE)
{
    return RegEnumValueW(as_key(key), index, name, cch, nullptr, type, data, size);
}
LONG WINAPI reg_query(HANDLE key, LPCWSTR name, PDWORD type, PBYTE data, PDWORD size, HANDLE)
{
    return RegQueryValueExW(as_key(key), name, nullptr, type, data, size);
}

// Filled by position, so the order must follow MONITORREG's members. It has static storage because
// loaded monitors are given its address.
MONITORREG monitor_registry = {sizeof(MONITORREG), reg_create, reg_open,  reg_close,      reg_delete,
                               reg_enum_key,       reg_query_info, reg_set, reg_delete_value, reg_enum_value, reg_query};

// A table and the handle that goes with it; calls through the table must pass this handle, not
// another monitor's. Copies share the same monitor and own nothing.
struct LoadedMonitor {
    LPMONITOR2 table = nullptr;
    HANDLE handle = nullptr;
};

class Monitors {
public:
    // Allocated once and never deleted, so the loaded monitors stay reachable during static
    // destruction at exit.
    static Monitors& instance()
    {
        static auto* monitors = new Monitors;
        return *monitors;
    }

    // A monitor by its name under Print\Monitors, loaded once.
    bool get(const std::u16string& name, LoadedMonitor& out, DWORD& error)
    {
        // Held through loading and initialization too, so two threads asking for the same monitor
        // cannot initialize it twice.
        std::lock_guard lock(mutex_);
        std::u16string key = vnx2::fold_name(name);
        auto it = loaded_.find(key);
        if (it != loaded_.end()) {
            out = it->second;
            return true;
        }
        LoadedMonitor monitor;
        std::u16string path = std::u16string(kMonitorsKey) + u"\\" + name;
        HKEY root = nullptr;
        bool registered = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &root) == ERROR_SUCCESS;
        std::u16string driver;
        if (registered) {
            DWORD type = 0, size = 0;
            if (RegQueryValueExW(root, u"Driver", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size >= 2) {
                // The size is in bytes and usually counts the terminator: "localspl.dll" takes 26
                // bytes, so 13 units are read and the loop below trims them to 12. Left in place,
                // the null would make the name comparison fail.
                driver.resize(size / 2);
                RegQueryValueExW(root, u"Driver", nullptr, &type, reinterpret_cast<LPBYTE>(driver.data()), &size);
                while (!driver.empty() && driver.back() == u'\0')
                    driver.pop_back();
            }
        }
        // The built-in monitor serves "Local Port" even when its key or Driver value is absent. A
        // Driver naming some other DLL takes its place.
        if (vnx2::fold_name(name) == vnx2::fold_name(kLocalPort) &&
            (driver.empty() || vnx2::fold_name(driver) == vnx2::fold_name(u"localspl.dll"))) {
            monitor.table = local_port_monitor(monitor.handle);
        } else {
            if (!registered || driver.empty()) {
                if (root)
                    RegCloseKey(root);
                error = ERROR_UNKNOWN_PORT;
                return false;
            }
            HMODULE module = LoadLibraryW(driver.c_str());
            auto init = module ? reinterpret_cast<PFN_INITIALIZEPRINTMONITOR2>(GetProcAddress(module, "InitializePrintMonitor2"))
                               : nullptr;
            if (!init) {
                error = module ? ERROR_PROC_NOT_FOUND : GetLastError();
                RegCloseKey(root);
                return false;
            }
            // On the heap because the monitor may keep the pointer after its initialization
            // returns.
            auto* init_data = new MONITORINIT{};
            init_data->cbSize = sizeof(MONITORINIT);
            init_data->hSpooler = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(1));
            init_data->hckRegistryRoot = reinterpret_cast<HANDLE>(root);
            init_data->pMonitorReg = &monitor_registry;
            init_data->bLocal = TRUE;
            init_data->pszServerName = nullptr;
            monitor.table = init(init_data, &monitor.handle);
            if (!monitor.table) {
                error = GetLastError() ? GetLastError() : ERROR_INVALID_FUNCTION;
                return false;
            }
            // Clearing it keeps the close below from taking the key away from the monitor. The
            // built-in monitor does not use the key, so there it is closed.
            root = nullptr;  // the monitor keeps its root key
        }
        if (root)
            RegCloseKey(root);
        loaded_[key] = monitor;
        out = monitor;
        return true;
    }

    // The port monitor that has `port` among its ports.
    bool port_monitor(const std::u16string& port, LoadedMonitor& out, DWORD& error)
    {
        // Takes no lock itself: get() locks the mutex, which is not recursive. The names are
        // collected and the key closed before any monitor is loaded.
        HKEY key = nullptr;
        std::vector<std::u16string> names;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            WCHAR name[256];
            for (DWORD i = 0;; ++i) {
                // Reset on each pass because RegEnumKeyExW replaces it with the length of the name
                // found, without the null.
                DWORD cch = 256;
                if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;
                names.emplace_back(name, cch);
            }
            RegCloseKey(key);
        }
        for (const auto& name : names) {
            // Left for last, so another monitor that lists the same port wins over the built-in
            // one.
            if (vnx2::fold_name(name) == vnx2::fold_name(kLocalPort))
                continue;
            LoadedMonitor monitor;
            DWORD ignored = 0;
            // A monitor with pfnOpenPortEx is a language monitor and has no ports of its own. One
            // that fails to load is passed over, so it does not stop the search.
            if (!get(name, monitor, ignored) || !monitor.table->pfnEnumPorts || monitor.table->pfnOpenPortEx)
                continue;
            DWORD needed = 0, count = 0;
            // The first call only asks for the size; the second fills the buffer.
            monitor.table->pfnEnumPorts(monitor.handle, nullptr, 1, nullptr, 0, &needed, &count);
            std::vector<uint8_t> buffer(needed);
            if (!needed || !monitor.table->pfnEnumPorts(monitor.handle, nullptr, 1, buffer.data(), needed, &needed, &count))
                continue;
            // PORT_INFO_1 is a single name pointer, so the buffer starts with an array of them.
            // The names lie in the same buffer and are valid only while it lives.
            auto* ports = reinterpret_cast<LPWSTR*>(buffer.data());
            for (DWORD i = 0; i < count; ++i)
                if (ports[i] && vnx2::fold_name(ports[i]) == vnx2::fold_name(port)) {
                    out = monitor;
                    return true;
                }
        }
        // Reached for unlisted ports as well, so success here does not mean the port exists;
        // opening it decides that.
        return get(kLocalPort, out, error);
    }

private:
    std::mutex mutex_;
    std::map<std::u16string, LoadedMonitor> loaded_;
};

std::mutex ports_mutex;
std::map<std::u16string, std::shared_ptr<PrinterPort>>& open_ports()
{
    static auto* ports = new std::map<std::u16string, std::shared_ptr<PrinterPort>>;
    return *ports;
}

}  // namespace

// The error has meaning only when null is returned: a language monitor that fails to load may set
// it although the port is then opened directly. The map lock is held throughout, so a printer's
// port is not opened twice at once.
std::shared_ptr<PrinterPort> PrinterPort::of(const PrinterFacts& facts, DWORD& error)
{
    std::lock_guard lock(ports_mutex);
    // The printer's name is part of the key, so two printers on LPT1: get separate objects with
    // separate locks.
    std::u16string key = vnx2::fold_name(facts.name) + u"|" + vnx2::fold_name(facts.port) + u"|" +
                         vnx2::fold_name(facts.language_monitor);
    auto& ports = open_ports();
    auto it = ports.find(key);
    if (it != ports.end())
        return it->second;
    LoadedMonitor port_monitor;
    if (!Monitors::instance().port_monitor(facts.port, port_monitor, error))
        return nullptr;
    auto port = std::make_shared<PrinterPort>();
    std::u16string port_name = facts.port;
    std::u16string printer_name = facts.name;
    LoadedMonitor language;
    if (!facts.language_monitor.empty() && Monitors::instance().get(facts.language_monitor, language, error) &&
        language.table->pfnOpenPortEx) {
        // The language monitor opens the port monitor's port itself.
        if (!language.table->pfnOpenPortEx(language.handle, port_monitor.handle, port_name.data(), printer_name.data(),
                                           &port->port_, port_monitor.table)) {
            error = GetLastError();
            return nullptr;
        }
        // The port handle came from the language monitor, so later calls must go through its table
        // and not the port monitor's.
        port->table_ = language.table;
    } else {
        if (!port_monitor.table->pfnOpenPort || !port_monitor.table->pfnOpenPort(port_monitor.handle, port_name.data(), &port->port_)) {
            error = GetLastError();
            return nullptr;
        }
        port->table_ = port_monitor.table;
    }
    ports[key] = port;
    return port;
}

// The table is set only after a successful open, so an object dropped after a failed one closes
// nothing.
PrinterPort::~PrinterPort()
{
    if (table_ && table_->pfnClosePort && port_)
        table_->pfnClosePort(port_);
}

// The lock covers this call, not the whole document, so callers must keep one document's start,
// writes and end apart from another's. The strings are copied because the monitor interface takes
// non-const pointers.
bool PrinterPort::start_doc(const std::u16string& printer, uint32_t job, const std::u16string& document,
                            const std::u16string& output_file)
{
    std::lock_guard lock(mutex_);
    std::u16string printer_name = printer, doc = document, output = output_file, datatype = u"RAW";
    DOC_INFO_1W info{doc.data(), output.empty() ? nullptr : output.data(), datatype.data()};
    return table_->pfnStartDocPort && table_->pfnStartDocPort(port_, printer_name.data(), job, 1, reinterpret_cast<LPBYTE>(&info));
}

bool PrinterPort::write(const uint8_t* data, size_t size)
{
    std::lock_guard lock(mutex_);
    // A monitor may take less than it is offered: 10000 bytes may go as 4096, 4096 and 1808.
    // Success with nothing written counts as failure, since the loop would otherwise never end.
    // After a failure, part of the data may already be out.
    while (size > 0) {
        DWORD written = 0;
        if (!table_->pfnWritePort(port_, const_cast<LPBYTE>(data), static_cast<DWORD>(size), &written) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool PrinterPort::end_doc()
{
    std::lock_guard lock(mutex_);
    return table_->pfnEndDocPort && table_->pfnEndDocPort(port_);
}

bool PrinterPort::printer_data(const std::u16string& value_name, std::vector<uint8_t>& out)
{
    // Not under the document lock: a status request comes in the middle of a job.
    if (!table_->pfnGetPrinterDataFromPort)
        return false;
    std::u16string name = value_name;
    std::vector<uint8_t> buffer(4096);
    // Tries at most four times, growing to the size the monitor asks for: if 4096 is too small and
    // it reports 10000, the next try has 10000.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD returned = 0;
        if (table_->pfnGetPrinterDataFromPort(port_, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(buffer.data()),
                                              static_cast<DWORD>(buffer.size()), &returned)) {
            // Trims the buffer to the bytes returned, capped at what it holds so that a larger
            // count adds no made-up bytes.
            buffer.resize(std::min<size_t>(returned, buffer.size()));
            out = std::move(buffer);
            return true;
        }
        // Without a request for more room another try would go the same way. The caller's vector
        // is left as it was.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || returned <= buffer.size())
            return false;
        buffer.resize(returned);
    }
    return false;
}

}  // namespace vnx2::spooler
