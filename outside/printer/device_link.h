// The link between a port and the virtual printer process on it: framed
// requests over devices/<port>/printer.sock. The spooler's local port
// monitor relays the port calls (StartDocPort ... EndDocPort, the port
// controls) and the vnx2 tool sends operator requests. Header only and
// free of the platform's headers, so that each side includes it as is.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vnx2::printer::link {

constexpr uint32_t kRequestMagic = 0x4C505856;  // "VXPL"
constexpr uint32_t kReplyMagic = 0x52505856;    // "VXPR"
// Largest payload either side takes; a bigger frame breaks the link.
constexpr uint32_t kMaxPayload = 16u << 20;

enum Op : uint16_t {
    OP_START_DOC = 1,  // code: job id
    OP_WRITE = 2,      // payload: the bytes; reply value: bytes taken
    OP_READ = 3,       // size: bytes wanted; reply payload: bytes read
    OP_END_DOC = 4,
    OP_CONTROL = 5,    // code: control id, size: out buffer size, payload: in data
    OP_OPERATOR = 6,   // payload: an operator command line; reply payload: its answer
    OP_STATUS = 7,     // reply payload: the status text
    OP_STOP = 8,       // the printer process ends after its reply
};

struct RequestHeader {
    uint32_t Magic;
    uint16_t Op;
    uint16_t Reserved;
    uint32_t Code;
    uint32_t Size;
    uint32_t Length;  // payload bytes after the header
};
static_assert(sizeof(RequestHeader) == 20);
static_assert(offsetof(RequestHeader, Code) == 8);
static_assert(offsetof(RequestHeader, Length) == 16);

struct ReplyHeader {
    uint32_t Magic;
    uint32_t Error;   // 0: the call succeeded, else its Win32 last error
    uint32_t Value;   // bytes written, read or returned
    uint32_t Length;  // payload bytes after the header
};
static_assert(sizeof(ReplyHeader) == 16);
static_assert(offsetof(ReplyHeader, Value) == 8);

// Host folder of a port's device: devices/<port name without ':'>.
inline std::string device_folder(const std::string& machine_root, std::string port)
{
    if (!port.empty() && port.back() == ':')
        port.pop_back();
    return machine_root + "/devices/" + port;
}

inline std::string socket_path(const std::string& device_folder) { return device_folder + "/printer.sock"; }

inline bool send_all(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool recv_all(int fd, void* data, size_t size)
{
    auto* p = static_cast<uint8_t*>(data);
    while (size) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Connects to a printer socket; -1 when nothing answers there.
inline int connect_printer(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Reply {
    uint32_t error = 0;
    uint32_t value = 0;
    std::vector<uint8_t> data;
};

// One request and its reply; false when the link broke.
inline bool call(int fd, uint16_t op, uint32_t code, uint32_t size, const void* payload, uint32_t length, Reply& reply)
{
    RequestHeader header{kRequestMagic, op, 0, code, size, length};
    if (!send_all(fd, &header, sizeof header) || (length && !send_all(fd, payload, length)))
        return false;
    ReplyHeader answer{};
    if (!recv_all(fd, &answer, sizeof answer) || answer.Magic != kReplyMagic || answer.Length > kMaxPayload)
        return false;
    reply.error = answer.Error;
    reply.value = answer.Value;
    reply.data.resize(answer.Length);
    return answer.Length == 0 || recv_all(fd, reply.data.data(), answer.Length);
}

inline bool call_text(int fd, uint16_t op, const std::string& text, Reply& reply)
{
    return call(fd, op, 0, 0, text.data(), static_cast<uint32_t>(text.size()), reply);
}

}  // namespace vnx2::printer::link
