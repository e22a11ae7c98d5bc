// VNX2LMK.DLL: the language monitor the spooler knows as "VNX2 Monitor". It
// stands between the spooler and the port monitor of every printer whose
// driver names it, and hands each job to the engine manager instead of
// writing the job stream to the port.
#include "monitored_port.h"

#include <windows.h>
#include <winsplp.h>

namespace {

using vnx2::langmon::MonitoredPort;

// The handle the spooler holds is the MonitoredPort pointer itself, valid from open_port_ex until
// close_port deletes it.
MonitoredPort* port_of(HANDLE h) { return static_cast<MonitoredPort*>(h); }

BOOL bad_handle()
{
    // Returns FALSE as well as setting the error, so that it can be the other arm of the callers'
    // conditional returns.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI open_port_ex(HANDLE, HANDLE portMonitor, LPWSTR port, LPWSTR printer, PHANDLE handle, MONITOR2* portTable)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *handle = MonitoredPort::open(portMonitor, port, printer, portTable);
    // On failure the handle is null and the last error is the one MonitoredPort::open left.
    return *handle != nullptr;
}

BOOL WINAPI start_doc_port(HANDLE h, LPWSTR printer, DWORD job, DWORD level, LPBYTE docInfo)
{
    return h ? port_of(h)->start_doc(printer, job, level, docInfo) : bad_handle();
}

BOOL WINAPI write_port(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD written)
{
    if (!h)
        return bad_handle();
    // A null buffer is accepted only together with size zero.
    if (!buffer && size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return port_of(h)->write(buffer, size, written);
}

BOOL WINAPI read_port(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD read)
{
    return h ? port_of(h)->read(buffer, size, read) : bad_handle();
}

BOOL WINAPI end_doc_port(HANDLE h) { return h ? port_of(h)->end_doc() : bad_handle(); }

BOOL WINAPI close_port(HANDLE h)
{
    if (!h)
        return bad_handle();
    // The destructor stops the watcher and closes the engine and the port, so the handle is dead
    // after this call.
    delete port_of(h);
    return TRUE;
}

BOOL WINAPI get_printer_data_from_port(HANDLE h, DWORD control, LPWSTR name, LPWSTR in, DWORD inSize, LPWSTR out,
                                       DWORD outSize, LPDWORD returned)
{
    return h ? port_of(h)->printer_data(control, name, in, inSize, out, outSize, returned) : bad_handle();
}

VOID WINAPI shutdown(HANDLE) {}

// Entries not assigned here stay null from the value initialisation, which marks them as not
// offered. The table is static because the spooler keeps using the returned pointer.
MONITOR2 table = [] {
    MONITOR2 t{};
    t.cbSize = sizeof(MONITOR2);
    t.pfnOpenPortEx = open_port_ex;
    t.pfnStartDocPort = start_doc_port;
    t.pfnWritePort = write_port;
    t.pfnReadPort = read_port;
    t.pfnEndDocPort = end_doc_port;
    t.pfnClosePort = close_port;
    t.pfnGetPrinterDataFromPort = get_printer_data_from_port;
    t.pfnShutdown = shutdown;
    return t;
}();

}  // namespace

// The spooler finds this entry point by its name, hence the C linkage. The monitor handle is just
// the address of the table: there is no state per monitor, and open_port_ex ignores the handle it
// is given.
extern "C" LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor)
{
    if (!init || !monitor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *monitor = reinterpret_cast<HANDLE>(&table);
    return &table;
}
