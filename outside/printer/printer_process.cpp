// The virtual printer process: a poll loop over the printer socket that
// relays each framed request into the printer behind an in-process port.
#include "printer_process.h"

#include "device_link.h"
#include "machine/config/machine_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace vnx2::printer {

namespace {

// Keeps one printer core alive behind a local socket and turns its printed sheets into numbered
// PNG files. open() builds the core, its port and the writer thread and has to succeed before
// run(), which serves one request at a time on a single thread. A request moves the printer's
// clock forward, passes through the port's function table or an operator command, and is answered
// before the next is read. Sheets leave the core through a callback into SheetWriter, and replies
// that imply finished sheets wait for it to drain. A state file mirrors the printer's status.
void make_folders(const std::string& path)
{
    // The search starts at 1 to step over a leading slash: /a/b makes /a, then /a/b when no slash
    // is left. Folders that already exist make mkdir fail, which is ignored.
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
            // page-0012.png gives 12 and png. The width of 4 keeps one character beyond png, so
            // page-0012.pngx gives pngx and is not counted.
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
    // The rename swaps the whole file at once: a reader gets the old text or the new, not a part.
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

// Nine digits at most: 999999999 fits in 32 bits, so stoul cannot overflow or throw. Signs and
// blanks are refused, and value is left alone on failure.
bool parse_number(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<uint32_t>(std::stoul(text));
    return true;
}

constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInvalidFunction = 1;

// The state file is written at once for every request but the job's own
// data and status reads; for those at most this often, and when idle.
constexpr auto kStateEvery = std::chrono::milliseconds(50);

}  // namespace

// Writes the sheets to their PNG files on a thread of its own, so that the
// printer takes the next sheet's data meanwhile. Whoever is told that the
// sheets are out (the end of the engine's session or of a document, the
// printer's status, the operator) is told after drain(), when every sheet
// handed over is in its file.
class SheetWriter {
public:
    explicit SheetWriter(std::string folder) : folder_(std::move(folder)), thread_([this] { loop(); }) {}
    ~SheetWriter()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // One sheet waits while one is written: the memory stays that of a few
    // sheets however long the job.
    void add(PrintedSheet&& sheet, uint32_t number)
    {
        std::unique_lock lock(mutex_);
        // Blocks the printer, with its lock held, while a sheet is still queued; the worker must
        // therefore never call into the core.
        moved_.wait(lock, [this] { return waiting_.empty(); });
        waiting_.push_back({std::move(sheet), number});
        wake_.notify_one();
    }

    void drain()
    {
        std::unique_lock lock(mutex_);
        // A sheet being written has already left the queue, so an empty queue alone does not mean
        // its file is there.
        moved_.wait(lock, [this] { return waiting_.empty() && !writing_; });
    }

private:
    struct Item {
        PrintedSheet sheet;
        uint32_t number;
    };

    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return done_ || !waiting_.empty(); });
            // Stopping is obeyed only with an empty queue, so a sheet handed over before
            // destruction still gets its turn.
            if (waiting_.empty())
                return;
            Item item = std::move(waiting_.front());
            waiting_.pop_front();
            // Set before the lock is released: otherwise drain() could find the queue empty and
            // return while this sheet is unwritten.
            writing_ = true;
            moved_.notify_all();
            lock.unlock();
            // Runs unlocked so add() can queue the next sheet meanwhile; a failure is reported and
            // the sheet is not tried again.
            if (!write_sheet_png(item.sheet, folder_, item.number))
                std::fprintf(stderr, "VNX2PRN: cannot write sheet %u\n", item.number);
            lock.lock();
            writing_ = false;
            moved_.notify_all();
        }
    }

    const std::string folder_;
    std::mutex mutex_;
    // wake_ is for the worker; moved_ is for add() and drain(), which wait for different
    // conditions and are therefore woken together.
    std::condition_variable wake_, moved_;
    std::deque<Item> waiting_;
    bool writing_ = false, done_ = false;
    // Declared last, so the mutex, conditions and queue exist before loop() starts to use them.
    std::thread thread_;
};

// Case is ignored and only the prefix counts: usb001 gives 4, LPT1 gives 1.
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
    // open() gives up before assigning listener_ when another printer answers on the port, so that
    // printer's socket file is not removed here.
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(link::socket_path(folder_).c_str());
    }
}

bool PrinterProcess::open(std::string& error)
{
    // A scale of 0 or less means none was given: the machine's configuration supplies it, or 1.0
    // if that is not positive either.
    if (options_.time_scale <= 0) {
        machine::MachineConfig config;
        if (!machine::load_machine_config(options_.machine_root, config, error))
            return false;
        options_.time_scale = config.time_scale > 0 ? config.time_scale : 1.0;
    }
    make_folders(folder_ + "/out");
    // Sheets of a few megabytes each stay in the heap: mapped afresh for
    // every sheet, each one cost a thousand page faults.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    std::string path = link::socket_path(folder_);
    // A socket file alone proves nothing, since a crash leaves it behind. Only a successful
    // connection shows a running printer, whose file must not be unlinked below.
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
    writer_ = std::make_unique<SheetWriter>(folder_ + "/out");
    // Called with the core's lock held, so it must not call back into the core, whose mutex is not
    // recursive.
    core_->on_sheet = [this](PrintedSheet&& sheet) { writer_->add(std::move(sheet), next_sheet_++); };
    // The engine ends its run with the session: the job leaves the
    // spooler's queue only after this, with every sheet in its file.
    core_->on_session_end = [this] { writer_->drain(); };
    last_tick_ = std::chrono::steady_clock::now();
    save_state(true);
    return true;
}

