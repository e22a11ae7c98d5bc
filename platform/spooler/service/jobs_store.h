// The job side of the spooler: every job of every printer, its spool file
// (<id>.SPL) and shadow file (<id>.SHD) under C:\WINDOWS\system32\spool\PRINTERS,
// and the despool worker of each printer.
#pragma once

#include "spooler/protocol/records_jobs.h"
#include "spooler/service/spooler_service.h"
#include "spooler/service/spooler_state.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnx2::spooler {

using protocol::JobRecord;

// What the job side needs of a printer (the printer side's printer_facts).
bool job_printer_facts(const std::u16string& printer, PrinterFacts& out);

class JobStore {
public:
    static JobStore& instance();

    // Reads the spool folder once (jobs left by a spooler that ended) and
    // hooks client exits; every request handler calls it first.
    void start();

    // A new spooling job; its spool file opened for the client (a descriptor
    // the caller owns) or an error code.
    DWORD create(uint32_t pid, const std::u16string& printer, JobRecord record, uint32_t& id, int& client_fd);
    DWORD page_started(uint32_t id);
    DWORD page_ended(uint32_t id);
    DWORD spooled(uint32_t id);
    DWORD remove(uint32_t id);

    bool get(uint32_t id, JobRecord& out);
    std::vector<JobRecord> of_printer(const std::u16string& printer);
    DWORD control(const std::u16string& printer, uint32_t id, DWORD command);
    DWORD set_position(const std::u16string& printer, uint32_t id, uint32_t position, uint32_t priority);

    size_t queued(const std::u16string& printer);
    void purge(const std::u16string& printer);

    // The despool worker's side.
    bool next_for(const std::u16string& printer, JobRecord& job);
    std::u16string spool_path(uint32_t id) const;
    enum class Outcome { Printed, Restart, Deleted };
    // What became of a job while it was sent; `sent` bytes so far.
    // Whether the job is still to be sent; `spooling` while its
    // application still writes it.
    bool still_wanted(uint32_t id, uint64_t sent, bool& paused, bool& spooling);
    Outcome finished(const std::u16string& printer, uint32_t id, bool failed);

private:
    struct Job {
        JobRecord record;
        HANDLE spool = INVALID_HANDLE_VALUE;  // kept open while spooling
        bool restart = false;
    };
    struct Printer {
        std::vector<uint32_t> order;  // queue order
        std::unique_ptr<std::thread> worker;
    };

    void load_spool_folder();
    void save(const Job& job);
    void erase_locked(uint32_t id);
    void renumber_locked(const std::u16string& printer);
    void ensure_worker_locked(const std::u16string& printer);
    void worker_loop(std::u16string printer);
    uint32_t next_id_locked();
    std::u16string printer_key_locked(const std::u16string& printer);
    std::u16string shadow_path(uint32_t id) const;
    void client_exited(uint32_t pid, const std::vector<HandleRecord>& handles);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::once_flag started_;
    std::map<uint32_t, Job> jobs_;
    std::map<std::u16string, Printer> printers_;  // keyed by upper-cased name
    std::u16string folder_;
    uint32_t last_id_ = 0;
    uint64_t sequence_ = 0;
};

// Change notifications: each registration of FindFirstPrinterChangeNotification
// with its event, the changes gathered since its last FindNext.
void notify_change(const std::u16string& printer, DWORD change, uint32_t job);

}  // namespace vnx2::spooler
