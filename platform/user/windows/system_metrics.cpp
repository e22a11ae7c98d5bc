// System metrics of a fixed 1024x768 screen with the classic sizes, and the
// system colours with their shared brushes.
#include "gdi/dc/drawing_internal.h"

#include <windows.h>

#include <array>
#include <mutex>

namespace {

// Serves screen metrics from a constant table, while colours come from the drawing code's
// sys_color, so a colour value and its brush rest on the same source. Metrics that depend on the
// screen or taskbar are computed from the constants here, and the rest are plain numbers. Brushes
// are created on first request and kept in a process-wide array under a mutex; the metrics need no
// lock, as nothing in them changes.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kTaskbarHeight = 30;
constexpr int kColourCount = 31;

int metric(int index)
{
    switch (index) {
    case SM_CXSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 19;
    case SM_CXFULLSCREEN: return kScreenWidth;
    // The screen less the taskbar and one caption: 768 - 30 - 19 = 719. The 19 repeats
    // SM_CYCAPTION above, so the two must change together.
    case SM_CYFULLSCREEN: return kScreenHeight - kTaskbarHeight - 19;
    case SM_MOUSEPRESENT: return 1;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 27;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXMINSPACING: return 160;
    case SM_CYMINSPACING: return 24;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 16;
    case SM_CXSMSIZE: return 12;
    case SM_CYSMSIZE: return 15;
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE: return 18;
    case SM_ARRANGE: return 8;
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 24;
    case SM_CXMAXTRACK: return kScreenWidth + 12;
    case SM_CYMAXTRACK: return kScreenHeight + 12;
    case SM_CXMAXIMIZED: return kScreenWidth + 8;
    case SM_CYMAXIMIZED: return kScreenHeight - kTaskbarHeight + 8;
    case SM_NETWORK: return 3;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 13;
    case SM_MOUSEWHEELPRESENT: return 1;
    case SM_CXVIRTUALSCREEN: return kScreenWidth;
    case SM_CYVIRTUALSCREEN: return kScreenHeight;
    case SM_CMONITORS:
    case SM_SAMEDISPLAYFORMAT: return 1;
    // An index without a case reads 0 and sets no error.
    default: return 0;
    }
}

}  // namespace

extern "C" {

int WINAPI GetSystemMetrics(int nIndex)
{
    return metric(nIndex);
}

DWORD WINAPI GetSysColor(int nIndex)
{
    COLORREF colour = 0;
    return vnx2::gdi::drawing::sys_color(nIndex, &colour) ? colour : 0;
}

HBRUSH WINAPI GetSysColorBrush(int nIndex)
{
    static std::mutex mutex;
    static std::array<HBRUSH, kColourCount> brushes{};
    COLORREF colour;
    if (nIndex < 0 || nIndex >= kColourCount || !vnx2::gdi::drawing::sys_color(nIndex, &colour))
        return nullptr;
    std::lock_guard lock(mutex);
    HBRUSH& brush = brushes[static_cast<size_t>(nIndex)];
    // One brush per index is made and handed to every caller, so a caller that deleted it would
    // leave a dead handle in the array. A failed creation leaves the slot null, and the next call
    // tries again.
    if (!brush)
        brush = CreateSolidBrush(colour);
    return brush;
}

}  // extern "C"
