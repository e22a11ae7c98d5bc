/*
 * Carries a print job from the spooler's calls to the engine's function table, or straight to the
 * port monitor when the output is a file. start_doc opens an engine document and starts a watcher
 * thread, write feeds the splitter, which calls back job_start, sheet and job_end, and end_doc
 * closes the document. document_mutex_ serialises these three calls. The watcher and printer_data
 * work without that lock, so cancelled_ and engine_document_ are atomic. Status records arrive
 * through an engine callback that finds its keeper by number.
 */
#include "monitored_port.h"

#include "job_stream.h"
#include "status_record.h"

#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace vnx2::langmon {

namespace {

// The engine manager, loaded once for every port of the spooler.
const EngineFunctionTable* engine_library()
{
    // The lock is held during loading, so ports opened at the same time share one load. A failed
    // attempt leaves loaded false, and the next open tries again.
    static std::mutex mutex;
    static EngineFunctionTable table{};
    static bool loaded = false;
    std::lock_guard lock(mutex);
    if (!loaded) {
        HMODULE module = LoadLibraryW(u"VNX2EMN.DLL");
        using Init = BOOL(WINAPI*)(LPWSTR, EngineFunctionTable*);
        auto init = module ? reinterpret_cast<Init>(GetProcAddress(module, "EMON_Init")) : nullptr;
        // The size must equal the one this code was built with; with another layout, calls would
        // go through the wrong entries.
        loaded = init && init(nullptr, &table) && table.Size == ENGINE_TABLE_SIZE;
        if (!loaded && module)
            FreeLibrary(module);
        if (!loaded)
            SetLastError(ERROR_MOD_NOT_FOUND);
    }
    return loaded ? &table : nullptr;
}

std::mutex keepers_mutex;
// Callers hold keepers_mutex. The map is allocated and never deleted, so a status callback late in
// process shutdown does not meet a destroyed map.
std::map<uintptr_t, std::shared_ptr<StatusKeeper>>& keepers()
{
    static auto* map = new std::map<uintptr_t, std::shared_ptr<StatusKeeper>>;
    return *map;
}
uintptr_t next_keeper_id = 1;

BOOL WINAPI on_status(LPVOID context, const StatusRecord* record)
{
    // The context is a number and not a pointer, so a record delivered after the port is gone
    // finds no keeper and is dropped. The shared pointer keeps a found keeper alive through the
    // call even if the port closes meanwhile.
    if (auto keeper = status_keeper(reinterpret_cast<uintptr_t>(context)))
        keeper->keep(record);
    return TRUE;
}

// Folds ASCII letters only; other characters must match exactly.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool same_name(const std::u16string& a, const char16_t* b)
{
    size_t n = std::char_traits<char16_t>::length(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

std::u16string text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }
LPWSTR or_null(std::u16string& s) { return s.empty() ? nullptr : s.data(); }

// A page region with room for what the engine may add in place (a blank
// sheet's generated rows), in whole 64-KiB steps.
SIZE_T sheet_region_size(size_t bytes)
{
    // Adds two spare steps and then rounds up: 100000 bytes give 296607 / 65536 = 4 steps, or
    // 262144 bytes. At least 128 KiB always stay free behind the sheet.
    constexpr SIZE_T step = 64 * 1024;
    return (bytes + 2 * step + step - 1) / step * step;
}

// A printer handle of the spooler this monitor lives in.
class SpoolerPrinter {
public:
    explicit SpoolerPrinter(std::u16string& name)
    {
        if (!OpenPrinterW(or_null(name), &handle_, nullptr))
            handle_ = nullptr;
    }
    ~SpoolerPrinter()
    {
        if (handle_)
            ClosePrinter(handle_);
    }
    SpoolerPrinter(const SpoolerPrinter&) = delete;
    SpoolerPrinter& operator=(const SpoolerPrinter&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// GetJobW at `level`, sized as it asks; empty with GetJobW's last error
// when the spooler does not give it.
std::vector<uint8_t> job_record(HANDLE spooler, DWORD job, DWORD level)
{
    DWORD needed = 0;
    // The first call only asks for the size. The second can still fail, for instance when the job
    // has grown or gone in between, and then the result is empty too.
    GetJobW(spooler, job, level, nullptr, 0, &needed);
    if (!needed)
        return {};
    std::vector<uint8_t> record(needed);
    if (!GetJobW(spooler, job, level, record.data(), needed, &needed))
        return {};
    return record;
}

}  // namespace

// Flattens in two calls, size first, and outside the lock, so that latest waits only for the move.
// If flattening fails, the record kept before stays.
void StatusKeeper::keep(const StatusRecord* record)
{
    DWORD needed = 0;
    FlattenStatusRecord(record, nullptr, 0, &needed);
    std::vector<uint8_t> flat(needed);
    if (!needed || !FlattenStatusRecord(record, flat.data(), needed, &needed))
        return;
    std::lock_guard lock(mutex_);
    flat_ = std::move(flat);
}

std::vector<uint8_t> StatusKeeper::latest() const
{
    std::lock_guard lock(mutex_);
    if (!flat_.empty())
        return flat_;
    NoStatusRecord none{sizeof(NoStatusRecord), 0};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&none);
    return std::vector<uint8_t>(bytes, bytes + sizeof none);
}

std::shared_ptr<StatusKeeper> status_keeper(uintptr_t id)
{
    std::lock_guard lock(keepers_mutex);
    auto it = keepers().find(id);
    return it == keepers().end() ? nullptr : it->second;
}

MonitoredPort* MonitoredPort::open(HANDLE portMonitor, LPWSTR port, LPWSTR printer, MONITOR2* portTable)
{
    if (!port || !portTable || !portTable->pfnOpenPort) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const EngineFunctionTable* engine = engine_library();
    if (!engine)
        return nullptr;
    // From here each early return destroys the half-built port, and the destructor skips what was
    // not opened yet.
    std::unique_ptr<MonitoredPort> self(new MonitoredPort);
    self->port_table_ = portTable;
    self->port_name_ = port;
    self->printer_ = text(printer);
    self->engine_table_ = engine;
    if (!portTable->pfnOpenPort(portMonitor, port, &self->port_))
        return nullptr;
    self->file_port_ = same_name(self->port_name_, u"FILE:");
    // Such a port has no engine, no keeper and no stop event; the null engine_ later sends read
    // and printer_data to the port monitor.
    if (self->file_port_)
        return self.release();
    {
        std::lock_guard lock(keepers_mutex);
        // The keeper is registered before the engine opens, because the engine may call on_status
        // from then on. Ids start at 1, so the 0 of a file port matches no entry when the
        // destructor erases it.
        self->status_id_ = next_keeper_id++;
        keepers()[self->status_id_] = std::make_shared<StatusKeeper>();
    }
    // The engine copies the fourteen entries that follow the size.
    const auto* entries = reinterpret_cast<const EnginePortMonitor*>(&portTable->pfnEnumPorts);
    if (!engine->pfnOpen(port, self->port_, entries, &self->engine_, reinterpret_cast<LPVOID>(self->status_id_),
                         on_status, or_null(self->printer_))) {
        // Saved first, because the closing calls in the destructor may overwrite the last error.
        DWORD error = GetLastError();
        self.reset();
        SetLastError(error);
        return nullptr;
    }
    // A manual-reset event: once set it stays set until start_doc resets it.
    self->watch_stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return self.release();
}

MonitoredPort::~MonitoredPort()
{
    // The order matters: the watcher uses the engine, and the engine uses the port, so each is
    // ended before what it depends on. The keeper goes last, so a record sent while the engine
    // closes still finds it.
    stop_watcher();
    if (engine_)
        engine_table_->pfnClose(engine_);
    if (port_ && port_table_->pfnClosePort)
        port_table_->pfnClosePort(port_);
    if (watch_stop_)
        CloseHandle(watch_stop_);
    std::lock_guard lock(keepers_mutex);
    keepers().erase(status_id_);
}

// ---- The document ----

BOOL MonitoredPort::start_doc(LPWSTR printer, DWORD job, DWORD level, LPBYTE docInfo)
{
    std::lock_guard lock(document_mutex_);
    if (engine_document_)
        end_engine_document();
    // The watcher reads printer_ and job_id_ without a lock, so it must be gone before they
    // change.
    stop_watcher();
    if (printer)
        printer_ = printer;
    job_id_ = job;
    doc_level_ = level;
    doc_name_.clear();
    doc_output_.clear();
    doc_datatype_.clear();
    if (docInfo && (level == 1 || level == 2)) {
        // DOC_INFO_2 begins with the same three strings, so the level 1 view serves both levels.
        const auto* info = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
        doc_name_ = text(info->pDocName);
        doc_output_ = text(info->pOutputFile);
        doc_datatype_ = text(info->pDatatype);
    }
    job_ended_ = false;
    job_info_given_ = false;
    cancelled_ = false;
    passing_ = false;
    splitter_.reset();
    if (file_port_ || !doc_output_.empty())
        return pass_start(printer, job, level, docInfo);

    // The spooler's job information (the engine shows and sends its
    // names); without it the engine works with what the document says.
    {
        SpoolerPrinter spooler(printer_);
        job_info_ = spooler.get() ? job_record(spooler.get(), job, 2) : std::vector<uint8_t>{};
    }
    if (!begin_engine_document())
        return FALSE;
    // Without this the signal left by the last stop_watcher would end the new watcher at once.
    ResetEvent(watch_stop_);
    watcher_ = std::thread([this] { watch_job(); });
    return TRUE;
}

BOOL MonitoredPort::pass_start(LPWSTR printer, DWORD job, DWORD level, LPBYTE docInfo)
{
    if (!port_table_->pfnStartDocPort || !port_table_->pfnStartDocPort(port_, printer, job, level, docInfo))
        return FALSE;
    passing_ = true;
    return TRUE;
}

bool MonitoredPort::begin_engine_document()
{
    // Rebuilt from the stored copies, because job_start may open another document long after the
    // caller's docInfo has gone. Level 2 is passed on as level 1; any other level goes through
    // with a null pointer.
    DOC_INFO_1W info{or_null(doc_name_), or_null(doc_output_), or_null(doc_datatype_)};
    LPBYTE docInfo = doc_level_ == 1 || doc_level_ == 2 ? reinterpret_cast<LPBYTE>(&info) : nullptr;
    DWORD level = docInfo ? 1 : doc_level_;
    if (!engine_table_->pfnStartDoc(engine_, or_null(printer_), job_id_, level, docInfo)) {
        // A document left open by an earlier job that never ended.
        if (GetLastError() != EMON_ERROR_DOCUMENT_OPEN)
            return false;
        engine_table_->pfnEndDoc(engine_);
        if (!engine_table_->pfnStartDoc(engine_, or_null(printer_), job_id_, level, docInfo))
            return false;
    }
    engine_document_ = true;
    job_info_given_ = false;
    return true;
}

void MonitoredPort::end_engine_document()
{
    if (!engine_document_)
        return;
    engine_table_->pfnEndDoc(engine_);
    engine_document_ = false;
}

void MonitoredPort::cancel_engine_job()
{
    // The watcher, write and end_doc can all get here, and only the first sends the request. The
    // flag is set before the engine is told, so a write that fails because of the cancel already
    // sees it.
    if (cancelled_.exchange(true))
        return;
    engine_table_->pfnJobRequest(engine_, JOBREQ_CANCEL, job_id_);
}

bool MonitoredPort::job_still_wanted(HANDLE spooler)
{
    if (!spooler)
        return true;
    std::vector<uint8_t> record = job_record(spooler, job_id_, 1);
    // ERROR_INVALID_PARAMETER is the spooler's answer for a job id it no longer knows, so the job
    // is gone. Other errors count as still wanted, so that a passing failure does not cancel a
    // good job.
    if (record.size() < sizeof(JOB_INFO_1W))
        return GetLastError() != ERROR_INVALID_PARAMETER;
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(record.data());
    return !(info->Status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED | JOB_STATUS_RESTART));
}

void MonitoredPort::watch_job()
{
    // One handle for the whole document, opened once the spooler gives it.
    std::unique_ptr<SpoolerPrinter> spooler;
    // The wait is both the 200 ms polling interval and the stop signal. This thread must not take
    // document_mutex_: write holds it while it waits for the printer, and end_doc holds it while
    // joining this thread.
    while (WaitForSingleObject(watch_stop_, 200) == WAIT_TIMEOUT) {
        if (!spooler || !spooler->get())
            spooler = std::make_unique<SpoolerPrinter>(printer_);
        if (!job_still_wanted(spooler->get())) {
            cancel_engine_job();
            return;
        }
    }
}

void MonitoredPort::stop_watcher()
{
    if (!watcher_.joinable())
        return;
    SetEvent(watch_stop_);
    watcher_.join();
}

BOOL MonitoredPort::write(const BYTE* data, DWORD size, LPDWORD written)
{
    // Zeroed first, so that every failure below reports no bytes taken.
    if (written)
        *written = 0;
    std::lock_guard lock(document_mutex_);
    if (passing_)
        return port_table_->pfnWritePort(port_, const_cast<LPBYTE>(data), size, written);
    if (!engine_document_ && !cancelled_) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return FALSE;
    }
    // A cancelled job's remaining bytes go nowhere.
    if (!cancelled_) {
        auto result = splitter_.feed(data, size, *this);
        // cancelled_ is read again because a cancel can arrive while feed runs. The failure is
        // then its consequence, and the write still succeeds so that the spooler can finish
        // sending.
        if (result != JobStreamSplitter::Result::Ok && !cancelled_) {
            cancel_engine_job();
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
    }
    if (written)
        *written = size;
    return TRUE;
}

bool MonitoredPort::job_start(const uint8_t* record, size_t size)
{
    if (cancelled_)
        return true;
    // A later job-start record (new copies or collation): its sheets are
    // a document of their own for the engine.
    if (job_info_given_) {
        // The remaining copies of the earlier set go out first, while copies_, collated_ and the
        // open engine document still belong to it.
        if (!send_collated_copies())
            return false;
        end_engine_document();
        if (!begin_engine_document())
            return false;
    }
    std::vector<uint8_t> copy(record, record + size);
    JobStartRecord start{};
    std::memcpy(&start, copy.data(), std::min(size, sizeof start));
    // A count of 0 becomes 1 and 5000 becomes 999; a record too short to hold the whole structure
    // means one copy.
    copies_ = static_cast<DWORD>(std::clamp<LONG>(size >= sizeof start ? start.Copies : 1, 1, 999));
    collated_.close();
    if (copies_ > 1 && start.Collate && !collated_.open())
        return false;
    auto* info = job_info_.size() >= sizeof(JOB_INFO_2W) ? reinterpret_cast<JOB_INFO_2W*>(job_info_.data()) : nullptr;
    // The spooler counts application pages: a total only when each is a sheet.
    DWORD total = info && size >= sizeof start && !(start.Flags & JOBFLAG_NUP) ? info->TotalPages * copies_ : 0;
    // With 10 spooled pages and 3 copies the total is 30. It is 0 when there is no job
    // information, the record is short or JOBFLAG_NUP is set.
    if (!engine_table_->pfnSetJobInfo(engine_, total, info, copy.data()))
        return false;
    job_info_given_ = true;
    return true;
}

bool MonitoredPort::sheet(std::vector<uint8_t>& bytes)
{
    if (cancelled_)
        return true;
    if (!job_info_given_)
        return false;  // sheets before the job-start record
    if (collated_.is_open()) {
        // The sheet is stored and also sent now as part of the first copy; the other copies follow
        // from the store.
        if (!collated_.add(bytes))
            return false;
        return send_sheet(bytes, 1);
    }
    return send_sheet(bytes, copies_);
}

bool MonitoredPort::send_sheet(std::vector<uint8_t>& bytes, DWORD repeat)
{
    // The splitter starts each sheet with its page-information record, so the field lies at a
    // fixed offset from the front of the buffer. A sheet too short to contain it is sent
    // unchanged.
    constexpr size_t repeat_at = offsetof(PageInfoRecord, RepeatCount);
    if (bytes.size() >= repeat_at + sizeof repeat)
        std::memcpy(bytes.data() + repeat_at, &repeat, sizeof repeat);
    SIZE_T region = sheet_region_size(bytes.size());
    auto* memory = static_cast<BYTE*>(
        engine_table_->pfnAllocPageMemory(engine_, nullptr, region, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!memory) {
        // The job stops (cancelled in the engine or at the printer).
        cancelled_ = true;
        // Returning true keeps the splitter from reporting a stop; with cancelled_ set, the rest
        // of the stream is swallowed and write succeeds.
        return true;
    }
    std::memcpy(memory, bytes.data(), bytes.size());
    if (engine_table_->pfnWrite(engine_, memory, static_cast<DWORD>(bytes.size())))
        return true;
    // Read before the memory is freed, since that call may change the last error. The region is
    // given back here only when the engine did not accept the sheet.
    DWORD error = GetLastError();
    engine_table_->pfnFreePageMemory(engine_, memory, 0, MEM_RELEASE);
    // False stops the splitter, and write then cancels the job and reports ERROR_INVALID_DATA.
    if (error == EMON_ERROR_BAD_DATA)
        return false;
    // No document or no port any more: the job cannot go on.
    cancelled_ = true;
    return true;
}

bool MonitoredPort::send_collated_copies()
{
    if (!collated_.is_open())
        return true;
    std::vector<uint8_t> bytes;
    bool ok = true;
    // Starts at 1 because the first copy went out as the sheets arrived: 3 copies of 10 sheets
    // send 20 more here. cancelled_ is tested before each sheet, so a cancel takes effect between
    // two of them.
    for (DWORD copy = 1; ok && copy < copies_ && !cancelled_; ++copy)
        for (size_t i = 0; ok && i < collated_.count() && !cancelled_; ++i)
            ok = collated_.read(i, bytes) && send_sheet(bytes, 1);
    collated_.close();
    return ok;
}

bool MonitoredPort::job_end()
{
    // Set before the copies are sent, so end_doc does not take a complete stream for one cut
    // short.
    job_ended_ = true;
    return send_collated_copies();
}

BOOL MonitoredPort::end_doc()
{
    std::lock_guard lock(document_mutex_);
    if (passing_) {
        passing_ = false;
        return port_table_->pfnEndDocPort ? port_table_->pfnEndDocPort(port_) : TRUE;
    }
    // A stream cut short: the spooler stopped sending because the job was
    // deleted or restarted; what was not sent must not print.
    if (engine_document_ && !job_ended_ && !cancelled_ && !job_still_wanted(SpoolerPrinter(printer_).get()))
        cancel_engine_job();
    // The engine ends the document when its last sheet is out; the watcher
    // stays until then, so a job deleted meanwhile stops printing.
    end_engine_document();
    stop_watcher();
    collated_.close();
    // Drops a record or sheet left incomplete, so that it cannot run into the next document.
    splitter_.reset();
    return TRUE;
}

BOOL MonitoredPort::read(LPBYTE buffer, DWORD size, LPDWORD read)
{
    if (!engine_)
        return port_table_->pfnReadPort ? port_table_->pfnReadPort(port_, buffer, size, read) : FALSE;
    return engine_table_->pfnRead(engine_, buffer, size, read);
}

BOOL MonitoredPort::printer_data(DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                                 LPDWORD returned)
{
    std::u16string name = text(valueName);
    if (engine_ && control == 0) {
        // The part before the colon, or the whole name when there is none, since substr then runs
        // to the end.
        std::u16string head = name.substr(0, name.find(u':'));
        if (same_name(head, kGetStatusValue)) {
            if (returned)
                *returned = 0;
            return TRUE;
        }
        if (same_name(name, kEnumSourcesValue))
            return engine_table_->pfnGetDataFromPort(engine_, 0, valueName, in, inSize, out, outSize, returned);
        if (same_name(name, kLastStatusValue)) {
            auto keeper = status_keeper(status_id_);
            std::vector<uint8_t> flat = keeper ? keeper->latest() : std::vector<uint8_t>{};
            // Set before the size test, so a caller can ask with no buffer and call again. A newer
            // record may have arrived by then and need more room.
            if (returned)
                *returned = static_cast<DWORD>(flat.size());
            if (!out || outSize < flat.size()) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            std::memcpy(out, flat.data(), flat.size());
            return TRUE;
        }
        if (same_name(head, kJobRequestValue)) {
            if (returned)
                *returned = 0;
            DWORD code = 0;
            // Skips the colon: for "JobRequest:12" the digits start at 11 and code goes 0, 1, 12.
            // A name with no colon, or with nothing after it, is refused just below.
            size_t at = head.size() + 1;
            if (at >= name.size()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            for (; at < name.size(); ++at) {
                // The bound is tested before the multiplication, so the largest result is 16777215
                // * 10 + 9, which fits a DWORD.
                if (name[at] < u'0' || name[at] > u'9' || code > 0xFFFFFF) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return FALSE;
                }
                code = code * 10 + static_cast<DWORD>(name[at] - u'0');
            }
            // Set without document_mutex_, which a waiting write may hold; that write then treats
            // its failure as a cancel.
            if (code == JOBREQ_CANCEL && engine_document_)
                cancelled_ = true;
            return engine_table_->pfnJobRequest(engine_, code, job_id_);
        }
    } else if (engine_ && control == PORTCTL_RESET) {
        return engine_table_->pfnGetDataFromPort(engine_, control, valueName, in, inSize, out, outSize, returned);
    }
    // Reached by other names and control ids, and by every request on a port without an engine.
    if (!port_table_->pfnGetPrinterDataFromPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return port_table_->pfnGetPrinterDataFromPort(port_, control, valueName, in, inSize, out, outSize, returned);
}

}  // namespace vnx2::langmon
