// The service program's side: the control dispatcher, control handlers and
// status reports. The dispatcher thread waits in the server for the next
// control (one connection per thread, so the wait holds up nobody) and
// runs the handler on itself, as the Windows dispatcher does.
#include "machine/client/connection.h"

#include "common/case_fold.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace vnx2;

namespace {

// A service this process runs: its handler and its ServiceMain's arguments.
struct ServiceSlot {
    // The registered name from the server's reply, which ServiceTable::find compares ignoring case
    // and which later calls send back to name this service.
    std::u16string name;
    LPSERVICE_MAIN_FUNCTIONW main = nullptr;
    LPHANDLER_FUNCTION handler = nullptr;
    LPHANDLER_FUNCTION_EX handler_ex = nullptr;
    LPVOID context = nullptr;
    std::vector<std::u16string> arguments;  // [0] is the service's name
    // Pointers into the strings of arguments, so that vector must not change once these are taken:
    // growing it could move the strings and leave ServiceMain with dangling pointers.
    std::vector<LPWSTR> argv;
};

// The process's services; one dispatcher per process, as on Windows.
class ServiceTable {
public:
    // Returns the raw pointer that also serves as the SERVICE_STATUS_HANDLE. Each slot is owned
    // through unique_ptr and none is removed, so the pointer stays valid when the vector grows.
    ServiceSlot* add(std::unique_ptr<ServiceSlot> slot)
    {
        std::lock_guard lock(mutex_);
        slots_.push_back(std::move(slot));
        return slots_.back().get();
    }
    // By name ignoring case; an own-process service answers to any name.
    ServiceSlot* find(std::u16string_view name)
    {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_)
            if (names_equal(slot->name, name))
                return slot.get();
        // With exactly one service in the table the name does not matter. With none or several, an
        // unknown name gives null.
        return slots_.size() == 1 ? slots_.front().get() : nullptr;
    }
    // Compares addresses without dereferencing, so a handle of unknown origin can be checked
    // before it is cast back to a slot.
    bool contains(const void* slot)
    {
        std::lock_guard lock(mutex_);
        for (auto& s : slots_)
            if (s.get() == slot)
                return true;
        return false;
    }
    // Guards the handler fields of the slots too, since ServiceMain's thread writes them while the
    // dispatcher thread reads them. The mutex is not recursive: add, find and contains must not be
    // called while it is held.
    std::mutex& mutex() { return mutex_; }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<ServiceSlot>> slots_;
};

ServiceTable& services()
{
    static ServiceTable table;
    return table;
}

// Runs ServiceMain on its own thread, because the dispatcher thread is busy waiting for controls.
// Its return does not report the service as stopped; that takes a SetServiceStatus call.
DWORD WINAPI service_main_thread(LPVOID parameter)
{
    auto* slot = static_cast<ServiceSlot*>(parameter);
    slot->main(static_cast<DWORD>(slot->argv.size()), slot->argv.data());
    return 0;
}

SERVICE_STATUS_HANDLE register_handler(LPCWSTR name, LPHANDLER_FUNCTION handler, LPHANDLER_FUNCTION_EX handler_ex,
                                       LPVOID context)
{
    if (!name || (!handler && !handler_ex)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ServiceSlot* slot = services().find(name);
    if (!slot) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    // Taken after find has released it, as find locks the same mutex. The three fields change
    // together, so the dispatcher cannot pair a new handler with an old context. A second
    // registration replaces the first from the next control on.
    std::lock_guard lock(services().mutex());
    slot->handler = handler;
    slot->handler_ex = handler_ex;
    slot->context = context;
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(slot);
}

}  // namespace

