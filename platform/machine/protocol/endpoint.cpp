/*
 * Carries requests and replies between processes over a Unix socket or TCP. The client connects on
 * first use and drops the connection after any failure, so a late reply cannot be taken for the
 * answer to a later request. The server gives each accepted connection its own thread, which reads
 * a request, passes it to the dispatch function, replies and repeats. One of the listen calls must
 * succeed before serve().
 */
#include "machine/protocol/endpoint.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vnx2::protocol {

EndpointClient::~EndpointClient()
{
    if (fd_ >= 0 && owner_pid_ == ::getpid())
        ::close(fd_);
}

bool EndpointClient::connect()
{
    // Port 0 stands for a Unix socket at path_.
    fd_ = port_ ? connect_tcp(local_, remote_, port_) : connect_socket(path_);
    owner_pid_ = ::getpid();
    return fd_ >= 0;
}

bool EndpointClient::exchange(uint32_t id, Writer& request, Message& reply)
{
    // After a fork this closes just the child's copy; the parent's connection stays open. The
    // child then connects for itself, so the two do not mix messages in one stream.
    if (fd_ >= 0 && owner_pid_ != ::getpid()) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0 && !connect())
        return false;
    if (!send_message(fd_, id, request.bytes(), request.fds()) || !receive_message(fd_, reply) ||
        reply.tag != (id | kReplyFlag)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool EndpointServer::listen(const std::string& socket_path, std::string& error)
{
    path_ = socket_path;
    listen_fd_ = listen_socket(socket_path, error);
    return listen_fd_ >= 0;
}

bool EndpointServer::listen_network(const std::string& address, uint16_t port, std::string& error)
{
    listen_fd_ = listen_tcp(address, port, error);
    return listen_fd_ >= 0;
}

void EndpointServer::serve(EndpointDispatch dispatch, std::function<void(const Peer&)> on_disconnect)
{
    while (!stopping_) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal or a client that gave up early is no reason to stop. Other errors end the
            // loop, including the one that stop() causes.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        // Copies both callbacks, because the thread may outlast serve() and its parameters.
        std::thread([this, fd, dispatch, on_disconnect] { serve_connection(fd, dispatch, on_disconnect); }).detach();
    }
}

void EndpointServer::serve_connection(int fd, const EndpointDispatch& dispatch,
                                      const std::function<void(const Peer&)>& on_disconnect)
{
    Peer peer;
    peer.fd = fd;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    peer.address = tcp_peer_address(fd);
    // The kernel supplies this pid. A TCP peer has an address instead, and its pid stays 0.
    if (peer.address.empty() && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        peer.pid = credentials.pid;
    Message message;
    while (!stopping_ && receive_message(fd, message)) {
        Reader reader(message.payload.data(), message.payload.size(), std::move(message.fds));
        Writer writer;
        bool known = dispatch(peer, message.tag, reader, writer);
        // Runs even when dispatch refused the request, or its descriptors would stay open.
        for (int unclaimed : reader.unclaimed_fds())
            ::close(unclaimed);
        if (!known)
            break;
        bool sent = send_message(fd, message.tag | kReplyFlag, writer.bytes(), writer.fds());
        // Sending gives the receiver its own duplicates, so these are closed whether or not it
        // worked. Dispatch must therefore put in a reply only descriptors it gives up.
        for (int passed : writer.fds())
            ::close(passed);
        if (!sent)
            break;
    }
    // Called before the close, while the number in peer.fd cannot yet belong to another
    // connection.
    if (on_disconnect)
        on_disconnect(peer);
    ::close(fd);
}

void EndpointServer::stop()
{
    // Set before the shutdown, which wakes a blocked accept4.
    stopping_ = true;
    if (listen_fd_ >= 0)
        ::shutdown(listen_fd_, SHUT_RDWR);
}

EndpointServer::~EndpointServer()
{
    stop();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    if (!path_.empty())
        remove_socket(path_);
}

}  // namespace vnx2::protocol
