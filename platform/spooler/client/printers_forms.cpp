// Forms of the client side.
#include "spooler/client/printers_buffers.h"

#include "common/case_fold.h"

namespace {

namespace sp = vnx2::spooler::protocol;
using namespace vnx2::spooler::client;
using vnx2::spooler::call_setting_error;

// Carries form definitions between the caller's FORM_INFO_1W and the service's FormRecord. fill1
// converts outwards for EnumFormsW and GetFormW, while from_info1 converts inwards for AddFormW
// and SetFormW. Level 1 is the only layout handled, and the forms are reached through a printer
// handle that is sent along as a number.
void fill1(FORM_INFO_1W& out, const sp::FormRecord& f, Tail& tail)
{
    out.Flags = f.flags;
    out.pName = tail.put(f.name);
    out.Size.cx = f.cx;
    out.Size.cy = f.cy;
    out.ImageableArea.left = f.left;
    out.ImageableArea.top = f.top;
    out.ImageableArea.right = f.right;
    out.ImageableArea.bottom = f.bottom;
}

sp::FormRecord from_info1(const FORM_INFO_1W& in)
{
    // The initialiser is positional, so its order must follow the members of FormRecord; swapping
    // two of the coordinates would compile and silently distort the form.
    return {in.Flags, text(in.pName), in.Size.cx, in.Size.cy, in.ImageableArea.left, in.ImageableArea.top,
            in.ImageableArea.right, in.ImageableArea.bottom};
}

}  // namespace

extern "C" {

BOOL WINAPI AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm)
{
    if (Level != 1)
        return fail(ERROR_INVALID_LEVEL);
    if (!pForm)
        return fail(ERROR_INVALID_PARAMETER);
    return call_setting_error<sp::AddForm>({handle_number(hPrinter), from_info1(*reinterpret_cast<FORM_INFO_1W*>(pForm))})
               .status == 0;
}

BOOL WINAPI SetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm)
{
    if (Level != 1)
        return fail(ERROR_INVALID_LEVEL);
    // pFormName says which form to change, while the structure carries its own pName; both are
    // sent, and they need not be equal.
    if (!pForm || !pFormName)
        return fail(ERROR_INVALID_PARAMETER);
    return call_setting_error<sp::SetForm>(
               {handle_number(hPrinter), text(pFormName), from_info1(*reinterpret_cast<FORM_INFO_1W*>(pForm))})
               .status == 0;
}

BOOL WINAPI DeleteFormW(HANDLE hPrinter, LPWSTR pFormName)
{
    if (!pFormName)
        return fail(ERROR_INVALID_PARAMETER);
    return call_setting_error<sp::DeleteForm>({handle_number(hPrinter), text(pFormName)}).status == 0;
}

BOOL WINAPI EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned)
{
    if (Level != 1)
        return fail(ERROR_INVALID_LEVEL);
    if (!pcReturned)
        return fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    // The request has no buffer size in it: the full list is fetched, and whether it fits is
    // settled in pack.
    auto reply = call_setting_error<sp::EnumForms>({handle_number(hPrinter)});
    if (reply.status)
        return FALSE;
    return pack<FORM_INFO_1W>(reply.forms, pForm, cbBuf, pcbNeeded, pcReturned, fill1);
}

BOOL WINAPI GetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded)
{
    if (Level != 1)
        return fail(ERROR_INVALID_LEVEL);
    if (!pFormName)
        return fail(ERROR_INVALID_PARAMETER);
    // A single form is found by fetching the printer's whole list and searching it here, so the
    // cost grows with the number of forms. The first name that names_equal accepts wins.
    auto reply = call_setting_error<sp::EnumForms>({handle_number(hPrinter)});
    if (reply.status)
        return FALSE;
    for (const auto& f : reply.forms)
        if (vnx2::names_equal(f.name, pFormName))
            return pack_one<FORM_INFO_1W>(f, pForm, cbBuf, pcbNeeded, fill1);
    // Reached when the list arrived but held no such form, which keeps this case apart from a
    // failed request.
    return fail(ERROR_INVALID_FORM_NAME);
}

}  // extern "C"
