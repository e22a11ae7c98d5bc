// The virtual printer process: one PrinterCore on one port of a machine,
// reached through devices/<port>/printer.sock (device_link.h). It relays
// the port calls into the core, runs the core's clock on real time scaled
// by the machine's time scale, writes each sheet to out/page-NNNN.png and
// keeps its state readable in devices/<port>/state.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "printer_core.h"
#include "printer_port.h"

namespace vnx2::printer {

struct ProcessOptions {
    std::string machine_root;
    std::string port = "LPT1:";
    uint32_t port_type = 0;  // 0: by the port's name (USB ports 4, others 1)
    uint32_t pages_per_minute = 0;
    double time_scale = 0;  // 0: from machine.ini
};

// The port type a port's name implies: 4 for USB ports, else 1 (parallel).
uint32_t default_port_type(const std::string& port);

class SheetWriter;

class PrinterProcess {
public:
    explicit PrinterProcess(ProcessOptions options);
    ~PrinterProcess();
    PrinterProcess(const PrinterProcess&) = delete;
    PrinterProcess& operator=(const PrinterProcess&) = delete;

    // Makes the device folders and takes the socket; false with `error`
    // when the machine cannot be read or another printer holds the port.
    bool open(std::string& error);
    // Serves requests until a stop request or stop(); returns the exit code.
    int run();
    // Asks run() to end (signal-safe).
    void stop() { stopping_ = 1; }

    const std::string& folder() const { return folder_; }

private:
    struct Client {
        int fd = -1;
        bool in_session = false;
    };

    bool serve(Client& client);
    void tick();
    void save_state(bool running, bool now = true);
    std::string operate(const std::string& line, uint32_t& error);
    std::string state_text(bool running) const;

    ProcessOptions options_;
    std::string folder_;
    std::unique_ptr<PrinterCore> core_;
    std::unique_ptr<InProcessPort> port_;
    int listener_ = -1;
    std::vector<Client> clients_;
    volatile int stopping_ = 0;
    std::chrono::steady_clock::time_point last_tick_;
    double carry_ms_ = 0;
    uint32_t next_sheet_ = 1;
    std::unique_ptr<SheetWriter> writer_;
    std::string saved_state_;
    std::chrono::steady_clock::time_point saved_at_;
};

}  // namespace vnx2::printer
