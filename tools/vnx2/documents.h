// The documents vnx2 prints and renders: text files, BMP images and
// Windows metafiles, each drawn page by page on any device context through
// GDI, as a Windows application draws on a printer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vnx2::tool {

// The page a document is laid out on, in device pixels.
struct PageGeometry {
    int width = 0, height = 0;   // the printable area
    int dpi_x = 300, dpi_y = 300;

    // A printer context's printable area and resolution.
    static PageGeometry of_device(HDC hdc);
    // A4 portrait at `dpi` (the size vnx2 render draws).
    static PageGeometry a4(int dpi);
};

class Document {
public:
    virtual ~Document() = default;

    // A document from the bytes of a file, by its contents (BMP and
    // metafile signatures) or else as text; null with a message when the
    // file is not one we can print.
    static std::unique_ptr<Document> from_bytes(std::vector<uint8_t> bytes, std::string& error);
    static std::unique_ptr<Document> from_file(const std::string& host_path, std::string& error);

    // Pages of the document on a page of this geometry; `hdc` is where it
    // will be drawn (text is measured with its fonts).
    virtual int page_count(HDC hdc, const PageGeometry& page) = 0;
    // Draws page `number` (from 1); false with a message on failure.
    virtual bool draw_page(HDC hdc, const PageGeometry& page, int number, std::string& error) = 0;
};

}  // namespace vnx2::tool
