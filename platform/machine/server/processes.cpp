/*
 * Starts programs with fork and execve, adopts processes started elsewhere, and turns the end of
 * either into a signalled process object with a Windows-style exit code. Each record with a pidfd
 * is registered in one epoll set, where a watcher thread sees the pidfd become readable, reaps the
 * process if it is a child, and passes the result to finished(). Requests to kill only send a
 * signal; the record is marked ended later, on that watcher path. Records, and the condition
 * variable that holds back suspended processes, are guarded by the kernel objects' mutex, which
 * callers hold for the table operations and the watcher takes for itself.
 */
#include "machine/server/processes.h"

#include "machine/server/server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vnx2::server {
namespace {

// A pidfd stays tied to one process even if its pid is reused later, so signals sent through it
// cannot hit a successor. The result is -1 when no such process exists.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Windows exit codes of processes that died of a signal.
uint32_t exit_code_of_signal(int sig)
{
    // Signals not listed give 1, including the SIGKILL of kill_all().
    switch (sig) {
    case SIGSEGV:
    case SIGBUS:
        return 0xC0000005u;  // access violation
    case SIGILL:
        return 0xC000001Du;
    case SIGFPE:
        return 0xC0000094u;
    case SIGABRT:
        return 3;  // what abort() exits with
    default:
        return 1;
    }
}

}  // namespace

ProcessTable::ProcessTable(Server& server) : server_(server)
{
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Key 0 marks the wake descriptor; the other entries use their pid as key, and no process has
    // pid 0. watch_loop() returns when it sees this key.
    ev.data.u64 = 0;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
}

ProcessTable::~ProcessTable()
{
    if (watcher_.joinable()) {
        uint64_t one = 1;
        records_.clear();
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
        watcher_.detach();
    }
}

void ProcessTable::start_watching()
{
    watcher_ = std::thread([this] { watch_loop(); });
}

// Ended records are returned too while they remain in the table, so callers check `ended`
// themselves.
std::shared_ptr<ProcessRecord> ProcessTable::find(uint32_t pid) const
{
    auto it = records_.find(pid);
    return it == records_.end() ? nullptr : it->second;
}

// A pidfd becomes readable when its process exits. Only the pid goes into the event, so the
// watcher looks the record up again under the lock rather than holding a pointer to it.
void ProcessTable::watch(const std::shared_ptr<ProcessRecord>& record)
{
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = record->pid;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, record->pidfd, &ev);
}

// Makes a record for a process that is not the server's child. `spawned` stays false, so no wait
// status is collected, and its exit code is 0 unless one was announced or set by terminate(). An
// older record under the same pid is replaced.
std::shared_ptr<ProcessRecord> ProcessTable::join(uint32_t pid, const std::string& host_image)
{
    auto record = std::make_shared<ProcessRecord>();
    record->pid = pid;
    record->host_image = host_image;
    record->administrator = server_.config().administrator;
    record->object = std::make_shared<EndableObject>(ObjectType::Process, pid);
    record->pidfd = open_pidfd(static_cast<pid_t>(pid));
    records_[pid] = record;
    if (record->pidfd < 0) {
        // Gone before it could be watched.
        record->ended = true;
        // finished() never runs for this record, so the object is put into its final state here;
        // otherwise it would stay unsignalled with exit code 259.
        record->object->ended = true;
        record->object->exit_code = 0;
    } else {
        watch(record);
    }
    return record;
}

