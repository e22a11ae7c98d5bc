/*
 * Turns changes in the print queues into something a client can wait for and then read. The job
 * store reports each change through notify_change, which adds it to every matching registration
 * and sets that registration's event. A later next() takes what has gathered, resets the event and
 * builds the items from the values of that moment, not those at the time of the change. The job
 * store reports while holding its own lock, so code here must not call the store while holding
 * mutex_.
 */
#include "spooler/service/jobs_notifications.h"

#include "common/case_fold.h"
#include "spooler/service/jobs_store.h"
#include "spooler/service/spooler_service.h"

#include <winspool.h>

#include <unistd.h>

#include <cstring>

namespace vnx2::spooler {

namespace {

// UTF-16 bytes with a terminating zero unit, which comes from the vector's zero fill. "RAW" gives
// (3 + 1) * 2 = 8 bytes; an empty text still gives the 2 bytes of the terminator.
std::vector<uint8_t> text_bytes(const std::u16string& text)
{
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return bytes;
}

protocol::NotifyItem number(uint16_t type, uint16_t field, uint32_t id, uint32_t value)
{
    protocol::NotifyItem item;
    item.type = type, item.field = field, item.id = id, item.value = value;
    return item;
}

// Takes the bytes by value so that a freshly built vector is moved into the item, not copied.
// is_buffer tells the reader to look at data and not at value.
protocol::NotifyItem buffer(uint16_t type, uint16_t field, uint32_t id, std::vector<uint8_t> data)
{
    protocol::NotifyItem item;
    item.type = type, item.field = field, item.id = id, item.is_buffer = true, item.data = std::move(data);
    return item;
}

// Fills `out` with one field of a job and returns false, leaving `out` alone, for a field it does
// not know. The caller then sends no item for it, so a client asking for an unknown field still
// gets the others.
bool job_item(const JobRecord& job, uint16_t field, protocol::NotifyItem& out)
{
    constexpr uint16_t t = JOB_NOTIFY_TYPE;
    switch (field) {
    case JOB_NOTIFY_FIELD_PRINTER_NAME: out = buffer(t, field, job.id, text_bytes(job.printer)); return true;
    case JOB_NOTIFY_FIELD_MACHINE_NAME: out = buffer(t, field, job.id, text_bytes(job.machine)); return true;
    case JOB_NOTIFY_FIELD_PORT_NAME: out = buffer(t, field, job.id, text_bytes(job.port)); return true;
    case JOB_NOTIFY_FIELD_USER_NAME: out = buffer(t, field, job.id, text_bytes(job.user)); return true;
    // The record holds a single user, so the name to notify is the same as the user name.
    case JOB_NOTIFY_FIELD_NOTIFY_NAME: out = buffer(t, field, job.id, text_bytes(job.user)); return true;
    case JOB_NOTIFY_FIELD_DATATYPE: out = buffer(t, field, job.id, text_bytes(job.datatype)); return true;
    case JOB_NOTIFY_FIELD_PRINT_PROCESSOR: out = buffer(t, field, job.id, text_bytes(u"WinPrint")); return true;
    case JOB_NOTIFY_FIELD_DRIVER_NAME: out = buffer(t, field, job.id, text_bytes(job.driver)); return true;
    case JOB_NOTIFY_FIELD_DEVMODE: out = buffer(t, field, job.id, job.devmode); return true;
    case JOB_NOTIFY_FIELD_STATUS: out = number(t, field, job.id, job.status); return true;
    case JOB_NOTIFY_FIELD_STATUS_STRING: out = buffer(t, field, job.id, text_bytes(job.status_text)); return true;
    case JOB_NOTIFY_FIELD_DOCUMENT: out = buffer(t, field, job.id, text_bytes(job.document)); return true;
    case JOB_NOTIFY_FIELD_PRIORITY: out = number(t, field, job.id, job.priority); return true;
    case JOB_NOTIFY_FIELD_POSITION: out = number(t, field, job.id, job.position); return true;
    case JOB_NOTIFY_FIELD_SUBMITTED: {
        // Eight 16-bit values in SYSTEMTIME order, as JobStore::create stores them. The buffer is
        // 16 bytes whatever the record holds: missing values stay zero and values past the eighth
        // are ignored.
        std::vector<uint8_t> bytes(16, 0);
        for (size_t i = 0; i < job.submitted.size() && i < 8; ++i)
            std::memcpy(bytes.data() + 2 * i, &job.submitted[i], 2);
        out = buffer(t, field, job.id, bytes);
        return true;
    }
    case JOB_NOTIFY_FIELD_TOTAL_PAGES: out = number(t, field, job.id, job.total_pages); return true;
    case JOB_NOTIFY_FIELD_PAGES_PRINTED: out = number(t, field, job.id, job.pages_printed); return true;
    // An item carries 32 bits, so only the low 32 bits of the byte counts are sent.
    case JOB_NOTIFY_FIELD_TOTAL_BYTES: out = number(t, field, job.id, static_cast<uint32_t>(job.size)); return true;
    case JOB_NOTIFY_FIELD_BYTES_PRINTED: out = number(t, field, job.id, static_cast<uint32_t>(job.bytes_printed)); return true;
    default: return false;
    }
}

// Like job_item for the printer itself, with id 0 because no job is meant. The facts are fetched
// first, so a printer that is no longer known yields no item at all, not even its name.
bool printer_item(const std::u16string& printer, uint16_t field, protocol::NotifyItem& out)
{
    PrinterFacts facts;
    if (!job_printer_facts(printer, facts))
        return false;
    constexpr uint16_t t = PRINTER_NOTIFY_TYPE;
    switch (field) {
    case PRINTER_NOTIFY_FIELD_PRINTER_NAME: out = buffer(t, field, 0, text_bytes(printer)); return true;
    case PRINTER_NOTIFY_FIELD_PORT_NAME: out = buffer(t, field, 0, text_bytes(facts.port)); return true;
    case PRINTER_NOTIFY_FIELD_DRIVER_NAME: out = buffer(t, field, 0, text_bytes(facts.driver)); return true;
    case PRINTER_NOTIFY_FIELD_ATTRIBUTES: out = number(t, field, 0, facts.attributes); return true;
    case PRINTER_NOTIFY_FIELD_STATUS: out = number(t, field, 0, facts.status); return true;
    case PRINTER_NOTIFY_FIELD_CJOBS:
        // Takes the job store's lock, one reason why next() calls this only after letting go of
        // mutex_.
        out = number(t, field, 0, static_cast<uint32_t>(JobStore::instance().queued(printer)));
        return true;
    default: return false;
    }
}

}  // namespace

// The job store calls this with its own lock held, so the lock order is store first, then
// notifications. `job` is 0 when no single job is meant.
void notify_change(const std::u16string& printer, DWORD change, uint32_t job)
{
    Notifications::instance().changed(printer, change, job);
}

Notifications& Notifications::instance()
{
    // Never destroyed, so threads still running while the process exits can go on using it.
    static auto* notifications = new Notifications;
    return *notifications;
}

// Registers a client for changes and hands back the id and the event name it needs. When the event
// cannot be made the error is returned and nothing is registered, but the id stays used up.
DWORD Notifications::open(uint32_t pid, const std::u16string& printer, DWORD filter, std::vector<protocol::NotifyField> fields,
                          uint32_t& id, std::u16string& event_name)
{
    std::lock_guard lock(mutex_);
    id = next_id_++;
    // The process id and the counter make the name unique among running spoolers: process 812 with
    // registration 3 gives vnx2-spooler-change-812-3. It is plain ASCII, so widening it char by
    // char is correct.
    std::string name = "vnx2-spooler-change-" + std::to_string(::getpid()) + "-" + std::to_string(id);
    event_name.assign(name.begin(), name.end());
    Registration r;
    r.pid = pid, r.printer = printer, r.filter = filter, r.fields = std::move(fields);
    // Manual reset and initially unset: the event stays set until next() resets it, however many
    // waits it has satisfied.
    r.event = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    if (!r.event)
        return GetLastError();
    registrations_.emplace(id, std::move(r));
    return ERROR_SUCCESS;
}

void Notifications::changed(const std::u16string& printer, DWORD change, uint32_t job)
{
    std::lock_guard lock(mutex_);
    for (auto& [id, r] : registrations_) {
        // An empty printer name stands for the server handle and matches every printer.
        if (!r.printer.empty() && !vnx2::names_equal(r.printer, printer))
            continue;
        DWORD wanted = change & r.filter;
        // A registration with fields is woken by any job change, even one outside its filter. With
        // a filter of only PRINTER_CHANGE_ADD_JOB, a PRINTER_CHANGE_SET_JOB adds nothing to
        // pending, yet the job is noted and next() returns change 0 with that job's items.
        bool fields_wanted = !r.fields.empty() && job != 0;
        if (!wanted && !fields_wanted)
            continue;
        r.pending |= wanted;
        // A set, so a job that changes ten times before the client asks is reported once, with its
        // latest values.
        if (job)
            r.jobs.emplace(printer, job);
        SetEvent(r.event);
    }
}

// Hands over the waiting changes and forgets them. An id that belongs to another process gets the
// same error as one that does not exist.
DWORD Notifications::next(uint32_t pid, uint32_t id, bool refresh, uint32_t& change, std::vector<protocol::NotifyItem>& items)
{
    // What is needed is copied out under the lock and the items are built after it is released.
    // Asking the job store with mutex_ held would take the two locks in the opposite order to
    // changed() and could deadlock.
    Registration snapshot;
    {
        std::lock_guard lock(mutex_);
        auto it = registrations_.find(id);
        if (it == registrations_.end() || it->second.pid != pid)
            return ERROR_INVALID_HANDLE;
        auto& r = it->second;
        change = r.pending;
        snapshot.printer = r.printer;
        snapshot.fields = r.fields;
        snapshot.jobs = std::move(r.jobs);
        // A moved-from set has no promised content, so it is emptied explicitly.
        r.jobs.clear();
        r.pending = 0;
        // Reset under the same lock that changed() sets it under: a change arriving later sets it
        // again, so none is lost between the drain and the reset.
        ResetEvent(r.event);
    }
    if (snapshot.fields.empty())
        return ERROR_SUCCESS;
    // Printers are gathered apart from jobs so that printer fields are sent once per printer,
    // however many of its jobs changed.
    std::set<std::pair<std::u16string, uint32_t>> jobs = snapshot.jobs;
    std::set<std::u16string> printers;
    for (const auto& [printer, job] : jobs)
        printers.insert(printer);
    // A refresh swaps the gathered jobs for the whole current queue, so jobs deleted meanwhile are
    // left out. The printer is added by hand because its queue may be empty. A server registration
    // has no single queue to list and gets just the gathered changes.
    if (refresh && !snapshot.printer.empty()) {
        jobs.clear();
        for (const auto& job : JobStore::instance().of_printer(snapshot.printer))
            jobs.emplace(snapshot.printer, job.id);
        printers.insert(snapshot.printer);
    }
    for (const auto& printer : printers)
        for (const auto& f : snapshot.fields) {
            protocol::NotifyItem item;
            if (f.type == PRINTER_NOTIFY_TYPE && printer_item(printer, f.field, item))
                items.push_back(std::move(item));
        }
    for (const auto& [printer, id_of_job] : jobs) {
        JobRecord job;
        // The job may have been erased since the change was noted; the copy fetched here serves
        // all its fields, so they agree with each other.
        bool exists = JobStore::instance().get(id_of_job, job);
        for (const auto& f : snapshot.fields) {
            if (f.type != JOB_NOTIFY_TYPE)
                continue;
            protocol::NotifyItem item;
            if (!exists) {
                // What is left of a deleted job is its status.
                if (f.field == JOB_NOTIFY_FIELD_STATUS)
                    items.push_back(number(JOB_NOTIFY_TYPE, f.field, id_of_job, JOB_STATUS_DELETED));
                continue;
            }
            if (job_item(job, f.field, item))
                items.push_back(std::move(item));
        }
    }
    return ERROR_SUCCESS;
}

// Only the process that opened the registration can close it.
DWORD Notifications::close(uint32_t pid, uint32_t id)
{
    std::lock_guard lock(mutex_);
    auto it = registrations_.find(id);
    if (it == registrations_.end() || it->second.pid != pid)
        return ERROR_INVALID_HANDLE;
    CloseHandle(it->second.event);
    registrations_.erase(it);
    return ERROR_SUCCESS;
}

// Drops whatever a dead process left open. Registered by JobStore::start, so that must have run
// before the first open().
void Notifications::client_exited(uint32_t pid)
{
    std::lock_guard lock(mutex_);
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        if (it->second.pid == pid) {
            CloseHandle(it->second.event);
            // erase returns the following entry; stepping on from the erased one would be invalid.
            it = registrations_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vnx2::spooler
