// Device-dependent bitmaps: CreateBitmap and its relatives, bitmaps
// compatible with a context, and the raw bits of GetBitmapBits and
// SetBitmapBits (rows padded to 16 bits, top row first).
#include <algorithm>
#include <cstring>
#include "dc_state.h"
#include "dibs.h"
#include "objects.h"

namespace vnx2::gdi {

namespace {

// Inclusive limit: at 32 bits, 32768 x 16384 comes to exactly 2^31 bytes and passes, one row more
// fails.
constexpr uint64_t kMaxBitmapBytes = uint64_t{1} << 31;

// Bits a pixel as GDI rounds them up to a format it keeps.
int normalised_bpp(UINT bpp) {
    // Each test needs only an upper bound because the smaller formats have already returned: 0
    // gives 1, 15 gives 16. Above 32 the result is 0, which CreateBitmap rejects and
    // compatible_format turns into 32.
    if (bpp <= 1) return 1;
    if (bpp <= 4) return 4;
    if (bpp <= 8) return 8;
    if (bpp <= 16) return 16;
    if (bpp <= 24) return 24;
    if (bpp <= 32) return 32;
    return 0;
}

// Bytes in a row padded to 16 bits. Three pixels of 24 bits are 72 bits, (72 + 15) / 16 = 5 words,
// so 10 bytes, where a DIB row takes 12. The 64-bit product keeps a large width from overflowing.
size_t word_stride(int32_t width, int32_t bpp) {
    return static_cast<size_t>((static_cast<int64_t>(width) * bpp + 15) / 16) * 2;
}

// A new bitmap of a format; `palette` for the indexed ones.
HBITMAP new_bitmap(int32_t width, int32_t height, int bpp, const std::vector<uint32_t>& palette) {
    // Both factors are widened before the product, so a huge size cannot wrap round and pass, and
    // the check comes before any pixels are allocated.
    if (static_cast<uint64_t>(raster::dib_stride(width, bpp)) * static_cast<uint64_t>(height) > kMaxBitmapBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // An empty palette stands for the default one; above 8 bits a palette that was passed in is
    // ignored.
    std::vector<uint32_t> colours = bpp <= 8 ? (palette.empty() ? default_palette(bpp) : palette) : std::vector<uint32_t>{};
    return insert_bitmap(engine::Surface::create_bitmap(width, height, bpp, std::move(colours)));
}

// The format a bitmap compatible with a context takes: a memory context's
// bitmap's, else the device's.
void compatible_format(const DeviceContext& dc, int& bpp, std::vector<uint32_t>& palette) {
    if (dc.kind == DeviceContext::Kind::Memory && dc.surface) {
        bpp = dc.surface->bpp();
        // Without accessible pixels the palette stays as the caller had it, empty in both callers,
        // and new_bitmap then takes the default colours.
        raster::Surface* pixels = dc.surface->pixels();
        if (pixels && bpp <= 8) palette = pixels->palette;
        return;
    }
    // Depth counts across planes, with zero planes taken as one: 8 bits in 3 planes make 24.
    bpp = normalised_bpp(static_cast<UINT>(dc.caps.bits_pixel * std::max(1, dc.caps.planes)));
    if (bpp == 0) bpp = 32;
}

// One loop serves both directions. With to_caller false the buffer is only read, which is why the
// callers may cast its const away.
LONG copy_bitmap_bits(BitmapObject& bitmap, LONG cb, void* bits, bool to_caller) {
    raster::Surface* s = bitmap.pixels();
    if (!s) return 0;
    size_t stride = word_stride(s->width, s->bpp);
    size_t total = stride * static_cast<size_t>(s->height);
    // Reading into a null buffer is a size query that ignores cb; writing from one copies nothing.
    if (!bits) return to_caller ? static_cast<LONG>(total) : 0;
    if (cb <= 0) return 0;
    size_t limit = std::min(total, static_cast<size_t>(cb));
    size_t row_bytes = std::min(stride, static_cast<size_t>(raster::dib_stride(s->width, s->bpp)));
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(bits);
    // The last row may be partial: with a 10-byte stride and a limit of 25, the rows copy 10, 10
    // and 5 bytes and 25 is returned.
    for (int32_t y = 0; y < s->height && done < limit; ++y) {
        size_t n = std::min(row_bytes, limit - done);
        if (to_caller) {
            std::memcpy(p + done, s->row(y), n);
            if (n < stride && done + stride <= limit) std::memset(p + done + n, 0, stride - n);
        } else {
            std::memcpy(s->row(y), p + done, n);
        }
        done += std::min(stride, limit - done);
    }
    return static_cast<LONG>(done);
}

}  // namespace

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

extern "C" {

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
    int bpp = normalised_bpp(nBitCount);
    if (nWidth < 0 || nHeight < 0 || nPlanes != 1 || bpp == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty bitmap is the stock 1x1 monochrome one.
    if (nWidth == 0 || nHeight == 0) return default_bitmap();
    HBITMAP handle = new_bitmap(nWidth, nHeight, bpp, {});
    if (handle && lpBits) {
        auto bitmap = lookup_as<BitmapObject>(handle, OBJ_BITMAP);
        // lpBits comes without a length, so the caller must supply this many bytes, rows padded to
        // 16 bits.
        LONG total = static_cast<LONG>(word_stride(nWidth, bpp) * static_cast<size_t>(nHeight));
        copy_bitmap_bits(*bitmap, total, const_cast<void*>(lpBits), false);
    }
    return handle;
}

HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* pbm) {
    if (!pbm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // bmWidthBytes is not passed on: the rows of bmBits are read at the 16-bit stride whatever it
    // says.
    return CreateBitmap(pbm->bmWidth, pbm->bmHeight, pbm->bmPlanes, pbm->bmBitsPixel, pbm->bmBits);
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return nullptr;
    if (cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (cx == 0 || cy == 0) return default_bitmap();
    int bpp = 1;
    std::vector<uint32_t> palette;
    compatible_format(*dc, bpp, palette);
    return new_bitmap(cx, cy, bpp, palette);
}

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                              const BITMAPINFO* pbmi, UINT iUsage) {
    DeviceContext* dc = nullptr;
    // A null context is allowed and leads to 32 bits below; a handle that is given must resolve.
    if (hdc && !(dc = dc_from_handle(hdc))) return nullptr;
    if (!pbmih || pbmih->biSize < sizeof(BITMAPCOREHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int32_t width, height;
    // The core header keeps 16-bit sizes, so it needs its own layout; read as biWidth, width and
    // height would merge into one number.
    if (pbmih->biSize == sizeof(BITMAPCOREHEADER)) {
        BITMAPCOREHEADER core;
        std::memcpy(&core, pbmih, sizeof core);
        width = core.bcWidth;
        height = core.bcHeight;
    } else {
        width = pbmih->biWidth;
        // A negative height marks top-down rows. Only its size matters here, since SetDIBits gets
        // the row order from pbmi.
        height = pbmih->biHeight < 0 ? -pbmih->biHeight : pbmih->biHeight;
    }
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (width == 0 || height == 0) return default_bitmap();
    int bpp = 32;
    std::vector<uint32_t> palette;
    if (dc) compatible_format(*dc, bpp, palette);
    HBITMAP handle = new_bitmap(width, height, bpp, palette);
    // If the flag, the bits or pbmi is missing, the new bitmap is returned without loading any
    // bits.
    if (handle && (flInit & CBM_INIT) && pjBits && pbmi) {
        if (SetDIBits(hdc, handle, 0, static_cast<UINT>(height), pjBits, pbmi, iUsage) == 0) {
            // DeleteObject may change the last error, so the one from SetDIBits is kept across it.
            DWORD error = GetLastError();
            DeleteObject(handle);
            SetLastError(error);
            return nullptr;
        }
    }
    return handle;
}

LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
    auto bitmap = lookup_as<BitmapObject>(hbit, OBJ_BITMAP);
    if (!bitmap) return 0;
    return copy_bitmap_bits(*bitmap, cb, lpvBits, true);
}

LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void* pvBits) {
    auto bitmap = lookup_as<BitmapObject>(hbm, OBJ_BITMAP);
    if (!bitmap) return 0;
    if (!pvBits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The stock bitmap is shared, so writes to it are refused, with no last error set here.
    if (bitmap->stock) return 0;
    // Unclamped, a cb of 0xFFFFFFFF would turn into -1 and copy nothing.
    LONG n = static_cast<LONG>(std::min<DWORD>(cb, 0x7FFFFFFF));
    return copy_bitmap_bits(*bitmap, n, const_cast<void*>(pvBits), false);
}

}  // extern "C"
