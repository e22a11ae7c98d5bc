/*
 * Turns the bytes of a file into something that can be drawn page by page through GDI, and
 * computes the page it is drawn on. from_file reads the bytes, and from_bytes picks one of three
 * file-local classes by their contents or returns null with a message. Text is broken into pages
 * for a given geometry; page_count and draw_page both start that layout when needed, so either may
 * be called first. Images and metafiles are one page each and use fit to scale into it.
 */
#include "documents.h"

#include "gdi/metafile/bmp_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vnx2::tool {

// Both resolutions are held at 1 or more, because font heights, margins and metafile sizes are
// computed from them.
PageGeometry PageGeometry::of_device(HDC hdc)
{
    PageGeometry g;
    g.width = GetDeviceCaps(hdc, HORZRES);
    g.height = GetDeviceCaps(hdc, VERTRES);
    g.dpi_x = std::max(1, GetDeviceCaps(hdc, LOGPIXELSX));
    g.dpi_y = std::max(1, GetDeviceCaps(hdc, LOGPIXELSY));
    return g;
}

// The 600 dpi size is scaled and truncated: 300 dpi gives 2480 x 3508, 203 dpi gives 1678 x 2373.
// The LL constants make the product 64-bit, so a large dpi does not overflow before the division.
PageGeometry PageGeometry::a4(int dpi)
{
    PageGeometry g;
    g.dpi_x = g.dpi_y = dpi;
    // 210 x 297 mm as printers round it at 600 dpi: 4960 x 7016.
    g.width = static_cast<int>(4960LL * dpi / 600);
    g.height = static_cast<int>(7016LL * dpi / 600);
    return g;
}

namespace {

// The largest rectangle of the aspect w:h that fits `box`, centred in it.
RECT fit(const RECT& box, double w, double h)
{
    double bw = box.right - box.left, bh = box.bottom - box.top;
    // The smaller ratio wins, so neither side leaves the box: a 200 x 100 shape in a 1000 x 2000
    // box gets min(5, 20) = 5, becomes 1000 x 500 and sits 750 down. The 1e-9 floor avoids a
    // division by zero.
    double scale = std::min(bw / std::max(w, 1e-9), bh / std::max(h, 1e-9));
    int fw = std::max(1, static_cast<int>(w * scale)), fh = std::max(1, static_cast<int>(h * scale));
    int x = box.left + static_cast<int>((bw - fw) / 2), y = box.top + static_cast<int>((bh - fh) / 2);
    return RECT{x, y, x + fw, y + fh};
}

// ---- Text ------------------------------------------------------------------

class TextDocument : public Document {
public:
    explicit TextDocument(std::u16string text) : text_(std::move(text)) {}

    int page_count(HDC hdc, const PageGeometry& page) override
    {
        layout(hdc, page);
        return static_cast<int>(pages_.size());
    }

    bool draw_page(HDC hdc, const PageGeometry& page, int number, std::string& error) override
    {
        // The range check below needs the page list, which does not exist yet if page_count was
        // not called first.
        layout(hdc, page);
        if (number < 1 || number > static_cast<int>(pages_.size())) {
            error = "no page " + std::to_string(number);
            return false;
        }
        HFONT font = make_font(page);
        HGDIOBJ old = SelectObject(hdc, font);
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, RGB(0, 0, 0));
        SetTextAlign(hdc, TA_LEFT | TA_TOP);
        int y = margin_y_;
        bool ok = true;
        for (const auto& line : pages_[static_cast<size_t>(number - 1)]) {
            // A blank line draws nothing but still moves y down. After a failed line the rest of
            // the page is still drawn, and ok remembers the failure.
            if (!line.empty())
                ok &= TextOutW(hdc, margin_x_, y, line.c_str(), static_cast<int>(line.size())) != FALSE;
            y += line_height_;
        }
        std::u16string footer = u"- " + to_u16(std::to_string(number)) + u" -";
        // With this alignment the point given is the middle of the footer's baseline, half a
        // margin above the bottom edge: (2480, 6780) on A4 at 600 dpi.
        SetTextAlign(hdc, TA_CENTER | TA_BASELINE);
        ok &= TextOutW(hdc, page.width / 2, page.height - margin_y_ / 2, footer.c_str(),
                       static_cast<int>(footer.size())) != FALSE;
        // GDI does not delete a font that is still selected into a device context, so the old one
        // goes back first.
        SelectObject(hdc, old);
        DeleteObject(font);
        if (!ok)
            error = "drawing the text failed (error " + std::to_string(GetLastError()) + ")";
        return ok;
    }

private:
    static std::u16string to_u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

