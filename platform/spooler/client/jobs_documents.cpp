// Documents on a printer handle: StartDocPrinter hands the client the
// job's spool file, WritePrinter writes it directly (no call to the spooler
// per piece), and the spooler learns the sizes at EndPage and EndDoc.
#include "spooler/client/printers_buffers.h"
#include "spooler/client/spooler_connection.h"

#include <windows.h>
#include <winspool.h>

#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace vnx2::spooler {

namespace {

using client::handle_number;

// The spool file of each handle's document in this process.
class SpoolFiles {
public:
    static SpoolFiles& instance()
    {
        // The table is allocated once and never deleted, so calls that come in while the process
        // shuts down still find it. The language makes the first call safe between threads.
        static auto* files = new SpoolFiles;
        return *files;
    }
    // Takes ownership of `fd`: from here on only this table closes it, either when the handle's
    // entry is replaced or in drop(). A second document on the same handle closes the first one's
    // descriptor, which would otherwise leak.
    void set(uint32_t handle, int fd)
    {
        std::lock_guard lock(mutex_);
        auto old = fds_.find(handle);
        if (old != fds_.end())
            ::close(old->second);
        fds_[handle] = fd;
    }
    // Lends the descriptor, or gives -1 when the handle has no document. The table still owns it,
    // so a caller must not close it.
    int get(uint32_t handle)
    {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(handle);
        return it == fds_.end() ? -1 : it->second;
    }
    // A handle without an entry is left alone, so callers need not check first.
    void drop(uint32_t handle)
    {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(handle);
        if (it != fds_.end()) {
            ::close(it->second);
            fds_.erase(it);
        }
    }

private:
    std::mutex mutex_;
    std::map<uint32_t, int> fds_;
};

}  // namespace

}  // namespace vnx2::spooler

using vnx2::spooler::call_setting_error;
using vnx2::spooler::handle_number;
using vnx2::spooler::SpoolFiles;
namespace sp = vnx2::spooler::protocol;

DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (Level != 1 && Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    if (!pDocInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // DOC_INFO_2 begins as DOC_INFO_1 does.
    const auto* info = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
    // dwMode exists only in the level 2 structure, so the level is tested first; reading it at
    // level 1 would go past the end of the caller's record.
    if (Level == 2 && reinterpret_cast<const DOC_INFO_2W*>(pDocInfo)->dwMode == DI_READ_SPOOL_JOB) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    sp::StartDoc::Args args;
    args.handle = handle_number(hPrinter);
    if (info->pDocName)
        args.document = info->pDocName;
    if (info->pOutputFile)
        args.output = info->pOutputFile;
    if (info->pDatatype)
        args.datatype = info->pDatatype;
    auto reply = call_setting_error<sp::StartDoc>(args);
    // Descriptors that came with a failed reply belong to this process by now and would leak if
    // not closed.
    if (reply.status != 0) {
        for (int fd : reply.spool.list)
            ::close(fd);
        return 0;
    }
    // Exactly one spool file is usable. With none there is nothing to write to, and with several
    // no way to choose, so whatever came is closed.
    if (reply.spool.list.size() != 1) {
        for (int fd : reply.spool.list)
            ::close(fd);
        SetLastError(ERROR_SPOOL_FILE_NOT_FOUND);
        return 0;
    }
    // The file is stored under the same number that WritePrinter, EndDocPrinter and AbortPrinter
    // derive from the handle.
    SpoolFiles::instance().set(args.handle, reply.spool.list[0]);
    return reply.job;
}

BOOL WINAPI StartPagePrinter(HANDLE hPrinter)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // No page state is kept on this side, so WritePrinter depends only on a started document, not
    // on a started page.
    return call_setting_error<sp::StartPage>({handle_number(hPrinter)}).status == 0;
}

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten)
{
    if (pcWritten)
        *pcWritten = 0;
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null buffer is accepted with a length of zero: the loop below then does not run and the
    // call succeeds with 0 written.
    if (!pcWritten || (!pBuf && cbBuf)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fd = SpoolFiles::instance().get(handle_number(hPrinter));
    if (fd < 0) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return FALSE;
    }
    const auto* data = static_cast<const uint8_t*>(pBuf);
    DWORD done = 0;
    // write() may take only part of the data. Of 10000 bytes, if the first call takes 4096, the
    // next starts at data + 4096 with 5904 left.
    while (done < cbBuf) {
        ssize_t n = ::write(fd, data + done, cbBuf - done);
        // A signal arrived before anything was written, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *pcWritten = done;
            SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    *pcWritten = done;
    return TRUE;
}

BOOL WINAPI EndPagePrinter(HANDLE hPrinter)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return call_setting_error<sp::EndPage>({handle_number(hPrinter)}).status == 0;
}

BOOL WINAPI EndDocPrinter(HANDLE hPrinter)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    uint32_t handle = handle_number(hPrinter);
    auto reply = call_setting_error<sp::EndDoc>({handle});
    // After any other failure the file stays open, so the caller can still write, end again or
    // abort. When the spooler knows of no document, the local entry is stale and goes too.
    if (reply.status == 0 || reply.status == ERROR_SPL_NO_STARTDOC)
        SpoolFiles::instance().drop(handle);
    return reply.status == 0;
}

BOOL WINAPI AbortPrinter(HANDLE hPrinter)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    uint32_t handle = handle_number(hPrinter);
    // Dropped before the spooler is asked and whatever it answers: after an abort, WritePrinter on
    // this handle fails with ERROR_SPL_NO_STARTDOC.
    SpoolFiles::instance().drop(handle);
    return call_setting_error<sp::AbortDoc>({handle}).status == 0;
}
