// The recording test driver's extra exports: its configuration and the log
// of every hook call with the content of the objects it was given.
#pragma once
#include <windows.h>

struct RecDrvConfig {
    ULONG hooks = 0x24FB;          // hook mask given to EngAssociateSurface
    ULONG graphics_caps = 0x14C;   // DEVINFO.flGraphicsCaps
    ULONGLONG refuse = 0;          // bit INDEX_Drv*: that hook returns FALSE
    LONG width = 200, height = 100;
    ULONG dpi = 600;
    LONG style_step = 24;          // GDIINFO.denStyleStep
    BOOL fail_enable_pdev = FALSE;
    BOOL fail_reset_pdev = FALSE;
    BOOL fail_palette = FALSE;     // DrvEnablePDEV cannot make its palette
    BOOL stretch_through_engine = TRUE;   // DrvStretchBlt hands HALFTONE to EngStretchBlt
    ULONG escape_result = 0;
    BOOL disable_driver_exported_only = FALSE;  // DrvDisableDriver left out of the hook table
};

typedef void (*PFN_RecDrvConfigure)(const RecDrvConfig* config);
// Copies the log (lines of text) into `buffer`; returns its full length.
typedef ULONG (*PFN_RecDrvLog)(char* buffer, ULONG size);
typedef void (*PFN_RecDrvClearLog)();
