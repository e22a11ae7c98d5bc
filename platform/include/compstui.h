// The few records of the common property sheet interface that a printer
// interface DLL's property-sheet entry points are declared with.
#pragma once
#include "windef.h"
#include "winnt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lays out the call between a property sheet host and the function supplying its pages. The host
// passes a PROPSHEETUI_INFO whose Reason tells the function which step is due, and the function
// adds pages through pfnComPropSheet, handing back hComPropSheet.
typedef LONG_PTR(CALLBACK* PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

typedef struct _PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;
    // Belongs to the called function, which can keep its own state here between calls.
    ULONG_PTR UserData;
    ULONG_PTR Result;
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;

typedef LONG(CALLBACK* PFNPROPSHEETUI)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

#define PROPSHEETUI_INFO_VERSION 0x0100
#define PSUIINFO_UNICODE 0x0001

#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4

#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3

// Negative, so it stays distinct from the CPSUI_ results, which start at 0.
#define ERR_CPSUI_GETLASTERROR (-1)

#ifdef __cplusplus
static_assert(sizeof(PROPSHEETUI_INFO) == 48, "PROPSHEETUI_INFO of the 64-bit interface");
}
#endif
