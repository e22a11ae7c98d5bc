// The engine's settings and published state in the registry (HKLM): the
// per-printer "UsbReadTimeOut" and "PSW" "StatusSense", the port's
// "CurrentMode", "Attribute" and "Mode" under the monitor key, and the
// spooler's "Printer Driver" of a printer.
#pragma once

#include <windows.h>

#include "port_session.h"

constexpr WCHAR MONITOR_KEY[] = u"SOFTWARE\\Orvel\\VNX2\\Monitors\\VNX2 Monitor";
constexpr WCHAR PACKAGE_KEY[] = u"SOFTWARE\\Orvel\\VNX2";
constexpr WCHAR SPOOLER_PRINTERS_KEY[] = u"System\\CurrentControlSet\\control\\Print\\Printers";

constexpr DWORD DEFAULT_USB_READ_TIMEOUT = 10000;
constexpr DWORD DEFAULT_STATUS_SENSE = 1;
constexpr DWORD DEFAULT_PORT_MODE = 1;

// "UsbReadTimeOut" of the printer key (name as is), its low 16 bits;
// 10000 when missing.
WORD ReadUsbReadTimeOut(LPCWSTR printer);

// "PSW" "StatusSense" (name as is); 1 when missing.
DWORD ReadStatusSense(LPCWSTR printer);

// Writes "CurrentMode", then "Attribute" under MONITOR_KEY\<port>; a
// failed first write skips the second. TRUE when both were written.
BOOL WritePortModeValues(const PortModeBlock* block, LPCWSTR port);

// "Mode" of MONITOR_KEY\<port>: 1 unless a REG_DWORD is stored.
DWORD ReadPortModeSetting(LPCWSTR port);

// "Printer Driver" of the spooler's printer key, a heap copy; null (with
// the registry's error) when missing.
LPWSTR ReadPrinterDriverName(LPCWSTR printer);
