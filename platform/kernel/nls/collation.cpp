/*
 * Orders two strings by turning each into three weight lists and comparing the lists level by
 * level: base letters, then accents, then case. A later level counts only when the earlier ones
 * tie, and the ignore flags skip levels or drop symbols while the lists are built. When no ignore
 * flag is set, a last comparison of code units separates strings that tie on every level.
 */
#include "kernel/nls/collation.h"

#include "kernel/nls/char_table.h"

#include <algorithm>
#include <vector>

namespace vnx2::nls {
namespace {

// The bases keep the classes apart: symbols stay below 0x10000, digits lie in 0x10000-0x1FFFF, and
// letters start at 0x100000.
constexpr uint32_t kDigitWeights = 0x10000;
constexpr uint32_t kLetterWeights = 0x100000;

// Folded Cyrillic letters that sort right after another letter.
struct Neighbour {
    char16_t letter;
    char16_t after;
    // Must stay within 1-3, since it fills the two low bits of the weight that the shift by 2
    // leaves free.
    uint32_t rank;
};
constexpr Neighbour kCyrillicNeighbours[] = {
    {u'ё', u'е', 1}, {u'є', u'е', 2}, {u'ґ', u'г', 1}, {u'і', u'и', 1}, {u'ї', u'и', 2}, {u'ў', u'у', 1},
};

uint32_t primary_weight(char16_t c)
{
    if (is_digit(c))
        return kDigitWeights + c;
    if (!is_alpha(c))
        return c;
    // Case and accents are removed here because the later levels judge them. A folded е weighs
    // 0x1010D4, ё 0x1010D5 and ж 0x1010D8, so ё falls between its neighbours.
    char16_t letter = fold_case(base_letter(c));
    for (const Neighbour& n : kCyrillicNeighbours) {
        if (n.letter == letter)
            return kLetterWeights + (uint32_t(n.after) << 2 | n.rank);
    }
    return kLetterWeights + (uint32_t(letter) << 2);
}

struct Keys {
    std::vector<uint32_t> primary;
    std::vector<uint32_t> accents;
    std::vector<uint8_t> cases;
};

Keys keys_of(std::u16string_view s, DWORD flags)
{
    Keys keys;
    for (char16_t c : s) {
        if (c == 0)
            continue;
        // A combining mark adds an accent but no letter, so the accent list can be longer than the
        // other two.
        if (is_combining(c)) {
            keys.accents.push_back(c);
            continue;
        }
        if ((flags & NORM_IGNORESYMBOLS) && !is_alpha(c) && !is_digit(c))
            continue;
        keys.primary.push_back(primary_weight(c));
        // Unaccented characters add a 0 to hold their place, which keeps later accents aligned and
        // sorts plain before accented.
        keys.accents.push_back(base_letter(c) != c ? fold_case(c) : 0);
        keys.cases.push_back(is_upper(c) ? 1 : 0);
    }
    return keys;
}

template <class T>
int compare_sequences(const std::vector<T>& a, const std::vector<T>& b)
{
    auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ia == a.end() && ib == b.end())
        return 0;
    // A list that is a prefix of the other sorts first, so "ab" comes before "abc".
    if (ia == a.end())
        return -1;
    if (ib == b.end())
        return 1;
    return *ia < *ib ? -1 : 1;
}

}  // namespace

int compare_strings(std::u16string_view a, std::u16string_view b, DWORD flags)
{
    Keys ka = keys_of(a, flags);
    Keys kb = keys_of(b, flags);
    if (int r = compare_sequences(ka.primary, kb.primary))
        return r;
    if (!(flags & NORM_IGNORENONSPACE)) {
        if (int r = compare_sequences(ka.accents, kb.accents))
            return r;
    }
    if (!(flags & NORM_IGNORECASE)) {
        if (int r = compare_sequences(ka.cases, kb.cases))
            return r;
    }
    // Strings equal at every level but different in their code units (ı and
    // i, ſ and s) keep a stable order unless the caller ignores something.
    if (!(flags & (NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS)))
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    // With any ignore flag set, a tie on the remaining levels counts as equal even if the code
    // units differ.
    return 0;
}

}  // namespace vnx2::nls
