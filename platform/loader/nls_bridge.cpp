/*
 * Converts between UTF-16 and the ANSI code page with two calls each way: the first gives the
 * length, the second fills a buffer of exactly that size. A failed call or a differing length
 * gives nullopt.
 */
#include "loader/nls_bridge.h"

#include <vector>

namespace vnx2::loader {

std::optional<std::string> to_ansi(std::u16string_view text)
{
    // WideCharToMultiByte fails for a length of 0, so empty text is answered here.
    if (text.empty())
        return std::string();
    int wide = static_cast<int>(text.size());
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::nullopt;
    std::string out(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text.data(), wide, out.data(), bytes, nullptr, nullptr) != bytes)
        return std::nullopt;
    return out;
}

std::optional<std::u16string> from_ansi(const char* text)
{
    if (!text)
        return std::nullopt;
    if (!*text)
        return std::u16string();
    // Length -1 includes the terminator: "ab" gives 3.
    int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (chars <= 0)
        return std::nullopt;
    std::u16string out(static_cast<size_t>(chars), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), chars) != chars)
        return std::nullopt;
    out.pop_back();  // the terminator
    return out;
}

LANGID user_language() { return GetUserDefaultLangID(); }

}  // namespace vnx2::loader
