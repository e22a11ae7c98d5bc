// The common controls: initialisation, image lists, trackbar, up-down,
// progress bar, header, list view, toolbar and status bar (the tab control
// has its own header, included at the end).
#pragma once

// Style values are shared with resource scripts.
#include "rc/vnx2_styles.h"
#include "windef.h"
#include "winnt.h"
#include "winuser.h"
#include "wingdi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Initialisation

typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_HOTKEY_CLASS 0x00000040
#define ICC_ANIMATE_CLASS 0x00000080
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_DATE_CLASSES 0x00000100
#define ICC_USEREX_CLASSES 0x00000200
#define ICC_COOL_CLASSES 0x00000400
#define ICC_INTERNET_CLASSES 0x00000800
#define ICC_PAGESCROLLER_CLASS 0x00001000
#define ICC_NATIVEFNTCTL_CLASS 0x00002000
#define ICC_STANDARD_CLASSES 0x00004000
#define ICC_LINK_CLASS 0x00008000

WINUSERAPI void WINAPI InitCommonControls(void);
WINUSERAPI BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

// Notification codes and shared messages

#define NM_FIRST (0U - 0U)
// The codes count down from zero in unsigned arithmetic, so this one wraps to 0xFFFFFFFF and
// NM_CLICK to 0xFFFFFFFE. They compare directly with the unsigned code field of an NMHDR.
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define NM_HOVER (NM_FIRST - 13)

// Each control counts down from a base of its own: list view codes start at 0xFFFFFF9C and end
// well before the header's at -300. A new code has to stay inside its control's gap, because one
// WM_NOTIFY handler may see them all.
#define LVN_FIRST (0U - 100U)
#define HDN_FIRST (0U - 300U)
#define TBN_FIRST (0U - 700U)
#define UDN_FIRST (0U - 721U)
#define SBN_FIRST (0U - 880U)
#define TRBN_FIRST (0U - 1501U)

#define CCM_FIRST 0x2000
// Messages with the same number for any common control, set apart from the WM_USER ranges below,
// where the classes reuse each other's numbers.
#define CCM_SETBKCOLOR (CCM_FIRST + 1)
#define CCM_SETUNICODEFORMAT (CCM_FIRST + 5)
#define CCM_GETUNICODEFORMAT (CCM_FIRST + 6)
#define CCM_SETVERSION (CCM_FIRST + 7)
#define CCM_GETVERSION (CCM_FIRST + 8)

// Styles shared by the bars (toolbar, status bar, header)
#define CCS_TOP 0x00000001L
#define CCS_NOMOVEY 0x00000002L
// Equal to CCS_TOP | CCS_NOMOVEY (1 | 2 = 3), so the low two bits are one value. Mask with 3 and
// compare; testing for CCS_TOP alone also matches a bottom bar.
#define CCS_BOTTOM 0x00000003L
#define CCS_NORESIZE 0x00000004L
#define CCS_NOPARENTALIGN 0x00000008L
#define CCS_ADJUSTABLE 0x00000020L
#define CCS_NODIVIDER 0x00000040L
#define CCS_VERT 0x00000080L

// A COLORREF of a plain RGB colour has a zero top byte, so neither marker can be mistaken for one.
#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

// Image lists

struct _IMAGELIST;
typedef struct _IMAGELIST* HIMAGELIST;

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
// The depth constants are the bits per pixel themselves. ILC_COLOR24 is 0x18, which contains the
// bits of ILC_COLOR8 and ILC_COLOR16, so mask with ILC_COLORDDB and compare instead of testing one
// bit.
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020
#define ILC_PALETTE 0x00000800
#define ILC_MIRROR 0x00002000
#define ILC_PERITEMMIRROR 0x00008000

#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_BLEND25 0x00000002
#define ILD_FOCUS ILD_BLEND25
#define ILD_BLEND50 0x00000004
#define ILD_SELECTED ILD_BLEND50
#define ILD_BLEND ILD_BLEND50
#define ILD_MASK 0x00000010
#define ILD_IMAGE 0x00000020
#define ILD_ROP 0x00000040
#define ILD_OVERLAYMASK 0x00000F00
// Moves a one-based overlay number into the bits of ILD_OVERLAYMASK: 3 becomes 0x300. Four bits
// leave room for 15 at most.
#define INDEXTOOVERLAYMASK(i) ((i) << 8)

typedef struct _IMAGEINFO {
    HBITMAP hbmImage;
    HBITMAP hbmMask;
    int Unused1;
    int Unused2;
    RECT rcImage;
} IMAGEINFO, *LPIMAGEINFO;

