// Property sheet pages and the two calls that make and free them.
#include "page.h"

#include "live_handles.h"
#include "page_template.h"

#include <cstring>
#include <new>

namespace vnx2::user {
namespace {

// Wraps a private copy of the caller's record in a page object whose address is the handle. create
// enters the object in one process-wide live set, and from and destroy look the address up there
// before using it. The record's callback hears of the add-reference, the window creation and the
// release, and a parent counter named in the record goes up and down with the page. Title, size
// and identifier are worked out from the copy on demand.
LiveHandles<PropertyPage>& live_pages()
{
    static LiveHandles<PropertyPage> pages;
    return pages;
}

}  // namespace

std::u16string resource_text(HINSTANCE instance, LPCWSTR text)
{
    if (!text)
        return {};
    // A pointer whose high bits are zero is an ordinal, not an address, so it must not be read as
    // a string.
    if (!IS_INTRESOURCE(text))
        return text;
    LPCWSTR resource = nullptr;
    // With a buffer length of 0, LoadStringW stores a pointer to the resource text itself. That
    // text has no terminator, so the returned length sets the string's end.
    int length = LoadStringW(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)),
                             reinterpret_cast<LPWSTR>(&resource), 0);
    return length > 0 && resource ? std::u16string(resource, static_cast<size_t>(length)) : std::u16string{};
}

// Eight-byte units keep the record's pointers aligned, and the size is rounded up: 105 bytes take
// (105 + 7) / 8 = 14 units, 112 bytes.
PropertyPage::PropertyPage(const PROPSHEETPAGEW* record, size_t bytes)
    : storage_(new uint64_t[(bytes + 7) / 8]())
{
    std::memcpy(storage_.get(), record, bytes);
}

PropertyPage::~PropertyPage() = default;

UINT PropertyPage::callback(UINT message)
{
    // Without a callback the answer is 1, which create_window reads as consent.
    if (!(flags() & PSP_USECALLBACK) || !record()->pfnCallback)
        return 1;
    return record()->pfnCallback(nullptr, message, record());
}

HPROPSHEETPAGE PropertyPage::create(const PROPSHEETPAGEW* record, size_t bytes)
{
    if (!record || record->dwSize < PROPSHEETPAGEW_V1_SIZE || bytes < record->dwSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* page = new (std::nothrow) PropertyPage(record, bytes);
    if (!page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    live_pages().add(page);
    if ((page->flags() & PSP_USEREFPARENT) && page->record()->pcRefParent)
        ++*page->record()->pcRefParent;
    page->callback(PSPCB_ADDREF);
    return page->handle();
}

PropertyPage* PropertyPage::from(HPROPSHEETPAGE handle)
{
    auto* page = reinterpret_cast<PropertyPage*>(handle);
    return page && live_pages().contains(page) ? page : nullptr;
}

BOOL PropertyPage::destroy(HPROPSHEETPAGE handle)
{
    auto* page = reinterpret_cast<PropertyPage*>(handle);
    // Removal is also the validity check: a second destroy of the same handle, even from the
    // release callback, stops here.
    if (!page || !live_pages().remove(page)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The page procedure may hold a pointer into the record, so the window goes before the storage
    // is freed.
    if (page->window_ && IsWindow(page->window_))
        DestroyWindow(page->window_);
    page->callback(PSPCB_RELEASE);
    if ((page->flags() & PSP_USEREFPARENT) && page->record()->pcRefParent)
        --*page->record()->pcRefParent;
    delete page;
    return TRUE;
}

HWND PropertyPage::create_window(HWND sheet)
{
    if (window_)
        return window_;
    if (!callback(PSPCB_CREATE)) {
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    auto bytes = page_template_bytes(*record());
    if (!bytes)
        return nullptr;
    ChildTemplate child(*bytes);
    window_ = CreateDialogIndirectParamW(record()->hInstance, child.get(), sheet, record()->pfnDlgProc,
                                         reinterpret_cast<LPARAM>(record()));
    return window_;
}

std::u16string PropertyPage::title() const
{
    // A separate flag lets a title set to the empty string still win over the record's.
    if (has_title_)
        return title_;
    if (flags() & PSP_USETITLE)
        return resource_text(record()->hInstance, record()->pszTitle);
    auto bytes = page_template_bytes(*record());
    auto facts = bytes ? read_template_facts(*bytes) : std::nullopt;
    return facts ? facts->caption : std::u16string{};
}

SIZE PropertyPage::template_size() const
{
    auto bytes = page_template_bytes(*record());
    auto facts = bytes ? read_template_facts(*bytes) : std::nullopt;
    return facts ? facts->size : SIZE{};
}

UINT_PTR PropertyPage::template_id() const
{
    // With PSP_DLGINDIRECT the field is a memory address, not an ordinal.
    if ((flags() & PSP_DLGINDIRECT) || !IS_INTRESOURCE(record()->pszTemplate))
        return 0;
    return reinterpret_cast<UINT_PTR>(record()->pszTemplate);
}

}  // namespace vnx2::user

extern "C" HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer)
{
    size_t bytes = constPropSheetPagePointer ? constPropSheetPagePointer->dwSize : 0;
    return vnx2::user::PropertyPage::create(constPropSheetPagePointer, bytes);
}

extern "C" BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage)
{
    return vnx2::user::PropertyPage::destroy(hPSPage);
}
