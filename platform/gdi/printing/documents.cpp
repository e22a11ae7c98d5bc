// Documents and pages on a printer context: the spooler's job and pages,
// the driver's document and page hooks, and the document events between
// them, in the order Windows raises them.
#include "gdi/printing/printer_state.h"

#include <winspool.h>

namespace vnx2::gdi {
namespace {

// The context of a document call: a printer context (information contexts
// cannot print) with, when `need_document`, an open document.
DeviceContext* document_dc(HDC hdc, bool need_document)
{
    DeviceContext* dc = printer_dc(hdc);
    if (!dc)
        return nullptr;
    if (dc->printer->information_only || !dc->device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (need_document && !dc->printer->document_open) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return dc;
}

void end_aborted(DeviceContext& dc)
{
    PrinterState& state = *dc.printer;
    dc.device->end_doc(ED_ABORTDOC);
    AbortPrinter(state.printer);
    state.document_open = state.page_open = false;
    state.job_id = 0;
}

int end_page(HDC hdc, DeviceContext& dc)
{
    PrinterState& state = *dc.printer;
    // The event comes first: what the DLL draws at page end lands on the page.
    if (state.event(hdc, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE)
        return SP_ERROR;
    bool sent = dc.device->send_page();
    state.page_open = false;
    bool ended = EndPagePrinter(state.printer);
    if (!sent || !ended)
        return SP_ERROR;
    if (state.abort_proc && !state.abort_proc(hdc, 0)) {
        state.event(hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
        end_aborted(dc);
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_APPABORT;
    }
    return 1;
}

}  // namespace
}  // namespace vnx2::gdi

using namespace vnx2::gdi;

extern "C" int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi)
{
    DeviceContext* dc = document_dc(hdc, false);
    if (!dc)
        return SP_ERROR;
    PrinterState& state = *dc->printer;
    if (!lpdi || state.document_open) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    const DOCINFOW* info = lpdi;
    if (state.event(hdc, DOCUMENTEVENT_STARTDOCPRE, sizeof info, &info, 0, nullptr) == DOCUMENTEVENT_FAILURE)
        return SP_ERROR;
    std::u16string name = lpdi->lpszDocName ? lpdi->lpszDocName : u"";
    std::u16string output = lpdi->lpszOutput ? lpdi->lpszOutput : u"";
    std::u16string datatype = u"RAW";
    DOC_INFO_1W doc{};
    doc.pDocName = name.data();
    doc.pOutputFile = output.empty() ? nullptr : output.data();
    doc.pDatatype = datatype.data();
    DWORD job = StartDocPrinterW(state.printer, 1, reinterpret_cast<LPBYTE>(&doc));
    if (job == 0)
        return SP_ERROR;
    if (!dc->device->start_doc(name, job)) {
        DWORD error = GetLastError();
        AbortPrinter(state.printer);
        SetLastError(error);
        return SP_ERROR;
    }
    state.document_open = true;
    state.page_open = false;
    state.job_id = job;
    DWORD job_in = job;
    if (state.event(hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof job_in, &job_in, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        end_aborted(*dc);
        return SP_ERROR;
    }
    return static_cast<int>(job);
}

extern "C" int WINAPI StartPage(HDC hdc)
{
    DeviceContext* dc = document_dc(hdc, true);
    if (!dc)
        return SP_ERROR;
    PrinterState& state = *dc->printer;
    // A StartPage from inside the page-start event does the page start; the
    // outer call then only repeats the driver's start-page call, which a
    // driver takes as the second of two (the page is open already).
    if (state.page_event_depth == 0) {
        ++state.page_event_depth;
        int result = state.event(hdc, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr);
        --state.page_event_depth;
        if (result == DOCUMENTEVENT_FAILURE)
            return SP_ERROR;
        if (!state.document_open) {  // the DLL ended the document
            SetLastError(ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
    }
    if (!state.page_open) {
        if (!StartPagePrinter(state.printer))
            return SP_ERROR;
        state.page_open = true;
    }
    return dc->device->start_page() ? 1 : SP_ERROR;
}

extern "C" int WINAPI EndPage(HDC hdc)
{
    DeviceContext* dc = document_dc(hdc, true);
    if (!dc)
        return SP_ERROR;
    if (!dc->printer->page_open) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    return end_page(hdc, *dc);
}

extern "C" int WINAPI EndDoc(HDC hdc)
{
    DeviceContext* dc = document_dc(hdc, true);
    if (!dc)
        return SP_ERROR;
    PrinterState& state = *dc->printer;
    if (state.page_open) {
        int ended = end_page(hdc, *dc);
        if (ended <= 0)
            return ended;
    }
    state.event(hdc, DOCUMENTEVENT_ENDDOCPRE, 0, nullptr, 0, nullptr);
    bool driver_done = dc->device->end_doc(0);
    bool spooler_done = EndDocPrinter(state.printer);
    state.document_open = false;
    state.job_id = 0;
    state.event(hdc, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr);
    return driver_done && spooler_done ? 1 : SP_ERROR;
}

extern "C" int WINAPI AbortDoc(HDC hdc)
{
    DeviceContext* dc = document_dc(hdc, true);
    if (!dc)
        return SP_ERROR;
    dc->printer->event(hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
    end_aborted(*dc);
    return 1;
}

extern "C" int WINAPI SetAbortProc(HDC hdc, ABORTPROC proc)
{
    DeviceContext* dc = printer_dc(hdc);
    if (!dc)
        return SP_ERROR;
    dc->printer->abort_proc = proc;
    return 1;
}
