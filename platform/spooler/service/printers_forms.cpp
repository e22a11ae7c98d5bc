// Forms: Windows' built-in paper sizes and the user forms of Print\Forms
// (one REG_BINARY value per form: size, imageable area, order, flags).
#include "spooler/service/dispatch.h"
#include "spooler/service/printers_registry.h"

#include <winspool.h>

#include <cstring>

namespace vnx2::spooler {

namespace pr = protocol;

namespace {

// Counted in characters without a terminator: 63 pass, 64 are refused by check_form.
constexpr size_t kMaxFormName = 63;

struct Builtin {
    const char16_t* name;
    int32_t cx, cy;  // thousandths of a millimetre
};

// In the order of the DMPAPER_ numbers, as Windows lists them.
constexpr Builtin kBuiltins[] = {
    {u"Letter", 215900, 279400},
    {u"Letter Small", 215900, 279400},
    {u"Tabloid", 279400, 431800},
    {u"Ledger", 431800, 279400},
    {u"Legal", 215900, 355600},
    {u"Statement", 139700, 215900},
    {u"Executive", 184150, 266700},
    {u"A3", 297000, 420000},
    {u"A4", 210000, 297000},
    {u"A4 Small", 210000, 297000},
    {u"A5", 148000, 210000},
    {u"B4 (JIS)", 257000, 364000},
    {u"B5 (JIS)", 182000, 257000},
    {u"Folio", 215900, 330200},
    {u"Quarto", 215000, 275000},
    {u"10x14", 254000, 355600},
    {u"11x17", 279400, 431800},
    {u"Note", 215900, 279400},
    {u"Envelope #9", 98425, 225425},
    {u"Envelope #10", 104775, 241300},
    {u"Envelope #11", 114300, 263525},
    {u"Envelope #12", 120650, 279400},
    {u"Envelope #14", 127000, 292100},
    {u"Envelope DL", 110000, 220000},
    {u"Envelope C5", 162000, 229000},
    {u"Envelope C3", 324000, 458000},
    {u"Envelope C4", 229000, 324000},
    {u"Envelope C6", 114000, 162000},
    {u"Envelope C65", 114000, 229000},
    {u"Envelope B4", 250000, 353000},
    {u"Envelope B5", 176000, 250000},
    {u"Envelope B6", 176000, 125000},
    {u"Envelope", 110000, 230000},
    {u"Envelope Monarch", 98425, 190500},
    {u"6 3/4 Envelope", 92075, 165100},
};

std::u16string forms_key() { return std::u16string(kPrintKey) + u"\\Forms"; }

// Returns a pointer into the constant table, valid for the life of the process, or null when the
// name is not built in. The changing handlers use it to keep built-in names out of reach.
const Builtin* builtin(const std::u16string& name)
{
    for (const auto& b : kBuiltins)
        if (names_match(b.name, name))
            return &b;
    return nullptr;
}

// The imageable area is the whole sheet: A4 gives left 0, top 0, right 210000 and bottom 297000.
pr::FormRecord from_builtin(const Builtin& b)
{
    return {FORM_BUILTIN, b.name, b.cx, b.cy, 0, 0, b.cx, b.cy};
}

// Eight 32-bit fields make 32 bytes: size at 0, imageable area at 8, order at 24, flags at 28.
// user_forms and SetForm read by these offsets, so the layout must change in all three places
// together.
std::vector<uint8_t> encode(const pr::FormRecord& f, uint32_t order)
{
    int32_t fields[8] = {f.cx, f.cy, f.left, f.top, f.right, f.bottom, static_cast<int32_t>(order), FORM_USER};
    std::vector<uint8_t> out(sizeof fields);
    std::memcpy(out.data(), fields, sizeof fields);
    return out;
}

// Reads the registry afresh on each call. Without a Forms key the list is empty, which is the
// normal state before the first form is added.
std::vector<pr::FormRecord> user_forms()
{
    std::vector<pr::FormRecord> out;
    RegKey key;
    if (key.open(forms_key()) != ERROR_SUCCESS)
        return out;
    for (const auto& name : key.value_names()) {
        DWORD type = 0;
        std::vector<uint8_t> data;
        // The six sizes take 24 bytes, and that is all a listing needs; a value that stops short
        // of them is skipped, while one without order or flags is still accepted.
        if (!key.value(name, type, data) || data.size() < 24)
            continue;
        int32_t fields[6];
        std::memcpy(fields, data.data(), sizeof fields);
        out.push_back({FORM_USER, name, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    return out;
}

// Only asks whether the handle belongs to the caller. The record is not looked at, so the kind of
// handle makes no difference.
DWORD check_handle(const Caller& caller, uint32_t handle)
{
    HandleRecord record;
    return SpoolerService::instance().handles().get(caller.pid, handle, record) ? 0 : ERROR_INVALID_HANDLE;
}

DWORD check_form(const pr::FormRecord& f)
{
    if (f.name.empty() || f.name.size() > kMaxFormName)
        return ERROR_INVALID_FORM_NAME;
    // The imageable area must have some extent and lie within the sheet. Its edges may touch the
    // sheet's: on a sheet 210000 wide, right = 210000 passes and 210001 does not, nor does right
    // equal to left.
    if (f.cx <= 0 || f.cy <= 0 || f.left < 0 || f.top < 0 || f.right <= f.left || f.bottom <= f.top ||
        f.right > f.cx || f.bottom > f.cy)
        return ERROR_INVALID_FORM_SIZE;
    return 0;
}

// The form returned carries the name as stored, which SetForm and DeleteForm then use to reach the
// right registry value.
std::optional<pr::FormRecord> find_user_form(const std::u16string& name)
{
    for (auto& f : user_forms())
        if (names_match(f.name, name))
            return f;
    return std::nullopt;
}

// Adding, changing and deleting forms needs an administrator.
DWORD check_changing_handle(const Caller& caller, uint32_t handle)
{
    // The handle is checked first, so a bad handle gives ERROR_INVALID_HANDLE even to a caller
    // without administrator rights.
    if (DWORD error = check_handle(caller, handle))
        return error;
    return caller.administrator ? static_cast<DWORD>(ERROR_SUCCESS) : static_cast<DWORD>(ERROR_ACCESS_DENIED);
}

}  // namespace

pr::AddForm::Reply handle(const Caller& caller, pr::AddForm::Args& args)
{
    pr::AddForm::Reply reply;
    if ((reply.status = check_changing_handle(caller, args.handle)))
        return reply;
    if ((reply.status = check_form(args.form)))
        return reply;
    // Held from the name check to the write, so that two callers adding the same name cannot both
    // find it free.
    std::lock_guard lock(printers_mutex());
    if (builtin(args.form.name) || find_user_form(args.form.name)) {
        reply.status = ERROR_FILE_EXISTS;
        return reply;
    }
    RegKey key;
    // Creates the Forms key where needed, since the first user form may find none.
    if ((reply.status = static_cast<uint32_t>(key.create(forms_key()))))
        return reply;
    // Numbers run on from the built-in table: with its 35 entries and two user forms present, the
    // new form gets 35 + 2 + 1 = 38.
    auto order = static_cast<uint32_t>(std::size(kBuiltins) + user_forms().size() + 1);
    reply.status = static_cast<uint32_t>(key.set_binary(args.form.name.c_str(), encode(args.form, order)));
    return reply;
}

// Changes the sizes of a user form; its name and order number stay. Built-in forms are refused
// before the registry is searched.
pr::SetForm::Reply handle(const Caller& caller, pr::SetForm::Args& args)
{
    pr::SetForm::Reply reply;
    if ((reply.status = check_changing_handle(caller, args.handle)))
        return reply;
    std::lock_guard lock(printers_mutex());
    if (builtin(args.name)) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    auto existing = find_user_form(args.name);
    if (!existing) {
        reply.status = ERROR_INVALID_FORM_NAME;
        return reply;
    }
    // The name inside the new form is ignored. Putting the stored one in its place makes
    // check_form judge the name that is kept, and a caller cannot rename a form this way.
    args.form.name = existing->name;
    if ((reply.status = check_form(args.form)))
        return reply;
    RegKey key;
    if ((reply.status = static_cast<uint32_t>(key.open(forms_key(), true))))
        return reply;
    auto old = key.binary(existing->name.c_str());
    uint32_t order = 0;
    // The order occupies bytes 24 to 27, so 28 bytes are needed to carry it over; a shorter value
    // is rewritten with order 0.
    if (old.size() >= 28)
        std::memcpy(&order, old.data() + 24, 4);
    reply.status = static_cast<uint32_t>(key.set_binary(existing->name.c_str(), encode(args.form, order)));
    return reply;
}

pr::DeleteForm::Reply handle(const Caller& caller, pr::DeleteForm::Args& args)
{
    pr::DeleteForm::Reply reply;
    if ((reply.status = check_changing_handle(caller, args.handle)))
        return reply;
    std::lock_guard lock(printers_mutex());
    if (builtin(args.name)) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    auto existing = find_user_form(args.name);
    RegKey key;
    // The key is opened only if the form was found; either failure is reported as an unknown form
    // name.
    if (!existing || key.open(forms_key(), true) != ERROR_SUCCESS) {
        reply.status = ERROR_INVALID_FORM_NAME;
        return reply;
    }
    reply.status = static_cast<uint32_t>(RegDeleteValueW(key.get(), existing->name.c_str()));
    return reply;
}

// Reading needs a valid handle but no administrator rights. Built-in forms come first, then the
// user forms in the order the registry yields them.
pr::EnumForms::Reply handle(const Caller& caller, pr::EnumForms::Args& args)
{
    pr::EnumForms::Reply reply;
    if ((reply.status = check_handle(caller, args.handle)))
        return reply;
    for (const auto& b : kBuiltins)
        reply.forms.push_back(from_builtin(b));
    for (auto& f : user_forms())
        reply.forms.push_back(std::move(f));
    return reply;
}

}  // namespace vnx2::spooler
