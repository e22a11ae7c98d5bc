/*
 * Fills a new registry with a fixed set of keys and values from two constant tables.
 * install_standard_keys returns at once if a marker property is present; otherwise it works inside
 * one store transaction. For a row of the first table, key_of creates the key, expand puts the
 * machine's own settings into the text, and sz_bytes turns the result into registry data. The
 * user's International key follows from the second table, with the column chosen by the locale.
 * The marker is written last, so it is stored only together with the complete set.
 */
#include "registry/service/standard_keys.h"

#include <winerror.h>
#include <winnt.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace vnx2::registry {
namespace {

// Chooses what a row's key is relative to: HKEY_LOCAL_MACHINE, .DEFAULT below HKEY_USERS, or the
// key named by the identity's SID below HKEY_USERS. key_of in install_standard_keys does the
// mapping.
enum class Hive { Machine, DefaultUser, User };

// One key, or one value of a key. Texts may name the machine's settings:
// {computer} {acp} {oemcp} {language} {user} {version} {build} {csd} {profile}.
struct StandardEntry {
    Hive hive;
    std::u16string_view key;
    const char16_t* name;  // nullptr: the key alone
    uint32_t type = REG_SZ;
    // The text before expand has run. It is stored as a zero-terminated string whatever the type,
    // so a row can carry only string types such as REG_SZ and REG_EXPAND_SZ.
    std::u16string_view text = u"";
};

constexpr std::u16string_view kWindowsCurrentVersion = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr std::u16string_view kNtCurrentVersion = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The Shell Folders keys hold finished paths, while the User Shell Folders keys hold the same
// folders, except the user's Fonts, behind an environment variable. A folder that moves has to be
// changed in both lists.
constexpr std::u16string_view kCommonShellFolders = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::u16string_view kCommonUserShellFolders =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr std::u16string_view kEnvironment = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr std::u16string_view kPrintEnvironment = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86";
constexpr std::u16string_view kShellFolders = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::u16string_view kUserShellFolders =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Rows are written from top to bottom, and for values the order shows: the store enumerates them
// in the order of first writing, so ProgramFilesDir comes before CommonFilesDir. Subkeys are
// enumerated by name instead. Several rows may share a key, which is created once and found again
// after that. Words between percent signs are stored as they stand, since expand replaces only
// names in braces.
constexpr StandardEntry kStandardKeys[] = {
    {Hive::Machine, kWindowsCurrentVersion, u"ProgramFilesDir", REG_SZ, u"C:\\Program Files"},
    {Hive::Machine, kWindowsCurrentVersion, u"CommonFilesDir", REG_SZ, u"C:\\Program Files\\Common Files"},
    {Hive::Machine, kNtCurrentVersion, u"CurrentVersion", REG_SZ, u"{version}"},
    {Hive::Machine, kNtCurrentVersion, u"CurrentBuildNumber", REG_SZ, u"{build}"},
    {Hive::Machine, kNtCurrentVersion, u"CSDVersion", REG_SZ, u"{csd}"},
    {Hive::Machine, kNtCurrentVersion, u"ProductName", REG_SZ, u"Microsoft Windows XP"},
    {Hive::Machine, kNtCurrentVersion, u"CurrentType", REG_SZ, u"Uniprocessor Free"},
    {Hive::Machine, kNtCurrentVersion, u"SystemRoot", REG_SZ, u"C:\\WINDOWS"},
    {Hive::Machine, kNtCurrentVersion, u"PathName", REG_SZ, u"C:\\WINDOWS"},
    {Hive::Machine, kNtCurrentVersion, u"RegisteredOwner", REG_SZ, u"{user}"},
    {Hive::Machine, kNtCurrentVersion, u"RegisteredOrganization", REG_SZ, u""},
    {Hive::Machine, kCommonShellFolders, u"Common Desktop", REG_SZ, u"C:\\Documents and Settings\\All Users\\Desktop"},
    {Hive::Machine, kCommonShellFolders, u"Common Start Menu", REG_SZ, u"C:\\Documents and Settings\\All Users\\Start Menu"},
    {Hive::Machine, kCommonShellFolders, u"Common Programs", REG_SZ,
     u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs"},
    {Hive::Machine, kCommonShellFolders, u"Common Startup", REG_SZ,
     u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup"},
    {Hive::Machine, kCommonShellFolders, u"Common AppData", REG_SZ,
     u"C:\\Documents and Settings\\All Users\\Application Data"},
    {Hive::Machine, kCommonShellFolders, u"Common Documents", REG_SZ, u"C:\\Documents and Settings\\All Users\\Documents"},
    {Hive::Machine, kCommonUserShellFolders, u"Common Desktop", REG_EXPAND_SZ, u"%ALLUSERSPROFILE%\\Desktop"},
    {Hive::Machine, kCommonUserShellFolders, u"Common Start Menu", REG_EXPAND_SZ, u"%ALLUSERSPROFILE%\\Start Menu"},
    {Hive::Machine, kCommonUserShellFolders, u"Common Programs", REG_EXPAND_SZ, u"%ALLUSERSPROFILE%\\Start Menu\\Programs"},
    {Hive::Machine, kCommonUserShellFolders, u"Common Startup", REG_EXPAND_SZ,
     u"%ALLUSERSPROFILE%\\Start Menu\\Programs\\Startup"},
    {Hive::Machine, kCommonUserShellFolders, u"Common AppData", REG_EXPAND_SZ, u"%ALLUSERSPROFILE%\\Application Data"},
    {Hive::Machine, kCommonUserShellFolders, u"Common Documents", REG_EXPAND_SZ, u"%ALLUSERSPROFILE%\\Documents"},
    {Hive::Machine, u"SOFTWARE\\Classes", nullptr},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", u"ComputerName", REG_SZ, u"{computer}"},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName", u"ComputerName", REG_SZ,
     u"{computer}"},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", u"ACP", REG_SZ, u"{acp}"},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", u"OEMCP", REG_SZ, u"{oemcp}"},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language", u"Default", REG_SZ, u"{language}"},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language", u"InstallLanguage", REG_SZ, u"{language}"},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", nullptr},
    {Hive::Machine, kEnvironment, u"ComSpec", REG_EXPAND_SZ, u"%SystemRoot%\\system32\\cmd.exe"},
    {Hive::Machine, kEnvironment, u"OS", REG_SZ, u"Windows_NT"},
    {Hive::Machine, kEnvironment, u"Path", REG_EXPAND_SZ, u"%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem"},
    {Hive::Machine, kEnvironment, u"PATHEXT", REG_SZ, u".COM;.EXE;.BAT;.CMD"},
    {Hive::Machine, kEnvironment, u"PROCESSOR_ARCHITECTURE", REG_SZ, u"x86"},
    {Hive::Machine, kEnvironment, u"NUMBER_OF_PROCESSORS", REG_SZ, u"1"},
    {Hive::Machine, kEnvironment, u"TEMP", REG_EXPAND_SZ, u"%SystemRoot%\\TEMP"},
    {Hive::Machine, kEnvironment, u"TMP", REG_EXPAND_SZ, u"%SystemRoot%\\TEMP"},
    {Hive::Machine, kEnvironment, u"windir", REG_EXPAND_SZ, u"%SystemRoot%"},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors", nullptr},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", nullptr},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Forms", nullptr},
    {Hive::Machine, kPrintEnvironment, u"Directory", REG_SZ, u"w32x86"},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3", nullptr},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Print Processors", nullptr},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Services", nullptr},
    {Hive::Machine, u"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current", nullptr},
    {Hive::DefaultUser, u"", nullptr},
    {Hive::User, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", nullptr},
    {Hive::User, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices", nullptr},
    {Hive::User, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\PrinterPorts", nullptr},
    {Hive::User, u"Environment", u"TEMP", REG_EXPAND_SZ, u"%USERPROFILE%\\Local Settings\\Temp"},
    {Hive::User, u"Environment", u"TMP", REG_EXPAND_SZ, u"%USERPROFILE%\\Local Settings\\Temp"},
    {Hive::User, kShellFolders, u"AppData", REG_SZ, u"{profile}\\Application Data"},
    {Hive::User, kShellFolders, u"Desktop", REG_SZ, u"{profile}\\Desktop"},
    {Hive::User, kShellFolders, u"Favorites", REG_SZ, u"{profile}\\Favorites"},
    {Hive::User, kShellFolders, u"Fonts", REG_SZ, u"C:\\WINDOWS\\Fonts"},
    {Hive::User, kShellFolders, u"Local AppData", REG_SZ, u"{profile}\\Local Settings\\Application Data"},
    {Hive::User, kShellFolders, u"Local Settings", REG_SZ, u"{profile}\\Local Settings"},
    {Hive::User, kShellFolders, u"Personal", REG_SZ, u"{profile}\\My Documents"},
    {Hive::User, kShellFolders, u"Programs", REG_SZ, u"{profile}\\Start Menu\\Programs"},
    {Hive::User, kShellFolders, u"Recent", REG_SZ, u"{profile}\\Recent"},
    {Hive::User, kShellFolders, u"SendTo", REG_SZ, u"{profile}\\SendTo"},
    {Hive::User, kShellFolders, u"Start Menu", REG_SZ, u"{profile}\\Start Menu"},
    {Hive::User, kShellFolders, u"Startup", REG_SZ, u"{profile}\\Start Menu\\Programs\\Startup"},
    {Hive::User, kUserShellFolders, u"AppData", REG_EXPAND_SZ, u"%USERPROFILE%\\Application Data"},
    {Hive::User, kUserShellFolders, u"Desktop", REG_EXPAND_SZ, u"%USERPROFILE%\\Desktop"},
    {Hive::User, kUserShellFolders, u"Favorites", REG_EXPAND_SZ, u"%USERPROFILE%\\Favorites"},
    {Hive::User, kUserShellFolders, u"Local AppData", REG_EXPAND_SZ, u"%USERPROFILE%\\Local Settings\\Application Data"},
    {Hive::User, kUserShellFolders, u"Local Settings", REG_EXPAND_SZ, u"%USERPROFILE%\\Local Settings"},
    {Hive::User, kUserShellFolders, u"Personal", REG_EXPAND_SZ, u"%USERPROFILE%\\My Documents"},
    {Hive::User, kUserShellFolders, u"Programs", REG_EXPAND_SZ, u"%USERPROFILE%\\Start Menu\\Programs"},
    {Hive::User, kUserShellFolders, u"Recent", REG_EXPAND_SZ, u"%USERPROFILE%\\Recent"},
    {Hive::User, kUserShellFolders, u"SendTo", REG_EXPAND_SZ, u"%USERPROFILE%\\SendTo"},
    {Hive::User, kUserShellFolders, u"Start Menu", REG_EXPAND_SZ, u"%USERPROFILE%\\Start Menu"},
    {Hive::User, kUserShellFolders, u"Startup", REG_EXPAND_SZ, u"%USERPROFILE%\\Start Menu\\Programs\\Startup"},
};

// Control Panel\International: the user's copy of the locale's formats,
// Russian and US English; other locales take the English ones.
struct InternationalEntry {
    const char16_t* name;
    const char16_t* russian;
    const char16_t* english;
};

// Some rows depend on each other and have to change together: sDate repeats the separator inside
// sShortDate ("." in dd.MM.yyyy, "/" in M/d/yyyy), and sTime the one in sTimeFormat.
constexpr InternationalEntry kInternational[] = {
    {u"sLanguage", u"RUS", u"ENU"},
    {u"sCountry", u"Россия", u"United States"},
    {u"iCountry", u"7", u"1"},
    {u"sList", u";", u","},
    {u"iMeasure", u"0", u"1"},
    {u"iPaperSize", u"9", u"1"},
    {u"sDecimal", u",", u"."},
    {u"sThousand", u"\u00A0", u","},
    {u"sGrouping", u"3;0", u"3;0"},
    {u"iDigits", u"2", u"2"},
    {u"iLZero", u"1", u"1"},
    {u"iNegNumber", u"1", u"1"},
    {u"sNativeDigits", u"0123456789", u"0123456789"},
    {u"NumShape", u"1", u"1"},
    {u"sCurrency", u"р.", u"$"},
    {u"sMonDecimalSep", u",", u"."},
    {u"sMonThousandSep", u"\u00A0", u","},
    {u"sMonGrouping", u"3;0", u"3;0"},
    {u"iCurrDigits", u"2", u"2"},
    {u"iCurrency", u"1", u"0"},
    {u"iNegCurr", u"5", u"0"},
    {u"sDate", u".", u"/"},
    {u"sTime", u":", u":"},
    {u"sShortDate", u"dd.MM.yyyy", u"M/d/yyyy"},
    {u"sLongDate", u"d MMMM yyyy 'г.'", u"dddd, MMMM dd, yyyy"},
    {u"sTimeFormat", u"H:mm:ss", u"h:mm:ss tt"},
    {u"iDate", u"1", u"0"},
    {u"iTime", u"1", u"0"},
    {u"iTLZero", u"0", u"0"},
    {u"s1159", u"", u"AM"},
    {u"s2359", u"", u"PM"},
    {u"iFirstDayOfWeek", u"0", u"6"},
    {u"iFirstWeekOfYear", u"0", u"0"},
};

// Widens byte by byte, which is right only for 7-bit text; the callers pass digits, dots and
// hexadecimal letters.
std::u16string ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// The width is a minimum: 0x419 with width 4 is padded to "0419", while longer numbers keep all
// their digits. Callers mask the locale to 16 bits, which keeps the result at exactly four.
std::u16string hex_digits(uint32_t value, int width)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", width, value);
    return ascii(buffer);
}

// Replaces the names in braces in one pass from left to right. With the user name User,
// "{profile}\Desktop" matches at index 0, adds "C:\Documents and Settings\User", moves i on by the
// nine characters of "{profile}" and then copies "\Desktop" one unit at a time. Inserted text is
// not looked at again, so braces in a user or computer name stay as they are.
std::u16string expand(std::u16string_view text, const MachineIdentity& id)
{
    const std::pair<std::u16string_view, std::u16string> fields[] = {
        {u"{computer}", id.computer_name},
        {u"{acp}", ascii(std::to_string(id.ansi_code_page).c_str())},
        {u"{oemcp}", ascii(std::to_string(id.oem_code_page).c_str())},
        {u"{language}", hex_digits(id.locale & 0xFFFF, 4)},
        {u"{user}", id.user_name},
        {u"{version}", ascii((std::to_string(id.version_major) + "." + std::to_string(id.version_minor)).c_str())},
        {u"{build}", ascii(std::to_string(id.version_build).c_str())},
        {u"{csd}", id.service_pack},
        {u"{profile}", u"C:\\Documents and Settings\\" + id.user_name},
    };
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == u'{') {
            for (const auto& [field, value] : fields) {
                if (text.substr(i, field.size()) == field) {
                    out += value;
                    i += field.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A brace that starts no known field is copied like other text, so a misspelt field name
        // ends up in the registry literally. This step also moves i on, without which the loop
        // would not end.
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// Gives the data of a registry string: UTF-16 with the low byte first and a two-byte zero
// terminator counted in the length. The text "1" becomes 31 00 00 00, and an empty text becomes 00
// 00 instead of no data at all.
std::vector<uint8_t> sz_bytes(std::u16string_view text)
{
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace

// Returns ERROR_SUCCESS or the first error code from the store. The identity has to bring a
// user_sid, the one setting without a default: with an empty one the user's keys would be created
// straight below HKEY_USERS.
uint32_t install_standard_keys(RegistryStore& store, const MachineIdentity& identity)
{
    std::string installed;
    // Only the presence of the property counts, not its text. A row added to the tables later
    // therefore does not reach a registry that already has the marker.
    if (store.property("standard_keys", installed))
        return ERROR_SUCCESS;
    // Each create_key and set_value inside opens a savepoint within this transaction. If one
    // fails, the lambda returns its code and the store rolls everything back, so the next call
    // finds no marker and begins again from the first row.
    return store.in_transaction([&]() -> uint32_t {
        auto key_of = [&](Hive hive, std::u16string_view path, KeyId& key) {
            KeyId base = hive == Hive::Machine ? store.local_machine() : store.users();
            std::u16string full;
            if (hive == Hive::DefaultUser)
                full = u".DEFAULT";
            else if (hive == Hive::User)
                full = identity.user_sid;
            // The separator goes in only between two non-empty parts. A machine path has no
            // prefix, and with a backslash in front split_key_path would refuse it with
            // ERROR_BAD_PATHNAME; .DEFAULT with an empty path stays ".DEFAULT".
            if (!path.empty()) {
                if (!full.empty())
                    full += u'\\';
                full += path;
            }
            bool created = false;
            return store.create_key(base, full, key, created);
        };
        for (const auto& entry : kStandardKeys) {
            KeyId key = 0;
            if (uint32_t rc = key_of(entry.hive, entry.key, key))
                return rc;
            // Has to come before set_value: making a string view from a null pointer is undefined.
            if (!entry.name)
                continue;
            auto data = sz_bytes(expand(entry.text, identity));
            if (uint32_t rc = store.set_value(key, entry.name, entry.type, data))
                return rc;
        }
        KeyId international = 0;
        if (uint32_t rc = key_of(Hive::User, u"Control Panel\\International", international))
            return rc;
        // The low ten bits of a Windows locale identifier are the primary language, and 0x19 is
        // Russian. 0x0419 & 0x3FF gives 0x19, so the Russian column is used; 0x0409 gives 0x09 and
        // takes the English one.
        bool russian = (identity.locale & 0x3FF) == 0x19;
        // Eight hexadecimal digits, the upper four fixed at zero: 0x0419 gives "00000419".
        auto locale = u"0000" + hex_digits(identity.locale & 0xFFFF, 4);
        if (uint32_t rc = store.set_value(international, u"Locale", REG_SZ, sz_bytes(locale)))
            return rc;
        for (const auto& entry : kInternational) {
            if (uint32_t rc = store.set_value(international, entry.name, REG_SZ,
                                              sz_bytes(russian ? entry.russian : entry.english)))
                return rc;
        }
        return store.set_property("standard_keys", "1");
    });
}

}  // namespace vnx2::registry
