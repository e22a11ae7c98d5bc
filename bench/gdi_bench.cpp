// GDI drawing into a 600-dpi A4 1-bpp memory bitmap (4960 x 7016): 20 pages
// of text (60 lines of 10-point text each) and 20 pages of a vector drawing
// (lines, curves, fills), against Ghostscript rendering the same content,
// written here as PostScript, to a 600-dpi 1-bit raster in the same run.
// Counters: our seconds and Ghostscript's CPU seconds for the 20 pages, and
// their ratio (the aim is at most 1).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kDpi = 600;
constexpr int kWidth = 4960, kHeight = 7016;
constexpr int kPages = 20;
constexpr int kLines = 60;
constexpr int kMargin = 472;        // 2 cm
constexpr int kLeading = 100;       // 12 points at 600 dpi
constexpr double kPointsPerPixel = 72.0 / kDpi;

// The content, once, for both renderers.
std::vector<std::string> text_lines(int page)
{
    static const char* const words[] = {"printer", "engine", "page", "band", "spooler", "driver", "glyph",
                                        "raster", "paper", "tray", "toner", "sheet", "job", "port"};
    std::vector<std::string> lines;
    unsigned seed = 1234u + static_cast<unsigned>(page);
    for (int l = 0; l < kLines; ++l) {
        std::string line;
        while (line.size() < 72) {
            seed = seed * 1103515245u + 12345u;
            line += words[(seed >> 16) % 14];
            line += ' ';
        }
        lines.push_back(line.substr(0, 78));
    }
    return lines;
}

struct Shapes {
    std::vector<std::array<int, 4>> lines;       // x0 y0 x1 y1, widths vary
    std::vector<std::array<int, 8>> curves;      // Bézier control points
    std::vector<std::array<int, 4>> ellipses;    // boxes, filled black, outlined
    std::vector<std::vector<POINT>> stars;       // filled, alternate rule
};

Shapes shapes(int page)
{
    Shapes s;
    unsigned seed = 99u + static_cast<unsigned>(page);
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
        int cx = rnd(900, 4000), cy = rnd(900, 6100), r = rnd(200, 700);
        std::vector<POINT> star;
        for (int k = 0; k < 5; ++k) {
            double a = -M_PI / 2 + k * 4 * M_PI / 5;
            star.push_back(POINT{cx + static_cast<LONG>(r * std::cos(a)), cy + static_cast<LONG>(r * std::sin(a))});
        }
        s.stars.push_back(star);
    }
    return s;
}

// ---- Our side: GDI into a memory bitmap ----------------------------------

