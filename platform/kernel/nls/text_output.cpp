/*
 * Both overloads end in deliver_units, which checks the buffer, answers size queries and copies
 * the text with its terminator; the ANSI overload converts first, so its sizes count converted
 * bytes.
 */
#include "kernel/nls/text_output.h"

#include "kernel/nls/conversion.h"

#include <algorithm>

namespace vnx2::nls {
namespace {

template <class Unit>
int deliver_units(std::basic_string_view<Unit> text, Unit* out, int capacity)
{
    if (capacity < 0 || (capacity > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The terminator is counted: "abc" needs 4, so a capacity of 3 fails and leaves the buffer
    // untouched.
    int needed = int(text.size()) + 1;
    if (capacity == 0)
        return needed;
    if (capacity < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return needed;
}

}  // namespace

int deliver(std::u16string_view text, LPWSTR out, int capacity) { return deliver_units(text, out, capacity); }

int deliver(UINT code_page, std::u16string_view text, LPSTR out, int capacity)
{
    std::string bytes = from_utf16(code_page, text);
    return deliver_units(std::string_view(bytes), out, capacity);
}

}  // namespace vnx2::nls
