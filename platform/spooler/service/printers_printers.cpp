// Printers: handles, AddPrinter/DeletePrinter, Get/SetPrinter, EnumPrinters,
// and what the job side asks of a printer.
#include "spooler/service/dispatch.h"
#include "spooler/service/printers_connections.h"
#include "spooler/service/printers_broadcast.h"
#include "spooler/service/printers_events.h"
#include "spooler/service/printers_registry.h"
#include "spooler/service/spooler_state.h"

#include <winspool.h>

#include <thread>

namespace vnx2::spooler {

namespace pr = protocol;

namespace {

// What only an administrator is granted: administering, and changing the
// object's security or deleting it. Reading its security (READ_CONTROL) is not.
constexpr DWORD kAdminRights = PRINTER_ACCESS_ADMINISTER | SERVER_ACCESS_ADMINISTER | DELETE | WRITE_DAC | WRITE_OWNER;

// The generic rights as the spooler maps them for a printer or the server.
DWORD map_generic(DWORD access, bool server)
{
    // The generic bits are stripped and replaced by the rights they stand for, so later checks see
    // specific rights. GENERIC_READ on a printer becomes PRINTER_READ, which holds no bit of
    // kAdminRights, while GENERIC_ALL becomes PRINTER_ALL_ACCESS and so needs an administrator.
    DWORD out = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (access & GENERIC_ALL)
        out |= server ? SERVER_ALL_ACCESS : PRINTER_ALL_ACCESS;
    if (access & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE))
        out |= server ? (READ_CONTROL | SERVER_ACCESS_ENUMERATE) : PRINTER_READ;
    return out;
}
// A printer's name is also its registry key name, and the registry allows 255 characters for one;
// 220 stays below that.
constexpr size_t kMaxPrinterName = 220;

// Gives the computer's own UNC prefix with both ends, so PC1 becomes "\\PC1\". When the computer
// name can't be read the result is empty, and local_name then leaves names as they are.
std::u16string computer_prefix()
{
    char16_t name[64] = {};
    DWORD size = 64;
    if (!GetComputerNameW(name, &size))
        return {};
    return u"\\\\" + std::u16string(name, size) + u"\\";
}

// "\\THISPC\Name" names the local printer "Name".
std::u16string local_name(const std::u16string& name)
{
    std::u16string prefix = computer_prefix();
    // The name must be longer than the prefix: "\\PC1\Laser" gives "Laser", but "\\PC1\" alone
    // comes back unchanged instead of as an empty name.
    if (name.size() > prefix.size() && names_match(name.substr(0, prefix.size()), prefix))
        return name.substr(prefix.size());
    return name;
}

// Looks a printer up for callers on other machines. A printer "Laser" shared as "L1" is found
// under either name and comes back as "Laser", since the rest of the code works with printer
// names. One that is not shared gives the same empty result as one that doesn't exist.
std::optional<std::u16string> find_shared_printer(const std::u16string& name)
{
    for (const auto& printer : printer_names()) {
        auto p = load_printer(printer);
        if (p && (p->attributes & PRINTER_ATTRIBUTE_SHARED) &&
            (names_match(p->name, name) || (!p->share.empty() && names_match(p->share, name))))
            return p->name;
    }
    return std::nullopt;
}

// The name is appended as it stands to the Printers key path, so a backslash in it would address a
// deeper key, and find_printer would refuse it later.
bool valid_printer_name(const std::u16string& name)
{
    return !name.empty() && name.size() <= kMaxPrinterName && name.find_first_of(u"\\,") == std::u16string::npos &&
           name != u"." && name != u"..";
}

}  // namespace

