/*
 * Holds fixed tables for two locales and looks values up in them. An LCID passes through
 * resolve_locale, which turns default and neutral identifiers into a concrete one or 0; data_of
 * then maps the concrete identifier to its table, and locale_value picks one entry from that
 * table. Day and month names come from arrays, the other types from a flat list. The tables are
 * constant and have static storage, so pointers into them stay valid while the process runs.
 */
#include "kernel/nls/locale_data.h"

#include "kernel/nls/machine_locale.h"

namespace vnx2::nls {
namespace {

// Short marks for the third column below. A row that leaves the column out keeps NumberForm::None,
// so a numeric request for it is refused.
constexpr NumberForm D = NumberForm::Decimal;
constexpr NumberForm X = NumberForm::Hex;

// Numbers are stored as text too and parsed on request. Rows that describe the same thing must
// agree: the picture "dd.MM.yyyy" goes with the separator ".", the day-first order in LOCALE_IDATE
// and the leading zeros in LOCALE_IDAYLZERO and LOCALE_IMONLZERO.
constexpr LocaleValue kRussianValues[] = {
    {LOCALE_ILANGUAGE, u"0419", X},
    {LOCALE_SLANGUAGE, u"Русский"},
    {LOCALE_SENGLANGUAGE, u"Russian"},
    {LOCALE_SABBREVLANGNAME, u"RUS"},
    {LOCALE_SNATIVELANGNAME, u"русский"},
    {LOCALE_ICOUNTRY, u"7", D},
    {LOCALE_SCOUNTRY, u"Россия"},
    {LOCALE_SENGCOUNTRY, u"Russia"},
    {LOCALE_SABBREVCTRYNAME, u"RUS"},
    {LOCALE_SNATIVECTRYNAME, u"Россия"},
    {LOCALE_IDEFAULTLANGUAGE, u"0419", X},
    {LOCALE_IDEFAULTCOUNTRY, u"7", D},
    {LOCALE_IDEFAULTCODEPAGE, u"866", D},
    {LOCALE_IDEFAULTANSICODEPAGE, u"1251", D},
    {LOCALE_IDEFAULTMACCODEPAGE, u"10007", D},
    {LOCALE_IDEFAULTEBCDICCODEPAGE, u"20880", D},
    {LOCALE_SLIST, u";"},
    {LOCALE_IMEASURE, u"0", D},
    {LOCALE_SDECIMAL, u","},
    {LOCALE_STHOUSAND, u"\u00A0"},
    {LOCALE_SGROUPING, u"3;0"},
    {LOCALE_IDIGITS, u"2", D},
    {LOCALE_ILZERO, u"1", D},
    {LOCALE_INEGNUMBER, u"1", D},
    {LOCALE_SNATIVEDIGITS, u"0123456789"},
    {LOCALE_IDIGITSUBSTITUTION, u"1", D},
    {LOCALE_SCURRENCY, u"р."},
    {LOCALE_SINTLSYMBOL, u"RUR"},
    {LOCALE_SMONDECIMALSEP, u","},
    {LOCALE_SMONTHOUSANDSEP, u"\u00A0"},
    {LOCALE_SMONGROUPING, u"3;0"},
    {LOCALE_ICURRDIGITS, u"2", D},
    {LOCALE_IINTLCURRDIGITS, u"2", D},
    {LOCALE_ICURRENCY, u"1", D},
    {LOCALE_INEGCURR, u"5", D},
    {LOCALE_SENGCURRNAME, u"Russian Ruble"},
    {LOCALE_SNATIVECURRNAME, u"рубль"},
    {LOCALE_SPOSITIVESIGN, u""},
    {LOCALE_SNEGATIVESIGN, u"-"},
    {LOCALE_SDATE, u"."},
    {LOCALE_STIME, u":"},
    {LOCALE_SSHORTDATE, u"dd.MM.yyyy"},
    {LOCALE_SLONGDATE, u"d MMMM yyyy 'г.'"},
    {LOCALE_SYEARMONTH, u"MMMM yyyy 'г.'"},
    {LOCALE_STIMEFORMAT, u"H:mm:ss"},
    {LOCALE_IDATE, u"1", D},
    {LOCALE_ILDATE, u"1", D},
    {LOCALE_ITIME, u"1", D},
    {LOCALE_ITIMEMARKPOSN, u"0", D},
    {LOCALE_ICENTURY, u"1", D},
    {LOCALE_ITLZERO, u"0", D},
    {LOCALE_IDAYLZERO, u"1", D},
    {LOCALE_IMONLZERO, u"1", D},
    {LOCALE_S1159, u""},
    {LOCALE_S2359, u""},
    {LOCALE_ICALENDARTYPE, u"1", D},
    {LOCALE_IOPTIONALCALENDAR, u"0", D},
    {LOCALE_IFIRSTDAYOFWEEK, u"0", D},
    {LOCALE_IFIRSTWEEKOFYEAR, u"0", D},
    {LOCALE_IPAPERSIZE, u"9", D},
    {LOCALE_SISO639LANGNAME, u"ru"},
    {LOCALE_SISO3166CTRYNAME, u"RU"},
};

// Holds the same set of types as the Russian table, so a request that succeeds for one locale
// succeeds for the other. The EBCDIC code page "037" is marked decimal and reads as 37; its
// leading zero does not make it octal.
constexpr LocaleValue kEnglishValues[] = {
    {LOCALE_ILANGUAGE, u"0409", X},
    {LOCALE_SLANGUAGE, u"English (United States)"},
    {LOCALE_SENGLANGUAGE, u"English"},
    {LOCALE_SABBREVLANGNAME, u"ENU"},
    {LOCALE_SNATIVELANGNAME, u"English"},
    {LOCALE_ICOUNTRY, u"1", D},
    {LOCALE_SCOUNTRY, u"United States"},
    {LOCALE_SENGCOUNTRY, u"United States"},
    {LOCALE_SABBREVCTRYNAME, u"USA"},
    {LOCALE_SNATIVECTRYNAME, u"United States"},
    {LOCALE_IDEFAULTLANGUAGE, u"0409", X},
    {LOCALE_IDEFAULTCOUNTRY, u"1", D},
    {LOCALE_IDEFAULTCODEPAGE, u"437", D},
    {LOCALE_IDEFAULTANSICODEPAGE, u"1252", D},
    {LOCALE_IDEFAULTMACCODEPAGE, u"10000", D},
    {LOCALE_IDEFAULTEBCDICCODEPAGE, u"037", D},
    {LOCALE_SLIST, u","},
    {LOCALE_IMEASURE, u"1", D},
    {LOCALE_SDECIMAL, u"."},
    {LOCALE_STHOUSAND, u","},
    {LOCALE_SGROUPING, u"3;0"},
    {LOCALE_IDIGITS, u"2", D},
    {LOCALE_ILZERO, u"1", D},
    {LOCALE_INEGNUMBER, u"1", D},
    {LOCALE_SNATIVEDIGITS, u"0123456789"},
    {LOCALE_IDIGITSUBSTITUTION, u"1", D},
    {LOCALE_SCURRENCY, u"$"},
    {LOCALE_SINTLSYMBOL, u"USD"},
    {LOCALE_SMONDECIMALSEP, u"."},
    {LOCALE_SMONTHOUSANDSEP, u","},
    {LOCALE_SMONGROUPING, u"3;0"},
    {LOCALE_ICURRDIGITS, u"2", D},
    {LOCALE_IINTLCURRDIGITS, u"2", D},
    {LOCALE_ICURRENCY, u"0", D},
    {LOCALE_INEGCURR, u"0", D},
    {LOCALE_SENGCURRNAME, u"US Dollar"},
    {LOCALE_SNATIVECURRNAME, u"US Dollar"},
    {LOCALE_SPOSITIVESIGN, u""},
    {LOCALE_SNEGATIVESIGN, u"-"},
    {LOCALE_SDATE, u"/"},
    {LOCALE_STIME, u":"},
    {LOCALE_SSHORTDATE, u"M/d/yyyy"},
    {LOCALE_SLONGDATE, u"dddd, MMMM dd, yyyy"},
    {LOCALE_SYEARMONTH, u"MMMM, yyyy"},
    {LOCALE_STIMEFORMAT, u"h:mm:ss tt"},
    {LOCALE_IDATE, u"0", D},
    {LOCALE_ILDATE, u"0", D},
    {LOCALE_ITIME, u"0", D},
    {LOCALE_ITIMEMARKPOSN, u"0", D},
    {LOCALE_ICENTURY, u"1", D},
    {LOCALE_ITLZERO, u"0", D},
    {LOCALE_IDAYLZERO, u"0", D},
    {LOCALE_IMONLZERO, u"0", D},
    {LOCALE_S1159, u"AM"},
    {LOCALE_S2359, u"PM"},
    {LOCALE_ICALENDARTYPE, u"1", D},
    {LOCALE_IOPTIONALCALENDAR, u"0", D},
    {LOCALE_IFIRSTDAYOFWEEK, u"6", D},
    {LOCALE_IFIRSTWEEKOFYEAR, u"0", D},
    {LOCALE_IPAPERSIZE, u"1", D},
    {LOCALE_SISO639LANGNAME, u"en"},
    {LOCALE_SISO3166CTRYNAME, u"US"},
};

// The initializers are positional and must follow the field order of LocaleData: ANSI, OEM, then
// Macintosh code page. Swapping two of them would still compile. The two full month lists differ
// in case, "Январь" standing alone and "января" after a day number.
const LocaleData kRussian = {
    0x0419,
    1251,
    866,
    10007,
    {u"понедельник", u"вторник", u"среда", u"четверг", u"пятница", u"суббота", u"воскресенье"},
    {u"Пн", u"Вт", u"Ср", u"Чт", u"Пт", u"Сб", u"Вс"},
    {u"Январь", u"Февраль", u"Март", u"Апрель", u"Май", u"Июнь", u"Июль", u"Август", u"Сентябрь", u"Октябрь",
     u"Ноябрь", u"Декабрь"},
    {u"января", u"февраля", u"марта", u"апреля", u"мая", u"июня", u"июля", u"августа", u"сентября", u"октября",
     u"ноября", u"декабря"},
    {u"янв", u"фев", u"мар", u"апр", u"май", u"июн", u"июл", u"авг", u"сен", u"окт", u"ноя", u"дек"},
    u"н.э.",
    kRussianValues,
};

// English has no genitive, so the month names are repeated; code that reads genitive_month_names
// then needs no special case.
const LocaleData kEnglish = {
    0x0409,
    1252,
    437,
    10000,
    {u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"Sunday"},
    {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"},
    {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September", u"October",
     u"November", u"December"},
    {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September", u"October",
     u"November", u"December"},
    {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"},
    u"A.D.",
    kEnglishValues,
};

// Matches concrete identifiers exactly, so callers pass the result of resolve_locale. A 0 from
// there ends in the default branch and becomes nullptr. A new locale needs a case here as well as
// its tables.
const LocaleData* data_of(LCID concrete)
{
    switch (concrete) {
    case 0x0419:
        return &kRussian;
    case 0x0409:
        return &kEnglish;
    default:
        return nullptr;
    }
}

}  // namespace

LCID resolve_locale(LCID locale)
{
    // This must come before the sublanguage step: the three constants carry no primary language,
    // so they would match no table below. The machine's own locale goes through the same checks as
    // one given by the caller, and can still end as 0.
    if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_NEUTRAL)
        locale = machine_locale().locale;
    // LANGIDFROMLCID keeps just the low word, so without this test 0x00010419 would pass as plain
    // 0x0419.
    if (locale >> 16 != 0)  // sort identifiers other than the default
        return 0;
    LANGID lang = LANGIDFROMLCID(locale);
    // A bare language gets its default sublanguage: 0x0019 becomes 0x0419 and 0x0009 becomes
    // 0x0409.
    if (SUBLANGID(lang) == SUBLANG_NEUTRAL)
        lang = MAKELANGID(PRIMARYLANGID(lang), SUBLANG_DEFAULT);
    // Another sublanguage is not replaced by a known one: 0x0809 gives 0, not 0x0409.
    return data_of(lang) ? LCID(lang) : 0;
}

const LocaleData* find_locale(LCID locale) { return data_of(resolve_locale(locale)); }

// Tries the name ranges first, then the list. Names come back with NumberForm::None, so they
// cannot be asked for as numbers. The type must arrive without flag bits, or no comparison
// matches.
std::optional<LocaleValue> locale_value(const LocaleData& data, LCTYPE type)
{
    // The constants of a range are consecutive, so the difference is the array index:
    // LOCALE_SDAYNAME3 gives 2, Wednesday.
    if (type >= LOCALE_SDAYNAME1 && type <= LOCALE_SDAYNAME7)
        return LocaleValue{type, data.day_names[type - LOCALE_SDAYNAME1]};
    if (type >= LOCALE_SABBREVDAYNAME1 && type <= LOCALE_SABBREVDAYNAME7)
        return LocaleValue{type, data.abbrev_day_names[type - LOCALE_SABBREVDAYNAME1]};
    // Gives the standalone form; the genitive names are not reachable through an LCTYPE here.
    if (type >= LOCALE_SMONTHNAME1 && type <= LOCALE_SMONTHNAME12)
        return LocaleValue{type, data.month_names[type - LOCALE_SMONTHNAME1]};
    if (type >= LOCALE_SABBREVMONTHNAME1 && type <= LOCALE_SABBREVMONTHNAME12)
        return LocaleValue{type, data.abbrev_month_names[type - LOCALE_SABBREVMONTHNAME1]};
    // An empty string rather than nullopt, so the request succeeds instead of being reported as an
    // unknown type.
    if (type == LOCALE_SMONTHNAME13 || type == LOCALE_SABBREVMONTHNAME13)
        return LocaleValue{type, u""};  // the Gregorian calendar has twelve months
    // The first match wins, so a second row for the same type would have no effect.
    for (const LocaleValue& value : data.values) {
        if (value.type == type)
            return value;
    }
    return std::nullopt;
}

}  // namespace vnx2::nls
