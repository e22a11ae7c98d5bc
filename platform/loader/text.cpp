/*
 * Text helpers for the loader: UTF-8 conversions, a bounded length, and case folding through the
 * CharUpper functions, one UTF-16 unit at a time.
 */
#include "loader/text.h"

#include "common/utf.h"

namespace vnx2::loader {

std::u16string utf8_to_utf16(std::string_view text) { return vnx2::from_utf8(text); }

std::string utf16_to_utf8(std::u16string_view text) { return vnx2::to_utf8(text); }

char16_t upper_char(char16_t c)
{
    // ASCII needs no call, and 0 never reaches CharUpperW as a null pointer.
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    // CharUpperW's single-character form: the character in the low word.
    return static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(MAKEINTRESOURCEW(c))));
}

std::u16string to_upper(std::u16string_view text)
{
    std::u16string out(text);
    if (!out.empty())
        CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

bool equal_ignore_case(std::u16string_view a, std::u16string_view b)
{
    // Folding keeps the length, so texts of different lengths cannot match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && upper_char(a[i]) != upper_char(b[i]))
            return false;
    }
    return true;
}

size_t bounded_length(const WCHAR* text, size_t limit)
{
    size_t n = 0;
    // The limit is tested before the read, so text[limit] is not touched.
    while (n < limit && text[n])
        ++n;
    return n;
}

}  // namespace vnx2::loader
