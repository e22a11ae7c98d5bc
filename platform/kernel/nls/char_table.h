// Case mapping and character classes of the BMP blocks the platform's texts
// use: Latin, Latin-1, Latin Extended-A/B and Additional, Greek, Cyrillic,
// Armenian, Georgian, and the CJK/kana/Hangul letters for classification.
#pragma once

#include <cstdint>

namespace vnx2::nls {

char16_t to_upper(char16_t c);
char16_t to_lower(char16_t c);

// The form two characters share when they differ only in case.
char16_t fold_case(char16_t c);

bool is_alpha(char16_t c);
bool is_upper(char16_t c);
bool is_lower(char16_t c);
bool is_digit(char16_t c);

// Nonspacing marks that belong to the character before them.
bool is_combining(char16_t c);

// The unaccented letter of an accented Latin letter (é -> e), or c itself.
char16_t base_letter(char16_t c);

}  // namespace vnx2::nls
