// Band code on the printable raster of a 600-dpi A4 sheet (592 bytes by
// 6862 rows): encoding in the driver's bands of 104 rows and decoding the
// whole sheet, for a white sheet, a page of text and random noise. Each is
// timed against memcpy of the same raster in the same run; the counter
// x_memcpy is the ratio (aims: text at most 3, noise at most 15).
#include <benchmark/benchmark.h>

#include "band_code.h"

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Builds a white, text or noise raster, encodes it once, then times encoding or decoding it beside
// a plain memcpy. For the text page SetText draws MakeGlyph's letters into the raster; EncodePage
// walks a raster band by band while Keep appends the code to a Sink. Run ties these together: the
// code from its first EncodePage call is what the decoder is fed and what code_bytes reports. The
// seed is fixed, so the encode and decode benchmarks of a page work on the same raster.
constexpr uint32_t kBytesPerLine = 592;
constexpr uint32_t kRows = 6862;
// 6862 is no multiple of 104: 65 full bands cover 6760 rows and the 66th holds the remaining 102.
constexpr uint32_t kBandRows = 104;

enum Page { WHITE, TEXT, NOISE };

// Text set in 10 point on 12 at 600 dpi: a line box of 100 rows with the
// baseline at row 66, x-height 40, ascenders 58, descenders 18, stems 7
// dots. Glyph edges are curved and diagonal so that rows within a text
// line mostly differ from the row above, as they do in real print.
constexpr int kLineBox = 100, kBaseline = 66, kXHeight = 40, kAscent = 58, kDescent = 18, kStem = 7;
constexpr int kGlyphKinds = 16;

// Ink holds one byte per dot, row by row: dot (x, y) is Ink[y * Width + x].
struct Glyph {
    int Width;                 // dots, side bearings included
    std::vector<uint8_t> Ink;  // Width by kLineBox, 1 = black
};

