/*
 * Keeps the print queues and sends their jobs to the ports. A job goes from create through
 * page_ended to spooled, while its printer's worker thread takes it in next_for, copies the spool
 * file to the port and settles it in finished. Each record is mirrored in a .SHD file beside its
 * .SPL data, from which start() rebuilds the queues. mutex_ guards all queue state, and functions
 * ending in _locked expect it held. The printer side must not be asked under it, since that side
 * takes its own lock first and then this one.
 */
#include "spooler/service/jobs_store.h"

#include "common/case_fold.h"
#include "files/paths.h"
#include "machine/protocol/codec.h"
#include "spooler/service/jobs_monitors.h"
#include "spooler/service/jobs_notifications.h"
#include "spooler/service/spooler_service.h"

#include <winspool.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vnx2::spooler {

namespace {

constexpr const char16_t* kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";
constexpr DWORD kKeepPrintedJobs = 0x00000100;

// The folded name is the key of printers_, so spellings that differ in case share one queue.
std::u16string upper(const std::u16string& s) { return vnx2::fold_name(s); }

// The fallback also covers a value of another type or one too big for a DWORD, since the query
// then fails or the type differs.
DWORD read_dword(HKEY key, const char16_t* name, DWORD fallback)
{
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS || type != REG_DWORD)
        return fallback;
    return value;
}

