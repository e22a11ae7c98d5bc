// Ports and monitors: the local port monitor's ports and the monitors of
// Print\Monitors.
#include "spooler/service/dispatch.h"
#include "spooler/service/printers_registry.h"

#include <winspool.h>

namespace vnx2::spooler {

namespace pr = protocol;

namespace {

constexpr const char16_t* kLocalMonitorDll = u"localspl.dll";

// The name becomes a single key under Monitors, so it must not contain a backslash that would
// reach into a subkey.
bool valid_monitor_name(const std::u16string& name)
{
    return !name.empty() && name.size() < MAX_PATH && name.find(u'\\') == std::u16string::npos && name != u"." &&
           name != u"..";
}

// The local port monitor is put first from constants, so it is listed even when the registry has
// no entry for it.
std::vector<pr::MonitorRecord> monitors()
{
    std::vector<pr::MonitorRecord> out{{kLocalMonitor, kEnvironment, kLocalMonitorDll}};
    RegKey key;
    key.open(std::u16string(kPrintKey) + u"\\Monitors");
    for (const auto& name : key.subkeys()) {
        // Already added above; a registry entry of the same name would list it twice.
        if (names_match(name, kLocalMonitor))
            continue;
        RegKey monitor;
        monitor.open(monitor_key(name));
        out.push_back({name, kEnvironment, monitor.string(u"Driver")});
    }
    return out;
}

}  // namespace

pr::EnumPorts::Reply handle(const Caller&, pr::EnumPorts::Args&)
{
    pr::EnumPorts::Reply reply;
    reply.ports = local_ports();
    return reply;
}

pr::AddMonitor::Reply handle(const Caller& caller, pr::AddMonitor::Args& args)
{
    pr::AddMonitor::Reply reply;
    const auto& m = args.monitor;
    // The first check that fails decides the error. The DLL must be a bare file name, since a
    // slash of either kind is refused.
    if (!caller.administrator)
        reply.status = ERROR_ACCESS_DENIED;
    else if (!m.environment.empty() && !names_match(m.environment, kEnvironment))
        reply.status = ERROR_INVALID_ENVIRONMENT;
    else if (!valid_monitor_name(m.name) || m.dll.empty() || m.dll.find_first_of(u"\\/") != std::u16string::npos)
        reply.status = ERROR_INVALID_PARAMETER;
    if (reply.status)
        return reply;
    std::lock_guard lock(printers_mutex());
    // The list includes the local port monitor, so its name is refused here as well, not just
    // names found in the registry.
    for (const auto& known : monitors())
        if (names_match(known.name, m.name)) {
            reply.status = ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
            return reply;
        }
    RegKey key;
    if ((reply.status = static_cast<uint32_t>(key.create(monitor_key(m.name)))))
        return reply;
    reply.status = static_cast<uint32_t>(key.set_string(u"Driver", m.dll));
    return reply;
}

pr::DeleteMonitor::Reply handle(const Caller& caller, pr::DeleteMonitor::Args& args)
{
    pr::DeleteMonitor::Reply reply;
    if (!caller.administrator) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    if (!args.environment.empty() && !names_match(args.environment, kEnvironment)) {
        reply.status = ERROR_INVALID_ENVIRONMENT;
        return reply;
    }
    // Held through the search, the in-use check and the deletion, so AddMonitor cannot change the
    // list meanwhile.
    std::lock_guard lock(printers_mutex());
    // The local port monitor owns the built-in ports: it always stays.
    if (names_match(args.name, kLocalMonitor)) {
        reply.status = ERROR_PRINT_MONITOR_IN_USE;
        return reply;
    }
    std::u16string name;
    // Takes the listed spelling, which is then used for the driver comparison and the key; name
    // stays empty when nothing matches.
    for (const auto& known : monitors())
        if (names_match(known.name, args.name))
            name = known.name;
    // The name now comes from the registry and is about to select a whole key for deletion, so it
    // must pass the same rule as a name being added.
    if (name.empty() || !valid_monitor_name(name)) {
        reply.status = ERROR_UNKNOWN_PRINT_MONITOR;
        return reply;
    }
    // A language monitor named by a driver that a printer uses is in use.
    for (const auto& printer : printer_names())
        if (auto p = load_printer(printer))
            if (auto d = load_driver(p->driver); d && names_match(d->monitor, name)) {
                // Only drivers that some printer uses are looked at; a driver merely installed
                // does not hold its monitor.
                reply.status = ERROR_PRINT_MONITOR_IN_USE;
                return reply;
            }
    // Removes the registry entry only; the monitor's DLL is not touched here.
    reply.status = static_cast<uint32_t>(delete_tree(monitor_key(name)));
    return reply;
}

pr::EnumMonitors::Reply handle(const Caller&, pr::EnumMonitors::Args&)
{
    pr::EnumMonitors::Reply reply;
    reply.monitors = monitors();
    return reply;
}

}  // namespace vnx2::spooler
