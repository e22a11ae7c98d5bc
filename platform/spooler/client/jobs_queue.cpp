// The queue's jobs: EnumJobs and GetJob in Windows' buffer layout (the
// fixed records first, then the strings and devmodes they point to), and
// SetJob.
#include "spooler/client/printers_buffers.h"
#include "spooler/client/spooler_connection.h"

#include <windows.h>
#include <winspool.h>

#include <cstring>

namespace {

namespace sp = vnx2::spooler::protocol;
using sp::JobRecord;
using namespace vnx2::spooler::client;

// SYSTEMTIME is eight WORDs in a row from wYear to wMilliseconds, with the day of the week third,
// so the list is copied by position and must keep that order. A shorter list leaves the rest zero,
// and entries past the eighth are ignored.
SYSTEMTIME submitted(const JobRecord& job)
{
    SYSTEMTIME t{};
    WORD* f = &t.wYear;
    for (size_t i = 0; i < job.submitted.size() && i < 8; ++i)
        f[i] = job.submitted[i];
    return t;
}

// pack() runs this twice for each record: first with a Tail that only counts, then with one that
// writes. Both runs must put the same parts in the same order, or the size reported would not
// match what is written.
void fill1(JOB_INFO_1W& info, const JobRecord& job, Tail& tail)
{
    info.JobId = job.id;
    info.pPrinterName = tail.put(job.printer);
    info.pMachineName = tail.put(job.machine);
    info.pUserName = tail.put(job.user);
    info.pDocument = tail.put(job.document);
    info.pDatatype = tail.put(job.datatype);
    // Without a status text the pointer is null instead of pointing to an empty string.
    info.pStatus = tail.put_or_null(job.status_text);
    info.Status = job.status;
    info.Priority = job.priority;
    info.Position = job.position;
    info.TotalPages = job.total_pages;
    info.PagesPrinted = job.pages_printed;
    info.Submitted = submitted(job);
}

void fill2(JOB_INFO_2W& info, const JobRecord& job, Tail& tail)
{
    info.JobId = job.id;
    info.pPrinterName = tail.put(job.printer);
    info.pMachineName = tail.put(job.machine);
    info.pUserName = tail.put(job.user);
    info.pDocument = tail.put(job.document);
    // The user who owns the job is also the one named for notification; the string is stored a
    // second time.
    info.pNotifyName = tail.put(job.user);
    info.pDatatype = tail.put(job.datatype);
    info.pPrintProcessor = tail.put(u"WinPrint");
    info.pParameters = tail.put(u"");
    info.pDriverName = tail.put(job.driver);
    // put_bytes starts the devmode on a multiple of 8, so after strings ending at offset 302 it
    // begins at 304. A job without a devmode gets a null pointer.
    info.pDevMode = static_cast<struct _devicemodeW*>(tail.put_bytes(job.devmode));
    info.pStatus = tail.put_or_null(job.status_text);
    info.Status = job.status;
    info.Priority = job.priority;
    info.Position = job.position;
    info.TotalPages = job.total_pages;
    // The field has 32 bits, so a larger size is capped. A plain cast would turn 0x100000005 into
    // 5.
    info.Size = static_cast<DWORD>(job.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : job.size);
    info.Submitted = submitted(job);
    info.PagesPrinted = job.pages_printed;
}

// Lays out `jobs` in the caller's buffer at the level asked.
BOOL lay_out(const std::vector<JobRecord>& jobs, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned)
{
    // Every level but 1 is laid out as level 2, so callers must refuse other levels first.
    if (level == 1)
        return pack<JOB_INFO_1W>(jobs, buffer, size, needed, returned, fill1);
    return pack<JOB_INFO_2W>(jobs, buffer, size, needed, returned, fill2);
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
    // A null buffer of size zero is the usual first call that asks for the size: pack() then sets
    // the bytes needed and fails with ERROR_INSUFFICIENT_BUFFER.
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
    // An empty queue needs 0 bytes, so this succeeds with a count of 0 even without a buffer.
    return lay_out(reply.jobs, Level, pJob, cbBuf, pcbNeeded, pcReturned);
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
    // A single job goes through the same layout as a list of one. There is no count to return, and
    // pack() skips a null `returned`.
    return lay_out({reply.record}, Level, pJob, cbBuf, pcbNeeded, nullptr);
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
    // Level 0 carries only the command. From levels 1 and 2 just the position and priority are
    // sent on, so changes to other members of the caller's record have no effect.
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
            // Position and Priority lie at other offsets than in the level 1 record, so each level
            // needs its own cast.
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
