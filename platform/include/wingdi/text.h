// Text: output, measuring and font metrics.
#pragma once
#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes strings through a device context and measures them in its selected font, so the font used
// for drawing must be selected before measuring. String lengths count UTF-16 units, not bytes.
BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
// With ETO_PDY in options, lpDx holds an x and y pair per character, twice the usual number of
// entries.
BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString,
                        UINT c, const INT* lpDx);
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent,
                                  LPINT lpnFit, LPINT lpnDx, LPSIZE lpSize);
BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
// Both ends are included, so 32 to 126 needs 95 entries in lpBuffer.
BOOL WINAPI GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer);
BOOL WINAPI GetCharABCWidthsW(HDC hdc, UINT wFirst, UINT wLast, LPABC lpABC);
DWORD WINAPI GetGlyphIndicesW(HDC hdc, LPCWSTR lpstr, int c, LPWORD pgi, DWORD fl);

#define GGI_MARK_NONEXISTING_GLYPHS 0x0001

#ifdef __cplusplus
}
#endif
