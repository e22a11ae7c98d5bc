// "Local Port": the spooler's own port monitor. Its ports are LPT1:, LPT2:,
// USB001, FILE: and NUL:; each is connected to a device. A port whose
// device folder <machine>/devices/<port without ':'> has a virtual printer
// running (its printer.sock answers) relays the port calls and the port
// controls to it; otherwise the device is a capture device that keeps
// every job's bytes in capture/job-<id>.bin there. FILE: writes the job to
// the document's output file when it names one.
#include "spooler/service/jobs_monitors.h"

#include "common/case_fold.h"
#include "common/utf.h"
#include "machine/client/connection.h"

#include "device_link.h"

#include <winspool.h>
#include <winsplp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace vnx2::spooler {

namespace {

const char16_t* const kPorts[] = {u"LPT1:", u"LPT2:", u"USB001", u"FILE:", u"NUL:"};

struct LocalPort {
    std::u16string name;
    HANDLE file = INVALID_HANDLE_VALUE;  // FILE: with an output file
    int capture = -1;
    std::string capture_path;
    bool discard = false;
    // The virtual printer's link: the socket, and whether a document runs on it.
    int link = -1;
    bool printing = false;
    std::mutex link_mutex;
};

namespace link = vnx2::printer::link;

LocalPort* port_of(HANDLE h) { return static_cast<LocalPort*>(h); }

bool is_local_port(const std::u16string& name)
{
    for (const char16_t* port : kPorts)
        if (vnx2::names_equal(port, name))
            return true;
    return false;
}

std::string device_folder(const std::u16string& port)
{
    const auto* machine = vnx2::machine::current_machine();
    std::u16string device = port;
    if (!device.empty() && device.back() == u':')
        device.pop_back();
    return (machine ? machine->root : std::string(".")) + "/devices/" + vnx2::to_utf8(device);
}

// Connects the port to its device's printer when one runs; false when none.
bool connect_link(LocalPort* port)
{
    if (port->link >= 0)
        return true;
    port->link = link::connect_printer(link::socket_path(device_folder(port->name)));
    return port->link >= 0;
}

void drop_link(LocalPort* port)
{
    if (port->link >= 0)
        ::close(port->link);
    port->link = -1;
    port->printing = false;
}

// One call to the printer. A link left from an earlier printer process is
// tried again once on a new connection when `retry` allows it (calls that
// carry no job bytes). False with the link dropped when nothing answers.
bool relay(LocalPort* port, uint16_t op, uint32_t code, uint32_t size, const void* data, uint32_t length,
           link::Reply& reply, bool retry)
{
    bool fresh = port->link < 0;
    if (!connect_link(port))
        return false;
    if (link::call(port->link, op, code, size, data, length, reply))
        return true;
    drop_link(port);
    if (!retry || fresh || !connect_link(port))
        return false;
    if (link::call(port->link, op, code, size, data, length, reply))
        return true;
    drop_link(port);
    return false;
}

void make_host_folders(const std::string& path)
{
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        ::mkdir(path.substr(0, at).c_str(), 0755);
        if (at == std::string::npos)
            break;
    }
}

