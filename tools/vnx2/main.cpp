// vnx2: the command line for people and tests: machines, their registry,
// and the programs on them.
#include "commands.h"

#include "machine/client/connection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

namespace vnx2::tool {

// Prints the message to stderr and gives back exit code 1, so a command can report and leave in
// one statement with "return fail(...)". Functions that return bool call it for the message and
// then return false.
int fail(const std::string& message)
{
    std::fprintf(stderr, "vnx2: %s\n", message.c_str());
    return 1;
}

// Takes the option and its value out of args, so the command's own parser does not meet them. From
// "--machine m1 export" it returns "m1" and leaves "export". The option wins over the environment
// variable, and an empty result means that neither was given.
std::string machine_of(Args& args)
{
    // The bound i + 1 keeps args[i + 1] in range. An option in last place, with no value after it,
    // is therefore not matched and stays in args.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--machine" || args[i] == "-m") {
            std::string dir = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return dir;
        }
    }
    const char* env = std::getenv("VNX2_MACHINE");
    return env ? env : "";
}

// For commands that need a live connection to the machine. It has already printed the reason when
// it returns false, so the caller only has to return 1. The chosen folder is put into the
// environment before the connection is asked for, and child processes inherit it too.
bool join_machine(Args& args, const std::string& command)
{
    std::string root = machine_of(args);
    if (root.empty()) {
        fail(command + ": which machine? (--machine DIR or VNX2_MACHINE)");
        return false;
    }
    ::setenv("VNX2_MACHINE", root.c_str(), 1);
    if (!machine::current_machine()) {
        fail(machine::last_connect_error());
        return false;
    }
    return true;
}

// Finds the folder through the running program's own link in /proc, so it depends neither on the
// current directory nor on how the command was typed. For /opt/vnx2/bin/vnx2 it gives
// /opt/vnx2/bin, without a closing slash; callers add "/" and a name.
std::string tool_folder()
{
    char exe[4096];
    // readlink() writes no terminating zero, so the string below is built from the returned
    // length. A failure gives -1, which becomes an empty path and then ".".
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace vnx2::tool

namespace {

void usage()
{
    std::puts(
        "usage: vnx2 COMMAND ...\n"
        "\n"
        "  machine create DIR [--name NAME] [--address 127.0.0.N] [--user USER]\n"
        "                     [--no-admin] [--time-scale N] [--network NETDIR]\n"
        "                                   lay out a new machine folder\n"
        "  machine start|stop|restart DIR   boot, stop or restart a machine\n"
        "  machine status DIR               is it running, and its processes\n"
        "  reg export [KEY] [FILE]          the registry (or KEY) as a .reg file\n"
        "  reg import FILE                  merge a .reg file into the registry\n"
        "  run PROGRAM [ARGS...]            start a program of the machine, wait for it\n"
        "  put HOST-FILE C:\\PATH             copy a file onto the machine\n"
        "  install [--printer NAME] [--port PORT]\n"
        "                                   add the package's printer driver and a printer\n"
        "  printers                         the printers of the machine's spooler\n"
        "  jobs                             the jobs queued on them\n"
        "  print [SETTINGS] FILE...         print text, BMP and metafile documents (print --help)\n"
        "  render FILE --out PNG [--dpi N]  draw a document's page into a PNG (render --help)\n"
        "  decode-job FILE --out DIR        check a printer job stream, its sheets as PNGs\n"
        "  printer start [--type N] [--speed PPM] | stop | status [--port PORT]\n"
        "                                   the virtual printer on a port (LPT1: unless --port)\n"
        "  printer paper SOURCE SIZE | empty [SOURCE] | fault NAME | clear [NAME] | speed PPM\n"
        "                                   its paper, faults (paper-out, jam, cover-open, no-cartridge,\n"
        "                                   service, busy, mismatch, power-off, cable; fault clear) and speed\n"
        "  engine [--printer NAME] status | cancel | pause | resume | continue | cleaning\n"
        "                                   the printer's engine: its status, or a request for its job\n"
        "  ui list | click W | type W TEXT | key W KEY | select W ITEM | wait W [SECONDS]\n"
        "                                   the machine's windows, worked as a person would (ui --help)\n"
        "  screenshot W FILE.png            a window's picture\n"
        "\n"
        "reg, run, put, install, printers, jobs, print, printer, engine, ui and screenshot act on the machine of --machine DIR (or -m DIR), else of\n"
        "the VNX2_MACHINE environment variable.");
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace vnx2::tool;
    Args args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        usage();
        // Help that was asked for is a success; a bare "vnx2" prints the same text but exits with
        // 2, apart from the 1 that fail() gives.
        return args.empty() ? 2 : 0;
    }
    std::string command = args[0];
    // Handlers get only what follows the command name, so args[0] is their first own argument.
    args.erase(args.begin());
    // The handlers share one signature and take their arguments as const, so those that remove
    // options work on a copy. A new command needs an entry here and a line in usage().
    static const std::map<std::string, int (*)(const Args&)> commands = {
        {"machine", machine_command},
        {"reg", reg_command},
        {"run", run_command},
        {"put", put_command},
        {"printers", printers_command},
        {"jobs", jobs_command},
        {"print", print_command},
        {"install", install_command},
        {"render", render_command},
        {"decode-job", decode_job_command},
        {"printer", printer_command},
        {"engine", engine_command},
        {"ui", ui_command},
        {"screenshot", screenshot_command},
    };
    auto it = commands.find(command);
    if (it == commands.end()) {
        usage();
        return fail("unknown command \"" + command + "\"");
    }
    return it->second(args);
}
