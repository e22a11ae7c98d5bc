/*
 * Runs one machine from boot to stop. run boots the registry, files and services in that order,
 * binds the socket and accepts connections on the calling thread, while each connection gets a
 * detached thread that loops over receive, dispatch and reply. The shutdown flag ties these
 * together: a Shutdown request, a vanished root folder or a failed accept sets it, and the accept
 * loop, the watchdog and the connection loops test it. Process exits fan out to the hooks that
 * subsystems register.
 */
#include "machine/server/server.h"

#include "machine/protocol/messages.h"
#include "machine/protocol/transport.h"
#include "machine/server/boot.h"
#include "machine/server/dispatch.h"
#include "machine/server/kernel_objects.h"
#include "machine/server/processes.h"
#include "common/utf.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace vnx2::server {
namespace {

int64_t now_ns(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    // The cast widens tv_sec before the multiplication, so the product is 64 bits wide: 2 s and 5
    // ns give 2000000005.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFiletime = 116444736000000000LL;

}  // namespace

// False as long as no process record is attached to the connection.
bool Session::administrator() const { return process && process->administrator; }

Server::Server(std::string root, machine::MachineConfig config)
    : root_(std::move(root)), config_(std::move(config))
{
    boot_monotonic_ns_ = now_ns(CLOCK_MONOTONIC);
    // Filetime counts 100 ns units, hence the division: one second after the start of 1970 is
    // 116444736010000000.
    boot_filetime_ = kUnixEpochAsFiletime + now_ns(CLOCK_REALTIME) / 100;
    kernel_ = std::make_unique<KernelObjects>(config_.time_scale);
    processes_ = std::make_unique<ProcessTable>(*this);
}

Server::~Server() = default;

machine::MachineInfo Server::machine_info(bool administrator) const
{
    machine::MachineInfo info;
    info.root = root_;
    info.computer_name = vnx2::from_utf8(config_.computer_name);
    info.address = config_.address;
    info.ansi_code_page = config_.ansi_code_page;
    info.oem_code_page = config_.oem_code_page;
    info.locale = config_.locale;
    info.user_name = vnx2::from_utf8(config_.user_name);
    info.user_sid = vnx2::from_utf8(machine::user_sid(config_));
    info.administrator = administrator;
    info.version_major = config_.version_major;
    info.version_minor = config_.version_minor;
    info.version_build = config_.version_build;
    info.service_pack = vnx2::from_utf8(config_.service_pack);
    info.time_scale = config_.time_scale;
    info.boot_monotonic_ns = boot_monotonic_ns_;
    info.boot_filetime = boot_filetime_;
    return info;
}

void Server::on_process_exit(std::function<void(uint32_t)> hook)
{
    std::lock_guard lock(hooks_mutex_);
    exit_hooks_.push_back(std::move(hook));
}

void Server::process_exited(uint32_t pid)
{
    // The hooks run from a copy, without hooks_mutex_, so a hook may register another one without
    // deadlocking.
    std::vector<std::function<void(uint32_t)>> hooks;
    {
        std::lock_guard lock(hooks_mutex_);
        hooks = exit_hooks_;
    }
    for (auto& hook : hooks)
        hook(pid);
}

void Server::write_log(const std::string& log, const std::string& line)
{
    // One lock covers all logs, so lines written by different threads cannot mix.
    std::lock_guard lock(log_mutex_);
    std::ofstream out(root_ + "/logs/" + log + ".log", std::ios::app);
    out << line << "\n";
}

void Server::request_shutdown()
{
    // The flag comes first, so that the accept loop finds it set once the socket shutdown wakes it
    // from accept4.
    shutdown_ = true;
    if (listen_fd_ >= 0)
        ::shutdown(listen_fd_, SHUT_RDWR);
}

int Server::run(const std::function<void(const std::string&)>& ready)
{
    std::string error;
    // The service manager is built on the registry, so this step has to succeed before
    // boot_services.
    if (!boot_registry(*this, error)) {
        write_log("server", "boot failed: " + error);
        ready(error);
        return 2;
    }
    boot_files(*this);
    boot_services(*this);

    std::string path = machine::socket_path(root_);
    listen_fd_ = protocol::listen_socket(path, error);
    if (listen_fd_ < 0) {
        write_log("server", error);
        ready(error);
        return 2;
    }
    processes_->start_watching();
    write_log("server", "machine " + config_.computer_name + " booted");
    ready("ok");

    // A machine whose folder was deleted under it (a test that died before
    // stopping it) stops, with every program it runs.
    std::thread watchdog([this] {
        for (int tick = 0; !shutdown_; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            struct stat st {};
            // True on ticks 9, 19, 29 and so on: the folder is checked about once a second, while
            // the 100 ms sleep keeps the join at shutdown short.
            if (tick % 10 == 9 && ::stat(root_.c_str(), &st) != 0)
                request_shutdown();
        }
    });

    while (!shutdown_) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a client that gave up early is no reason to stop; other
            // errors end the machine.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        std::thread([this, fd] { serve_connection(fd); }).detach();
    }
    // A failed accept gets here with the flag still clear, and the watchdog would then never
    // return from its loop.
    shutdown_ = true;
    watchdog.join();
    {
        std::lock_guard lock(kernel_->mutex());
        processes_->kill_all();
    }
    protocol::remove_socket(path);
    write_log("server", "machine " + config_.computer_name + " stopped");
    return 0;
}

void Server::serve_connection(int fd)
{
    Session session{*this};
    session.socket_fd = fd;
    protocol::Message message;
    while (!shutdown_ && protocol::receive_message(fd, message)) {
        protocol::Reader reader(message.payload.data(), message.payload.size(), std::move(message.fds));
        protocol::Writer writer;
        auto id = static_cast<protocol::RequestId>(message.tag);
        bool known = dispatch(session, id, reader, writer);
        // Descriptors the handler did not claim are closed here, or each such request would leak
        // them.
        for (int unclaimed : reader.unclaimed_fds())
            ::close(unclaimed);
        if (!known)
            break;
        bool sent = protocol::send_message(fd, message.tag | protocol::kReplyFlag, writer.bytes(), writer.fds());
        // Closed whether or not the send worked, so a handler gives up the descriptors it puts in
        // the writer.
        for (int passed : writer.fds())
            ::close(passed);
        if (!sent)
            break;
        // Tested after the reply went out, so the client that asked for the shutdown still gets
        // its answer.
        if (id == protocol::RequestId::Shutdown)
            request_shutdown();
    }
    if (session.pid != 0) {
        std::lock_guard lock(kernel_->mutex());
        kernel_->thread_gone({session.pid, session.tid});
    }
    ::close(fd);
}

}  // namespace vnx2::server
