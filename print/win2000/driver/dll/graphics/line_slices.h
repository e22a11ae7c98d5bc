// The run-slice form of a one-pixel line: the steps, runs and error terms
// that the driver writes into a band list and the render engine walks. One
// computation for both, so a line drawn from its end points and a line cut
// into bands give the same pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

struct LineSliceStep {
    int32_t x, y;
};

struct LineSlices {
    int32_t StartX, StartY, EndX, EndY;  // left end first
    LineSliceStep Run, Extra;             // Extra is added to Run on a longer run's extra step
    int32_t ErrorTerm, AdjustDown, AdjustUp;
    int32_t InitialRun, FinalRun, FullRuns, WholeStep;
};

inline LineSlices ComputeLineSlices(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    LineSlices s{};
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int32_t dx = x1 - x0, dy = y1 - y0;
    int32_t ystep = dy < 0 ? -1 : 1;
    bool flag = dy < 0;
    int32_t major, minor;
    LineSliceStep axial, diagonal{1, ystep};
    if (dx >= std::abs(dy)) {
        major = dx;
        minor = std::abs(dy);
        axial = {1, 0};
    } else {
        major = std::abs(dy);
        minor = dx;
        axial = {0, ystep};
        flag = true;
    }
    int32_t m = minor;
    if (minor > major - minor) {
        m = major - minor;
        flag = !flag;
    }
    bool runIsAxial = m == minor;
    // Mirrors the line drawn downward from its other end.
    if (major == 2 * m && dy < 0) {
        flag = !flag;
        runIsAxial = !runIsAxial;
    }
    LineSliceStep other = runIsAxial ? diagonal : axial;
    s.StartX = x0;
    s.StartY = y0;
    s.EndX = x1;
    s.EndY = y1;
    s.Run = runIsAxial ? axial : diagonal;
    s.Extra = {other.x - s.Run.x, other.y - s.Run.y};
    if (m == 0) {
        s.InitialRun = major + 1;
        return s;
    }
    int32_t q = major / m, r = major % m;
    s.WholeStep = q;
    s.AdjustUp = 2 * r;
    s.AdjustDown = 2 * r - 2 * m;
    int32_t e = r + ((q & 1) ? m : 0);
    s.InitialRun = s.FinalRun = q / 2 + 1;
    if (e == 0) {
        if (!flag)
            --s.InitialRun;
        else
            --s.FinalRun;
    }
    s.ErrorTerm = e + s.AdjustDown - (dy < 0 ? 1 : 0);
    s.FullRuns = m - 1;
    return s;
}