extern "C" {

BOOL WINAPI StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable)
{
    if (!lpServiceStartTable || !lpServiceStartTable[0].lpServiceName || !lpServiceStartTable[0].lpServiceProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    protocol::ScDispatcherStart::Args args;
    // The table ends at the first entry that lacks a name or a procedure, the same test as in the
    // search below.
    for (const SERVICE_TABLE_ENTRYW* e = lpServiceStartTable; e->lpServiceName && e->lpServiceProc; ++e)
        args.table.emplace_back(e->lpServiceName);
    auto reply = machine::call_setting_error<protocol::ScDispatcherStart>(args);
    if (reply.status != 0)
        return FALSE;

    // An own-process service runs the first entry whatever its name.
    const SERVICE_TABLE_ENTRYW* entry = lpServiceStartTable;
    for (const SERVICE_TABLE_ENTRYW* e = lpServiceStartTable; e->lpServiceName && e->lpServiceProc; ++e)
        if (names_equal(std::u16string_view(e->lpServiceName), reply.service)) {
            entry = e;
            break;
        }
    auto owned = std::make_unique<ServiceSlot>();
    owned->name = reply.service;
    owned->main = entry->lpServiceProc;
    owned->arguments.push_back(reply.service);
    for (auto& a : reply.arguments)
        owned->arguments.push_back(std::move(a));
    // A separate pass after all arguments are in place, because each data() pointer must refer to
    // a string's final position.
    for (auto& a : owned->arguments)
        owned->argv.push_back(a.data());
    ServiceSlot* slot = services().add(std::move(owned));

    // ServiceMain must already run when the loop below starts waiting: it registers the handler
    // and reports the running state that the manager's start waits for.
    HANDLE thread = CreateThread(nullptr, 0, service_main_thread, slot, 0, nullptr);
    if (!thread)
        return FALSE;
    CloseHandle(thread);

    protocol::ScNextControl::Args next;
    next.service = slot->name;
    for (;;) {
        // Each request also carries the result of the control before it. On the first pass no
        // control is outstanding, and the manager's next_control then ignores the result.
        auto control = machine::call_setting_error<protocol::ScNextControl>(next);
        if (control.status != 0)
            return FALSE;
        if (control.finished)
            return TRUE;
        LPHANDLER_FUNCTION handler = nullptr;
        LPHANDLER_FUNCTION_EX handler_ex = nullptr;
        LPVOID context = nullptr;
        {
            // Copied under the lock and called outside it, so a handler can itself call
            // SetServiceStatus, which locks this mutex. Reading afresh for each control picks up a
            // handler registered after the loop began.
            std::lock_guard lock(services().mutex());
            handler = slot->handler;
            handler_ex = slot->handler_ex;
            context = slot->context;
        }
        if (handler_ex) {
            next.previous_result = handler_ex(control.control, 0, nullptr, context);
        } else if (handler) {
            handler(control.control);
            // The plain handler returns nothing, so its control counts as handled without error.
            next.previous_result = NO_ERROR;
        } else {
            next.previous_result = ERROR_CALL_NOT_IMPLEMENTED;
        }
    }
}

SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION lpHandlerProc)
{
    return register_handler(lpServiceName, lpHandlerProc, nullptr, nullptr);
}

SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                           LPVOID lpContext)
{
    return register_handler(lpServiceName, nullptr, lpHandlerProc, lpContext);
}

BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus)
{
    // The handle is tested before the status pointer, so a call with both bad reports
    // ERROR_INVALID_HANDLE.
    if (!hServiceStatus || !services().contains(hServiceStatus)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpServiceStatus) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    auto* slot = reinterpret_cast<ServiceSlot*>(hServiceStatus);
    protocol::ScSetStatus::Args args;
    args.service = slot->name;
    const SERVICE_STATUS& s = *lpServiceStatus;
    // The order is that of the manager's Status array: type, state, accepted controls, the two
    // exit codes, checkpoint, wait hint. A changed order would put values under the wrong index
    // there.
    args.service_status = {s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode,
                           s.dwServiceSpecificExitCode, s.dwCheckPoint, s.dwWaitHint};
    return machine::call_setting_error<protocol::ScSetStatus>(args).status == 0;
}

}  // extern "C"
