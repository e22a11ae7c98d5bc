// The benchmark pages, once for every benchmark that draws them: 20 pages of
// running text and of vector drawing on A4 at 600 dpi, drawn through GDI on
// a context whose origin is the sheet's corner, and the same pages as
// PostScript for Ghostscript.
#pragma once

#include <windows.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace bench_pages {

// Makes repeatable page content from a page number and puts it out in two ways, as GDI calls and
// as PostScript. The draw functions take content that the caller has already got from text_lines
// or shapes, while the PostScript functions call those generators themselves for pages 0 up to the
// count given. Positions are held in pixels with y growing downwards, and the PostScript side
// converts them to points with y growing upwards. The draw functions do not clear the sheet, so a
// caller that reuses a bitmap must do that first.
constexpr int kDpi = 600;
constexpr int kWidth = 4960, kHeight = 7016;  // the A4 sheet, from its corner
constexpr int kPages = 20;
constexpr int kLines = 60;
constexpr int kMargin = 472;   // 2 cm
constexpr int kLeading = 100;  // 12 points at 600 dpi
constexpr double kPointsPerPixel = 72.0 / kDpi;

// The seed depends only on the page number and runs on from line to line, so a page is the same on
// every call while its lines differ.
inline std::vector<std::string> text_lines(int page)
{
    static const char* const words[] = {"printer", "engine", "page", "band", "spooler", "driver", "glyph",
                                        "raster", "paper", "tray", "toner", "sheet", "job", "port"};
    std::vector<std::string> lines;
    unsigned seed = 1234u + static_cast<unsigned>(page);
    for (int l = 0; l < kLines; ++l) {
        std::string line;
        while (line.size() < 72) {
            seed = seed * 1103515245u + 12345u;
            // Takes the upper bits because the low bits of such a generator repeat after a short
            // period. The 14 must match the number of words.
            line += words[(seed >> 16) % 14];
            line += ' ';
        }
        // The loop stops at 72 to 79 characters. 79 comes only from 71 plus a seven-letter word
        // and its space, so the cut at 78 takes off no more than that space.
        lines.push_back(line.substr(0, 78));
    }
    return lines;
}

struct Shapes {
    std::vector<std::array<int, 4>> lines;     // x0 y0 x1 y1, widths vary
    std::vector<std::array<int, 8>> curves;    // Bézier control points
    std::vector<std::array<int, 4>> ellipses;  // boxes, filled black, outlined
    std::vector<std::vector<POINT>> stars;     // filled, alternate rule
};

// All shapes draw from one seed in a fixed order, so an added or moved rnd call changes every
// shape after it. The braces of the initializers matter too: they evaluate their items from left
// to right, which function arguments do not promise.
inline Shapes shapes(int page)
{
    Shapes s;
    unsigned seed = 99u + static_cast<unsigned>(page);
    // Gives lo up to hi - 1; hi must be greater than lo, or the remainder is taken by zero or by a
    // huge unsigned value.
    auto rnd = [&](int lo, int hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<int>((seed >> 8) % static_cast<unsigned>(hi - lo));
    };
    for (int i = 0; i < 40; ++i)
        s.lines.push_back({rnd(kMargin, kWidth - kMargin), rnd(kMargin, kHeight - kMargin),
                           rnd(kMargin, kWidth - kMargin), rnd(kMargin, kHeight - kMargin)});
    for (int i = 0; i < 10; ++i)
        s.curves.push_back({rnd(500, 4400), rnd(500, 6500), rnd(500, 4400), rnd(500, 6500), rnd(500, 4400),
                            rnd(500, 6500), rnd(500, 4400), rnd(500, 6500)});
    for (int i = 0; i < 10; ++i) {
        int x = rnd(500, 3800), y = rnd(500, 5800);
        s.ellipses.push_back({x, y, x + rnd(200, 900), y + rnd(200, 900)});
    }
    for (int i = 0; i < 10; ++i) {
        // The ranges keep stars on the sheet: the largest centre and radius reach 3999 + 699 =
        // 4698 across and 6099 + 699 = 6798 down.
        int cx = rnd(900, 4000), cy = rnd(900, 6100), r = rnd(200, 700);
        std::vector<POINT> star;
        for (int k = 0; k < 5; ++k) {
            // Steps of 144 degrees from the top visit every second corner of a pentagon, so the
            // edges cross. With centre (1000, 1000) and r = 200 the first two points are (1000,
            // 800) and (1117, 1161).
            double a = -M_PI / 2 + k * 4 * M_PI / 5;
            star.push_back(POINT{cx + static_cast<LONG>(r * std::cos(a)), cy + static_cast<LONG>(r * std::sin(a))});
        }
        s.stars.push_back(star);
    }
    return s;
}

