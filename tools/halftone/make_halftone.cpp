// Writes the package's halftone data file: ordered-dither patterns and
// matrices for set 1, clustered-dot ones for set 2, the six hatches in both.
//   vnx2_make_halftone OUTPUT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "halftone_format.h"

namespace {

using Matrix = std::vector<int>;  // n * n thresholds, row by row

// The ordered-dither (recursive) matrix of side n, values 0 .. n*n-1.
Matrix Bayer(int n)
{
    // The side must be a power of two, so that each halving is exact and y / h and x / h stay 0 or
    // 1 as indexes into offset.
    if (n == 1) return {0};
    int h = n / 2;
    // Each quadrant repeats the half-size matrix times 4 plus its own offset, so neighbouring
    // thresholds land far apart. For n = 4 the half is 0 2 / 3 1, and the first row becomes 0 8 2
    // 10.
    Matrix half = Bayer(h), out(static_cast<size_t>(n * n));
    const int offset[2][2] = {{0, 2}, {3, 1}};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            out[static_cast<size_t>(y * n + x)] = 4 * half[static_cast<size_t>((y % h) * h + x % h)] + offset[y / h][x / h];
    return out;
}

// The order in which a round dot in a cell of side c grows from its centre.
Matrix DotOrder(int c)
{
    std::vector<int> cells(static_cast<size_t>(c * c));
    std::iota(cells.begin(), cells.end(), 0);
    double mid = (c - 1) / 2.0;
    auto distance = [&](int i) {
        double dx = i % c - mid, dy = i / c - mid;
        return dx * dx + dy * dy;
    };
    // Cells at equal distance keep their row order because the sort is stable, so the output does
    // not depend on the library. For c = 4 the middle cells 5, 6, 9 and 10 come first and the
    // corners last.
    std::stable_sort(cells.begin(), cells.end(), [&](int a, int b) { return distance(a) < distance(b); });
    Matrix rank(static_cast<size_t>(c * c));
    // Turns the sorted list round: cells[r] is the cell that fills r-th, while rank gives for a
    // cell its place in that order.
    for (int r = 0; r < c * c; ++r) rank[static_cast<size_t>(cells[static_cast<size_t>(r)])] = r;
    return rank;
}

// Clustered dots: cells of side c tiling a square of side n, the cells
// taking turns in ordered-dither order, values 0 .. n*n-1.
Matrix Clustered(int n, int c)
{
    // n must be a multiple of c, and k a power of two for Bayer. Scaling the dot's rank by k * k
    // makes room for the turn, so each dot gains one cell before a second is added to any. With n
    // = 32 and c = 8, k is 4 and the largest value is 63 * 16 + 15 = 1023.
    int k = n / c;
    Matrix dot = DotOrder(c), turn = Bayer(k), out(static_cast<size_t>(n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            out[static_cast<size_t>(y * n + x)] =
                dot[static_cast<size_t>((y % c) * c + x % c)] * k * k + turn[static_cast<size_t>((y / c) * k + x / c)];
    return out;
}

void SetBit(HalftoneRecord& r, int x, int y)
{
    // A row of 32 dots takes 4 bytes, leftmost dot in the top bit: x = 10, y = 1 sets 0x20 in byte
    // 5.
    r.Pattern[y * 4 + x / 8] = static_cast<uint8_t>(r.Pattern[y * 4 + x / 8] | (0x80 >> (x % 8)));
}

HalftoneRecord Hatch(uint16_t index, int style, int period, int weight)
{
    HalftoneRecord r{};
    r.Index = index;
    r.Kind = HALFTONE_RECORD_HATCH;
    r.Value = static_cast<uint16_t>(style);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            bool horizontal = y % period < weight, vertical = x % period < weight;
            // x - y goes down to -31, and % of a negative number is negative in C++, which would
            // pass the < weight test. 64 is a multiple of both periods in use, 8 and 16, so adding
            // it does not shift the lines.
            bool fdiag = (x - y + 64) % period < weight, bdiag = (x + y) % period < weight;
            bool on = false;
            switch (style) {
            case 0: on = horizontal; break;
            case 1: on = vertical; break;
            case 2: on = fdiag; break;
            case 3: on = bdiag; break;
            case 4: on = horizontal || vertical; break;
            case 5: on = fdiag || bdiag; break;
            }
            if (on) SetBit(r, x, y);
        }
    return r;
}

HalftoneRecord Gray(uint16_t index, int darkness, int levels, const Matrix& threshold)
{
    HalftoneRecord r{};
    r.Index = index;
    r.Kind = HALFTONE_RECORD_GRAY;
    r.Value = static_cast<uint16_t>(darkness);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (threshold[static_cast<size_t>(y * 32 + x)] * levels < darkness * 1024) SetBit(r, x, y);
    return r;
}

// Record 0 unused, 1..6 the hatches, then darkness 0 (white) to `levels` (black).
std::vector<uint8_t> PatternSet(uint32_t set, const Matrix& threshold)
{
    // Odd sets are the fine ones, with 256 levels and hatches of double period and weight; even
    // sets have 64 levels.
    bool fine = set & 1;
    int levels = fine ? 256 : 64;
    std::vector<HalftoneRecord> records;
    // The blank record keeps each record's Index equal to its position, so the grays start at 7. A
    // set has 1 + 6 + 65 = 72 records, a fine one 1 + 6 + 257 = 264.
    records.push_back(HalftoneRecord{});
    for (int h = 0; h < 6; ++h) records.push_back(Hatch(static_cast<uint16_t>(h + 1), h, fine ? 16 : 8, fine ? 2 : 1));
    for (int d = 0; d <= levels; ++d) records.push_back(Gray(static_cast<uint16_t>(records.size()), d, levels, threshold));
    std::vector<uint8_t> bytes(records.size() * sizeof(HalftoneRecord));
    // Records go out as they lie in memory, so the struct's layout is the file's layout.
    std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

std::vector<uint8_t> MatrixBlock(const Matrix& m, int add) {
    std::vector<uint8_t> out;
    // The sum has to fit a byte: 16 x 16 matrices reach 255 with add 0, 8 x 8 ones 63 + 1 = 64.
    for (int v : m) out.push_back(static_cast<uint8_t>(v + add));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vnx2_make_halftone OUTPUT\n");
        return 2;
    }
    Matrix ordered = Bayer(32);
    // The cell's area matches the gray levels of its set: 8 * 8 = 64 and 16 * 16 = 256, so each
    // level adds one dot to each cell.
    Matrix clustered300 = Clustered(32, 8), clustered600 = Clustered(32, 16);
    std::vector<std::vector<uint8_t>> sets = {PatternSet(0, ordered), PatternSet(1, ordered),
                                              PatternSet(2, clustered300), PatternSet(3, clustered600)};
    for (uint32_t k = 0; k < sets.size(); ++k)
        if (sets[k].size() != HalftoneRecordsOfSet(k) * HALFTONE_RECORD_BYTES) {
            std::fprintf(stderr, "vnx2_make_halftone: set %u has the wrong size\n", k);
            return 1;
        }
    // 16 x 16 matrices 0..255; 8 x 8 matrices 1..64, as the driver scales them.
    std::vector<std::vector<uint8_t>> blocks = {MatrixBlock(Bayer(16), 0), MatrixBlock(Bayer(8), 1),
                                                MatrixBlock(Clustered(16, 8), 0), MatrixBlock(Clustered(8, 4), 1)};
    std::vector<uint8_t> file = WriteHalftoneFile(sets, blocks);
    // The finished bytes are checked set by set while still in memory, so a bad file is never
    // written over a good one.
    for (uint32_t k = 0; k < sets.size(); ++k)
        if (HalftoneFileError e = CheckHalftoneFile(file.data(), file.size(), k, nullptr); e != HalftoneFileError::None) {
            std::fprintf(stderr, "vnx2_make_halftone: set %u: %s\n", k, HalftoneFileErrorText(e));
            return 1;
        }
    std::FILE* out = std::fopen(argv[1], "wb");
    // fclose belongs to the test because buffered bytes may reach the disk only then, and a full
    // disk would show up there.
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "vnx2_make_halftone: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