pr::OpenPrinter::Reply handle(const Caller& caller, pr::OpenPrinter::Args& args)
{
    pr::OpenPrinter::Reply reply;
    HandleRecord record;
    DWORD access = 0;
    // "\\PC1" with a backslash added equals the prefix, so naming the computer alone opens the
    // server, as does an empty name.
    if (args.server || args.name.empty() || args.name + u"\\" == computer_prefix()) {
        record.kind = HandleRecord::Kind::Server;
        access = map_generic(args.access, true);
        if (access == 0)
            access = SERVER_ACCESS_ENUMERATE;
        // On a server handle the printer's administer bit counts as a request to administer the
        // server, so both bits are set and the administrator check below applies.
        if (access & PRINTER_ACCESS_ADMINISTER)
            access |= SERVER_ACCESS_ADMINISTER;
    } else if (std::u16string server, remote_printer; !caller.remote && names_other_computer(args.name, server, remote_printer)) {
        // A printer of another machine: the handle is a connection.
        record.printer = args.name;
        // A connection carries just the right to print here, whatever was asked for, and returns
        // before the local rights check. Its handle is added only once open_connection has
        // succeeded and filled record.remote.
        record.access = PRINTER_ACCESS_USE;
        if ((reply.status = open_connection(caller, server, remote_printer, args, record.remote)))
            return reply;
        reply.handle = SpoolerService::instance().handles().add(caller.pid, std::move(record));
        return reply;
    } else {
        // Other machines reach only shared printers, by share or printer name.
        auto found = caller.remote ? find_shared_printer(local_name(args.name)) : find_printer(local_name(args.name));
        if (!found) {
            reply.status = ERROR_INVALID_PRINTER_NAME;
            return reply;
        }
        // The canonical name is kept in the handle, not the spelling or share name the caller
        // used, so later calls load the printer directly.
        record.printer = *found;
        access = map_generic(args.access, false);
        if (access == 0)
            access = PRINTER_ACCESS_USE;
        // Who may administer a printer may also print on it.
        if (access & PRINTER_ACCESS_ADMINISTER)
            access |= PRINTER_ACCESS_USE;
    }
    // Rights are settled once, at opening. Later calls compare against record.access and don't ask
    // again whether the caller is an administrator, so a right granted here lasts as long as the
    // handle.
    if ((access & kAdminRights) && !caller.administrator) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    record.access = access;
    record.devmode = args.devmode;
    record.datatype = args.datatype;
    reply.handle = SpoolerService::instance().handles().add(caller.pid, std::move(record));
    return reply;
}

pr::ClosePrinter::Reply handle(const Caller& caller, pr::ClosePrinter::Args& args)
{
    pr::ClosePrinter::Reply reply;
    // Handles are looked up within the caller's own table, so a process can't close a handle that
    // belongs to another one.
    if (!SpoolerService::instance().handles().remove(caller.pid, args.handle))
        reply.status = ERROR_INVALID_HANDLE;
    return reply;
}

pr::AddPrinter::Reply handle(const Caller& caller, pr::AddPrinter::Args& args)
{
    pr::AddPrinter::Reply reply;
    auto& p = args.printer;
    std::optional<pr::DriverRecord> driver;
    {
        // The lock spans the checks and store_printer, so of two callers adding the same name at
        // once, the second finds the first one's key and gets ERROR_PRINTER_ALREADY_EXISTS.
        std::lock_guard lock(printers_mutex());
        if (!caller.administrator)
            reply.status = ERROR_ACCESS_DENIED;
        else if (!valid_printer_name(p.name))
            reply.status = ERROR_INVALID_PRINTER_NAME;
        else if (find_printer(p.name))
            reply.status = ERROR_PRINTER_ALREADY_EXISTS;
        else if (!(driver = load_driver(p.driver)))
            reply.status = ERROR_UNKNOWN_PRINTER_DRIVER;
        else if (p.port.empty() || !port_exists(p.port))
            reply.status = ERROR_UNKNOWN_PORT;
        if (reply.status)
            return reply;
        // load_printer falls back to defaults for missing values, not for empty ones, so empty
        // fields have to be filled in before they are stored.
        if (p.print_processor.empty())
            p.print_processor = u"WinPrint";
        if (p.datatype.empty())
            p.datatype = u"RAW";
        if (p.priority == 0)
            p.priority = 1;
        // Status is the spooler's own; a new printer starts ready.
        p.status = 0;
        p.attributes |= PRINTER_ATTRIBUTE_LOCAL;
        p.attributes &= ~(PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_NETWORK);
        if (LONG error = store_printer(p)) {
            // store_printer creates the key first and goes on after a failed value, so a failure
            // can leave a partly written printer. Removing the tree frees the name again.
            delete_tree(printer_key(p.name));
            reply.status = static_cast<uint32_t>(error);
            return reply;
        }
    }
    // The driver sets the new printer up; a printer it refuses is not added.
    if (!raise_printer_event(p.name, *driver, PRINTER_EVENT_INITIALIZE, 0)) {
        // The error is read at once, before locking and registry calls can replace the thread's
        // last error.
        reply.status = GetLastError();
        std::lock_guard lock(printers_mutex());
        delete_tree(printer_key(p.name));
        return reply;
    }
    HandleRecord record;
    record.printer = p.name;
    // Full access needs no further check, because a caller who is not an administrator was turned
    // away above.
    record.access = PRINTER_ALL_ACCESS;
    reply.handle = SpoolerService::instance().handles().add(caller.pid, std::move(record));
    announce_devices_changed();
    return reply;
}

