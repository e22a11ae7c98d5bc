// Lines of DrawTextW: prefixes, line breaks, word wrapping, tab expansion
// and ellipses, from character widths alone (no device context), so that
// the rules can be checked on their own.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace vnx2::gdi::text_layout {

struct FontWidths {
    std::function<int(char16_t)> width;   // advance of a character, logical units
    int average_width = 0;                // tab stops are multiples of it
};

struct Line {
    std::u16string text;       // what is shown (expanded tabs become spaces)
    std::vector<int> dx;       // the advance of each shown character
    int width = 0;
    int underline = -1;        // the '&'-prefixed character, or -1
};

struct Layout {
    std::vector<Line> lines;
    int width = 0;             // of the widest line
    bool shortened = false;    // an ellipsis replaced some of the text
};

// Lays out `text` for a rectangle `max_width` wide with the DT_* flags
// (DT_TABSTOP: tab size in bits 8-15). Words longer than a line are broken
// unless `keep_long_words` (DT_CALCRECT widens the rectangle instead).
Layout layout(std::u16string_view text, UINT format, int max_width, const FontWidths& font,
              bool keep_long_words);

}  // namespace vnx2::gdi::text_layout
