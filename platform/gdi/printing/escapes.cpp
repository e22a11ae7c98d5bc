// Escape and ExtEscape on printer contexts. Escape answers the escapes GDI
// implements itself (documents, pages, the page geometry) and hands the
// rest to the driver's DrvEscape; ExtEscape goes to the driver after the
// interface DLL heard of it.
#include "gdi/printing/printer_state.h"

#include <cstring>
#include <string>

namespace vnx2::gdi {
namespace {

// Must name the same escapes as the cases of Escape: a query for one of these is answered 1
// without asking the driver.
bool gdi_escape(int escape)
{
    switch (escape) {
    case QUERYESCSUPPORT:
    case NEWFRAME:
    case ABORTDOC:
    case SETABORTPROC:
    case STARTDOC:
    case ENDDOC:
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET:
        return true;
    default:
        return false;
    }
}

// The output size of an escape whose caller gives no size: what the
// escape is documented to write.
ULONG known_output_size(int escape)
{
    switch (escape) {
    case SETCOPYCOUNT:
        return sizeof(int);
    case GETTECHNOLOGY:
        return 64;  // a short ANSI name
    default:
        return 0;
    }
}

// Zero means the escape is not supported, which is also the answer when the context has no device.
// A null output is passed with size 0, whatever size the caller gave. The cast to int keeps a
// driver's negative answer: 0xFFFFFFFF comes back as -1.
int driver_escape(DeviceContext& dc, int escape, ULONG in_size, const void* in, ULONG out_size, void* out)
{
    if (!dc.device)
        return 0;
    ULONG result = dc.device->escape(static_cast<ULONG>(escape), in_size, in, out ? out_size : 0, out);
    return static_cast<int>(result);
}

}  // namespace
}  // namespace vnx2::gdi

using namespace vnx2::gdi;

extern "C" int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut)
{
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc)
        return SP_ERROR;
    if (!dc->printer)
        return 0;  // no escapes on other contexts
    // A negative count is taken as no input; cast to ULONG, -1 would claim 4294967295 bytes.
    ULONG in_size = cjIn > 0 ? static_cast<ULONG>(cjIn) : 0;
    switch (iEscape) {
    case QUERYESCSUPPORT: {
        if (!pvIn || in_size < sizeof(WORD))
            return 0;
        int asked = 0;
        // The number asked about may come as a WORD or an int: 2 or 3 bytes are read as a WORD, 4
        // or more as an int. Copying the bytes avoids an unaligned read.
        if (in_size >= sizeof(int))
            std::memcpy(&asked, pvIn, sizeof asked);
        else {
            WORD w = 0;
            std::memcpy(&w, pvIn, sizeof w);
            asked = w;
        }
        if (gdi_escape(asked))
            return 1;
        DWORD asked_in = static_cast<DWORD>(asked);
        return driver_escape(*dc, QUERYESCSUPPORT, sizeof asked_in, &asked_in, 0, nullptr) > 0 ? 1 : 0;
    }
    case SETABORTPROC:
        // pvIn is the procedure itself, not a pointer to input, so cjIn plays no part.
        return SetAbortProc(hdc, reinterpret_cast<ABORTPROC>(const_cast<char*>(pvIn)));
    case NEWFRAME: {
        // If the page fails to end, or the abort procedure cancels the job, that result is
        // returned and no new page starts.
        int ended = EndPage(hdc);
        if (ended <= 0)
            return ended;
        return StartPage(hdc);
    }
    case STARTDOC: {
        std::u16string name;
        // The name ends after cjIn bytes or at the first zero. Each byte becomes one UTF-16 unit;
        // with a signed char and no cast, 0xE9 would turn into 0xFFE9.
        for (int i = 0; pvIn && i < cjIn && pvIn[i]; ++i)
            name.push_back(static_cast<unsigned char>(pvIn[i]));
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = name.c_str();
        return StartDocW(hdc, &info);
    }
    case ENDDOC:
        return EndDoc(hdc);
    case ABORTDOC:
        return AbortDoc(hdc);
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET: {
        if (!pvOut) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
        POINT* p = static_cast<POINT*>(pvOut);
        if (iEscape == GETPHYSPAGESIZE)
            *p = POINT{dc->caps.physical_width, dc->caps.physical_height};
        else
            *p = POINT{dc->caps.physical_offset_x, dc->caps.physical_offset_y};
        return 1;
    }
    default:
        return driver_escape(*dc, iEscape, in_size, pvIn, known_output_size(iEscape), pvOut);
    }
}

// Unlike Escape, this answers no escape itself: even STARTDOC goes to the driver. Only
// DOCUMENTEVENT_FAILURE stops the call, so a printer without an interface DLL, which yields
// DOCUMENTEVENT_UNSUPPORTED, carries on.
extern "C" int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData)
{
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc)
        return SP_ERROR;
    if (!dc->printer)
        return 0;
    if (cjInput < 0 || cjOutput < 0 || (cjInput > 0 && !lpInData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    DOCEVENT_ESCAPE event{iEscape, cjInput, const_cast<char*>(lpInData)};
    if (dc->printer->event(hdc, DOCUMENTEVENT_ESCAPE, sizeof event, &event, static_cast<ULONG>(cjOutput),
                           lpOutData) == DOCUMENTEVENT_FAILURE)
        return SP_ERROR;
    return driver_escape(*dc, iEscape, static_cast<ULONG>(cjInput), lpInData, static_cast<ULONG>(cjOutput),
                         lpOutData);
}
