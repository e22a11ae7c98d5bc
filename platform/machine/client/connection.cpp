/*
 * Carries requests from each thread to the machine server over a socket of its own, and starts the
 * server when none answers. A call takes the thread's Connection, which connects on first use,
 * introduces the process with a hello and then trades one request for one reply. A failed exchange
 * closes the socket, and the next call connects anew. What the hello returns, and the last
 * connection error, are shared by the whole process under one mutex.
 */
#include "machine/client/connection.h"

#include "machine/config/machine_config.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

namespace vnx2::machine {
namespace {

// The mutex guards every other field. Callers get plain pointers to info and start, which stay
// valid because the object is not destroyed, but a hello from another machine replaces what they
// point at.
struct ProcessState {
    std::mutex mutex;
    bool have_info = false;
    MachineInfo info;
    ProcessStart start;
    std::string error;
};

ProcessState& state()
{
    static auto* s = new ProcessState;  // used during exit, never destroyed
    return *s;
}

std::string server_program()
{
    if (const char* env = std::getenv("VNX2_SERVER"); env && *env)
        return env;
    Dl_info info{};
    // Asks which loaded file contains this very function, so the server is looked for in the same
    // folder as the client library.
    if (dladdr(reinterpret_cast<void*>(&server_program), &info) && info.dli_fname) {
        std::string lib = info.dli_fname;
        auto slash = lib.rfind('/');
        if (slash != std::string::npos)
            return lib.substr(0, slash) + "/vnx2-machine-server";
    }
    return "vnx2-machine-server";
}

void sleep_ms(int ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep stores the time left in ts when a signal interrupts it, so the loop finishes the
    // wait instead of starting it over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int try_connect(const std::string& root) { return protocol::connect_socket(socket_path(root)); }

// Starts the machine's server as a daemon of its own session and waits for
// its first word on a pipe: "ok" once it listens, "running" when another
// server already holds the machine, or what went wrong.
bool start_server(const std::string& root, std::string& error)
{
    // Worked out before fork: in a process with several threads the child should do as little as
    // possible, since another thread may have held the allocator's lock.
    std::string program = server_program();
    int ready[2];
    // Close-on-exec keeps the write end out of programs that other threads start meanwhile; a
    // stray copy would delay the end of file awaited below.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error = "cannot start the machine server: no pipe";
        return false;
    }
    pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        error = "cannot start the machine server: fork failed";
        return false;
    }
    if (child == 0) {
        ::setsid();
        // The second fork lets the middle process exit at once. The daemon is then no child of
        // this process to be reaped, and as it does not lead its session it cannot acquire a
        // controlling terminal by opening one.
        if (::fork() != 0)
            ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::dup2(ready[1], 3);  // without close-on-exec
        // The daemon keeps nothing else of its starter: a pipe end held open
        // here would keep the starter's reader waiting.
        ::close_range(4, ~0u, 0);
        ::execl(program.c_str(), program.c_str(), root.c_str(), "--ready-fd=3", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    int status = 0;
    // Reaps only the short-lived middle process; the wait for the server itself is the read below.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string said;
    char buffer[512];
    for (;;) {
        // Reads until every write end is closed, so the server has to close its descriptor 3 after
        // reporting. If execl fails, the pipe closes with nothing said and the generic message is
        // used.
        ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        said.append(buffer, static_cast<size_t>(n));
    }
    ::close(ready[0]);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    if (said == "ok" || said == "running")
        return true;
    error = said.empty() ? program + ": the machine server could not be started" : said;
    return false;
}

// Why nothing answers on the socket: a lock held by a process that does not
// serve, or a server that died while starting.
std::string no_answer_message(const std::string& root)
{
    std::ifstream lock(lock_path(root));
    std::string pid;
    std::getline(lock, pid);
    int fd = ::open(lock_path(root).c_str(), O_RDWR | O_CLOEXEC);
    // Probes the lock without waiting. If this call obtains it, closing the descriptor gives it
    // back.
    bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0)
        ::close(fd);
    if (held)
        return lock_path(root) + ": the machine is locked by another server" + (pid.empty() ? "" : " (process " + pid + ")") +
               ", which does not answer on server.sock";
    return socket_path(root) + ": the machine server did not start (see " + root + "/logs/server.log)";
}

class Connection {
public:
    ~Connection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool ensure_connected()
    {
        if (fd_ >= 0)
            return true;
        std::string root = machine_root();
        if (root.empty()) {
            set_error("this process has no machine: VNX2_MACHINE is not set");
            return false;
        }
        fd_ = try_connect(root);
        if (fd_ < 0) {
            // Read only to report a broken or absent configuration before a server is launched;
            // the values are not used here.
            MachineConfig config;
            std::string error;
            if (!load_machine_config(root, config, error)) {
                set_error(error);
                return false;
            }
            if (!start_server(root, error)) {
                set_error(error);
                return false;
            }
            // Listening already when it said so; a server that won a race
            // may still be binding.
            for (int i = 0; i < 500 && fd_ < 0; ++i) {
                // Up to 500 tries with 2 ms between them, so about a second before giving up.
                fd_ = try_connect(root);
                if (fd_ < 0)
                    sleep_ms(2);
            }
            if (fd_ < 0) {
                set_error(no_answer_message(root));
                return false;
            }
        }
        return hello();
    }

