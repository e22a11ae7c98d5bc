// Property sheets: page and sheet records, the sheet's messages and the
// notifications its pages receive. 64-bit layouts.
#pragma once

#include "windef.h"
#include "winnt.h"
#include "winuser.h"

#ifdef __cplusplus
extern "C" {
#endif

// Defines the records, flags and messages through which a program builds a property sheet or
// wizard and talks to it. A page is described by a PROPSHEETPAGEW, either turned into a handle
// first or listed directly in the PROPSHEETHEADERW that PropertySheetW takes. Flags in both
// records say which optional fields and union members count, and dwSize says how much of the
// record exists. Once the sheet runs, pages receive PSN_ notifications and send PSM_ messages
// back, mostly through the PropSheet_ helpers.
struct _PSP;
typedef struct _PSP* HPROPSHEETPAGE;

// Declared ahead because the callback type below names the struct before its definition. In C, a
// struct first named inside a parameter list would be a separate type local to it.
struct _PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEW* ppsp);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam);

typedef struct _PROPSHEETPAGEW {
    // Must be set before use: it identifies the layout version and may also cover extra caller
    // bytes after the record.
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    // PSP_DLGINDIRECT selects pResource, a template in memory; without it pszTemplate names a
    // resource in hInstance.
    union {
        LPCWSTR pszTemplate;
        LPCDLGTEMPLATEW pResource;
    };
    // PSP_USEHICON selects hIcon and PSP_USEICONID selects pszIcon.
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    // Replaces the title from the dialog template only when PSP_USETITLE is set.
    LPCWSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    // Used only with PSP_USEREFPARENT. This is the last field of the first layout, which ends at
    // byte 72.
    UINT* pcRefParent;
    // Wizard headers and the activation context: beyond the first layout.
    LPCWSTR pszHeaderTitle;
    LPCWSTR pszHeaderSubTitle;
    HANDLE hActCtx;
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;

// Measured from the last member instead of with sizeof, so adding later fields leaves it
// unchanged. Here it is 64 + 8 = 72, and the second layout is 80 + 8 = 88.
#define PROPSHEETPAGEW_V1_SIZE (offsetof(PROPSHEETPAGEW, pcRefParent) + sizeof(UINT*))
#define PROPSHEETPAGEW_V2_SIZE (offsetof(PROPSHEETPAGEW, pszHeaderSubTitle) + sizeof(LPCWSTR))
#define PROPSHEETPAGEW_V3_SIZE sizeof(PROPSHEETPAGEW)

// Follows the same scheme as the page record: dwSize gives the layout and dwFlags picks the union
// members.
typedef struct _PROPSHEETHEADERW {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszCaption;
    // Counts the entries of the array below, whichever of its two forms is used. Four bytes of
    // padding follow, so the start page lies at 48.
    UINT nPages;
    // PSH_USEPSTARTPAGE selects pStartPage, a page name; otherwise nStartPage is a zero-based
    // index.
    union {
        UINT nStartPage;
        LPCWSTR pStartPage;
    };
    // PSH_PROPSHEETPAGE selects ppsp, an array of page records; without it phpage is an array of
    // handles already created.
    union {
        LPCPROPSHEETPAGEW ppsp;
        HPROPSHEETPAGE* phpage;
    };
    // Called only when PSH_USECALLBACK is set.
    PFNPROPSHEETCALLBACK pfnCallback;
    // Wizard watermark and header: beyond the first layout.
    union {
        HBITMAP hbmWatermark;
        LPCWSTR pszbmWatermark;
    };
    HPALETTE hplWatermark;
    union {
        HBITMAP hbmHeader;
        LPCWSTR pszbmHeader;
    };
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;

#define PROPSHEETHEADERW_V1_SIZE (offsetof(PROPSHEETHEADERW, pfnCallback) + sizeof(PFNPROPSHEETCALLBACK))
#define PROPSHEETHEADERW_V2_SIZE sizeof(PROPSHEETHEADERW)

// What lParam means depends on the code in hdr. For PSN_APPLY it tells OK, which closes the sheet,
// from Apply, which leaves it open.
typedef struct _PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;

#define MAXPROPPAGES 100

// Page flags
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400
#define PSP_HIDEHEADER 0x00000800
#define PSP_USEHEADERTITLE 0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000
#define PSP_USEFUSIONCONTEXT 0x00004000

// Page callback messages
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
// The one callback message whose return value matters: zero keeps the page from being created.
#define PSPCB_CREATE 2

// Sheet flags
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARDHASFINISH 0x00000010
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
// Changes what PropertySheetW returns: a window handle straight away instead of a result after
// closing. The caller must then run the message loop itself.
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
#define PSH_WIZARDCONTEXTHELP 0x00001000
#define PSH_WATERMARK 0x00008000
#define PSH_USEHBMWATERMARK 0x00010000
#define PSH_USEHPLWATERMARK 0x00020000
#define PSH_STRETCHWATERMARK 0x00040000
#define PSH_HEADER 0x00080000
#define PSH_USEHBMHEADER 0x00100000
#define PSH_USEPAGELANG 0x00200000
#define PSH_WIZARD_LITE 0x00400000
#define PSH_WIZARD97 0x01000000
#define PSH_NOCONTEXTHELP 0x02000000

// Sheet callback messages
#define PSCB_INITIALIZED 1
// Arrives before the sheet window exists, so the callback gets no window and lParam points to the
// dialog template.
#define PSCB_PRECREATE 2
#define PSCB_BUTTONPRESSED 3

// Notifications to the pages (WM_NOTIFY with a PSHNOTIFY)
#define PSN_FIRST (0U - 200U)
// Codes run downward from PSN_FIRST as wrapped unsigned values; PSN_APPLY is 0U - 202U, or
// 4294967094. The numbering has gaps, so a range check does not prove that a code is defined.
#define PSN_LAST (0U - 299U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSN_GETOBJECT (PSN_FIRST - 10)
#define PSN_TRANSLATEACCELERATOR (PSN_FIRST - 12)
#define PSN_QUERYINITIALFOCUS (PSN_FIRST - 13)

// PSN_APPLY results
#define PSNRET_NOERROR 0
// A page hands these back through DWLP_MSGRESULT, since the dialog procedure's own return value
// only says whether the message was handled.
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2
#define PSNRET_MESSAGEHANDLED 3

// Messages to the sheet
#define PSM_SETCURSEL (WM_USER + 101)
// WM_USER numbers are private to a window class, so these have their meaning only when sent to the
// sheet window, not to a page.
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLEA (WM_USER + 111)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_SETFINISHTEXTA (WM_USER + 115)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_INSERTPAGE (WM_USER + 119)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_SETFINISHTEXTW (WM_USER + 121)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_PAGETOINDEX (WM_USER + 131)
#define PSM_INDEXTOPAGE (WM_USER + 132)
#define PSM_IDTOINDEX (WM_USER + 133)
#define PSM_INDEXTOID (WM_USER + 134)
#define PSM_GETRESULT (WM_USER + 135)
#define PSM_SETTITLE PSM_SETTITLEW

// PSM_PRESSBUTTON buttons
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6
// The highest valid button number, not a count: it equals PSBTN_HELP, so an array indexed by
// button needs PSBTN_MAX + 1 entries.
#define PSBTN_MAX 6

// PropertySheetW results besides 0, 1 and -1
#define ID_PSRESTARTWINDOWS 0x2
// Equals 3 and includes the restart bit, so testing a result with & ID_PSRESTARTWINDOWS also
// matches a reboot, and even -1. Compare whole values instead.
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)

// Standard page sizes, in dialog units rather than pixels.
#define WIZ_CXDLG 276
#define WIZ_CYDLG 140
#define PROP_SM_CXDLG 212
#define PROP_SM_CYDLG 188
#define PROP_MED_CXDLG 227
#define PROP_MED_CYDLG 215
#define PROP_LG_CXDLG 252
#define PROP_LG_CYDLG 218

// Creates a page from a copy of *constPropSheetPagePointer (dwSize bytes,
// the caller's extra bytes included). NULL with ERROR_INVALID_PARAMETER.
WINUSERAPI HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer);
// Destroys a page that no sheet took. FALSE with ERROR_INVALID_HANDLE.
WINUSERAPI BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage);
// Shows a sheet: modal, it returns 1 (a change applied), 0, ID_PSREBOOTSYSTEM,
// ID_PSRESTARTWINDOWS or -1; modeless (PSH_MODELESS), the sheet's window.
WINUSERAPI INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph);

