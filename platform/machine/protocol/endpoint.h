// A local endpoint of a service process other than the machine server (the
// spooler): a Unix socket in the machine folder, spoken in the same framing
// and codec. The client side keeps one connection per thread; the serving
// side runs a thread per connection and knows each peer's process id from
// the socket itself, not from anything the peer says.
#pragma once

#include "machine/protocol/codec.h"
#include "machine/protocol/transport.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

namespace vnx2::protocol {

class EndpointClient {
public:
    explicit EndpointClient(std::string socket_path) : path_(std::move(socket_path)) {}
    // An endpoint of another machine of the network, reached from this
    // machine's own address.
    EndpointClient(std::string local_address, std::string address, uint16_t port)
        : path_(address + ":" + std::to_string(port)), local_(std::move(local_address)),
          remote_(std::move(address)), port_(port) {}
    ~EndpointClient();
    EndpointClient(const EndpointClient&) = delete;
    EndpointClient& operator=(const EndpointClient&) = delete;

    // One request and its reply; false when the endpoint is not there or the
    // exchange broke (the next call connects again).
    bool exchange(uint32_t id, Writer& request, Message& reply);
    const std::string& path() const { return path_; }

private:
    bool connect();

    std::string path_;
    std::string local_, remote_;  // TCP endpoints only
    uint16_t port_ = 0;
    int fd_ = -1;
    pid_t owner_pid_ = 0;  // a forked child must not use its parent's stream
};

// The typed reply of an exchange; `unavailable` is its status when the
// reply never came or does not decode.
template <class R>
typename R::Reply decode_reply(bool delivered, Message& message, uint32_t unavailable)
{
    typename R::Reply reply{};
    if (!delivered) {
        reply.status = unavailable;
        return reply;
    }
    Reader reader(message.payload.data(), message.payload.size(), std::move(message.fds));
    reader(reply);
    if (reader.failed()) {
        reply = typename R::Reply{};
        reply.status = unavailable;
    }
    for (int fd : reader.unclaimed_fds())
        ::close(fd);
    return reply;
}

// Typed call of an endpoint.
template <class R>
typename R::Reply call_endpoint(EndpointClient& endpoint, const typename R::Args& args, uint32_t unavailable)
{
    Writer writer;
    writer(args);
    Message message;
    bool delivered = endpoint.exchange(static_cast<uint32_t>(R::id), writer, message);
    return decode_reply<R>(delivered, message, unavailable);
}

struct Peer {
    pid_t pid = 0;        // local peers
    std::string address;  // peers on another machine of the network
    int fd = -1;
};

// Decodes one request, runs it and fills the reply; false for a request it
// does not know or cannot decode, which ends that connection.
using EndpointDispatch = std::function<bool(const Peer& peer, uint32_t id, Reader& reader, Writer& writer)>;

class EndpointServer {
public:
    // Binds the socket (removing a stale one). False with `error` set.
    bool listen(const std::string& socket_path, std::string& error);
    // Listens for the other machines of the network instead.
    bool listen_network(const std::string& address, uint16_t port, std::string& error);
    // Serves until stop(); each connection on a thread of its own.
    void serve(EndpointDispatch dispatch, std::function<void(const Peer&)> on_disconnect = {});
    void stop();
    ~EndpointServer();

private:
    void serve_connection(int fd, const EndpointDispatch& dispatch, const std::function<void(const Peer&)>& on_disconnect);

    std::string path_;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
};

}  // namespace vnx2::protocol
