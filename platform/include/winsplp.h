// The print monitor interface: what the spooler hands a port or language
// monitor DLL (MONITORINIT, MONITORREG) and the function table the DLL's
// InitializePrintMonitor2 returns (MONITOR2). Included by monitors only.
#pragma once

#include "windows.h"

// Lays out the binary contract between the spooler and a monitor DLL as two function tables, one
// for each direction. The spooler passes MONITORINIT, whose pMonitorReg lets the monitor reach its
// registry; InitializePrintMonitor2 returns a MONITOR2 and stores a monitor handle. That handle
// opens ports and Xcv sessions, whose own handles then go to the transfer, data and close
// functions. Both sides are compiled apart, so member order, signatures and calling convention
// must not change.
struct _COMMTIMEOUTS;

typedef HANDLE HKEYMONITOR;

// The registry of a monitor, rooted at Print\Monitors\<name>; every call
// names the spooler handle of MONITORINIT.
typedef struct _MONITORREG {
    // Size of the table in bytes: in a 64-bit build 4, 4 of padding and ten pointers of 8, so 88.
    DWORD cbSize;
    // Like the Reg functions, these return the error code itself, so 0 is success, the reverse of
    // the BOOL members of MONITOR2. A key obtained here or from fnOpenKey is released with
    // fnCloseKey.
    LONG(WINAPI* fnCreateKey)(HANDLE hcKey, LPCWSTR pszSubKey, DWORD dwOptions, REGSAM samDesired,
                              PSECURITY_ATTRIBUTES pSecurityAttributes, PHANDLE phckResult, PDWORD pdwDisposition,
                              HANDLE hSpooler);
    LONG(WINAPI* fnOpenKey)(HANDLE hcKey, LPCWSTR pszSubKey, REGSAM samDesired, PHANDLE phkResult, HANDLE hSpooler);
    LONG(WINAPI* fnCloseKey)(HANDLE hcKey, HANDLE hSpooler);
    LONG(WINAPI* fnDeleteKey)(HANDLE hcKey, LPCWSTR pszSubKey, HANDLE hSpooler);
    LONG(WINAPI* fnEnumKey)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszName, PDWORD pcchName, PFILETIME pftLastWriteTime,
                            HANDLE hSpooler);
    LONG(WINAPI* fnQueryInfoKey)(HANDLE hcKey, PDWORD pcSubKeys, PDWORD pcbKey, PDWORD pcValues, PDWORD pcbValue,
                                 PDWORD pcbData, PDWORD pcbSecurityDescriptor, PFILETIME pftLastWriteTime,
                                 HANDLE hSpooler);
    // cbData counts bytes and, for a string, includes the terminating zero: "LPT1:" as REG_SZ is 6
    // characters, so 12.
    LONG(WINAPI* fnSetValue)(HANDLE hcKey, LPCWSTR pszValue, DWORD dwType, const BYTE* pData, DWORD cbData,
                             HANDLE hSpooler);
    LONG(WINAPI* fnDeleteValue)(HANDLE hcKey, LPCWSTR pszValue, HANDLE hSpooler);
    LONG(WINAPI* fnEnumValue)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszValue, PDWORD pcbValue, PDWORD pType,
                              PBYTE pData, PDWORD pcbData, HANDLE hSpooler);
    LONG(WINAPI* fnQueryValue)(HANDLE hcKey, LPCWSTR pszValue, PDWORD pType, PBYTE pData, PDWORD pcbData,
                               HANDLE hSpooler);
} MONITORREG, *PMONITORREG;

typedef struct _MONITORINIT {
    DWORD cbSize;
    HANDLE hSpooler;
    // The starting hcKey for the pMonitorReg calls. HKEYMONITOR is a plain HANDLE, so the compiler
    // will not notice it being swapped with hSpooler.
    HKEYMONITOR hckRegistryRoot;
    PMONITORREG pMonitorReg;
    BOOL bLocal;
    LPCWSTR pszServerName;
} MONITORINIT, *PMONITORINIT;

typedef struct _MONITOR2 {
    DWORD cbSize;
    // Follows the sizing scheme of EnumPortsW: one PORT_INFO_1W for "LPT1:" needs 8 bytes for the
    // record and 12 for the string, so *pcbNeeded is 20.
    BOOL(WINAPI* pfnEnumPorts)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                               LPDWORD pcbNeeded, LPDWORD pcReturned);
    BOOL(WINAPI* pfnOpenPort)(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
    // For a language monitor: pMonitor2 is the table of the port monitor beneath it. The handle
    // stored in *pHandle is the language monitor's own and means nothing to that lower table.
    BOOL(WINAPI* pfnOpenPortEx)(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName,
                                PHANDLE pHandle, struct _MONITOR2* pMonitor2);
    BOOL(WINAPI* pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
    // Progress is reported in *pcbWritten apart from the result, so a write may be partial: 1000
    // of 4096 bytes leaves 3096 to send.
    BOOL(WINAPI* pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
    BOOL(WINAPI* pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
    BOOL(WINAPI* pfnEndDocPort)(HANDLE hPort);
    BOOL(WINAPI* pfnClosePort)(HANDLE hPort);
    BOOL(WINAPI* pfnAddPort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
    BOOL(WINAPI* pfnAddPortEx)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
    BOOL(WINAPI* pfnConfigurePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
    BOOL(WINAPI* pfnDeletePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
    BOOL(WINAPI* pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                            DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                            LPDWORD lpcbReturned);
    // The struct is declared ahead at the top, since in C a tag first seen in a parameter list
    // would be a different type local to it.
    BOOL(WINAPI* pfnSetPortTimeOuts)(HANDLE hPort, struct _COMMTIMEOUTS* lpCTO, DWORD reserved);
    BOOL(WINAPI* pfnXcvOpenPort)(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
    // Returns an error code rather than a BOOL, so 0 means success here, unlike its open and close
    // partners.
    DWORD(WINAPI* pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                                  PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
    BOOL(WINAPI* pfnXcvClosePort)(HANDLE hXcv);
    VOID(WINAPI* pfnShutdown)(HANDLE hMonitor);
} MONITOR2, *PMONITOR2, *LPMONITOR2;

// Exported by every monitor DLL.
typedef LPMONITOR2(WINAPI* PFN_INITIALIZEPRINTMONITOR2)(PMONITORINIT pMonitorInit, PHANDLE phMonitor);
// The returned table is used after this call ends, so it must not live on the function's stack.
// NULL reports failure.
WINBASEAPI LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor);

#ifdef __cplusplus
extern "C" {
#endif
// SPOOLSS.DLL, for code running inside the spooler: the caller's token is
// given up for the spooler's own, and taken back (the token is closed).
HANDLE WINAPI RevertToPrinterSelf();
// Takes the token that RevertToPrinterSelf returned. Pair them on the same thread and on error
// paths too, or the thread goes on with the spooler's rights.
BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken);
#ifdef __cplusplus
}
#endif
