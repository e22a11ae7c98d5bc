// The page test driver's property sheets, written the way a printer
// driver writes them: pages added with CPSFUNC_ADD_PROPSHEETPAGEW, each page
// reaching its sheet through the PSPINFO behind its page record, the
// document page reporting OK with CPSFUNC_SET_RESULT on PSN_APPLY, and the
// devmode copied out when the sheet's result arrives.
#include "page_sheets.h"

#include "page_sheet_ids.h"

#include <commctrl.h>
#include <prsht.h>

#include <new>

namespace vnx2::page_driver {
namespace {

// Set when the DLL is loaded; add_page needs it to find the dialog templates in this module.
HINSTANCE g_module = nullptr;

// One document-properties call: made at INIT, changed by the page on PSN_APPLY and deleted at
// DESTROY. The header stays the caller's; dm and extra are the sheet's own, so a cancelled sheet
// changes nothing outside.
struct DocumentSheet {
    PDOCUMENTPROPERTYHEADER header;
    DEVMODEW dm;
    PrivateDevmode extra;
    HANDLE page;
};

struct DeviceSheet {
    PDEVICEPROPERTYHEADER header;
    // False when the caller set DPS_NOPERMISSION; the page then shows the setting but neither
    // edits nor writes it.
    bool may_change;
};

// What a page keeps: its sheet's record and the PSPINFO the library put
// behind the page record.
struct PageState {
    // A DocumentSheet or a DeviceSheet, as the page procedure that casts it knows; run_sheet
    // deletes it, not the page.
    void* sheet;
    PSPINFO info;
};

// Runs at WM_INITDIALOG, whose lParam is the page record. The record's own lParam holds the sheet
// that add_page passed, and the PSPINFO begins dwSize bytes after the record's start, so the
// offset comes from the record and not from sizeof. The state is kept in DWLP_USER until
// detach_page; null means no memory, and later messages then find no state.
PageState* attach_page(HWND page, LPARAM init)
{
    auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(init);
    auto* state = new (std::nothrow) PageState{};
    if (!state)
        return nullptr;
    state->sheet = reinterpret_cast<void*>(record->lParam);
    state->info = *reinterpret_cast<const PSPINFO*>(reinterpret_cast<const BYTE*>(record) + record->dwSize);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    return state;
}

// Null before WM_INITDIALOG and after WM_DESTROY, so the handlers test it before use.
PageState* page_state(HWND page) { return reinterpret_cast<PageState*>(GetWindowLongPtrW(page, DWLP_USER)); }

void detach_page(HWND page)
{
    delete page_state(page);
    SetWindowLongPtrW(page, DWLP_USER, 0);
}

BOOL apply_done(HWND page)
{
    // A dialog procedure's TRUE only says the message was handled; the sheet reads the answer to
    // PSN_APPLY from DWLP_MSGRESULT.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
}

INT_PTR CALLBACK document_page(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        PageState* state = attach_page(page, lParam);
        if (!state)
            return FALSE;
        auto* sheet = static_cast<DocumentSheet*>(state->sheet);
        CheckRadioButton(page, PAGE_SHEET_PORTRAIT, PAGE_SHEET_LANDSCAPE,
                         sheet->dm.dmOrientation == DMORIENT_LANDSCAPE ? PAGE_SHEET_LANDSCAPE : PAGE_SHEET_PORTRAIT);
        SetDlgItemInt(page, PAGE_SHEET_COPIES, static_cast<UINT>(sheet->dm.dmCopies), FALSE);
        return TRUE;
    }
    case WM_COMMAND:
        // PSM_CHANGED tells the sheet, the page's parent window, that this page has edits to
        // apply.
        if (page_state(page) && (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == EN_CHANGE))
            SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        return TRUE;
    case WM_NOTIFY: {
        PageState* state = page_state(page);
        if (!state || reinterpret_cast<LPNMHDR>(lParam)->code != PSN_APPLY)
            return FALSE;
        auto* sheet = static_cast<DocumentSheet*>(state->sheet);
        sheet->dm.dmOrientation =
            IsDlgButtonChecked(page, PAGE_SHEET_LANDSCAPE) == BST_CHECKED ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        // A blank, unreadable or out-of-range number keeps the old count: 0 or 120 in the field
        // leaves dmCopies as it was, while the orientation above is still taken.
        BOOL read = FALSE;
        UINT copies = GetDlgItemInt(page, PAGE_SHEET_COPIES, &read, FALSE);
        if (read && copies >= 1 && copies <= 99)
            sheet->dm.dmCopies = static_cast<short>(copies);
        // This has to follow the writes to dm: the result it reports comes back to run_sheet as
        // PROPSHEETUI_REASON_SET_RESULT, where take_document_result copies dm out.
        state->info.pfnComPropSheet(state->info.hComPropSheet, CPSFUNC_SET_RESULT,
                                    reinterpret_cast<LPARAM>(state->info.hCPSUIPage), CPSUI_OK);
        return apply_done(page);
    }
    case WM_DESTROY:
        detach_page(page);
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK printer_page(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        PageState* state = attach_page(page, lParam);
        if (!state)
            return FALSE;
        auto* sheet = static_cast<DeviceSheet*>(state->sheet);
        // hold starts at 0, so a printer that has no such value yet shows the box cleared.
        DWORD hold = 0, type = 0, needed = 0;
        std::u16string name = kHoldJobs;
        GetPrinterDataW(sheet->header->hPrinter, name.data(), &type, reinterpret_cast<LPBYTE>(&hold), sizeof hold,
                        &needed);
        CheckDlgButton(page, PAGE_SHEET_HOLD, hold ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(GetDlgItem(page, PAGE_SHEET_HOLD), sheet->may_change);
        return TRUE;
    }
    case WM_NOTIFY: {
        PageState* state = page_state(page);
        if (!state || reinterpret_cast<LPNMHDR>(lParam)->code != PSN_APPLY)
            return FALSE;
        auto* sheet = static_cast<DeviceSheet*>(state->sheet);
        if (sheet->may_change) {
            DWORD hold = IsDlgButtonChecked(page, PAGE_SHEET_HOLD) == BST_CHECKED ? 1 : 0;
            std::u16string name = kHoldJobs;
            SetPrinterDataW(sheet->header->hPrinter, name.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&hold),
                            sizeof hold);
        }
        return apply_done(page);
    }
    case WM_DESTROY:
        detach_page(page);
        return FALSE;
    default:
        return FALSE;
    }
}

