// Placeholder until the bitmaps into bands land.
#include "bitmaps_into_bands.h"

BOOL IsMonoSource(SURFOBJ*, XLATEOBJ*) { return FALSE; }
BOOL ClipBitmapIntoBands(DeviceState*, const BitmapView*, CLIPOBJ*, XLATEOBJ*, const RECTL*, const POINTL*, WORD,
                         BYTE, BOOL)
{
    return TRUE;
}
BOOL BitmapIntoBands(DeviceState*, const BitmapView*, const RECTL*, const POINTL*, WORD, BYTE, BOOL) { return TRUE; }
BOOL TurnedRowIntoBands(DeviceState*, const BYTE*, BYTE, LONG, LONG, LONG) { return TRUE; }
BOOL BeginBandBitmap(BandBitmapWriter* writer, DeviceState*, LONG, LONG, LONG, LONG, BYTE, WORD, BYTE, BOOL)
{
    *writer = {};
    return FALSE;
}
BYTE* NextBandBitmapRow(BandBitmapWriter*) { return nullptr; }
BOOL CommitBandBitmapRow(BandBitmapWriter*) { return FALSE; }
BOOL EndBandBitmap(BandBitmapWriter*) { return FALSE; }
