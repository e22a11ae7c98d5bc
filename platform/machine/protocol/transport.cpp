/*
 * Frames messages over stream sockets and makes, connects and removes those sockets. A sender puts
 * a fixed header, the payload and any descriptors into one sendmsg and finishes a short send with
 * plain sends; the receiver takes what one recvmsg yields, checks the header, then reads the
 * remainder. Unix socket paths go through SocketPath, which has to stay alive until the bind,
 * connect or unlink that uses its string is done. Failures come back as false or -1, with
 * descriptors taken in by a failed receive closed first.
 */
#include "machine/protocol/transport.h"
#include "machine/protocol/messages.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vnx2::protocol {
namespace {

// Goes over the wire as raw memory, 12 bytes in host byte order, so both ends have to agree on
// this layout.
struct Header {
    uint32_t size;
    uint32_t tag;
    uint32_t fd_count;
};

bool write_all(int fd, const uint8_t* data, size_t size)
{
    // A size of zero returns true without a system call, which send_message relies on when the
    // payload is empty or already gone.
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE could end the
        // process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        // Zero means the peer closed before the requested bytes arrived, so a message cut short
        // counts as a failure.
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool send_message(int socket_fd, uint32_t tag, const std::vector<uint8_t>& payload, const std::vector<int>& fds)
{
    // Checked before anything is written, so a refused message leaves the stream usable. It also
    // keeps the descriptors within the control buffer below.
    if (payload.size() > kMaxPayload || fds.size() > kMaxFds)
        return false;
    Header header{static_cast<uint32_t>(payload.size()), tag, static_cast<uint32_t>(fds.size())};
    // Header and payload in one call: a request is one system call each way.
    iovec iov[2] = {{&header, sizeof header}, {const_cast<uint8_t*>(payload.data()), payload.size()}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = payload.empty() ? 1 : 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    if (!fds.empty()) {
        msg.msg_control = control;
        // CMSG_SPACE includes trailing padding and CMSG_LEN does not. With one descriptor on
        // 64-bit Linux the buffer length is 24 and cmsg_len is 20; the receiver derives its count
        // from the latter.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t n;
    do {
        n = ::sendmsg(socket_fd, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    // The stream may take only part of the message. With a payload of 100 the total is 112: if 50
    // went out, 38 payload bytes are done and 62 remain; if 5 went out, 7 header bytes go first,
    // then the whole payload. The descriptors went with the first bytes and are not sent again.
    auto sent = static_cast<size_t>(n);
    if (sent < sizeof header) {
        if (!write_all(socket_fd, reinterpret_cast<const uint8_t*>(&header) + sent, sizeof header - sent))
            return false;
        sent = sizeof header;
    }
    size_t payload_sent = sent - sizeof header;
    return write_all(socket_fd, payload.data() + payload_sent, payload.size() - payload_sent);
}

bool receive_message(int socket_fd, Message& message)
{
    // Requests and replies alternate on a connection, so nothing after this
    // message can be in the stream yet: read as much as comes at once.
    uint8_t first[8192];
    iovec iov{first, sizeof first};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive, leaving no
        // moment in which another thread's exec could inherit them.
        n = ::recvmsg(socket_fd, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    // Clearing closes nothing: descriptors still listed from an earlier message remain the
    // caller's to close.
    message.fds.clear();
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
        if (cmsg->cmsg_level == SOL_SOCKET && cmsg->cmsg_type == SCM_RIGHTS) {
            // The length covers the control header too. On 64-bit Linux 24 bytes less the 16 of
            // CMSG_LEN(0) leaves 8, or two descriptors.
            size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const auto* data = reinterpret_cast<const int*>(CMSG_DATA(cmsg));
            message.fds.insert(message.fds.end(), data, data + count);
        }
    }
    // Received descriptors are already open in this process, so each later failure has to close
    // them or they leak. On success they pass to the caller in message.fds.
    auto close_fds = [&] {
        for (int fd : message.fds)
            ::close(fd);
        message.fds.clear();
    };
    auto got = static_cast<size_t>(n);
    Header header{};
    if (got < sizeof header) {
        std::memcpy(&header, first, got);
        if (!read_all(socket_fd, reinterpret_cast<uint8_t*>(&header) + got, sizeof header - got)) {
            close_fds();
            return false;
        }
        got = sizeof header;
    } else {
        std::memcpy(&header, first, sizeof header);
    }
    size_t have = got - sizeof header;
    // Runs before the resize, so a bad size cannot cause a huge allocation. Surplus bytes are
    // refused as well: with 20 bytes read, 8 follow the header, and a stated size of 5 fails.
    if (header.size > kMaxPayload || header.fd_count != message.fds.size() || have > header.size) {
        close_fds();
        return false;
    }
    message.tag = header.tag;
    message.payload.resize(header.size);
    if (have)
        std::memcpy(message.payload.data(), first + sizeof header, have);
    if (!read_all(socket_fd, message.payload.data() + have, header.size - have)) {
        close_fds();
        return false;
    }
    return true;
}

SocketPath::SocketPath(const std::string& path)
{
    // The strict comparison leaves room for the terminating zero: with Linux's 108-byte sun_path,
    // paths of up to 107 characters are used directly.
    if (path.size() < sizeof(sockaddr_un{}.sun_path)) {
        usable_ = path;
        return;
    }
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0)
        return;
    // The descriptor stands for the folder, leaving only the last component to count: folder
    // descriptor 7 and "/server.sock" give "/proc/self/fd/7/server.sock". A last component that is
    // itself too long empties usable_, which makes valid() false.
    usable_ = "/proc/self/fd/" + std::to_string(dir_fd_) + path.substr(slash);
    if (usable_.size() >= sizeof(sockaddr_un{}.sun_path))
        usable_.clear();
}

// Closing the folder ends the life of a /proc/self/fd path, so usable() must not be kept beyond
// the object.
SocketPath::~SocketPath()
{
    if (dir_fd_ >= 0)
        ::close(dir_fd_);
}

int listen_socket(const std::string& path, std::string& error)
{
    SocketPath usable(path);
    if (!usable.valid()) {
        error = path + ": path too long for a socket";
        return -1;
    }
    ::unlink(usable.usable().c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, usable.usable().c_str(), sizeof addr.sun_path - 1);
    // The old file was unlinked first because bind fails on an existing path. The error text is
    // built before close, which could overwrite errno.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        error = path + ": cannot listen: " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

int connect_socket(const std::string& path)
{
    SocketPath usable(path);
    if (!usable.valid())
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, usable.usable().c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Takes dotted IPv4 text only; host names are not looked up. The port is stored in network byte
// order.
bool ip_address(const std::string& address, uint16_t port, sockaddr_in& out)
{
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return ::inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

}  // namespace

int listen_tcp(const std::string& address, uint16_t port, std::string& error)
{
    sockaddr_in addr;
    if (!ip_address(address, port, addr)) {
        error = address + ": not an address";
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a restarted listener bind while connections of the previous one linger in
    // TIME_WAIT.
    int yes = 1;
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        error = address + ":" + std::to_string(port) + ": cannot listen: " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

int connect_tcp(const std::string& local_address, const std::string& address, uint16_t port)
{
    sockaddr_in local, remote;
    // Local port 0 lets the kernel choose a free port while the address stays fixed.
    if (!ip_address(local_address, 0, local) || !ip_address(address, port, remote))
        return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // TCP_NODELAY sends small messages at once instead of holding them back for earlier data to be
    // acknowledged.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string tcp_peer_address(int fd)
{
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    // getpeername also succeeds on a connected Unix socket, so the family is checked before the
    // address is read as IPv4.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 || addr.sin_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

void remove_socket(const std::string& path)
{
    SocketPath usable(path);
    if (usable.valid())
        ::unlink(usable.usable().c_str());
}

const char* request_name(RequestId id)
{
    // The cases are generated from requests.def, so a request added there gets its name here
    // without an edit.
    switch (id) {
#define REQUEST(name, args, reply) \
    case RequestId::name:          \
        return #name;
#include "machine/protocol/requests.def"
#undef REQUEST
    default:
        return "unknown";
    }
}

}  // namespace vnx2::protocol
