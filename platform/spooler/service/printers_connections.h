// Printers shared between the machines of a network. The serving side
// takes calls from other machines' spoolers over the network endpoint; the
// connecting side routes a handle of "\\SERVER\printer" to the server, as
// Windows' network print provider does, so that the client library needs
// nothing of its own for connections.
#pragma once

#include "machine/protocol/endpoint.h"
#include "spooler/protocol/messages.h"
#include "spooler/service/spooler_service.h"

#include <mutex>
#include <optional>
#include <string>

namespace vnx2::spooler {

// ---- serving side

// The caller a greeting stands for: the named computer must be the
// network's machine at the peer's address; its account has no
// administrator rights here.
std::optional<Caller> network_caller(const std::string& peer_address, uint32_t connection,
                                     const protocol::Hello::Args& hello);
// Closes the spool files of the connection's unfinished documents.
void network_caller_ended(uint32_t connection);

// A remote caller's document is written through WriteData into the spool
// file the spooler keeps for it.
void keep_network_spool(uint32_t connection, uint32_t handle, int fd);
void drop_network_spool(uint32_t connection, uint32_t handle);

// ---- connecting side

// The drivers of the user's connections hear that their caches are
// refreshed (at the spooler's start, on a thread of its own).
void refresh_connection_caches();

// One printer handle held on another machine's spooler.
struct RemoteLink {
    std::mutex mutex;
    vnx2::protocol::EndpointClient endpoint;
    uint32_t handle = 0;
    std::u16string server;    // "\\NAME"
    // The document under way: the file the local client writes, and how
    // much of it has gone to the server.
    int spool_fd = -1;
    uint64_t sent = 0;

    RemoteLink(const std::string& local, const std::string& address)
        : endpoint(local, address, protocol::kNetworkPort) {}
    ~RemoteLink();
};

// "\\NAME\printer" where NAME is another computer.
bool names_other_computer(const std::u16string& name, std::u16string& server, std::u16string& printer);

DWORD open_connection(const Caller& caller, const std::u16string& server, const std::u16string& printer,
                      const protocol::OpenPrinter::Args& args, std::shared_ptr<RemoteLink>& out);

// The link of a caller's handle, if it names a connection.
std::shared_ptr<RemoteLink> link_of(const Caller& caller, uint32_t handle);

// A request on a connection's handle, carried out by the server.
#define REQUEST(name, args_seq, reply_seq) \
    protocol::name::Reply on_connection(const Caller& caller, RemoteLink& link, protocol::name::Args& args);
#include "spooler/protocol/spooler.def"
#undef REQUEST

}  // namespace vnx2::spooler