WINUSERAPI HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
WINUSERAPI BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
WINUSERAPI HIMAGELIST WINAPI ImageList_Duplicate(HIMAGELIST himl);
WINUSERAPI int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
WINUSERAPI BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount);
// Gives the index of the first image added, or -1 on failure. One wide bitmap can add several
// images, as many as the image width goes into its own.
WINUSERAPI int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
WINUSERAPI int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
WINUSERAPI BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask);
WINUSERAPI int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
WINUSERAPI BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);
WINUSERAPI HICON WINAPI ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
WINUSERAPI BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
WINUSERAPI BOOL WINAPI ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy);
WINUSERAPI BOOL WINAPI ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* pImageInfo);
WINUSERAPI COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
WINUSERAPI COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl);
WINUSERAPI BOOL WINAPI ImageList_SetOverlayImage(HIMAGELIST himl, int iImage, int iOverlay);
WINUSERAPI BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
WINUSERAPI BOOL WINAPI ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy,
                                        COLORREF rgbBk, COLORREF rgbFg, UINT fStyle);

WINUSERAPI HIMAGELIST WINAPI ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask,
                                                  UINT uType, UINT uFlags);
#define ImageList_LoadImage ImageList_LoadImageW
#define ImageList_LoadBitmap(hi, lpbmp, cx, cGrow, crMask) \
    ImageList_LoadImageW(hi, lpbmp, cx, cGrow, crMask, IMAGE_BITMAP, 0)

// An index of -1 means append, so adding and replacing share one function.
#define ImageList_AddIcon(himl, hicon) ImageList_ReplaceIcon(himl, -1, hicon)
// Here -1 stands for the whole list. An index left at -1 by a failed search therefore empties it
// instead of doing nothing.
#define ImageList_RemoveAll(himl) ImageList_Remove(himl, -1)
#define ImageList_ExtractIcon(hi, himl, i) ImageList_GetIcon(himl, i, 0)

// Trackbar

#define TRACKBAR_CLASSW u"msctls_trackbar32"
// The u prefix makes the name UTF-16 whatever the size of wchar_t, to suit the W functions. The
// plain name maps to the W form without looking at UNICODE, as do the others below.
#define TRACKBAR_CLASS TRACKBAR_CLASSW

// Shares 0x0004 with TBS_LEFT, and the opposite sides share 0; whether the trackbar is horizontal
// or vertical decides which is meant. The zero values cannot be found with a bit test.
#define TBS_TOP 0x0004L
#define TBS_BOTTOM 0x0000L
#define TBS_LEFT 0x0004L
#define TBS_RIGHT 0x0000L
#define TBS_FIXEDLENGTH 0x0040L
#define TBS_NOTHUMB 0x0080L
#define TBS_TOOLTIPS 0x0100L
#define TBS_REVERSED 0x0200L
#define TBS_DOWNISLEFT 0x0400L

// Numbers from WM_USER up belong to the window class. WM_USER + 1 is TBM_GETRANGEMIN here,
// PBM_SETRANGE for a progress bar and TB_ENABLEBUTTON for a toolbar, so a message sent to the
// wrong window is taken for another one.
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_GETTIC (WM_USER + 3)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_SETSEL (WM_USER + 10)
#define TBM_SETSELSTART (WM_USER + 11)
#define TBM_SETSELEND (WM_USER + 12)
#define TBM_GETPTICS (WM_USER + 14)
#define TBM_GETTICPOS (WM_USER + 15)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_GETSELSTART (WM_USER + 17)
#define TBM_GETSELEND (WM_USER + 18)
#define TBM_CLEARSEL (WM_USER + 19)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)
#define TBM_SETTHUMBLENGTH (WM_USER + 27)
#define TBM_GETTHUMBLENGTH (WM_USER + 28)
#define TBM_SETBUDDY (WM_USER + 32)
#define TBM_GETBUDDY (WM_USER + 33)

// WM_HSCROLL / WM_VSCROLL codes of a trackbar
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
// This code and TB_THUMBTRACK carry the position in the high word of wParam, 16 bits wide; for the
// other codes, ask with TBM_GETPOS.
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// Up-down

#define UPDOWN_CLASSW u"msctls_updown32"
#define UPDOWN_CLASS UPDOWN_CLASSW

// The largest signed 16-bit value, since UDM_SETRANGE packs both limits into one lParam. The lower
// limit is its negative, -32767, so -32768 is left out.
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)

#define UDS_HORZ 0x0040L
#define UDS_HOTTRACK 0x0100L

// The upper limit goes in the low word and the lower in the high word, the reverse of
// PBM_SETRANGE. An upper limit below the lower one is allowed and turns the direction of the
// arrows round.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)

