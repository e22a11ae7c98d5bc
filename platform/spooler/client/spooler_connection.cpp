#include "spooler/client/spooler_connection.h"

#include "machine/client/connection.h"

#include <memory>

namespace vnx2::spooler {

std::string spooler_socket_path()
{
    const auto* machine = vnx2::machine::current_machine();
    return machine ? machine->root + "/spooler.sock" : std::string();
}

vnx2::protocol::EndpointClient& spooler_endpoint()
{
    thread_local std::unique_ptr<vnx2::protocol::EndpointClient> endpoint;
    std::string path = spooler_socket_path();
    // A process that moved to another machine (tests do) speaks to that one's spooler.
    if (!endpoint || endpoint->path() != path)
        endpoint = std::make_unique<vnx2::protocol::EndpointClient>(path);
    return *endpoint;
}

}  // namespace vnx2::spooler
