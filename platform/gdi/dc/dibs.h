// Device-independent bitmaps as the dc core reads and writes them: the
// header and colour table of a BITMAPINFO, and views of DIB bits as
// rasteriser surfaces.
#pragma once
#include <memory>
#include <vector>
#include <windows.h>
#include "device_context.h"
#include "gdi/engine/engine.h"
#include "gdi/raster/surface.h"

namespace vnx2::gdi {

struct DibFormat {
    int32_t width = 0;
    int32_t height = 0;           // rows, always positive
    bool bottom_up = true;
    int32_t bpp = 0;
    DWORD compression = BI_RGB;
    bool rgb565 = false;          // 16 bpp with 5-6-5 bit fields
    DWORD masks[3]{};
    std::vector<uint32_t> palette;  // 0x00RRGGBB, for 1 to 8 bpp
    size_t header_bytes = 0;      // header, masks and colour table (packed DIBs)
    ptrdiff_t stride = 0;         // bytes a row, DWORD-aligned
    size_t image_bytes() const { return static_cast<size_t>(stride) * static_cast<size_t>(height); }
};

// Reads a BITMAPINFO (or a BITMAPCOREHEADER one); DIB_PAL_COLORS tables
// index the context's palette. False with ERROR_INVALID_PARAMETER for a
// header GDI does not take.
bool parse_dib(const BITMAPINFO* info, UINT usage, const DeviceContext* dc, DibFormat& out);

// A surface over `rows` rows of DIB bits (the caller's memory), top row
// first whatever the order in memory.
raster::Surface dib_view(const DibFormat& format, void* bits, int32_t rows);

// Copies `rows` rows of `width` pixels, converting by colour.
void convert_rows(const raster::Surface& src, int32_t src_y, bool src565, raster::Surface& dst, int32_t dst_y,
                  bool dst565, int32_t rows, int32_t width);

// An engine bitmap over DIB bits, sharing them when the format is one
// surfaces keep, else a converted copy; null with a last error.
std::shared_ptr<engine::Surface> wrap_dib(const DibFormat& format, const void* bits, int32_t rows);

}  // namespace vnx2::gdi