typedef struct _UDACCEL {
    UINT nSec;
    UINT nInc;
} UDACCEL, *LPUDACCEL;

typedef struct _NM_UPDOWN {
    // The header comes first in the notification records, so that the lParam of WM_NOTIFY can be
    // read as an NMHDR before the code tells which record it is.
    NMHDR hdr;
    int iPos;
    int iDelta;
} NMUPDOWN, *LPNMUPDOWN;

// Sent before the position changes: iPos is still the old value and iDelta the step proposed. The
// handler may alter iDelta, or return nonzero to stop the change.
#define UDN_DELTAPOS (UDN_FIRST - 1)

WINUSERAPI HWND WINAPI CreateUpDownControl(DWORD dwStyle, int x, int y, int cx, int cy, HWND hParent, int nID,
                                           HINSTANCE hInst, HWND hBuddy, int nUpper, int nLower, int nPos);

// Progress bar

#define PROGRESS_CLASSW u"msctls_progress32"
#define PROGRESS_CLASS PROGRESS_CLASSW

#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04

// Minimum in the low word, maximum in the high word, so neither can pass 65535; PBM_SETRANGE32
// takes them as full ints.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETBKCOLOR CCM_SETBKCOLOR

typedef struct {
    int iLow;
    int iHigh;
} PBRANGE, *PPBRANGE;

// Header

#define WC_HEADERW u"SysHeader32"
#define WC_HEADER WC_HEADERW

#define HDS_HORZ 0x0000
#define HDS_BUTTONS 0x0002
#define HDS_HOTTRACK 0x0004
#define HDS_HIDDEN 0x0008
#define HDS_DRAGDROP 0x0040
#define HDS_FULLDRAG 0x0080
#define HDS_FLAT 0x0200

typedef struct _HD_ITEMW {
    // Tells which of the other fields count. A setter ignores fields whose bit is absent, and a
    // getter fills what is asked for, so a field may stay unset as long as its bit is clear.
    UINT mask;
    int cxy;
    LPWSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
    UINT type;
    void* pvFilter;
} HDITEMW, *LPHDITEMW;
typedef HDITEMW HDITEM;

#define HDI_WIDTH 0x0001
#define HDI_HEIGHT HDI_WIDTH
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDI_BITMAP 0x0010
#define HDI_IMAGE 0x0020
#define HDI_DI_SETITEM 0x0040
#define HDI_ORDER 0x0080

#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
#define HDF_JUSTIFYMASK 0x0003
#define HDF_RTLREADING 0x0004
#define HDF_SORTDOWN 0x0200
#define HDF_SORTUP 0x0400
#define HDF_IMAGE 0x0800
#define HDF_BITMAP_ON_RIGHT 0x1000
#define HDF_BITMAP 0x2000
#define HDF_STRING 0x4000
#define HDF_OWNERDRAW 0x8000

typedef struct _HD_HITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
} HDHITTESTINFO, *LPHDHITTESTINFO;

#define HHT_NOWHERE 0x0001
#define HHT_ONHEADER 0x0002
#define HHT_ONDIVIDER 0x0004
#define HHT_ONDIVOPEN 0x0008
#define HHT_ABOVE 0x0100
#define HHT_BELOW 0x0200
#define HHT_TORIGHT 0x0400
#define HHT_TOLEFT 0x0800

typedef struct _HD_LAYOUT {
    RECT* prc;
    WINDOWPOS* pwpos;
} HDLAYOUT, *LPHDLAYOUT;

// Well above the WM_USER numbers and 0x200 past the list view's base, so the messages of the two
// classes cannot be confused. The offsets are part of the binary interface: leave the gaps as they
// are.
#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_DELETEITEM (HDM_FIRST + 2)
#define HDM_LAYOUT (HDM_FIRST + 5)
#define HDM_HITTEST (HDM_FIRST + 6)
#define HDM_GETITEMRECT (HDM_FIRST + 7)
#define HDM_SETIMAGELIST (HDM_FIRST + 8)
#define HDM_GETIMAGELIST (HDM_FIRST + 9)
#define HDM_INSERTITEMW (HDM_FIRST + 10)
#define HDM_GETITEMW (HDM_FIRST + 11)
#define HDM_SETITEMW (HDM_FIRST + 12)
#define HDM_INSERTITEM HDM_INSERTITEMW
#define HDM_GETITEM HDM_GETITEMW
#define HDM_SETITEM HDM_SETITEMW

typedef struct tagNMHEADERW {
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEMW* pitem;
} NMHEADERW, *LPNMHEADERW;
typedef NMHEADERW NMHEADER;

