/*
 * Answers spooler requests on a local socket and, if the machine is on a network, on a network
 * port, and clears up after each client. A local request is tied to its process by caller_of and
 * handed to dispatch; a network connection must greet first and is then known by an id used like a
 * pid. Process exits seen by watch_loop and closed connections both end in client_ended, which
 * drops handles and runs the exit hooks. listen has to succeed before serve, since it sets up the
 * sockets and the epoll descriptor.
 */
#include "spooler/service/spooler_service.h"

#include "machine/client/connection.h"
#include "machine/config/machine_config.h"
#include "spooler/service/printers_connections.h"
#include "spooler/service/dispatch.h"

#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <thread>

namespace vnx2::spooler {

uint32_t HandleTable::add(uint32_t pid, HandleRecord record)
{
    std::lock_guard lock(mutex_);
    uint32_t handle = next_;
    // The counter is shared by all clients and isn't turned back on removal, so a closed handle's
    // number doesn't soon come to mean something else.
    next_ += 4;
    tables_[pid].emplace(handle, std::move(record));
    return handle;
}

bool HandleTable::get(uint32_t pid, uint32_t handle, HandleRecord& out) const
{
    std::lock_guard lock(mutex_);
    auto t = tables_.find(pid);
    if (t == tables_.end())
        return false;
    auto h = t->second.find(handle);
    if (h == t->second.end())
        return false;
    // The caller gets a copy, so changing it doesn't affect the table; lasting changes go through
    // update.
    out = h->second;
    return true;
}

bool HandleTable::update(uint32_t pid, uint32_t handle, const std::function<void(HandleRecord&)>& change)
{
    std::lock_guard lock(mutex_);
    auto t = tables_.find(pid);
    if (t == tables_.end())
        return false;
    auto h = t->second.find(handle);
    if (h == t->second.end())
        return false;
    // Runs with the table locked, so the change is seen whole by other threads. It should be brief
    // and not call the table again.
    change(h->second);
    return true;
}

bool HandleTable::remove(uint32_t pid, uint32_t handle)
{
    std::lock_guard lock(mutex_);
    auto t = tables_.find(pid);
    return t != tables_.end() && t->second.erase(handle) != 0;
}

// Moves the records out before erasing the table, so the exit hooks can look at them after the
// lock is released.
std::vector<HandleRecord> HandleTable::drop_process(uint32_t pid)
{
    std::lock_guard lock(mutex_);
    std::vector<HandleRecord> dropped;
    auto t = tables_.find(pid);
    if (t == tables_.end())
        return dropped;
    for (auto& [handle, record] : t->second)
        dropped.push_back(std::move(record));
    tables_.erase(t);
    return dropped;
}

SpoolerService& SpoolerService::instance()
{
    // Never destroyed, so the detached threads can go on using it until the process ends.
    static auto* service = new SpoolerService;
    return *service;
}

void SpoolerService::on_client_exit(std::function<void(uint32_t, const std::vector<HandleRecord>&)> hook)
{
    std::lock_guard lock(mutex_);
    exit_hooks_.push_back(std::move(hook));
}

Caller SpoolerService::caller_of(uint32_t pid)
{
    {
        // The lock is released before the machine is asked, so a slow answer for one new client
        // doesn't hold up the others.
        std::lock_guard lock(mutex_);
        auto it = callers_.find(pid);
        if (it != callers_.end())
            return it->second;
    }
    // The account comes from the machine, never from what the caller says.
    Caller caller;
    caller.pid = pid;
    vnx2::protocol::QueryProcess::Args args;
    args.pid = pid;
    auto reply = vnx2::machine::call<vnx2::protocol::QueryProcess>(args);
    // If the query fails the caller counts as an ordinary user.
    caller.administrator = reply.status == 0 && reply.administrator;
    {
        std::lock_guard lock(mutex_);
        callers_[pid] = caller;
    }
    // The entry is stored before watching begins, so that even an immediate exit finds it there to
    // erase.
    watch_client(pid);
    return caller;
}

void SpoolerService::watch_client(uint32_t pid)
{
    // A pidfd becomes readable when its process exits, so epoll can wait for many clients in one
    // thread.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0)
        return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Pid and descriptor share the one data field: pid 5 with descriptor 7 is stored as
    // 0x0000000500000007, and watch_loop splits it again.
    ev.data.u64 = (static_cast<uint64_t>(pid) << 32) | static_cast<uint32_t>(pidfd);
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, pidfd, &ev);
}

void SpoolerService::watch_loop()
{
    epoll_event events[16];
    for (;;) {
        int n = ::epoll_wait(epoll_fd_, events, 16, -1);
        // A signal merely interrupts the wait; other errors end the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        for (int i = 0; i < n; ++i) {
            auto pid = static_cast<uint32_t>(events[i].data.u64 >> 32);
            // The descriptor is removed and closed after its one event. It would otherwise stay
            // readable and wake the loop without end.
            int pidfd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
            ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, pidfd, nullptr);
            ::close(pidfd);
            client_ended(pid);
        }
    }
}

