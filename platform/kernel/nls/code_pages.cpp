// The code page functions of the interface over the conversion core.
#include <windows.h>

#include "kernel/nls/code_page_table.h"
#include "kernel/nls/conversion.h"
#include "kernel/nls/machine_locale.h"

#include <algorithm>

using namespace vnx2::nls;

extern "C" UINT WINAPI GetACP(void) { return machine_locale().ansi_code_page; }

extern "C" UINT WINAPI GetOEMCP(void) { return machine_locale().oem_code_page; }

// Tells real code pages from aliases: UTF-8 passes although it has no table, while GetCPInfo and
// the converters accept the aliases and resolve them.
extern "C" BOOL WINAPI IsValidCodePage(UINT CodePage)
{
    // The aliases are not code pages of their own.
    if (CodePage == CP_ACP || CodePage == CP_OEMCP || CodePage == CP_MACCP || CodePage == CP_THREAD_ACP)
        return FALSE;
    return is_supported_code_page(CodePage);
}

// Resolving comes first, so CP_ACP reports the limits of the machine's ANSI code page. Both checks
// stand before the first write, so a failed call leaves the caller's structure untouched.
extern "C" BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo)
{
    UINT code_page = resolve_code_page(CodePage);
    if (!lpCPInfo || !is_supported_code_page(code_page)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpCPInfo = CPINFO{};
    lpCPInfo->DefaultChar[0] = '?';
    // UTF-8 has to be answered before the table lookup because it has no table. It also reports no
    // lead byte ranges; they stay zero from the reset above.
    if (code_page == CP_UTF8) {
        lpCPInfo->MaxCharSize = 4;
        return TRUE;
    }
    // The support check above has already found this table for every code page but UTF-8, so the
    // pointer is used without another test.
    const CodePageTable* table = find_code_page_table(code_page);
    lpCPInfo->MaxCharSize = table->is_double_byte() ? 2 : 1;
    std::copy(table->lead_ranges().begin(), table->lead_ranges().end(), lpCPInfo->LeadByte);
    return TRUE;
}

// FALSE has two meanings here: the byte is no lead byte, or the code page is unknown. Only the
// second sets the last error.
extern "C" BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar)
{
    UINT code_page = resolve_code_page(CodePage);
    if (code_page == CP_UTF8)
        return FALSE;
    // This function has no earlier support check, so the lookup itself must be tested.
    const CodePageTable* table = find_code_page_table(code_page);
    if (!table) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return table->is_lead_byte(TestChar);
}

extern "C" BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) { return IsDBCSLeadByteEx(CP_ACP, TestChar); }

extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar)
{
    return multibyte_to_wide(resolve_code_page(CodePage), dwFlags, lpMultiByteStr, cbMultiByte, lpWideCharStr,
                             cchWideChar);
}

extern "C" int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar)
{
    return wide_to_multibyte(resolve_code_page(CodePage), dwFlags, lpWideCharStr, cchWideChar, lpMultiByteStr,
                             cbMultiByte, lpDefaultChar, lpUsedDefaultChar);
}
