// The virtual printer behind a port monitor's function table, in process:
// the 14-entry table the engine copies, whose port handle is this object.
// Tests plug it into the engine directly; the spooler's port monitor
// stand-in can forward its port's calls to a printer core the same way.
#pragma once

#include <windows.h>

#include <cstdint>

#include "port_session.h"
#include "printer_core.h"

namespace vnx2::printer {

struct PortBehaviour {
    uint32_t port_type = 1;
    // Bytes a ReadPort returns at most (0: all asked); splits replies.
    uint32_t read_piece = 0;
    // ReadPort calls that return 0 bytes before each reply (types 4-6).
    uint32_t empty_reads = 0;
    // Bytes a WritePort takes at most (0: all; types 5 and 6).
    uint32_t write_piece = 0;
    bool write_takes_nothing = false;
    // StartDocPort failures to come, with their last error.
    uint32_t start_doc_failures = 0;
    DWORD start_doc_error = ERROR_NOT_READY;
    // Entries left null in the table.
    bool no_control = false, no_read = false, no_end_doc = false;
};

class InProcessPort {
public:
    InProcessPort(PrinterCore& printer, PortBehaviour behaviour);
    const EnginePortMonitor* table() const { return &table_; }
    HANDLE handle() { return reinterpret_cast<HANDLE>(this); }
    PrinterCore& printer() { return printer_; }
    PortBehaviour& behaviour() { return behaviour_; }
    uint32_t start_docs() const { return start_docs_; }
    uint32_t end_docs() const { return end_docs_; }
    uint32_t read_calls() const { return read_calls_; }

private:
    static InProcessPort* from(HANDLE h) { return reinterpret_cast<InProcessPort*>(h); }
    static BOOL WINAPI StartDocPort(HANDLE hPort, LPWSTR, DWORD, DWORD, LPBYTE);
    static BOOL WINAPI WritePort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD written);
    static BOOL WINAPI ReadPort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD read);
    static BOOL WINAPI EndDocPort(HANDLE hPort);
    static BOOL WINAPI Control(HANDLE hPort, DWORD id, LPWSTR, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                               LPDWORD returned);

    PrinterCore& printer_;
    PortBehaviour behaviour_;
    EnginePortMonitor table_{};
    uint32_t start_docs_ = 0, end_docs_ = 0, read_calls_ = 0, empty_left_ = 0;
};

}  // namespace vnx2::printer