void SpoolerService::client_ended(uint32_t pid)
{
    auto dropped = handles_.drop_process(pid);
    std::vector<std::function<void(uint32_t, const std::vector<HandleRecord>&)>> hooks;
    {
        std::lock_guard lock(mutex_);
        callers_.erase(pid);
        // The hooks are copied so they run without the lock, which lets one call back into the
        // service.
        hooks = exit_hooks_;
    }
    for (auto& hook : hooks)
        hook(pid, dropped);
}

bool SpoolerService::run(std::string& error)
{
    if (!listen(error))
        return false;
    serve();
    return true;
}

bool SpoolerService::listen(std::string& error)
{
    const auto* machine = vnx2::machine::current_machine();
    if (!machine) {
        error = vnx2::machine::last_connect_error();
        return false;
    }
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (!server_.listen(machine->root + "/spooler.sock", error))
        return false;
    // The other machines of the network reach shared printers here.
    vnx2::machine::MachineConfig config;
    // No readable configuration or no network name means a local spooler only, which is not an
    // error. A network port that can't be opened does stop the start.
    if (vnx2::machine::load_machine_config(machine->root, config, error) && !config.network.empty()) {
        if (!network_server_.listen_network(config.address, protocol::kNetworkPort, error))
            return false;
        networked_ = true;
    }
    // Reading the configuration may have left a message although the start succeeded.
    error.clear();
    std::thread([this] { watch_loop(); }).detach();
    return true;
}

void SpoolerService::serve_network()
{
    // Each connection is one caller: its handles and jobs go when it closes.
    struct Connection {
        uint32_t id = 0;
        std::optional<Caller> caller;
    };
    // Both callbacks capture these pointers by value and so share one map, one lock and one
    // counter.
    auto connections = std::make_shared<std::map<int, Connection>>();
    auto mutex = std::make_shared<std::mutex>();
    // Linux pids stay at or below 4194304, well under 0x40000000, so a connection's id can't
    // collide with a local process in the handle table.
    auto next_id = std::make_shared<uint32_t>(0x40000000u);
    network_server_.serve(
        [=, this](const vnx2::protocol::Peer& peer, uint32_t id, vnx2::protocol::Reader& reader,
            vnx2::protocol::Writer& writer) {
            Connection connection;
            {
                std::lock_guard lock(*mutex);
                auto& c = (*connections)[peer.fd];
                // An id of 0 marks an entry just created by the lookup. The copy taken below lets
                // the request run without holding the lock.
                if (!c.id)
                    c.id = (*next_id)++;
                connection = c;
            }
            auto request = static_cast<protocol::RequestId>(id);
            if (!connection.caller) {
                // Nothing but the greeting until the peer is known.
                if (request != protocol::RequestId::Hello)
                    return false;
                protocol::Hello::Args args;
                reader(args);
                if (reader.failed())
                    return false;
                std::optional<Caller> caller = network_caller(peer.address, connection.id, args);
                protocol::Hello::Reply reply;
                // A refused caller is stored as empty, so the connection is still limited to the
                // greeting.
                reply.status = caller ? 0 : ERROR_ACCESS_DENIED;
                writer(reply);
                std::lock_guard lock(*mutex);
                (*connections)[peer.fd].caller = caller;
                return true;
            }
            // Notifications are waitable objects of this machine: not for others.
            if (request == protocol::RequestId::NotifyOpen || request == protocol::RequestId::Hello)
                return false;
            return dispatch(*connection.caller, request, reader, writer);
        },
        [=, this](const vnx2::protocol::Peer& peer) {
            uint32_t id = 0;
            {
                std::lock_guard lock(*mutex);
                id = (*connections)[peer.fd].id;
                // Descriptor numbers are reused, so an entry left behind would give the next
                // connection this caller's identity.
                connections->erase(peer.fd);
            }
            network_caller_ended(id);
            client_ended(id);
        });
}

void SpoolerService::serve()
{
    if (networked_)
        std::thread([this] { serve_network(); }).detach();
    std::thread([] { refresh_connection_caches(); }).detach();
    server_.serve([this](const vnx2::protocol::Peer& peer, uint32_t id, vnx2::protocol::Reader& reader,
                         vnx2::protocol::Writer& writer) {
        // The pid comes from the connection's peer, not from the request's contents.
        Caller caller = caller_of(static_cast<uint32_t>(peer.pid));
        return dispatch(caller, static_cast<protocol::RequestId>(id), reader, writer);
    });
}

void SpoolerService::stop() { server_.stop(); }

}  // namespace vnx2::spooler
