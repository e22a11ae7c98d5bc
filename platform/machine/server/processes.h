// The machine's process table: programs the server starts for
// CreateProcessW, processes that joined from outside (tools, tests), and
// the watch that notices when each of them ends.
#pragma once

#include "machine/server/kernel_objects.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vnx2::server {

class Server;

struct ProcessRecord {
    uint32_t pid = 0;
    std::string host_image;
    machine::ProcessStart start;
    bool administrator = false;
    bool spawned = false;      // a child of the server (reaped by it)
    bool ended = false;
    bool announced = false;    // ExitProcess told its code
    uint32_t announced_code = 0;
    bool terminated = false;   // TerminateProcess killed it
    uint32_t terminate_code = 0;
    uint32_t suspend_count = 0;
    std::shared_ptr<EndableObject> object;
    int pidfd = -1;
};

struct SpawnRequest {
    std::string host_image;
    machine::ProcessStart start;
    std::vector<std::string> environment;
    bool suspended = false;
    bool administrator = false;
    std::vector<int> std_fds;
};

class ProcessTable {
public:
    explicit ProcessTable(Server& server);
    ~ProcessTable();

    // The following expect the kernel lock held.
    std::shared_ptr<ProcessRecord> find(uint32_t pid) const;
    std::shared_ptr<ProcessRecord> join(uint32_t pid, const std::string& host_image);
    // Starts a program; returns a Win32 error code.
    uint32_t spawn(const SpawnRequest& request, std::shared_ptr<ProcessRecord>& out);
    void resume(ProcessRecord& record);
    // Blocks a suspended process's first connection until it is resumed.
    void wait_until_resumed(std::unique_lock<std::mutex>& lock, ProcessRecord& record);
    std::vector<protocol::ProcessEntry> list() const;
    void terminate(ProcessRecord& record, uint32_t exit_code);

    // Kills every program the server started (machine stop).
    void kill_all();

    void start_watching();

private:
    void watch_loop();
    void watch(const std::shared_ptr<ProcessRecord>& record);
    void finished(uint32_t pid, int wait_status, bool have_status);

    Server& server_;
    std::map<uint32_t, std::shared_ptr<ProcessRecord>> records_;
    std::condition_variable resume_cv_;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    std::thread watcher_;
};

}  // namespace vnx2::server
