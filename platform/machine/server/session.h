// One client connection of the machine server: a thread of a process of
// the machine.
#pragma once

#include <cstdint>
#include <memory>

namespace vnx2::server {

class Server;
struct ProcessRecord;

struct Session {
    Server& server;
    int socket_fd = -1;
    uint32_t pid = 0;  // host process id of the client
    uint32_t tid = 0;  // host thread id of the client thread
    std::shared_ptr<ProcessRecord> process;

    // Whether the client's account may administer the machine (HKLM writes,
    // system folders, service manager all-access).
    bool administrator() const;
};

}  // namespace vnx2::server