// File name form of a job id: 42 becomes 00042. next_id_locked stays at or below 99999, so the ids
// it gives fit in five digits.
std::u16string five_digits(uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%05u", id);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// True only when every byte was written; a short write counts as failure, so save() does not put a
// cut-off record in place.
bool write_whole_file(const std::u16string& path, const std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// An empty file is read successfully as no bytes, without calling ReadFile.
bool read_whole_file(const std::u16string& path, std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD got = 0;
    BOOL ok = size == 0 || ReadFile(file, bytes.data(), size, &got, nullptr);
    CloseHandle(file);
    return ok && got == size;
}

// Joins the two 32-bit halves: high 1 and low 5 give 4294967301. A missing file counts as 0 bytes.
uint64_t file_size(const std::u16string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void make_folders(const std::u16string& path)
{
    for (size_t at = path.find(u'\\', 3); ; at = path.find(u'\\', at + 1)) {
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
        if (at == std::u16string::npos)
            break;
    }
}

}  // namespace

// The job side's way to the printer side's facts. Call it without mutex_ held.
bool job_printer_facts(const std::u16string& printer, PrinterFacts& out) { return printer_facts(printer, out); }

// Never destroyed: the worker threads run for the life of the process and use it to the end.
JobStore& JobStore::instance()
{
    static auto* store = new JobStore;
    return *store;
}

// Prepares the folder, the last job id and the queues once; a second caller arriving meanwhile
// waits until this is done.
void JobStore::start()
{
    std::call_once(started_, [this] {
        WCHAR system[MAX_PATH];
        UINT n = GetSystemDirectoryW(system, MAX_PATH);
        folder_ = std::u16string(system, n) + u"\\spool\\PRINTERS";
        make_folders(folder_);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPrintKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            // Without a stored value numbering starts from 0, so the first job gets 1.
            last_id_ = read_dword(key, u"LastJobId", 0);
            RegCloseKey(key);
        }
        // When a client exits its unfinished jobs go first, then its notification registrations.
        SpoolerService::instance().on_client_exit(
            [this](uint32_t pid, const std::vector<HandleRecord>& handles) {
                client_exited(pid, handles);
                Notifications::instance().client_exited(pid);
            });
        // Taken only for the loading, so the hook is installed without it. Workers started by the
        // loading block on it until the queues are complete.
        std::lock_guard lock(mutex_);
        load_spool_folder();
    });
}

// Job 42 has its data in 00042.SPL and its record in 00042.SHD, both in the spool folder.
std::u16string JobStore::spool_path(uint32_t id) const { return folder_ + u"\\" + five_digits(id) + u".SPL"; }
std::u16string JobStore::shadow_path(uint32_t id) const { return folder_ + u"\\" + five_digits(id) + u".SHD"; }

// Rebuilds the queues from the record files and starts a worker for each printer that has jobs.
// Runs once, from start(), with mutex_ held.
void JobStore::load_spool_folder()
{
    WIN32_FIND_DATAW found{};
    std::u16string pattern = folder_ + u"\\*.SHD";
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    std::vector<JobRecord> records;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::vector<uint8_t> bytes;
            if (!read_whole_file(folder_ + u"\\" + found.cFileName, bytes))
                continue;
            vnx2::protocol::Reader reader(bytes.data(), bytes.size(), {});
            JobRecord record;
            reader(record);
            // A record that does not decode, or that has id 0, is passed over and its files stay
            // where they are.
            if (!reader.failed() && record.id != 0)
                records.push_back(std::move(record));
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    // Sorted by sequence because ids wrap around: job 1 may have been submitted right after job
    // 99999.
    std::sort(records.begin(), records.end(), [](const JobRecord& a, const JobRecord& b) { return a.sequence < b.sequence; });
    for (auto& record : records) {
        // Counted even for jobs dropped below. Should the registry value be missing or behind,
        // numbering still goes on after the highest id found.
        last_id_ = std::max(last_id_, record.id);
        sequence_ = std::max(sequence_, record.sequence);
        // The process that was spooling it is gone with the old spooler's
        // handles: an unfinished job is dropped.
        if (record.status & (JOB_STATUS_SPOOLING | JOB_STATUS_DELETING)) {
            DeleteFileW(spool_path(record.id).c_str());
            DeleteFileW(shadow_path(record.id).c_str());
            continue;
        }
        // A job cut off while printing starts again from its beginning.
        record.status &= ~(JOB_STATUS_PRINTING | JOB_STATUS_RESTART | JOB_STATUS_ERROR);
        record.bytes_printed = 0;
        // A job kept after printing retains its page count; any other starts again at 0.
        record.pages_printed = (record.status & JOB_STATUS_PRINTED) ? record.pages_printed : 0;
        // The old pid may by now belong to an unrelated process.
        record.owner_pid = 0;
        // The id and the key are read before the record is moved away.
        uint32_t id = record.id;
        std::u16string key = upper(record.printer);
        Job job;
        job.record = std::move(record);
        save(job);
        jobs_.emplace(id, std::move(job));
        printers_[key].order.push_back(id);
    }
    // Each queue filled above has at least one job, so front() is valid. It supplies the printer's
    // name as written, since the map key is folded. The calls look up a key that already exists,
    // so they insert nothing while the map is being walked.
    for (auto& [key, printer] : printers_) {
        renumber_locked(jobs_.at(printer.order.front()).record.printer);
        ensure_worker_locked(jobs_.at(printer.order.front()).record.printer);
    }
}

// Writes the record to a temporary file and then renames it over the old one. A failure is not
// reported: the job goes on in memory and the previous file stays.
void JobStore::save(const Job& job)
{
    vnx2::protocol::Writer writer;
    writer(job.record);
    std::u16string path = shadow_path(job.record.id);
    std::u16string temporary = path + u".tmp";
    // Replaced whole so that a spooler killed in the middle leaves the old one.
    if (write_whole_file(temporary, writer.bytes()))
        MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Next free id, going from 99999 back to 1 and stepping over jobs still in a queue. With 99999
// last used and job 1 still present, the result is 2.
uint32_t JobStore::next_id_locked()
{
    for (;;) {
        last_id_ = last_id_ >= 99999 ? 1 : last_id_ + 1;
        if (!jobs_.count(last_id_))
            break;
    }
    HKEY key = nullptr;
    // Stored each time so that a restarted spooler goes on from here and does not reuse recent
    // ids.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPrintKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        DWORD value = last_id_;
        RegSetValueExW(key, u"LastJobId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    return last_id_;
}

// Makes the job and its spool file, puts it at the end of the queue and gives the client a
// descriptor to write through. Nothing enters the queue until both the file and the descriptor
// exist, so the failure paths have only the file to undo.
DWORD JobStore::create(uint32_t pid, const std::u16string& printer, JobRecord record, uint32_t& id, int& client_fd)
{
    std::lock_guard lock(mutex_);
    id = next_id_locked();
    record.id = id;
    record.owner_pid = pid;
    record.status = JOB_STATUS_SPOOLING;
    // Grows with every job and never wraps with the ids, so it preserves the order of submission
    // across a restart.
    record.sequence = ++sequence_;
    SYSTEMTIME now{};
    GetSystemTime(&now);
    // UTC, in the field order of SYSTEMTIME, which the notification code copies out unchanged.
    record.submitted = {now.wYear, now.wMonth, now.wDayOfWeek, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    Job job;
    job.record = std::move(record);
    // Shared for reading, writing and deleting, because the worker opens the same file while it is
    // being written and an erased job's file is deleted by name.
    job.spool = CreateFileW(spool_path(id).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (job.spool == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD access = 0;
    int fd = files::host_fd_of_handle(job.spool, &access);
    // The descriptor behind the handle goes with the handle, so the client gets a duplicate that
    // stays valid when the store closes its own.
    client_fd = fd >= 0 ? ::dup(fd) : -1;
    if (client_fd < 0) {
        CloseHandle(job.spool);
        DeleteFileW(spool_path(id).c_str());
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // The record reaches the disk before the job joins the queue, marked as spooling, so a restart
    // at this point drops the job as unfinished.
    save(job);
    jobs_.emplace(id, std::move(job));
    printers_[upper(printer)].order.push_back(id);
    renumber_locked(printer);
    notify_change(printer, PRINTER_CHANGE_ADD_JOB, id);
    // A printer that prints while spooling takes the job now.
    ensure_worker_locked(printer);
    changed_.notify_all();
    return ERROR_SUCCESS;
}

// Only a check: an unknown job gives ERROR_SPL_NO_STARTDOC and one marked for deletion
// ERROR_PRINT_CANCELLED, so that the application stops.
DWORD JobStore::page_started(uint32_t id)
{
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return ERROR_SPL_NO_STARTDOC;
    if (it->second.record.status & JOB_STATUS_DELETING)
        return ERROR_PRINT_CANCELLED;
    return ERROR_SUCCESS;
}

DWORD JobStore::page_ended(uint32_t id)
{
    std::unique_lock lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return ERROR_SPL_NO_STARTDOC;
    auto& record = it->second.record;
    if (record.status & JOB_STATUS_DELETING)
        return ERROR_PRINT_CANCELLED;
    record.total_pages += 1;
    // The client can write straight to the file through its descriptor, so the size is read from
    // the file and not counted here.
    record.size = file_size(spool_path(id));
    save(it->second);
    notify_change(record.printer, PRINTER_CHANGE_WRITE_JOB, id);
    return ERROR_SUCCESS;
}

// Ends the spooling. Clearing JOB_STATUS_SPOOLING tells a worker already sending this job that the
// end of the file is now the end of the job, and lets one that waits for whole jobs take it.
DWORD JobStore::spooled(uint32_t id)
{
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return ERROR_SPL_NO_STARTDOC;
    Job& job = it->second;
    if (job.spool != INVALID_HANDLE_VALUE) {
        CloseHandle(job.spool);
        job.spool = INVALID_HANDLE_VALUE;
    }
    // A copy, since the record is gone once the job is erased.
    std::u16string printer = job.record.printer;
    // Deleted while it was being written; the deletion was put off until now. The application
    // still gets success.
    if (job.record.status & JOB_STATUS_DELETING) {
        erase_locked(id);
        return ERROR_SUCCESS;
    }
    job.record.size = file_size(spool_path(id));
    job.record.status &= ~JOB_STATUS_SPOOLING;
    // The client no longer owns the job.
    job.record.owner_pid = 0;
    save(job);
    notify_change(printer, PRINTER_CHANGE_SET_JOB, id);
    ensure_worker_locked(printer);
    // Wakes a worker waiting in next_for, which would otherwise notice only at its next timed
    // look.
    changed_.notify_all();
    return ERROR_SUCCESS;
}

// Used by AbortDoc. Success means the job is erased or, if it is being sent, marked to be.
DWORD JobStore::remove(uint32_t id)
{
    std::lock_guard lock(mutex_);
    if (!jobs_.count(id))
        return ERROR_SPL_NO_STARTDOC;
    erase_locked(id);
    return ERROR_SUCCESS;
}

// Removes a job with its files and queue entry, unless it is being sent: then it is only marked,
// and finished() calls this again after clearing JOB_STATUS_PRINTING. Callers must not assume the
// job is gone afterwards.
void JobStore::erase_locked(uint32_t id)
{
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return;
    Job& job = it->second;
    // A job being sent is dropped by its worker once the port lets go of it.
    if (job.record.status & JOB_STATUS_PRINTING) {
        job.record.status |= JOB_STATUS_DELETING;
        save(job);
        notify_change(job.record.printer, PRINTER_CHANGE_SET_JOB, id);
        changed_.notify_all();
        return;
    }
    if (job.spool != INVALID_HANDLE_VALUE)
        CloseHandle(job.spool);
    // Copied before jobs_.erase destroys the record that holds it.
    std::u16string printer = job.record.printer;
    DeleteFileW(spool_path(id).c_str());
    DeleteFileW(shadow_path(id).c_str());
    jobs_.erase(it);
    auto& order = printers_[upper(printer)].order;
    order.erase(std::remove(order.begin(), order.end(), id), order.end());
    renumber_locked(printer);
    // Sent after the erase, so a client reading the change finds no job and gets
    // JOB_STATUS_DELETED.
    notify_change(printer, PRINTER_CHANGE_DELETE_JOB, id);
    changed_.notify_all();
    // Not under this lock: the printer side takes its own lock first and
    // asks us for queued_jobs under it.
    if (order.empty())
        std::thread([printer] { printer_jobs_finished(printer); }).detach();
}

// Positions count from 1 in queue order: a queue of jobs 7, 3, 9 gets positions 1, 2, 3. Every id
// in a queue must also be in jobs_, otherwise at() throws.
void JobStore::renumber_locked(const std::u16string& printer)
{
    uint32_t position = 0;
    for (uint32_t id : printers_[upper(printer)].order)
        jobs_.at(id).record.position = ++position;
}

// Hands out a copy, which may be out of date as soon as the lock is released.
bool JobStore::get(uint32_t id, JobRecord& out)
{
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return false;
    out = it->second.record;
    return true;
}

std::vector<JobRecord> JobStore::of_printer(const std::u16string& printer)
{
    std::lock_guard lock(mutex_);
    std::vector<JobRecord> out;
    // find and not operator[], so asking about a printer without jobs does not create a queue for
    // it.
    auto p = printers_.find(upper(printer));
    if (p != printers_.end())
        for (uint32_t id : p->second.order)
            out.push_back(jobs_.at(id).record);
    return out;
}

// Carries out a job command. Cases that change the record break to the shared save, notification
// and wake-up at the end; the others return at once.
DWORD JobStore::control(const std::u16string& printer, uint32_t id, DWORD command)
{
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end() || upper(it->second.record.printer) != upper(printer))
        return ERROR_INVALID_PARAMETER;
    Job& job = it->second;
    auto& status = job.record.status;
    switch (command) {
    // No command: a SetJob that only moves the job ends here.
    case 0:
        return ERROR_SUCCESS;
    // A worker already sending the job sees this in still_wanted and waits, keeping the port's
    // document open.
    case JOB_CONTROL_PAUSE:
        status |= JOB_STATUS_PAUSED;
        break;
    case JOB_CONTROL_RESUME:
        status &= ~JOB_STATUS_PAUSED;
        break;
    case JOB_CONTROL_RESTART:
        // A job still being written is left as it is, and the command counts as done.
        if (status & JOB_STATUS_SPOOLING)
            return ERROR_SUCCESS;
        // The worker is using the job, so it is only flagged: still_wanted stops the sending and
        // finished() makes the job ready again.
        if (status & JOB_STATUS_PRINTING) {
            status |= JOB_STATUS_RESTART;
            job.restart = true;
        } else {
            // next_for skips printed jobs, so the mark must go before a kept job can print again.
            status &= ~(JOB_STATUS_PRINTED | JOB_STATUS_ERROR);
            job.record.pages_printed = 0;
            job.record.bytes_printed = 0;
            ensure_worker_locked(job.record.printer);
        }
        break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
        if (status & JOB_STATUS_SPOOLING) {
            // The spooling process hears of it at its next page or at EndDoc.
            status |= JOB_STATUS_DELETING;
            break;
        }
        // erase_locked saves and notifies by itself, so the shared ending is skipped.
        erase_locked(id);
        return ERROR_SUCCESS;
    case JOB_CONTROL_SENT_TO_PRINTER:
    case JOB_CONTROL_LAST_PAGE_EJECTED:
        return ERROR_SUCCESS;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    save(job);
    notify_change(job.record.printer, PRINTER_CHANGE_SET_JOB, id);
    changed_.notify_all();
    return ERROR_SUCCESS;
}

// Moves a job in its queue and sets its priority. Both values are checked before anything changes,
// except that a position is applied only after the priority has passed too.
DWORD JobStore::set_position(const std::u16string& printer, uint32_t id, uint32_t position, uint32_t priority)
{
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end() || upper(it->second.record.printer) != upper(printer))
        return ERROR_INVALID_PARAMETER;
    if (priority != 0 && priority > MAX_PRIORITY)
        return ERROR_INVALID_PARAMETER;
    auto& order = printers_[upper(printer)].order;
    // JOB_POSITION_UNSPECIFIED is 0, so position - 1 cannot wrap below. Moving 9 to position 1 in
    // 7, 3, 9 removes it and inserts it at index 0, giving 9, 7, 3. The last allowed position, 3,
    // lands at the end of the shortened list.
    if (position != JOB_POSITION_UNSPECIFIED) {
        if (position > order.size())
            return ERROR_INVALID_PARAMETER;
        order.erase(std::remove(order.begin(), order.end(), id), order.end());
        order.insert(order.begin() + (position - 1), id);
        renumber_locked(printer);
    }
    // Priority 0 means leave it as it is.
    if (priority != 0)
        it->second.record.priority = priority;
    // A move can renumber any job of the queue, so all of their records are written again.
    for (uint32_t other : order)
        save(jobs_.at(other));
    notify_change(printer, PRINTER_CHANGE_SET_JOB, id);
    changed_.notify_all();
    return ERROR_SUCCESS;
}

// Counts every job still in the queue, including paused ones and those kept after printing. It
// calls start() itself because the printer side may ask before any job request has.
size_t JobStore::queued(const std::u16string& printer)
{
    start();
    std::lock_guard lock(mutex_);
    auto p = printers_.find(upper(printer));
    return p == printers_.end() ? 0 : p->second.order.size();
}

void JobStore::purge(const std::u16string& printer)
{
    start();
    std::lock_guard lock(mutex_);
    auto p = printers_.find(upper(printer));
    if (p == printers_.end())
        return;
    // A copy, because erase_locked removes ids from the queue while this loop runs.
    auto ids = p->second.order;
    for (uint32_t id : ids)
        erase_locked(id);
}

// Drops the jobs a dead client was still writing. They are found through its handles and through
// the owner's pid, so one job may be listed twice. Jobs it had finished spooling stay.
void JobStore::client_exited(uint32_t pid, const std::vector<HandleRecord>& handles)
{
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> orphans;
    for (const auto& handle : handles)
        if (handle.job)
            orphans.push_back(handle.job);
    for (auto& [id, job] : jobs_)
        if (job.record.owner_pid == pid && (job.record.status & JOB_STATUS_SPOOLING))
            orphans.push_back(id);
    for (uint32_t id : orphans) {
        auto it = jobs_.find(id);
        // Skips the second listing of a job: by then it is either gone or has lost this status.
        if (it != jobs_.end() && (it->second.record.status & JOB_STATUS_SPOOLING)) {
            // If the job is being sent as well, erase_locked only marks it, and the worker must
            // not take it for one that is still growing.
            it->second.record.status &= ~JOB_STATUS_SPOOLING;
            erase_locked(id);
        }
    }
}

// One thread per printer, started at its first job and kept from then on. The lambda copies the
// name because the thread outlives this call.
void JobStore::ensure_worker_locked(const std::u16string& printer)
{
    auto& entry = printers_[upper(printer)];
    if (!entry.worker)
        entry.worker = std::make_unique<std::thread>([this, printer] { worker_loop(printer); });
}

// Blocks until the printer has a job to send, marks it as printing and copies its record to `out`.
// It only ever returns true.
bool JobStore::next_for(const std::u16string& printer, JobRecord& out)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The printer side is asked without this lock held.
        lock.unlock();
        PrinterFacts facts;
        bool known = job_printer_facts(printer, facts);
        lock.lock();
        // An unknown printer is treated like a paused one: its jobs wait.
        if (known && !facts.paused) {
            // Without "print after the last page is spooled" a job prints
            // while its application still writes it.
            const bool whole_first = (facts.attributes & PRINTER_ATTRIBUTE_QUEUED) != 0;
            // The first job that may be sent wins, so later jobs pass a paused one. The queue is
            // read after the lock is taken again, as it may have changed meanwhile.
            for (uint32_t id : printers_[upper(printer)].order) {
                Job& job = jobs_.at(id);
                auto status = job.record.status;
                if (status & (JOB_STATUS_PAUSED | JOB_STATUS_DELETING | JOB_STATUS_PRINTED | JOB_STATUS_PRINTING))
                    continue;
                if ((status & JOB_STATUS_SPOOLING) && whole_first)
                    continue;
                // Claims the job under the lock: from here until finished(), erase_locked leaves
                // its record and files in place.
                job.record.status |= JOB_STATUS_PRINTING;
                job.record.status &= ~JOB_STATUS_ERROR;
                job.record.bytes_printed = 0;
                job.record.port = facts.port;
                // A restart asked for during an earlier sending must not stop this one.
                job.restart = false;
                save(job);
                notify_change(printer, PRINTER_CHANGE_SET_JOB, id);
                out = job.record;
                return true;
            }
        }
        // The printer side says nothing when a printer is resumed: look again soon.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// Called by the worker before each block. It records the progress in memory only, fetches the
// pause and spooling states, and returns false when the job is gone, marked for deletion or to be
// restarted.
bool JobStore::still_wanted(uint32_t id, uint64_t sent, bool& paused, bool& spooling)
{
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return false;
    auto& job = it->second;
    job.record.bytes_printed = sent;
    paused = (job.record.status & JOB_STATUS_PAUSED) != 0;
    spooling = (job.record.status & JOB_STATUS_SPOOLING) != 0;
    return !(job.record.status & JOB_STATUS_DELETING) && !job.restart;
}

// Settles a job after sending. Deletion comes before a restart, and a restart before failure, so a
// job deleted during a port error is simply dropped.
JobStore::Outcome JobStore::finished(const std::u16string& printer, uint32_t id, bool failed)
{
    // The printer side is asked before the lock is taken, to keep the lock order.
    PrinterFacts facts;
    bool keep = job_printer_facts(printer, facts) && (facts.attributes & kKeepPrintedJobs);
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return Outcome::Deleted;
    Job& job = it->second;
    auto& status = job.record.status;
    // Must come before erase_locked, which would otherwise just mark the job for deletion again.
    status &= ~JOB_STATUS_PRINTING;
    if (status & JOB_STATUS_DELETING) {
        status &= ~JOB_STATUS_DELETING;
        erase_locked(id);
        return Outcome::Deleted;
    }
    if (job.restart) {
        job.restart = false;
        status &= ~JOB_STATUS_RESTART;
        job.record.bytes_printed = 0;
        save(job);
        notify_change(job.record.printer, PRINTER_CHANGE_SET_JOB, id);
        return Outcome::Restart;
    }
    if (failed) {
        // Held until someone restarts or deletes it, as a job the port refused.
        status |= JOB_STATUS_ERROR | JOB_STATUS_PAUSED;
        save(job);
        notify_change(job.record.printer, PRINTER_CHANGE_SET_JOB, id);
        // The pause just set makes next_for pass over the job, so the worker does not try the same
        // failing port again and again.
        return Outcome::Restart;
    }
    status |= JOB_STATUS_PRINTED;
    job.record.pages_printed = job.record.total_pages;
    // The progress now shows the full size, whatever the last count in still_wanted was.
    job.record.bytes_printed = job.record.size;
    // A kept job stays in the queue with JOB_STATUS_PRINTED, which next_for skips, until it is
    // restarted or deleted.
    if (keep) {
        save(job);
        notify_change(job.record.printer, PRINTER_CHANGE_SET_JOB, id);
    } else {
        erase_locked(id);
    }
    return Outcome::Printed;
}

// The body of a printer's thread: take a job, open a document on the port, copy the spool file in
// blocks of up to 64 KB, settle the job, and start over. It works on a copy of the record and
// learns of changes only through still_wanted.
void JobStore::worker_loop(std::u16string printer)
{
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
        JobRecord job;
        next_for(printer, job);
        PrinterFacts facts;
        DWORD error = 0;
        std::shared_ptr<PrinterPort> port;
        // Asked anew for each job, so a printer moved to another port is followed from the next
        // job on.
        if (job_printer_facts(printer, facts))
            port = PrinterPort::of(facts, error);
        // Without a port, or when the port refuses the document, nothing is sent and finished()
        // holds the job as failed.
        bool failed = !port || !port->start_doc(printer, job.id, job.document, job.output_file);
        if (!failed) {
            // Must share writing and deleting, because the store may still hold the file open for
            // writing.
            auto open_spool = [this, &job] {
                return CreateFileW(spool_path(job.id).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
            };
            HANDLE spool = open_spool();
            uint64_t sent = 0;
            bool paused = false, spooling = false;
            // Checked before every block, so a deletion, restart or pause takes effect after at
            // most one more block.
            while (still_wanted(job.id, sent, paused, spooling)) {
                if (paused) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                // A job still being written: its file and its bytes come
                // as the application writes them.
                if (spool == INVALID_HANDLE_VALUE) {
                    if (!spooling)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    spool = open_spool();
                    continue;
                }
                DWORD got = 0;
                if (!ReadFile(spool, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
                    break;
                // At the end of the file the spooling state decides. It was read before this
                // ReadFile, so an empty read with spooling false means every byte has been seen;
                // with spooling true more may follow.
                if (got == 0) {
                    if (!spooling)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                if (!port->write(buffer.data(), got)) {
                    failed = true;
                    break;
                }
                // Counted only after the port accepted the block, so bytes_printed never runs
                // ahead of it.
                sent += got;
            }
            // Closed before finished(), which may delete the file.
            if (spool != INVALID_HANDLE_VALUE)
                CloseHandle(spool);
            // Matches every successful start_doc, also when the job was deleted, restarted or cut
            // short by an error.
            port->end_doc();
        }
        // The outcome needs no handling here: the job's status already decides whether next_for
        // picks it again.
        finished(printer, job.id, failed);
    }
}

}  // namespace vnx2::spooler
