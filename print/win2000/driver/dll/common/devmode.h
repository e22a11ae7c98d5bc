// The driver's devmode: the public DEVMODEW followed by the private part of
// both driver libraries, the default devmode, the validating merge of an
// application's devmode, and the conversions between devmode versions.
#pragma once

#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <cstddef>

#define DRIVER_SIGNATURE 0x564E5458u  // "VNTX"
#define DRIVER_DEVMODE_VERSION 0x0500
#define DRIVER_EXTRA_SIZE 1232
#define DRIVER_DEVMODE_SIZE 1452
#define DRIVER_DEVMODE_FIELDS 0xEF03u

// The 3.51 layout that CDM_CONVERT351 produces.
#define DEVMODE_SIZE_351 188
#define DEVMODE_SPEC_351 0x0320
#define DRIVER_DEVMODE_VERSION_351 0x0350
#define DRIVER_EXTRA_SIZE_351 112

// DrvConvertDevMode modes.
#ifndef CDM_CONVERT
#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04
#endif

// The driver's only paper source, print qualities and TrueType option.
#define DRIVER_DEFAULT_SOURCE DMBIN_MANUAL
#define DRIVER_TTOPTION DMTT_SUBDEV

// Application compatibility bits that the devmode operations act on.
#define APPCOMPAT_CUSTOM_PAPER_FIELDS 0x00000001u
#define APPCOMPAT_HONOUR_DMSCALE 0x00000008u
#define APPCOMPAT_DEVICE_QUALITY 0x00000040u
#define APPCOMPAT_NO_COLLATE 0x00000080u
#define APPCOMPAT_PAPER_FIELDS 0x00100000u
#define APPCOMPAT_USER_PAPER 0x00200000u
#define APPCOMPAT_SINGLE_COPY 0x00400000u
#define APPCOMPAT_SCALE_400 0x20000000u

// Which driver library runs the operation: they differ in a few rules.
enum DriverKind {
    DRIVER_GRAPHICS = 0,   // VNX2K
    DRIVER_INTERFACE = 1,  // VNX2UIK
};

// One custom paper; sizes and the printable rectangle in the entry's unit.
struct CustomPaper {
    SHORT Width;
    SHORT Length;
    SHORT Unit;  // 0: 0.1 mm, otherwise 0.001 inch
    SHORT Reserved;
    LONG Left;
    LONG Top;
    LONG Right;
    LONG Bottom;
    WCHAR Name[128];
};
static_assert(sizeof(CustomPaper) == 280, "CustomPaper is 280 bytes");
static_assert(offsetof(CustomPaper, Left) == 8 && offsetof(CustomPaper, Name) == 24, "CustomPaper layout");

#define CUSTOM_PAPER_COUNT 3
#define CUSTOM_PAPER_UNIT_TENTH_MM 0
#define CUSTOM_PAPER_UNIT_MIL 1

// The private part that follows the public 220 bytes.
struct PrivateDevmode {
    DWORD Signature;
    DWORD Reserved224;
    COLORADJUSTMENT ColorAdjustment;
    SHORT HalftoneMode;
    SHORT Brightness;
    SHORT Contrast;
    SHORT ImageRefinement;
    SHORT Model;
    SHORT Reserved262;
    DWORD Bidi;
    DWORD Reserved268;
    DWORD Reserved272;
    DWORD TonerSave;
    DWORD Reserved280;
    DWORD DriverHalftone;
    SHORT TonerDensity;
    SHORT OutputPaperIndex;
    SHORT PaperCopy;
    SHORT Reserved294;
    CustomPaper CustomPapers[CUSTOM_PAPER_COUNT];
    LONG NoEmfSpooling;
    LONG FitToPage;
    LONG ManualScale;
    SHORT NupMode;
    SHORT NupOrder[4];
    SHORT Reserved1158;
    LONG Reserved1160;
    LONG EnginePageFlag;
    LONG PrintOnMismatch;
    DWORD AppCompatFlags;
    BYTE OverlayMode;
    BYTE Reserved1177[7];
    SHORT Reserved1184;
    SHORT Reserved1186;
    BYTE Reserved1188[258];
    SHORT ScalePercent;
    SHORT UserPaperSize;
    BYTE MediaType;
    BYTE Reserved1451;
};
static_assert(sizeof(PrivateDevmode) == DRIVER_EXTRA_SIZE, "the private part is 1232 bytes");

// The whole devmode of the driver, 1452 bytes.
struct DriverDevmode {
    DEVMODEW Public;
    PrivateDevmode Private;
};
static_assert(sizeof(DriverDevmode) == DRIVER_DEVMODE_SIZE, "the driver devmode is 1452 bytes");

