// vnx2-machine-server ROOT: the server of one machine folder. Started on
// demand by the machine's first process; one per folder, guarded by a lock.
#include "machine/config/machine_config.h"
#include "machine/config/network.h"
#include "machine/server/server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The client that started the server waits for one line on this pipe.
int g_ready_fd = -1;

void tell_starter(const std::string& word)
{
    if (g_ready_fd < 0)
        return;
    std::string line = word + "\n";
    [[maybe_unused]] auto n = ::write(g_ready_fd, line.data(), line.size());
    ::close(g_ready_fd);
    g_ready_fd = -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vnx2-machine-server MACHINE-FOLDER [--ready-fd=N]\n");
        return 2;
    }
    if (argc == 3 && std::string(argv[2]).rfind("--ready-fd=", 0) == 0) {
        g_ready_fd = std::atoi(argv[2] + 11);
        ::fcntl(g_ready_fd, F_SETFD, FD_CLOEXEC);
    }
    char resolved[PATH_MAX];
    if (!::realpath(argv[1], resolved)) {
        std::string message = std::string(argv[1]) + ": machine folder not found";
        tell_starter(message);
        std::fprintf(stderr, "%s\n", message.c_str());
        return 2;
    }
    std::string root = resolved;
    auto log = [&](const std::string& line) {
        std::ofstream(root + "/logs/server.log", std::ios::app) << line << "\n";
        std::fprintf(stderr, "%s\n", line.c_str());
        tell_starter(line);
    };

    vnx2::machine::MachineConfig config;
    std::string error;
    if (!vnx2::machine::load_machine_config(root, config, error)) {
        log(error);
        return 2;
    }
    int lock = ::open(vnx2::machine::lock_path(root).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        log(vnx2::machine::lock_path(root) + ": cannot be opened");
        return 2;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Another server holds this machine; the client connects to that one.
        tell_starter("running");
        return 3;
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock, 0) != 0 || ::write(lock, pid.data(), pid.size()) < 0) {
        // The pid is for people only.
    }
    if (!vnx2::machine::register_computer(root, config, error)) {
        log(error);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    vnx2::server::Server server(root, config);
    int code = server.run([](const std::string& word) { tell_starter(word); });
    std::fflush(nullptr);
    // Session threads may still be blocked in waits; leave without unwinding them.
    ::_exit(code);
}
