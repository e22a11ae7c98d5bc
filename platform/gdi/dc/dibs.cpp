// DIBs: headers and colour tables, DIB sections, GetDIBits/SetDIBits and
// the colour tables of DIB sections.
#include "dibs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include "dc_state.h"
#include "objects.h"

namespace vnx2::gdi {

namespace {

// Translates between the DIB layouts that callers pass in and the surfaces the engine draws on.
// parse_dib checks a header and turns it into a DibFormat, dib_view lays a surface with its top
// row first over the bits, and convert_rows moves pixels between two surfaces, by memory copy when
// the formats agree and colour by colour otherwise. CreateDIBSection builds a bitmap object that
// keeps the bits alive beside the surface pointing into them. The 5-6-5 layout travels as a flag
// next to a surface, so a caller of convert_rows has to state it for both sides.
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 31;

// Widens each field to eight bits by repeating its top bits at the bottom, so that full intensity
// stays full: a red of 31 becomes 248 | 7 = 255, and 0xF800 decodes to 0xFF0000. A plain shift
// would stop at 248.
uint32_t decode565(uint32_t v) {
    uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    return ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

// Keeps the top 5, 6 and 5 bits of the channels and drops the rest: 0xFF8040 becomes 0xFC08. A
// value that came from decode565 encodes back to itself.
uint32_t encode565(uint32_t rgb) {
    return ((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F);
}

bool valid_bpp(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// Returns false so that a check can set the error and leave in one statement.
bool fail_parameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

// The colour table a DIB request gets back: the bitmap's own when it has
// the same depth, else the default palette of that depth.
const std::vector<uint32_t>& table_for(const raster::Surface& bitmap, int bpp) {
    if (bitmap.bpp == bpp && !bitmap.palette.empty()) return bitmap.palette;
    return default_palette(bpp);
}

// Writes the table right behind the header, so the caller's buffer must have room for it. Valid
// for depths up to 8 only, since the count is a power of two of the depth.
void write_colour_table(BITMAPINFO* info, const std::vector<uint32_t>& palette, int bpp, UINT usage) {
    size_t count = size_t{1} << bpp;
    // A smaller biClrUsed limits what is written: 8 bpp with biClrUsed 16 gets 16 entries, not
    // 256. Zero means the full table.
    if (info->bmiHeader.biClrUsed != 0 && info->bmiHeader.biClrUsed < count) count = info->bmiHeader.biClrUsed;
    char* table = reinterpret_cast<char*>(info) + info->bmiHeader.biSize;
    for (size_t i = 0; i < count; ++i) {
        if (usage == DIB_PAL_COLORS) {
            // Palette-relative tables get the identity mapping 0, 1, 2 and so on, whatever colours
            // the bitmap has.
            WORD index = static_cast<WORD>(i);
            std::memcpy(table + i * sizeof(WORD), &index, sizeof index);
        } else {
            // Entries past the end of the palette are written as black. The low byte of 0x00RRGGBB
            // is blue, which is also the first byte of an RGBQUAD.
            uint32_t c = i < palette.size() ? palette[i] : 0;
            RGBQUAD q{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
            std::memcpy(table + i * sizeof(RGBQUAD), &q, sizeof q);
        }
    }
}

}  // namespace

// Works through the header, then the masks, then the colour table, with `after` moving along to
// the end of what was read. The result is complete only when it returns true; a failure can leave
// `out` partly filled.
bool parse_dib(const BITMAPINFO* info, UINT usage, const DeviceContext* dc, DibFormat& out) {
    if (!info || usage > DIB_PAL_COLORS) return fail_parameter();
    // The reset matters for core headers, which have no compression or sign of height: they rely
    // on the defaults BI_RGB and bottom-up.
    out = DibFormat{};
    DWORD size = info->bmiHeader.biSize;
    size_t entry_size = usage == DIB_PAL_COLORS ? sizeof(WORD) : sizeof(RGBQUAD);
    DWORD colours_used = 0;
    // The core header has 16-bit sizes at other offsets than BITMAPINFOHEADER, so it is copied out
    // as its own type.
    if (size == sizeof(BITMAPCOREHEADER)) {
        BITMAPCOREHEADER core;
        std::memcpy(&core, info, sizeof core);
        out.width = core.bcWidth;
        out.height = core.bcHeight;
        out.bpp = core.bcBitCount;
        if (core.bcPlanes != 1) return fail_parameter();
        if (usage == DIB_RGB_COLORS) entry_size = 3;  // RGBTRIPLE
    } else if (size >= sizeof(BITMAPINFOHEADER)) {
        const BITMAPINFOHEADER& h = info->bmiHeader;
        // INT32_MIN is refused because it has no positive counterpart, and the negation below
        // would overflow.
        if (h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return fail_parameter();
        out.width = h.biWidth;
        out.bottom_up = h.biHeight > 0;
        out.height = h.biHeight > 0 ? h.biHeight : -h.biHeight;
        out.bpp = h.biBitCount;
        out.compression = h.biCompression;
        colours_used = h.biClrUsed;
    } else {
        return fail_parameter();
    }
    // Also catches the zero sizes of a core header, which were not checked above.
    if (!valid_bpp(out.bpp) || out.width <= 0 || out.height <= 0) return fail_parameter();
    const char* after = reinterpret_cast<const char*>(info) + size;
    if (out.compression == BI_BITFIELDS) {
        if (out.bpp != 16 && out.bpp != 32) return fail_parameter();
        // Masks follow a plain header, or are its own fields in later headers.
        const char* masks = size == sizeof(BITMAPINFOHEADER) ? after : reinterpret_cast<const char*>(info) + 40;
        std::memcpy(out.masks, masks, sizeof out.masks);
        // Step over the 12 bytes of masks, or the colour table and the packed bits would be looked
        // for too early.
        if (size == sizeof(BITMAPINFOHEADER)) after += sizeof out.masks;
        // Two 16 bpp layouts are accepted, 5-6-5 and 5-5-5, and rgb565 tells them apart from here
        // on. At 32 bpp the masks must be the ordinary 8-8-8 order.
        if (out.bpp == 16) {
            if (out.masks[0] == 0xF800 && out.masks[1] == 0x07E0 && out.masks[2] == 0x001F)
                out.rgb565 = true;
            else if (!(out.masks[0] == 0x7C00 && out.masks[1] == 0x03E0 && out.masks[2] == 0x001F))
                return fail_parameter();
        } else if (!(out.masks[0] == 0xFF0000 && out.masks[1] == 0xFF00 && out.masks[2] == 0xFF)) {
            return fail_parameter();
        }
    } else if (out.compression != BI_RGB) {
        // Run-length encoded bits are not taken.
        return fail_parameter();
    }
    if (out.bpp <= 8) {
        size_t count = size_t{1} << out.bpp;
        // A larger biClrUsed than the depth can index is ignored, so that at most 256 entries are
        // read.
        if (colours_used != 0 && colours_used < count) count = colours_used;
        std::shared_ptr<PaletteObject> selected;
        if (usage == DIB_PAL_COLORS && dc && dc->state)
            selected = std::static_pointer_cast<PaletteObject>(lookup_object(dc->state->palette));
        for (size_t i = 0; i < count; ++i) {
            const char* e = after + i * entry_size;
            if (usage == DIB_PAL_COLORS) {
                WORD index;
                std::memcpy(&index, e, sizeof index);
                // Without a context palette the indices refer to the default 8 bpp palette. An
                // index past the end gives black instead of reading outside the table.
                const auto& colours = selected ? selected->colours : default_palette(8);
                out.palette.push_back(index < colours.size() ? colours[index] : 0);
            } else {
                // Read byte by byte, which serves both the 3-byte and the 4-byte entries, as they
                // share the order blue, green, red.
                const auto* b = reinterpret_cast<const uint8_t*>(e);
                out.palette.push_back(uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
            }
        }
        // Pad with black to the full size of the depth, so every possible pixel value has an
        // entry: a 4 bpp table of 10 colours grows to 16.
        out.palette.resize(size_t{1} << out.bpp, 0);
        // Only the entries actually stored count, not the padding. With a 40-byte header and 10
        // RGBQUAD entries, header_bytes comes to 80.
        after += count * entry_size;
    }
    out.header_bytes = static_cast<size_t>(after - reinterpret_cast<const char*>(info));
    out.stride = raster::dib_stride(out.width, out.bpp);
    // The product is taken in 64 bits. The limit of 2 GiB also keeps the image size within the
    // DWORD of biSizeImage.
    if (static_cast<uint64_t>(out.stride) * static_cast<uint64_t>(out.height) > kMaxImageBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

// The surface borrows `bits`, which must outlive it and hold `rows` full strides. The row count is
// a parameter because a caller may hold just a band of the DIB.
raster::Surface dib_view(const DibFormat& f, void* bits, int32_t rows) {
    raster::Surface s;
    s.width = f.width;
    s.height = rows;
    s.bpp = f.bpp;
    s.palette = f.palette;
    auto* base = static_cast<uint8_t*>(bits);
    if (f.bottom_up) {
        // Bottom-up bits have the top row last in memory, so the view starts there and steps
        // backwards. With 3 rows of 8 bytes, row 0 is at offset 16 and row 2 at offset 0.
        s.scan0 = base + static_cast<ptrdiff_t>(rows > 0 ? rows - 1 : 0) * f.stride;
        s.stride = -f.stride;
    } else {
        s.scan0 = base;
        s.stride = f.stride;
    }
    return s;
}

// Neither the rows nor the width are clipped here: callers must pass a region that lies inside
// both surfaces.
void convert_rows(const raster::Surface& src, int32_t src_y, bool src565, raster::Surface& dst, int32_t dst_y,
                  bool dst565, int32_t rows, int32_t width) {
    // Equal depth is not enough for a plain copy. Up to 8 bpp the pixels are indices, which mean
    // the same colour only when the palettes match too.
    bool same = src.bpp == dst.bpp && src565 == dst565 && (src.bpp > 8 || src.palette == dst.palette);
    if (same) {
        size_t bytes = (static_cast<size_t>(width) * static_cast<size_t>(src.bpp) + 7) / 8;
        int32_t tail_bits = static_cast<int32_t>((static_cast<int64_t>(width) * src.bpp) % 8);
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t* d = dst.row(dst_y + y);
            const uint8_t* s = src.row(src_y + y);
            if (tail_bits == 0) {
                std::memcpy(d, s, bytes);
            } else {
                // Keep the destination's bits past the last pixel.
                std::memcpy(d, s, bytes - 1);
                // The leftmost pixel is in the highest bits. For 10 pixels at 1 bpp, bytes is 2
                // and tail_bits is 2, so keep is 0x3F and the last byte takes just its top two
                // bits from the source.
                uint8_t keep = static_cast<uint8_t>(0xFF >> tail_bits);
                d[bytes - 1] = static_cast<uint8_t>((s[bytes - 1] & ~keep) | (d[bytes - 1] & keep));
            }
        }
        return;
    }
    // Remembers the index found for each colour during this call, so that a colour which repeats
    // is matched against the destination palette once. This holds because the palette does not
    // change while the rows are converted.
    std::unordered_map<uint32_t, uint32_t> cache;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v = src.pixel(x, src_y + y);
            uint32_t rgb = src565 ? decode565(v) : rgb_of_pixel(src, v);
            uint32_t out;
            if (dst565) {
                out = encode565(rgb);
            } else if (dst.bpp <= 8) {
                auto it = cache.find(rgb);
                if (it == cache.end()) it = cache.emplace(rgb, pixel_of_rgb(dst, rgb)).first;
                out = it->second;
            } else {
                out = pixel_of_rgb(dst, rgb);
            }
            dst.set_pixel(x, dst_y + y, out);
        }
    }
}

// When the bits are shared, the caller must keep them alive for as long as the returned surface is
// used. The converted copy has no such tie.
std::shared_ptr<engine::Surface> wrap_dib(const DibFormat& f, const void* bits, int32_t rows) {
    if (!bits || rows <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    raster::Surface view = dib_view(f, const_cast<void*>(bits), rows);
    if (!f.rgb565) {
        // The engine only reads a source: the caller's bits serve as they are
        // (given by their lowest address, a negative stride when bottom-up).
        auto s = engine::Surface::create_bitmap(f.width, rows, f.bpp, f.palette, const_cast<void*>(bits),
                                                f.bottom_up ? -f.stride : f.stride);
        if (!s) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return s;
    }
    // 5-6-5 pixels are converted to 32 bpp, which has room for the full range of every channel.
    auto s = engine::Surface::create_bitmap(f.width, rows, 32);
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    convert_rows(view, 0, true, *s->pixels(), 0, false, rows, f.width);
    return s;
}

// Makes an independent bitmap: the pixels are copied in every case, so the caller's memory may go
// away afterwards.
std::shared_ptr<engine::Surface> surface_from_dib(const BITMAPINFO* info, const void* bits, UINT usage,
                                                  const DeviceContext* dc) {
    DibFormat f;
    if (!parse_dib(info, usage, dc, f)) return nullptr;
    // Null bits mean a packed DIB, whose pixels follow directly after the header, masks and colour
    // table.
    if (!bits) bits = reinterpret_cast<const char*>(info) + f.header_bytes;
    int bpp = f.rgb565 ? 32 : f.bpp;
    auto s = engine::Surface::create_bitmap(f.width, f.height, bpp, f.palette);
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    raster::Surface view = dib_view(f, const_cast<void*>(bits), f.height);
    convert_rows(view, 0, f.rgb565, *s->pixels(), 0, false, f.height, f.width);
    return s;
}

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

extern "C" {

// The bits are obtained first, then the surface over them, then the object that owns both. Each
// step is held by a shared pointer, so an early return releases what was already made.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                DWORD offset) {
    DeviceContext* dc = nullptr;
    if (hdc && !(dc = dc_from_handle(hdc))) return nullptr;
    // Cleared before the format is checked, so a rejected header or a failed allocation leaves the
    // caller with null.
    if (ppvBits) *ppvBits = nullptr;
    DibFormat f;
    if (!parse_dib(pbmi, usage, dc, f)) return nullptr;
    size_t bytes = f.image_bytes();
    std::shared_ptr<uint8_t[]> bits;
    if (hSection) {
        if (offset % sizeof(DWORD) != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The view starts at the beginning of the section and is made longer by `offset`, because
        // a file offset given to MapViewOfFile would have to be a multiple of the allocation
        // granularity.
        void* view = MapViewOfFile(hSection, FILE_MAP_WRITE, 0, 0, offset + bytes);
        if (!view) return nullptr;
        // The pointer held is moved on by `offset`, but UnmapViewOfFile needs the base address of
        // the view, so the deleter captures that one.
        bits = std::shared_ptr<uint8_t[]>(static_cast<uint8_t*>(view) + offset,
                                          [view](uint8_t*) { UnmapViewOfFile(view); });
    } else {
        // The memory is zeroed, so a new section starts with all pixels 0.
        uint8_t* memory = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
        if (!memory) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        bits = std::shared_ptr<uint8_t[]>(memory, [](uint8_t* p) { std::free(p); });
    }
    // The surface gets a bare pointer to the lowest address and a signed stride. It is dib_bits in
    // the object below that keeps the memory valid.
    auto surface = engine::Surface::create_bitmap(f.width, f.height, f.bpp, f.palette, bits.get(),
                                                  f.bottom_up ? -f.stride : f.stride);
    if (!surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto object = std::make_shared<BitmapObject>();
    object->surface = surface;
    object->dib = true;
    object->dib_bits = bits;
    BITMAPINFOHEADER& h = object->dib_header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = f.width;
    // The sign of the height carries the row order, and GetDIBits hands it back in its information
    // query.
    h.biHeight = f.bottom_up ? f.height : -f.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(f.bpp);
    h.biCompression = f.compression;
    h.biSizeImage = static_cast<DWORD>(bytes);
    // A core header ends before these fields, so they stay zero for it.
    if (pbmi->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER)) {
        h.biXPelsPerMeter = pbmi->bmiHeader.biXPelsPerMeter;
        h.biYPelsPerMeter = pbmi->bmiHeader.biYPelsPerMeter;
        h.biClrUsed = pbmi->bmiHeader.biClrUsed;
        h.biClrImportant = pbmi->bmiHeader.biClrImportant;
    }
    if (f.compression == BI_BITFIELDS) std::memcpy(object->bitfields, f.masks, sizeof f.masks);
    object->section = hSection;
    object->section_offset = offset;
    HBITMAP handle = static_cast<HBITMAP>(insert_object(object));
    // The address is handed out only with a valid handle. If the insertion failed, the bits are
    // released when this function returns.
    if (handle && ppvBits) *ppvBits = bits.get();
    return handle;
}

// Has three uses: with no bits and a bit count of 0 it describes the bitmap, with no bits and a
// format it fills in the size and colour table, and with bits it also copies scans. Zero means
// failure or nothing to copy.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    auto bitmap = lookup_as<BitmapObject>(hbm, OBJ_BITMAP);
    if (!bitmap || !bitmap->pixels()) return 0;
    if (!lpbmi || usage > DIB_PAL_COLORS || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    raster::Surface& src = *bitmap->pixels();
    BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    if (!lpvBits && h.biBitCount == 0) {
        // The information query: the bitmap's own format.
        h.biWidth = src.width;
        h.biHeight = bitmap->dib ? bitmap->dib_header.biHeight : src.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(src.bpp);
        h.biCompression = bitmap->dib ? bitmap->dib_header.biCompression : BI_RGB;
        h.biSizeImage = static_cast<DWORD>(raster::dib_stride(src.width, src.bpp) * src.height);
        h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
        h.biClrUsed = bitmap->dib ? bitmap->dib_header.biClrUsed : 0;
        h.biClrImportant = 0;
        // An empty bitmap still returns 1, since 0 would read as failure.
        return src.height > 0 ? src.height : 1;
    }
    if (!valid_bpp(h.biBitCount) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
        (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int bpp = h.biBitCount;
    bool out565 = false;
    if (h.biCompression == BI_BITFIELDS) {
        DWORD masks[3];
        std::memcpy(masks, reinterpret_cast<char*>(lpbmi) + h.biSize, sizeof masks);
        out565 = bpp == 16 && masks[0] == 0xF800;
    }
    int32_t width = h.biWidth;
    int32_t height = h.biHeight > 0 ? h.biHeight : -h.biHeight;
    bool bottom_up = h.biHeight > 0;
    ptrdiff_t stride = raster::dib_stride(width, bpp);
    // Computed from the height the caller asked for, not from the number of scans copied.
    h.biSizeImage = static_cast<DWORD>(stride * height);
    const auto& palette = table_for(src, bpp);
    if (bpp <= 8) write_colour_table(lpbmi, palette, bpp, usage);
    if (!lpvBits) return height;
    // Scans count from the bottom of a bottom-up DIB, from the top otherwise.
    int32_t rows = src.height;
    if (start >= static_cast<UINT>(rows)) return 0;
    // Limited to the scans the bitmap has from `start` on: 100 rows, start 90 and cLines 20 give
    // 10.
    int32_t count = static_cast<int32_t>(std::min<UINT>(cLines, static_cast<UINT>(rows) - start));
    DibFormat f;
    f.width = width;
    f.height = count;
    f.bottom_up = bottom_up;
    f.bpp = bpp;
    f.stride = stride;
    f.palette = palette;
    raster::Surface out = dib_view(f, lpvBits, count);
    // Turns the scan number into a row counted from the top. For a bottom-up DIB with 100 rows,
    // start 10 and count 20, the band is rows 70 to 89.
    int32_t first_row = bottom_up ? rows - static_cast<int32_t>(start) - count : static_cast<int32_t>(start);
    // Columns of the caller's buffer beyond the bitmap's width are left as they were.
    convert_rows(src, first_row, false, out, 0, out565, count, std::min(width, src.width));
    return count;
}

// The context is optional and serves to resolve palette indices in the colour table.
int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
                     UINT ColorUse) {
    DeviceContext* dc = nullptr;
    if (hdc && !(dc = dc_from_handle(hdc))) return 0;
    auto bitmap = lookup_as<BitmapObject>(hbm, OBJ_BITMAP);
    if (!bitmap || !bitmap->pixels()) return 0;
    DibFormat f;
    if (!parse_dib(lpbmi, ColorUse, dc, f)) return 0;
    if (!lpBits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    raster::Surface& dst = *bitmap->pixels();
    if (start >= static_cast<UINT>(f.height)) return 0;
    // lpBits points at scan `start`, not at scan 0, so the view covers just `count` rows.
    int32_t count = static_cast<int32_t>(std::min<UINT>(cLines, static_cast<UINT>(f.height) - start));
    // The band of `count` scans from `start`, as rows of the whole DIB.
    raster::Surface band = dib_view(f, const_cast<void*>(lpBits), count);
    int32_t first_row = f.bottom_up ? f.height - static_cast<int32_t>(start) - count : static_cast<int32_t>(start);
    int32_t skip = std::max(0, -first_row);
    // Cuts the band at the bottom of the bitmap. With first_row 70, count 20 and a bitmap of 80
    // rows, 10 rows are left; a band wholly below gives zero or less and nothing is copied.
    int32_t rows = std::min(count - skip, dst.height - (first_row + skip));
    if (rows > 0)
        convert_rows(band, skip, f.rgb565, dst, first_row + skip, false, rows, std::min(f.width, dst.width));
    return count;
}

// Answers only for a DIB section of at most 8 bpp selected into the context; anything else returns
// 0.
UINT WINAPI GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    auto bitmap = lookup_as<BitmapObject>(dc->state->bitmap, OBJ_BITMAP);
    if (!bitmap || !bitmap->dib || !bitmap->pixels() || bitmap->pixels()->bpp > 8) return 0;
    const auto& palette = bitmap->pixels()->palette;
    if (!prgbq || iStart >= palette.size()) return 0;
    // 256 colours, a start of 250 and 16 requested entries give 6.
    UINT n = std::min<UINT>(cEntries, static_cast<UINT>(palette.size()) - iStart);
    for (UINT i = 0; i < n; ++i) {
        uint32_t c = palette[iStart + i];
        prgbq[i] = {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
    }
    return n;
}

// Changes the palette of the surface in place. The pixels stay as they are, so those using a
// changed index take on the new colour. The table cannot grow: entries past its end are dropped.
UINT WINAPI SetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, const RGBQUAD* prgbq) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    auto bitmap = lookup_as<BitmapObject>(dc->state->bitmap, OBJ_BITMAP);
    if (!bitmap || !bitmap->dib || !bitmap->pixels() || bitmap->pixels()->bpp > 8) return 0;
    auto& palette = bitmap->pixels()->palette;
    if (!prgbq || iStart >= palette.size()) return 0;
    UINT n = std::min<UINT>(cEntries, static_cast<UINT>(palette.size()) - iStart);
    for (UINT i = 0; i < n; ++i)
        palette[iStart + i] = uint32_t{prgbq[i].rgbRed} << 16 | uint32_t{prgbq[i].rgbGreen} << 8 | prgbq[i].rgbBlue;
    return n;
}

}  // extern "C"
