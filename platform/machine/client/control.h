// Starting and stopping a machine, for the vnx2 tool and the tests. The
// calling process talks to the machine named by VNX2_MACHINE.
#pragma once

#include <string>

namespace vnx2::machine {

// Whether a server holds the machine folder now.
bool machine_running(const std::string& root);

// Boots the machine (starts its server) unless it runs. On failure `error`
// says why, naming the file at fault.
bool start_machine(const std::string& root, std::string& error);

// Stops the machine's server and every program it started, and waits until
// it has gone. A machine that is not running is already stopped.
bool stop_machine(const std::string& root, std::string& error);

}  // namespace vnx2::machine
