// Character functions, the lstr family and CompareString.
#include <windows.h>

#include "kernel/nls/char_table.h"
#include "kernel/nls/collation.h"
#include "kernel/nls/conversion.h"
#include "kernel/nls/locale_data.h"

#include <cstring>
#include <string>

using namespace vnx2::nls;

namespace {

// Maps a terminated string in place, one character to one, so its length does not change. A null
// pointer also counts as below 64K and takes the character branch, so it is not dereferenced.
template <class Map>
LPWSTR map_string_or_char(LPWSTR lpsz, Map map)
{
    // A pointer below 64K carries one character in its low word.
    if (IS_INTRESOURCE(lpsz))
        return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(map(LOWORD(lpsz))));
    for (WCHAR* p = lpsz; *p; ++p)
        *p = map(*p);
    return lpsz;
}

// Works by count, not by terminator: zeros inside the range do not stop it, and none is needed at
// the end.
template <class Map>
DWORD map_buffer(LPWSTR lpsz, DWORD cchLength, Map map)
{
    if (!lpsz)
        return 0;
    for (DWORD i = 0; i < cchLength; ++i)
        lpsz[i] = map(lpsz[i]);
    return cchLength;
}

// A negative count means the string is terminated and is measured; otherwise the count is taken as
// given, embedded zeros included.
template <class Char>
size_t length_of(const Char* s, int count)
{
    return count < 0 ? std::char_traits<Char>::length(s) : size_t(count);
}

constexpr DWORD kCompareFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | SORT_STRINGSORT |
                                NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH;

// Common end of both CompareString forms. Callers report a null string through strings_present,
// and that or an unknown locale is reported ahead of bad flags. A return of 0 means failure.
int compare_request(LCID locale, DWORD flags, bool strings_present, std::u16string_view a, std::u16string_view b)
{
    if (!strings_present || !find_locale(locale)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~(kCompareFlags | LOCALE_USE_CP_ACP)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // CSTR_EQUAL is 2, so an order of -1, 0 or 1 becomes 1 (less), 2 (equal) or 3 (greater).
    return CSTR_EQUAL + compare_strings(a, b, flags);
}

// lstrcpyn: at most max_length - 1 characters and the terminator.
template <class Char>
Char* copy_bounded(Char* dst, const Char* src, int max_length)
{
    if (!dst || !src)
        return nullptr;
    // No room even for the terminator, so the destination stays untouched.
    if (max_length <= 0)
        return dst;
    int i = 0;
    // A max_length of 4 turns "abcdef" into "abc". The bound is tested before src[i], so the
    // source is not read beyond what fits.
    for (; i < max_length - 1 && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

// lstrcmp's treatment of NULL: it sorts before every string.
template <class Char>
int compare_nulls(const Char* a, const Char* b)
{
    // Called when at least one pointer is null, so past this test exactly one is.
    if (!a && !b)
        return 0;
    return !a ? -1 : 1;
}

}  // namespace

extern "C" LPWSTR WINAPI CharUpperW(LPWSTR lpsz) { return map_string_or_char(lpsz, to_upper); }
extern "C" LPWSTR WINAPI CharLowerW(LPWSTR lpsz) { return map_string_or_char(lpsz, to_lower); }
extern "C" DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) { return map_buffer(lpsz, cchLength, to_upper); }
extern "C" DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) { return map_buffer(lpsz, cchLength, to_lower); }

extern "C" LPWSTR WINAPI CharNextW(LPCWSTR lpsz)
{
    // Does not move past the terminator, so a loop on CharNextW can test for the end.
    if (!lpsz || !*lpsz)
        return const_cast<LPWSTR>(lpsz);
    const WCHAR* p = lpsz + 1;
    // Combining marks belong to the character before them: from "e" followed by U+0301 the step is
    // two units.
    while (*p && is_combining(*p))
        ++p;
    return const_cast<LPWSTR>(p);
}

extern "C" LPWSTR WINAPI CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent)
{
    // At or before the start there is nothing to step back to, and the start is returned.
    if (!lpszStart || !lpszCurrent || lpszCurrent <= lpszStart)
        return const_cast<LPWSTR>(lpszStart ? lpszStart : lpszCurrent);
    const WCHAR* p = lpszCurrent - 1;
    // Steps back over marks to their base character, but not past the start, even if the string
    // begins with a mark.
    while (p > lpszStart && is_combining(*p))
        --p;
    return const_cast<LPWSTR>(p);
}

extern "C" BOOL WINAPI IsCharAlphaW(WCHAR ch) { return is_alpha(ch); }
extern "C" BOOL WINAPI IsCharAlphaNumericW(WCHAR ch) { return is_alpha(ch) || is_digit(ch); }
extern "C" BOOL WINAPI IsCharUpperW(WCHAR ch) { return is_upper(ch); }
extern "C" BOOL WINAPI IsCharLowerW(WCHAR ch) { return is_lower(ch); }

