// Printer events: the spooler tells a printer's interface DLL, in the
// spooler's own process, that a printer or a connection came or went
// (DrvPrinterEvent). Called with no lock of the printer side held, since the
// DLL may call the spooler back.
#pragma once

#include "spooler/protocol/records_printers.h"

#include <windows.h>

#include <string>

#ifndef PRINTER_EVENT_ADD_CONNECTION
#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7
#define PRINTER_EVENT_FLAG_NO_UI 0x00000001
#endif

namespace vnx2::spooler {

// The interface DLL's answer; TRUE when the driver has no such DLL or the
// DLL no DrvPrinterEvent. On FALSE the last error is the DLL's, or
// ERROR_CAN_NOT_COMPLETE when it set none.
BOOL raise_printer_event(const std::u16string& printer, const protocol::DriverRecord& driver, int event,
                         DWORD flags, LPARAM parameter = 0);
BOOL raise_printer_event(const std::u16string& printer, const std::u16string& driver_name, int event,
                         DWORD flags, LPARAM parameter = 0);

}  // namespace vnx2::spooler
