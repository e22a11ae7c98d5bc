// The date and time pictures of GetDateFormat and GetTimeFormat, applied to
// a SYSTEMTIME with a locale's names.
#pragma once

#include <windows.h>

#include "kernel/nls/locale_data.h"

#include <string>
#include <string_view>

namespace vnx2::nls {

// Year 1601..30827, month 1..12, a day the month has; the day of the week
// is not checked since it is computed.
bool is_valid_date(const SYSTEMTIME& date);
bool is_valid_time(const SYSTEMTIME& time);

// 0 = Sunday, as SYSTEMTIME counts, for a valid date.
int day_of_week(const SYSTEMTIME& date);

// Formats a valid date: d dd ddd dddd, M MM MMM MMMM (genitive after a day
// number), y yy yyyy, g gg, 'quoted text'.
std::u16string format_date(const LocaleData& locale, const SYSTEMTIME& date, std::u16string_view picture);

// Formats a valid time: h hh H HH m mm s ss t tt, 'quoted text', with the
// TIME_* flags removing parts and their separators.
std::u16string format_time(const LocaleData& locale, const SYSTEMTIME& time, std::u16string_view picture,
                           DWORD flags);

}  // namespace vnx2::nls
