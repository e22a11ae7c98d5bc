// The locales the platform knows: Russian (0x0419) and US English (0x0409),
// with the values GetLocaleInfo returns and the names dates are written with.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <span>

namespace vnx2::nls {

// How LOCALE_RETURN_NUMBER reads a value.
enum class NumberForm : uint8_t {
    None,     // a string: LOCALE_RETURN_NUMBER is refused
    Decimal,  // "1251"
    Hex,      // language identifiers: "0419"
};

struct LocaleValue {
    LCTYPE type;
    const char16_t* text;
    NumberForm number = NumberForm::None;
};

struct LocaleData {
    LCID lcid;
    UINT ansi_code_page;
    UINT oem_code_page;
    UINT mac_code_page;
    std::array<const char16_t*, 7> day_names;  // Monday first, as LOCALE_SDAYNAME1..7
    std::array<const char16_t*, 7> abbrev_day_names;
    std::array<const char16_t*, 12> month_names;
    std::array<const char16_t*, 12> genitive_month_names;  // "1 января": a month after a day number
    std::array<const char16_t*, 12> abbrev_month_names;
    const char16_t* era;  // what "g" and "gg" show
    std::span<const LocaleValue> values;
};

// The locale an LCID names: the machine's for LOCALE_USER_DEFAULT,
// LOCALE_SYSTEM_DEFAULT and LOCALE_NEUTRAL, the default sublanguage for a
// neutral one; 0 when the platform has no such locale.
LCID resolve_locale(LCID locale);

// The data of an LCID (resolved here), or nullptr.
const LocaleData* find_locale(LCID locale);

// The value of an LCTYPE (without the LOCALE_* flag bits), or nothing when
// the type is unknown.
std::optional<LocaleValue> locale_value(const LocaleData& data, LCTYPE type);

}  // namespace vnx2::nls
