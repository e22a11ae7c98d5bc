// Printer change notifications: the handle a client waits on is a named
// event of the machine that the spooler sets while changes wait.
#include "spooler/client/spooler_connection.h"

#include <windows.h>
#include <winspool.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

namespace sp = vnx2::spooler::protocol;
using vnx2::spooler::call_setting_error;

// Each change handle of this process with the spooler's registration.
class ChangeHandles {
public:
    static ChangeHandles& instance()
    {
        // Never deleted, so the table outlives static destruction at process exit.
        static auto* handles = new ChangeHandles;
        return *handles;
    }
    void add(HANDLE h, uint32_t id)
    {
        std::lock_guard lock(mutex_);
        ids_[h] = id;
    }
    // Sets `id` only when the handle is known; otherwise the caller's value stays as it was.
    bool find(HANDLE h, uint32_t& id)
    {
        std::lock_guard lock(mutex_);
        auto it = ids_.find(h);
        if (it == ids_.end())
            return false;
        id = it->second;
        return true;
    }
    // Forgets the registration only. Closing the event is left to the caller.
    void remove(HANDLE h)
    {
        std::lock_guard lock(mutex_);
        ids_.erase(h);
    }

private:
    std::mutex mutex_;
    std::map<HANDLE, uint32_t> ids_;
};

}  // namespace

HANDLE WINAPI FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions, LPVOID pPrinterNotifyOptions)
{
    (void)fdwOptions;
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    sp::NotifyOpen::Args args;
    args.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hPrinter));
    args.filter = fdwFilter;
    if (pPrinterNotifyOptions) {
        const auto* options = static_cast<const PRINTER_NOTIFY_OPTIONS*>(pPrinterNotifyOptions);
        // A null type list is fine as long as its count is zero.
        if (options->Version != 2 || (options->Count && !options->pTypes)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        for (DWORD i = 0; i < options->Count; ++i) {
            const auto& type = options->pTypes[i];
            // One unknown type, or one with a count but no fields, refuses the whole call before
            // the spooler hears of it.
            if ((type.Type != PRINTER_NOTIFY_TYPE && type.Type != JOB_NOTIFY_TYPE) || (type.Count && !type.pFields)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            // The nested lists become one flat list of type and field pairs: a printer type with 2
            // fields and a job type with 3 give five entries.
            for (DWORD f = 0; f < type.Count; ++f)
                args.fields.push_back({type.Type, type.pFields[f]});
        }
    }
    // Without filter flags and without fields there would be nothing to wait for. Options that
    // list no fields count the same as no options.
    if (!fdwFilter && args.fields.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto reply = call_setting_error<sp::NotifyOpen>(args);
    if (reply.status != 0)
        return INVALID_HANDLE_VALUE;
    // SYNCHRONIZE is what lets the client wait on the handle.
    HANDLE event = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, reply.event.c_str());
    if (!event) {
        // The error is saved first because the closing call may overwrite it. The registration has
        // to be closed here: the client gets no handle through which it could do so later.
        DWORD error = GetLastError();
        call_setting_error<sp::NotifyClose>({reply.id});
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    ChangeHandles::instance().add(event, reply.id);
    return event;
}

BOOL WINAPI FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pvReserved, LPVOID* ppPrinterNotifyInfo)
{
    // Cleared before any check, so a failed call, or one without details, leaves the caller a null
    // pointer and nothing to free.
    if (ppPrinterNotifyInfo)
        *ppPrinterNotifyInfo = nullptr;
    uint32_t id = 0;
    if (!ChangeHandles::instance().find(hChange, id)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    sp::NotifyNext::Args args;
    args.id = id;
    // Only the refresh flag is read from these options; their types and fields have no effect
    // here.
    if (pvReserved)
        args.refresh = (static_cast<const PRINTER_NOTIFY_OPTIONS*>(pvReserved)->Flags & PRINTER_NOTIFY_OPTIONS_REFRESH) != 0;
    auto reply = call_setting_error<sp::NotifyNext>(args);
    if (reply.status != 0)
        return FALSE;
    if (pdwChange)
        *pdwChange = reply.change;
    if (!ppPrinterNotifyInfo || reply.items.empty())
        return TRUE;
    // One block: the header, the data records, then their buffers.
    size_t n = reply.items.size();
    // The header structure already holds one data record, hence n - 1. The return above guarantees
    // n is at least 1; with 0 the subtraction would wrap.
    size_t size = sizeof(PRINTER_NOTIFY_INFO) + (n - 1) * sizeof(PRINTER_NOTIFY_INFO_DATA);
    // Each buffer is rounded up to 8 bytes so that the next one starts aligned: 10 bytes take 16,
    // and 16 stay 16. The fill loop must advance `tail` by the same rounding, or its copies could
    // run past the block.
    for (const auto& item : reply.items)
        size += (item.data.size() + 7) / 8 * 8;
    // Zeroed memory keeps the members not filled below at 0. It must come from the C allocator
    // because FreePrinterNotifyInfo releases it with free().
    auto* info = static_cast<PRINTER_NOTIFY_INFO*>(std::calloc(1, size));
    if (!info) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    info->Version = 2;
    info->Flags = reply.flags;
    info->Count = static_cast<DWORD>(n);
    auto* tail = reinterpret_cast<uint8_t*>(&info->aData[n]);
    for (size_t i = 0; i < n; ++i) {
        const auto& item = reply.items[i];
        auto& data = info->aData[i];
        data.Type = item.type;
        data.Field = item.field;
        data.Id = item.id;
        // NotifyData is a union, so an item carries either a buffer or a number, never both.
        if (item.is_buffer) {
            data.NotifyData.Data.cbBuf = static_cast<DWORD>(item.data.size());
            data.NotifyData.Data.pBuf = item.data.empty() ? nullptr : tail;
            if (!item.data.empty())
                std::memcpy(tail, item.data.data(), item.data.size());
            tail += (item.data.size() + 7) / 8 * 8;
        } else {
            data.NotifyData.adwData[0] = item.value;
        }
    }
    *ppPrinterNotifyInfo = info;
    return TRUE;
}

BOOL WINAPI FreePrinterNotifyInfo(PPRINTER_NOTIFY_INFO pPrinterNotifyInfo)
{
    if (!pPrinterNotifyInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One free is enough, since the buffers that the records point to lie in the same block.
    std::free(pPrinterNotifyInfo);
    return TRUE;
}

BOOL WINAPI FindClosePrinterChangeNotification(HANDLE hChange)
{
    uint32_t id = 0;
    if (!ChangeHandles::instance().find(hChange, id)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The entry goes before the handle is closed. Windows may give a closed handle's value to a
    // new event, and removing afterwards could then erase another thread's fresh entry.
    ChangeHandles::instance().remove(hChange);
    // The result is ignored: the handle is closed on this side even if the spooler reports a
    // failure.
    call_setting_error<sp::NotifyClose>({id});
    CloseHandle(hChange);
    return TRUE;
}
