// Requests of the service control manager, its part of the machine's boot,
// and the way it starts service programs: as processes of the SYSTEM
// account from the server's process table.
#include "machine/server/boot.h"
#include "machine/server/handlers.h"
#include "machine/server/processes.h"
#include "machine/server/server.h"

#include "common/utf.h"
#include "files/host_paths.h"
#include "machine/protocol/transport.h"
#include "services/manager/service_manager.h"

#include <winerror.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

extern "C" char** environ;

namespace vnx2::server {
namespace {

// Starts and ends service programs on behalf of the service manager. Windows paths are mapped to
// the machine's drive_c folder, and processes go through the server's process table, which is used
// here only with the kernel mutex held.
class ServerLauncher : public services::ProgramLauncher {
public:
    // The host path of the drive is worked out once. If that yields an empty string, host_of
    // refuses every path.
    explicit ServerLauncher(Server& server)
        : server_(server), drive_(files::canonical_host_path(server.root() + "/drive_c"))
    {
    }

    bool program_exists(const std::u16string& windows_path) override
    {
        files::HostMapping mapping;
        // A directory counts as no program, even though its path maps and exists.
        return host_of(windows_path, mapping) && mapping.exists && !mapping.is_directory;
    }

    // Returns 0 or an error code. pid is written only on success, so the caller's value survives a
    // failure.
    uint32_t launch(const std::u16string& windows_path, const std::u16string& command_line, uint32_t& pid) override
    {
        files::HostMapping mapping;
        if (!host_of(windows_path, mapping) || !mapping.exists)
            return ERROR_FILE_NOT_FOUND;
        SpawnRequest request;
        request.host_image = mapping.host;
        request.start.image = windows_path;
        request.start.command_line = command_line;
        request.start.current_directory = u"C:\\WINDOWS\\system32";
        // The program inherits the server's own environment, copied entry by entry up to the null
        // pointer that ends the array.
        for (char** e = environ; e && *e; ++e)
            request.environment.emplace_back(*e);
        request.administrator = true;  // services run as SYSTEM
        std::shared_ptr<ProcessRecord> record;
        // Taken only after the path lookup, so that file system access does not hold up the kernel
        // objects. It stays held until the pid has been read from the record.
        std::lock_guard lock(server_.kernel().mutex());
        uint32_t rc = server_.processes().spawn(request, record);
        if (rc == 0)
            pid = record->pid;
        return rc;
    }

    void terminate(uint32_t pid) override
    {
        // Lookup and termination share one lock, so the table cannot change between them. A pid
        // that is no longer in the table is ignored.
        std::lock_guard lock(server_.kernel().mutex());
        if (auto record = server_.processes().find(pid))
            server_.processes().terminate(*record, ERROR_SERVICE_REQUEST_TIMEOUT);
    }

    void log(const std::string& line) override { server_.write_log("services", line); }

private:
    // Splits the path into drive and components and looks the components up below drive_:
    // C:\WINDOWS\a.exe becomes drive C with WINDOWS and a.exe. Other drives are refused. True
    // means that the mapping was made, not that the file exists, so callers test mapping.exists as
    // well.
    bool host_of(const std::u16string& windows_path, files::HostMapping& mapping)
    {
        char16_t drive = 0;
        std::vector<std::u16string> components;
        if (drive_.empty() || !files::split_drive_path(windows_path, drive, components) || drive != u'C')
            return false;
        return files::map_on_host(drive_, components, mapping) == files::host_error::kSuccess;
    }

    Server& server_;
    std::string drive_;
};

// Holds the service manager together with what it needs to run. The manager uses launcher_, which
// is declared before it and is therefore destroyed after it; keep that order.
class ServicesSubsystem : public Subsystem {
public:
    // Built inside Server::subsystem(), which must not be re-entered here:
    // the manager comes at boot, when the registry is open.
    explicit ServicesSubsystem(Server& server) : server_(server), launcher_(server)
    {
        // manager_ is null until boot has run, so the exit of a process before that is passed
        // over.
        server.on_process_exit([this](uint32_t pid) {
            if (manager_)
                manager_->process_exited(pid);
        });
    }

    // The manager is closed first and destroyed only after the join, because the starter thread
    // may still be inside start_automatic. The join itself is required: destroying a joinable
    // std::thread ends the whole program.
    ~ServicesSubsystem() override
    {
        if (manager_)
            manager_->close();
        if (starter_.joinable())
            starter_.join();
    }

    // Requests come only after the boot: the server does not listen before.
    services::ServiceManager& manager() { return *manager_; }