uint32_t ProcessTable::spawn(const SpawnRequest& request, std::shared_ptr<ProcessRecord>& out)
{
    // Only programs of this machine run: the path comes from a client.
    char resolved[PATH_MAX];
    // The closing slash keeps a sibling such as "drive_c2" from matching the prefix. The
    // comparison uses the resolved path, so with root /m a request for /m/drive_c/../x becomes
    // /m/x and gets error 5.
    std::string drive = server_.root() + "/drive_c/";
    if (!::realpath(request.host_image.c_str(), resolved))
        return 2;  // ERROR_FILE_NOT_FOUND
    if (std::string(resolved).compare(0, drive.size(), drive) != 0)
        return 5;  // ERROR_ACCESS_DENIED
    if (::access(resolved, X_OK) != 0)
        return errno == ENOENT ? 2 /* ERROR_FILE_NOT_FOUND */ : 5 /* ERROR_ACCESS_DENIED */;
    int image = ::open(resolved, O_RDONLY | O_CLOEXEC);
    // A failed execve would show only as exit code 127 of a process already reported as started,
    // so the format is tested first. A file that cannot be opened or is shorter than four bytes
    // also gives 193.
    char magic[4] = {};
    bool elf = image >= 0 && ::read(image, magic, 4) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    if (image >= 0)
        ::close(image);
    if (!elf)
        return 193;  // ERROR_BAD_EXE_FORMAT

    // Everything the child needs is prepared before fork: it may only exec.
    std::vector<std::string> env;
    // A VNX2_MACHINE entry in the request is dropped and the server's own root added, so the child
    // sees exactly one.
    for (const auto& e : request.environment)
        if (e.rfind("VNX2_MACHINE=", 0) != 0)
            env.push_back(e);
    env.push_back("VNX2_MACHINE=" + server_.root());
    // These pointers lead into the strings of `env`, which must not change from here until execve.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string image_path = resolved;
    char* argv[] = {image_path.data(), nullptr};
    std::string cwd = server_.root() + "/drive_c";
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int fds[3];
    // Missing descriptors fall back to /dev/null: with one entry in std_fds, the child gets it as
    // 0 and /dev/null as 1 and 2.
    for (int i = 0; i < 3; ++i)
        fds[i] = i < static_cast<int>(request.std_fds.size()) ? request.std_fds[static_cast<size_t>(i)] : null_fd;

    pid_t pid = ::fork();
    if (pid < 0) {
        if (null_fd >= 0)
            ::close(null_fd);
        return 8;  // ERROR_NOT_ENOUGH_MEMORY
    }
    if (pid == 0) {
        // A blocked signal mask and ignored signals survive execve. Both are reset so the program
        // does not inherit the mask of the forking thread or the server's ignored SIGPIPE.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // dup to high numbers first so that dup2 onto 0..2 cannot clobber a source.
        int high[3];
        // With sources {2, 1, 0}, a direct dup2 of 2 onto 0 would destroy the source meant for 2.
        // The copies at 10 and above keep all three intact.
        for (int i = 0; i < 3; ++i)
            high[i] = ::fcntl(fds[i], F_DUPFD, 10);
        for (int i = 0; i < 3; ++i)
            ::dup2(high[i], i);
        ::close_range(3, ~0u, 0);
        // By now the parent reports success, so a failure here or in execve appears only as the
        // process's exit code, 126 or 127.
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    if (null_fd >= 0)
        ::close(null_fd);

    auto record = std::make_shared<ProcessRecord>();
    record->pid = static_cast<uint32_t>(pid);
    record->host_image = request.host_image;
    record->start = request.start;
    record->administrator = request.administrator;
    record->spawned = true;
    // Suspension does not stop the program itself; it holds back the reply to its Hello until
    // resume() brings the count to 0.
    record->suspend_count = request.suspended ? 1 : 0;
    record->object = std::make_shared<EndableObject>(ObjectType::Process, record->pid);
    // Even a child that has already exited can be opened here, since its pid stays taken until it
    // is waited for.
    record->pidfd = open_pidfd(pid);
    records_[record->pid] = record;
    watch(record);
    out = record;
    return 0;
}

// A count of 0 is left alone, so an extra resume cannot wrap it round. The condition variable is
// shared by all records, hence notify_all and the test in each waiter.
void ProcessTable::resume(ProcessRecord& record)
{
    if (record.suspend_count > 0 && --record.suspend_count == 0)
        resume_cv_.notify_all();
}

// Returns on resume, on the end of the process or on server shutdown, so a caller cannot take the
// return as proof that the process was resumed.
void ProcessTable::wait_until_resumed(std::unique_lock<std::mutex>& lock, ProcessRecord& record)
{
    resume_cv_.wait(lock, [&] { return record.suspend_count == 0 || record.ended || server_.shutting_down(); });
}

std::vector<protocol::ProcessEntry> ProcessTable::list() const
{
    std::vector<protocol::ProcessEntry> out;
    for (const auto& [pid, r] : records_) {
        protocol::ProcessEntry e;
        e.pid = pid;
        e.parent_pid = r->start.parent_pid;
        e.image = r->start.image;
        if (e.image.empty())
            e.image = std::u16string(r->host_image.begin(), r->host_image.end());
        e.ended = r->ended;
        e.exit_code = r->object->exit_code;
        e.administrator = r->administrator;
        out.push_back(e);
    }
    return out;
}

// Stores the code before sending SIGKILL and leaves `ended` to finished(). With exit_code 5 the
// process ends with 5, where the signal alone would give 1.
void ProcessTable::terminate(ProcessRecord& record, uint32_t exit_code)
{
    if (record.ended)
        return;
    record.terminated = true;
    record.terminate_code = exit_code;
    if (record.pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, record.pidfd, SIGKILL, nullptr, 0);
}

// Joined processes are left running. `terminated` is not set, so a program killed here reports 1
// unless it had announced a code.
void ProcessTable::kill_all()
{
    for (auto& [pid, r] : records_)
        if (r->spawned && !r->ended && r->pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, r->pidfd, SIGKILL, nullptr, 0);
}

void ProcessTable::watch_loop()
{
    epoll_event events[16];
    for (;;) {
        int n = ::epoll_wait(epoll_fd_, events, 16, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < n; ++i) {
            uint32_t pid = static_cast<uint32_t>(events[i].data.u64);
            if (pid == 0)
                return;
            int status = 0;
            bool have_status = false;
            int pidfd = -1;
            {
                // This scope must close before finished() is called, because that takes the same
                // non-recursive mutex.
                std::lock_guard lock(server_.kernel().mutex());
                auto r = find(pid);
                if (!r || r->ended)
                    continue;
                pidfd = r->pidfd;
                ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, pidfd, nullptr);
                // Only a child can be waited for. Its pidfd is already readable, so waitid finds
                // it exited and removes the zombie.
                if (r->spawned) {
                    siginfo_t info{};
                    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) == 0) {
                        have_status = true;
                        // Packs the siginfo fields into the layout that the W* macros expect: exit
                        // code 3 becomes 0x300, death by signal 11 becomes 11.
                        status = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : info.si_status & 0x7f;
                    }
                }
            }
            finished(pid, status, have_status);
        }
    }
}

