// Band code on the printable raster of a 600-dpi A4 sheet (592 bytes by
// 6862 rows): encoding in the driver's bands of 104 rows and decoding the
// whole sheet, for a white sheet, a text page and random noise. Each is
// timed against memcpy of the same raster in the same run; the counter
// x_memcpy is the ratio (aims: text at most 3, noise at most 15).
#include <benchmark/benchmark.h>

#include "band_code.h"

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kBytesPerLine = 592;
constexpr uint32_t kRows = 6862;
constexpr uint32_t kBandRows = 104;

enum Page { WHITE, TEXT, NOISE };

std::vector<uint8_t> MakePage(Page page)
{
    std::vector<uint8_t> r(static_cast<size_t>(kBytesPerLine) * kRows, 0);
    std::mt19937 rng(4170);
    if (page == NOISE) {
        for (auto& b : r)
            b = static_cast<uint8_t>(rng());
    } else if (page == TEXT) {
        // 60 lines of 10-point text: glyph cells 5 bytes wide and 70 rows
        // high every 100 rows, strokes that hold for a few rows at a time.
        for (uint32_t line = 0; line < 60; ++line) {
            uint32_t top = 300 + line * 108;
            for (uint32_t cell = 2; cell + 5 < kBytesPerLine - 8; cell += 5) {
                if (rng() % 7 == 0)
                    continue;  // a space
                uint32_t glyph = rng();
                for (uint32_t y = 0; y < 70 && top + y < kRows; ++y) {
                    uint32_t part = (glyph >> ((y / 9) % 8 * 4)) & 0xF;
                    uint8_t* row = &r[static_cast<size_t>(top + y) * kBytesPerLine + cell];
                    row[0] = part & 1 ? 0x0F : 0;
                    row[1] = part & 2 ? 0xF0 : (part & 4 ? 0x3C : 0);
                    row[2] = part & 8 ? 0xFF : 0;
                    row[3] = part & 4 ? 0xC0 : 0;
                }
            }
        }
    }
    return r;
}

struct Sink {
    std::vector<uint8_t> code;
    size_t length = 0;
};

bool Keep(void* context, const uint8_t* bytes, uint32_t n)
{
    auto* s = static_cast<Sink*>(context);
    std::memcpy(s->code.data() + s->length, bytes, n);
    s->length += n;
    return true;
}

size_t EncodePage(const std::vector<uint8_t>& raster, uint8_t* buffer, Sink& sink)
{
    sink.length = 0;
    for (uint32_t first = 0; first < kRows; first += kBandRows) {
        uint32_t n = kRows - first < kBandRows ? kRows - first : kBandRows;
        EncodeBand(raster.data() + static_cast<size_t>(first) * kBytesPerLine, kBytesPerLine, n, buffer,
                   BAND_COMPRESS_BUFFER_SIZE, Keep, &sink);
    }
    return sink.length;
}

bool CopyRow(void* context, uint32_t index, const uint8_t* row, uint32_t n)
{
    std::memcpy(static_cast<uint8_t*>(context) + static_cast<size_t>(index) * n, row, n);
    return true;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void Run(benchmark::State& state, Page page, bool decode)
{
    const std::vector<uint8_t> raster = MakePage(page);
    std::vector<uint8_t> copy(raster.size()), row(kBytesPerLine), buffer(BAND_COMPRESS_BUFFER_SIZE);
    Sink sink;
    sink.code.resize(raster.size() * 2);
    size_t codeLength = EncodePage(raster, buffer.data(), sink);
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::memcpy(copy.data(), raster.data(), raster.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        if (decode) {
            BandDecoder d;
            BandDecoderInit(&d, row.data(), kBytesPerLine, 0, kRows, CopyRow, copy.data());
            BandDecoderFeed(&d, sink.code.data(), codeLength, nullptr);
            if (BandDecoderFinish(&d) != BAND_DECODE_DONE)
                state.SkipWithError("the page does not decode");
        } else {
            benchmark::DoNotOptimize(EncodePage(raster, buffer.data(), sink));
        }
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        baseline += Seconds(t0, t1);
        ours += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    state.counters["x_memcpy"] = baseline > 0 ? ours / baseline : 0;
    state.counters["code_bytes"] = static_cast<double>(codeLength);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raster.size()));
}

void BM_EncodeWhite(benchmark::State& s) { Run(s, WHITE, false); }
void BM_EncodeText(benchmark::State& s) { Run(s, TEXT, false); }
void BM_EncodeNoise(benchmark::State& s) { Run(s, NOISE, false); }
void BM_DecodeWhite(benchmark::State& s) { Run(s, WHITE, true); }
void BM_DecodeText(benchmark::State& s) { Run(s, TEXT, true); }
void BM_DecodeNoise(benchmark::State& s) { Run(s, NOISE, true); }

BENCHMARK(BM_EncodeWhite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeNoise)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWhite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNoise)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
