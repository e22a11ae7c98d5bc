// Printer data: typed values under Printers\<name>\PrinterDriverData; a
// value the spooler does not hold is asked of the printer's language
// monitor.
#include "spooler/service/dispatch.h"
#include "spooler/service/printers_registry.h"
#include "spooler/service/spooler_state.h"

#include <winspool.h>

namespace vnx2::spooler {

namespace pr = protocol;

namespace {

// The registry's own limit for a value name, in characters. Get and set refuse longer names before
// they reach it.
constexpr size_t kMaxValueName = 16383;

// Every bit in rights must be present in the handle's access. Readers pass 0, which any printer
// handle satisfies; the changing calls pass PRINTER_ACCESS_ADMINISTER. The record may be used only
// when the result is 0.
DWORD data_handle(const Caller& caller, uint32_t handle, DWORD rights, HandleRecord& out)
{
    if (!SpoolerService::instance().handles().get(caller.pid, handle, out) || out.kind != HandleRecord::Kind::Printer)
        return ERROR_INVALID_HANDLE;
    if ((out.access & rights) != rights)
        return ERROR_ACCESS_DENIED;
    return 0;
}

std::u16string data_key(const HandleRecord& record) { return printer_key(record.printer) + u"\\PrinterDriverData"; }

}  // namespace

pr::GetPrinterData::Reply handle(const Caller& caller, pr::GetPrinterData::Args& args)
{
    pr::GetPrinterData::Reply reply;
    HandleRecord record;
    if ((reply.status = data_handle(caller, args.handle, 0, record)))
        return reply;
    if (args.name.size() > kMaxValueName) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    RegKey key;
    DWORD type = 0;
    // The stored value wins; the language monitor is asked only when the key or the value cannot
    // be read.
    if (key.open(data_key(record)) == ERROR_SUCCESS && key.value(args.name, type, reply.data)) {
        reply.type = type;
        return reply;
    }
    // Emptied so the monitor starts with a clear buffer, whatever the registry attempt left; the
    // same is done below before a failure is returned.
    reply.data.clear();
    if (monitor_printer_data(record.printer, args.name, reply.data, type)) {
        reply.type = type;
        return reply;
    }
    reply.data.clear();
    reply.status = ERROR_FILE_NOT_FOUND;
    return reply;
}

pr::SetPrinterData::Reply handle(const Caller& caller, pr::SetPrinterData::Args& args)
{
    pr::SetPrinterData::Reply reply;
    HandleRecord record;
    if ((reply.status = data_handle(caller, args.handle, PRINTER_ACCESS_ADMINISTER, record)))
        return reply;
    if (args.name.size() > kMaxValueName) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    std::lock_guard lock(printers_mutex());
    // The printer may have been deleted since the handle was opened. Without this check, create
    // would bring back a key for a printer that no longer exists.
    if (!find_printer(record.printer)) {
        reply.status = ERROR_INVALID_PRINTER_NAME;
        return reply;
    }
    RegKey key;
    if ((reply.status = static_cast<uint32_t>(key.create(data_key(record)))))
        return reply;
    reply.status = static_cast<uint32_t>(key.set_value(args.name, args.type, args.data));
    return reply;
}

// Lists stored values only; the language monitor is not asked.
pr::EnumPrinterData::Reply handle(const Caller& caller, pr::EnumPrinterData::Args& args)
{
    pr::EnumPrinterData::Reply reply;
    HandleRecord record;
    if ((reply.status = data_handle(caller, args.handle, 0, record)))
        return reply;
    RegKey key;
    // A printer without this key simply has no data, so the reply is an empty list with success.
    if (key.open(data_key(record)) != ERROR_SUCCESS)
        return reply;
    for (const auto& name : key.value_names()) {
        pr::DataValue value;
        value.name = name;
        DWORD type = 0;
        // A value that cannot be read, for instance one deleted since the names were listed, is
        // left out.
        if (key.value(name, type, value.data)) {
            value.type = type;
            reply.values.push_back(std::move(value));
        }
    }
    return reply;
}

pr::DeletePrinterData::Reply handle(const Caller& caller, pr::DeletePrinterData::Args& args)
{
    pr::DeletePrinterData::Reply reply;
    HandleRecord record;
    if ((reply.status = data_handle(caller, args.handle, PRINTER_ACCESS_ADMINISTER, record)))
        return reply;
    std::lock_guard lock(printers_mutex());
    RegKey key;
    // A missing key means there is no value to delete. RegDeleteValueW returns the same
    // ERROR_FILE_NOT_FOUND for a missing value, so callers see one error for both.
    if (key.open(data_key(record), true) != ERROR_SUCCESS) {
        reply.status = ERROR_FILE_NOT_FOUND;
        return reply;
    }
    reply.status = static_cast<uint32_t>(RegDeleteValueW(key.get(), args.name.c_str()));
    return reply;
}

}  // namespace vnx2::spooler
