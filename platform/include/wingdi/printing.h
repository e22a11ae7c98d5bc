// Printing: documents and pages on a printer device context, and escapes.
#pragma once
#include "types.h"
#include "devmode.h"

#ifdef __cplusplus
extern "C" {
#endif

// Describes a print job and declares the calls that run it on a printer device context. A job goes
// through StartDocW, then StartPage and EndPage around the drawing of each page, then EndDoc,
// while AbortDoc ends it early. DOCINFOW names the job, and the caller sets its cbSize to the size
// of the structure.
typedef struct _DOCINFOW {
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
} DOCINFOW, *LPDOCINFOW;

#define DI_APPBANDING 0x00000001
#define DI_ROPS_READ_DESTINATION 0x00000002

// The callback returns nonzero to go on printing and zero to cancel the job.
typedef BOOL(CALLBACK* ABORTPROC)(HDC, int);

int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi);
int WINAPI EndDoc(HDC hdc);
int WINAPI StartPage(HDC hdc);
int WINAPI EndPage(HDC hdc);
int WINAPI AbortDoc(HDC hdc);
int WINAPI SetAbortProc(HDC hdc, ABORTPROC proc);
int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut);
int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);

#define SP_NOTREPORTED 0x4000
// Errors are negative, which keeps them apart from the positive job number StartDocW returns on
// success.
#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)

#define NEWFRAME 1
#define ABORTDOC 2
#define NEXTBAND 3
#define SETCOLORTABLE 4
#define GETCOLORTABLE 5
#define FLUSHOUTPUT 6
#define DRAFTMODE 7
#define QUERYESCSUPPORT 8
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
#define GETSCALINGFACTOR 14
#define SETCOPYCOUNT 17
#define PASSTHROUGH 19
#define GETTECHNOLGY 20
#define GETTECHNOLOGY 20
#define SETLINECAP 21
#define SETLINEJOIN 22
#define SETMITERLIMIT 23
#define GETEXTENDEDTEXTMETRICS 256
#define POSTSCRIPT_PASSTHROUGH 4115

#ifdef __cplusplus
}
#endif