void PrinterProcess::tick()
{
    auto now = std::chrono::steady_clock::now();
    // The core counts whole milliseconds. At a scale of 0.1, a 15 ms gap makes 1.5: 1 is passed on
    // and 0.5 carried, so short gaps are not lost to rounding.
    double ms = std::chrono::duration<double, std::milli>(now - last_tick_).count() * options_.time_scale + carry_ms_;
    last_tick_ = now;
    auto whole = static_cast<uint64_t>(ms);
    carry_ms_ = ms - static_cast<double>(whole);
    if (whole)
        core_->advance(whole);
}

// The clock stays out of this text, as it would make nearly every comparison in save_state() fail;
// OP_STATUS adds it itself.
std::string PrinterProcess::state_text(bool running) const
{
    std::string s = "port: " + options_.port + "\n";
    s += running ? "process: " + std::to_string(::getpid()) + " running\n" : std::string("process: stopped\n");
    s += "port type: " + std::to_string(options_.port_type) + "\n";
    s += core_->status_text();
    return s;
}

void PrinterProcess::save_state(bool running, bool now)
{
    auto at = std::chrono::steady_clock::now();
    if (!now && at - saved_at_ < kStateEvery)
        return;
    std::string text = state_text(running);
    if (text == saved_state_)
        return;
    if (write_file_atomically(folder_ + "/state", text)) {
        saved_state_ = text;
        saved_at_ = at;
    }
}

std::string PrinterProcess::operate(const std::string& line, uint32_t& error)
{
    std::vector<std::string> w = words_of(line);
    // Preset so that the early returns below report a bad argument; an unknown verb replaces it
    // and success clears it.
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
        // n stays 0 when no source is named, which the loop reads as every source. A typed 0 is
        // refused, so it cannot empty them all.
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
    // False makes run() close the connection. After a bad header the next request's start cannot
    // be found, and the sizes are checked before they are used to allocate.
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
        // A failure without a last error still yields a nonzero code, as 0 tells the client it
        // succeeded.
        if (!ok)
            reply.Error = GetLastError() ? GetLastError() : kErrorInvalidFunction;
    };
    bool stop_after = false;
    switch (request.Op) {
    case link::OP_START_DOC:
        // Clears what an earlier call left, so that an old error is not reported for this failure.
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
        writer_->drain();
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
        // Keeps the copy inside o: for a Size of 5 it has 3 units, 6 bytes, and no more than 5 are
        // returned.
        returned = std::min<DWORD>(returned, request.Size);
        const auto* bytes = reinterpret_cast<const uint8_t*>(o.data());
        if (!reply.Error)
            out.assign(bytes, bytes + returned);
        reply.Value = returned;
        break;
    }
    case link::OP_OPERATOR: {
        writer_->drain();
        uint32_t error = 0;
        std::string text = operate(std::string(payload.begin(), payload.end()), error);
        reply.Error = error;
        out.assign(text.begin(), text.end());
        break;
    }
    case link::OP_STATUS: {
        writer_->drain();
        std::string text = state_text(true) + "clock: " + std::to_string(core_->now()) + " ms\n";
        out.assign(text.begin(), text.end());
        break;
    }
    case link::OP_STOP:
        writer_->drain();
        stop_after = true;
        break;
    default:
        reply.Error = kErrorInvalidFunction;
        break;
    }
    // Taken before the header goes in front, so it counts the data alone.
    reply.Length = static_cast<uint32_t>(out.size());
    // Header and data in one send: the caller wakes once for the reply.
    const auto* head = reinterpret_cast<const uint8_t*>(&reply);
    out.insert(out.begin(), head, head + sizeof reply);
    bool sent = link::send_all(client.fd, out.data(), out.size());
    save_state(true, request.Op != link::OP_WRITE && request.Op != link::OP_READ);
    // Set after the reply is sent, so whoever asked for the stop gets an answer before run()
    // leaves its loop.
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
        // Rebuilt each round: slot 0 is the listener and slot i + 1 belongs to clients_[i].
        std::vector<pollfd> fds;
        fds.push_back({listener_, POLLIN, 0});
        for (const Client& c : clients_)
            fds.push_back({c.fd, POLLIN, 0});
        // The 10 ms limit lets the printer's clock advance, and pages finish, while no client
        // speaks.
        int ready = ::poll(fds.data(), fds.size(), 10);
        tick();
        if (ready > 0) {
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    clients_.push_back({fd, false});
            }
            std::vector<Client> kept;
            // Bounded by fds, not clients_: one accepted just above was not polled and has no
            // slot.
            for (size_t i = 0; i + 1 < fds.size(); ++i) {
                Client& c = clients_[i];
                bool alive = true;
                // A hang-up also goes to serve(), which first handles requests already sent and
                // then fails to receive, so the client is dropped.
                if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))
                    alive = serve(c);
                if (alive) {
                    kept.push_back(c);
                    continue;
                }
                // A port that went away mid-document ends its session, as a
                // cable pulled from the host's side would.
                if (c.in_session) {
                    port_->table()->pfnEndDocPort(port_->handle());
                    writer_->drain();
                }
                ::close(c.fd);
            }
            // Carries over the client accepted this round. With 2 polled clients and 1 new, fds
            // has 3 entries, so index 2 is kept unserved until the next poll.
            for (size_t i = fds.size() - 1; i < clients_.size(); ++i)
                kept.push_back(clients_[i]);
            clients_ = std::move(kept);
        }
        // An idle round writes at once, so the last change held back by the interval reaches the
        // file.
        save_state(true, ready == 0);
    }
    writer_->drain();
    save_state(false);
    return 0;
}

}  // namespace vnx2::printer
