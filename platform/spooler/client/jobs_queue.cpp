// The queue's jobs: EnumJobs and GetJob in Windows' buffer layout (the
// fixed records first, then the strings and devmodes they point to), and
// SetJob.
#include "spooler/client/spooler_connection.h"

#include <windows.h>
#include <winspool.h>

#include <cstring>

namespace {

namespace sp = vnx2::spooler::protocol;
using sp::JobRecord;

uint32_t handle_number(HANDLE printer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(printer)); }

// Places the variable parts after the fixed records; with no buffer it only
// counts.
class Tail {
public:
    Tail(LPBYTE base, size_t at) : base_(base), at_(at) {}
    LPWSTR text(const std::u16string& s, bool null_when_empty = false)
    {
        if (null_when_empty && s.empty())
            return nullptr;
        align(2);
        size_t bytes = (s.size() + 1) * 2;
        LPWSTR out = nullptr;
        if (base_) {
            out = reinterpret_cast<LPWSTR>(base_ + at_);
            std::memcpy(out, s.data(), s.size() * 2);
            out[s.size()] = 0;
        }
        at_ += bytes;
        return out;
    }
    void* bytes(const std::vector<uint8_t>& b)
    {
        if (b.empty())
            return nullptr;
        align(8);
        void* out = nullptr;
        if (base_) {
            out = base_ + at_;
            std::memcpy(out, b.data(), b.size());
        }
        at_ += b.size();
        return out;
    }
    size_t end() const { return at_; }

private:
    void align(size_t n) { at_ = (at_ + n - 1) / n * n; }
    LPBYTE base_;
    size_t at_;
};

SYSTEMTIME submitted(const JobRecord& job)
{
    SYSTEMTIME t{};
    WORD* f = &t.wYear;
    for (size_t i = 0; i < job.submitted.size() && i < 8; ++i)
        f[i] = job.submitted[i];
    return t;
}

void fill(const JobRecord& job, DWORD level, LPBYTE fixed, Tail& tail)
{
    if (level == 1) {
        JOB_INFO_1W info{};
        info.JobId = job.id;
        info.pPrinterName = tail.text(job.printer);
        info.pMachineName = tail.text(job.machine);
        info.pUserName = tail.text(job.user);
        info.pDocument = tail.text(job.document);
        info.pDatatype = tail.text(job.datatype);
        info.pStatus = tail.text(job.status_text, true);
        info.Status = job.status;
        info.Priority = job.priority;
        info.Position = job.position;
        info.TotalPages = job.total_pages;
        info.PagesPrinted = job.pages_printed;
        info.Submitted = submitted(job);
        if (fixed)
            std::memcpy(fixed, &info, sizeof info);
        return;
    }
    JOB_INFO_2W info{};
    info.JobId = job.id;
    info.pPrinterName = tail.text(job.printer);
    info.pMachineName = tail.text(job.machine);
    info.pUserName = tail.text(job.user);
    info.pDocument = tail.text(job.document);
    info.pNotifyName = tail.text(job.user);
    info.pDatatype = tail.text(job.datatype);
    info.pPrintProcessor = tail.text(u"WinPrint");
    info.pParameters = tail.text(u"");
    info.pDriverName = tail.text(job.driver);
    info.pDevMode = static_cast<struct _devicemodeW*>(tail.bytes(job.devmode));
    info.pStatus = tail.text(job.status_text, true);
    info.Status = job.status;
    info.Priority = job.priority;
    info.Position = job.position;
    info.TotalPages = job.total_pages;
    info.Size = static_cast<DWORD>(job.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : job.size);
    info.Submitted = submitted(job);
    info.PagesPrinted = job.pages_printed;
    if (fixed)
        std::memcpy(fixed, &info, sizeof info);
}

// Lays out `jobs` in the caller's buffer; false with ERROR_INSUFFICIENT_BUFFER
// and *needed when it does not fit.
bool lay_out(const std::vector<JobRecord>& jobs, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    size_t record = level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W);
    Tail count(nullptr, record * jobs.size());
    for (const auto& job : jobs)
        fill(job, level, nullptr, count);
    *needed = static_cast<DWORD>(count.end());
    if (!buffer || size < count.end()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    Tail tail(buffer, record * jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
        fill(jobs[i], level, buffer + i * record, tail);
    return true;
}

}  // namespace

using vnx2::spooler::call_setting_error;

BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!pcbNeeded || !pcReturned || (!pJob && cbBuf)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcReturned = 0;
    *pcbNeeded = 0;
    if (Level != 1 && Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    auto reply = call_setting_error<sp::EnumJobs>({handle_number(hPrinter), FirstJob, NoJobs});
    if (reply.status != 0)
        return FALSE;
    if (!lay_out(reply.jobs, Level, pJob, cbBuf, pcbNeeded))
        return FALSE;
    *pcReturned = static_cast<DWORD>(reply.jobs.size());
    return TRUE;
}

BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!pcbNeeded || (!pJob && cbBuf)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcbNeeded = 0;
    if (Level != 1 && Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    auto reply = call_setting_error<sp::GetJob>({handle_number(hPrinter), JobId});
    if (reply.status != 0)
        return FALSE;
    return lay_out({reply.record}, Level, pJob, cbBuf, pcbNeeded);
}

BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    sp::SetJob::Args args;
    args.handle = handle_number(hPrinter);
    args.job = JobId;
    args.command = Command;
    args.level = Level;
    if (Level == 1 || Level == 2) {
        if (!pJob) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (Level == 1) {
            const auto* info = reinterpret_cast<const JOB_INFO_1W*>(pJob);
            args.position = info->Position;
            args.priority = info->Priority;
        } else {
            const auto* info = reinterpret_cast<const JOB_INFO_2W*>(pJob);
            args.position = info->Position;
            args.priority = info->Priority;
        }
    } else if (Level != 0) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    return call_setting_error<sp::SetJob>(args).status == 0;
}
