// A property sheet page (HPROPSHEETPAGE): the caller's record copied with
// whatever follows it, the page callback's ADDREF/CREATE/RELEASE calls, the
// parent's reference count, and the page's window once a sheet made it.
#pragma once

#include <windows.h>
#include <prsht.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vnx2::user {

// A text a record gives either as a string or as the ordinal of a string
// resource of `instance`; empty for null or a missing resource.
std::u16string resource_text(HINSTANCE instance, LPCWSTR text);

class PropertyPage {
public:
    // Copies `bytes` bytes of the record (at least its dwSize); the copy's
    // dwSize stays the caller's. NULL with ERROR_INVALID_PARAMETER for a
    // record smaller than the first layout.
    static HPROPSHEETPAGE create(const PROPSHEETPAGEW* record, size_t bytes);
    // The live page of a handle, or null.
    static PropertyPage* from(HPROPSHEETPAGE handle);
    // Releases the page: PSPCB_RELEASE, the parent's count, the window.
    // FALSE with ERROR_INVALID_HANDLE for a handle that is no live page.
    static BOOL destroy(HPROPSHEETPAGE handle);

    HPROPSHEETPAGE handle() { return reinterpret_cast<HPROPSHEETPAGE>(this); }
    // The copy: what the page procedure gets in WM_INITDIALOG's lParam.
    PROPSHEETPAGEW* record() { return reinterpret_cast<PROPSHEETPAGEW*>(storage_.get()); }
    const PROPSHEETPAGEW* record() const { return reinterpret_cast<const PROPSHEETPAGEW*>(storage_.get()); }
    DWORD flags() const { return record()->dwFlags; }

    HWND window() const { return window_; }
    // Creates the page's dialog as a hidden child of the sheet (after the
    // callback's PSPCB_CREATE agrees); null when it cannot be made.
    HWND create_window(HWND sheet);
    void forget_window() { window_ = nullptr; }

    // The tab's text: a title set since, PSP_USETITLE's title, else the
    // template's caption.
    std::u16string title() const;
    void set_title(std::u16string title) { title_ = std::move(title); has_title_ = true; }
    // The template's size in dialog units, {0, 0} when it has none.
    SIZE template_size() const;
    // The page's resource identifier (its template's ordinal), or 0.
    UINT_PTR template_id() const;

private:
    PropertyPage(const PROPSHEETPAGEW* record, size_t bytes);
    ~PropertyPage();
    UINT callback(UINT message);

    std::unique_ptr<uint64_t[]> storage_;
    HWND window_ = nullptr;
    std::u16string title_;
    bool has_title_ = false;
};

}  // namespace vnx2::user
