/*
 * Serves the service control requests of client processes and of the service programs themselves.
 * Configuration is read from the database on each request, while handles, the database lock and
 * the running state live in memory under one mutex. A client opens the manager, then a service,
 * and its later calls are checked against the rights granted to that handle. Starts and controls
 * block on one condition variable until the service program, through its dispatcher calls and
 * status reports, or its exit, changes the runtime they wait for. A deleted service is first
 * marked, and its key goes once it is stopped and no handle names it. Close must run before the
 * object dies, as blocked requests still use it.
 */
#include "services/manager/service_manager.h"

#include "common/case_fold.h"
#include "common/utf.h"
#include "services/manager/image_path.h"

#include <winerror.h>
#include <winsvc.h>

#include <algorithm>

namespace vnx2::services {
namespace {

// What each right of a handle means, with the generic rights mapped as the
// manager maps them.
uint32_t map_manager_access(uint32_t access)
{
    if (access & GENERIC_READ)
        access |= STANDARD_RIGHTS_READ | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
    if (access & GENERIC_WRITE)
        access |= STANDARD_RIGHTS_WRITE | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
    if (access & GENERIC_EXECUTE)
        access |= STANDARD_RIGHTS_EXECUTE | SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
    if (access & GENERIC_ALL)
        access |= SC_MANAGER_ALL_ACCESS;
    // The generic bits must go once mapped: grant refuses any bit outside the allowed set, and the
    // allowed sets hold specific rights.
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

uint32_t map_service_access(uint32_t access)
{
    if (access & GENERIC_READ)
        access |= STANDARD_RIGHTS_READ | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                  SERVICE_ENUMERATE_DEPENDENTS;
    if (access & GENERIC_WRITE)
        access |= STANDARD_RIGHTS_WRITE | SERVICE_CHANGE_CONFIG;
    if (access & GENERIC_EXECUTE)
        access |= STANDARD_RIGHTS_EXECUTE | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
                  SERVICE_USER_DEFINED_CONTROL;
    if (access & GENERIC_ALL)
        access |= SERVICE_ALL_ACCESS;
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// What the default security of the manager and of a service grants to
// users who do not administer the machine.
constexpr uint32_t kUserManagerRights =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL;
// Users get no start, stop, configure or delete right here, so a request for one of them fails
// when the service is opened.
constexpr uint32_t kUserServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                        SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;

// Resolves MAXIMUM_ALLOWED and checks the rest; false: access denied.
bool grant(uint32_t wanted, uint32_t allowed, uint32_t& granted)
{
    // The maximum adds all allowed rights but does not excuse others named beside it: a user
    // asking for MAXIMUM_ALLOWED with DELETE on a service is still refused.
    if (wanted & MAXIMUM_ALLOWED)
        wanted = (wanted & ~MAXIMUM_ALLOWED) | allowed;
    if (wanted & ~allowed)
        return false;
    granted = wanted;
    return true;
}

bool is_driver(uint32_t type) { return (type & SERVICE_DRIVER) != 0; }

bool valid_type(uint32_t type)
{
    // 0x110, an interactive own-process program, reduces to 0x10 and passes. 0x101 reduces to the
    // kernel driver type 1, differs from what was given and fails.
    uint32_t base = type & ~SERVICE_INTERACTIVE_PROCESS;
    if (base == SERVICE_KERNEL_DRIVER || base == SERVICE_FILE_SYSTEM_DRIVER || base == SERVICE_RECOGNIZER_DRIVER ||
        base == SERVICE_ADAPTER)
        return base == type;  // interactive only for programs
    return base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
}

bool valid_start(uint32_t type, uint32_t start)
{
    if (start > SERVICE_DISABLED)
        return false;
    // Boot start (0) and system start (1) are for drivers; a program needs 2, 3 or 4.
    return is_driver(type) || start >= SERVICE_AUTO_START;
}

bool valid_name(const std::u16string& name)
{
    // A slash or backslash is refused because the name becomes one component of a registry path.
    return !name.empty() && name.size() <= 256 && name.find_first_of(u"\\/") == std::u16string::npos;
}

// Sorts one mixed list into the two registry lists and replaces both. A leading plus sign marks a
// group and is cut off: "+Base" goes to the groups as "Base", "Tcp" to the services. Empty entries
// are skipped.
void split_dependencies(const std::vector<std::u16string>& dependencies, ServiceConfig& config)
{
    config.depend_on_service.clear();
    config.depend_on_group.clear();
    for (const auto& d : dependencies) {
        if (!d.empty() && d[0] == SC_GROUP_IDENTIFIERW)
            config.depend_on_group.push_back(d.substr(1));
        else if (!d.empty())
            config.depend_on_service.push_back(d);
    }
}

constexpr uint32_t kStartTimeoutMs = 30000;    // machine time
constexpr uint32_t kControlTimeoutMs = 30000;  // machine time

}  // namespace

ServiceManager::ServiceManager(registry::RegistryStore& store, ProgramLauncher& launcher, double time_scale,
                               std::u16string computer_name)
    : database_(store), launcher_(launcher), time_scale_(time_scale > 0 ? time_scale : 1.0),
      computer_name_(std::move(computer_name))
{
}

ServiceManager::~ServiceManager() { close(); }

// Sets the flag that each wait tests, wakes the waiters and stays until the last has left. This
// relies on every waiter lowering waiting_ and notifying again after its wait.
void ServiceManager::close()
{
    // Requests blocked in a wait leave before the manager goes.
    Lock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return waiting_ == 0; });
}

std::chrono::steady_clock::time_point ServiceManager::deadline(uint32_t machine_ms) const
{
    // Machine time runs time_scale_ times as fast as real time: 30000 ms at scale 2 is a real wait
    // of 15 seconds. The constructor replaces a scale of zero or below with 1, so the division
    // holds.
    auto real = std::chrono::microseconds(static_cast<int64_t>(machine_ms * 1000.0 / time_scale_));
    return std::chrono::steady_clock::now() + real;
}

// A handle belongs to the process that opened it and to one kind, so another process's number or a
// manager handle in place of a service handle gives null. The pointer is good until the entry is
// erased; do not use it after a wait, which releases the mutex.
ServiceManager::Handle* ServiceManager::handle_of(const Caller& caller, uint32_t handle, Kind kind)
{
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.pid != caller.pid || it->second.kind != kind)
        return nullptr;
    return &it->second;
}