class Page {
public:
    Page()
    {
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD c[2];
        } info{};
        info.h.biSize = sizeof info.h;
        info.h.biWidth = kWidth;
        info.h.biHeight = -kHeight;
        info.h.biPlanes = 1;
        info.h.biBitCount = 1;
        info.c[1] = RGBQUAD{255, 255, 255, 0};
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap_)
            old_ = SelectObject(dc_, bitmap_);
    }
    ~Page()
    {
        if (old_)
            SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    bool ok() const { return dc_ && bitmap_; }
    HDC dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

void gdi_text_pages(HDC dc, const std::vector<std::vector<std::u16string>>& pages)
{
    HFONT font = CreateFontW(-MulDiv(10, kDpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                             u"Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (const auto& lines : pages) {
        PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
        int y = kMargin;
        for (const auto& line : lines) {
            TextOutW(dc, kMargin, y, line.c_str(), static_cast<int>(line.size()));
            y += kLeading;
        }
    }
    SelectObject(dc, old);
    DeleteObject(font);
}

void gdi_vector_pages(HDC dc, const std::vector<Shapes>& pages)
{
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    for (const auto& s : pages) {
        PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
        for (size_t i = 0; i < s.lines.size(); ++i) {
            HPEN pen = CreatePen(PS_SOLID, 1 + static_cast<int>(i % 4) * 6, RGB(0, 0, 0));
            HGDIOBJ old = SelectObject(dc, pen);
            MoveToEx(dc, s.lines[i][0], s.lines[i][1], nullptr);
            LineTo(dc, s.lines[i][2], s.lines[i][3]);
            SelectObject(dc, old);
            DeleteObject(pen);
        }
        HPEN wide = CreatePen(PS_SOLID, 12, RGB(0, 0, 0));
        HGDIOBJ old_pen = SelectObject(dc, wide);
        for (const auto& c : s.curves) {
            POINT p[4] = {{c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}};
            PolyBezier(dc, p, 4);
        }
        HGDIOBJ old_brush = SelectObject(dc, black);
        for (const auto& e : s.ellipses)
            Ellipse(dc, e[0], e[1], e[2], e[3]);
        SetPolyFillMode(dc, ALTERNATE);
        for (const auto& star : s.stars)
            Polygon(dc, star.data(), static_cast<int>(star.size()));
        SelectObject(dc, old_brush);
        SelectObject(dc, old_pen);
        DeleteObject(wide);
    }
}

// ---- Ghostscript's side -----------------------------------------------------

std::string ps_text(const std::string& s)
{
    std::string out = "(";
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

double ps_y(int y) { return 842.0 - y * kPointsPerPixel; }

std::string text_postscript()
{
    std::ostringstream ps;
    ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Courier findfont 10 scalefont setfont\n";
    for (int p = 0; p < kPages; ++p) {
        int y = kMargin;
        for (const auto& line : text_lines(p)) {
            // TextOut places the cell's top; PostScript the baseline, about 8 points lower.
            ps << kMargin * kPointsPerPixel << ' ' << ps_y(y) - 8 << " moveto " << ps_text(line) << " show\n";
            y += kLeading;
        }
        ps << "showpage\n";
    }
    return ps.str();
}

std::string vector_postscript()
{
    std::ostringstream ps;
    ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
    for (int p = 0; p < kPages; ++p) {
        Shapes s = shapes(p);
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
            ps << " closepath eofill\n";
        }
        ps << "grestore showpage\n";
    }
    return ps.str();
}

double children_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ghostscript's CPU time for a PostScript file to a 600-dpi 1-bit raster;
// negative when it cannot run.
double ghostscript_seconds(const std::string& postscript)
{
    char path[] = "/tmp/gdi_bench_XXXXXX.ps";
    int fd = mkstemps(path, 3);
    if (fd < 0)
        return -1;
    ssize_t written = write(fd, postscript.data(), postscript.size());
    close(fd);
    if (written != static_cast<ssize_t>(postscript.size()))
        return -1;
    const char* argv[] = {"gs", "-sDEVICE=pbmraw", "-r600", "-dNOPAUSE", "-dBATCH", "-q",
                          "-sOutputFile=/dev/null", path, nullptr};
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        double before = children_cpu_seconds();
        pid_t pid = 0;
        if (posix_spawn(&pid, "/usr/bin/gs", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            break;
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            break;
        double t = children_cpu_seconds() - before;
        best = best < 0 ? t : std::min(best, t);
    }
    unlink(path);
    return best;
}

template <typename Draw>
void run(benchmark::State& state, const std::string& postscript, Draw draw)
{
    Page page;
    if (!page.ok()) {
        state.SkipWithError("no 600-dpi A4 memory bitmap");
        return;
    }
    double gs = ghostscript_seconds(postscript);
    double total = 0;
    int64_t runs = 0;
    // CPU time on both sides, so that a busy machine does not tilt the ratio.
    auto cpu_seconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    for (auto _ : state) {
        double start = cpu_seconds();
        draw(page.dc());
        total += cpu_seconds() - start;
        ++runs;
    }
    double ours = runs ? total / static_cast<double>(runs) : 0;
    state.counters["gdi_cpu_s"] = ours;
    if (gs > 0) {
        state.counters["gs_cpu_s"] = gs;
        state.counters["ratio"] = ours / gs;
    } else {
        state.SetLabel("ghostscript (/usr/bin/gs) did not run");
    }
}

void BM_TextPages(benchmark::State& state)
{
    std::vector<std::vector<std::u16string>> pages;
    for (int p = 0; p < kPages; ++p) {
        std::vector<std::u16string> lines;
        for (const auto& l : text_lines(p))
            lines.emplace_back(l.begin(), l.end());
        pages.push_back(lines);
    }
    run(state, text_postscript(), [&](HDC dc) { gdi_text_pages(dc, pages); });
}

void BM_VectorPages(benchmark::State& state)
{
    std::vector<Shapes> pages;
    for (int p = 0; p < kPages; ++p)
        pages.push_back(shapes(p));
    run(state, vector_postscript(), [&](HDC dc) { gdi_vector_pages(dc, pages); });
}

BENCHMARK(BM_TextPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VectorPages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