// The plain names map to the wide versions unconditionally, whether or not UNICODE is defined.
#define CreatePropertySheetPage CreatePropertySheetPageW
#define PropertySheet PropertySheetW
#define PROPSHEETPAGE PROPSHEETPAGEW
#define LPPROPSHEETPAGE LPPROPSHEETPAGEW
#define LPCPROPSHEETPAGE LPCPROPSHEETPAGEW
#define PROPSHEETHEADER PROPSHEETHEADERW
#define LPPROPSHEETHEADER LPPROPSHEETHEADERW
#define LPCPROPSHEETHEADER LPCPROPSHEETHEADERW
#define PROPSHEETPAGE_V1_SIZE PROPSHEETPAGEW_V1_SIZE
#define PROPSHEETHEADER_V1_SIZE PROPSHEETHEADERW_V1_SIZE
#define LPFNPSPCALLBACK LPFNPSPCALLBACKW

// The sheet's message helpers.
#define PropSheet_SetCurSel(d, hpage, index) SendMessageW(d, PSM_SETCURSEL, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_RemovePage(d, index, hpage) SendMessageW(d, PSM_REMOVEPAGE, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_AddPage(d, hpage) SendMessageW(d, PSM_ADDPAGE, 0, (LPARAM)(hpage))
#define PropSheet_Changed(d, page) SendMessageW(d, PSM_CHANGED, (WPARAM)(page), 0)
#define PropSheet_UnChanged(d, page) SendMessageW(d, PSM_UNCHANGED, (WPARAM)(page), 0)
#define PropSheet_RestartWindows(d) SendMessageW(d, PSM_RESTARTWINDOWS, 0, 0)
#define PropSheet_RebootSystem(d) SendMessageW(d, PSM_REBOOTSYSTEM, 0, 0)
// Posted, not sent: it returns before the sheet has acted, and the result says only whether the
// message was queued. PropSheet_PressButton works the same way.
#define PropSheet_CancelToClose(d) PostMessageW(d, PSM_CANCELTOCLOSE, 0, 0)
#define PropSheet_QuerySiblings(d, w, l) SendMessageW(d, PSM_QUERYSIBLINGS, (WPARAM)(w), (LPARAM)(l))
#define PropSheet_Apply(d) SendMessageW(d, PSM_APPLY, 0, 0)
#define PropSheet_SetTitle(d, style, text) SendMessageW(d, PSM_SETTITLEW, (WPARAM)(style), (LPARAM)(text))
#define PropSheet_PressButton(d, button) PostMessageW(d, PSM_PRESSBUTTON, (WPARAM)(button), 0)
#define PropSheet_SetCurSelByID(d, id) SendMessageW(d, PSM_SETCURSELID, 0, (LPARAM)(id))
#define PropSheet_GetTabControl(d) ((HWND)SendMessageW(d, PSM_GETTABCONTROL, 0, 0))
// Belongs in the message loop of a modeless sheet; a nonzero result means the message was already
// processed and must not be dispatched again.
#define PropSheet_IsDialogMessage(d, msg) ((BOOL)SendMessageW(d, PSM_ISDIALOGMESSAGE, 0, (LPARAM)(msg)))
// For a modeless sheet, NULL signals that the user has closed it and the owner should destroy the
// window. Read PropSheet_GetResult before doing so.
#define PropSheet_GetCurrentPageHwnd(d) ((HWND)SendMessageW(d, PSM_GETCURRENTPAGEHWND, 0, 0))
// Index 0 is a real page, so failure is reported as -1 and must be tested for as such.
#define PropSheet_HwndToIndex(d, page) ((int)SendMessageW(d, PSM_HWNDTOINDEX, (WPARAM)(page), 0))
#define PropSheet_IndexToHwnd(d, i) ((HWND)SendMessageW(d, PSM_INDEXTOHWND, (WPARAM)(i), 0))
#define PropSheet_PageToIndex(d, hpage) ((int)SendMessageW(d, PSM_PAGETOINDEX, 0, (LPARAM)(hpage)))
#define PropSheet_IndexToPage(d, i) ((HPROPSHEETPAGE)SendMessageW(d, PSM_INDEXTOPAGE, (WPARAM)(i), 0))
#define PropSheet_IdToIndex(d, id) ((int)SendMessageW(d, PSM_IDTOINDEX, 0, (LPARAM)(id)))
#define PropSheet_IndexToId(d, i) SendMessageW(d, PSM_INDEXTOID, (WPARAM)(i), 0)
#define PropSheet_GetResult(d) SendMessageW(d, PSM_GETRESULT, 0, 0)

#ifdef __cplusplus
}
static_assert(sizeof(PROPSHEETPAGEW) == 96, "PROPSHEETPAGEW of the 64-bit interface");
// Callers built against the shorter records pass 72 in dwSize, so fields may be added only after
// this point.
static_assert(PROPSHEETPAGEW_V1_SIZE == 72, "the first page layout ends after pcRefParent");
static_assert(offsetof(PROPSHEETPAGEW, pfnDlgProc) == 40 && offsetof(PROPSHEETPAGEW, lParam) == 48,
              "page procedure and parameter");
static_assert(sizeof(PROPSHEETHEADERW) == 96, "PROPSHEETHEADERW of the 64-bit interface");
static_assert(PROPSHEETHEADERW_V1_SIZE == 72, "the first header layout ends after pfnCallback");
static_assert(offsetof(PROPSHEETHEADERW, nPages) == 40 && offsetof(PROPSHEETHEADERW, ppsp) == 56,
              "page count and pages");
// NMHDR takes 24 bytes with its tail padding, and lParam fills the last 8.
static_assert(sizeof(PSHNOTIFY) == 32, "PSHNOTIFY");
#endif