// The caller must hold the mutex. For a service handle the name must be folded, because
// remove_if_unused compares it with the folded keys of runtimes_.
uint32_t ServiceManager::new_handle(const Caller& caller, Kind kind, uint32_t access, std::u16string service)
{
    uint32_t h = next_handle_;
    next_handle_ += 4;
    handles_[h] = Handle{caller.pid, kind, access, std::move(service)};
    return h;
}

// Creates the running state at first use, as stopped and never started. Callers that wait keep the
// shared_ptr, since the map entry may be erased while the mutex is released.
std::shared_ptr<ServiceManager::Runtime> ServiceManager::runtime(const ServiceConfig& config)
{
    auto [it, created] = runtimes_.try_emplace(fold_name(config.name));
    if (created)
        it->second = std::make_shared<Runtime>();
    Runtime& r = *it->second;
    if (created) {
        r.status[kState] = SERVICE_STOPPED;
        r.status[kWin32ExitCode] = ERROR_SERVICE_NEVER_STARTED;
    }
    // A changed type is taken up only while the service is stopped; a running one keeps the type
    // it was started with.
    if (r.status[kState] == SERVICE_STOPPED)
        r.status[kType] = config.type;
    return it->second;
}

// Ties a report to the process that was launched for the service. Process id 0 means no process
// and matches nothing.
ServiceManager::Runtime* ServiceManager::runtime_of_process(uint32_t pid, const std::u16string& service)
{
    auto it = runtimes_.find(fold_name(service));
    if (it == runtimes_.end() || it->second->pid != pid || pid == 0)
        return nullptr;
    return it->second.get();
}

uint32_t ServiceManager::open_manager(const Caller& caller, const std::u16string& machine, uint32_t access,
                                      uint32_t& handle)
{
    std::u16string_view name = machine;
    // Clients write the machine as "\\NAME", so leading backslashes are dropped. An empty name, a
    // dot, "localhost" and this computer's own name all mean this machine.
    while (!name.empty() && name.front() == u'\\')
        name.remove_prefix(1);
    if (!name.empty() && !names_equal(name, computer_name_) && name != u"." && name != u"localhost")
        return RPC_S_SERVER_UNAVAILABLE;
    uint32_t granted = 0;
    uint32_t allowed = caller.administrator ? SC_MANAGER_ALL_ACCESS : kUserManagerRights;
    // Connect is added to each request, so even an access of 0 gives a handle with that right.
    if (!grant(map_manager_access(access) | SC_MANAGER_CONNECT, allowed, granted))
        return ERROR_ACCESS_DENIED;
    Lock lock(mutex_);
    handle = new_handle(caller, Kind::Manager, granted, {});
    return ERROR_SUCCESS;
}

// A display name may match neither the display name nor the key name of another service, because
// clients can look services up by both. The service named by except is left out, so it may keep
// its own.
bool ServiceManager::display_name_taken(const std::u16string& display, const std::u16string& except)
{
    for (const auto& other : database_.all()) {
        if (names_equal(other.name, except))
            continue;
        if (names_equal(other.display_name, display) || names_equal(other.name, display))
            return true;
    }
    return false;
}

