// Painting windows: update regions, WM_PAINT and the device contexts of windows.
#pragma once

#include "../windef.h"
#include "../winnt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Filled by BeginPaint; rcPaint is in client coordinates, and a nonzero fErase leaves the
// background to the caller.
typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// Validates the update region, without which WM_PAINT would keep coming. Pair it with EndPaint,
// and GetDC with ReleaseDC.
WINUSERAPI HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
WINUSERAPI BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
WINUSERAPI HDC WINAPI GetDC(HWND hWnd);
WINUSERAPI HDC WINAPI GetWindowDC(HWND hWnd);
WINUSERAPI int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
WINUSERAPI BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);

#ifdef __cplusplus
}
#endif
