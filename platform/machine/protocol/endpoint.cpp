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
    SocketPath usable(path_);
    if (!usable.valid())
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, usable.usable().c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    owner_pid_ = ::getpid();
    return true;
}

bool EndpointClient::exchange(uint32_t id, Writer& request, Message& reply)
{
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
    SocketPath usable(socket_path);
    if (!usable.valid()) {
        error = socket_path + ": path too long for a socket";
        return false;
    }
    ::unlink(usable.usable().c_str());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, usable.usable().c_str(), sizeof addr.sun_path - 1);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 128) != 0) {
        error = socket_path + ": cannot listen: " + std::strerror(errno);
        return false;
    }
    return true;
}

void EndpointServer::serve(EndpointDispatch dispatch, std::function<void(const Peer&)> on_disconnect)
{
    while (!stopping_) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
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
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        peer.pid = credentials.pid;
    Message message;
    while (!stopping_ && receive_message(fd, message)) {
        Reader reader(message.payload.data(), message.payload.size(), std::move(message.fds));
        Writer writer;
        bool known = dispatch(peer, message.tag, reader, writer);
        for (int unclaimed : reader.unclaimed_fds())
            ::close(unclaimed);
        if (!known)
            break;
        bool sent = send_message(fd, message.tag | kReplyFlag, writer.bytes(), writer.fds());
        for (int passed : writer.fds())
            ::close(passed);
        if (!sent)
            break;
    }
    if (on_disconnect)
        on_disconnect(peer);
    ::close(fd);
}

void EndpointServer::stop()
{
    stopping_ = true;
    if (listen_fd_ >= 0)
        ::shutdown(listen_fd_, SHUT_RDWR);
}

EndpointServer::~EndpointServer()
{
    stop();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    if (!path_.empty()) {
        SocketPath usable(path_);
        if (usable.valid())
            ::unlink(usable.usable().c_str());
    }
}

}  // namespace vnx2::protocol
