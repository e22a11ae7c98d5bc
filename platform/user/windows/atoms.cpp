// The user atom table and RegisterWindowMessageW.
#include "user/windows/atoms.h"

#include "common/case_fold.h"
#include "machine/client/connection.h"

#include <mutex>
#include <unordered_map>

namespace vnx2::user {

namespace {

// Turns names into 16-bit atoms and keeps the process's copy of the numbers it has learned.
// add_atom answers from a map keyed by folded name, then asks the machine server, and hands out
// numbers itself once no server can be reached. atom_name sorts a class or property name into
// number or text, and RegisterWindowMessageW returns an add_atom number as the message number.
constexpr ATOM kFirstAtom = 0xC000;

struct AtomTable {
    std::mutex mutex;
    std::unordered_map<std::u16string, ATOM> atoms;  // by folded name
    unsigned next = kFirstAtom;
    bool no_server = false;
};

AtomTable& table()
{
    static auto* t = new AtomTable;
    return *t;
}

}  // namespace

ATOM add_atom(std::u16string_view name)
{
    auto& t = table();
    std::u16string key = fold_name(name);
    std::lock_guard lock(t.mutex);
    auto it = t.atoms.find(key);
    if (it != t.atoms.end())
        return it->second;
    // The machine's table first, so that every process has the same numbers;
    // a process without a machine keeps its own.
    ATOM atom = 0;
    // The lock stays held across the call, so two threads adding the same new name ask only once.
    // An unavailable server is remembered for good; any other failure returns 0 uncached, so a
    // later call asks again.
    if (!t.no_server) {
        protocol::WindowAtom::Args args;
        args.name = std::u16string(name);
        auto reply = machine::call<protocol::WindowAtom>(args);
        if (reply.status == 0)
            atom = static_cast<ATOM>(reply.atom);
        else if (reply.status != machine::kServerUnavailable)
            return 0;
        else
            t.no_server = true;
    }
    if (!atom) {
        if (t.next > 0xFFFF)
            return 0;
        atom = static_cast<ATOM>(t.next++);
    }
    t.atoms.emplace(std::move(key), atom);
    return atom;
}

std::optional<ATOM> integer_atom(std::u16string_view name)
{
    if (name.size() < 2 || name[0] != u'#')
        return std::nullopt;
    unsigned value = 0;
    for (char16_t c : name.substr(1)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so value cannot overflow on long input: "#65536" fails at its
        // last digit.
        if (value > 0xFFFF)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return static_cast<ATOM>(value);
}

std::u16string integer_atom_name(ATOM atom)
{
    std::u16string digits;
    unsigned v = atom;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v);
    return u"#" + digits;
}

AtomName atom_name(LPCWSTR name)
{
    AtomName out;
    if (IS_INTRESOURCE(name)) {
        out.atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        return out;
    }
    std::u16string_view text(name);
    if (auto atom = integer_atom(text)) {
        out.atom = *atom;
        return out;
    }
    out.folded = fold_name(text);
    return out;
}

}  // namespace vnx2::user

extern "C" UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString)
{
    if (!lpString || IS_INTRESOURCE(lpString) || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // add_atom takes the text as it stands, so "#123" gets a table number here, not 123.
    ATOM atom = vnx2::user::add_atom(lpString);
    if (!atom)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return atom;
}
