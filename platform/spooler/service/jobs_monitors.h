// Print monitors as the spooler drives them: the port monitor that owns a
// printer's port and, when the printer's driver names one, the language
// monitor in front of it. DLL monitors are loaded from
// Print\Monitors\<name>\Driver with InitializePrintMonitor2; "Local Port"
// is the spooler's own.
#pragma once

#include "spooler/service/spooler_state.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _MONITOR2;

namespace vnx2::spooler {

// A printer's open port, through its language monitor if it has one.
class PrinterPort {
public:
    // The port of a printer, opened once and kept; null with `error`.
    static std::shared_ptr<PrinterPort> of(const PrinterFacts& facts, DWORD& error);

    bool start_doc(const std::u16string& printer, uint32_t job, const std::u16string& document,
                   const std::u16string& output_file);
    bool write(const uint8_t* data, size_t size);
    bool end_doc();
    // GetPrinterDataFromPort with control id 0.
    bool printer_data(const std::u16string& value_name, std::vector<uint8_t>& out);

    ~PrinterPort();

private:
    _MONITOR2* table_ = nullptr;  // the table the port handle belongs to
    HANDLE port_ = nullptr;
    std::mutex mutex_;
};

// The built-in local port monitor's table and monitor handle.
_MONITOR2* local_port_monitor(HANDLE& monitor);

}  // namespace vnx2::spooler