    // Auto-start services are started once the server listens: their
    // programs connect to it as they start.
    void boot()
    {
        manager_ = std::make_unique<services::ServiceManager>(registry_store(server_), launcher_,
                                                             server_.config().time_scale,
                                                             vnx2::from_utf8(server_.config().computer_name));
        // Comes before automatic_services below, so the list of services to start is taken after
        // the removal.
        manager_->remove_marked();
        std::string socket = machine::socket_path(server_.root());
        // The list is captured while the server does not listen yet, so services that clients
        // create later are not added to it.
        starter_ = std::thread([this, socket, automatic = manager_->automatic_services()] {
            // Tries to connect up to 2000 times, 5 ms apart, which is at least ten seconds of
            // waiting. The connection only proves that the server listens and is closed at once. A
            // shutdown ends the wait early; if the tries run out, no automatic service is started.
            for (int i = 0; i < 2000 && !server_.shutting_down(); ++i) {
                int fd = protocol::connect_socket(socket);
                if (fd >= 0) {
                    ::close(fd);
                    manager_->start_automatic(automatic);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

private:
    Server& server_;
    ServerLauncher launcher_;
    std::unique_ptr<services::ServiceManager> manager_;
    std::thread starter_;
};

// Safe to dereference only after boot_services, which creates the manager; Server::run calls it
// before it listens.
services::ServiceManager& manager(Session& s) { return s.server.subsystem<ServicesSubsystem>().manager(); }

// The identity handed to the manager: process, administrator flag and account name. A computer PC
// with a user ann gives PC\ann.
services::Caller caller(Session& s)
{
    const auto& config = s.server.config();
    return {s.pid, s.administrator(), vnx2::from_utf8(config.computer_name + "\\" + config.user_name)};
}

// Turns the fixed-size status into the list the protocol carries, keeping the order of its
// elements.
std::vector<uint32_t> wire_status(const services::Status& status) { return {status.begin(), status.end()}; }

}  // namespace

// The first use of the subsystem creates it, and boot then gives it its manager. The registry must
// be booted by then.
void boot_services(Server& server) { server.subsystem<ServicesSubsystem>().boot(); }

// Sets the pattern for the handlers below: the manager does the work and fills the reply's output
// fields, and its return code becomes reply.status. Failures are reported that way, while the
// connection goes on.
protocol::ScOpenManager::Reply handle(Session& s, protocol::ScOpenManager::Args& a)
{
    protocol::ScOpenManager::Reply reply;
    reply.status = manager(s).open_manager(caller(s), a.machine, a.access, reply.handle);
    return reply;
}

// Gathers the fields of the request into one NewService. The caller and the manager handle travel
// beside it, since they describe who asks and through what, not the service.
protocol::ScCreateService::Reply handle(Session& s, protocol::ScCreateService::Args& a)
{
    protocol::ScCreateService::Reply reply;
    services::NewService service;
    service.name = a.name;
    service.display_name = a.display_name;
    service.access = a.access;
    service.type = a.type;
    service.start = a.start;
    service.error_control = a.error_control;
    service.image_path = a.image_path;
    service.group = a.group;
    service.dependencies = a.dependencies;
    service.account = a.account;
    reply.status = manager(s).create_service(caller(s), a.manager, service, reply.handle);
    return reply;
}

protocol::ScOpenService::Reply handle(Session& s, protocol::ScOpenService::Args& a)
{
    protocol::ScOpenService::Reply reply;
    reply.status = manager(s).open_service(caller(s), a.manager, a.name, a.access, reply.handle);
    return reply;
}

protocol::ScCloseHandle::Reply handle(Session& s, protocol::ScCloseHandle::Args& a)
{
    protocol::ScCloseHandle::Reply reply;
    reply.status = manager(s).close_handle(caller(s), a.handle);
    return reply;
}

protocol::ScStartService::Reply handle(Session& s, protocol::ScStartService::Args& a)
{
    protocol::ScStartService::Reply reply;
    reply.status = manager(s).start_service(caller(s), a.service, a.arguments);
    return reply;
}

protocol::ScControl::Reply handle(Session& s, protocol::ScControl::Args& a)
{
    protocol::ScControl::Reply reply;
    // Zeroed first, so the reply carries a status of full length and defined values even if the
    // manager fails before filling it.
    services::Status status{};
    reply.status = manager(s).control(caller(s), a.service, a.control, status);
    reply.service_status = wire_status(status);
    return reply;
}

protocol::ScDelete::Reply handle(Session& s, protocol::ScDelete::Args& a)
{
    protocol::ScDelete::Reply reply;
    reply.status = manager(s).delete_service(caller(s), a.service);
    return reply;
}

protocol::ScQueryStatus::Reply handle(Session& s, protocol::ScQueryStatus::Args& a)
{
    protocol::ScQueryStatus::Reply reply;
    services::Status status{};
    reply.status = manager(s).query_status(caller(s), a.service, status);
    // Sent on failure too, so a client has to look at reply.status before it uses these values.
    reply.service_status = wire_status(status);
    return reply;
}

protocol::ScQueryConfig::Reply handle(Session& s, protocol::ScQueryConfig::Args& a)
{
    protocol::ScQueryConfig::Reply reply;
    services::ServiceConfig config;
    reply.status = manager(s).query_config(caller(s), a.service, config);
    // After a failure only the status is set and the configuration fields keep their defaults.
    if (reply.status != ERROR_SUCCESS)
        return reply;
    reply.type = config.type;
    reply.start = config.start;
    reply.error_control = config.error_control;
    reply.image_path = config.image_path;
    reply.group = config.group;
    reply.dependencies = config.depend_on_service;
    // Services and groups share one list in the reply, and a leading + marks a group: service A
    // with group B gives A, +B.
    for (const auto& group : config.depend_on_group)
        reply.dependencies.push_back(u"+" + group);
    reply.account = config.object_name;
    reply.display_name = config.display_name;
    return reply;
}

protocol::ScChangeConfig::Reply handle(Session& s, protocol::ScChangeConfig::Args& a)
{
    protocol::ScChangeConfig::Reply reply;
    services::ConfigChange change;
    change.type = a.type;
    change.start = a.start;
    change.error_control = a.error_control;
    change.given = a.given;
    change.image_path = a.image_path;
    change.group = a.group;
    change.dependencies = a.dependencies;
    change.account = a.account;
    change.display_name = a.display_name;
    reply.status = manager(s).change_config(caller(s), a.service, change);
    return reply;
}

protocol::ScEnumServices::Reply handle(Session& s, protocol::ScEnumServices::Args& a)
{
    protocol::ScEnumServices::Reply reply;
    std::vector<services::EnumEntry> entries;
    reply.status = manager(s).enumerate(caller(s), a.manager, a.type, a.state, a.resume, entries);
    for (const auto& e : entries) {
        reply.names.push_back(e.name);
        reply.display_names.push_back(e.display_name);
        // The statuses of all entries go into one flat list, while names and display names have
        // one element per entry. With seven values to a status, the third entry's status starts at
        // index 14.
        reply.statuses.insert(reply.statuses.end(), e.status.begin(), e.status.end());
    }
    return reply;
}

protocol::ScLock::Reply handle(Session& s, protocol::ScLock::Args& a)
{
    protocol::ScLock::Reply reply;
    reply.status = manager(s).lock(caller(s), a.manager, reply.lock);
    return reply;
}

protocol::ScUnlock::Reply handle(Session& s, protocol::ScUnlock::Args& a)
{
    protocol::ScUnlock::Reply reply;
    reply.status = manager(s).unlock(caller(s), a.lock);
    return reply;
}

protocol::ScQueryLock::Reply handle(Session& s, protocol::ScQueryLock::Args& a)
{
    protocol::ScQueryLock::Reply reply;
    services::LockStatus status;
    reply.status = manager(s).query_lock(caller(s), a.manager, status);
    reply.locked = status.locked;
    reply.owner = status.owner;
    reply.seconds = status.seconds;
    return reply;
}

protocol::ScNameOf::Reply handle(Session& s, protocol::ScNameOf::Args& a)
{
    protocol::ScNameOf::Reply reply;
    reply.status = manager(s).name_of(caller(s), a.manager, a.name, a.want_key_name, reply.result);
    return reply;
}

// This request and the next two come from the service program itself. They pass the pid of the
// connection and take none from the request, so a client cannot name another process as the
// service.
protocol::ScDispatcherStart::Reply handle(Session& s, protocol::ScDispatcherStart::Args&)
{
    protocol::ScDispatcherStart::Reply reply;
    reply.status = manager(s).dispatcher_start(s.pid, reply.service, reply.arguments);
    return reply;
}

protocol::ScNextControl::Reply handle(Session& s, protocol::ScNextControl::Args& a)
{
    protocol::ScNextControl::Reply reply;
    // Hands in the result of the previous control and fetches the next one, so one round trip does
    // both.
    reply.status = manager(s).next_control(s.pid, a.service, a.previous_result, reply.control, reply.finished);
    return reply;
}

protocol::ScSetStatus::Reply handle(Session& s, protocol::ScSetStatus::Args& a)
{
    protocol::ScSetStatus::Reply reply;
    // The length is the client's choice, and the copy below writes into a fixed-size status: a
    // longer list would run past its end, and a shorter one would leave zeros that look like real
    // values.
    if (a.service_status.size() != 7) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    services::Status status{};
    std::copy(a.service_status.begin(), a.service_status.end(), status.begin());
    reply.status = manager(s).set_status(s.pid, a.service, status);
    return reply;
}

}  // namespace vnx2::server
