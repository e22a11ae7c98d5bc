// Locale identifiers and GetLocaleInfo.
#include <windows.h>

#include "kernel/nls/locale_data.h"
#include "kernel/nls/machine_locale.h"
#include "kernel/nls/text_output.h"

#include <cstring>
#include <string>

using namespace vnx2::nls;

namespace {

// Modifier bits that share the LCTYPE with the type itself and must be masked off before the
// lookup. LOCALE_NOUSEROVERRIDE changes nothing here, because the values come from fixed tables.
constexpr DWORD kLocaleTypeFlags = LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER;

// Expects a value whose form is not None; lookup refuses the others, and std::stoul would throw on
// text without digits. "0419" marked Hex gives 0x0419, that is 1049.
DWORD parse_number(const LocaleValue& value)
{
    return DWORD(std::stoul(std::string(value.text, value.text + std::char_traits<char16_t>::length(value.text)),
                            nullptr, value.number == NumberForm::Hex ? 16 : 10));
}

// The value behind a GetLocaleInfo request, or nothing with the last error set.
const LocaleValue* lookup(LCID locale, LCTYPE type, const LocaleData** data_out, LocaleValue* storage)
{
    const LocaleData* data = find_locale(locale);
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto value = locale_value(*data, type & ~kLocaleTypeFlags);
    // A text value asked for as a number fails with the same error as an unknown type.
    if (!value || ((type & LOCALE_RETURN_NUMBER) && value->number == NumberForm::None)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return nullptr;
    }
    *data_out = data;
    *storage = *value;
    // The result points into the caller's storage and lives as long as that does.
    return storage;
}

// LOCALE_RETURN_NUMBER: the DWORD goes into the buffer as raw bytes.
int deliver_number(DWORD number, void* out, int capacity, int units)
{
    // Zero capacity asks for the size, counted in the caller's units: 2 WCHARs or 4 bytes.
    if (capacity == 0)
        return units;
    if (capacity < units) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Copied bytewise because a character buffer need not be aligned for a DWORD.
    std::memcpy(out, &number, sizeof number);
    return units;
}

// A null buffer is fine with capacity 0, which is a size query. On true the last error is already
// set.
bool bad_buffer(const void* out, int capacity)
{
    if (capacity < 0 || (capacity > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return true;
    }
    return false;
}

}  // namespace

// The user and system defaults read the same machine setting.
extern "C" LCID WINAPI GetUserDefaultLCID(void) { return machine_locale().locale; }
extern "C" LCID WINAPI GetSystemDefaultLCID(void) { return machine_locale().locale; }
extern "C" LANGID WINAPI GetUserDefaultLangID(void) { return LANGIDFROMLCID(GetUserDefaultLCID()); }
extern "C" LANGID WINAPI GetSystemDefaultLangID(void) { return LANGIDFROMLCID(GetSystemDefaultLCID()); }
extern "C" LANGID WINAPI GetUserDefaultUILanguage(void) { return GetUserDefaultLangID(); }
extern "C" LANGID WINAPI GetSystemDefaultUILanguage(void) { return GetSystemDefaultLangID(); }

extern "C" LCID WINAPI GetThreadLocale(void)
{
    // 0 can mark "no choice" because SetThreadLocale refuses to store it.
    LCID locale = thread_locale_override();
    return locale ? locale : GetUserDefaultLCID();
}

extern "C" BOOL WINAPI SetThreadLocale(LCID Locale)
{
    LCID resolved = resolve_locale(Locale);
    if (!resolved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The resolved identifier is stored, so choosing 0x0019 makes GetThreadLocale return 0x0419.
    set_thread_locale_override(resolved);
    return TRUE;
}

extern "C" BOOL WINAPI IsValidLocale(LCID Locale, DWORD dwFlags)
{
    // Either flag gives the same answer; neither or both together is refused.
    if (dwFlags != LCID_INSTALLED && dwFlags != LCID_SUPPORTED)
        return FALSE;
    // Only concrete locales count; LOCALE_USER_DEFAULT and its kind do not.
    return resolve_locale(Locale) == Locale;
}

extern "C" LCID WINAPI ConvertDefaultLocale(LCID Locale)
{
    // An unknown identifier comes back unchanged.
    LCID resolved = resolve_locale(Locale);
    return resolved ? resolved : Locale;
}

extern "C" int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData)
{
    if (bad_buffer(lpLCData, cchData))
        return 0;
    const LocaleData* data = nullptr;
    LocaleValue storage;
    const LocaleValue* value = lookup(Locale, LCType, &data, &storage);
    if (!value)
        return 0;
    if (LCType & LOCALE_RETURN_NUMBER)
        return deliver_number(parse_number(*value), lpLCData, cchData, sizeof(DWORD) / sizeof(WCHAR));
    return deliver(value->text, lpLCData, cchData);
}

extern "C" int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData)
{
    if (bad_buffer(lpLCData, cchData))
        return 0;
    const LocaleData* data = nullptr;
    LocaleValue storage;
    const LocaleValue* value = lookup(Locale, LCType, &data, &storage);
    if (!value)
        return 0;
    if (LCType & LOCALE_RETURN_NUMBER)
        return deliver_number(parse_number(*value), lpLCData, cchData, sizeof(DWORD));
    // The code page follows the requested locale, not the machine: English text is converted with
    // 1252 even where the machine uses 1251, unless LOCALE_USE_CP_ACP is given.
    UINT code_page = (LCType & LOCALE_USE_CP_ACP) ? CP_ACP : data->ansi_code_page;
    return deliver(code_page, value->text, lpLCData, cchData);
}
