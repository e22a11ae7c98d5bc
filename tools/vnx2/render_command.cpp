// vnx2 render: draws a page of a document into a memory bitmap of an A4
// page with GDI, as vnx2 print draws it on a printer, and writes a PNG.
#include "commands.h"
#include "documents.h"

#include "gdi/raster/png.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace vnx2::tool {
namespace {

// Draws one page through GDI into a memory bitmap and saves its pixels as a PNG. The arguments are
// read first and the document is loaded next; the bitmap follows, since its size depends on the
// resolution. It must be selected into the device context before the page is drawn. The PNG writer
// then reads the bitmap's own bits, so the bitmap has to live until the file is written.
const char* const kRenderHelp =
    "usage: vnx2 render FILE --out PNG [--dpi N] [--page N] [--bpp 1|24]\n"
    "\n"
    "Draws page N (default 1) of a text file, BMP image or Windows metafile (a host\n"
    "file) into an A4 page at N dots per inch (default 150), 1 or 24 bits a pixel\n"
    "(default 24), and writes it as a PNG. No machine is needed.\n";

// Owns the device context and bitmap, and frees them on whichever path render_command returns. GDI
// does not delete a bitmap that is still selected into a context, so the old object goes back
// first. Members still null after a failure half-way are skipped.
struct Bitmap {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
    ~Bitmap()
    {
        if (dc && old)
            SelectObject(dc, old);
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
    }
};

// Takes a number that strtol reads to the end of the text, from 1 to 100000, and otherwise leaves
// out untouched. "300" gives 300; "300x" fails at the x, and "0" is too small.
bool to_int(const std::string& text, int& out)
{
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 1 || v > 100000)
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int render_command(const Args& args)
{
    std::string file, out;
    int dpi = 150, page = 1, bpp = 24;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kRenderHelp, stdout);
            return 0;
        }
        // An option that ends the line without its value matches none of the named cases and
        // reaches the unknown-option message, which mentions the missing value for that reason.
        bool has_value = i + 1 < args.size();
        if (a == "--out" && has_value)
            out = args[++i];
        else if (a == "--dpi" && has_value) {
            if (!to_int(args[++i], dpi) || dpi > 1200)
                return fail("render: --dpi " + args[i] + " is not a resolution (1 to 1200)");
        } else if (a == "--page" && has_value) {
            if (!to_int(args[++i], page))
                return fail("render: --page " + args[i] + " is not a page number");
        } else if (a == "--bpp" && has_value) {
            if (!to_int(args[++i], bpp) || (bpp != 1 && bpp != 24))
                return fail("render: --bpp " + args[i] + ": 1 or 24");
        } else if (a.size() > 1 && a[0] == '-')
            return fail("render: unknown option " + a + (has_value ? "" : " (or its value is missing)"));
        else if (file.empty())
            file = a;
        else
            return fail("render: one file at a time");
    }
    if (file.empty() || out.empty())
        return fail("render: usage: vnx2 render FILE --out PNG [--dpi N] [--page N] [--bpp 1|24]");

    std::string error;
    auto doc = Document::from_file(file, error);
    if (!doc)
        return fail("render: " + file + ": " + error);

    PageGeometry geometry = PageGeometry::a4(dpi);
    // BITMAPINFO declares only one colour, but a bitmap of 1 bit a pixel needs two, so this struct
    // makes room for both behind the header. Entry 0 stays black from the zero initialisation.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = geometry.width;
    info.header.biHeight = -geometry.height;  // top-down, as the PNG rows go
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bpp);
    info.header.biCompression = BI_RGB;
    info.colours[1] = RGBQUAD{255, 255, 255, 0};
    Bitmap target;
    target.dc = CreateCompatibleDC(nullptr);
    if (target.dc)
        target.bitmap = CreateDIBSection(target.dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                         &target.bits, nullptr, 0);
    if (!target.bitmap || !target.bits)
        return fail("render: no memory bitmap of " + std::to_string(geometry.width) + " x " +
                    std::to_string(geometry.height) + " (error " + std::to_string(GetLastError()) + ")");
    target.old = SelectObject(target.dc, target.bitmap);
    // Whatever draw_page leaves untouched comes out as white paper.
    PatBlt(target.dc, 0, 0, geometry.width, geometry.height, WHITENESS);

    int pages = doc->page_count(target.dc, geometry);
    // to_int has already ruled out pages below 1, so only the upper end is left to check.
    if (page > pages)
        return fail("render: " + file + " has " + std::to_string(pages) + " page" + (pages == 1 ? "" : "s"));
    if (!doc->draw_page(target.dc, geometry, page, error))
        return fail("render: " + file + ": " + error);

    raster::Surface surface;
    surface.width = geometry.width;
    surface.height = geometry.height;
    surface.bpp = bpp;
    surface.scan0 = static_cast<uint8_t*>(target.bits);
    // Rows of a DIB are padded to a multiple of four bytes: 1240 pixels of 1 bit need 155 bytes
    // and occupy 156.
    surface.stride = raster::dib_stride(geometry.width, bpp);
    // The same order as the bitmap's colour table: bit 0 is black, bit 1 white.
    if (bpp == 1)
        surface.palette = {0x000000, 0xFFFFFF};
    if (!raster::write_png(surface, out))
        return fail("render: " + out + " cannot be written");
    std::printf("rendered page %d of %d of %s to %s (%d x %d, %d dpi)\n", page, pages, file.c_str(), out.c_str(),
                geometry.width, geometry.height, dpi);
    return 0;
}

}  // namespace vnx2::tool
