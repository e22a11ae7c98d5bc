// The subcommands of the vnx2 tool. Each returns the process exit code and
// prints a clear message on failure.
#pragma once

#include <string>
#include <vector>

namespace vnx2::tool {

using Args = std::vector<std::string>;

int machine_command(const Args& args);
int reg_command(const Args& args);
int run_command(const Args& args);
int put_command(const Args& args);
int printers_command(const Args& args);
int jobs_command(const Args& args);
int print_command(const Args& args);
int install_command(const Args& args);
int render_command(const Args& args);
int decode_job_command(const Args& args);
int printer_command(const Args& args);
int engine_command(const Args& args);
int ui_command(const Args& args);
int screenshot_command(const Args& args);

// The machine folder of a command: --machine DIR / -m DIR, else VNX2_MACHINE.
// Removes the option from `args`. Empty with a message when neither is given.
std::string machine_of(Args& args);

// Points this process at the machine of a command (machine_of) and joins
// it; false after printing why when there is none or it cannot be reached.
bool join_machine(Args& args, const std::string& command);

// Prints "vnx2: message" to stderr and returns 1.
int fail(const std::string& message);

// Folder of the vnx2 tool (the build's bin folder).
std::string tool_folder();

}  // namespace vnx2::tool