#define HDN_ITEMCHANGINGW (HDN_FIRST - 20)
#define HDN_ITEMCHANGEDW (HDN_FIRST - 21)
#define HDN_ITEMCLICKW (HDN_FIRST - 22)
#define HDN_ITEMDBLCLICKW (HDN_FIRST - 23)
#define HDN_ITEMCHANGING HDN_ITEMCHANGINGW
#define HDN_ITEMCHANGED HDN_ITEMCHANGEDW
#define HDN_ITEMCLICK HDN_ITEMCLICKW
#define HDN_ITEMDBLCLICK HDN_ITEMDBLCLICKW

// List view

#define WC_LISTVIEWW u"SysListView32"
#define WC_LISTVIEW WC_LISTVIEWW

// The view is a number from 0 to 3 in two bits, not a set of flags: compare style & LVS_TYPEMASK
// with the view wanted.
#define LVS_TYPEMASK 0x0003L
#define LVS_SORTASCENDING 0x0010L
#define LVS_SORTDESCENDING 0x0020L
#define LVS_SHAREIMAGELISTS 0x0040L
#define LVS_NOLABELWRAP 0x0080L
#define LVS_AUTOARRANGE 0x0100L
#define LVS_EDITLABELS 0x0200L
#define LVS_OWNERDRAWFIXED 0x0400L
#define LVS_ALIGNTOP 0x0000L
#define LVS_ALIGNLEFT 0x0800L
#define LVS_OWNERDATA 0x1000L
#define LVS_NOSCROLL 0x2000L
#define LVS_NOSORTHEADER 0x8000L

// These travel in LVM_SETEXTENDEDLISTVIEWSTYLE, not in the window's extended style, so their
// values may coincide with WS_EX_ bits.
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_SUBITEMIMAGES 0x00000002
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_TRACKSELECT 0x00000008
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_TWOCLICKACTIVATE 0x00000080
#define LVS_EX_FLATSB 0x00000100
#define LVS_EX_INFOTIP 0x00000400
#define LVS_EX_LABELTIP 0x00004000
#define LVS_EX_DOUBLEBUFFER 0x00010000

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
// The search starts after the item given, which is itself left out, so -1 begins at the first
// item. With LVNI_SELECTED, passing each result back in walks the selected items until -1 returns.
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETSTRINGWIDTHW (LVM_FIRST + 87)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_FINDITEM LVM_FINDITEMW
#define LVM_GETSTRINGWIDTH LVM_GETSTRINGWIDTHW
#define LVM_GETCOLUMN LVM_GETCOLUMNW
#define LVM_SETCOLUMN LVM_SETCOLUMNW
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW

typedef struct tagLVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
    int iGroupId;
    UINT cColumns;
    PUINT puColumns;
} LVITEMW, *LPLVITEMW;
typedef LVITEMW LVITEM;
typedef LVITEMW LV_ITEMW;
typedef LVITEMW LV_ITEM;
// The record of the first versions ends after iIndent; callers may pass it.
#define LVITEMW_V1_SIZE offsetof(LVITEMW, iGroupId)

#define LVIF_TEXT 0x00000001
#define LVIF_IMAGE 0x00000002
#define LVIF_PARAM 0x00000004
#define LVIF_STATE 0x00000008
#define LVIF_INDENT 0x00000010
#define LVIF_NORECOMPUTE 0x00000800
#define LVIF_DI_SETITEM 0x00001000

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
// state packs two numbers above the flags: the overlay in bits 8 to 11 and the state image in bits
// 12 to 15. 0 in either means no image.
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000
// One-based like the overlay number: 2 becomes 0x2000.
#define INDEXTOSTATEIMAGEMASK(i) ((i) << 12)

// An all-ones pointer used as a mark, not an address: the text is asked for when needed through
// LVN_GETDISPINFO. Compare with it before reading the string.
#define LPSTR_TEXTCALLBACKW ((LPWSTR)(LONG_PTR)-1)
#define I_IMAGECALLBACK (-1)
#define I_IMAGENONE (-2)

typedef struct tagLVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
} LVCOLUMNW, *LPLVCOLUMNW;
typedef LVCOLUMNW LVCOLUMN;
typedef LVCOLUMNW LV_COLUMNW;
typedef LVCOLUMNW LV_COLUMN;

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_IMAGE 0x0010
#define LVCF_ORDER 0x0020

#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVCFMT_JUSTIFYMASK 0x0003
#define LVCFMT_IMAGE 0x0800
#define LVCFMT_BITMAP_ON_RIGHT 0x1000
#define LVCFMT_COL_HAS_IMAGES 0x8000