uint32_t ServiceManager::create_service(const Caller& caller, uint32_t manager, const NewService& s, uint32_t& handle)
{
    Lock lock(mutex_);
    Handle* m = handle_of(caller, manager, Kind::Manager);
    if (!m)
        return ERROR_INVALID_HANDLE;
    if (!(m->access & SC_MANAGER_CREATE_SERVICE))
        return ERROR_ACCESS_DENIED;
    if (!valid_name(s.name) || s.display_name.size() > 256)
        return ERROR_INVALID_NAME;
    if (!valid_type(s.type) || !valid_start(s.type, s.start) || s.error_control > SERVICE_ERROR_CRITICAL ||
        s.image_path.empty())
        return ERROR_INVALID_PARAMETER;
    uint32_t granted = 0;
    // Whoever may create services may ask for any service right on the new one; there is no test
    // for an administrator here, unlike in open_service.
    if (!grant(map_service_access(s.access), SERVICE_ALL_ACCESS, granted))
        return ERROR_ACCESS_DENIED;
    // A marked service still occupies its name until its key is removed, and gets its own error
    // code.
    if (auto existing = database_.find(s.name))
        return existing->marked_for_delete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
    std::u16string display = s.display_name.empty() ? s.name : s.display_name;
    // Both names are tested, since the new key name could also equal the display name of another
    // service.
    if (display_name_taken(display, s.name) || display_name_taken(s.name, s.name))
        return ERROR_DUPLICATE_SERVICE_NAME;

    ServiceConfig config;
    config.name = s.name;
    config.type = s.type;
    config.start = s.start;
    config.error_control = s.error_control;
    config.image_path = is_driver(s.type) ? driver_image_path(s.image_path) : s.image_path;
    config.display_name = display;
    config.group = s.group;
    split_dependencies(s.dependencies, config);
    // Without an account a program runs as LocalSystem, while a driver has none, and write then
    // leaves ObjectName out.
    config.object_name = !s.account.empty() ? s.account : is_driver(s.type) ? u"" : u"LocalSystem";
    if (uint32_t rc = database_.write(config))
        return rc;
    runtime(config);
    handle = new_handle(caller, Kind::Service, granted, fold_name(s.name));
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::open_service(const Caller& caller, uint32_t manager, const std::u16string& name,
                                      uint32_t access, uint32_t& handle)
{
    Lock lock(mutex_);
    if (!handle_of(caller, manager, Kind::Manager))
        return ERROR_INVALID_HANDLE;
    if (name.empty() || name.size() > 256)
        return ERROR_INVALID_NAME;
    auto config = database_.find(name);
    if (!config)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    uint32_t granted = 0;
    if (!grant(map_service_access(access), caller.administrator ? SERVICE_ALL_ACCESS : kUserServiceRights, granted))
        return ERROR_ACCESS_DENIED;
    runtime(*config);
    handle = new_handle(caller, Kind::Service, granted, fold_name(config->name));
    return ERROR_SUCCESS;
}

// Lock handles are refused, because erasing one here would leave lock_ set; they end through
// unlock or the exit of their process.
uint32_t ServiceManager::close_handle(const Caller& caller, uint32_t handle)
{
    Lock lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.pid != caller.pid || it->second.kind == Kind::Lock)
        return ERROR_INVALID_HANDLE;
    // Copied before the erase destroys the entry. It is empty for a manager handle, which keeps no
    // service alive.
    std::u16string service = it->second.service;
    handles_.erase(it);
    if (!service.empty())
        remove_if_unused(service);
    return ERROR_SUCCESS;
}

// Completes a deletion once all three conditions hold: no open handle, a stopped service and the
// mark in the registry. It is called wherever one of them may have become true, and does nothing
// otherwise. Expects the folded name and a held mutex.
void ServiceManager::remove_if_unused(const std::u16string& folded)
{
    for (const auto& [h, entry] : handles_)
        if (entry.service == folded)
            return;
    auto it = runtimes_.find(folded);
    if (it != runtimes_.end() && it->second->status[kState] != SERVICE_STOPPED)
        return;
    auto config = database_.find(folded);
    if (!config || !config->marked_for_delete)
        return;
    database_.remove(config->name);
    // Dropping the runtime makes a later service of the same name begin as never started.
    runtimes_.erase(folded);
}

