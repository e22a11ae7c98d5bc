/*
 * Matches names against wildcard patterns, ignoring case. wildcard_match settles the special
 * meanings of a final dot and a final ".*" itself and leaves the rest to glob, which must consume
 * the whole name.
 */
#include "files/wildcard.h"

#include "files/names.h"

namespace vnx2::files {
namespace {

bool glob(std::u16string_view pattern, std::u16string_view name)
{
    size_t p = 0, n = 0;
    size_t star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || fold_upper(pattern[p]) == fold_upper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star != std::u16string_view::npos) {
            // On a mismatch the latest star takes one more character and matching restarts behind
            // it. For "*ab" on "aab", the star first takes nothing, then "a". Earlier stars need
            // no retry.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool has_wildcards(std::u16string_view pattern) { return pattern.find_first_of(u"*?") != std::u16string_view::npos; }

bool wildcard_match(std::u16string_view pattern, std::u16string_view name)
{
    if (pattern.empty())
        return false;
    // "." and ".." are excepted so that they match literally.
    if (pattern != u"." && pattern != u".." && pattern.back() == u'.') {
        pattern.remove_suffix(1);
        return name.find(u'.') == std::u16string_view::npos && glob(pattern, name);
    }
    if (glob(pattern, name))
        return true;
    // ".*" at the end may stand for no extension at all.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*")
        return name.find(u'.') == std::u16string_view::npos && glob(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

}  // namespace vnx2::files