namespace {

// The printer handle of the caller, with the rights asked for.
DWORD printer_handle(const Caller& caller, uint32_t handle, DWORD rights, HandleRecord& out)
{
    // Copies the record into out. A server handle gives the same error as an unknown one, since
    // these calls need a printer. Asking for rights of 0 accepts any printer handle, which is how
    // GetPrinter uses it.
    if (!SpoolerService::instance().handles().get(caller.pid, handle, out))
        return ERROR_INVALID_HANDLE;
    if (out.kind != HandleRecord::Kind::Printer)
        return ERROR_INVALID_HANDLE;
    if ((out.access & rights) != rights)
        return ERROR_ACCESS_DENIED;
    return 0;
}

}  // namespace

pr::DeletePrinter::Reply handle(const Caller& caller, pr::DeletePrinter::Args& args)
{
    pr::DeletePrinter::Reply reply;
    HandleRecord record;
    if ((reply.status = printer_handle(caller, args.handle, PRINTER_ACCESS_ADMINISTER, record)))
        return reply;
    std::unique_lock lock(printers_mutex());
    auto p = load_printer(record.printer);
    if (!p) {
        reply.status = ERROR_INVALID_PRINTER_NAME;
        return reply;
    }
    // With jobs still queued the printer is only marked, and the caller gets success. The key goes
    // later, when printer_jobs_finished finds the mark on an empty queue.
    if (queued_jobs(p->name) > 0) {
        RegKey key;
        if (key.open(printer_key(p->name), true) == ERROR_SUCCESS)
            key.set_dword(u"Status", p->status | PRINTER_STATUS_PENDING_DELETION);
        return reply;
    }
    reply.status = static_cast<uint32_t>(delete_tree(printer_key(p->name)));
    // The driver event and the announcement run without the lock. They can still use p, because it
    // is a copy of the settings and not a view of the key just deleted.
    lock.unlock();
    if (reply.status == 0) {
        raise_printer_event(p->name, p->driver, PRINTER_EVENT_DELETE, PRINTER_EVENT_FLAG_NO_UI);
        announce_devices_changed();
    }
    return reply;
}

pr::GetPrinter::Reply handle(const Caller& caller, pr::GetPrinter::Args& args)
{
    pr::GetPrinter::Reply reply;
    HandleRecord record;
    if ((reply.status = printer_handle(caller, args.handle, 0, record)))
        return reply;
    auto p = load_printer(record.printer);
    if (!p) {
        reply.status = ERROR_INVALID_PRINTER_NAME;
        return reply;
    }
    reply.printer = std::move(*p);
    // The job count is not kept in the registry, so load_printer doesn't supply it; it is counted
    // afresh for each reply.
    reply.printer.jobs = static_cast<uint32_t>(queued_jobs(reply.printer.name));
    return reply;
}

pr::SetPrinter::Reply handle(const Caller& caller, pr::SetPrinter::Args& args)
{
    pr::SetPrinter::Reply reply;
    HandleRecord record;
    if ((reply.status = printer_handle(caller, args.handle, PRINTER_ACCESS_ADMINISTER, record)))
        return reply;
    std::unique_lock lock(printers_mutex());
    auto p = load_printer(record.printer);
    if (!p) {
        reply.status = ERROR_INVALID_PRINTER_NAME;
        return reply;
    }
    const auto& in = args.printer;
    // Level 0 carries a command instead of settings. The commands that change the status end by
    // writing the Status value alone, leaving the rest of the printer's key untouched.
    if (args.level == 0) {
        switch (args.command) {
        case PRINTER_CONTROL_PAUSE: p->status |= PRINTER_STATUS_PAUSED; break;
        case PRINTER_CONTROL_RESUME: p->status &= ~PRINTER_STATUS_PAUSED; break;
        case PRINTER_CONTROL_SET_STATUS:
            // Pending deletion is the spooler's to set.
            p->status = (in.status & ~PRINTER_STATUS_PENDING_DELETION) | (p->status & PRINTER_STATUS_PENDING_DELETION);
            break;
        case PRINTER_CONTROL_PURGE: {
            std::u16string name = p->name;
            // printer_jobs_finished takes printers_mutex, so if the job side reports the emptied
            // queue from within purge_jobs, holding the lock here would block it. The name is
            // copied first and the status is not written on this path.
            lock.unlock();
            purge_jobs(name);
            return reply;
        }
        default: reply.status = ERROR_INVALID_PRINTER_COMMAND; return reply;
        }
        RegKey key;
        if ((reply.status = static_cast<uint32_t>(key.open(printer_key(p->name), true))) == 0)
            reply.status = static_cast<uint32_t>(key.set_dword(u"Status", p->status));
        return reply;
    }
    DWORD keep = PRINTER_ATTRIBUTE_LOCAL;
    // The caller's DEFAULT and NETWORK bits are dropped and LOCAL is forced on. For example 0x1C
    // (NETWORK, SHARED, DEFAULT) becomes 0x48 (LOCAL, SHARED).
    DWORD attributes = (in.attributes & ~(PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_NETWORK)) | keep;
    if (args.level == 2) {
        if (!load_driver(in.driver)) {
            reply.status = ERROR_UNKNOWN_PRINTER_DRIVER;
            return reply;
        }
        if (!port_exists(in.port)) {
            reply.status = ERROR_UNKNOWN_PORT;
            return reply;
        }
        // A rename is not taken: the printer keeps its key and its name.
        std::u16string name = p->name;
        DWORD status = p->status;
        // Name, status and devmode are saved before the whole record is overwritten by the
        // caller's, then put back as needed.
        auto devmode = p->devmode;
        *p = in;
        // No devmode given keeps the printer's default one.
        if (p->devmode.empty())
            p->devmode = std::move(devmode);
        // store_printer builds the key path from this name, so letting the caller's name through
        // would write a second printer beside the old one.
        p->name = name;
        // Status changes go through level 0 only; a level 2 caller sending back an old record
        // would otherwise undo a pause or a pending deletion.
        p->status = status;
        p->attributes = attributes;
        if (p->print_processor.empty())
            p->print_processor = u"WinPrint";
        if (p->datatype.empty())
            p->datatype = u"RAW";
    } else if (args.level == 4) {
        p->attributes = attributes;
    } else if (args.level == 5) {
        // The port is checked before any field is changed.
        if (!port_exists(in.port)) {
            reply.status = ERROR_UNKNOWN_PORT;
            return reply;
        }
        p->attributes = attributes;
        p->port = in.port;
        p->not_selected_timeout = in.not_selected_timeout;
        p->retry_timeout = in.retry_timeout;
    } else {
        reply.status = ERROR_INVALID_LEVEL;
        return reply;
    }
    // All three levels write the full record. The fields a level doesn't cover keep what
    // load_printer read under the same lock.
    reply.status = static_cast<uint32_t>(store_printer(*p));
    // Port, share and attributes are what the printers' watchers follow.
    if (reply.status == 0)
        announce_devices_changed();
    return reply;
}

