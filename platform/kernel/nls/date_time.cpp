// GetDateFormat and GetTimeFormat over the picture formatter.
#include <windows.h>

#include "kernel/nls/conversion.h"
#include "kernel/nls/date_time_format.h"
#include "kernel/nls/locale_data.h"
#include "kernel/nls/text_output.h"

#include <optional>
#include <string>

using namespace vnx2::nls;

namespace {

// Accepted for dates and times alike. Only LOCALE_USE_CP_ACP has an effect here, in the choice of
// code page for the ANSI functions.
constexpr DWORD kLocaleFlags = LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;
constexpr DWORD kDateKinds = DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH;
constexpr DWORD kDateFlags = kDateKinds | DATE_USE_ALT_CALENDAR | DATE_LTRREADING | DATE_RTLREADING | kLocaleFlags;
constexpr DWORD kTimeFlags =
    TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT | kLocaleFlags;

SYSTEMTIME local_now()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return now;
}

// Returns nullopt_t so that a check can set the error and leave a function with any optional
// result in one statement.
std::nullopt_t fail(DWORD error)
{
    SetLastError(error);
    return std::nullopt;
}

// A null buffer is accepted with a capacity of 0, the form callers use to ask for the size.
bool bad_buffer(const void* out, int capacity) { return capacity < 0 || (capacity > 0 && !out); }

// True when the flags are unknown or contradict each other, or do not go with a picture of the
// caller's own.
bool bad_date_flags(DWORD flags, bool has_picture)
{
    if (flags & ~kDateFlags)
        return true;
    DWORD kinds = flags & kDateKinds;
    // Subtracting 1 and masking clears the lowest set bit, so anything left means a second kind: 3
    // & 2 leaves 2, while 2 & 1 leaves 0.
    if (kinds & (kinds - 1))  // more than one kind of date
        return true;
    if ((flags & DATE_LTRREADING) && (flags & DATE_RTLREADING))
        return true;
    // The other flags choose or adjust the locale's own picture, so only the locale flags may
    // accompany the caller's.
    return has_picture && (flags & ~kLocaleFlags);
}

LCTYPE date_picture_type(DWORD flags)
{
    if (flags & DATE_LONGDATE)
        return LOCALE_SLONGDATE;
    if (flags & DATE_YEARMONTH)
        return LOCALE_SYEARMONTH;
    // The short date is also the choice when no kind is given.
    return LOCALE_SSHORTDATE;
}

// The locale travels with the text so that the ANSI functions can pick the output code page
// without a second lookup.
struct Formatted {
    const LocaleData* locale;
    std::u16string text;
};

// The checks both forms share; the formatted date, or nothing with the last error set.
std::optional<Formatted> format_date_request(LCID locale, DWORD flags, const SYSTEMTIME* date,
                                             const std::u16string* picture, const void* out, int capacity)
{
    // The order of the checks decides which error is reported: buffer, locale, flags, then the
    // date. A bad flag with an unknown locale gives ERROR_INVALID_PARAMETER.
    if (bad_buffer(out, capacity))
        return fail(ERROR_INVALID_PARAMETER);
    const LocaleData* data = find_locale(locale);
    if (!data)
        return fail(ERROR_INVALID_PARAMETER);
    if (bad_date_flags(flags, picture != nullptr))
        return fail(ERROR_INVALID_FLAGS);
    // A null date stands for the current local time.
    SYSTEMTIME when = date ? *date : local_now();
    if (!is_valid_date(when))
        return fail(ERROR_INVALID_PARAMETER);
    // A null pointer, not an empty string, means that no picture was given; an empty picture is
    // valid and gives empty text.
    std::u16string_view chosen =
        picture ? std::u16string_view(*picture) : locale_value(*data, date_picture_type(flags))->text;
    return Formatted{data, format_date(*data, when, chosen)};
}