    bool exchange(protocol::RequestId id, const protocol::Writer& request, protocol::Message& reply)
    {
        if (!ensure_connected())
            return false;
        auto& writer = const_cast<protocol::Writer&>(request);
        // A reply must carry the request's id with the reply flag. On a mismatch the stream can no
        // longer be matched to requests, so the socket is closed. The request is not sent again,
        // as the server may already have acted on it.
        if (!protocol::send_message(fd_, static_cast<uint32_t>(id), writer.bytes(), writer.fds()) ||
            !protocol::receive_message(fd_, reply) ||
            reply.tag != (static_cast<uint32_t>(id) | protocol::kReplyFlag)) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        return true;
    }

    // Drops the descriptor without closing the stream the parent still uses.
    void abandon()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    bool hello()
    {
        protocol::Hello::Args args;
        args.pid = static_cast<uint32_t>(::getpid());
        args.tid = static_cast<uint32_t>(::syscall(SYS_gettid));
        char exe[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        // readlink adds no terminator, so the returned count sets the length; on failure
        // host_image stays empty.
        if (n > 0)
            args.host_image.assign(exe, static_cast<size_t>(n));
        protocol::Writer writer;
        writer(args);
        protocol::Message message;
        if (!protocol::send_message(fd_, static_cast<uint32_t>(protocol::RequestId::Hello), writer.bytes(), {}) ||
            !protocol::receive_message(fd_, message)) {
            ::close(fd_);
            fd_ = -1;
            set_error("the machine server closed the connection");
            return false;
        }
        protocol::Reader reader(message.payload.data(), message.payload.size(), std::move(message.fds));
        protocol::Hello::Reply reply;
        reader(reply);
        if (reader.failed() || reply.status != 0) {
            ::close(fd_);
            fd_ = -1;
            set_error("the machine server refused this process");
            return false;
        }
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // A process that moves to another machine (tests do) takes its settings.
        if (!s.have_info || s.info.root != reply.machine.root || s.info.boot_filetime != reply.machine.boot_filetime) {
            s.info = reply.machine;
            s.start = reply.start;
            s.have_info = true;
        }
        return true;
    }

    static void set_error(const std::string& error)
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.error = error;
    }

    int fd_ = -1;
};

thread_local std::unique_ptr<Connection> t_connection;

// After fork() the child is a new process of the machine: it must not speak
// on its parent's connection, and introduces itself anew.
void forget_connection_in_child()
{
    // Runs in the thread that called fork, the only one the child has, so its own thread-local
    // connection is the one to drop.
    if (t_connection)
        t_connection->abandon();
}

Connection& thread_connection()
{
    static std::once_flag once;
    // Registered once per process, since fork handlers cannot be removed and would pile up.
    std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, forget_connection_in_child); });
    if (!t_connection)
        t_connection = std::make_unique<Connection>();
    return *t_connection;
}

}  // namespace

std::string machine_root()
{
    const char* env = std::getenv("VNX2_MACHINE");
    if (!env || !*env)
        return {};
    char resolved[PATH_MAX];
    // Resolving links and relative parts lets different spellings of one folder compare equal; a
    // path that cannot be resolved is returned as given.
    if (::realpath(env, resolved))
        return resolved;
    return env;
}

bool raw_call(protocol::RequestId id, const protocol::Writer& request, protocol::Message& reply)
{
    return thread_connection().exchange(id, request, reply);
}

const MachineInfo* current_machine()
{
    auto& s = state();
    {
        // The lock must be released before connecting, because hello() and set_error() take the
        // same non-recursive mutex.
        std::lock_guard lock(s.mutex);
        if (s.have_info)
            return &s.info;
    }
    if (!thread_connection().ensure_connected())
        return nullptr;
    std::lock_guard lock(s.mutex);
    return s.have_info ? &s.info : nullptr;
}

const ProcessStart* process_start()
{
    // Goes through current_machine() first, as start is filled by the same hello.
    return current_machine() ? &state().start : nullptr;
}

std::string last_connect_error()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // A later successful connection does not clear this text, so it has meaning only right after a
    // failure.
    return s.error;
}

void disconnect_thread() { t_connection.reset(); }

}  // namespace vnx2::machine
