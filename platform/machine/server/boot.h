// Work the server does when the machine boots, by subsystem.
#pragma once

#include <string>

namespace vnx2::registry {
class RegistryStore;
}

namespace vnx2::server {

class Server;

// Opens <machine>/registry.db, creating the standard keys of a new machine.
// On failure `error` names the file and the problem.
bool boot_registry(Server& server, std::string& error);

// The registry of the machine, for other subsystems' work inside the server.
registry::RegistryStore& registry_store(Server& server);

// Carries out the file operations that were delayed until restart
// (PendingFileRenameOperations), then clears the value.
void boot_files(Server& server);

// Removes the services marked for delete, then starts the auto-start
// services (once the server listens); programs that are missing are logged
// to logs/services.log and skipped.
void boot_services(Server& server);

}  // namespace vnx2::server
