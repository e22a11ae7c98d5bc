// The tab control (WC_TABCONTROLW): items, styles, messages and
// notifications. Included by commctrl.h.
#pragma once

#include "../windef.h"
#include "../winnt.h"
#include "../winuser.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the binary interface between a program and the tab control, with no code of its own
// beyond the message macros. A caller fills a TCITEMW, marks the valid fields in its mask and
// sends it with a TCM_ message, usually through a TabCtrl_ helper that supplies the casts. User
// actions come back to the parent as WM_NOTIFY with a TCN_ code. The numeric values and record
// layouts are shared with the control, so neither may be changed on its own.
struct _IMAGELIST;
// An opaque pointer to an incomplete struct: callers can pass it around but not look inside, and
// the compiler rejects other struct pointers in its place.
typedef struct _IMAGELIST* HIMAGELIST;

// The u prefix gives 16-bit characters even where wchar_t is wider.
#define WC_TABCONTROLW u"SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLW

// Styles
#define TCS_SCROLLOPPOSITE 0x0001
// Shares its bit with TCS_RIGHT. TCS_VERTICAL decides which meaning applies: bottom without it,
// right with it.
#define TCS_BOTTOM 0x0002
#define TCS_RIGHT 0x0002
#define TCS_MULTISELECT 0x0004
#define TCS_FLATBUTTONS 0x0008
#define TCS_FORCEICONLEFT 0x0010
#define TCS_FORCELABELLEFT 0x0020
#define TCS_HOTTRACK 0x0040
#define TCS_VERTICAL 0x0080
// A zero style cannot be tested with &; it holds when TCS_BUTTONS is absent. TCS_SINGLELINE
// likewise means no TCS_MULTILINE.
#define TCS_TABS 0x0000
#define TCS_BUTTONS 0x0100
#define TCS_SINGLELINE 0x0000
#define TCS_MULTILINE 0x0200
#define TCS_RIGHTJUSTIFY 0x0000
#define TCS_FIXEDWIDTH 0x0400
#define TCS_RAGGEDRIGHT 0x0800
#define TCS_FOCUSONBUTTONDOWN 0x1000
#define TCS_OWNERDRAWFIXED 0x2000
#define TCS_TOOLTIPS 0x4000
#define TCS_FOCUSNEVER 0x8000

// Item fields and states
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCIS_BUTTONPRESSED 0x0001
#define TCIS_HIGHLIGHTED 0x0002

// Has the same offsets as TCITEMW up to iImage but ends at byte 32, where lParam would start. A
// caller with its own per-tab data puts this first in a larger struct, and its data then begins at
// that offset.
typedef struct tagTCITEMHEADERW {
    UINT mask;
    UINT lpReserved1;
    UINT lpReserved2;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
} TCITEMHEADERW, *LPTCITEMHEADERW;

typedef struct tagTCITEMW {
    UINT mask;
    DWORD dwState;
    // Selects which bits of dwState take part, so one state can change without disturbing the
    // others.
    DWORD dwStateMask;
    LPWSTR pszText;
    // Capacity of the pszText buffer in characters, not bytes, needed when text is being read
    // back.
    int cchTextMax;
    int iImage;
    LPARAM lParam;
} TCITEMW, *LPTCITEMW;

// TCM_HITTEST
#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEMICON 0x0002
#define TCHT_ONITEMLABEL 0x0004
// Equals 0x0006, so one & test catches a hit on either the icon or the label.
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)

// Works in both directions: the caller sets pt in client coordinates, and the control writes
// flags.
typedef struct tagTCHITTESTINFO {
    POINT pt;
    UINT flags;
} TCHITTESTINFO, *LPTCHITTESTINFO;

// Messages
#define TCM_FIRST 0x1300
// The offsets have gaps and are fixed protocol numbers, so they must not be renumbered to close
// them.
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_SETITEMEXTRA (TCM_FIRST + 14)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_REMOVEIMAGE (TCM_FIRST + 42)
#define TCM_SETPADDING (TCM_FIRST + 43)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_SETMINTABWIDTH (TCM_FIRST + 49)
#define TCM_DESELECTALL (TCM_FIRST + 50)
#define TCM_HIGHLIGHTITEM (TCM_FIRST + 51)
#define TCM_SETEXTENDEDSTYLE (TCM_FIRST + 52)
#define TCM_GETEXTENDEDSTYLE (TCM_FIRST + 53)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW

