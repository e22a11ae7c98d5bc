// SPOOLSV.EXE: the print spooler, the machine's "Spooler" service. Started
// by the service control manager at boot; with /standalone it serves
// without the manager (for tools that bring a spooler up by hand).
#include "spooler/service/jobs_store.h"
#include "spooler/service/spooler_service.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

SERVICE_STATUS_HANDLE g_status_handle = nullptr;

void report(DWORD state, DWORD exit_code = NO_ERROR)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exit_code;
    SetServiceStatus(g_status_handle, &status);
}

DWORD WINAPI control_handler(DWORD control, DWORD, LPVOID, LPVOID)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING);
        vnx2::spooler::SpoolerService::instance().stop();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Serves until stopped. The queued jobs of the last run start printing first.
bool serve(std::string& error)
{
    vnx2::spooler::JobStore::instance().start();
    return vnx2::spooler::SpoolerService::instance().run(error);
}

void WINAPI service_main(DWORD, LPWSTR*)
{
    g_status_handle = RegisterServiceCtrlHandlerExW(u"Spooler", control_handler, nullptr);
    if (!g_status_handle)
        return;
    // Running only once clients can reach it.
    auto& spooler = vnx2::spooler::SpoolerService::instance();
    vnx2::spooler::JobStore::instance().start();
    std::string error;
    if (!spooler.listen(error)) {
        OutputDebugStringA(("spoolsv: " + error).c_str());
        report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
        return;
    }
    report(SERVICE_RUNNING);
    spooler.serve();
    report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, WCHAR** argv)
{
    if (argc > 1 && lstrcmpiW(argv[1], u"/standalone") == 0) {
        std::string error;
        if (!serve(error)) {
            std::fprintf(stderr, "spoolsv: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    WCHAR name[] = u"Spooler";
    SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        std::fprintf(stderr, "spoolsv: not started as a service (error %u); use /standalone\n", GetLastError());
        return 1;
    }
    return 0;
}
