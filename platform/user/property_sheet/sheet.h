// The property sheet: a dialog with a tab per page, OK, Cancel, Apply and
// Help, whose pages are DS_CONTROL child dialogs created when first shown.
#pragma once

#include <windows.h>
#include <prsht.h>

#include <functional>
#include <string>

namespace vnx2::user {

// How a modal sheet ended.
struct SheetOutcome {
    INT_PTR result = -1;         // what PropertySheetW returns
    bool ended_with_ok = false;  // closed by OK (not Cancel or the close box)
};

// Shows the sheet `header` describes, modal or (PSH_MODELESS) not; the
// sheet takes the pages of phpage in every case. `shown` is called with the
// sheet's window once its first page is active. A modeless sheet's outcome
// carries its window as the result.
SheetOutcome show_property_sheet(const PROPSHEETHEADERW& header, const std::function<void(HWND)>& shown);

// The caption a sheet shows for `text` with PSH_PROPTITLE ("Свойства: text").
std::u16string properties_title(const std::u16string& text);

}  // namespace vnx2::user
