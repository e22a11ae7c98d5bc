// The virtual printer process: a poll loop over the printer socket that
// relays each framed request into the printer behind an in-process port.
#include "printer_process.h"

#include "device_link.h"
#include "machine/config/machine_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vnx2::printer {

namespace {

void make_folders(const std::string& path)
{
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        ::mkdir(path.substr(0, at).c_str(), 0755);
        if (at == std::string::npos)
            break;
    }
}

// The number after the last sheet already in `folder`, so a restarted
// printer does not write over the sheets it printed before.
uint32_t next_sheet_number(const std::string& folder)
{
    uint32_t last = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            unsigned n = 0;
            char tail[8] = {};
            if (std::sscanf(entry->d_name, "page-%u.%4s", &n, tail) == 2 && std::strcmp(tail, "png") == 0)
                last = std::max<uint32_t>(last, n);
        }
        ::closedir(dir);
    }
    return last + 1;
}

bool write_file_atomically(const std::string& path, const std::string& text)
{
    std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text;
        if (!out.flush())
            return false;
    }
    return ::rename(part.c_str(), path.c_str()) == 0;
}

std::vector<std::string> words_of(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

bool parse_number(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<uint32_t>(std::stoul(text));
    return true;
}

constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInvalidFunction = 1;

}  // namespace

uint32_t default_port_type(const std::string& port)
{
    return strncasecmp(port.c_str(), "USB", 3) == 0 ? 4 : 1;
}

PrinterProcess::PrinterProcess(ProcessOptions options) : options_(std::move(options))
{
    if (!options_.port_type)
        options_.port_type = default_port_type(options_.port);
    folder_ = link::device_folder(options_.machine_root, options_.port);
}

PrinterProcess::~PrinterProcess()
{
    for (Client& c : clients_)
        ::close(c.fd);
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(link::socket_path(folder_).c_str());
    }
}

bool PrinterProcess::open(std::string& error)
{
    if (options_.time_scale <= 0) {
        machine::MachineConfig config;
        if (!machine::load_machine_config(options_.machine_root, config, error))
            return false;
        options_.time_scale = config.time_scale > 0 ? config.time_scale : 1.0;
    }
    make_folders(folder_ + "/out");
    std::string path = link::socket_path(folder_);
    int other = link::connect_printer(path);
    if (other >= 0) {
        ::close(other);
        error = "a printer already runs on " + options_.port + " (" + path + ")";
        return false;
    }
    ::unlink(path.c_str());  // left by a printer that did not stop cleanly
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }

    PrinterOptions printer;
    printer.port_type = options_.port_type;
    printer.pages_per_minute = options_.pages_per_minute;
    printer.pages_held = rules::kPagesHeld;
    core_ = std::make_unique<PrinterCore>(printer);
    PortBehaviour behaviour;
    behaviour.port_type = options_.port_type;
    port_ = std::make_unique<InProcessPort>(*core_, behaviour);
    next_sheet_ = next_sheet_number(folder_ + "/out");
    core_->on_sheet = [this](const PrintedSheet& sheet) {
        if (!write_sheet_png(sheet, folder_ + "/out", next_sheet_))
            std::fprintf(stderr, "VNX2PRN: cannot write sheet %u\n", next_sheet_);
        ++next_sheet_;
    };
    last_tick_ = std::chrono::steady_clock::now();
    save_state(true);
    return true;
}

void PrinterProcess::tick()
{
    auto now = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(now - last_tick_).count() * options_.time_scale + carry_ms_;
    last_tick_ = now;
    auto whole = static_cast<uint64_t>(ms);
    carry_ms_ = ms - static_cast<double>(whole);
    if (whole)
        core_->advance(whole);
}

std::string PrinterProcess::state_text(bool running) const
{
    std::string s = "port: " + options_.port + "\n";
    s += running ? "process: " + std::to_string(::getpid()) + " running\n" : std::string("process: stopped\n");
    s += "port type: " + std::to_string(options_.port_type) + "\n";
    s += core_->status_text();
    return s;
}

void PrinterProcess::save_state(bool running)
{
    std::string text = state_text(running);
    if (text == saved_state_)
        return;
    if (write_file_atomically(folder_ + "/state", text))
        saved_state_ = text;
}

std::string PrinterProcess::operate(const std::string& line, uint32_t& error)
{
    std::vector<std::string> w = words_of(line);
    error = kErrorInvalidParameter;
    if (w.empty())
        return "no operator command";
    const std::string& verb = w[0];
    uint32_t n = 0;
    if (verb == "paper" && w.size() == 3) {
        auto paper = paper_from_name(w[2]);
        if (!parse_number(w[1], n) || n < 1 || n > PRINTER_SOURCE_COUNT)
            return "paper source must be 1 to " + std::to_string(PRINTER_SOURCE_COUNT);
        if (!paper)
            return "unknown paper size \"" + w[2] + "\"";
        core_->set_paper(n, *paper);
    } else if (verb == "empty" && w.size() <= 2) {
        if (w.size() == 2 && (!parse_number(w[1], n) || n < 1 || n > PRINTER_SOURCE_COUNT))
            return "paper source must be 1 to " + std::to_string(PRINTER_SOURCE_COUNT);
        for (uint32_t s = 1; s <= PRINTER_SOURCE_COUNT; ++s)
            if (!n || s == n)
                core_->set_paper(s, Paper{});
    } else if (verb == "fault" && w.size() == 2) {
        if (w[1] == "clear")
            core_->clear_faults();
        else if (auto fault = fault_from_name(w[1]))
            core_->set_fault(*fault, true);
        else
            return "unknown fault \"" + w[1] + "\"";
    } else if (verb == "clear" && w.size() <= 2) {
        if (w.size() == 1)
            core_->clear_faults();
        else if (auto fault = fault_from_name(w[1]))
            core_->set_fault(*fault, false);
        else
            return "unknown fault \"" + w[1] + "\"";
    } else if (verb == "speed" && w.size() == 2) {
        if (!parse_number(w[1], n))
            return "speed must be pages per minute (0: unlimited)";
        core_->set_speed(n);
    } else {
        error = kErrorInvalidFunction;
        return "unknown operator command \"" + line + "\"";
    }
    error = 0;
    return core_->status_text();
}

