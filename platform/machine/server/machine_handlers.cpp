// Connection set-up, the process table's own requests and machine control.
#include "machine/server/handlers.h"
#include "machine/server/processes.h"
#include "machine/server/server.h"

#include "common/utf.h"

#include <cctype>


namespace vnx2::server {

protocol::Hello::Reply handle(Session& session, protocol::Hello::Args& args)
{
    protocol::Hello::Reply reply;
    auto& server = session.server;
    std::unique_lock lock(server.kernel().mutex());
    // An ended record counts as absent, because its pid may since have gone to another process;
    // join() then puts a fresh record in its place.
    auto record = server.processes().find(args.pid);
    if (!record || record->ended)
        record = server.processes().join(args.pid, args.host_image);
    // A program spawned suspended is already running, but its Hello gets no reply until the count
    // is 0. The wait gives up the kernel lock meanwhile, and the local shared_ptr keeps the record
    // alive even if the table drops it.
    if (record->suspend_count > 0)
        server.processes().wait_until_resumed(lock, *record);
    session.pid = args.pid;
    session.tid = args.tid;
    session.process = record;
    reply.machine = server.machine_info(record->administrator);
    reply.start = record->start;
    return reply;
}

protocol::Shutdown::Reply handle(Session& session, protocol::Shutdown::Args&)
{
    // The connection's loop stops the server once this reply is sent.
    std::lock_guard lock(session.server.kernel().mutex());
    // This only sends the signals; the watcher thread needs the same lock to record each end, so
    // that happens after this handler returns.
    session.server.processes().kill_all();
    return {};
}

protocol::ListProcesses::Reply handle(Session& session, protocol::ListProcesses::Args&)
{
    protocol::ListProcesses::Reply reply;
    std::lock_guard lock(session.server.kernel().mutex());
    reply.processes = session.server.processes().list();
    return reply;
}

protocol::WriteLog::Reply handle(Session& session, protocol::WriteLog::Args& args)
{
    protocol::WriteLog::Reply reply;
    // Logs are files of the machine folder: their names must stay plain.
    for (char c : args.log) {
        // The cast matters because isalnum is undefined for negative values, which bytes above
        // 0x7F can be as plain char. A name such as "../x" already fails at its first dot.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            reply.status = 87;  // ERROR_INVALID_PARAMETER
            return reply;
        }
    }
    // The loop accepts an empty name, so that is refused here; 32 characters still pass, 33 do
    // not.
    if (args.log.empty() || args.log.size() > 32) {
        reply.status = 87;
        return reply;
    }
    session.server.write_log(args.log, vnx2::to_utf8(args.text));
    return reply;
}

}  // namespace vnx2::server