bool add_page(PPROPSHEETUI_INFO info, int dialog, DLGPROC procedure, void* sheet, HANDLE* page)
{
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    record.hInstance = g_module;
    record.pszTemplate = MAKEINTRESOURCEW(dialog);
    record.pfnDlgProc = procedure;
    // attach_page takes this back out when the dialog is created.
    record.lParam = reinterpret_cast<LPARAM>(sheet);
    LONG_PTR handle = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                            reinterpret_cast<LPARAM>(&record), 0);
    // A page handle is positive; zero and the negative error codes mean that no page was added.
    if (handle <= 0)
        return false;
    if (page)
        *page = reinterpret_cast<HANDLE>(handle);
    return true;
}

void fill_info_header(LPARAM parameter, LPWSTR title)
{
    auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(parameter);
    // The sheet gets no Apply button, and the library adds its word for properties to the title.
    header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
    header->pTitle = title;
    header->hInst = g_module;
}

// The reasons both sheets answer alike. `start` makes the sheet's record and
// adds its page at INIT (none on failure); `take_result` sees each result.
template <typename Sheet>
LONG run_sheet(PPROPSHEETUI_INFO info, LPARAM parameter, Sheet* (*start)(PPROPSHEETUI_INFO),
               void (*take_result)(Sheet&, const SETRESULT_INFO&))
{
    if (!info)
        return -1;
    // UserData carries the record from one call to the next and is set only once INIT succeeds, so
    // the reasons that use the record check for null.
    auto* sheet = reinterpret_cast<Sheet*>(info->UserData);
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
        sheet = start(info);
        if (!sheet)
            return -1;
        info->UserData = reinterpret_cast<ULONG_PTR>(sheet);
        // Stands until a result is reported, so closing the sheet without one counts as cancelled.
        info->Result = CPSUI_CANCEL;
        return 1;
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        if (!sheet)
            return -1;
        fill_info_header(parameter, sheet->header->pszPrinterName);
        return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
        if (!sheet)
            return -1;
        const auto& result = *reinterpret_cast<PSETRESULT_INFO>(parameter);
        take_result(*sheet, result);
        info->Result = result.Result;
        return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
        delete sheet;
        info->UserData = 0;
        return 1;
    default:
        return -1;
    }
}

DocumentSheet* start_document_sheet(PPROPSHEETUI_INFO info)
{
    auto* header = reinterpret_cast<PDOCUMENTPROPERTYHEADER>(info->lParamInit);
    if (!header)
        return nullptr;
    auto* sheet = new (std::nothrow) DocumentSheet{header, {}, {}, nullptr};
    if (!sheet)
        return nullptr;
    // The settings must be in place before the page is added, since its dialog fills its controls
    // from dm.
    document_settings(*header, sheet->dm, sheet->extra);
    if (!add_page(info, PAGE_SHEET_DOCUMENT_PAGE, document_page, sheet, &sheet->page)) {
        // run_sheet has not stored the record yet, so its DESTROY case could not free it.
        delete sheet;
        return nullptr;
    }
    return sheet;
}

// OK copies the settings out when the caller asked for them.
void take_document_result(DocumentSheet& sheet, const SETRESULT_INFO& result)
{
    PDOCUMENTPROPERTYHEADER header = sheet.header;
    // The buffer must hold the public DEVMODEW and the private part right behind it; when cbOut is
    // smaller, nothing is written.
    if (result.Result == CPSUI_OK && (header->fMode & DM_OUT_BUFFER) && header->pdmOut &&
        header->cbOut >= kDevmodeSize) {
        std::memcpy(header->pdmOut, &sheet.dm, sizeof sheet.dm);
        std::memcpy(reinterpret_cast<BYTE*>(header->pdmOut) + sizeof sheet.dm, &sheet.extra, sizeof sheet.extra);
    }
}

DeviceSheet* start_device_sheet(PPROPSHEETUI_INFO info)
{
    auto* header = reinterpret_cast<PDEVICEPROPERTYHEADER>(info->lParamInit);
    if (!header)
        return nullptr;
    auto* sheet = new (std::nothrow) DeviceSheet{header, !(header->Flags & DPS_NOPERMISSION)};
    // A failed allocation skips the page and falls through to return null.
    if (sheet && !add_page(info, PAGE_SHEET_PRINTER_PAGE, printer_page, sheet, nullptr)) {
        delete sheet;
        return nullptr;
    }
    return sheet;
}

}  // namespace

LONG document_sheet(PPROPSHEETUI_INFO info, LPARAM parameter)
{
    return run_sheet<DocumentSheet>(info, parameter, start_document_sheet, take_document_result);
}

LONG device_sheet(PPROPSHEETUI_INFO info, LPARAM parameter)
{
    // The printer page writes its settings itself on PSN_APPLY.
    return run_sheet<DeviceSheet>(info, parameter, start_device_sheet, [](DeviceSheet&, const SETRESULT_INFO&) {});
}

}  // namespace vnx2::page_driver

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        vnx2::page_driver::g_module = module;
    return TRUE;
}
