// A region: a set of pixels kept as y-x banded rectangles (bands top-down,
// rectangles left to right, no overlaps, adjacent bands with equal x runs
// merged), the form clip regions enumerate in.
#pragma once
#include <span>
#include <vector>
#include "geometry.h"

namespace vnx2::raster {

class Region {
public:
    Region() = default;
    explicit Region(const Rect& r);
    // Builds a region from spans in any order (overlaps allowed).
    static Region from_spans(std::span<const Span> spans);
    static Region from_rects(std::span<const Rect> rects);
    // Takes rectangles already banded and coalesced (as scan conversion
    // makes them) without sorting them again.
    static Region from_banded(std::vector<Rect> rects);

    bool empty() const { return rects_.empty(); }
    bool is_rect() const { return rects_.size() == 1; }
    const Rect& bounds() const { return bounds_; }
    // Banded rectangles, top-down then left to right.
    const std::vector<Rect>& rects() const { return rects_; }
    bool contains(Point p) const;
    bool intersects(const Rect& r) const;

    Region united(const Region& other) const;
    Region intersected(const Region& other) const;
    Region intersected(const Rect& r) const;
    Region subtracted(const Region& other) const;
    Region xored(const Region& other) const;
    Region offset(int32_t dx, int32_t dy) const;

    friend bool operator==(const Region& a, const Region& b) { return a.rects_ == b.rects_; }

private:
    std::vector<Rect> rects_;
    Rect bounds_;
};

}  // namespace vnx2::raster
