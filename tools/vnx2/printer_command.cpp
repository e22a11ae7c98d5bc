// vnx2 printer: the virtual printer on a port of the machine. start and stop
// its process, show its state, and act as its operator (paper, faults,
// speed) over the printer's socket.
#include "commands.h"

#include "device_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vnx2::tool {

namespace {

namespace link = vnx2::printer::link;

// Takes "--NAME VALUE" out of `args`; `fallback` when absent.
std::string take_option(Args& args, const std::string& name, const std::string& fallback)
{
    // An option in last place without a value is not matched and stays in args, where the caller's
    // check for leftover arguments reports it.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            std::string value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return value;
        }
    }
    return fallback;
}

// One connection to the printer's socket, opened by the constructor and closed by the destructor.
// A failed connect shows as a negative descriptor, so connected() has to be tested before call().
class PrinterLink {
public:
    explicit PrinterLink(const std::string& socket) : fd_(link::connect_printer(socket)) {}
    ~PrinterLink()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    bool call(uint16_t op, const std::string& text, link::Reply& reply) { return link::call_text(fd_, op, text, reply); }

private:
    int fd_;
};

// Being able to connect is the whole test for a running printer. The temporary object closes its
// connection again before the function returns.
bool answers(const std::string& socket) { return PrinterLink(socket).connected(); }

std::string text_of(const link::Reply& reply) { return std::string(reply.data.begin(), reply.data.end()); }