#define DEVMODE_OFFSET(field) __builtin_offsetof(DriverDevmode, Private.field)
static_assert(DEVMODE_OFFSET(Signature) == 220 && DEVMODE_OFFSET(ColorAdjustment) == 228, "devmode layout");
static_assert(DEVMODE_OFFSET(HalftoneMode) == 252 && DEVMODE_OFFSET(Brightness) == 254, "devmode layout");
static_assert(DEVMODE_OFFSET(Contrast) == 256 && DEVMODE_OFFSET(ImageRefinement) == 258, "devmode layout");
static_assert(DEVMODE_OFFSET(Model) == 260 && DEVMODE_OFFSET(Bidi) == 264, "devmode layout");
static_assert(DEVMODE_OFFSET(TonerSave) == 276 && DEVMODE_OFFSET(DriverHalftone) == 284, "devmode layout");
static_assert(DEVMODE_OFFSET(TonerDensity) == 288 && DEVMODE_OFFSET(OutputPaperIndex) == 290, "devmode layout");
static_assert(DEVMODE_OFFSET(PaperCopy) == 292 && DEVMODE_OFFSET(CustomPapers) == 296, "devmode layout");
static_assert(DEVMODE_OFFSET(CustomPapers[1]) == 576 && DEVMODE_OFFSET(CustomPapers[2]) == 856, "devmode layout");
static_assert(DEVMODE_OFFSET(NoEmfSpooling) == 1136 && DEVMODE_OFFSET(FitToPage) == 1140, "devmode layout");
static_assert(DEVMODE_OFFSET(ManualScale) == 1144 && DEVMODE_OFFSET(NupMode) == 1148, "devmode layout");
static_assert(DEVMODE_OFFSET(NupOrder) == 1150 && DEVMODE_OFFSET(Reserved1160) == 1160, "devmode layout");
static_assert(DEVMODE_OFFSET(EnginePageFlag) == 1164 && DEVMODE_OFFSET(PrintOnMismatch) == 1168, "devmode layout");
static_assert(DEVMODE_OFFSET(AppCompatFlags) == 1172 && DEVMODE_OFFSET(OverlayMode) == 1176, "devmode layout");
static_assert(DEVMODE_OFFSET(Reserved1184) == 1184 && DEVMODE_OFFSET(Reserved1186) == 1186, "devmode layout");
static_assert(DEVMODE_OFFSET(ScalePercent) == 1446 && DEVMODE_OFFSET(UserPaperSize) == 1448, "devmode layout");
static_assert(DEVMODE_OFFSET(MediaType) == 1450, "devmode layout");

// Sizes and codes of the conversion between the current and the 3.51 layout.
struct DevmodeConversion {
    WORD CurrentVersion;  // 0x500
    WORD CurrentExtra;    // 1232
    WORD Version351;      // 0x350
    WORD Extra351;        // 112
};
extern const DevmodeConversion kDevmodeConversion;

// The private part of any devmode (at its dmSize), or NULL without one.
PrivateDevmode* GetPrivateDevmode(DEVMODEW* devmode);
const PrivateDevmode* GetPrivateDevmode(const DEVMODEW* devmode);
// TRUE when the devmode's private part is the driver's (signature and room for it).
BOOL HasDriverPrivatePart(const DEVMODEW* devmode);

// Builds the default devmode for the device name into all 1452 bytes; the
// interface library also loads the form and custom paper names from module.
BOOL BuildDefaultDevmode(HMODULE module, DriverDevmode* devmode, LPCWSTR deviceName, BOOL metric,
                         DriverKind kind = DRIVER_GRAPHICS);

// Validates the input devmode into the target (a driver devmode). TRUE with
// nothing changed for no input; FALSE, target untouched, when the input has
// no usable version. The target's fields end inside their ranges.
BOOL MergeDevmode(HMODULE module, DriverDevmode* target, const DEVMODEW* input, BOOL useTargetFlags,
                  DriverKind kind = DRIVER_GRAPHICS);

// Holds every field the drivers read to its range (the one place that does),
// so that the page geometry stays inside the band and row limits.
void HoldDevmodeToRange(HMODULE module, DriverDevmode* devmode, DriverKind kind = DRIVER_GRAPHICS);

// The printer's stored devmode (of any size; storedBytes is the room behind
// it) merged into a fresh default, or the default alone. Always TRUE.
BOOL TakeStoredDevmode(HMODULE module, DriverDevmode* working, const DEVMODEW* stored, size_t storedBytes,
                       LPCWSTR deviceName, BOOL metric, DriverKind kind = DRIVER_GRAPHICS);

// A negative print quality becomes 600 (DMRES_HIGH and below) or 300, in
// dmPrintQuality and dmYResolution. No devmode: nothing.
void FixPrintQuality(DEVMODEW* devmode);

// The dmSpecVersion that a devmode's dmSize stands for; 0 without a devmode.
WORD GetDevmodeSpecVersion(const DEVMODEW* devmode);

// Copies the source into the target, which keeps its header: the bytes
// copied, or -1 when either has no version.
LONG CopyDevmodeAcrossVersions(const DEVMODEW* source, DEVMODEW* target);

// The interface library's DrvConvertDevMode worker: 1 converted, 2 the
// caller builds the default into the output, 0 failed (last error set).
INT ConvertDevmode(LPCWSTR printerName, const DEVMODEW* input, DEVMODEW* output, LONG* size, DWORD mode,
                   const DevmodeConversion* conversion = &kDevmodeConversion);

// Copies the working devmode to the caller in the caller's own layout.
BOOL CopyDevmodeToCaller(const DEVMODEW* working, const DEVMODEW* caller, DEVMODEW* output);

// The pages-per-sheet reduction in percent for a printable page of pw x ph
// dots with offsets l, t (100 for one page per sheet or a degenerate page).
INT PagesPerSheetFactor(INT nupMode, BOOL landscape, INT pw, INT ph, INT l, INT t);

// The reduction of the devmode's pages per sheet, from the paper table.
INT NupReductionPercent(HMODULE module, const DriverDevmode* devmode);
