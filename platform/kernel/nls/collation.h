// The order CompareString puts strings in.
//
// Windows sorts linguistically; this is a smaller model of it that keeps its
// visible properties: symbols before digits before letters, letters by their
// case-folded base letter (so "a" < "B" and "é" sorts with "e"), Ё after Е
// and the Ukrainian and Belarusian letters after their neighbours, then
// accents, then case (lower before upper). Hyphens and apostrophes are not
// skipped as Windows' word sort does: every string compares as with
// SORT_STRINGSORT.
#pragma once

#include <windows.h>

#include <string_view>

namespace vnx2::nls {

// -1, 0 or 1 under the NORM_* flags (NORM_IGNORECASE, NORM_IGNORENONSPACE,
// NORM_IGNORESYMBOLS; the kana and width flags change nothing here).
int compare_strings(std::u16string_view a, std::u16string_view b, DWORD flags);

}  // namespace vnx2::nls
