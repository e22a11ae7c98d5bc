// The router functions of SPOOLSS.DLL that drivers take by name inside the
// spooler. The spooler does not impersonate its callers, so reverting hands
// out the spooler's own token and impersonating closes it.
#include <windows.h>
#include <winsplp.h>

extern "C" {

HANDLE WINAPI RevertToPrinterSelf()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE, &token))
        return nullptr;
    return token;
}

BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken)
{
    if (!hToken) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(hToken);
}

}  // extern "C"