// Negative marks in place of a width. ListView_SetColumnWidth sends the width through MAKELPARAM,
// which keeps 16 bits, so -1 travels as 0xFFFF and -2 as 0xFFFE, to be read back as signed.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVNI_CUT 0x0004
#define LVNI_DROPHILITED 0x0008
#define LVNI_ABOVE 0x0100
#define LVNI_BELOW 0x0200
#define LVNI_TOLEFT 0x0400
#define LVNI_TORIGHT 0x0800

typedef struct tagLVFINDINFOW {
    UINT flags;
    LPCWSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
} LVFINDINFOW, *LPFINDINFOW;
typedef LVFINDINFOW LVFINDINFO;

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008
#define LVFI_WRAP 0x0020
#define LVFI_NEARESTXY 0x0040

// Which rectangle is wanted travels in the left field of the RECT that receives the answer, as
// ListView_GetItemRect shows.
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

typedef struct tagLVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
} LVHITTESTINFO, *LPLVHITTESTINFO;

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
// The same value as LVHT_ONITEMSTATEICON, and LVHT_ONITEM is 2 | 4 | 8 = 0x0E, so a point above
// the list also passes a test for LVHT_ONITEM. iItem, -1 off the items, tells the two apart.
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVHT_TORIGHT 0x0020
#define LVHT_TOLEFT 0x0040

// The result is negative, zero or positive as the first item goes before, with or after the
// second. The first two arguments are the lParam values of the items, not their indices, and the
// third is the value given to LVM_SORTITEMS.
typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

typedef struct tagNMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;
typedef NMLISTVIEW NM_LISTVIEW;

typedef struct tagNMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

#define LVKF_ALT 0x0001
#define LVKF_CONTROL 0x0002
#define LVKF_SHIFT 0x0004

// Packed to one byte, as the record has always been.
#pragma pack(push, 1)
typedef struct tagLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    // Packing puts this at offset 26, off its natural alignment: 24 bytes of NMHDR and 2 of wVKey.
    // Read it through the structure, since a plain UINT pointer to it would be misaligned.
    UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;
#pragma pack(pop)

typedef struct tagLVDISPINFOW {
    NMHDR hdr;
    // item.mask says what the list wants. For text the handler either copies up to cchTextMax
    // characters into pszText or points pszText at a string that lives on after it returns.
    LVITEMW item;
} NMLVDISPINFOW;

#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_BEGINDRAG (LVN_FIRST - 9)
#define LVN_BEGINRDRAG (LVN_FIRST - 11)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define LVN_KEYDOWN (LVN_FIRST - 55)
#define LVN_GETDISPINFOW (LVN_FIRST - 77)
#define LVN_SETDISPINFOW (LVN_FIRST - 78)
#define LVN_GETDISPINFO LVN_GETDISPINFOW
#define LVN_SETDISPINFO LVN_SETDISPINFOW

// Message wrappers of the list view and the header, as Windows spells them.
#define ListView_GetItemCount(h) ((int)SendMessageW((h), LVM_GETITEMCOUNT, 0, 0))
// Gives the index the item received, or -1. Under LVS_SORTASCENDING or LVS_SORTDESCENDING this can
// differ from iItem, so use the result for later calls.
#define ListView_InsertItem(h, pitem) ((int)SendMessageW((h), LVM_INSERTITEMW, 0, (LPARAM)(const LVITEMW*)(pitem)))
// The step through int sign-extends: an index of -1 becomes a WPARAM of all ones, even when i is a
// 32-bit unsigned value.
#define ListView_DeleteItem(h, i) ((BOOL)SendMessageW((h), LVM_DELETEITEM, (WPARAM)(int)(i), 0))
#define ListView_DeleteAllItems(h) ((BOOL)SendMessageW((h), LVM_DELETEALLITEMS, 0, 0))
#define ListView_GetItem(h, pitem) ((BOOL)SendMessageW((h), LVM_GETITEMW, 0, (LPARAM)(LVITEMW*)(pitem)))
#define ListView_SetItem(h, pitem) ((BOOL)SendMessageW((h), LVM_SETITEMW, 0, (LPARAM)(const LVITEMW*)(pitem)))
#define ListView_GetNextItem(h, i, flags) ((int)SendMessageW((h), LVM_GETNEXTITEM, (WPARAM)(int)(i), MAKELPARAM((flags), 0)))
#define ListView_FindItem(h, start, plvfi) ((int)SendMessageW((h), LVM_FINDITEMW, (WPARAM)(int)(start), (LPARAM)(const LVFINDINFOW*)(plvfi)))
// Stores code in prc->left before sending, as the message takes its selector there. prc is
// evaluated three times when it is not null, so it must have no side effects; a null goes on as a
// null lParam.
#define ListView_GetItemRect(h, i, prc, code) \
    ((BOOL)SendMessageW((h), LVM_GETITEMRECT, (WPARAM)(int)(i), ((prc) ? (((RECT*)(prc))->left = (code), (LPARAM)(RECT*)(prc)) : (LPARAM)(RECT*)NULL)))
