/*
 * Converts strings between the ANSI code page and UTF-16 with two calls each way, one to measure
 * the result and one to fill it; empty text or a failed measurement gives an empty string.
 */
#include "kernel/ansi.h"

namespace vnx2::kernel {

std::u16string from_ansi(std::string_view text)
{
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    // The input length is passed explicitly, so n counts no terminator and is exactly the string's
    // size.
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::u16string from_ansi(const char* text) { return text ? from_ansi(std::string_view(text)) : std::u16string(); }

std::string to_ansi(std::u16string_view text)
{
    if (text.empty())
        return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace vnx2::kernel
