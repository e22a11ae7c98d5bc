// Names as Windows compares them (files, registry keys and values): one
// upper-case fold for the scripts in use (Latin, Greek, Cyrillic), so that
// "ОТЧЁТ.TXT" and "отчёт.txt" are one name. Header-only: the machine server
// compares names too.
#pragma once

#include <string>
#include <string_view>

namespace vnx2 {

// The upper case of one UTF-16 unit, as the file system's up-case table
// has it for the BMP blocks the machine's languages use.
constexpr char16_t fold_upper(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    if (c < 0x100) {
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            return static_cast<char16_t>(c - 0x20);
        if (c == 0xFF)
            return 0x178;
        if (c == 0xB5)
            return 0x39C;
        return c;
    }
    if (c < 0x180) {
        // Latin Extended-A pairs: upper even, lower odd, except two runs
        // where the upper letter is odd.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
        if (c == 0x131)
            return u'I';  // dotless i
        if (c == 0x17F)
            return u'S';  // long s
        if (c == 0x138 || c == 0x149)
            return c;
        return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
    }
    if (c >= 0x370 && c < 0x400) {
        if (c >= 0x3D8 && c <= 0x3EF)
            return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
        if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2)
            return static_cast<char16_t>(c - 0x20);
        switch (c) {
        case 0x3C2: return 0x3A3;
        case 0x3AC: return 0x386;
        case 0x3AD: return 0x388;
        case 0x3AE: return 0x389;
        case 0x3AF: return 0x38A;
        case 0x3CC: return 0x38C;
        case 0x3CD: return 0x38E;
        case 0x3CE: return 0x38F;
        default: return c;
        }
    }
    if (c >= 0x400 && c < 0x530) {
        if (c >= 0x430 && c <= 0x44F)
            return static_cast<char16_t>(c - 0x20);
        if (c >= 0x450 && c <= 0x45F)
            return static_cast<char16_t>(c - 0x50);
        if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
            return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
        if (c >= 0x4C1 && c <= 0x4CE)
            return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
        if (c == 0x4CF)
            return 0x4C0;
        return c;
    }
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

inline std::u16string fold_name(std::u16string_view name)
{
    std::u16string out(name);
    for (auto& c : out)
        c = fold_upper(c);
    return out;
}

inline bool names_equal(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold_upper(a[i]) != fold_upper(b[i]))
            return false;
    return true;
}

// Orders names as a directory listing of the machine does: by their
// folded form, then by the exact form so that the order is total.
inline bool name_less(std::u16string_view a, std::u16string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = fold_upper(a[i]), y = fold_upper(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

}  // namespace vnx2
