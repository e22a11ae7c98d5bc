// REGCHILD.EXE: the other process of the registry tests. Keys are below
// HKEY_CURRENT_USER; results come back as the exit code.
//
//   regchild expect-sz KEY NAME TEXT   0 when the REG_SZ value reads TEXT,
//                                      1 when it reads something else,
//                                      2 when it is missing
//   regchild set-sz KEY NAME TEXT      sets the value; exits with the error
//   regchild write-loop KEY FIRST      sets REG_DWORD values vFIRST, vFIRST+1 ...
//                                      to their numbers, and writes each
//                                      number to stdout once the call has
//                                      returned; runs until killed
#include <windows.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

DWORD number(const WCHAR* text)
{
    std::string ascii;
    for (; *text; ++text)
        ascii += static_cast<char>(*text);
    return static_cast<DWORD>(std::strtoul(ascii.c_str(), nullptr, 10));
}

int expect_sz(const WCHAR* key_path, const WCHAR* name, const WCHAR* text)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 2;
    WCHAR buffer[512];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return 2;
    return type == REG_SZ && std::u16string(buffer) == std::u16string(text) ? 0 : 1;
}

int set_sz(const WCHAR* key_path, const WCHAR* name, const WCHAR* text)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return static_cast<int>(rc);
    std::u16string value = text;
    rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return static_cast<int>(rc);
}

int write_loop(const WCHAR* key_path, DWORD first)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 3;
    for (DWORD n = first;; ++n) {
        std::u16string name = u"v";
        for (char c : std::to_string(n))
            name += static_cast<char16_t>(c);
        if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) != ERROR_SUCCESS)
            return 4;
        std::string line = std::to_string(n) + "\n";
        if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 5;
    }
}

}  // namespace

int wmain(int argc, WCHAR** argv)
{
    if (argc < 2)
        return 100;
    std::u16string command = argv[1];
    if (command == u"expect-sz" && argc == 5)
        return expect_sz(argv[2], argv[3], argv[4]);
    if (command == u"set-sz" && argc == 5)
        return set_sz(argv[2], argv[3], argv[4]);
    if (command == u"write-loop" && argc == 4)
        return write_loop(argv[2], number(argv[3]));
    return 100;
}
