/*
 * Loads a driver's interface DLL for the length of one call, passes the event to its
 * DrvPrinterEvent and hands back the answer. The overload taking a driver name looks up the record
 * first and forwards to the other; an unknown driver counts as success.
 */
#include "spooler/service/printers_events.h"

#include "spooler/service/printers_registry.h"

#include <winspool.h>

namespace vnx2::spooler {

BOOL raise_printer_event(const std::u16string& printer, const protocol::DriverRecord& driver, int event, DWORD flags,
                         LPARAM parameter)
{
    if (driver.config_file.empty())
        return TRUE;
    HMODULE library = LoadLibraryW(driver.config_file.c_str());
    if (!library)
        return TRUE;
    using Event = BOOL(WINAPI*)(LPWSTR, int, DWORD, LPARAM);
    auto entry = reinterpret_cast<Event>(GetProcAddress(library, "DrvPrinterEvent"));
    BOOL result = TRUE;
    if (entry) {
        std::u16string name = printer;
        // Cleared so that an older error is not taken for the DLL's own.
        SetLastError(ERROR_SUCCESS);
        result = entry(name.data(), event, flags, parameter);
        if (!result && GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_CAN_NOT_COMPLETE);
    }
    // Saved because FreeLibrary may change the last error that callers read.
    DWORD error = GetLastError();
    FreeLibrary(library);
    SetLastError(error);
    return result;
}

BOOL raise_printer_event(const std::u16string& printer, const std::u16string& driver_name, int event, DWORD flags,
                         LPARAM parameter)
{
    auto driver = load_driver(driver_name);
    return driver ? raise_printer_event(printer, *driver, event, flags, parameter) : TRUE;
}

}  // namespace vnx2::spooler
