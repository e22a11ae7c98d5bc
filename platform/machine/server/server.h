// The machine server: the one owner of what the processes of a machine
// share. It listens on <machine>/server.sock and serves each connection on
// a thread of its own.
#pragma once

#include "machine/config/machine_config.h"
#include "machine/client/machine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vnx2::server {

class KernelObjects;
class ProcessTable;
class Subsystem;

class Server {
public:
    Server(std::string root, machine::MachineConfig config);
    ~Server();

    // Boots, binds the socket and serves until a Shutdown request; `ready`
    // hears "ok" once it listens, or what stopped the boot. Returns the
    // process exit code.
    int run(const std::function<void(const std::string&)>& ready);

    const std::string& root() const { return root_; }
    const machine::MachineConfig& config() const { return config_; }
    machine::MachineInfo machine_info(bool administrator) const;

    KernelObjects& kernel() { return *kernel_; }
    ProcessTable& processes() { return *processes_; }

    // Called once for every process of the machine that ends, after its
    // kernel objects were released, so that subsystems free what it held
    // (open files, loaded images, key handles).
    void on_process_exit(std::function<void(uint32_t pid)> hook);
    void process_exited(uint32_t pid);

    // Appends a line to <machine>/logs/<log>.log.
    void write_log(const std::string& log, const std::string& line);

    void request_shutdown();
    bool shutting_down() const { return shutdown_.load(); }

    // Subsystems that keep state in the server register here; they live as
    // long as the server. Looked up by type.
    template <class T>
    T& subsystem()
    {
        std::lock_guard lock(subsystems_mutex_);
        for (auto& s : subsystems_)
            if (auto* t = dynamic_cast<T*>(s.get()))
                return *t;
        subsystems_.push_back(std::make_unique<T>(*this));
        return static_cast<T&>(*subsystems_.back());
    }

private:
    void serve_connection(int fd);

    std::string root_;
    machine::MachineConfig config_;
    int64_t boot_monotonic_ns_ = 0;
    int64_t boot_filetime_ = 0;
    std::unique_ptr<KernelObjects> kernel_;
    std::unique_ptr<ProcessTable> processes_;
    std::mutex hooks_mutex_;
    std::vector<std::function<void(uint32_t)>> exit_hooks_;
    std::mutex log_mutex_;
    std::mutex subsystems_mutex_;
    std::vector<std::unique_ptr<Subsystem>> subsystems_;
    std::atomic<bool> shutdown_{false};
    int listen_fd_ = -1;
};

// Base of the server's subsystems (registry, file table ...).
class Subsystem {
public:
    virtual ~Subsystem() = default;
};

}  // namespace vnx2::server
