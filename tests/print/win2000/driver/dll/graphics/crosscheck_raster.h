// Ink planes of a printed sheet and of a memory rendering of the same page,
// and the figures the cross-check compares them by: pixels equal, ink far
// from the other side's ink, and halftoned areas as ink densities over the
// dither cell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace crosscheck {

// One byte a pixel: 1 = ink.
class InkPlane {
public:
    InkPlane() = default;
    InkPlane(int width, int height) : width_(width), height_(height), ink_(static_cast<size_t>(width) * height, 0) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool At(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width_ && y < height_ && ink_[Index(x, y)] != 0;
    }
    void Set(int x, int y, bool ink) { ink_[Index(x, y)] = ink ? 1 : 0; }
    uint8_t* Row(int y) { return ink_.data() + static_cast<size_t>(y) * width_; }
    const uint8_t* Row(int y) const { return ink_.data() + static_cast<size_t>(y) * width_; }

    // Ink within one pixel (the 3 x 3 neighbourhood) of each pixel.
    InkPlane Grown() const
    {
        InkPlane across(width_, height_), out(width_, height_);
        for (int y = 0; y < height_; ++y) {
            const uint8_t* in = Row(y);
            uint8_t* row = across.Row(y);
            for (int x = 0; x < width_; ++x)
                row[x] = in[x] | (x > 0 ? in[x - 1] : 0) | (x + 1 < width_ ? in[x + 1] : 0);
        }
        for (int y = 0; y < height_; ++y) {
            uint8_t* row = out.Row(y);
            const uint8_t* mid = across.Row(y);
            const uint8_t* up = y > 0 ? across.Row(y - 1) : mid;
            const uint8_t* down = y + 1 < height_ ? across.Row(y + 1) : mid;
            for (int x = 0; x < width_; ++x) row[x] = mid[x] | up[x] | down[x];
        }
        return out;
    }

private:
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> ink_;
};

// A page cut into square tiles of the dither cell, aligned to the page's
// origin where ordered dithers align theirs.
struct Tiles {
    int size = 16, columns = 0, rows = 0;
    std::vector<uint8_t> marked;  // a halftoned tile
    std::vector<double> tone;     // the darkness the colours of a tile ask for, 0 to 1
    Tiles(int width, int height, int cell)
        : size(cell), columns((width + cell - 1) / cell), rows((height + cell - 1) / cell),
          marked(static_cast<size_t>(columns) * rows, 0), tone(marked.size(), 0.0)
    {
    }
    size_t Of(int x, int y) const { return static_cast<size_t>(y / size) * columns + x / size; }
    // Darkness of a tile (ink pixels over the pixels inside the page).
    double Density(const InkPlane& plane, size_t tile) const
    {
        int tx = static_cast<int>(tile % columns) * size, ty = static_cast<int>(tile / columns) * size;
        int w = std::min(size, plane.Width() - tx), h = std::min(size, plane.Height() - ty);
        int ink = 0;
        for (int y = ty; y < ty + h; ++y) {
            const uint8_t* row = plane.Row(y);
            for (int x = tx; x < tx + w; ++x) ink += row[x];
        }
        return w > 0 && h > 0 ? static_cast<double>(ink) / (w * h) : 0.0;
    }
    // Marks every tile a marked tile touches, so that the edges of a
    // halftoned area, where its cells are cut, count as halftoned too.
    void Grow()
    {
        std::vector<uint8_t> grown = marked;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                if (!marked[static_cast<size_t>(r) * columns + c]) continue;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        int rr = r + dr, cc = c + dc;
                        if (rr >= 0 && cc >= 0 && rr < rows && cc < columns)
                            grown[static_cast<size_t>(rr) * columns + cc] = 1;
                    }
            }
        marked.swap(grown);
    }
};

// Where the pixels that differ lie: their bounding box and count.
struct Spot {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    size_t count = 0;
    void Add(int x, int y)
    {
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
        ++count;
    }
    std::string Text() const
    {
        if (!count) return "none";
        return std::to_string(count) + " px in (" + std::to_string(left) + ", " + std::to_string(top) + ")-(" +
               std::to_string(right) + ", " + std::to_string(bottom) + ")";
    }
};

