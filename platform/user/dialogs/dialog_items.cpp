// The dialog item helpers: items by id, their text and numbers, buttons.
#include <windows.h>

#include <string>

namespace {

// Reads a number as GetDlgItemInt does: blanks before it, a minus sign only
// when signed, digits to the end (anything else is an error); fails on overflow.
bool parse_number(const std::u16string& text, bool is_signed, UINT& value)
{
    size_t at = 0;
    // Spaces alone are skipped; a tab fails the digit check further down.
    while (at < text.size() && text[at] == u' ')
        ++at;
    bool negative = false;
    // In an unsigned read the minus stays unread, so "-5" has no digits at the start and fails.
    if (is_signed && at < text.size() && text[at] == u'-') {
        negative = true;
        ++at;
    }
    const size_t digits_start = at;
    unsigned long long number = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        number = number * 10 + (text[at] - u'0');
        // Checking after each digit keeps the sum far below the 64-bit limit however long the text
        // is; "4294967296" fails here.
        if (number > 0xFFFFFFFFull)
            return false;
    }
    // Catches empty text, blanks alone and a lone minus.
    if (at == digits_start)
        return false;
    // Anything after the digits fails the whole read, as in "12a" or "12 ".
    if (at != text.size())
        return false;
    if (is_signed) {
        // The negative side reaches one further: 2147483648 passes only with a minus.
        if (negative ? number > 0x80000000ull : number > 0x7FFFFFFFull)
            return false;
        // Negated in 64 bits, because 2147483648 doesn't fit an int before the sign is applied.
        // "-5" comes out as 0xFFFFFFFB.
        long long signed_value = negative ? -static_cast<long long>(number) : static_cast<long long>(number);
        value = static_cast<UINT>(static_cast<int>(signed_value));
        return true;
    }
    value = static_cast<UINT>(number);
    return true;
}

std::u16string window_text(HWND hwnd)
{
    int length = GetWindowTextLengthW(hwnd);
    // One unit more than the length, for the terminator that GetWindowTextW writes. The text is
    // then cut to the count really copied, which can differ from the length asked for earlier.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

}  // namespace

extern "C" {

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    if (!IsWindow(hDlg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Searches direct children in z-order, and the first match wins when ids repeat. Ids are
    // compared as 16 bits, so -1 finds a control with id 0xFFFF.
    for (HWND child = GetWindow(hDlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (static_cast<WORD>(GetWindowLongPtrW(child, GWLP_ID)) == static_cast<WORD>(nIDDlgItem))
            return child;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd)
{
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // An id of 0 looks like the failure result; the last error is set only on failure.
    return static_cast<int>(GetWindowLongPtrW(hWnd, GWLP_ID));
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    // A missing item gives 0, with the last error left by GetDlgItem.
    return item ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString)
{
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SetWindowTextW(item, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax)
{
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    if (!item) {
        // Leaves the caller an empty string instead of old buffer contents when there is no such
        // item.
        if (lpString && cchMax > 0)
            lpString[0] = 0;
        return 0;
    }
    int copied = GetWindowTextW(item, lpString, cchMax);
    return copied > 0 ? static_cast<UINT>(copied) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned)
{
    // The longest result, "-2147483648", takes 11 units and a terminator. The flag decides how the
    // bits read: 0xFFFFFFFF is "-1" signed and "4294967295" unsigned.
    char16_t text[16];
    if (bSigned)
        wsprintfW(text, u"%d", static_cast<int>(uValue));
    else
        wsprintfW(text, u"%u", uValue);
    return SetDlgItemTextW(hDlg, nIDDlgItem, text);
}

UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned)
{
    // Cleared first so that each early return reports failure. It is the one way to tell a real 0
    // from an error, and it may be null.
    if (lpTranslated)
        *lpTranslated = FALSE;
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    if (!item)
        return 0;
    UINT value = 0;
    if (!parse_number(window_text(item), bSigned, value))
        return 0;
    if (lpTranslated)
        *lpTranslated = TRUE;
    return value;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck)
{
    HWND item = GetDlgItem(hDlg, nIDButton);
    if (!item)
        return FALSE;
    SendMessageW(item, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton)
{
    HWND item = GetDlgItem(hDlg, nIDButton);
    return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton)
{
    if (!IsWindow(hDlg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Every child whose id is in the range, in whatever order they were made.
    for (HWND child = GetWindow(hDlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        int id = GetDlgCtrlID(child);
        // The ids outside the range are left alone, and if nIDCheckButton is outside it too, the
        // whole group ends up unchecked.
        if (id >= nIDFirstButton && id <= nIDLastButton)
            SendMessageW(child, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

}  // extern "C"
