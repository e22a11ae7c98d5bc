// What the two halves of the spooler ask of each other: the printer side
// (printers, drivers, ports, printer data) and the job side (jobs, spool
// files, despooling, monitors). Each function is defined by the side named.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::spooler {

// A printer as the job side needs it.
struct PrinterFacts {
    std::u16string name;
    std::u16string port;              // "LPT1:", "FILE:" ...
    std::u16string driver;
    std::u16string language_monitor;  // the driver's "Monitor" value; empty when none
    DWORD attributes = 0;
    DWORD status = 0;                 // PRINTER_STATUS_ bits
    bool paused = false;
    bool pending_deletion = false;
};

// Printer side.
bool printer_facts(const std::u16string& printer, PrinterFacts& out);
// The last job of a printer ended: a printer pending deletion goes now.
void printer_jobs_finished(const std::u16string& printer);

// Job side.
size_t queued_jobs(const std::u16string& printer);
void purge_jobs(const std::u16string& printer);
// A printer-data value the spooler does not hold, asked of the printer's
// language monitor (GetPrinterDataFromPort with control id 0).
bool monitor_printer_data(const std::u16string& printer, const std::u16string& value_name, std::vector<uint8_t>& data,
                          DWORD& type);

}  // namespace vnx2::spooler
