// The service control manager inside the machine server: the handles the
// processes hold, the running state of each service (state, process,
// exit codes, checkpoint), the database lock, and the starting, stopping
// and controlling of services. The configuration is the registry's
// (ServiceDatabase); programs are started and ended through a
// ProgramLauncher, so the manager does not know the process table.
//
// Methods return Win32 error codes. Those that wait (start, control, the
// dispatcher's next control) release the manager while they wait.
#pragma once

#include "services/manager/service_database.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vnx2::services {

// SERVICE_STATUS's seven DWORDs, in their order.
using Status = std::array<uint32_t, 7>;
enum StatusField : size_t { kType, kState, kControlsAccepted, kWin32ExitCode, kSpecificExitCode, kCheckPoint, kWaitHint };

struct Caller {
    uint32_t pid = 0;
    bool administrator = false;
    std::u16string account;  // for the lock's owner
};

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    virtual bool program_exists(const std::u16string& windows_path) = 0;
    // Starts a program as a process of the SYSTEM account.
    virtual uint32_t launch(const std::u16string& windows_path, const std::u16string& command_line, uint32_t& pid) = 0;
    virtual void terminate(uint32_t pid) = 0;
    // A line of logs/services.log.
    virtual void log(const std::string& line) = 0;
};

struct NewService {
    std::u16string name;
    std::u16string display_name;
    uint32_t access = 0;
    uint32_t type = 0;
    uint32_t start = 0;
    uint32_t error_control = 0;
    std::u16string image_path;
    std::u16string group;
    std::vector<std::u16string> dependencies;  // groups start with '+'
    std::u16string account;
};

// Bits of ConfigChange::given.
enum ChangeField : uint32_t { kChangeImage = 1, kChangeGroup = 2, kChangeDependencies = 4, kChangeAccount = 8, kChangeDisplay = 16 };

struct ConfigChange {
    uint32_t type = 0xFFFFFFFFu;  // SERVICE_NO_CHANGE
    uint32_t start = 0xFFFFFFFFu;
    uint32_t error_control = 0xFFFFFFFFu;
    uint32_t given = 0;
    std::u16string image_path;
    std::u16string group;
    std::vector<std::u16string> dependencies;
    std::u16string account;
    std::u16string display_name;
};

struct EnumEntry {
    std::u16string name;
    std::u16string display_name;
    Status status{};
};

struct LockStatus {
    bool locked = false;
    std::u16string owner;
    uint32_t seconds = 0;
};

class ServiceManager {
public:
    ServiceManager(registry::RegistryStore& store, ProgramLauncher& launcher, double time_scale,
                   std::u16string computer_name);
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    uint32_t open_manager(const Caller& caller, const std::u16string& machine, uint32_t access, uint32_t& handle);
    uint32_t create_service(const Caller& caller, uint32_t manager, const NewService& service, uint32_t& handle);
    uint32_t open_service(const Caller& caller, uint32_t manager, const std::u16string& name, uint32_t access,
                          uint32_t& handle);
    uint32_t close_handle(const Caller& caller, uint32_t handle);
    uint32_t start_service(const Caller& caller, uint32_t service, const std::vector<std::u16string>& arguments);
    uint32_t control(const Caller& caller, uint32_t service, uint32_t control, Status& status);
    uint32_t delete_service(const Caller& caller, uint32_t service);
    uint32_t query_status(const Caller& caller, uint32_t service, Status& status);
    uint32_t query_config(const Caller& caller, uint32_t service, ServiceConfig& config);
    uint32_t change_config(const Caller& caller, uint32_t service, const ConfigChange& change);
    uint32_t enumerate(const Caller& caller, uint32_t manager, uint32_t type, uint32_t state, uint32_t resume,
                       std::vector<EnumEntry>& out);
    uint32_t lock(const Caller& caller, uint32_t manager, uint32_t& lock);
    uint32_t unlock(const Caller& caller, uint32_t lock);
    uint32_t query_lock(const Caller& caller, uint32_t manager, LockStatus& status);
    uint32_t name_of(const Caller& caller, uint32_t manager, const std::u16string& name, bool want_key_name,
                     std::u16string& result);

    // The service program's side.
    uint32_t dispatcher_start(uint32_t pid, std::u16string& service, std::vector<std::u16string>& arguments);
    uint32_t next_control(uint32_t pid, const std::u16string& service, uint32_t previous_result, uint32_t& control,
                          bool& finished);
    uint32_t set_status(uint32_t pid, const std::u16string& service, const Status& status);

    // A process of the machine ended: its handles and lock go, its service stops.
    void process_exited(uint32_t pid);

    // Ends the waits of blocked requests and refuses new waits (the
    // machine stops).
    void close();

    // Machine boot: services marked for delete leave the registry.
    void remove_marked();
    // The automatic services as the boot finds them, in group order: a
    // service created after the boot waits for the next one.
    std::vector<ServiceConfig> automatic_services();
    // Starts them; failures are logged.
    void start_automatic(const std::vector<ServiceConfig>& services);

private:
    enum class Kind { Manager, Service, Lock };
    struct Handle {
        uint32_t pid = 0;
        Kind kind = Kind::Manager;
        uint32_t access = 0;
        std::u16string service;  // folded name
    };
    struct Runtime {
        Status status{};
        uint32_t pid = 0;
        bool dispatcher = false;
        bool process_ended = false;
        std::vector<std::u16string> arguments;
        std::deque<uint32_t> controls;
        uint64_t sent = 0;      // controls handed to the dispatcher
        uint64_t answered = 0;  // of those, the ones whose handler returned
        uint32_t last_result = 0;
    };
    using Lock = std::unique_lock<std::mutex>;

    Handle* handle_of(const Caller& caller, uint32_t handle, Kind kind);
    uint32_t new_handle(const Caller& caller, Kind kind, uint32_t access, std::u16string service);
    std::shared_ptr<Runtime> runtime(const ServiceConfig& config);
    Runtime* runtime_of_process(uint32_t pid, const std::u16string& service);
    uint32_t start_locked(Lock& lock, const ServiceConfig& config, const std::vector<std::u16string>& arguments);
    void stopped(Runtime& runtime);
    void remove_if_unused(const std::u16string& folded);
    bool display_name_taken(const std::u16string& display, const std::u16string& except);
    std::chrono::steady_clock::time_point deadline(uint32_t machine_ms) const;

    ServiceDatabase database_;
    ProgramLauncher& launcher_;
    double time_scale_;
    std::u16string computer_name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<uint32_t, Handle> handles_;
    uint32_t next_handle_ = 0x5C000004u;
    std::map<std::u16string, std::shared_ptr<Runtime>> runtimes_;  // by folded name
    struct DatabaseLock {
        uint32_t handle = 0;
        uint32_t pid = 0;
        std::u16string owner;
        std::chrono::steady_clock::time_point since;
    };
    DatabaseLock lock_;
    int waiting_ = 0;
    bool closing_ = false;
};

}  // namespace vnx2::services
