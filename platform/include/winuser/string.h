// Character and string functions of the user and kernel modules: case
// mapping and classes, the lstr family, wsprintf, and MulDiv.
#pragma once

#include "../windef.h"
#include "../winnt.h"

#include <stdarg.h>

// Upper- or lower-cases a string in place and returns it; when the high
// bits of the pointer are zero, its low word is one character, and the
// result carries the mapped character the same way.
WINUSERAPI LPWSTR WINAPI CharUpperW(LPWSTR lpsz);
WINUSERAPI LPWSTR WINAPI CharLowerW(LPWSTR lpsz);
// Maps cchLength characters in place (terminators included); returns cchLength.
WINUSERAPI DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
WINUSERAPI DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
// The next character, with its combining marks; lpsz itself at the terminator.
WINUSERAPI LPWSTR WINAPI CharNextW(LPCWSTR lpsz);
// The previous character; lpszStart when lpszCurrent is at the start.
WINUSERAPI LPWSTR WINAPI CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent);
WINUSERAPI BOOL WINAPI IsCharAlphaW(WCHAR ch);
WINUSERAPI BOOL WINAPI IsCharAlphaNumericW(WCHAR ch);
WINUSERAPI BOOL WINAPI IsCharUpperW(WCHAR ch);
WINUSERAPI BOOL WINAPI IsCharLowerW(WCHAR ch);

// 0 for NULL.
WINBASEAPI int WINAPI lstrlenW(LPCWSTR lpString);
WINBASEAPI int WINAPI lstrlenA(LPCSTR lpString);
// Return lpString1, or NULL when either string is NULL.
WINBASEAPI LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
WINBASEAPI LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
// Copies at most iMaxLength - 1 characters and always terminates.
WINBASEAPI LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
WINBASEAPI LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
WINBASEAPI LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
WINBASEAPI LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
// <0, 0, >0 in the user locale's order (CompareString); lstrcmpi ignores case.
WINBASEAPI int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
WINBASEAPI int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
WINBASEAPI int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
WINBASEAPI int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

// Formats into a buffer of at most 1024 characters; returns the characters
// stored without the terminator. %s is a string of the function's width,
// %S of the other, %hs narrow and %ls wide.
WINUSERAPI int WINAPIV wsprintfW(LPWSTR lpOutput, LPCWSTR lpFmt, ...);
WINUSERAPI int WINAPIV wsprintfA(LPSTR lpOutput, LPCSTR lpFmt, ...);
WINUSERAPI int WINAPI wvsprintfW(LPWSTR lpOutput, LPCWSTR lpFmt, va_list arglist);
WINUSERAPI int WINAPI wvsprintfA(LPSTR lpOutput, LPCSTR lpFmt, va_list arglist);

// (nNumber * nNumerator) / nDenominator through 64 bits, rounded half away
// from zero; -1 when nDenominator is 0 or the result does not fit 32 bits.
WINBASEAPI int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);