    // The negative height asks for a character height of 10 points, without internal leading: 83
    // pixels at 600 dpi. layout measures with this font and draw_page draws with it; if the two
    // differed, wrapped lines would miss the margins. The caller deletes the font.
    HFONT make_font(const PageGeometry& page) const
    {
        return CreateFontW(-MulDiv(10, page.dpi_y, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                           u"Courier New");
    }

    // Breaks the text into pages of lines: paragraphs at line ends, lines
    // wrapped at spaces (long words at characters), a form feed ends a page.
    void layout(HDC hdc, const PageGeometry& page)
    {
        // The layout is kept while these four values match, so drawing one page after another does
        // not measure the text again.
        if (laid_out_ && page.width == geometry_.width && page.height == geometry_.height &&
            page.dpi_y == geometry_.dpi_y && page.dpi_x == geometry_.dpi_x)
            return;
        laid_out_ = true;
        geometry_ = page;
        pages_.clear();
        // Margins are 2 cm, converted at 2.54 cm to the inch: 472 pixels at 600 dpi.
        margin_x_ = static_cast<int>(page.dpi_x * 2 / 2.54);
        margin_y_ = static_cast<int>(page.dpi_y * 2 / 2.54);
        int line_width = std::max(1, page.width - 2 * margin_x_);
        HFONT font = make_font(page);
        HGDIOBJ old = SelectObject(hdc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(hdc, &tm);
        // The next line divides by this height, so it must not be 0. When the margins leave no
        // room, a page still takes one line.
        line_height_ = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
        int lines_per_page = std::max(1, (page.height - 2 * margin_y_) / line_height_);

        std::vector<std::u16string> lines;
        // A moved-from vector has unspecified contents; the clear gives the next page a known
        // empty start.
        auto new_page = [&] {
            pages_.push_back(std::move(lines));
            lines.clear();
        };
        // A full page is closed when a further line arrives, not when its last line goes in, so
        // lines that exactly fill a page do not open another.
        auto add_line = [&](std::u16string line) {
            if (static_cast<int>(lines.size()) == lines_per_page)
                new_page();
            lines.push_back(std::move(line));
        };
        size_t at = 0;
        // The <= lets an empty text through once: it yields one blank line and therefore one page.
        while (at <= text_.size()) {
            size_t end = text_.find_first_of(u"\n\f", at);
            if (end == std::u16string::npos)
                end = text_.size();
            std::u16string paragraph;
            for (size_t i = at; i < end; ++i) {
                char16_t c = text_[i];
                // A tab fills up to the next multiple of 8 characters: 5 spaces after "abc", 8
                // after a full group of 8. Carriage returns are dropped, so CR LF counts as one
                // line end.
                if (c == u'\t')
                    paragraph.append(8 - paragraph.size() % 8, u' ');
                else if (c != u'\r')
                    paragraph.push_back(c);
            }
            wrap(hdc, paragraph, line_width, add_line);
            if (end < text_.size() && text_[end] == u'\f')
                new_page();
            if (end >= text_.size())
                break;
            at = end + 1;
        }
        if (!lines.empty() || pages_.empty())
            new_page();
        SelectObject(hdc, old);
        DeleteObject(font);
    }

    // Passes the paragraph to add_line piece by piece, in order. start moves on by at least one
    // character per pass, so the loop ends even when the width is too small for a single
    // character.
    template <typename Add>
    void wrap(HDC hdc, const std::u16string& paragraph, int line_width, Add& add_line) const
    {
        if (paragraph.empty()) {
            add_line(std::u16string());
            return;
        }
        size_t start = 0;
        while (start < paragraph.size()) {
            int fit = 0;
            SIZE size{};
            const int remaining = static_cast<int>(paragraph.size() - start);
            GetTextExtentExPointW(hdc, paragraph.c_str() + start, remaining, line_width, &fit, nullptr, &size);
            if (fit >= remaining) {
                add_line(paragraph.substr(start));
                return;
            }
            // With "alpha beta gamma" and 12 characters fitting, cut is 12, inside "gamma"; the
            // last space before it is at 10, so the line is "alpha beta". With 10 fitting, cut is
            // already on that space and stays there.
            size_t cut = start + static_cast<size_t>(std::max(fit, 1));
            // Back to the last space of the fitting part, when there is one.
            size_t space = paragraph.rfind(u' ', cut);
            if (space != std::u16string::npos && space > start && paragraph[cut] != u' ')
                cut = space;
            std::u16string line = paragraph.substr(start, cut - start);
            while (!line.empty() && line.back() == u' ')
                line.pop_back();
            add_line(std::move(line));
            start = cut;
            // Spaces at the break are swallowed so that the continued line does not start
            // indented. Those that open the paragraph stay on its first line.
            while (start < paragraph.size() && paragraph[start] == u' ')
                ++start;
        }
    }

    std::u16string text_;
    bool laid_out_ = false;
    PageGeometry geometry_;
    // Page n is at index n - 1, and an empty string is a blank line. The margins and line height
    // below belong to the same layout.
    std::vector<std::vector<std::u16string>> pages_;
    int margin_x_ = 0, margin_y_ = 0, line_height_ = 1;
};

// UTF-8 when the bytes are valid UTF-8 (a byte-order mark is dropped),
// else the machine's ANSI code page.
std::u16string decode_text(const std::vector<uint8_t>& bytes)
{
    size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    const char* data = reinterpret_cast<const char*>(bytes.data()) + skip;
    int size = static_cast<int>(bytes.size() - skip);
    // MultiByteToWideChar fails on a length of 0, so an empty file, or one holding just a
    // byte-order mark, is answered here.
    if (size == 0)
        return {};
    for (UINT code_page : {UINT{65001}, UINT{CP_ACP}}) {
        // The flag makes malformed UTF-8 fail instead of being replaced by substitute characters;
        // that failure is what sends the loop on to the ANSI code page.
        DWORD flags = code_page == 65001 ? MB_ERR_INVALID_CHARS : 0;
        int n = MultiByteToWideChar(code_page, flags, data, size, nullptr, 0);
        if (n <= 0)
            continue;
        std::u16string text(static_cast<size_t>(n), u'\0');
        MultiByteToWideChar(code_page, flags, data, size, text.data(), n);
        return text;
    }
    // Without a code page, bytes above 0x7F become their Latin-1 values.
    return std::u16string(data, data + size);
}

// ---- BMP -------------------------------------------------------------------

class BitmapDocument : public Document {
public:
    explicit BitmapDocument(gdi::bmp::Dib dib) : dib_(std::move(dib)) {}

    int page_count(HDC, const PageGeometry&) override { return 1; }

    bool draw_page(HDC hdc, const PageGeometry& page, int number, std::string& error) override
    {
        if (number != 1) {
            error = "no page " + std::to_string(number);
            return false;
        }
        // A negative height marks a top-down DIB. The sizes here need the absolute value, while
        // dib_.info() still describes the row order to StretchDIBits.
        int w = dib_.width(), h = std::abs(dib_.height());
        RECT area = fit(RECT{0, 0, page.width, page.height}, w, h);
        int old_mode = SetStretchBltMode(hdc, GetDeviceCaps(hdc, BITSPIXEL) == 1 ? HALFTONE : COLORONCOLOR);
        int lines = StretchDIBits(hdc, area.left, area.top, area.right - area.left, area.bottom - area.top, 0, 0, w,
                                  h, dib_.bits(), dib_.info(), DIB_RGB_COLORS, SRCCOPY);
        SetStretchBltMode(hdc, old_mode);
        if (lines <= 0) {
            error = "drawing the image failed (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        return true;
    }

private:
    gdi::bmp::Dib dib_;
};

// ---- Metafiles -------------------------------------------------------------

uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Signed, because metafile coordinates can be negative: 0xFFFF reads as -1. Like u16 and u32 it
// does no bounds check, so callers test the size first.
int16_t s16(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(u16(b, at)); }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | uint32_t{u16(b, at + 2)} << 16; }

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

class MetafileDocument : public Document {
public:
    // Finds the picture's bounds before creating the GDI handle. They come from the placeable
    // header, or from the records when there is no header or its box has no area.
    static std::unique_ptr<Document> make(std::vector<uint8_t> bytes, std::string& error)
    {
        auto doc = std::make_unique<MetafileDocument>();
        size_t offset = 0;
        if (bytes.size() >= 22 && u32(bytes, 0) == kPlaceableKey) {
            int left = s16(bytes, 6), top = s16(bytes, 8), right = s16(bytes, 10), bottom = s16(bytes, 12);
            int inch = u16(bytes, 14);
            doc->box_ = RECT{left, top, right, bottom};
            // Zero units per inch would divide by zero in draw_page, so 1440 is used instead.
            doc->units_per_inch_ = inch > 0 ? inch : 1440;
            doc->has_box_ = right != left && bottom != top;
            offset = 22;
        }
        // SetMetaFileBitsEx expects the standard metafile header first, so the 22 placeable bytes
        // are cut off.
        std::vector<uint8_t> bits(bytes.begin() + static_cast<ptrdiff_t>(offset), bytes.end());
        if (!doc->has_box_ && !find_window(bits, doc->box_)) {
            error = "the metafile sets no window extent and has no placeable header: its size is unknown";
            return nullptr;
        }
        doc->has_box_ = true;
        doc->metafile_ = SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data());
        if (!doc->metafile_) {
            error = "not a valid Windows metafile (error " + std::to_string(GetLastError()) + ")";
            return nullptr;
        }
        return doc;
    }

    ~MetafileDocument() override
    {
        if (metafile_)
            DeleteMetaFile(metafile_);
    }

    int page_count(HDC, const PageGeometry&) override { return 1; }

    bool draw_page(HDC hdc, const PageGeometry& page, int number, std::string& error) override
    {
        if (number != 1) {
            error = "no page " + std::to_string(number);
            return false;
        }
        double w = std::abs(box_.right - box_.left), h = std::abs(box_.bottom - box_.top);
        RECT area{0, 0, page.width, page.height};
        RECT target = fit(area, w, h);
        if (units_per_inch_ > 0) {
            // A placeable metafile keeps its size when it fits the page.
            double dw = w * page.dpi_x / units_per_inch_, dh = h * page.dpi_y / units_per_inch_;
            if (dw <= page.width && dh <= page.height) {
                int x = static_cast<int>((page.width - dw) / 2), y = static_cast<int>((page.height - dh) / 2);
                target = RECT{x, y, x + static_cast<int>(dw), y + static_cast<int>(dh)};
            }
        }
        // The mapping set here, and whatever the played records change, is undone by RestoreDC.
        int saved = SaveDC(hdc);
        // The mode comes first, since the extents are ignored in the fixed-scale modes. The window
        // extents keep their sign, so a box with bottom above top is still drawn the right way up.
        SetMapMode(hdc, MM_ANISOTROPIC);
        SetWindowOrgEx(hdc, box_.left, box_.top, nullptr);
        SetWindowExtEx(hdc, box_.right - box_.left, box_.bottom - box_.top, nullptr);
        SetViewportOrgEx(hdc, target.left, target.top, nullptr);
        SetViewportExtEx(hdc, target.right - target.left, target.bottom - target.top, nullptr);
        BOOL played = PlayMetaFile(hdc, metafile_);
        // Read before RestoreDC, which could overwrite the error code.
        DWORD code = GetLastError();
        RestoreDC(hdc, saved);
        if (!played) {
            error = "playing the metafile failed (error " + std::to_string(code) + ")";
            return false;
        }
        return true;
    }

private:
    // The window the records set (the last SETWINDOWORG and SETWINDOWEXT).
    static bool find_window(const std::vector<uint8_t>& b, RECT& box)
    {
        if (b.size() < 18)
            return false;
        // The header gives its own size in 16-bit words: 9 means the records start at byte 18.
        size_t at = size_t{u16(b, 2)} * 2;
        bool has_ext = false;
        int org_x = 0, org_y = 0, ext_x = 0, ext_y = 0;
        while (at + 6 <= b.size()) {
            size_t words = u32(b, at);
            uint16_t function = u16(b, at + 4);
            // A record has at least 3 words, its size and function. A size of 0 would keep the
            // loop in place, and one beyond the data would lead to reads outside it. Function 0
            // ends the records.
            if (words < 3 || words > (b.size() - at) / 2 || function == 0)
                break;
            if ((function == META_SETWINDOWEXT || function == META_SETWINDOWORG) && words >= 5) {
                // Parameters are stored last one first, so y comes before x.
                int y = s16(b, at + 6), x = s16(b, at + 8);
                if (function == META_SETWINDOWEXT)
                    ext_x = x, ext_y = y, has_ext = true;
                else
                    org_x = x, org_y = y;
            }
            at += words * 2;
        }
        if (!has_ext || ext_x == 0 || ext_y == 0)
            return false;
        // Extents may be negative: origin y 1000 with extent -1000 gives top 1000 and bottom 0.
        box = RECT{org_x, org_y, org_x + ext_x, org_y + ext_y};
        return true;
    }

    HMETAFILE metafile_ = nullptr;
    RECT box_{};
    bool has_box_ = false;
    int units_per_inch_ = 0;
};

}  // namespace

