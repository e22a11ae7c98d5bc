// Turning a 600-dpi A4 landscape page stored wider than long (848 bytes by
// 4723 rows): decode, turn by 90 degrees, encode, as the engine manager
// does before sending it. Timed against memcpy of the same raster in the
// same run; the counter x_memcpy is the ratio (aim: at most 4).
#include <benchmark/benchmark.h>

#include "pages_fixture.h"

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr DWORD kBytesPerLine = 848;  // 6776 printable dots across
constexpr DWORD kLines = 4723;

enum Content { WHITE, TEXT, NOISE };

// Text-like ink: lines of 100 rows, letters of stems, bowls and diagonals
// at any dot position, about 7% black.
void SetText(std::vector<BYTE>& r, std::mt19937& rng)
{
    auto dot = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < static_cast<int>(kBytesPerLine * 8) && y < static_cast<int>(kLines))
            r[static_cast<size_t>(y) * kBytesPerLine + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    };
    for (int top = 400; top + 100 < static_cast<int>(kLines) - 400; top += 100) {
        int x = 400;
        while (x < static_cast<int>(kBytesPerLine * 8) - 500) {
            int letters = 2 + rng() % 7;
            for (int l = 0; l < letters; ++l) {
                int w = 30 + rng() % 30, kind = rng() % 4, base = top + 66;
                for (int y = base - 58; y < base + 18; ++y) {
                    for (int dx = 0; dx < w; ++dx) {
                        bool ink = false;
                        double cx = dx - w / 2.0, cy = y - (base - 20);
                        double e = cx * cx / (w * w / 4.0) + cy * cy / 400.0;
                        switch (kind) {
                        case 0: ink = dx < 7 && y >= base - 58 && y < base; break;
                        case 1: ink = e <= 1.0 && e > 0.55; break;
                        case 2: ink = y >= base - 40 && y < base && std::abs(dx - (y - base + 40) * w / 40) < 4; break;
                        default: ink = (e <= 1.0 && e > 0.55) || (dx >= w - 7 && y >= base - 58 && y < base); break;
                        }
                        if (ink)
                            dot(x + dx, y);
                    }
                }
                x += w + 4;
            }
            x += 28;
        }
    }
}

std::vector<BYTE> MakeRaster(Content content)
{
    std::vector<BYTE> r(static_cast<size_t>(kBytesPerLine) * kLines, 0);
    std::mt19937 rng(4170);
    if (content == NOISE)
        for (auto& b : r)
            b = static_cast<BYTE>(rng());
    else if (content == TEXT)
        SetText(r, rng);
    return r;
}

// The sheet as the driver's writers give it, in portrait terms for now so
// that the parser leaves it alone; the paper fields are swapped before
// each turn.
std::vector<BYTE> WriteSheet(const std::vector<BYTE>& raster)
{
    pages_test::SheetLayout layout;
    layout.BytesPerLine = kBytesPerLine;
    layout.Lines = kLines;
    layout.Raster = &raster;
    return pages_test::WriteSheet(layout).Bytes;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void Run(benchmark::State& state, Content content)
{
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    PageEngine engine = {};
    InitPageEngine(&engine);
    engine.Lock = &lock;
    engine.Model = FindModelRow(u"Orvel QUILLON JVQ-4170");

    const std::vector<BYTE> raster = MakeRaster(content);
    const std::vector<BYTE> sheet = WriteSheet(raster);
    std::vector<BYTE> copy(raster.size());
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, sheet.size(), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        std::memcpy(base, sheet.data(), sheet.size());
        PageObject* page = CreatePageObject(base, 1);
        if (!ParsePage(&engine, page, static_cast<DWORD>(sheet.size()))) {
            state.SkipWithError("the sheet does not parse");
            break;
        }
        // Stored wider than long: the turn the parser would do.
        std::swap(page->PageSetup[34], page->PageSetup[36]);
        std::swap(page->PageSetup[35], page->PageSetup[37]);

        auto t0 = Clock::now();
        std::memcpy(copy.data(), raster.data(), raster.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        BOOL ok = RotatePage(&engine, page);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        if (!ok) {
            state.SkipWithError("the turn failed");
            break;
        }
        state.counters["code_bytes"] = page->BandBytes;
        FreePageObject(&engine, page, TRUE);
        baseline += Seconds(t0, t1);
        ours += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    state.counters["x_memcpy"] = baseline > 0 ? ours / baseline : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raster.size()));
    DeleteCriticalSection(&lock);
}

void BM_TurnWhite(benchmark::State& s) { Run(s, WHITE); }
void BM_TurnText(benchmark::State& s) { Run(s, TEXT); }
void BM_TurnNoise(benchmark::State& s) { Run(s, NOISE); }

BENCHMARK(BM_TurnWhite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnNoise)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