bool PrinterProcess::serve(Client& client)
{
    link::RequestHeader request{};
    if (!link::recv_all(client.fd, &request, sizeof request) || request.Magic != link::kRequestMagic ||
        request.Length > link::kMaxPayload || request.Size > link::kMaxPayload)
        return false;
    std::vector<uint8_t> payload(request.Length);
    if (request.Length && !link::recv_all(client.fd, payload.data(), payload.size()))
        return false;
    tick();

    const EnginePortMonitor* table = port_->table();
    HANDLE h = port_->handle();
    link::ReplyHeader reply{link::kReplyMagic, 0, 0, 0};
    std::vector<uint8_t> out;
    auto result = [&](BOOL ok) {
        if (!ok)
            reply.Error = GetLastError() ? GetLastError() : kErrorInvalidFunction;
    };
    bool stop_after = false;
    switch (request.Op) {
    case link::OP_START_DOC:
        SetLastError(0);
        result(table->pfnStartDocPort(h, nullptr, request.Code, 0, nullptr));
        client.in_session = reply.Error == 0;
        break;
    case link::OP_WRITE: {
        DWORD written = 0;
        SetLastError(0);
        uint8_t none = 0;  // never a null buffer, even for no bytes
        result(table->pfnWritePort(h, payload.empty() ? &none : payload.data(), static_cast<DWORD>(payload.size()),
                                   &written));
        reply.Value = written;
        break;
    }
    case link::OP_READ: {
        out.resize(std::max<uint32_t>(request.Size, 1));
        DWORD read = 0;
        SetLastError(0);
        result(table->pfnReadPort(h, out.data(), request.Size, &read));
        out.resize(reply.Error ? 0 : read);
        reply.Value = static_cast<uint32_t>(out.size());
        break;
    }
    case link::OP_END_DOC:
        result(table->pfnEndDocPort(h));
        client.in_session = false;
        break;
    case link::OP_CONTROL: {
        // The in buffer is kept aligned for the UTF-16 pointer the call takes.
        std::vector<char16_t> in((payload.size() + 1) / 2 + 1), o(request.Size / 2 + 1);
        if (!payload.empty())
            std::memcpy(in.data(), payload.data(), payload.size());
        DWORD returned = 0;
        SetLastError(0);
        result(table->pfnGetPrinterDataFromPort(h, request.Code, nullptr, payload.empty() ? nullptr : in.data(),
                                                static_cast<DWORD>(payload.size()),
                                                request.Size ? o.data() : nullptr, request.Size, &returned));
        returned = std::min<DWORD>(returned, request.Size);
        const auto* bytes = reinterpret_cast<const uint8_t*>(o.data());
        if (!reply.Error)
            out.assign(bytes, bytes + returned);
        reply.Value = returned;
        break;
    }
    case link::OP_OPERATOR: {
        uint32_t error = 0;
        std::string text = operate(std::string(payload.begin(), payload.end()), error);
        reply.Error = error;
        out.assign(text.begin(), text.end());
        break;
    }
    case link::OP_STATUS: {
        std::string text = state_text(true) + "clock: " + std::to_string(core_->now()) + " ms\n";
        out.assign(text.begin(), text.end());
        break;
    }
    case link::OP_STOP:
        stop_after = true;
        break;
    default:
        reply.Error = kErrorInvalidFunction;
        break;
    }
    reply.Length = static_cast<uint32_t>(out.size());
    bool sent = link::send_all(client.fd, &reply, sizeof reply) && (out.empty() || link::send_all(client.fd, out.data(), out.size()));
    save_state(true);
    if (stop_after)
        stopping_ = 1;
    return sent;
}

int PrinterProcess::run()
{
    auto next_check = std::chrono::steady_clock::now();
    while (!stopping_) {
        // A device whose folder went (a test machine deleted without
        // stopping its printer) has nobody left to print for.
        if (std::chrono::steady_clock::now() >= next_check) {
            struct stat st {};
            if (::stat(folder_.c_str(), &st) != 0)
                return 0;
            next_check = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        std::vector<pollfd> fds;
        fds.push_back({listener_, POLLIN, 0});
        for (const Client& c : clients_)
            fds.push_back({c.fd, POLLIN, 0});
        int ready = ::poll(fds.data(), fds.size(), 10);
        tick();
        if (ready > 0) {
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    clients_.push_back({fd, false});
            }
            std::vector<Client> kept;
            for (size_t i = 0; i + 1 < fds.size(); ++i) {
                Client& c = clients_[i];
                bool alive = true;
                if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))
                    alive = serve(c);
                if (alive) {
                    kept.push_back(c);
                    continue;
                }
                // A port that went away mid-document ends its session, as a
                // cable pulled from the host's side would.
                if (c.in_session)
                    port_->table()->pfnEndDocPort(port_->handle());
                ::close(c.fd);
            }
            for (size_t i = fds.size() - 1; i < clients_.size(); ++i)
                kept.push_back(clients_[i]);
            clients_ = std::move(kept);
        }
        save_state(true);
    }
    save_state(false);
    return 0;
}

}  // namespace vnx2::printer