// One page of each, on a context whose origin is the sheet's corner.
inline void draw_text_page(HDC dc, const std::vector<std::u16string>& lines)
{
    // A negative height asks for the character height without internal leading: 10 points give -83
    // pixels.
    HFONT font = CreateFontW(-MulDiv(10, kDpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                             u"Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    int y = kMargin;
    for (const auto& line : lines) {
        TextOutW(dc, kMargin, y, line.c_str(), static_cast<int>(line.size()));
        y += kLeading;
    }
    // The font must leave the context before it is deleted; GDI does not delete a selected object
    // properly.
    SelectObject(dc, old);
    DeleteObject(font);
}

inline void draw_vector_page(HDC dc, const Shapes& s)
{
    for (size_t i = 0; i < s.lines.size(); ++i) {
        // Widths cycle through 1, 7, 13 and 19 pixels; vector_postscript repeats the formula, so
        // change both together.
        HPEN pen = CreatePen(PS_SOLID, 1 + static_cast<int>(i % 4) * 6, RGB(0, 0, 0));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, s.lines[i][0], s.lines[i][1], nullptr);
        LineTo(dc, s.lines[i][2], s.lines[i][3]);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    // Stays selected to the end, so it outlines the ellipses and stars as well as drawing the
    // curves.
    HPEN wide = CreatePen(PS_SOLID, 12, RGB(0, 0, 0));
    HGDIOBJ old_pen = SelectObject(dc, wide);
    for (const auto& c : s.curves) {
        POINT p[4] = {{c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}};
        PolyBezier(dc, p, 4);
    }
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (const auto& e : s.ellipses)
        Ellipse(dc, e[0], e[1], e[2], e[3]);
    SetPolyFillMode(dc, ALTERNATE);
    for (const auto& star : s.stars)
        Polygon(dc, star.data(), static_cast<int>(star.size()));
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(wide);
}

// The same as PostScript for Ghostscript.
inline std::string ps_text(const std::string& s)
{
    std::string out = "(";
    for (char c : s) {
        // Brackets and backslashes have a meaning inside a PostScript string, so a(b becomes
        // (a\(b).
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

// Flips y on a page 842 points high: pixel row 472 becomes 842 - 56.64 = 785.36.
inline double ps_y(int y) { return 842.0 - y * kPointsPerPixel; }

inline std::string text_postscript(int pages)
{
    std::ostringstream ps;
    ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Courier findfont 10 scalefont setfont\n";
    for (int p = 0; p < pages; ++p) {
        int y = kMargin;
        for (const auto& line : text_lines(p)) {
            // TextOutW places the top of the text by default but show places the baseline, hence
            // the 8 points further down.
            ps << kMargin * kPointsPerPixel << ' ' << ps_y(y) - 8 << " moveto " << ps_text(line) << " show\n";
            y += kLeading;
        }
        ps << "showpage\n";
    }
    return ps.str();
}

inline std::string vector_postscript(int pages)
{
    std::ostringstream ps;
    ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
    for (int p = 0; p < pages; ++p) {
        Shapes s = shapes(p);
        // Moves the origin to the top left corner and turns y downwards, so that the pixel
        // coordinates, and line widths too, can be written unchanged: row 7016 lands at 842 -
        // 841.92 = 0.08 points.
        ps << "gsave 0 842 translate " << kPointsPerPixel << ' ' << -kPointsPerPixel << " scale 0 setgray\n";
        for (size_t i = 0; i < s.lines.size(); ++i)
            ps << 1 + static_cast<int>(i % 4) * 6 << " setlinewidth " << s.lines[i][0] << ' ' << s.lines[i][1]
               << " moveto " << s.lines[i][2] << ' ' << s.lines[i][3] << " lineto stroke\n";
        ps << "12 setlinewidth\n";
        for (const auto& c : s.curves)
            ps << c[0] << ' ' << c[1] << " moveto " << c[2] << ' ' << c[3] << ' ' << c[4] << ' ' << c[5] << ' '
               << c[6] << ' ' << c[7] << " curveto stroke\n";
        for (const auto& e : s.ellipses) {
            double cx = (e[0] + e[2]) / 2.0, cy = (e[1] + e[3]) / 2.0, rx = (e[2] - e[0]) / 2.0,
                   ry = (e[3] - e[1]) / 2.0;
            ps << "gsave " << cx << ' ' << cy << " translate " << rx << ' ' << ry
               << " scale 0 0 1 0 360 arc closepath grestore gsave fill grestore 1 setlinewidth stroke 12 "
                  "setlinewidth\n";
        }
        for (const auto& star : s.stars) {
            ps << star[0].x << ' ' << star[0].y << " moveto";
            for (size_t k = 1; k < star.size(); ++k)
                ps << ' ' << star[k].x << ' ' << star[k].y << " lineto";
            // closepath adds the fifth edge, and eofill is the even-odd rule that ALTERNATE
            // selects in GDI.
            ps << " closepath eofill\n";
        }
        ps << "grestore showpage\n";
    }
    return ps.str();
}

}  // namespace bench_pages