#define ListView_HitTest(h, pinfo) ((int)SendMessageW((h), LVM_HITTEST, 0, (LPARAM)(LVHITTESTINFO*)(pinfo)))
#define ListView_EnsureVisible(h, i, partial) ((BOOL)SendMessageW((h), LVM_ENSUREVISIBLE, (WPARAM)(int)(i), MAKELPARAM((partial), 0)))
#define ListView_GetColumn(h, i, pcol) ((BOOL)SendMessageW((h), LVM_GETCOLUMNW, (WPARAM)(int)(i), (LPARAM)(LVCOLUMNW*)(pcol)))
#define ListView_SetColumn(h, i, pcol) ((BOOL)SendMessageW((h), LVM_SETCOLUMNW, (WPARAM)(int)(i), (LPARAM)(const LVCOLUMNW*)(pcol)))
#define ListView_InsertColumn(h, i, pcol) ((int)SendMessageW((h), LVM_INSERTCOLUMNW, (WPARAM)(int)(i), (LPARAM)(const LVCOLUMNW*)(pcol)))
#define ListView_DeleteColumn(h, i) ((BOOL)SendMessageW((h), LVM_DELETECOLUMN, (WPARAM)(int)(i), 0))
#define ListView_GetColumnWidth(h, i) ((int)SendMessageW((h), LVM_GETCOLUMNWIDTH, (WPARAM)(int)(i), 0))
#define ListView_SetColumnWidth(h, i, cx) ((BOOL)SendMessageW((h), LVM_SETCOLUMNWIDTH, (WPARAM)(int)(i), MAKELPARAM((cx), 0)))
#define ListView_GetStringWidth(h, text) ((int)SendMessageW((h), LVM_GETSTRINGWIDTHW, 0, (LPARAM)(LPCWSTR)(text)))
#define ListView_GetHeader(h) ((HWND)SendMessageW((h), LVM_GETHEADER, 0, 0))
#define ListView_SetImageList(h, himl, which) ((HIMAGELIST)SendMessageW((h), LVM_SETIMAGELIST, (WPARAM)(which), (LPARAM)(HIMAGELIST)(himl)))
#define ListView_GetImageList(h, which) ((HIMAGELIST)SendMessageW((h), LVM_GETIMAGELIST, (WPARAM)(INT)(which), 0))
#define ListView_GetItemState(h, i, mask) ((UINT)SendMessageW((h), LVM_GETITEMSTATE, (WPARAM)(i), (LPARAM)(mask)))
// A braced block, not an expression: it has no value, and a semicolon after it cuts off a
// following else. Only stateMask and state are set, so the receiver may rely on no other field. An
// argument named lvi_ would refer to the local.
#define ListView_SetItemState(h, i, data, mask) \
    { LVITEMW lvi_; lvi_.stateMask = (mask); lvi_.state = (data); SendMessageW((h), LVM_SETITEMSTATE, (WPARAM)(i), (LPARAM)&lvi_); }
#define ListView_GetItemText(h, i, sub, text, max) \
    { LVITEMW lvi_; lvi_.iSubItem = (sub); lvi_.cchTextMax = (max); lvi_.pszText = (text); SendMessageW((h), LVM_GETITEMTEXTW, (WPARAM)(i), (LPARAM)&lvi_); }
#define ListView_SetItemText(h, i, sub, text) \
    { LVITEMW lvi_; lvi_.iSubItem = (sub); lvi_.pszText = (text); SendMessageW((h), LVM_SETITEMTEXTW, (WPARAM)(i), (LPARAM)&lvi_); }
