// What the dialog manager keeps per dialog window beside the DWLP_ longs:
// the font, the base units, the default button and the modal result.
#pragma once

#include <windows.h>

#include <atomic>

namespace vnx2::user {

struct DialogState {
    HFONT font = nullptr;
    bool owns_font = false;  // created from the template: deleted with the dialog
    int base_x = 8;          // dialog base units (average character width, height)
    int base_y = 16;
    WORD default_id = 0;     // set by DM_SETDEFID; 0: the template's BS_DEFPUSHBUTTON
    HWND saved_focus = nullptr;
    std::atomic<bool> ended{false};
    std::atomic<INT_PTR> result{0};
};

// The dialog state of a window of the dialog class (or a class whose
// procedure calls DefDlgProcW); created on first use when `create`.
DialogState* dialog_state(HWND dialog, bool create = false);

// Base units of a font (average width of the alphabet, rounded, and the
// character height); the system font's for NULL.
void font_base_units(HFONT font, int& base_x, int& base_y);

// Whether a control takes part in dialog navigation: visible and enabled
// by its own style bits (the dialog itself may still be hidden).
bool is_navigable(HWND control);

// Sets the focus to a control as the dialog manager does: an edit control
// gets its whole text selected.
void focus_dialog_control(HWND control);

}  // namespace vnx2::user
