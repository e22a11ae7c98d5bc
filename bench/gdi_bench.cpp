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

#include "bench_pages.h"

extern char** environ;

namespace {

using namespace bench_pages;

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
    for (const auto& lines : pages) {
        PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
        draw_text_page(dc, lines);
    }
}

void gdi_vector_pages(HDC dc, const std::vector<Shapes>& pages)
{
    for (const auto& s : pages) {
        PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
        draw_vector_page(dc, s);
    }
}

// ---- Ghostscript's side -----------------------------------------------------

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
    run(state, text_postscript(kPages), [&](HDC dc) { gdi_text_pages(dc, pages); });
}

void BM_VectorPages(benchmark::State& state)
{
    std::vector<Shapes> pages;
    for (int p = 0; p < kPages; ++p)
        pages.push_back(shapes(p));
    run(state, vector_postscript(kPages), [&](HDC dc) { gdi_vector_pages(dc, pages); });
}

BENCHMARK(BM_TextPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VectorPages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