std::unique_ptr<Document> Document::from_bytes(std::vector<uint8_t> bytes, std::string& error)
{
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        auto result = gdi::bmp::read_bmp_file(bytes);
        if (!result) {
            error = "not a readable BMP file: " + result.error;
            return nullptr;
        }
        return std::make_unique<BitmapDocument>(std::move(*result.dib));
    }
    bool placeable = bytes.size() >= 4 && u32(bytes, 0) == kPlaceableKey;
    // The size test comes first so that the reads stay inside the data.
    bool metafile = bytes.size() >= 18 && (u16(bytes, 0) == 1 || u16(bytes, 0) == 2) && u16(bytes, 2) == 9 &&
                    (u16(bytes, 4) == 0x0100 || u16(bytes, 4) == 0x0300);
    if (placeable || metafile)
        return MetafileDocument::make(std::move(bytes), error);
    // A zero byte is taken as a sign of binary data. This also turns away UTF-16 text with ASCII
    // letters, where "A" is 41 00.
    if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end()) {
        error = "neither text, a BMP image nor a Windows metafile";
        return nullptr;
    }
    return std::make_unique<TextDocument>(decode_text(bytes));
}

std::unique_ptr<Document> Document::from_file(const std::string& host_path, std::string& error)
{
    std::ifstream in(host_path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return nullptr;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return from_bytes(std::move(bytes), error);
}

}  // namespace vnx2::tool
