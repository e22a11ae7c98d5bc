/*
 * Starts and stops a machine through the client connection, and judges by the server's file lock
 * whether it runs. Starting checks the configuration, selects the machine and makes one call,
 * whose connecting boots the server. Stopping sends a shutdown and then polls the lock until it is
 * free.
 */
#include "machine/client/control.h"

#include "machine/client/connection.h"
#include "machine/config/machine_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vnx2::machine {
namespace {

void sleep_ms(int ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Points this process at `root` for the calls that follow.
void use_machine(const std::string& root)
{
    // An open connection would still lead to the previous machine, so it is dropped on a change;
    // only the calling thread's is.
    if (machine_root() != root) {
        ::setenv("VNX2_MACHINE", root.c_str(), 1);
        disconnect_thread();
    }
}

}  // namespace

bool machine_running(const std::string& root)
{
    int fd = ::open(lock_path(root).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool start_machine(const std::string& root, std::string& error)
{
    MachineConfig config;
    if (!load_machine_config(root, config, error))
        return false;
    use_machine(root);
    protocol::ListProcesses::Args args;
    if (call<protocol::ListProcesses>(args).status != 0) {
        error = last_connect_error();
        if (error.empty())
            error = root + ": the machine server did not answer (see " + root + "/logs/server.log)";
        return false;
    }
    return true;
}

bool stop_machine(const std::string& root, std::string& error)
{
    if (!machine_running(root))
        return true;
    use_machine(root);
    protocol::Shutdown::Args args;
    // The reply is ignored: the released lock is what shows that the server has gone.
    call<protocol::Shutdown>(args);
    disconnect_thread();
    // 1000 checks 5 ms apart allow about five seconds.
    for (int i = 0; i < 1000; ++i) {
        if (!machine_running(root))
            return true;
        sleep_ms(5);
    }
    error = lock_path(root) + ": the machine server did not stop";
    return false;
}

}  // namespace vnx2::machine
