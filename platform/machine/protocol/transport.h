// Framing of messages on the machine server's stream socket: a header
// {payload size, tag, descriptor count} with the descriptors attached, then
// the payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::protocol {

constexpr uint32_t kReplyFlag = 0x80000000u;
constexpr uint32_t kMaxPayload = 64u << 20;
constexpr uint32_t kMaxFds = 16;

struct Message {
    uint32_t tag = 0;
    std::vector<uint8_t> payload;
    std::vector<int> fds;
};

// Both return false when the peer is gone or the stream is malformed.
bool send_message(int socket_fd, uint32_t tag, const std::vector<uint8_t>& payload, const std::vector<int>& fds);
bool receive_message(int socket_fd, Message& message);

// A socket address for a path that may be longer than sun_path allows:
// long paths are reached through /proc/self/fd of an open folder.
class SocketPath {
public:
    explicit SocketPath(const std::string& path);
    ~SocketPath();
    SocketPath(const SocketPath&) = delete;
    SocketPath& operator=(const SocketPath&) = delete;
    const std::string& usable() const { return usable_; }
    bool valid() const { return !usable_.empty(); }

private:
    int dir_fd_ = -1;
    std::string usable_;
};

// A listening stream socket at `path` (a stale socket file is replaced);
// -1 with `error` naming the path and the reason.
int listen_socket(const std::string& path, std::string& error);

// A connected stream socket, or -1 when nothing listens at `path`.
int connect_socket(const std::string& path);

// Between machines of a network: TCP on the machines' own loopback
// addresses. The connecting side binds its own address first, so that the
// serving side sees which machine calls.
int listen_tcp(const std::string& address, uint16_t port, std::string& error);
int connect_tcp(const std::string& local_address, const std::string& address, uint16_t port);
// The dotted address of a TCP peer, empty for other sockets.
std::string tcp_peer_address(int fd);

// Removes the socket file at `path`.
void remove_socket(const std::string& path);

}  // namespace vnx2::protocol