// Follows the same order of checks as the date form and also takes a null time as now.
std::optional<Formatted> format_time_request(LCID locale, DWORD flags, const SYSTEMTIME* time,
                                             const std::u16string* picture, const void* out, int capacity)
{
    if (bad_buffer(out, capacity))
        return fail(ERROR_INVALID_PARAMETER);
    const LocaleData* data = find_locale(locale);
    if (!data)
        return fail(ERROR_INVALID_PARAMETER);
    // Unlike date flags, the time flags are allowed with the caller's own picture, because
    // format_time applies them to whichever picture is used.
    if (flags & ~kTimeFlags)
        return fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME when = time ? *time : local_now();
    if (!is_valid_time(when))
        return fail(ERROR_INVALID_PARAMETER);
    std::u16string_view chosen =
        picture ? std::u16string_view(*picture) : locale_value(*data, LOCALE_STIMEFORMAT)->text;
    return Formatted{data, format_time(*data, when, chosen, flags)};
}

// May return the alias CP_ACP itself, which to_utf16 resolves. It serves both the picture and the
// result, so text copied from the picture returns in the code page it came in.
UINT ansi_code_page(const LocaleData& data, DWORD flags)
{
    return (flags & LOCALE_USE_CP_ACP) ? CP_ACP : data.ansi_code_page;
}

// The ANSI picture in the code page the locale's ANSI functions use.
std::u16string widen_picture(LCID locale, DWORD flags, LPCSTR picture)
{
    // An unknown locale still gets its picture converted, but the request that follows looks the
    // locale up again and fails before using it.
    const LocaleData* data = find_locale(locale);
    return to_utf16(data ? ansi_code_page(*data, flags) : CP_ACP, picture);
}

}  // namespace

// Copies the picture only if there is one and passes a null pointer otherwise, so the locale's
// picture is used. A result of 0 from a failed request leaves the last error the checks have set.
extern "C" int WINAPI GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat,
                                     LPWSTR lpDateStr, int cchDate)
{
    std::u16string picture = lpFormat ? std::u16string(lpFormat) : std::u16string();
    auto result = format_date_request(Locale, dwFlags, lpDate, lpFormat ? &picture : nullptr, lpDateStr, cchDate);
    if (!result)
        return 0;
    return deliver(result->text, lpDateStr, cchDate);
}

extern "C" int WINAPI GetDateFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCSTR lpFormat,
                                     LPSTR lpDateStr, int cchDate)
{
    // The picture is widened before the flags are checked, so only LOCALE_USE_CP_ACP matters at
    // this point.
    std::u16string picture = lpFormat ? widen_picture(Locale, dwFlags, lpFormat) : std::u16string();
    auto result = format_date_request(Locale, dwFlags, lpDate, lpFormat ? &picture : nullptr, lpDateStr, cchDate);
    if (!result)
        return 0;
    // The locale is valid here because the request succeeded; its code page or CP_ACP is used to
    // narrow the text.
    return deliver(ansi_code_page(*result->locale, dwFlags), result->text, lpDateStr, cchDate);
}

// Works as GetDateFormatW does, with the time checks and the locale's time picture.
extern "C" int WINAPI GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat,
                                     LPWSTR lpTimeStr, int cchTime)
{
    std::u16string picture = lpFormat ? std::u16string(lpFormat) : std::u16string();
    auto result = format_time_request(Locale, dwFlags, lpTime, lpFormat ? &picture : nullptr, lpTimeStr, cchTime);
    if (!result)
        return 0;
    return deliver(result->text, lpTimeStr, cchTime);
}

// Widens the picture, formats in UTF-16 and narrows at the end, so both time functions share one
// set of rules.
extern "C" int WINAPI GetTimeFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCSTR lpFormat,
                                     LPSTR lpTimeStr, int cchTime)
{
    std::u16string picture = lpFormat ? widen_picture(Locale, dwFlags, lpFormat) : std::u16string();
    auto result = format_time_request(Locale, dwFlags, lpTime, lpFormat ? &picture : nullptr, lpTimeStr, cchTime);
    if (!result)
        return 0;
    // The capacity counts bytes here, while the wide function counts UTF-16 units.
    return deliver(ansi_code_page(*result->locale, dwFlags), result->text, lpTimeStr, cchTime);
}