// State image 2 means checked and 1 unchecked: 0x2000 >> 12 is 2, less 1 gives 1. An item with no
// state image gives 0 - 1 in unsigned arithmetic, which is nonzero and so looks checked in a plain
// if.
#define ListView_GetCheckState(h, i) ((((UINT)(SendMessageW((h), LVM_GETITEMSTATE, (WPARAM)(i), LVIS_STATEIMAGEMASK))) >> 12) - 1)
#define ListView_SetCheckState(h, i, check) ListView_SetItemState(h, i, INDEXTOSTATEIMAGEMASK((check) ? 2 : 1), LVIS_STATEIMAGEMASK)
#define ListView_GetSelectedCount(h) ((UINT)SendMessageW((h), LVM_GETSELECTEDCOUNT, 0, 0))
#define ListView_SortItems(h, compare, param) ((BOOL)SendMessageW((h), LVM_SORTITEMS, (WPARAM)(LPARAM)(param), (LPARAM)(PFNLVCOMPARE)(compare)))
// A wParam of 0 means no mask: the styles given replace all others. The Ex form below changes only
// the bits in mask and leaves the rest.
#define ListView_SetExtendedListViewStyle(h, styles) ((DWORD)SendMessageW((h), LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)(styles)))
#define ListView_SetExtendedListViewStyleEx(h, mask, styles) ((DWORD)SendMessageW((h), LVM_SETEXTENDEDLISTVIEWSTYLE, (WPARAM)(mask), (LPARAM)(styles)))
#define ListView_GetExtendedListViewStyle(h) ((DWORD)SendMessageW((h), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0))

#define Header_GetItemCount(h) ((int)SendMessageW((h), HDM_GETITEMCOUNT, 0, 0))
#define Header_InsertItem(h, i, phdi) ((int)SendMessageW((h), HDM_INSERTITEMW, (WPARAM)(int)(i), (LPARAM)(const HDITEMW*)(phdi)))
#define Header_DeleteItem(h, i) ((BOOL)SendMessageW((h), HDM_DELETEITEM, (WPARAM)(int)(i), 0))
#define Header_GetItem(h, i, phdi) ((BOOL)SendMessageW((h), HDM_GETITEMW, (WPARAM)(int)(i), (LPARAM)(HDITEMW*)(phdi)))
#define Header_SetItem(h, i, phdi) ((BOOL)SendMessageW((h), HDM_SETITEMW, (WPARAM)(int)(i), (LPARAM)(const HDITEMW*)(phdi)))

// Toolbar

#define TOOLBARCLASSNAMEW u"ToolbarWindow32"
#define TOOLBARCLASSNAME TOOLBARCLASSNAMEW

typedef struct _TBBUTTON {
    int iBitmap;
    int idCommand;
    BYTE fsState;
    BYTE fsStyle;
    // Fills the record up to offset 16 so that dwData starts on an 8-byte boundary: 4 + 4 + 1 + 1
    // + 6.
    BYTE bReserved[6];
    DWORD_PTR dwData;
    // Either an index into the toolbar's strings or a pointer to text, which is why it is as wide
    // as a pointer.
    INT_PTR iString;
} TBBUTTON, *PTBBUTTON, *LPTBBUTTON;
typedef const TBBUTTON* LPCTBBUTTON;

#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTATE_INDETERMINATE 0x10
#define TBSTATE_WRAP 0x20
#define TBSTATE_ELLIPSES 0x40
#define TBSTATE_MARKED 0x80

#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
#define TBSTYLE_CHECKGROUP (TBSTYLE_GROUP | TBSTYLE_CHECK)
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
#define TBSTYLE_NOPREFIX 0x0020
// The TBSTYLE_ values from here on do not fit in the one-byte fsStyle; they apply to the toolbar
// window, and those above to single buttons.
#define TBSTYLE_TOOLTIPS 0x0100
#define TBSTYLE_WRAPABLE 0x0200
#define TBSTYLE_ALTDRAG 0x0400
#define TBSTYLE_FLAT 0x0800
#define TBSTYLE_LIST 0x1000
#define TBSTYLE_CUSTOMERASE 0x2000
#define TBSTYLE_TRANSPARENT 0x8000
#define BTNS_BUTTON TBSTYLE_BUTTON
#define BTNS_SEP TBSTYLE_SEP
#define BTNS_CHECK TBSTYLE_CHECK
#define BTNS_GROUP TBSTYLE_GROUP
#define BTNS_CHECKGROUP TBSTYLE_CHECKGROUP
#define BTNS_DROPDOWN TBSTYLE_DROPDOWN
#define BTNS_AUTOSIZE TBSTYLE_AUTOSIZE
#define BTNS_NOPREFIX TBSTYLE_NOPREFIX
#define BTNS_SHOWTEXT 0x0040
#define BTNS_WHOLEDROPDOWN 0x0080

