// VNX2PRN: the virtual printer on one port of a machine.
//   VNX2PRN MACHINE-DIR PORT [--type N] [--speed PPM]
#include "printer_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Starts one virtual printer and serves its port until it is told to stop. main() reads the
// arguments, opens the printer and only then publishes it here, where a signal handler can reach
// it; run() gives the exit code.
vnx2::printer::PrinterProcess* running = nullptr;

void on_signal(int)
{
    if (running)
        running->stop();
}

int usage()
{
    std::fprintf(stderr, "usage: VNX2PRN MACHINE-DIR PORT [--type N] [--speed PPM]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    vnx2::printer::ProcessOptions options;
    options.machine_root = argv[1];
    options.port = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        // Both options take a value, so a lone last word, known or not, ends in the usage text.
        if (i + 1 >= argc)
            return usage();
        if (arg == "--type")
            options.port_type = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--speed")
            options.pages_per_minute = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else
            return usage();
    }
    vnx2::printer::PrinterProcess printer(options);
    std::string error;
    if (!printer.open(error)) {
        std::fprintf(stderr, "VNX2PRN: %s\n", error.c_str());
        return 1;
    }
    running = &printer;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A reply sent to a client that has hung up then fails with an error instead of killing the
    // printer.
    std::signal(SIGPIPE, SIG_IGN);
    return printer.run();
}