uint32_t ServiceManager::start_service(const Caller& caller, uint32_t service, const std::vector<std::u16string>& arguments)
{
    Lock lock(mutex_);
    Handle* h = handle_of(caller, service, Kind::Service);
    if (!h)
        return ERROR_INVALID_HANDLE;
    if (!(h->access & SERVICE_START))
        return ERROR_ACCESS_DENIED;
    // The process that holds the database lock may still start services; others are turned away.
    if (lock_.handle != 0 && lock_.pid != caller.pid)
        return ERROR_SERVICE_DATABASE_LOCKED;
    auto config = database_.find(h->service);
    if (!config)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    return start_locked(lock, *config, arguments);
}

// Needs the mutex held through lock, and releases it while it waits for the program. Other
// requests run meanwhile, so conditions tested before the wait may have changed after it.
uint32_t ServiceManager::start_locked(Lock& lock, const ServiceConfig& config, const std::vector<std::u16string>& arguments)
{
    if (config.marked_for_delete)
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (config.start == SERVICE_DISABLED)
        return ERROR_SERVICE_DISABLED;
    // Holds the runtime alive across the wait, during which a deletion could erase its map entry.
    auto keep = runtime(config);
    Runtime& r = *keep;
    if (r.status[kState] != SERVICE_STOPPED)
        return ERROR_SERVICE_ALREADY_RUNNING;

    if (is_driver(config.type)) {
        // Drivers are state only: running at once, and a legacy driver gets
        // its Enum key as the real start leaves it.
        if (uint32_t rc = database_.write_legacy_enum(config.name))
            return rc;
        r.status = Status{config.type, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
        changed_.notify_all();
        return ERROR_SUCCESS;
    }

    std::u16string command_line = expand_image_path(config.image_path);
    std::u16string program;
    if (!program_of_command_line(command_line, [&](const std::u16string& p) { return launcher_.program_exists(p); },
                                 program))
        return ERROR_FILE_NOT_FOUND;
    // Set before the launch: dispatcher_start accepts a process only for a service in
    // START_PENDING, and a second start meanwhile is told the service is already running. The last
    // number is the wait hint.
    r.status = Status{config.type, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
    r.dispatcher = false;
    r.process_ended = false;
    r.controls.clear();
    // The queue and both counters restart together, since control computes its tickets from them
    // and old numbers would release new waits too early.
    r.sent = r.answered = 0;
    r.arguments = arguments;
    uint32_t pid = 0;
    if (uint32_t rc = launcher_.launch(program, command_line, pid)) {
        // A failed launch returns to stopped and keeps the code as the exit code, so the service
        // can be started again and a later query shows the reason.
        r.status = Status{config.type, SERVICE_STOPPED, 0, rc, 0, 0, 0};
        return rc;
    }
    // The mutex has been held since the launch, so the program's first dispatcher call cannot
    // search for the process id before it is stored.
    r.pid = pid;

    // The program must connect its dispatcher and report running in time.
    ++waiting_;
    // Any report other than START_PENDING ends the wait, not just RUNNING: a service that goes
    // straight to paused counts as started, and one that stops is sorted out below.
    bool in_time = changed_.wait_until(lock, deadline(kStartTimeoutMs), [&] {
        return closing_ || r.process_ended || r.status[kState] != SERVICE_START_PENDING;
    });
    --waiting_;
    changed_.notify_all();
    if (closing_)
        return ERROR_SHUTDOWN_IN_PROGRESS;
    if (!in_time) {
        launcher_.terminate(pid);
        // Clearing the id cuts the terminated process off: its late reports find no runtime, and
        // its exit leaves the timeout code in the status.
        r.pid = 0;
        r.status = Status{config.type, SERVICE_STOPPED, 0, ERROR_SERVICE_REQUEST_TIMEOUT, 0, 0, 0};
        return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
    if (r.process_ended && r.status[kState] != SERVICE_STOPPED)
        return r.dispatcher ? ERROR_PROCESS_ABORTED : ERROR_SERVICE_REQUEST_TIMEOUT;
    if (r.status[kState] == SERVICE_STOPPED) {
        // A program that ended without connecting its dispatcher gives the same error as one that
        // took too long. Otherwise the exit code in the status is returned, which can be 0 when
        // the service did its work and stopped.
        if (r.process_ended && !r.dispatcher)
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        return r.status[kWin32ExitCode];
    }
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::control(const Caller& caller, uint32_t service, uint32_t code, Status& status)
{
    Lock lock(mutex_);
    Handle* h = handle_of(caller, service, Kind::Service);
    if (!h)
        return ERROR_INVALID_HANDLE;
    uint32_t needed = 0;
    uint32_t accept = 0;  // the SERVICE_ACCEPT_ bit the control needs
    switch (code) {
    case SERVICE_CONTROL_STOP:
        needed = SERVICE_STOP;
        accept = SERVICE_ACCEPT_STOP;
        break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
        needed = SERVICE_PAUSE_CONTINUE;
        accept = SERVICE_ACCEPT_PAUSE_CONTINUE;
        break;
    case SERVICE_CONTROL_INTERROGATE:
        needed = SERVICE_INTERROGATE;
        break;
    case SERVICE_CONTROL_PARAMCHANGE:
        needed = SERVICE_PAUSE_CONTINUE;
        accept = SERVICE_ACCEPT_PARAMCHANGE;
        break;
    case SERVICE_CONTROL_NETBINDADD:
    case SERVICE_CONTROL_NETBINDREMOVE:
    case SERVICE_CONTROL_NETBINDENABLE:
    case SERVICE_CONTROL_NETBINDDISABLE:
        needed = SERVICE_PAUSE_CONTINUE;
        accept = SERVICE_ACCEPT_NETBINDCHANGE;
        break;
    default:
        // Codes 128 to 255 are the service's own and need no accept bit. Shutdown is a known code
        // that clients may not send, so it gets a different error from an unknown one.
        if (code < 128 || code > 255)
            return code == SERVICE_CONTROL_SHUTDOWN ? ERROR_INVALID_SERVICE_CONTROL : ERROR_INVALID_PARAMETER;
        needed = SERVICE_USER_DEFINED_CONTROL;
    }
    if (!(h->access & needed))
        return ERROR_ACCESS_DENIED;
    auto config = database_.find(h->service);
    if (!config)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    auto keep = runtime(*config);
    Runtime& r = *keep;
    // Filled in before the state checks, so the caller also gets the current status with errors
    // such as ERROR_SERVICE_NOT_ACTIVE.
    status = r.status;
    uint32_t state = r.status[kState];
    if (state == SERVICE_STOPPED)
        return ERROR_SERVICE_NOT_ACTIVE;
    if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    // Interrogate and user-defined codes leave accept at 0 and pass whatever the service declared.
    if (accept && !(r.status[kControlsAccepted] & accept))
        return ERROR_INVALID_SERVICE_CONTROL;

    // A driver has no process or dispatcher, so a stop takes effect at once and interrogate just
    // returns the status.
    if (is_driver(config->type)) {
        if (code == SERVICE_CONTROL_STOP)
            r.status = Status{config->type, SERVICE_STOPPED, 0, 0, 0, 0, 0};
        else if (code != SERVICE_CONTROL_INTERROGATE)
            return ERROR_INVALID_SERVICE_CONTROL;
        status = r.status;
        remove_if_unused(h->service);
        return ERROR_SUCCESS;
    }

    // The control goes to the dispatcher; the call returns once the handler
    // returned, and a stop once the service stopped.
    uint32_t pid = r.pid;
    r.controls.push_back(code);
    // The number this control will have once sent. With 3 sent and 1 waiting, the push makes 2
    // queued and the ticket 5; the wait is over when answered reaches 5. The queue is served in
    // order, so that covers exactly the controls up to this one.
    uint64_t ticket = r.sent + r.controls.size();
    changed_.notify_all();
    ++waiting_;
    auto until = deadline(kControlTimeoutMs);
    bool done = changed_.wait_until(lock, until, [&] {
        return closing_ || r.pid != pid || r.process_ended || r.answered >= ticket;
    });
    // The handler may return while the service is still stopping, so a stop waits on. Both waits
    // share one time limit, so together they do not exceed it.
    if (done && code == SERVICE_CONTROL_STOP)
        done = changed_.wait_until(lock, until, [&] {
            return closing_ || r.pid != pid || r.process_ended || r.status[kState] == SERVICE_STOPPED;
        });
    // Lowered after both waits, so close does not see zero in between; the notification lets close
    // test its count again.
    --waiting_;
    changed_.notify_all();
    status = r.status;
    if (closing_)
        return ERROR_SHUTDOWN_IN_PROGRESS;
    if (!done)
        return ERROR_SERVICE_REQUEST_TIMEOUT;
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::delete_service(const Caller& caller, uint32_t service)
{
    Lock lock(mutex_);
    Handle* h = handle_of(caller, service, Kind::Service);
    if (!h)
        return ERROR_INVALID_HANDLE;
    if (!(h->access & DELETE))
        return ERROR_ACCESS_DENIED;
    auto config = database_.find(h->service);
    if (!config)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    // Deleting twice is an error, not a repeat of the mark.
    if (config->marked_for_delete)
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    // Only marks the service. The caller's own handle is still open at this point, so the key is
    // removed at a later close, stop or process exit.
    return database_.mark_for_delete(config->name);
}

uint32_t ServiceManager::query_status(const Caller& caller, uint32_t service, Status& status)
{
    Lock lock(mutex_);
    Handle* h = handle_of(caller, service, Kind::Service);
    if (!h)
        return ERROR_INVALID_HANDLE;
    if (!(h->access & SERVICE_QUERY_STATUS))
        return ERROR_ACCESS_DENIED;
    auto config = database_.find(h->service);
    if (!config)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    // A service nobody has touched since the manager began gets its runtime here and reads as
    // stopped, never started.
    status = runtime(*config)->status;
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::query_config(const Caller& caller, uint32_t service, ServiceConfig& config)
{
    Lock lock(mutex_);
    Handle* h = handle_of(caller, service, Kind::Service);
    if (!h)
        return ERROR_INVALID_HANDLE;
    if (!(h->access & SERVICE_QUERY_CONFIG))
        return ERROR_ACCESS_DENIED;
    auto found = database_.find(h->service);
    if (!found)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    config = std::move(*found);
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::change_config(const Caller& caller, uint32_t service, const ConfigChange& c)
{
    Lock lock(mutex_);
    Handle* h = handle_of(caller, service, Kind::Service);
    if (!h)
        return ERROR_INVALID_HANDLE;
    if (!(h->access & SERVICE_CHANGE_CONFIG))
        return ERROR_ACCESS_DENIED;
    auto found = database_.find(h->service);
    if (!found)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    // Changes gather in this copy and reach the registry in the single write at the end, so an
    // error on the way leaves the stored configuration as it was.
    ServiceConfig config = *found;
    if (config.marked_for_delete)
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (c.type != SERVICE_NO_CHANGE)
        config.type = c.type;
    if (c.start != SERVICE_NO_CHANGE)
        config.start = c.start;
    if (c.error_control != SERVICE_NO_CHANGE)
        config.error_control = c.error_control;
    // Tests the merged result, not just the given fields: turning a boot-start driver into a
    // program without also giving a new start fails, because start 0 is not valid for programs.
    if (!valid_type(config.type) || !valid_start(config.type, config.start) ||
        config.error_control > SERVICE_ERROR_CRITICAL)
        return ERROR_INVALID_PARAMETER;
    if (c.given & kChangeImage) {
        if (c.image_path.empty())
            return ERROR_INVALID_PARAMETER;
        config.image_path = is_driver(config.type) ? driver_image_path(c.image_path) : c.image_path;
    }
    if (c.given & kChangeGroup)
        config.group = c.group;
    if (c.given & kChangeDependencies)
        split_dependencies(c.dependencies, config);
    if (c.given & kChangeAccount)
        config.object_name = c.account;
    if (c.given & kChangeDisplay) {
        if (c.display_name.size() > 256)
            return ERROR_INVALID_NAME;
        // An empty display name falls back to the key name, as at creation.
        std::u16string display = c.display_name.empty() ? config.name : c.display_name;
        if (display_name_taken(display, config.name))
            return ERROR_DUPLICATE_SERVICE_NAME;
        config.display_name = display;
    }
    return database_.write(config);
}

uint32_t ServiceManager::enumerate(const Caller& caller, uint32_t manager, uint32_t type, uint32_t state,
                                   uint32_t resume, std::vector<EnumEntry>& out)
{
    Lock lock(mutex_);
    Handle* m = handle_of(caller, manager, Kind::Manager);
    if (!m)
        return ERROR_INVALID_HANDLE;
    if (!(m->access & SC_MANAGER_ENUMERATE_SERVICE))
        return ERROR_ACCESS_DENIED;
    if (type == 0 || (type & ~SERVICE_TYPE_ALL) || state == 0 || (state & ~SERVICE_STATE_ALL))
        return ERROR_INVALID_PARAMETER;
    uint32_t index = 0;
    for (const auto& config : database_.all()) {
        // The interactive bit is ignored in the match: type 0x110 is found by a filter with 0x10,
        // while a filter of 0x100 alone finds nothing.
        if (!(config.type & type & ~SERVICE_INTERACTIVE_PROCESS))
            continue;
        const Status& status = runtime(config)->status;
        bool active = status[kState] != SERVICE_STOPPED;
        if (!(state & (active ? SERVICE_ACTIVE : SERVICE_INACTIVE)))
            continue;
        // Counts matching services only, so resume is a position within this filter's results:
        // with resume 2 the first two matches are skipped. A caller must keep the same filter
        // between calls, and services added or removed meanwhile shift the position.
        if (index++ < resume)
            continue;
        out.push_back(EnumEntry{config.name, config.display_name, status});
    }
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::lock(const Caller& caller, uint32_t manager, uint32_t& lock_handle)
{
    Lock lock(mutex_);
    Handle* m = handle_of(caller, manager, Kind::Manager);
    if (!m)
        return ERROR_INVALID_HANDLE;
    if (!(m->access & SC_MANAGER_LOCK))
        return ERROR_ACCESS_DENIED;
    if (lock_.handle != 0)
        return ERROR_SERVICE_DATABASE_LOCKED;
    lock_handle = new_handle(caller, Kind::Lock, 0, {});
    // One lock exists at a time for the whole database, and a nonzero handle marks it as held. The
    // account and start time are kept for query_lock.
    lock_ = DatabaseLock{lock_handle, caller.pid, caller.account, std::chrono::steady_clock::now()};
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::unlock(const Caller& caller, uint32_t lock_handle)
{
    Lock lock(mutex_);
    // The handle must belong to the caller and be the current lock.
    if (!handle_of(caller, lock_handle, Kind::Lock) || lock_.handle != lock_handle)
        return ERROR_INVALID_SERVICE_LOCK;
    handles_.erase(lock_handle);
    lock_ = DatabaseLock{};
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::query_lock(const Caller& caller, uint32_t manager, LockStatus& status)
{
    Lock lock(mutex_);
    Handle* m = handle_of(caller, manager, Kind::Manager);
    if (!m)
        return ERROR_INVALID_HANDLE;
    if (!(m->access & SC_MANAGER_QUERY_LOCK_STATUS))
        return ERROR_ACCESS_DENIED;
    status = LockStatus{};
    if (lock_.handle != 0) {
        status.locked = true;
        status.owner = lock_.owner;
        double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - lock_.since).count();
        // Reported in machine time: 10 real seconds at scale 3 become 30.
        status.seconds = static_cast<uint32_t>(real * time_scale_);
    }
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::name_of(const Caller& caller, uint32_t manager, const std::u16string& name,
                                 bool want_key_name, std::u16string& result)
{
    Lock lock(mutex_);
    if (!handle_of(caller, manager, Kind::Manager))
        return ERROR_INVALID_HANDLE;
    // In this direction name is a key name and the answer its display name; below it is the
    // reverse. A display name shared by several services gives the first in name order.
    if (!want_key_name) {
        auto config = database_.find(name);
        if (!config)
            return ERROR_SERVICE_DOES_NOT_EXIST;
        result = config->display_name;
        return ERROR_SUCCESS;
    }
    for (const auto& config : database_.all()) {
        if (names_equal(config.display_name, name)) {
            result = config.name;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_SERVICE_DOES_NOT_EXIST;
}

uint32_t ServiceManager::dispatcher_start(uint32_t pid, std::u16string& service, std::vector<std::u16string>& arguments)
{
    Lock lock(mutex_);
    for (auto& [folded, entry] : runtimes_) {
        Runtime& r = *entry;
        // The process is recognised by its id alone, so the table of names it passes is not needed
        // here. A service that already has its dispatcher is skipped, so a second call from the
        // same process fails unless another service still waits for it.
        if (r.pid != pid || pid == 0 || r.dispatcher || r.status[kState] != SERVICE_START_PENDING)
            continue;
        r.dispatcher = true;
        auto config = database_.find(folded);
        // The map key is folded; the stored spelling comes from the database, with the folded form
        // as a fallback when the key is gone.
        service = config ? config->name : folded;
        arguments = r.arguments;
        changed_.notify_all();
        return ERROR_SUCCESS;
    }
    return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
}

uint32_t ServiceManager::next_control(uint32_t pid, const std::u16string& service, uint32_t previous_result,
                                      uint32_t& control, bool& finished)
{
    Lock lock(mutex_);
    Runtime* found = runtime_of_process(pid, service);
    if (!found || !found->dispatcher)
        return ERROR_INVALID_PARAMETER;
    // A second, shared reference, because the runtime may be erased from the map while the wait
    // below releases the mutex.
    auto r = runtimes_[fold_name(service)];
    // Asking for the next control means that the handler returned from the last one. This is what
    // releases the client waiting in control.
    if (r->answered < r->sent) {
        r->answered = r->sent;
        r->last_result = previous_result;
        changed_.notify_all();
    }
    ++waiting_;
    changed_.wait(lock, [&] {
        return closing_ || !r->controls.empty() || r->status[kState] == SERVICE_STOPPED || r->pid != pid;
    });
    --waiting_;
    changed_.notify_all();
    finished = false;
    control = 0;
    // A stopped service has an empty queue, since set_status and process_exited clear it and
    // control refuses new entries, so an empty queue after the wait ends the dispatcher.
    if (closing_ || r->pid != pid || r->controls.empty()) {
        finished = true;  // stopped: the dispatcher returns
        return ERROR_SUCCESS;
    }
    control = r->controls.front();
    r->controls.pop_front();
    // Moves the control from the queue to the sent count in one step under the mutex, which keeps
    // the sum that control's tickets are built on unchanged.
    ++r->sent;
    return ERROR_SUCCESS;
}

uint32_t ServiceManager::set_status(uint32_t pid, const std::u16string& service, const Status& status)
{
    Lock lock(mutex_);
    Runtime* r = runtime_of_process(pid, service);
    if (!r)
        return ERROR_INVALID_HANDLE;
    if (status[kState] < SERVICE_STOPPED || status[kState] > SERVICE_PAUSED)
        return ERROR_INVALID_DATA;
    Status next = status;
    // The type the service reports is replaced by the recorded one, so a program cannot change it
    // through a status report.
    next[kType] = r->status[kType];
    r->status = next;
    if (next[kState] == SERVICE_STOPPED) {
        r->controls.clear();
        // May erase the runtime that r points to, so r must not be used below this line.
        remove_if_unused(fold_name(service));
    }
    changed_.notify_all();
    return ERROR_SUCCESS;
}

void ServiceManager::process_exited(uint32_t pid)
{
    Lock lock(mutex_);
    // Handles go first, because the removal at the end needs them gone. An erased lock handle also
    // frees the database lock, which would otherwise stay held with no process to release it.
    for (auto it = handles_.begin(); it != handles_.end();) {
        if (it->second.pid == pid) {
            if (it->second.kind == Kind::Lock)
                lock_ = DatabaseLock{};
            it = handles_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [folded, entry] : runtimes_) {
        Runtime& r = *entry;
        if (r.pid != pid || pid == 0)
            continue;
        r.process_ended = true;
        // A status the service already reported as stopped keeps its exit code; any other state
        // becomes stopped with ERROR_PROCESS_ABORTED. This state and process_ended end the waits
        // in start_locked and control.
        if (r.status[kState] != SERVICE_STOPPED)
            r.status = Status{r.status[kType], SERVICE_STOPPED, 0, ERROR_PROCESS_ABORTED, 0, 0, 0};
        r.controls.clear();
    }
    // Handles of the ended process may have been the last ones.
    for (const auto& config : database_.all())
        if (config.marked_for_delete)
            remove_if_unused(fold_name(config.name));
    changed_.notify_all();
}

// Looks at neither handles nor runtimes, unlike remove_if_unused, so it belongs to a time when no
// service is open or running.
void ServiceManager::remove_marked()
{
    Lock lock(mutex_);
    for (const auto& config : database_.all())
        if (config.marked_for_delete)
            database_.remove(config.name);
}

std::vector<ServiceConfig> ServiceManager::automatic_services()
{
    std::vector<ServiceConfig> automatic;
    std::vector<std::u16string> order;
    {
        // The lock covers the database reads alone; the sort works on local copies.
        Lock lock(mutex_);
        for (auto& config : database_.all())
            if (config.start == SERVICE_AUTO_START)
                automatic.push_back(std::move(config));
        order = database_.group_order();
    }
    // Groups in the order the registry lists them, then the services of no
    // listed group, each by name.
    auto rank = [&](const ServiceConfig& c) -> size_t {
        for (size_t i = 0; i < order.size(); ++i)
            if (!c.group.empty() && names_equal(order[i], c.group))
                return i;
        // One past the last listed group, so services without a group or with an unlisted one come
        // after the rest. With two groups listed the ranks are 0, 1 and 2.
        return order.size();
    };
    // The sort must be stable: the list arrives in name order, and that order has to survive
    // within each rank.
    std::stable_sort(automatic.begin(), automatic.end(),
                     [&](const ServiceConfig& a, const ServiceConfig& b) { return rank(a) < rank(b); });
    return automatic;
}

void ServiceManager::start_automatic(const std::vector<ServiceConfig>& automatic)
{
    for (const auto& config : automatic) {
        // Taken anew for each service, so other requests get their turn between two starts and
        // closing_ is seen before the next one. The configs are copies from the caller and are not
        // read again.
        Lock lock(mutex_);
        if (closing_)
            return;
        // Skips the database lock test of start_service. A failed start is logged and the loop
        // goes on, so one broken service does not hold back the others.
        uint32_t rc = start_locked(lock, config, {});
        if (rc == ERROR_SUCCESS) {
            launcher_.log("started " + to_utf8(config.name));
        } else if (rc == ERROR_FILE_NOT_FOUND) {
            launcher_.log("skipped " + to_utf8(config.name) + ": program not found: " +
                          to_utf8(expand_image_path(config.image_path)));
        } else {
            launcher_.log("failed to start " + to_utf8(config.name) + ": error " + std::to_string(rc));
        }
    }
}

}  // namespace vnx2::services