pr::EnumPrinters::Reply handle(const Caller&, pr::EnumPrinters::Args& args)
{
    pr::EnumPrinters::Reply reply;
    // Connections to other computers' printers are not kept on this one.
    if (!(args.flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_DEFAULT | PRINTER_ENUM_NAME)))
        return reply;
    // No lock is held, so a printer may vanish between the listing and its loading; it is then
    // left out.
    for (const auto& name : printer_names())
        if (auto p = load_printer(name)) {
            // PRINTER_ENUM_SHARED narrows the list but doesn't ask for one by itself: without
            // LOCAL, DEFAULT or NAME the reply was already returned empty.
            if ((args.flags & PRINTER_ENUM_SHARED) && !(p->attributes & PRINTER_ATTRIBUTE_SHARED))
                continue;
            p->jobs = static_cast<uint32_t>(queued_jobs(p->name));
            reply.printers.push_back(std::move(*p));
        }
    return reply;
}

bool printer_facts(const std::u16string& name, PrinterFacts& out)
{
    auto p = load_printer(name);
    if (!p)
        return false;
    // Old contents are cleared so nothing from an earlier printer survives. When the printer isn't
    // found, out is left as it was.
    out = PrinterFacts{};
    out.name = p->name;
    out.port = p->port;
    out.driver = p->driver;
    // A printer whose driver can't be loaded still has its facts reported, just without a language
    // monitor.
    if (auto d = load_driver(p->driver))
        out.language_monitor = d->monitor;
    out.attributes = p->attributes;
    out.status = p->status;
    out.paused = (p->status & PRINTER_STATUS_PAUSED) != 0;
    out.pending_deletion = (p->status & PRINTER_STATUS_PENDING_DELETION) != 0;
    return true;
}

void printer_jobs_finished(const std::u16string& name)
{
    // Most printers aren't marked for deletion and nothing happens to them. For a marked one the
    // key is deleted under the lock, and the driver is told only if that worked.
    std::lock_guard lock(printers_mutex());
    auto p = load_printer(name);
    // The job side calls this with the queue empty (and may hold its own
    // lock, so the driver hears of the deletion on a thread of its own).
    if (p && (p->status & PRINTER_STATUS_PENDING_DELETION) && delete_tree(printer_key(p->name)) == ERROR_SUCCESS)
        std::thread([name = p->name, driver = p->driver] {
            // The thread has its own copies of both names, because p may be gone by the time it
            // runs.
            raise_printer_event(name, driver, PRINTER_EVENT_DELETE, PRINTER_EVENT_FLAG_NO_UI);
            announce_devices_changed();
        }).detach();
}

}  // namespace vnx2::spooler
