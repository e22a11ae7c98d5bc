// REG.EXE: query, add and delete registry keys and values from a console,
// as Windows' own console tool does (the subset people use).
//
//   reg query KEY [/v NAME | /ve] [/s]
//   reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   reg delete KEY [/v NAME | /ve | /va] [/f]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The first call only measures and the second fills. Passing the length instead of -1 keeps the
// terminator out of the count, so n is exactly the string's size; empty text measures 0 and yields
// an empty string.
std::string utf8(const std::u16string& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void say(const std::u16string& text) { std::printf("%s\n", utf8(text).c_str()); }

bool same(const std::u16string& a, const char16_t* b) { return lstrcmpiW(a.c_str(), b) == 0; }

struct Root {
    const char16_t* short_name;
    const char16_t* long_name;
    HKEY key;
};
const Root kRoots[] = {
    {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {u"HKU", u"HKEY_USERS", HKEY_USERS},
    {u"HKCC", u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// Splits at the first backslash: HKCU\Software\Foo gives HKEY_CURRENT_USER and Software\Foo. The
// outputs are set only on true, so the caller must not read root after a false.
bool split_key(const std::u16string& full, HKEY& root, std::u16string& root_name, std::u16string& sub)
{
    auto slash = full.find(u'\\');
    // Without a backslash find returns npos, so the head is the whole argument and sub below
    // becomes empty, meaning the root itself.
    std::u16string head = full.substr(0, slash);
    for (const auto& r : kRoots) {
        if (same(head, r.short_name) || same(head, r.long_name)) {
            root = r.key;
            root_name = r.long_name;
            sub = slash == std::u16string::npos ? u"" : full.substr(slash + 1);
            return true;
        }
    }
    return false;
}

// Read both ways: from number to name when printing, from name to number for /t.
struct TypeName {
    DWORD type;
    const char16_t* name;
};
const TypeName kTypes[] = {{REG_SZ, u"REG_SZ"}, {REG_EXPAND_SZ, u"REG_EXPAND_SZ"}, {REG_MULTI_SZ, u"REG_MULTI_SZ"},
                           {REG_DWORD, u"REG_DWORD"}, {REG_BINARY, u"REG_BINARY"}, {REG_NONE, u"REG_NONE"},
                           {REG_QWORD, u"REG_QWORD"}};

std::u16string type_name(DWORD type)
{
    for (const auto& t : kTypes)
        if (t.type == type)
            return t.name;
    return u"REG_UNKNOWN";
}

std::u16string show_data(DWORD type, const std::vector<BYTE>& data)
{
    WCHAR buffer[64];
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
        std::u16string text;
        // Registry strings are little-endian UTF-16: bytes 41 00 make U+0041. Testing i + 1 leaves
        // out an odd last byte and cannot underflow on empty data.
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            text += c == 0 ? (type == REG_MULTI_SZ ? u'\\' : u'\0') : c;
        }
        // Stored terminators are dropped before printing. The multi-string units a, 0, b, 0, 0
        // were collected as a\b\\, shrink to a\b here and come out as a\0b, the form add accepts
        // for /d.
        while (!text.empty() && (text.back() == u'\0' || (type == REG_MULTI_SZ && text.back() == u'\\')))
            text.pop_back();
        if (type == REG_MULTI_SZ) {
            std::u16string out;
            for (char16_t c : text)
                out += c == u'\\' ? std::u16string(u"\\0") : std::u16string(1, c);
            return out;
        }
        return text;
    }
    case REG_DWORD:
        if (data.size() >= 4) {
            // Lowest byte first: 10 00 00 00 prints as 0x10. The top byte is widened to DWORD
            // before the shift, since shifting by 24 could carry an int into its sign bit.
            DWORD v = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
            wsprintfW(buffer, u"0x%x", v);
            return buffer;
        }
        return u"";
    // Other types, REG_QWORD included, appear as two hex digits per byte in stored order: 01 AB
    // gives 01AB.
    default: {
        std::u16string out;
        for (BYTE b : data) {
            wsprintfW(buffer, u"%02X", b);
            out += buffer;
        }
        return out;
    }
    }
}

// Prints the key's path, then its values, then its subkeys. A null only means every value; an
// empty one selects the default value, whose name is empty.
LONG print_key(HKEY key, const std::u16string& path, const std::u16string* only, bool recurse)
{
    say(u"");
    say(path);
    for (DWORD i = 0;; ++i) {
        WCHAR name[16384];
        DWORD name_size = 16384, type = 0, size = 0;
        // Without a data buffer this call only reports the size, which the buffer for the second
        // call is made from.
        LONG rc = RegEnumValueW(key, i, name, &name_size, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
            return rc;
        std::vector<BYTE> data(size);
        // The first call replaced the capacity with the name's length, without terminator. For
        // Path that is 4, too small for the 5 units needed, so it is set back.
        name_size = 16384;
        rc = RegEnumValueW(key, i, name, &name_size, nullptr, &type, data.data(), &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::u16string value_name(name, name_size);
        if (only && lstrcmpiW(only->c_str(), value_name.c_str()) != 0)
            continue;
        say(u"    " + (value_name.empty() ? std::u16string(u"<NO NAME>") : value_name) + u"\t" + type_name(type) + u"\t" +
            show_data(type, data));
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD name_size = 256;
        LONG rc = RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            return rc;
        std::u16string child = path + u"\\" + std::u16string(name, name_size);
        // Without /s the subkeys are only listed, and not at all when one value was asked for.
        if (!recurse) {
            if (!only)
                say(child);
            continue;
        }
        HKEY sub;
        // A subkey that cannot be opened is passed over, and the nested result is dropped, so one
        // failing branch does not stop the rest of the walk.
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            print_key(sub, child, only, true);
            RegCloseKey(sub);
        }
    }
    return ERROR_SUCCESS;
}

// Turns a registry result into the process exit code: 0 on success, 1 after printing the error.
int report(LONG rc)
{
    if (rc == ERROR_SUCCESS)
        return 0;
    WCHAR text[128];
    wsprintfW(text, u"Error:  %s (%u)",
              rc == ERROR_FILE_NOT_FOUND ? u"The system was unable to find the specified registry key or value"
              : rc == ERROR_ACCESS_DENIED ? u"Access is denied"
                                          : u"The operation failed",
              static_cast<unsigned>(rc));
    say(text);
    return 1;
}

int usage()
{
    say(u"REG QUERY KEY [/v NAME | /ve] [/s]\nREG ADD KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
        u"REG DELETE KEY [/v NAME | /ve | /va] [/f]");
    return 1;
}

}  // namespace

int wmain(int argc, WCHAR** argv)
{
    if (argc < 3)
        return usage();
    std::u16string verb = argv[1];
    HKEY root;
    std::u16string root_name, sub;
    if (!split_key(argv[2], root, root_name, sub)) {
        say(u"Error:  Invalid key name.");
        return 1;
    }
    std::u16string value_name, data;
    bool has_value = false, all_values = false, recurse = false;
    DWORD type = REG_SZ;
    // Options are parsed before the verb is looked at, so each verb accepts the whole set and uses
    // what concerns it. An option missing its argument at the end fails the i + 1 test and falls
    // through to usage.
    for (int i = 3; i < argc; ++i) {
        std::u16string a = argv[i];
        if (same(a, u"/v") && i + 1 < argc) {
            value_name = argv[++i];
            has_value = true;
        } else if (same(a, u"/ve")) {
            value_name.clear();
            // The flag is needed beside the name because an empty name is a valid request for the
            // default value.
            has_value = true;
        } else if (same(a, u"/va")) {
            all_values = true;
        } else if (same(a, u"/s")) {
            recurse = true;
        } else if (same(a, u"/t") && i + 1 < argc) {
            std::u16string t = argv[++i];
            bool known = false;
            for (const auto& k : kTypes)
                if (same(t, k.name)) {
                    type = k.type;
                    known = true;
                }
            if (!known)
                return usage();
        } else if (same(a, u"/d") && i + 1 < argc) {
            data = argv[++i];
        } else if (same(a, u"/f")) {
            // Never asks: this tool has no prompt.
        } else {
            return usage();
        }
    }
    std::u16string path = sub.empty() ? root_name : root_name + u"\\" + sub;
    if (same(verb, u"query")) {
        HKEY key;
        LONG rc = RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &key);
        if (rc != ERROR_SUCCESS)
            return report(rc);
        std::printf("\n! REG.EXE VERSION 3.0\n");
        rc = print_key(key, path, has_value ? &value_name : nullptr, recurse);
        RegCloseKey(key);
        return report(rc);
    }
    if (same(verb, u"add")) {
        HKEY key;
        LONG rc = RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS)
            return report(rc);
        // With neither a name nor data, add just creates the key. /d alone writes the default
        // value.
        if (has_value || !data.empty()) {
            std::vector<BYTE> bytes;
            if (type == REG_DWORD) {
                std::string ascii = utf8(data);
                // Base 0 lets the prefix decide: 16 and 0x10 both give 16, while 010 is octal and
                // gives 8. Text with no number gives 0.
                DWORD v = static_cast<DWORD>(std::strtoul(ascii.c_str(), nullptr, 0));
                bytes.assign(reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4);
            } else if (type == REG_BINARY) {
                std::string hex = utf8(data);
                for (size_t i = 0; i + 1 < hex.size(); i += 2)
                    bytes.push_back(static_cast<BYTE>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
            } else {
                std::u16string text = data;
                if (type == REG_MULTI_SZ) {
                    std::u16string multi;
                    for (size_t i = 0; i < text.size(); ++i) {
                        // The two characters \0 separate strings. a\0b becomes a, 0, b; one zero
                        // then closes the last string and the common terminator below closes the
                        // list, in all five units or 10 bytes.
                        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'0') {
                            multi += u'\0';
                            ++i;
                        } else {
                            multi += text[i];
                        }
                    }
                    text = multi + std::u16string(1, u'\0');
                }
                text += u'\0';
                for (char16_t c : text) {
                    bytes.push_back(static_cast<BYTE>(c & 0xFF));
                    bytes.push_back(static_cast<BYTE>(c >> 8));
                }
            }
            rc = RegSetValueExW(key, value_name.empty() ? nullptr : value_name.c_str(), 0, type, bytes.data(),
                                static_cast<DWORD>(bytes.size()));
        }
        RegCloseKey(key);
        if (rc == ERROR_SUCCESS)
            say(u"The operation completed successfully.");
        return report(rc);
    }
    if (same(verb, u"delete")) {
        LONG rc;
        if (has_value || all_values) {
            HKEY key;
            rc = RegOpenKeyExW(root, sub.c_str(), 0, KEY_ALL_ACCESS, &key);
            if (rc != ERROR_SUCCESS)
                return report(rc);
            if (all_values) {
                WCHAR name[16384];
                DWORD size = 16384;
                // Index 0 is read again each time because a deletion moves the remaining values
                // down; counting up would skip some. The size is reset since the call overwrites
                // it with the name's length.
                while ((rc = RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr)) == ERROR_SUCCESS) {
                    RegDeleteValueW(key, name);
                    size = 16384;
                }
                rc = ERROR_SUCCESS;
            } else {
                rc = RegDeleteValueW(key, value_name.empty() ? nullptr : value_name.c_str());
            }
            RegCloseKey(key);
        } else {
            rc = RegDeleteKeyW(root, sub.c_str());
        }
        if (rc == ERROR_SUCCESS)
            say(u"The operation completed successfully.");
        return report(rc);
    }
    return usage();
}
