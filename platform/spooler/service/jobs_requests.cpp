// The jobs requests of spooler.def: documents on a printer handle, the
// queue's jobs, and change notifications.
#include "common/case_fold.h"
#include "spooler/service/dispatch.h"
#include "spooler/service/jobs_notifications.h"
#include "spooler/service/jobs_store.h"
#include "spooler/service/printers_connections.h"

#include <winspool.h>

#include <unistd.h>

namespace vnx2::spooler {

namespace {

// Every request reaches the store through here, so the spool folder and the last job id are loaded
// before any job is touched. start() does its work once, and later calls cost little.
JobStore& store()
{
    JobStore::instance().start();
    return JobStore::instance();
}

// The caller's printer handle, or the error Windows gives for it.
DWORD printer_handle(const Caller& caller, uint32_t handle, HandleRecord& out, bool server_too = false)
{
    // Looked up under the caller's pid, so a handle number means something only to the process it
    // was given to.
    if (!SpoolerService::instance().handles().get(caller.pid, handle, out))
        return ERROR_INVALID_HANDLE;
    if (out.kind != HandleRecord::Kind::Printer && !server_too)
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

// The machine name with two leading backslashes. GetComputerNameW sets size to the length without
// the terminator, so "DESK" gives size 4 and the result \\DESK; on failure just the backslashes
// are left.
std::u16string computer_name()
{
    WCHAR name[64];
    DWORD size = 64;
    if (!GetComputerNameW(name, &size))
        return u"\\\\";
    return u"\\\\" + std::u16string(name, size);
}

// GetUserNameW counts the terminator, unlike GetComputerNameW: "guest" gives size 6, of which 5
// are kept. The size == 0 test keeps size - 1 from wrapping around.
std::u16string user_name()
{
    WCHAR name[256];
    DWORD size = 256;
    if (!GetUserNameW(name, &size) || size == 0)
        return {};
    return std::u16string(name, size - 1);
}

bool known_datatype(const std::u16string& datatype)
{
    for (const char16_t* known : {u"RAW", u"NT EMF 1.008", u"TEXT"})
        if (vnx2::names_equal(datatype, known))
            return true;
    return false;
}

}  // namespace

// Opens a document: checks the handle, builds the record, has the store create the job, then ties
// the job to the handle. The page and end requests find the job through the handle alone, so the
// client never sends its id for them.
protocol::StartDoc::Reply handle(const Caller& caller, protocol::StartDoc::Args& args)
{
    protocol::StartDoc::Reply reply;
    HandleRecord record;
    reply.status = printer_handle(caller, args.handle, record);
    if (reply.status)
        return reply;
    if (!(record.access & PRINTER_ACCESS_USE)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    // One document per handle at a time; EndDoc or AbortDoc sets this back to 0.
    if (record.job) {
        reply.status = ERROR_INVALID_PRINTER_STATE;
        return reply;
    }
    PrinterFacts facts;
    if (!job_printer_facts(record.printer, facts)) {
        reply.status = ERROR_INVALID_PRINTER_NAME;
        return reply;
    }
    JobRecord job;
    // The name from the printer's facts is preferred to the one the handle was opened with, and
    // serves only when it is not empty.
    job.printer = facts.name.empty() ? record.printer : facts.name;
    // A remote caller's machine and user come with the request; asking the system here would name
    // the spooler's own.
    job.machine = caller.remote ? caller.machine : computer_name();
    job.user = caller.remote ? caller.user : user_name();
    job.document = args.document;
    job.output_file = args.output;
    // The document's own datatype wins, then the handle's default, then RAW. The check follows the
    // choice, so a bad default on the handle is refused as well.
    job.datatype = !args.datatype.empty() ? args.datatype : !record.datatype.empty() ? record.datatype : u"RAW";
    if (!known_datatype(job.datatype)) {
        reply.status = ERROR_INVALID_DATATYPE;
        return reply;
    }
    job.driver = facts.driver;
    job.port = facts.port;
    job.devmode = record.devmode;
    uint32_t id = 0;
    int fd = -1;
    // On success fd is a duplicate made for the client, separate from the handle the store keeps,
    // and it must be passed on below.
    reply.status = store().create(caller.pid, record.printer, std::move(job), id, fd);
    if (reply.status)
        return reply;
    // Done only once the job exists, so a failed StartDoc leaves the handle free for another try.
    SpoolerService::instance().handles().update(caller.pid, args.handle, [id](HandleRecord& r) { r.job = id; });
    reply.job = id;
    // A file cannot be handed to another machine: its bytes come by WriteData.
    if (caller.remote)
        keep_network_spool(caller.pid, args.handle, fd);
    else
        reply.spool.list.push_back(fd);
    return reply;
}

namespace {

// The shared path of the four requests on an open document: find the handle, require a job on it,
// run `step` on that job. `step` is a plain function pointer, so the lambdas given to it cannot
// capture anything. `ends` marks the requests that close the document.
template <class Reply>
Reply on_document(const Caller& caller, uint32_t handle, DWORD (*step)(JobStore&, uint32_t), bool ends)
{
    Reply reply;
    HandleRecord record;
    reply.status = printer_handle(caller, handle, record);
    if (reply.status)
        return reply;
    if (!record.job) {
        reply.status = ERROR_SPL_NO_STARTDOC;
        return reply;
    }
    // Before the step, which for EndDoc measures the spool file and for AbortDoc may delete it.
    if (ends)
        drop_network_spool(caller.pid, handle);
    reply.status = step(store(), record.job);
    // Cleared whatever the step returned: after a failed EndDoc the handle can still start a new
    // document.
    if (ends)
        SpoolerService::instance().handles().update(caller.pid, handle, [](HandleRecord& r) { r.job = 0; });
    return reply;
}

}  // namespace

// Changes nothing in the job; it is where an application learns, through ERROR_PRINT_CANCELLED,
// that its job was deleted.
protocol::StartPage::Reply handle(const Caller& caller, protocol::StartPage::Args& args)
{
    return on_document<protocol::StartPage::Reply>(caller, args.handle, [](JobStore& s, uint32_t id) { return s.page_started(id); }, false);
}

protocol::EndPage::Reply handle(const Caller& caller, protocol::EndPage::Args& args)
{
    return on_document<protocol::EndPage::Reply>(caller, args.handle, [](JobStore& s, uint32_t id) { return s.page_ended(id); }, false);
}

// From here the job no longer depends on the client and survives its exit.
protocol::EndDoc::Reply handle(const Caller& caller, protocol::EndDoc::Args& args)
{
    return on_document<protocol::EndDoc::Reply>(caller, args.handle, [](JobStore& s, uint32_t id) { return s.spooled(id); }, true);
}

// A job already being sent is only marked for deletion; its printer's worker drops it later.
protocol::AbortDoc::Reply handle(const Caller& caller, protocol::AbortDoc::Args& args)
{
    return on_document<protocol::AbortDoc::Reply>(caller, args.handle, [](JobStore& s, uint32_t id) { return s.remove(id); }, true);
}

// Returns one slice of the queue: of 5 jobs, first 2 and count 2 give the third and fourth. A
// `first` past the end gives an empty list and success. The queue is read anew for each request,
// so it can shift between slices.
protocol::EnumJobs::Reply handle(const Caller& caller, protocol::EnumJobs::Args& args)
{
    protocol::EnumJobs::Reply reply;
    HandleRecord record;
    reply.status = printer_handle(caller, args.handle, record);
    if (reply.status)
        return reply;
    auto jobs = store().of_printer(record.printer);
    for (size_t i = args.first; i < jobs.size() && reply.jobs.size() < args.count; ++i)
        reply.jobs.push_back(std::move(jobs[i]));
    return reply;
}

// The job must be in the queue of the handle's printer; an id from another queue is answered as if
// it did not exist.
protocol::GetJob::Reply handle(const Caller& caller, protocol::GetJob::Args& args)
{
    protocol::GetJob::Reply reply;
    HandleRecord record;
    reply.status = printer_handle(caller, args.handle, record);
    if (reply.status)
        return reply;
    if (!store().get(args.job, reply.record) || !vnx2::names_equal(reply.record.printer, record.printer)) {
        // get() has already filled the record when only the printer differs, so it is emptied to
        // keep another queue's job out of the reply.
        reply.record = {};
        reply.status = ERROR_INVALID_PARAMETER;
    }
    return reply;
}

// Level 0 carries only a command; levels 1 and 2 also set position and priority. The position goes
// first, and when it is refused the command is not run. The job can vanish between these calls, so
// the store looks it up again in each.
protocol::SetJob::Reply handle(const Caller& caller, protocol::SetJob::Args& args)
{
    protocol::SetJob::Reply reply;
    HandleRecord record;
    reply.status = printer_handle(caller, args.handle, record);
    if (reply.status)
        return reply;
    JobRecord job;
    if (!store().get(args.job, job) || !vnx2::names_equal(job.printer, record.printer)) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    if (args.level == 1 || args.level == 2) {
        reply.status = store().set_position(record.printer, args.job, args.position, args.priority);
        if (reply.status)
            return reply;
    } else if (args.level != 0) {
        reply.status = ERROR_INVALID_LEVEL;
        return reply;
    }
    reply.status = store().control(record.printer, args.job, args.command);
    return reply;
}

// The one request here that also takes a server handle, which becomes an empty printer name and so
// covers every printer.
protocol::NotifyOpen::Reply handle(const Caller& caller, protocol::NotifyOpen::Args& args)
{
    protocol::NotifyOpen::Reply reply;
    HandleRecord record;
    reply.status = printer_handle(caller, args.handle, record, true);
    if (reply.status)
        return reply;
    // Called for its side effect: start() installs the hook that drops a client's registrations
    // when it exits.
    store();
    reply.status = Notifications::instance().open(caller.pid, record.kind == HandleRecord::Kind::Server ? u"" : record.printer,
                                                  args.filter, std::move(args.fields), reply.id, reply.event);
    return reply;
}

// Needs no printer handle: the registration id together with the caller's pid is enough.
protocol::NotifyNext::Reply handle(const Caller& caller, protocol::NotifyNext::Args& args)
{
    protocol::NotifyNext::Reply reply;
    reply.status = Notifications::instance().next(caller.pid, args.id, args.refresh, reply.change, reply.items);
    return reply;
}

protocol::NotifyClose::Reply handle(const Caller& caller, protocol::NotifyClose::Args& args)
{
    protocol::NotifyClose::Reply reply;
    reply.status = Notifications::instance().close(caller.pid, args.id);
    return reply;
}

}  // namespace vnx2::spooler
