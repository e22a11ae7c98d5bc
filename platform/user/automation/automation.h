// What a person does to a window, asked for from another process (the
// vnx2 tool): a WM_COPYDATA whose dwData is kAutomationTag carries the
// action. The window manager hands it here on the window's own thread
// instead of to the window procedure, so that every window of the machine
// can be worked and pictured without code of its own.
#pragma once

#include <windows.h>

namespace vnx2::user {

inline constexpr ULONG_PTR kAutomationTag = 0x564E5841;  // "AXNV"

// Performs the action of `request` on `window` (its thread calls this) and
// returns the result of the WM_COPYDATA: 1 when done, 0 when refused.
LRESULT perform_automation(HWND window, const COPYDATASTRUCT& request);

}  // namespace vnx2::user
