// GDI: device contexts, drawing objects, drawing, text, bitmaps, regions,
// paths, metafiles and printing.
#pragma once

#include "windef.h"
#include "winnt.h"

#include "wingdi/types.h"
#include "wingdi/devmode.h"
#include "wingdi/objects.h"
#include "wingdi/dc.h"
#include "wingdi/drawing.h"
#include "wingdi/text.h"
#include "wingdi/bitmaps.h"
#include "wingdi/regions.h"
#include "wingdi/metafile.h"
#include "wingdi/printing.h"
