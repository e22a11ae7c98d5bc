// vnx2 machine create|start|stop|restart|status
#include "commands.h"

#include "machine/client/connection.h"
#include "machine/client/control.h"
#include "machine/config/machine_config.h"
#include "common/utf.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace vnx2::tool {
namespace {

// The folder need not exist yet, so create() can use this for a path it is about to make. The work
// is purely textual and leaves symbolic links alone: "a/../m1" run from /home/u becomes
// /home/u/m1. If the current directory cannot be read, the text comes back as it was given.
std::string absolute(const std::string& dir)
{
    std::error_code ec;
    auto path = fs::absolute(dir, ec);
    return ec ? dir : path.lexically_normal().string();
}

// The platform's own programs (the spooler, tools) go to system32.
int install_system_programs(const std::string& root)
{
    fs::path source = tool_folder() + "/system32";
    std::error_code ec;
    // A tool installed without a system32 folder beside it is a normal case: nothing is copied and
    // the count is 0, which create() does not treat as an error.
    if (!fs::is_directory(source, ec))
        return 0;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(source, ec)) {
        if (!entry.is_regular_file())
            continue;
        fs::copy_file(entry.path(), fs::path(root) / "drive_c/WINDOWS/system32" / entry.path().filename(),
                      fs::copy_options::overwrite_existing, ec);
        // The first failed copy ends the work with -1, the one result create() tests for. Files
        // copied before it stay in the machine.
        if (ec)
            return -1;
        ++count;
    }
    return count;
}

// The machine's own services: the print spooler starts with the machine.
bool register_system_services(const std::string& root, std::string& error)
{
    std::error_code ec;
    // The spooler is optional. Without its program in system32 there is nothing to register, and
    // that counts as success, so this must run after install_system_programs().
    if (!fs::exists(fs::path(root) / "drive_c/WINDOWS/system32/SPOOLSV.EXE", ec))
        return true;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        error = "the service control manager refused (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // SERVICE_AUTO_START only covers later starts of the machine. This one is already up when
    // create() gets here, hence the explicit StartServiceW below.
    SC_HANDLE spooler = CreateServiceW(manager, u"Spooler", u"Print Spooler", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                       u"%SystemRoot%\\system32\\spoolsv.exe", u"SpoolerGroup", nullptr, nullptr,
                                       nullptr, nullptr);
    bool ok = spooler && StartServiceW(spooler, 0, nullptr);
    // GetLastError() has to be read before the handles are closed, because another API call may
    // replace the value.
    if (!ok)
        error = "the print spooler did not start (error " + std::to_string(GetLastError()) + ")";
    if (spooler)
        CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
    return ok;
}

// Reads all options before touching the disk, so an unknown option or a missing value leaves
// nothing behind. After that the order matters: write the folder, read it back, copy the programs,
// start the machine, and only then register services, which needs both the copied spooler and a
// running service manager.
int create(Args args)
{
    if (args.empty())
        return fail("machine create: which folder?");
    std::string root = absolute(args[0]);
    machine::MachineConfig config;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Returns the option's value and moves i onto it, so the loop does not read it as an
        // option. With "m1 --name PC1 --no-admin", i goes from 1 to 2 here and the loop carries on
        // at 3. A missing value ends the process directly, since the lambda can only return a
        // string.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                fail("machine create: " + a + " needs a value");
                std::exit(1);
            }
            return args[++i];
        };
        if (a == "--name")
            config.computer_name = value();
        else if (a == "--address")
            config.address = value();
        else if (a == "--user")
            config.user_name = value();
        else if (a == "--no-admin")
            config.administrator = false;
        else if (a == "--time-scale")
            config.time_scale = std::atof(value().c_str());
        else if (a == "--network")
            config.network = absolute(value());
        else
            return fail("machine create: unknown option " + a);
    }
    std::string error;
    if (!machine::create_machine_folder(root, config, error))
        return fail(error);
    // Validate what was written, so a bad option is reported now.
    if (!machine::load_machine_config(root, config, error)) {
        // Only the configuration file is taken back; the rest of the new folder stays on disk.
        fs::remove(root + "/machine.ini");
        return fail(error);
    }
    if (install_system_programs(root) < 0)
        return fail(root + "/drive_c/WINDOWS/system32: cannot copy the system programs");
    if (!machine::start_machine(root, error))
        return fail(error);
    if (!register_system_services(root, error))
        return fail(root + ": " + error);
    std::printf("machine %s created in %s (address %s)\n", config.computer_name.c_str(), root.c_str(),
                config.address.c_str());
    return 0;
}

// Reports a stopped machine as a normal result with exit code 0. The test for running comes before
// start_machine(), so that asking for the status does not boot a stopped machine.
int status(const std::string& root)
{
    machine::MachineConfig config;
    std::string error;
    if (!machine::load_machine_config(root, config, error))
        return fail(error);
    if (!machine::machine_running(root)) {
        std::printf("%s: machine %s is stopped\n", root.c_str(), config.computer_name.c_str());
        return 0;
    }
    if (!machine::start_machine(root, error))
        return fail(error);
    // The request names no root, so it relies on the start_machine(root) call just above.
    auto reply = machine::call<protocol::ListProcesses>({});
    std::printf("%s: machine %s is running (address %s, user %s%s)\n", root.c_str(), config.computer_name.c_str(),
                config.address.c_str(), config.user_name.c_str(), config.administrator ? ", administrator" : "");
    std::printf("  %-8s %-8s %s\n", "PID", "PARENT", "PROGRAM");
    for (const auto& p : reply.processes) {
        if (p.ended)
            continue;
        std::printf("  %-8u %-8u %s\n", p.pid, p.parent_pid, to_utf8(p.image).c_str());
    }
    return 0;
}

}  // namespace

// Create is handled first because it alone takes options; the other verbs need exactly one folder.
// Status loads the configuration itself, while the rest share the load below and use it for the
// computer name in their messages.
int machine_command(const Args& all)
{
    Args args = all;
    if (args.empty())
        return fail("machine: create, start, stop, restart or status?");
    std::string verb = args[0];
    args.erase(args.begin());
    if (verb == "create")
        return create(args);
    if (args.size() != 1)
        return fail("machine " + verb + ": which folder?");
    std::string root = absolute(args[0]);
    std::string error;
    if (verb == "status")
        return status(root);
    machine::MachineConfig config;
    if (!machine::load_machine_config(root, config, error))
        return fail(error);
    if (verb == "start") {
        if (!machine::start_machine(root, error))
            return fail(error);
        std::printf("machine %s is running\n", config.computer_name.c_str());
        return 0;
    }
    if (verb == "stop") {
        if (!machine::stop_machine(root, error))
            return fail(error);
        std::printf("machine %s is stopped\n", config.computer_name.c_str());
        return 0;
    }
    if (verb == "restart") {
        // The || stops at the first failure: if the machine cannot be stopped, no start is tried,
        // and error holds the text of the step that failed.
        if (!machine::stop_machine(root, error) || !machine::start_machine(root, error))
            return fail(error);
        std::printf("machine %s restarted\n", config.computer_name.c_str());
        return 0;
    }
    return fail("machine: unknown action \"" + verb + "\"");
}

}  // namespace vnx2::tool
