// The profile functions. Each call reads the file afresh (another process
// may have changed it) and writes it back whole in the machine's ANSI code
// page, or in UTF-16 when the file already is.
#include "files/ansi.h"
#include "files/internal.h"
#include "files/names.h"
#include "files/profile_text.h"
#include "files/registry_calls.h"
#include "kernel/utf.h"

#include <cstring>
#include <optional>
#include <vector>

namespace vnx2::files {
namespace {

// Null and empty stay apart here: a null section or key asks for a list or a removal, while an
// empty one is looked up as a name like any other. The callers below rely on that difference.
std::optional<std::u16string> optional_wide(LPCWSTR text)
{
    if (!text)
        return std::nullopt;
    return kernel::wide_string(text);
}

// The ANSI twin of optional_wide. Text becomes UTF-16 at the entry point, so the A and W functions
// share the same read and write code.
std::optional<std::u16string> optional_ansi(LPCSTR text)
{
    if (!text)
        return std::nullopt;
    return from_ansi(text);
}

// A profile name without a folder is in the Windows folder.
std::u16string profile_path(const std::u16string& name)
{
    // A bare name such as "app.ini" gets the Windows folder in front. A name holding a slash,
    // backslash or colon is returned unchanged, so passing a result through again does no harm;
    // is_win_ini's callers and the ProfileFile constructor both do this.
    if (name.find_first_of(u"\\/:") == std::u16string::npos)
        return windows_directory() + u"\\" + name;
    return name;
}

// Compares full paths rather than the given text, so a relative or differently cased spelling of
// the same path also counts. A path that cannot be made full is treated as an ordinary file.
bool is_win_ini(const std::u16string& path)
{
    std::u16string full;
    DWORD error = 0;
    return full_windows_path(path, full, &error) && names_equal(full, windows_directory() + u"\\win.ini");
}

// win.ini sections that Windows keeps in the user's registry instead.
const char16_t* mapped_section(std::u16string_view section)
{
    if (names_equal(section, u"windows"))
        return u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
    if (names_equal(section, u"devices"))
        return u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices";
    if (names_equal(section, u"PrinterPorts"))
        return u"Software\\Microsoft\\Windows NT\\CurrentVersion\\PrinterPorts";
    // Null tells the caller to go on with the file itself.
    return nullptr;
}

// One profile file for the length of one call. Call read before write: it records whether the file
// exists and whether it is UTF-16, and write uses the latter to keep the encoding. A ProfileFile
// that was never read, or whose file could not be opened, writes ANSI.
class ProfileFile {
public:
    explicit ProfileFile(std::u16string path) : path_(profile_path(path)) {}

    // Reads the file; a missing one reads as empty, with ERROR_FILE_NOT_FOUND.
    bool read(ProfileText& text)
    {
        // Sharing both read and write lets the open succeed while another process has the file
        // open for writing.
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            exists_ = false;
            text = ProfileText();
            return false;
        }
        exists_ = true;
        std::string bytes;
        char buffer[8192];
        DWORD n = 0;
        // A successful read of zero bytes marks the end of the file, so the count is tested as
        // well as the result.
        while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n)
            bytes.append(buffer, n);
        CloseHandle(file);
        // The bytes FF FE at the start mark little-endian UTF-16. The mark is left out of the text
        // and put back by write. The size test comes first so that an empty or one-byte file is
        // not indexed past its end.
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
            static_cast<unsigned char>(bytes[1]) == 0xFE) {
            unicode_ = true;
            // The division drops an odd last byte: 7 bytes give (7 - 2) / 2 = 2 characters. The
            // copy then takes exactly the 4 bytes those characters fill.
            std::u16string wide((bytes.size() - 2) / 2, u'\0');
            std::memcpy(wide.data(), bytes.data() + 2, wide.size() * 2);
            text = ProfileText(wide);
        } else {
            text = ProfileText(from_ansi(std::string_view(bytes)));
        }
        return true;
    }

    // Writes the whole text over the old content and returns false with the last error set when
    // the open, the write or the cut fails.
    bool write(const ProfileText& text)
    {
        std::u16string content = text.text();
        std::string bytes;
        if (unicode_) {
            bytes = "\xFF\xFE";
            bytes.append(reinterpret_cast<const char*>(content.data()), content.size() * 2);
        } else {
            bytes = to_ansi(content);
        }
        // OPEN_ALWAYS creates a missing file but does not empty an existing one, so the old bytes
        // are still there when writing starts.
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        // SetEndOfFile cuts the file at the current position. Without it, a text shorter than the
        // old one would leave the old tail behind, for instance after a key is removed.
        BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && SetEndOfFile(file);
        // The error is taken before CloseHandle, which may change it, and is put back only on
        // failure.
        DWORD error = GetLastError();
        CloseHandle(file);
        if (!ok)
            SetLastError(error);
        return ok;
    }

    bool exists() const { return exists_; }
    const std::u16string& path() const { return path_; }