// Tests the centre of each dot against a few strokes. The lambdas capture px and py by reference,
// so setting those two moves every stroke test to the next dot; the switch then joins strokes with
// || and cuts gaps with &&.
Glyph MakeGlyph(int kind)
{
    static const int widths[kGlyphKinds] = {14, 14, 42, 42, 42, 40, 62, 40, 40, 40, 36, 26, 52, 58, 30, 36};
    const double w = widths[kind];
    const double xTop = kBaseline - kXHeight, aTop = kBaseline - kAscent, dBottom = kBaseline + kDescent;
    const double cy = xTop + kXHeight / 2.0, rx = w / 2, ry = kXHeight / 2.0;
    double px = 0, py = 0;
    // Dot centres lie at halves, so the half-open limits make a stem exactly 7 dots wide: from x =
    // 3 it takes px 3.5 to 9.5.
    auto stem = [&](double x, double top, double bottom) { return px >= x && px < x + kStem && py >= top && py < bottom; };
    auto bar = [&](double top, double bottom) { return py >= top && py < bottom && px > 1 && px < w - 1; };
    // Inside the outer ellipse and outside an inner one, which is 7 dots smaller at the sides but
    // only 3.85 at top and bottom, so the stroke thins there.
    auto ring = [&](double cx, double ccy, double ex, double ey) {
        double ix = ex - kStem, iy = ey - kStem * 0.55;
        double dx = px - cx, dy = py - ccy;
        return dx * dx / (ex * ex) + dy * dy / (ey * ey) <= 1.0 && dx * dx / (ix * ix) + dy * dy / (iy * iy) > 1.0;
    };
    // t is where the point projects onto the segment, 0 at its start and 1 at its end; (ex, ey)
    // leads from the point to that spot. Ink is whatever lies within 3.5 dots, with the ends cut
    // square. The two ends must differ, or the division is by zero.
    auto diag = [&](double x0, double y0, double x1, double y1) {
        double dx = x1 - x0, dy = y1 - y0, t = ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy);
        double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
        return t >= 0 && t <= 1 && ex * ex + ey * ey <= kStem * kStem / 4.0;
    };
    // Adds 4 bearing dots on each side; px is shifted by 4 to match, so strokes count from 0 to w.
    Glyph g{widths[kind] + 8, {}};
    g.Ink.assign(static_cast<size_t>(g.Width) * kLineBox, 0);
    for (int y = 0; y < kLineBox; ++y) {
        for (int x = 0; x < g.Width; ++x) {
            px = x - 4 + 0.5;
            py = y + 0.5;
            bool o = ring(rx, cy, rx, ry);
            bool ink = false;
            switch (kind) {
            case 0: ink = stem(3, aTop, kBaseline); break;
            case 1: ink = stem(3, xTop, kBaseline) || stem(3, aTop + 4, aTop + 11); break;
            case 2: ink = o; break;
            case 3: ink = o || stem(w - kStem, aTop, kBaseline); break;
            case 4: ink = o || stem(0, xTop, dBottom); break;
            case 5: ink = stem(0, xTop, kBaseline) || stem(w - kStem, cy, kBaseline) || (py < cy && o); break;
            case 6:
                ink = stem(0, xTop, kBaseline) || stem(w / 2 - kStem / 2.0, cy, kBaseline) ||
                      stem(w - kStem, cy, kBaseline) ||
                      (py < cy && (ring(w / 4, cy, w / 4, ry) || ring(3 * w / 4, cy, w / 4, ry)));
                break;
            case 7: ink = diag(3, xTop, w / 2, kBaseline - 3) || diag(w - 3, xTop, w / 2, kBaseline - 3); break;
            case 8: ink = diag(3, xTop, w - 3, kBaseline - 3) || diag(w - 3, xTop, 3, kBaseline - 3); break;
            // Rows 48 to 57 of the ring are cut right of the centre, just under the crossbar in
            // rows 44 to 47.
            case 9: ink = (o && !(py > cy + 2 && py < cy + 12 && px > rx)) || bar(cy - 2, cy + 2); break;
            case 10: ink = o && !(px > rx + 4 && py > cy - 8 && py < cy + 8); break;
            case 11: ink = stem(w / 2 - 3, aTop + 10, kBaseline) || bar(xTop, xTop + 4); break;
            case 12: ink = stem(0, aTop, kBaseline) || stem(w - kStem, aTop, kBaseline) || bar(cy - 2, cy + 3); break;
            case 13: ink = ring(w / 2, (aTop + kBaseline) / 2, w / 2, kAscent / 2.0); break;
            case 14: ink = stem(w / 2 - 3, aTop, dBottom - 6) || diag(w / 2, dBottom - 6, 2, dBottom - 2); break;
            default:
                ink = diag(3, xTop + 2, w - 3, kBaseline - 2) || bar(xTop, xTop + 4) || bar(kBaseline - 4, kBaseline);
                break;
            }
            g.Ink[static_cast<size_t>(y) * g.Width + x] = ink;
        }
    }
    return g;
}