// State messages name a button by its command identifier, while TB_DELETEBUTTON, TB_GETBUTTON and
// TB_GETITEMRECT take its index. TB_COMMANDTOINDEX turns the first into the second.
#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_PRESSBUTTON (WM_USER + 3)
#define TB_HIDEBUTTON (WM_USER + 4)
#define TB_INDETERMINATE (WM_USER + 5)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_ISBUTTONCHECKED (WM_USER + 10)
#define TB_ISBUTTONPRESSED (WM_USER + 11)
#define TB_ISBUTTONHIDDEN (WM_USER + 12)
#define TB_ISBUTTONINDETERMINATE (WM_USER + 13)
#define TB_SETSTATE (WM_USER + 17)
#define TB_GETSTATE (WM_USER + 18)
#define TB_DELETEBUTTON (WM_USER + 22)
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_COMMANDTOINDEX (WM_USER + 25)
#define TB_GETITEMRECT (WM_USER + 29)
// Send it before adding buttons: wParam holds sizeof(TBBUTTON), which tells the toolbar the layout
// of the record the caller was built with.
#define TB_BUTTONSTRUCTSIZE (WM_USER + 30)
#define TB_SETBUTTONSIZE (WM_USER + 31)
#define TB_SETBITMAPSIZE (WM_USER + 32)
#define TB_AUTOSIZE (WM_USER + 33)
#define TB_SETPARENT (WM_USER + 37)
#define TB_SETIMAGELIST (WM_USER + 48)
#define TB_GETIMAGELIST (WM_USER + 49)
#define TB_GETBUTTONSIZE (WM_USER + 58)
#define TB_INSERTBUTTONW (WM_USER + 67)
#define TB_ADDBUTTONSW (WM_USER + 68)
#define TB_HITTEST (WM_USER + 69)
#define TB_INSERTBUTTON TB_INSERTBUTTONW
#define TB_ADDBUTTONS TB_ADDBUTTONSW

// Status bar

#define STATUSCLASSNAMEW u"msctls_statusbar32"
#define STATUSCLASSNAME STATUSCLASSNAMEW

#define SBARS_SIZEGRIP 0x0100
#define SBARS_TOOLTIPS 0x0800

#define SB_SETTEXTW (WM_USER + 11)
// No buffer size goes with it, so get the length from SB_GETTEXTLENGTHW first and leave room for
// the terminator.
#define SB_GETTEXTW (WM_USER + 13)
#define SB_GETTEXTLENGTHW (WM_USER + 12)
// lParam points to the right edge of each part in client coordinates, not to widths: 100, 250, -1
// makes parts of 100 and 150 pixels and a last one that reaches the border.
#define SB_SETPARTS (WM_USER + 4)
#define SB_GETPARTS (WM_USER + 6)
#define SB_GETBORDERS (WM_USER + 7)
#define SB_SETMINHEIGHT (WM_USER + 8)
#define SB_SIMPLE (WM_USER + 9)
#define SB_GETRECT (WM_USER + 10)
#define SB_ISSIMPLE (WM_USER + 14)
#define SB_SETBKCOLOR CCM_SETBKCOLOR
#define SB_SETTEXT SB_SETTEXTW
#define SB_GETTEXT SB_GETTEXTW
#define SB_GETTEXTLENGTH SB_GETTEXTLENGTHW

// These join the part number in the wParam of SB_SETTEXTW, where the part takes the low byte: part
// 2 without borders is 0x0102.
#define SBT_NOBORDERS 0x0100
#define SBT_POPOUT 0x0200
#define SBT_RTLREADING 0x0400
#define SBT_NOTABPARSING 0x0800
#define SBT_OWNERDRAW 0x1000
#define SB_SIMPLEID 0x00ff

WINUSERAPI HWND WINAPI CreateStatusWindowW(LONG style, LPCWSTR lpszText, HWND hwndParent, UINT wID);
#define CreateStatusWindow CreateStatusWindowW

#ifdef __cplusplus
}
#endif

#include "commctrl/tab.h"
#include "prsht.h"

#ifdef __cplusplus
// These stop a C++ build when a field, a type or a packing setting moves the layout. Padding
// counts: LVITEMW has 64 bytes of fields and two gaps of 4, one before pszText and one before
// puColumns, which makes 72.
static_assert(sizeof(LVITEMW) == 72, "LVITEMW has the 64-bit layout");
static_assert(sizeof(LVCOLUMNW) == 40, "LVCOLUMNW has the 64-bit layout");
static_assert(sizeof(HDITEMW) == 64, "HDITEMW has the 64-bit layout");
static_assert(sizeof(TBBUTTON) == 32, "TBBUTTON has the 64-bit layout");
static_assert(sizeof(NMLVKEYDOWN) == 30, "NMLVKEYDOWN is packed");
static_assert(sizeof(LVFINDINFOW) == 40, "LVFINDINFOW has the 64-bit layout");
static_assert(sizeof(NMITEMACTIVATE) == 72, "NMITEMACTIVATE has the 64-bit layout");
#endif