extern "C" int WINAPI lstrlenW(LPCWSTR lpString)
{
    return lpString ? int(std::char_traits<WCHAR>::length(lpString)) : 0;
}
extern "C" int WINAPI lstrlenA(LPCSTR lpString) { return lpString ? int(std::strlen(lpString)) : 0; }

extern "C" LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    // The extra one copies the terminator. The destination must have room for it.
    std::char_traits<WCHAR>::copy(lpString1, lpString2, std::char_traits<WCHAR>::length(lpString2) + 1);
    return lpString1;
}

extern "C" LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    // memmove permits the two ranges to overlap.
    std::memmove(lpString1, lpString2, std::strlen(lpString2) + 1);
    return lpString1;
}

extern "C" LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength)
{
    return copy_bounded(lpString1, lpString2, iMaxLength);
}

extern "C" LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength)
{
    return copy_bounded(lpString1, lpString2, iMaxLength);
}

extern "C" LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    // Copying starts on the old terminator, which the first new character replaces; the copy
    // brings its own.
    lstrcpyW(lpString1 + std::char_traits<WCHAR>::length(lpString1), lpString2);
    return lpString1;
}

extern "C" LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    lstrcpyA(lpString1 + std::strlen(lpString1), lpString2);
    return lpString1;
}

extern "C" int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1,
                                     LPCWSTR lpString2, int cchCount2)
{
    // Answered before length_of, which would read through the null pointer for a negative count.
    if (!lpString1 || !lpString2)
        return compare_request(Locale, dwCmpFlags, false, {}, {});
    return compare_request(Locale, dwCmpFlags, true, {lpString1, length_of(lpString1, cchCount1)},
                           {lpString2, length_of(lpString2, cchCount2)});
}

extern "C" int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1,
                                     LPCSTR lpString2, int cchCount2)
{
    if (!lpString1 || !lpString2)
        return compare_request(Locale, dwCmpFlags, false, {}, {});
    const LocaleData* data = find_locale(Locale);
    // An unknown locale has no code page of its own, so CP_ACP stands in for the conversion, and
    // compare_request then rejects the locale.
    UINT code_page = (dwCmpFlags & LOCALE_USE_CP_ACP) || !data ? CP_ACP : data->ansi_code_page;
    // The counts are bytes of the narrow strings; the comparison sees the lengths after
    // conversion.
    std::u16string a = to_utf16(code_page, {lpString1, length_of(lpString1, cchCount1)});
    std::u16string b = to_utf16(code_page, {lpString2, length_of(lpString2, cchCount2)});
    return compare_request(Locale, dwCmpFlags, true, a, b);
}

extern "C" int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return compare_nulls(lpString1, lpString2);
    // Subtracting CSTR_EQUAL turns 1, 2, 3 into the usual -1, 0, 1. The order is the locale's, not
    // that of the character codes.
    return CompareStringW(LOCALE_USER_DEFAULT, 0, lpString1, -1, lpString2, -1) - CSTR_EQUAL;
}

extern "C" int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return compare_nulls(lpString1, lpString2);
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, lpString1, -1, lpString2, -1) - CSTR_EQUAL;
}

extern "C" int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return compare_nulls(lpString1, lpString2);
    return CompareStringA(LOCALE_USER_DEFAULT, 0, lpString1, -1, lpString2, -1) - CSTR_EQUAL;
}

extern "C" int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return compare_nulls(lpString1, lpString2);
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, lpString1, -1, lpString2, -1) - CSTR_EQUAL;
}

// Multiplies before dividing, in 64 bits, so the product cannot overflow. Division by zero and a
// result outside int both give -1, which is also a possible true result.
extern "C" int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    if (nDenominator == 0)
        return -1;
    int64_t product = int64_t(nNumber) * nNumerator;
    // Sign and size are handled apart so that rounding is the same on both sides of zero: -7 * 1 /
    // 2 becomes (7 + 1) / 2 = 4, then -4.
    bool negative = (product < 0) != (nDenominator < 0);
    uint64_t magnitude = product < 0 ? uint64_t(-product) : uint64_t(product);
    // Widened before the negation, because the negative of INT_MIN does not fit in an int.
    uint64_t divisor = nDenominator < 0 ? uint64_t(-int64_t(nDenominator)) : uint64_t(nDenominator);
    // Half away from zero: add half the divisor before truncating.
    uint64_t quotient = (magnitude + divisor / 2) / divisor;
    // The negative side reaches one further: a quotient of 2147483648 is valid as INT_MIN but too
    // large as a positive result.
    if (negative ? quotient > uint64_t(INT32_MAX) + 1 : quotient > uint64_t(INT32_MAX))
        return -1;
    return negative ? int(-int64_t(quotient)) : int(quotient);
}
