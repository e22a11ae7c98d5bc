// The machines of one network find each other through the network folder:
// <network>/computers/<NAME> names each machine's address and folder. A
// machine enters it when its server starts.
#pragma once

#include "machine/config/machine_config.h"

#include <optional>
#include <string>

namespace vnx2::machine {

struct NetworkComputer {
    std::string name;     // upper case, as machine.ini has it
    std::string address;  // its own loopback address
    std::string root;     // its machine folder
};

// Enters the machine into its network (nothing when it has none).
bool register_computer(const std::string& root, const MachineConfig& config, std::string& error);

// By computer name (any case), or by address.
std::optional<NetworkComputer> find_computer(const std::string& network, const std::string& name);
std::optional<NetworkComputer> computer_at(const std::string& network, const std::string& address);

}  // namespace vnx2::machine