BOOL WINAPI enum_ports(HANDLE, LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned)
{
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    constexpr size_t count = sizeof kPorts / sizeof kPorts[0];
    size_t total = count * sizeof(LPWSTR);
    for (const char16_t* port : kPorts)
        total += (std::char_traits<char16_t>::length(port) + 1) * 2;
    if (needed)
        *needed = static_cast<DWORD>(total);
    if (!buffer || size < total) {
        if (returned)
            *returned = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // PORT_INFO_1: one name pointer each, the names after them.
    auto* names = reinterpret_cast<LPWSTR*>(buffer);
    auto* text = reinterpret_cast<char16_t*>(buffer + count * sizeof(LPWSTR));
    for (size_t i = 0; i < count; ++i) {
        size_t n = std::char_traits<char16_t>::length(kPorts[i]) + 1;
        std::memcpy(text, kPorts[i], n * 2);
        names[i] = text;
        text += n;
    }
    if (returned)
        *returned = static_cast<DWORD>(count);
    return TRUE;
}

BOOL WINAPI open_port(HANDLE, LPWSTR name, PHANDLE handle)
{
    if (!name || !handle || !is_local_port(name)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    auto* port = new LocalPort;
    port->name = name;
    port->discard = vnx2::names_equal(port->name, u"NUL:");
    *handle = port;
    return TRUE;
}

BOOL WINAPI start_doc_port(HANDLE h, LPWSTR, DWORD job, DWORD level, LPBYTE info)
{
    LocalPort* port = port_of(h);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (port->discard)
        return TRUE;
    LPWSTR output = nullptr;
    if (info && (level == 1 || level == 2))
        output = reinterpret_cast<DOC_INFO_1W*>(info)->pOutputFile;
    if (vnx2::names_equal(port->name, u"FILE:") && output && *output) {
        port->file = CreateFileW(output, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        return port->file != INVALID_HANDLE_VALUE;
    }
    {
        std::lock_guard lock(port->link_mutex);
        link::Reply reply;
        if (relay(port, link::OP_START_DOC, job, 0, nullptr, 0, reply, true)) {
            if (reply.error) {
                SetLastError(reply.error);
                return FALSE;
            }
            port->printing = true;
            return TRUE;
        }
    }
    std::string folder = device_folder(port->name) + "/capture";
    make_host_folders(folder);
    port->capture_path = folder + "/job-" + std::to_string(job) + ".bin";
    // Written beside and renamed at the end: a job sent again replaces it whole.
    port->capture = ::open((port->capture_path + ".part").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (port->capture < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI write_port(HANDLE h, LPBYTE data, DWORD size, LPDWORD written)
{
    LocalPort* port = port_of(h);
    if (!port || !written) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *written = 0;
    if (port->discard) {
        *written = size;
        return TRUE;
    }
    if (port->file != INVALID_HANDLE_VALUE)
        return WriteFile(port->file, data, size, written, nullptr);
    {
        std::lock_guard lock(port->link_mutex);
        if (port->printing) {
            link::Reply reply;
            if (!relay(port, link::OP_WRITE, 0, 0, data, size, reply, false)) {
                SetLastError(ERROR_GEN_FAILURE);
                return FALSE;
            }
            *written = reply.value;
            if (reply.error) {
                SetLastError(reply.error);
                return FALSE;
            }
            return TRUE;
        }
    }
    if (port->capture < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(port->capture, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        done += static_cast<size_t>(n);
    }
    *written = size;
    return TRUE;
}

BOOL WINAPI read_port(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD read)
{
    LocalPort* port = port_of(h);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(port->link_mutex);
        if (port->link >= 0) {
            if (read)
                *read = 0;
            if (!read || (!buffer && size)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            link::Reply reply;
            if (!relay(port, link::OP_READ, 0, size, nullptr, 0, reply, false)) {
                SetLastError(ERROR_GEN_FAILURE);
                return FALSE;
            }
            if (reply.error) {
                SetLastError(reply.error);
                return FALSE;
            }
            DWORD n = static_cast<DWORD>(std::min<size_t>(reply.data.size(), size));
            if (n)
                std::memcpy(buffer, reply.data.data(), n);
            *read = n;
            return TRUE;
        }
    }
    // A capture device has nothing to say back.
    if (read)
        *read = 0;
    return TRUE;
}

BOOL WINAPI end_doc_port(HANDLE h)
{
    LocalPort* port = port_of(h);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (port->file != INVALID_HANDLE_VALUE) {
        CloseHandle(port->file);
        port->file = INVALID_HANDLE_VALUE;
    }
    {
        std::lock_guard lock(port->link_mutex);
        if (port->printing) {
            port->printing = false;
            link::Reply reply;
            if (!relay(port, link::OP_END_DOC, 0, 0, nullptr, 0, reply, false)) {
                SetLastError(ERROR_GEN_FAILURE);
                return FALSE;
            }
            if (reply.error) {
                SetLastError(reply.error);
                return FALSE;
            }
        }
    }
    if (port->capture >= 0) {
        ::fsync(port->capture);
        ::close(port->capture);
        port->capture = -1;
        ::rename((port->capture_path + ".part").c_str(), port->capture_path.c_str());
    }
    return TRUE;
}

BOOL WINAPI close_port(HANDLE h)
{
    LocalPort* port = port_of(h);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    end_doc_port(h);
    drop_link(port);
    delete port;
    return TRUE;
}

// Port controls (control id not 0) go to the port's printer: port type,
// reset, device ID, band data and channel, mode block, adapter channel.
// Value names (control id 0) and ports without a printer: not supported.
BOOL WINAPI get_printer_data_from_port(HANDLE h, DWORD control, LPWSTR, LPWSTR in, DWORD in_size, LPWSTR out,
                                       DWORD out_size, LPDWORD returned)
{
    LocalPort* port = port_of(h);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (returned)
        *returned = 0;
    if (control == 0 || port->discard) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if ((!in && in_size) || (!out && out_size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(port->link_mutex);
    link::Reply reply;
    if (!relay(port, link::OP_CONTROL, control, out_size, in, in_size, reply, true)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    size_t n = std::min<size_t>(reply.data.size(), out_size);
    if (n)
        std::memcpy(out, reply.data.data(), n);
    if (returned)
        *returned = static_cast<DWORD>(n);
    if (reply.error) {
        SetLastError(reply.error);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI set_port_time_outs(HANDLE h, struct _COMMTIMEOUTS*, DWORD)
{
    return port_of(h) != nullptr;
}

MONITOR2 local_table = {
    sizeof(MONITOR2), enum_ports, open_port, nullptr, start_doc_port, write_port, read_port, end_doc_port, close_port,
    nullptr, nullptr, nullptr, nullptr, get_printer_data_from_port, set_port_time_outs, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

_MONITOR2* local_port_monitor(HANDLE& monitor)
{
    monitor = reinterpret_cast<HANDLE>(&local_table);
    return &local_table;
}

}  // namespace vnx2::spooler
