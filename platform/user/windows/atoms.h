// The user atom table: class names and registered window messages share it,
// so one string gives one number from 0xC000 up, the same in every process
// of the machine (the machine server keeps the table). "#123" and integer
// atoms below 0xC000 stand for themselves.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vnx2::user {

// The atom of a string (added when new); 0 when the table is full.
ATOM add_atom(std::u16string_view name);

// "#123" → 123 (1..0xFFFF), otherwise nothing.
std::optional<ATOM> integer_atom(std::u16string_view name);
// "#<decimal>", the name of an integer atom.
std::u16string integer_atom_name(ATOM atom);

// A class or property name that may be an integer atom (IS_INTRESOURCE):
// its atom, or its case-folded text.
struct AtomName {
    ATOM atom = 0;
    std::u16string folded;  // empty for integer atoms
};
AtomName atom_name(LPCWSTR name);

}  // namespace vnx2::user
