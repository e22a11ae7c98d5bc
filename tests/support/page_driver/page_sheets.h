// The page test driver's property sheets: a document page (orientation and
// copies) and a printer page (a "hold jobs" printer-data switch), shown
// through the common property sheet library.
#pragma once
#include "page_driver.h"

#include <compstui.h>
#include <winddiui.h>

namespace vnx2::page_driver {

// The printer data value the printer page writes on OK (REG_DWORD 0 or 1).
inline constexpr const char16_t* kHoldJobs = u"HoldJobs";

// The document settings of a document-properties call: the driver's
// default with the caller's input devmode merged in.
void document_settings(const DOCUMENTPROPERTYHEADER& header, DEVMODEW& dm, PrivateDevmode& extra);

// The callbacks by reason (PROPSHEETUI_REASON_...).
LONG document_sheet(PPROPSHEETUI_INFO info, LPARAM parameter);
LONG device_sheet(PPROPSHEETUI_INFO info, LPARAM parameter);

}  // namespace vnx2::page_driver