// Notifications (WM_NOTIFY to the parent)
#define TCN_FIRST (0U - 550U)
// Codes count downward in unsigned arithmetic, so TCN_LAST is numerically below TCN_FIRST.
// TCN_SELCHANGE, for example, is 0U - 551U, or 4294966745.
#define TCN_LAST (0U - 580U)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)
#define TCN_GETOBJECT (TCN_FIRST - 3)
#define TCN_FOCUSCHANGE (TCN_FIRST - 4)

#pragma pack(push, 1)
// Byte packing puts flags at offset 26, directly after wVKey, for a total of 30 bytes. Natural
// alignment would move it to 28 and make the record 32.
typedef struct tagNMTCKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
} NMTCKEYDOWN;
#pragma pack(pop)

typedef TCITEMW TCITEM;
typedef LPTCITEMW LPTCITEM;
typedef TCITEMHEADERW TCITEMHEADER;

// The message helpers.
#define TabCtrl_GetItemCount(h) ((int)SendMessageW(h, TCM_GETITEMCOUNT, 0, 0))
#define TabCtrl_GetItem(h, i, item) ((BOOL)SendMessageW(h, TCM_GETITEMW, (WPARAM)(i), (LPARAM)(item)))
#define TabCtrl_SetItem(h, i, item) ((BOOL)SendMessageW(h, TCM_SETITEMW, (WPARAM)(i), (LPARAM)(item)))
#define TabCtrl_InsertItem(h, i, item) ((int)SendMessageW(h, TCM_INSERTITEMW, (WPARAM)(i), (LPARAM)(item)))
#define TabCtrl_DeleteItem(h, i) ((BOOL)SendMessageW(h, TCM_DELETEITEM, (WPARAM)(i), 0))
#define TabCtrl_DeleteAllItems(h) ((BOOL)SendMessageW(h, TCM_DELETEALLITEMS, 0, 0))
#define TabCtrl_GetItemRect(h, i, rc) ((BOOL)SendMessageW(h, TCM_GETITEMRECT, (WPARAM)(i), (LPARAM)(rc)))
#define TabCtrl_GetCurSel(h) ((int)SendMessageW(h, TCM_GETCURSEL, 0, 0))
#define TabCtrl_SetCurSel(h, i) ((int)SendMessageW(h, TCM_SETCURSEL, (WPARAM)(i), 0))
#define TabCtrl_GetCurFocus(h) ((int)SendMessageW(h, TCM_GETCURFOCUS, 0, 0))
#define TabCtrl_SetCurFocus(h, i) SendMessageW(h, TCM_SETCURFOCUS, (WPARAM)(i), 0)
#define TabCtrl_HitTest(h, info) ((int)SendMessageW(h, TCM_HITTEST, 0, (LPARAM)(info)))
// A nonzero larger turns a display area into the window rectangle around it; zero goes the other
// way. The result overwrites *rc.
#define TabCtrl_AdjustRect(h, larger, rc) ((void)SendMessageW(h, TCM_ADJUSTRECT, (WPARAM)(BOOL)(larger), (LPARAM)(rc)))
#define TabCtrl_GetImageList(h) ((HIMAGELIST)SendMessageW(h, TCM_GETIMAGELIST, 0, 0))
#define TabCtrl_SetImageList(h, list) ((HIMAGELIST)SendMessageW(h, TCM_SETIMAGELIST, 0, (LPARAM)(list)))
#define TabCtrl_SetItemExtra(h, cb) ((BOOL)SendMessageW(h, TCM_SETITEMEXTRA, (WPARAM)(cb), 0))
// Width goes in the low word and height in the high word, so 100 by 20 travels as 0x00140064. Each
// is cut to 16 bits.
#define TabCtrl_SetItemSize(h, x, y) ((DWORD)SendMessageW(h, TCM_SETITEMSIZE, 0, (LPARAM)MAKELONG(x, y)))
#define TabCtrl_GetRowCount(h) ((int)SendMessageW(h, TCM_GETROWCOUNT, 0, 0))

#ifdef __cplusplus
}
// Four bytes of padding follow dwStateMask to align pszText at 16. These checks are compiled only
// for C++.
static_assert(sizeof(TCITEMW) == 40 && offsetof(TCITEMW, pszText) == 16 && offsetof(TCITEMW, lParam) == 32,
              "TCITEMW of the 64-bit interface");
static_assert(sizeof(TCITEMHEADERW) == 32, "TCITEMHEADERW of the 64-bit interface");
static_assert(sizeof(NMTCKEYDOWN) == 30, "NMTCKEYDOWN is packed");
#endif
