// The spooler service: it listens on <machine>/spooler.sock, knows each
// caller by the process id the socket reports, keeps the printer and job
// handles of every client process and frees them when the process ends.
#pragma once

#include "machine/protocol/endpoint.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vnx2::spooler {

// Who is calling: the process and its account.
struct Caller {
    uint32_t pid = 0;
    bool administrator = false;
    // A spooler of another machine of the network calling for one of its
    // users: `pid` numbers the connection, `machine` ("\\NAME") and `user`
    // are what the verified peer said.
    bool remote = false;
    std::u16string machine;
    std::u16string user;
};

struct RemoteLink;

// What a printer handle stands for. The printer helpers and the job helpers
// each keep their own state; a handle only names it.
struct HandleRecord {
    enum class Kind { Server, Printer } kind = Kind::Printer;
    std::u16string printer;   // the printer's name (empty for the server handle)
    DWORD access = 0;         // granted rights (PRINTER_ACCESS_USE ...)
    uint32_t job = 0;         // the job StartDocPrinter began on this handle, 0 when none
    std::vector<uint8_t> devmode;  // PRINTER_DEFAULTS' devmode, if any
    std::u16string datatype;
    std::shared_ptr<RemoteLink> remote;  // a printer of another machine (a connection)
};

class HandleTable {
public:
    // Handle numbers are process-wide, small multiples of 4 above 0x1000.
    uint32_t add(uint32_t pid, HandleRecord record);
    // A copy of the record, false when the handle is not the caller's.
    bool get(uint32_t pid, uint32_t handle, HandleRecord& out) const;
    bool update(uint32_t pid, uint32_t handle, const std::function<void(HandleRecord&)>& change);
    bool remove(uint32_t pid, uint32_t handle);
    // The records of a process that ended, removed.
    std::vector<HandleRecord> drop_process(uint32_t pid);

private:
    mutable std::mutex mutex_;
    std::map<uint32_t, std::map<uint32_t, HandleRecord>> tables_;
    uint32_t next_ = 0x1000;
};

class SpoolerService {
public:
    static SpoolerService& instance();

    // Listens; false with `error` when it cannot.
    bool listen(std::string& error);
    // Serves the clients until stop().
    void serve();
    // listen() then serve().
    bool run(std::string& error);
    void stop();

    HandleTable& handles() { return handles_; }

    // Runs when a client process ends, after its handles were dropped (jobs
    // left unfinished are the job side's to settle).
    void on_client_exit(std::function<void(uint32_t pid, const std::vector<HandleRecord>&)> hook);

    Caller caller_of(uint32_t pid);

private:
    void watch_client(uint32_t pid);
    void watch_loop();
    void client_ended(uint32_t pid);
    void serve_network();

    vnx2::protocol::EndpointServer server_;
    vnx2::protocol::EndpointServer network_server_;
    bool networked_ = false;
    HandleTable handles_;
    std::mutex mutex_;
    std::map<uint32_t, Caller> callers_;
    std::vector<std::function<void(uint32_t, const std::vector<HandleRecord>&)>> exit_hooks_;
    int epoll_fd_ = -1;
};

}  // namespace vnx2::spooler
