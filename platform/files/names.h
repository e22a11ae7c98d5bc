// File names: compared with the shared name fold, and the characters and
// endings Windows refuses or drops. Header-only: the machine server
// resolves names too.
#pragma once

#include "common/case_fold.h"

#include <string>
#include <string_view>

namespace vnx2::files {

using vnx2::fold_name;
using vnx2::fold_upper;
using vnx2::name_less;
using vnx2::names_equal;

// Characters a Windows file name may not hold.
constexpr bool invalid_name_char(char16_t c)
{
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*' ||
           c == u'/' || c == u'\\';
}

inline bool valid_component(std::u16string_view name)
{
    if (name.empty() || name.size() > 255)
        return false;
    for (char16_t c : name)
        if (invalid_name_char(c))
            return false;
    return true;
}

// Windows drops the dots and spaces that end a path component.
inline std::u16string_view strip_trailing_dots_and_spaces(std::u16string_view name)
{
    while (!name.empty() && (name.back() == u'.' || name.back() == u' '))
        name.remove_suffix(1);
    return name;
}

}  // namespace vnx2::files