// The figures of one page.
struct Comparison {
    // Line art: pixels outside the halftoned tiles.
    size_t pixels = 0, equal = 0, sheetInk = 0, memoryInk = 0;
    // Ink with none of the other side's within a pixel.
    size_t farOnSheet = 0, farInMemory = 0;
    // Of those, ink with none of the other side's within two pixels.
    size_t fartherOnSheet = 0, fartherInMemory = 0;
    // The far pixels gathered by 256 x 256 areas, largest first.
    std::vector<Spot> farSpots;
    // Every pixel that differs, gathered the same way.
    std::vector<Spot> differentSpots;
    // Halftoned tiles: their count and how far their darkness is apart.
    // Halftoned tiles: their count, how far the sheet's darkness is from
    // the tone the colours ask for, and the averages of the sheet, of the
    // colours and of the one-bit memory rendering (which maps solid colours
    // to black or white and halftones images only).
    size_t halftoneTiles = 0, halftoneTilesOff = 0;
    double halftoneMeanDifference = 0, halftoneMaxDifference = 0;
    double halftoneSheetDarkness = 0, halftoneTone = 0, halftoneMemoryDarkness = 0;
    double halftoneMemoryMeanDifference = 0;

    double EqualShare() const { return pixels ? static_cast<double>(equal) / static_cast<double>(pixels) : 1.0; }
};

// Compares a sheet's page with its memory rendering. `halftoned`: the
// tiles whose pixels are judged by darkness alone; `offBy` the darkness
// difference from which a tile counts as off.
inline Comparison Compare(const InkPlane& sheet, const InkPlane& memory, const Tiles& halftoned, double offBy)
{
    Comparison c;
    const InkPlane sheetNear = sheet.Grown(), memoryNear = memory.Grown();
    const InkPlane sheetNear2 = sheetNear.Grown(), memoryNear2 = memoryNear.Grown();
    constexpr int kArea = 256;
    const int areaColumns = (sheet.Width() + kArea - 1) / kArea;
    std::vector<Spot> areas(static_cast<size_t>(areaColumns) * ((sheet.Height() + kArea - 1) / kArea));
    std::vector<Spot> different(areas.size());
    for (int y = 0; y < sheet.Height(); ++y) {
        const uint8_t *a = sheet.Row(y), *b = memory.Row(y), *an = sheetNear.Row(y), *bn = memoryNear.Row(y);
        for (int x = 0; x < sheet.Width(); ++x) {
            if (halftoned.marked[halftoned.Of(x, y)]) continue;
            ++c.pixels;
            c.equal += a[x] == b[x];
            c.sheetInk += a[x];
            c.memoryInk += b[x];
            if (a[x] != b[x]) different[static_cast<size_t>(y / kArea) * areaColumns + x / kArea].Add(x, y);
            bool far = (a[x] && !bn[x]) || (b[x] && !an[x]);
            if (!far) continue;
            (a[x] ? c.farOnSheet : c.farInMemory) += 1;
            if (a[x] ? !memoryNear2.Row(y)[x] : !sheetNear2.Row(y)[x]) (a[x] ? c.fartherOnSheet : c.fartherInMemory) += 1;
            areas[static_cast<size_t>(y / kArea) * areaColumns + x / kArea].Add(x, y);
        }
    }
    auto gather = [](const std::vector<Spot>& from, std::vector<Spot>& to) {
        for (const Spot& s : from)
            if (s.count) to.push_back(s);
        std::sort(to.begin(), to.end(), [](const Spot& l, const Spot& r) { return l.count > r.count; });
    };
    gather(areas, c.farSpots);
    gather(different, c.differentSpots);
    double sum = 0, memorySum = 0;
    for (size_t t = 0; t < halftoned.marked.size(); ++t) {
        if (!halftoned.marked[t]) continue;
        double s = halftoned.Density(sheet, t), m = halftoned.Density(memory, t), d = std::abs(s - halftoned.tone[t]);
        ++c.halftoneTiles;
        sum += d;
        memorySum += std::abs(s - m);
        c.halftoneSheetDarkness += s;
        c.halftoneTone += halftoned.tone[t];
        c.halftoneMemoryDarkness += m;
        c.halftoneMaxDifference = std::max(c.halftoneMaxDifference, d);
        c.halftoneTilesOff += d > offBy;
    }
    if (c.halftoneTiles) {
        const double n = static_cast<double>(c.halftoneTiles);
        c.halftoneMeanDifference = sum / n;
        c.halftoneMemoryMeanDifference = memorySum / n;
        c.halftoneSheetDarkness /= n;
        c.halftoneTone /= n;
        c.halftoneMemoryDarkness /= n;
    }
    return c;
}

}  // namespace crosscheck