void ProcessTable::finished(uint32_t pid, int status, bool have_status)
{
    {
        std::lock_guard lock(server_.kernel().mutex());
        auto r = find(pid);
        if (!r || r->ended)
            return;
        uint32_t code = 0;
        // A code given to terminate() wins over one announced by the process, and both win over
        // the wait status. With none of these, as for a joined process that simply exits, the code
        // stays 0.
        if (r->terminated)
            code = r->terminate_code;
        else if (r->announced)
            code = r->announced_code;
        else if (have_status && WIFSIGNALED(status))
            code = exit_code_of_signal(WTERMSIG(status));
        else if (have_status && WIFEXITED(status))
            code = static_cast<uint32_t>(WEXITSTATUS(status));
        // Both flags and the exit code are set before signal_changed(), because the object's
        // signaled_for() reads `ended` and woken threads may ask for the code.
        r->ended = true;
        r->object->ended = true;
        r->object->exit_code = code;
        auto& kernel = server_.kernel();
        kernel.signal_changed(*r->object);
        kernel.end_threads(pid, code);
        kernel.process_gone(pid);
        if (r->pidfd >= 0)
            ::close(r->pidfd);
        // The -1 keeps terminate() and kill_all() from using a descriptor number that may already
        // belong to something else.
        r->pidfd = -1;
        // Wakes a Hello still waiting on this process, which may have died while suspended.
        resume_cv_.notify_all();
        // The record stays for handles to it; ended records are dropped once
        // the process object is referenced by nobody else.
        for (auto it = records_.begin(); it != records_.end();)
            it = (it->second->ended && it->second->object.use_count() == 1) ? records_.erase(it) : std::next(it);
    }
    // The lock is released by now, so code reached from here can take it.
    server_.process_exited(pid);
}

}  // namespace vnx2::server