private:
    std::u16string path_;
    bool exists_ = false;
    bool unicode_ = false;
};

// What a read asks for: a list (section or key names, section lines) or
// one string.
struct ProfileAnswer {
    bool list = false;
    std::vector<std::u16string> items;
    std::u16string value;
};

// Applied to the caller's default only: "abc  " becomes "abc", while blanks in front stay.
std::u16string without_trailing_blanks(std::u16string text)
{
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
    return text;
}

// The registry side of a mapped win.ini section.
ProfileAnswer read_mapped(const char16_t* key_path, const std::optional<std::u16string>& key,
                          const std::u16string& fallback)
{
    ProfileAnswer answer;
    // No key means the value names are wanted. List and fallback are filled in first, so each
    // early return below already holds a usable answer: an empty list, or the default string.
    answer.list = !key;
    answer.value = fallback;
    RegistryKey hkey;
    if (!registry_available() || RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_READ, hkey.out()) != ERROR_SUCCESS)
        return answer;
    if (!key) {
        for (DWORD index = 0;; ++index) {
            WCHAR name[16384];
            // The length goes in as the buffer's room and comes back as the name's length, so it
            // must be reset for each value. Otherwise a short name would leave too little room for
            // a longer one after it.
            DWORD length = 16384;
            if (RegEnumValueW(hkey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            answer.items.emplace_back(name, length);
        }
        return answer;
    }
    DWORD type = 0, size = 0;
    // The first query fetches just the type and the size in bytes. A missing value, or one that is
    // not a string, gives the default.
    if (RegQueryValueExW(hkey.get(), key->c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return answer;
    std::u16string data(size / sizeof(WCHAR), u'\0');
    if (RegQueryValueExW(hkey.get(), key->c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return answer;
    // The second query may report fewer bytes than the first, so the string is cut to what was
    // really delivered.
    data.resize(size / sizeof(WCHAR));
    // Registry strings normally count their ending zero in the size. "ab" arrives as 6 bytes, or 3
    // characters, and must become 2, or the zero would end up inside the answer.
    while (!data.empty() && data.back() == u'\0')
        data.pop_back();
    answer.value = data;
    return answer;
}

// The registry counterpart of the edits in write_profile: no key clears the section, no value
// deletes the key, and otherwise the value is stored as a string. The registry key is created when
// missing, whichever of these is asked.
bool write_mapped(const char16_t* key_path, const std::optional<std::u16string>& key,
                  const std::optional<std::u16string>& value)
{
    if (!registry_available())
        return fail(ERROR_ACCESS_DENIED, false);
    RegistryKey hkey;
    LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                  hkey.out(), nullptr);
    if (status != ERROR_SUCCESS)
        return fail(static_cast<DWORD>(status), false);
    if (!key) {
        // The section goes: all its values.
        for (;;) {
            WCHAR name[16384];
            DWORD length = 16384;
            // Index 0 is asked for each time because deleting a value moves the others down; a
            // rising index would skip some.
            if (RegEnumValueW(hkey.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            // Stopping here matters: a value that cannot be deleted would stay at index 0 and the
            // loop would never end.
            if (RegDeleteValueW(hkey.get(), name) != ERROR_SUCCESS)
                break;
        }
        return true;
    }
    if (!value) {
        // The result is not looked at, so deleting a value that does not exist counts as success,
        // as it does for a key missing from a file.
        RegDeleteValueW(hkey.get(), key->c_str());
        return true;
    }
    // The size is in bytes and includes the ending zero: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    status = RegSetValueExW(hkey.get(), key->c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                            static_cast<DWORD>((value->size() + 1) * sizeof(WCHAR)));
    if (status != ERROR_SUCCESS)
        return fail(static_cast<DWORD>(status), false);
    return true;
}

// Answers the string and integer functions. No section asks for the section names, whatever the
// key; a section without a key asks for its key names; both together ask for one value. The mapped
// sections of win.ini are answered from the registry and the file is not opened.
ProfileAnswer read_profile(const std::optional<std::u16string>& section, const std::optional<std::u16string>& key,
                           const std::optional<std::u16string>& fallback, const std::u16string& file)
{
    std::u16string default_value = without_trailing_blanks(fallback.value_or(u""));
    if (section && is_win_ini(profile_path(file)))
        if (const char16_t* mapped = mapped_section(*section))
            return read_mapped(mapped, key, default_value);
    ProfileFile profile(file);
    ProfileText text;
    bool found_file = profile.read(text);
    ProfileAnswer answer;
    if (!section) {
        answer.list = true;
        answer.items = text.section_names();
    } else if (!key) {
        answer.list = true;
        answer.items = text.key_names(*section).value_or(std::vector<std::u16string>{});
    } else {
        auto value = text.value(*section, *key);
        // The default stands in only for a missing section or key. A key present with nothing
        // after "=" gives an empty string.
        answer.value = value ? *value : default_value;
    }
    // Set last because the work above may change the last error. The callers save it at once and
    // restore it after copying the answer out.
    SetLastError(found_file ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return answer;
}

// Copies an answer with the profile functions' rules: a string is cut to
// size-1 characters; a list of strings, each ended by a zero and the whole
// by another, is cut to size-2 characters and returns size-2 when cut.
template <class Char>
DWORD copy_answer(const std::vector<std::basic_string<Char>>& items, bool list, Char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    if (!list) {
        // A single string must come as exactly one item, which both give functions see to; front()
        // on an empty vector would be undefined.
        const auto& value = items.front();
        // One place is kept for the zero. With size 4, "abcdef" is copied as "abc" and 3 is
        // returned. The test above rules out size 0, where size - 1 would wrap around.
        DWORD n = static_cast<DWORD>(std::min<size_t>(value.size(), size - 1));
        std::memcpy(buffer, value.data(), n * sizeof(Char));
        buffer[n] = 0;
        return n;
    }
    std::basic_string<Char> joined;
    for (const auto& item : items) {
        joined += item;
        joined += Char(0);
    }
    // The extra one is the zero that ends the whole list. "a" and "bc" join to 5 characters
    // including their own zeros, so a size of 6 holds them and 5 is returned.
    if (joined.size() + 1 <= size) {
        std::memcpy(buffer, joined.data(), joined.size() * sizeof(Char));
        buffer[joined.size()] = 0;
        // An empty list has no item whose zero could serve as the first of the closing pair, so
        // the second zero is written here when there is room.
        if (joined.empty() && size >= 2)
            buffer[1] = 0;
        return static_cast<DWORD>(joined.size());
    }
    // With room for one character, size - 2 below would wrap to a huge count, so this case gets
    // just a zero.
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    // The cut may fall inside an item. With size 5, "a" and "bc" give "a", a zero and "b", then
    // two zeros at places 3 and 4, and 3 is returned.
    std::memcpy(buffer, joined.data(), (size - 2) * sizeof(Char));
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

// A single value is wrapped in a one-item vector, the form copy_answer expects. The temporary
// vector lives until the call has finished.
DWORD give_wide(const ProfileAnswer& answer, LPWSTR buffer, DWORD size)
{
    return copy_answer<char16_t>(answer.list ? answer.items : std::vector<std::u16string>{answer.value}, answer.list,
                                 buffer, size);
}

// Converts before copying, because the size and the returned count of the ANSI functions are in
// bytes, and the converted text may differ in length from the UTF-16 text.
DWORD give_ansi(const ProfileAnswer& answer, LPSTR buffer, DWORD size)
{
    std::vector<std::string> items;
    if (answer.list)
        for (const auto& item : answer.items)
            items.push_back(to_ansi(item));
    else
        items.push_back(to_ansi(answer.value));
    return copy_answer<char>(items, answer.list, buffer, size);
}

// Reads a number from the front of the text and stops at the first character that does not fit:
// "12abc" gives 12, and text with no digits gives 0. Only empty text gives the fallback, which is
// how a missing key reaches it.
UINT integer_of(const std::u16string& text, INT fallback)
{
    if (text.empty())
        return static_cast<UINT>(fallback);
    size_t i = 0;
    bool negative = false;
    // A sign is stepped over whether it is plus or minus, but only minus is remembered.
    if (text[i] == u'-' || text[i] == u'+')
        negative = text[i++] == u'-';
    uint32_t value = 0;
    // Hexadecimal needs the "0x" or "0X" prefix: "0x1F" gives 1 * 16 + 15 = 31. Without it, the
    // digits are taken as decimal even after a leading zero.
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        for (i += 2; i < text.size(); ++i) {
            char16_t c = text[i];
            int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                          : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
            if (digit < 0)
                break;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
    } else {
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            value = value * 10 + static_cast<uint32_t>(text[i] - u'0');
    }
    // Unsigned arithmetic makes the wrap well defined: "-5" returns 4294967291, which a caller
    // reads as -5 when it casts to INT. Numbers too large for 32 bits wrap in the same way.
    return negative ? static_cast<UINT>(0u - value) : value;
}

// Reads the file, changes one thing in the parsed text and writes everything back. A missing key
// removes the section, even when a value is given; a missing value removes the key.
BOOL write_profile(const std::optional<std::u16string>& section, const std::optional<std::u16string>& key,
                   const std::optional<std::u16string>& value, const std::optional<std::u16string>& file)
{
    if (!file)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    if (!section) {
        // All NULL flushes the profile cache; there is none.
        if (!key && !value)
            return TRUE;
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (is_win_ini(profile_path(*file)))
        if (const char16_t* mapped = mapped_section(*section))
            return write_mapped(mapped, key, value) ? TRUE : FALSE;
    ProfileFile profile(*file);
    ProfileText text;
    // The result is not needed: a file that cannot be opened leaves the text empty, and exists()
    // tells the removals below about it. The read is also what fixes the encoding for the write.
    profile.read(text);
    if (!key) {
        // There is nothing to remove, so the call succeeds here without creating an empty file.
        if (!profile.exists())
            return TRUE;
        text.remove_section(*section);
    } else if (!value) {
        if (!profile.exists())
            return TRUE;
        text.remove_key(*section, *key);
    } else {
        text.set(*section, *key, *value);
    }
    return profile.write(text) ? TRUE : FALSE;
}

// Splits a run of zero-ended strings that closes with an empty one: "a=1", "b=2" and the closing
// zero give two lines. A null pointer or an immediate zero gives none.
std::vector<std::u16string> lines_of_list(LPCWSTR list)
{
    std::vector<std::u16string> lines;
    while (list && *list) {
        std::u16string line = kernel::wide_string(list);
        // Steps over the string and its zero, to the next string or to the closing zero.
        list += line.size() + 1;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace
}  // namespace vnx2::files

using namespace vnx2;
using files::fail;

extern "C" {

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR fallback, LPWSTR buffer, DWORD size,
                                      LPCWSTR file)
{
    if (!file)
        return fail(ERROR_INVALID_PARAMETER, 0u);
    auto answer = files::read_profile(files::optional_wide(section), files::optional_wide(key),
                                      files::optional_wide(fallback), kernel::wide_string(file));
    // Kept across the copy, since converting and allocating may change the last error, and the
    // caller uses it to tell a missing file from an empty answer.
    DWORD error = GetLastError();
    DWORD n = files::give_wide(answer, buffer, size);
    SetLastError(error);
    return n;
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size,
                                      LPCSTR file)
{
    if (!file)
        return fail(ERROR_INVALID_PARAMETER, 0u);
    auto answer = files::read_profile(files::optional_ansi(section), files::optional_ansi(key),
                                      files::optional_ansi(fallback), files::from_ansi(file));
    DWORD error = GetLastError();
    DWORD n = files::give_ansi(answer, buffer, size);
    SetLastError(error);
    return n;
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT fallback, LPCWSTR file)
{
    if (!file || !section || !key)
        return static_cast<UINT>(fallback);
    // The empty default makes a missing key come back as empty text, which integer_of turns into
    // the numeric fallback. A key with an empty value gives the fallback too.
    auto answer = files::read_profile(files::optional_wide(section), files::optional_wide(key), std::u16string(),
                                      kernel::wide_string(file));
    return files::integer_of(answer.value, fallback);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT fallback, LPCSTR file)
{
    if (!file || !section || !key)
        return static_cast<UINT>(fallback);
    auto answer = files::read_profile(files::optional_ansi(section), files::optional_ansi(key), std::u16string(),
                                      files::from_ansi(file));
    return files::integer_of(answer.value, fallback);
}

DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file)
{
    if (!section || !file)
        return fail(ERROR_INVALID_PARAMETER, 0u);
    files::ProfileFile profile(kernel::wide_string(file));
    files::ProfileText text;
    bool found = profile.read(text);
    files::ProfileAnswer answer;
    answer.list = true;
    // A missing section gives an empty list, so the caller gets 0 and an empty buffer, just as for
    // a section without entries.
    answer.items = text.section_lines(kernel::wide_string(section)).value_or(std::vector<std::u16string>{});
    DWORD n = files::give_wide(answer, buffer, size);
    SetLastError(found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return n;
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR file)
{
    // A null section is what makes read_profile list the section names.
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, size, file);
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file)
{
    return files::write_profile(files::optional_wide(section), files::optional_wide(key), files::optional_wide(value),
                                files::optional_wide(file));
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file)
{
    return files::write_profile(files::optional_ansi(section), files::optional_ansi(key), files::optional_ansi(value),
                                files::optional_ansi(file));
}

BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR file)
{
    if (!section || !file)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    files::ProfileFile profile(kernel::wide_string(file));
    files::ProfileText text;
    profile.read(text);
    // Null lines remove the section with its header. An empty list is different: it keeps or adds
    // the header and leaves no lines under it.
    if (!lines) {
        if (!profile.exists())
            return TRUE;
        text.remove_section(kernel::wide_string(section));
    } else {
        text.replace_section(kernel::wide_string(section), files::lines_of_list(lines));
    }
    return profile.write(text) ? TRUE : FALSE;
}

DWORD WINAPI GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR fallback, LPWSTR buffer, DWORD size)
{
    // The bare name resolves to the Windows folder, and is_win_ini then recognises it, so the
    // mapped sections come from the registry.
    return GetPrivateProfileStringW(section, key, fallback, buffer, size, u"win.ini");
}

UINT WINAPI GetProfileIntW(LPCWSTR section, LPCWSTR key, INT fallback)
{
    return GetPrivateProfileIntW(section, key, fallback, u"win.ini");
}

BOOL WINAPI WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value)
{
    // Null arguments keep their meaning on the way through, so this also removes keys and whole
    // sections.
    return WritePrivateProfileStringW(section, key, value, u"win.ini");
}

}  // extern "C"
