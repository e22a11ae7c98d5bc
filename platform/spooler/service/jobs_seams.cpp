// What the printer side asks of the job side.
#include "spooler/service/jobs_monitors.h"
#include "spooler/service/jobs_store.h"


namespace vnx2::spooler {

// Takes the job store's lock, so the store must not call the printer side while holding it.
size_t queued_jobs(const std::u16string& printer) { return JobStore::instance().queued(printer); }

// A job being sent is only marked and leaves the queue later.
void purge_jobs(const std::u16string& printer) { JobStore::instance().purge(printer); }

// Only a printer with a language monitor can answer; `type` is set on success alone.
bool monitor_printer_data(const std::u16string& printer, const std::u16string& value_name, std::vector<uint8_t>& data,
                          DWORD& type)
{
    PrinterFacts facts;
    if (!job_printer_facts(printer, facts) || facts.language_monitor.empty())
        return false;
    DWORD error = 0;
    auto port = PrinterPort::of(facts, error);
    if (!port || !port->printer_data(value_name, data))
        return false;
    type = REG_BINARY;
    return true;
}

}  // namespace vnx2::spooler
