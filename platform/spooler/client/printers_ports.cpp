// Ports and monitors of the client side.
#include "spooler/client/printers_buffers.h"

namespace {

namespace sp = vnx2::spooler::protocol;
using namespace vnx2::spooler::client;
using vnx2::spooler::call_setting_error;

// Lists ports and lists, adds and deletes port monitors through the spooler service. The
// enumerating functions ask for complete records without naming a level; the level only decides
// which structure, and so which of the fill functions here, pack uses on the reply. Adding and
// deleting send strings and hand back success or failure.
void port1(PORT_INFO_1W& out, const sp::PortRecord& p, Tail& tail) { out.pName = tail.put(p.name); }

void port2(PORT_INFO_2W& out, const sp::PortRecord& p, Tail& tail)
{
    out.pPortName = tail.put(p.name);
    out.pMonitorName = tail.put(p.monitor);
    out.pDescription = tail.put(p.description);
    out.fPortType = p.type;
    // Set explicitly so that the caller reads a defined value in a field that no PortRecord member
    // feeds.
    out.Reserved = 0;
}

void monitor1(MONITOR_INFO_1W& out, const sp::MonitorRecord& m, Tail& tail) { out.pName = tail.put(m.name); }

void monitor2(MONITOR_INFO_2W& out, const sp::MonitorRecord& m, Tail& tail)
{
    out.pName = tail.put(m.name);
    out.pEnvironment = tail.put(m.environment);
    out.pDLLName = tail.put(m.dll);
}

}  // namespace

extern "C" {

BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned)
{
    if (!local_server(pName))
        return fail(ERROR_INVALID_NAME);
    // Checked before the request because the if below treats whatever is not level 1 as level 2.
    if (Level != 1 && Level != 2)
        return fail(ERROR_INVALID_LEVEL);
    // From here on the count is zero until pack reports one, so a failed request cannot leave an
    // old count behind.
    if (!pcReturned)
        return fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    auto reply = call_setting_error<sp::EnumPorts>({});
    if (reply.status)
        return FALSE;
    if (Level == 1)
        return pack<PORT_INFO_1W>(reply.ports, pPort, cbBuf, pcbNeeded, pcReturned, port1);
    return pack<PORT_INFO_2W>(reply.ports, pPort, cbBuf, pcbNeeded, pcReturned, port2);
}

BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors)
{
    if (!local_server(pName))
        return fail(ERROR_INVALID_NAME);
    // Level 1 holds just a name, whereas a new monitor also needs its environment and DLL, so
    // level 2 is required.
    if (Level != 2)
        return fail(ERROR_INVALID_LEVEL);
    if (!pMonitors)
        return fail(ERROR_INVALID_PARAMETER);
    const auto& in = *reinterpret_cast<MONITOR_INFO_2W*>(pMonitors);
    // Positional initialisation: name, environment, DLL, the same fields that monitor2 writes back
    // out.
    sp::MonitorRecord m{text(in.pName), text(in.pEnvironment), text(in.pDLLName)};
    return call_setting_error<sp::AddMonitor>({m}).status == 0;
}

BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName)
{
    if (!local_server(pName))
        return fail(ERROR_INVALID_NAME);
    if (!pMonitorName || !*pMonitorName)
        return fail(ERROR_INVALID_PARAMETER);
    // The environment is passed on without a check here, so judging it is left to the service,
    // unlike the empty monitor name refused above.
    return call_setting_error<sp::DeleteMonitor>({text(pEnvironment), text(pMonitorName)}).status == 0;
}

BOOL WINAPI EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned)
{
    if (!local_server(pName))
        return fail(ERROR_INVALID_NAME);
    if (Level != 1 && Level != 2)
        return fail(ERROR_INVALID_LEVEL);
    if (!pcReturned)
        return fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    // As with ports, the level is not part of the request; both levels are packed from the same
    // reply.
    auto reply = call_setting_error<sp::EnumMonitors>({});
    if (reply.status)
        return FALSE;
    if (Level == 1)
        return pack<MONITOR_INFO_1W>(reply.monitors, pMonitor, cbBuf, pcbNeeded, pcReturned, monitor1);
    return pack<MONITOR_INFO_2W>(reply.monitors, pMonitor, cbBuf, pcbNeeded, pcReturned, monitor2);
}

}  // extern "C"
