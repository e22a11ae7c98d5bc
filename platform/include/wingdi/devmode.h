// DEVMODEW: the public device mode. Its 220 bytes cross processes and files,
// so the layout is fixed; a driver's private part follows dmSize bytes.
#pragma once
#include "../windef.h"

// Declares the fixed public record that carries printer and display settings, with the flag bits
// and value constants that go into it. A bit set in dmFields says that the matching member holds a
// meaningful value, so code that fills a member sets its bit too, and a reader tests the bit
// first. Two unions let printer and display settings share the same bytes. The assertions at the
// end stop the build if a change moves the checked members or alters the total size.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

#define DM_SPECVERSION 0x0401

// Bits for dmFields. They are a separate set from the fMode flags in winspool/printers.h, which
// share the prefix: DM_COPY there is 2, the same number as DM_PAPERSIZE here.
#define DM_ORIENTATION 0x00000001
#define DM_PAPERSIZE 0x00000002
#define DM_PAPERLENGTH 0x00000004
#define DM_PAPERWIDTH 0x00000008
#define DM_SCALE 0x00000010
#define DM_POSITION 0x00000020
#define DM_NUP 0x00000040
#define DM_COPIES 0x00000100
#define DM_DEFAULTSOURCE 0x00000200
#define DM_PRINTQUALITY 0x00000400
#define DM_COLOR 0x00000800
#define DM_DUPLEX 0x00001000
#define DM_YRESOLUTION 0x00002000
#define DM_TTOPTION 0x00004000
#define DM_COLLATE 0x00008000
#define DM_FORMNAME 0x00010000
#define DM_LOGPIXELS 0x00020000
#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define DM_DISPLAYFLAGS 0x00200000
#define DM_DISPLAYFREQUENCY 0x00400000
#define DM_ICMMETHOD 0x00800000
#define DM_ICMINTENT 0x01000000
#define DM_MEDIATYPE 0x02000000
#define DM_DITHERTYPE 0x04000000
#define DM_PANNINGWIDTH 0x08000000
#define DM_PANNINGHEIGHT 0x10000000

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2

#define DMPAPER_LETTER 1
#define DMPAPER_LEGAL 5
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A5 11
#define DMPAPER_B5 13
#define DMPAPER_EXECUTIVE 7
#define DMPAPER_ENV_10 20
#define DMPAPER_ENV_DL 27
#define DMPAPER_ENV_C5 28
#define DMPAPER_ENV_MONARCH 37
#define DMPAPER_USER 256

// Two names share the value 1, so a switch cannot have a case for both.
#define DMBIN_UPPER 1
#define DMBIN_ONLYONE 1
#define DMBIN_LOWER 2
#define DMBIN_MANUAL 4
#define DMBIN_AUTO 7
#define DMBIN_CASSETTE 14
#define DMBIN_USER 256

// Negative, to stay distinct from a positive dmPrintQuality, which is a resolution in dots per
// inch.
#define DMRES_DRAFT (-1)
#define DMRES_LOW (-2)
#define DMRES_MEDIUM (-3)
#define DMRES_HIGH (-4)

#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3
#define DMTT_BITMAP 1
#define DMTT_DOWNLOAD 2
#define DMTT_SUBDEV 3
#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1
#define DMMEDIA_STANDARD 1
#define DMMEDIA_TRANSPARENCY 2
#define DMMEDIA_GLOSSY 3
#define DMMEDIA_USER 256

typedef struct _devicemodeW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    // Size of the driver's private part; the whole block takes dmSize + dmDriverExtra bytes, and
    // copying only sizeof(DEVMODEW) loses that part.
    WORD dmDriverExtra;
    DWORD dmFields;
    // Both views take 16 bytes: eight shorts, or an 8-byte POINTL and two DWORDs. Writing
    // dmPosition therefore overwrites dmOrientation through dmPaperWidth.
    union {
        struct {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        struct {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;

static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW is 220 bytes");
// The name's 32 two-byte characters take 64 bytes and the four WORDs 8, giving 72.
static_assert(__builtin_offsetof(DEVMODEW, dmFields) == 72, "dmFields");
static_assert(__builtin_offsetof(DEVMODEW, dmOrientation) == 76, "dmOrientation");
static_assert(__builtin_offsetof(DEVMODEW, dmColor) == 92, "dmColor");
static_assert(__builtin_offsetof(DEVMODEW, dmFormName) == 102, "dmFormName");
static_assert(__builtin_offsetof(DEVMODEW, dmLogPixels) == 166, "dmLogPixels");
static_assert(__builtin_offsetof(DEVMODEW, dmBitsPerPel) == 168, "dmBitsPerPel");
static_assert(__builtin_offsetof(DEVMODEW, dmICMMethod) == 188, "dmICMMethod");
static_assert(__builtin_offsetof(DEVMODEW, dmPanningHeight) == 216, "dmPanningHeight");