// Starts the printer as a separate process and returns success only once its socket accepts a
// connection. A printer that is already there also counts as success, and its options are then not
// looked at.
int start_printer(const std::string& root, const std::string& port, const std::string& folder, Args& args)
{
    std::string socket = link::socket_path(folder);
    if (answers(socket)) {
        std::printf("printer on %s already running\n", port.c_str());
        return 0;
    }
    std::string type = take_option(args, "--type", "");
    std::string speed = take_option(args, "--speed", "");
    if (!args.empty())
        return fail("printer start: unexpected \"" + args[0] + "\"");
    std::string program = tool_folder() + "/VNX2PRN";
    std::string log = folder + "/printer.log";
    ::mkdir((root + "/devices").c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    // Built before fork(), so both sides have the finished list and the child only has to turn it
    // into pointers.
    std::vector<std::string> argv_text = {program, root, port};
    if (!type.empty())
        argv_text.insert(argv_text.end(), {"--type", type});
    if (!speed.empty())
        argv_text.insert(argv_text.end(), {"--speed", speed});
    pid_t child = ::fork();
    if (child < 0)
        return fail("printer start: cannot start " + program);
    if (child == 0) {
        // A daemon of its own: it outlives this command and any terminal.
        ::setsid();
        // Opened for appending, so earlier runs stay in the log and the newest message is at the
        // end, where the parent looks for it.
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0)
            ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        std::vector<char*> argv;
        for (auto& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Reached only when execv() fails. stderr already points to the log if that could be
        // opened, so the parent can find this line there and show it. _exit() then leaves without
        // flushing output buffers copied from the parent.
        std::fprintf(stderr, "cannot run %s\n", program.c_str());
        ::_exit(127);
    }
    // Up to 1000 rounds with a pause of 5 ms, so at least five seconds before giving up. The child
    // is not stopped when that time runs out.
    for (int i = 0; i < 1000; ++i) {
        if (answers(socket)) {
            std::printf("printer on %s started (process %d)\n", port.c_str(), static_cast<int>(child));
            return 0;
        }
        int status = 0;
        // WNOHANG returns 0 while the child still runs, so the loop goes on. The child's own id
        // means that it has ended, and waiting longer would be pointless.
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::ifstream in(log);
            std::string last, line;
            while (std::getline(in, line))
                last = line;
            // The last line of the log is added as the likely reason; an empty or unreadable log
            // adds nothing.
            return fail("printer start: the printer on " + port + " did not start" + (last.empty() ? "" : ": " + last));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fail("printer start: the printer on " + port + " does not answer on " + socket);
}

int stop_printer(const std::string& port, const std::string& folder)
{
    std::string socket = link::socket_path(folder);
    {
        // The inner block closes this connection before the polling below begins. A printer that
        // is not running counts as stopped, with exit code 0.
        PrinterLink printer(socket);
        link::Reply reply;
        if (!printer.connected()) {
            std::printf("printer on %s not running\n", port.c_str());
            return 0;
        }
        if (!printer.call(link::OP_STOP, "", reply))
            return fail("printer stop: the printer on " + port + " did not answer");
    }
    // An answer to OP_STOP does not yet mean that the process is gone, so this waits, for 1000
    // pauses of 5 ms at most, until the socket takes no more connections.
    for (int i = 0; i < 1000 && answers(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (answers(socket))
        return fail("printer stop: the printer on " + port + " is still running");
    std::printf("printer on %s stopped\n", port.c_str());
    return 0;
}

int show_status(const std::string& port, const std::string& folder)
{
    PrinterLink printer(link::socket_path(folder));
    link::Reply reply;
    if (printer.connected() && printer.call(link::OP_STATUS, "", reply)) {
        std::fputs(text_of(reply).c_str(), stdout);
        return 0;
    }
    // With no live answer, the state file in the device folder is shown instead, so the status can
    // still be read after the printer has stopped.
    std::ifstream in(folder + "/state");
    if (!in)
        return fail("printer status: no printer on " + port + " has run (" + folder + "/state)");
    std::stringstream text;
    text << in.rdbuf();
    std::fputs(text.str().c_str(), stdout);
    return 0;
}

// Tells three failures apart: nobody listening, no reply, and a reply with its error flag set,
// whose text is then the printer's own explanation.
int operate(const std::string& port, const std::string& folder, const std::string& line)
{
    PrinterLink printer(link::socket_path(folder));
    if (!printer.connected())
        return fail("printer: no printer runs on " + port + " (vnx2 printer start --port " + port + ")");
    link::Reply reply;
    if (!printer.call(link::OP_OPERATOR, line, reply))
        return fail("printer: the printer on " + port + " did not answer");
    if (reply.error)
        return fail("printer: " + text_of(reply));
    std::fputs(text_of(reply).c_str(), stdout);
    return 0;
}

}  // namespace

int printer_command(const Args& given)
{
    Args args = given;
    // Only the folder is needed here, not a joined machine, since these commands reach the printer
    // through its own socket.
    std::string root = machine_of(args);
    if (root.empty())
        return fail("printer: which machine? (--machine DIR or VNX2_MACHINE)");
    char absolute[PATH_MAX];
    // The root goes into the device folder's path and to the printer process, so one canonical
    // spelling lets later commands find the same printer. If it cannot be resolved, the text stays
    // as given.
    if (::realpath(root.c_str(), absolute))
        root = absolute;
    // Taken out before the verb is read, so "--port LPT2: status" and "status --port LPT2:" mean
    // the same.
    std::string port = take_option(args, "--port", "LPT1:");
    if (args.empty())
        return fail("printer: start, stop, status, paper, empty, fault, clear or speed?");
    std::string verb = args[0];
    args.erase(args.begin());
    std::string folder = link::device_folder(root, port);
    if (verb == "start")
        return start_printer(root, port, folder, args);
    if (!args.empty() && (verb == "stop" || verb == "status"))
        return fail("printer " + verb + ": unexpected \"" + args[0] + "\"");
    if (verb == "stop")
        return stop_printer(port, folder);
    if (verb == "status")
        return show_status(port, folder);
    // Limits on the number of arguments: paper needs exactly 2, fault and speed exactly 1, while
    // empty and clear take 0 or 1 because their minimum stays at 0.
    size_t wanted_min = 0, wanted_max = 0;
    if (verb == "paper")
        wanted_min = wanted_max = 2;
    else if (verb == "fault" || verb == "speed")
        wanted_min = wanted_max = 1;
    else if (verb == "empty" || verb == "clear")
        wanted_max = 1;
    else
        return fail("printer: unknown subcommand \"" + verb + "\"");
    if (args.size() < wanted_min || args.size() > wanted_max)
        return fail("printer " + verb + ": wrong arguments (vnx2 help)");
    std::string line = verb;
    // The printer gets the request as one line of text: the verb "paper" with "tray1" and "A4"
    // becomes "paper tray1 A4". The values themselves are judged at the other end.
    for (const auto& a : args)
        line += " " + a;
    return operate(port, folder, line);
}

}  // namespace vnx2::tool