// A page of running text, about 7% ink: one-inch margins at top and bottom
// and 0.8 inch at the sides, words of 2 to 8 letters at any dot position,
// paragraphs of nine lines with an indent, a short last line and a gap.
void SetText(std::vector<uint8_t>& r, std::mt19937& rng)
{
    std::vector<Glyph> font;
    for (int k = 0; k < kGlyphKinds; ++k)
        font.push_back(MakeGlyph(k));
    static const int frequency[kGlyphKinds] = {8, 10, 8, 6, 4, 10, 3, 3, 1, 12, 5, 9, 1, 1, 1, 1};
    std::discrete_distribution<int> letter(std::begin(frequency), std::end(frequency));
    const int left = 480, right = static_cast<int>(kBytesPerLine) * 8 - 480;
    const int bottom = static_cast<int>(kRows) - 600;
    int lineInParagraph = 0;
    for (int top = 600; top + kLineBox <= bottom; top += kLineBox) {
        bool last = ++lineInParagraph == 9;
        // A last line ends anywhere from dot 480 to 4255; if its first word does not fit, it stays
        // empty.
        int end = last ? left + static_cast<int>(rng() % static_cast<uint32_t>(right - left)) : right;
        int x = lineInParagraph == 1 ? left + 200 : left;
        for (;;) {
            // The whole word is drawn by lot before any of it is placed, because its width decides
            // whether it fits. A word that does not fit ends the line and is dropped, not carried
            // over.
            std::vector<int> word(2 + rng() % 7);
            int width = 0;
            for (int& k : word) {
                k = letter(rng);
                width += font[static_cast<size_t>(k)].Width;
            }
            if (x + width > end)
                break;
            for (int k : word) {
                const Glyph& g = font[static_cast<size_t>(k)];
                for (int y = 0; y < kLineBox; ++y) {
                    uint8_t* row = &r[static_cast<size_t>(top + y) * kBytesPerLine];
                    // Glyphs start at any dot and can share a byte with their neighbour, so bits
                    // are ORed in, leftmost dot highest: dot 483 is byte 60, mask 0x80 >> 3 =
                    // 0x10.
                    for (int gx = 0; gx < g.Width; ++gx)
                        if (g.Ink[static_cast<size_t>(y * g.Width + gx)])
                            row[(x + gx) / 8] |= static_cast<uint8_t>(0x80 >> ((x + gx) % 8));
                }
                x += g.Width;
            }
            x += 28;
        }
        if (last) {
            lineInParagraph = 0;
            // The loop's own step adds 100 more, so the next paragraph starts 150 rows below this
            // line's top.
            top += kLineBox / 2;
        }
    }
}

std::vector<uint8_t> MakePage(Page page)
{
    std::vector<uint8_t> r(static_cast<size_t>(kBytesPerLine) * kRows, 0);
    std::mt19937 rng(4170);
    if (page == NOISE) {
        for (auto& b : r)
            b = static_cast<uint8_t>(rng());
    } else if (page == TEXT) {
        SetText(r, rng);
    }
    return r;
}

struct Sink {
    std::vector<uint8_t> code;
    size_t length = 0;
};

// Appends at length without growing the vector, so code must already have room for the whole page;
// Run sets aside twice the raster.
bool Keep(void* context, const uint8_t* bytes, uint32_t n)
{
    auto* s = static_cast<Sink*>(context);
    std::memcpy(s->code.data() + s->length, bytes, n);
    s->length += n;
    return true;
}

// Starts again at length 0, so each call overwrites the code of the one before.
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

// Finds the row's place as index times n, so n must be the full row length: with 592, row 2 goes
// to byte 1184.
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
    // Done before the timed loop, so that decoding has its input without the encoder being timed.
    size_t codeLength = EncodePage(raster, buffer.data(), sink);
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::memcpy(copy.data(), raster.data(), raster.size());
        // Keeps the compiler from dropping a copy that nothing reads.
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
        // Reports only the codec's share; the memcpy counts just towards the baseline.
        state.SetIterationTime(Seconds(t1, t2));
    }
    state.counters["x_memcpy"] = baseline > 0 ? ours / baseline : 0;
    state.counters["code_bytes"] = static_cast<double>(codeLength);
    // Counts raster bytes, not code bytes, in both directions, so the throughputs can be compared
    // across pages.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raster.size()));
}

void BM_EncodeWhite(benchmark::State& s) { Run(s, WHITE, false); }
void BM_EncodeText(benchmark::State& s) { Run(s, TEXT, false); }
void BM_EncodeNoise(benchmark::State& s) { Run(s, NOISE, false); }
void BM_DecodeWhite(benchmark::State& s) { Run(s, WHITE, true); }
void BM_DecodeText(benchmark::State& s) { Run(s, TEXT, true); }
void BM_DecodeNoise(benchmark::State& s) { Run(s, NOISE, true); }

// UseManualTime makes the library use the times Run sets; without it the memcpy in the loop would
// count too.
BENCHMARK(BM_EncodeWhite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeNoise)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWhite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNoise)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
