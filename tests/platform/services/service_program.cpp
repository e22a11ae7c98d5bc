// SVCTEST.EXE: the service program of the manager's tests. What it does
// depends on the first word after the program in its ImagePath:
//
//   (none)          a service that reports running, accepts stop and
//                   pause/continue, and stops on SERVICE_CONTROL_STOP
//   exit            ends at once with code 3, without a dispatcher
//   hang            never connects its dispatcher
//   stall           connects, but ServiceMain never reports running
//   fail            ServiceMain reports stopped with a service-specific
//                   error (42)
//   die             ServiceMain ends the process before reporting running
//   lock-db EVENT   an ordinary program: locks the service database, sets
//                   EVENT and waits to be killed
//
// A service records in HKLM\SOFTWARE\SvcTest\<service>: Arguments (its
// ServiceMain's argv, REG_MULTI_SZ), Controls (the controls its handler
// got, "2,3,200"; control 201 ends the process), HandlerOnDispatcher (1 while every control came on the
// thread that called the dispatcher) and DispatcherReturned.
#include <windows.h>

#include <string>

namespace {

std::u16string g_mode;
DWORD g_dispatcher_thread = 0;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
SERVICE_STATUS g_status{};
HANDLE g_stop = nullptr;
std::u16string g_name;

std::u16string key_of(const std::u16string& name) { return u"SOFTWARE\\SvcTest\\" + name; }

void put(const std::u16string& value, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_of(g_name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, value.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void put_dword(const std::u16string& value, DWORD data) { put(value, REG_DWORD, &data, sizeof data); }

void put_text(const std::u16string& value, const std::u16string& text)
{
    put(value, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

std::u16string g_controls;

void report(DWORD state, DWORD accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE)
{
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = state == SERVICE_START_PENDING || state == SERVICE_STOPPED ? 0 : accepted;
    SetServiceStatus(g_status_handle, &g_status);
}

DWORD WINAPI handler(DWORD control, DWORD, LPVOID, LPVOID)
{
    if (!g_controls.empty())
        g_controls += u',';
    std::string digits = std::to_string(control);
    g_controls += std::u16string(digits.begin(), digits.end());
    put_text(u"Controls", g_controls);
    if (GetCurrentThreadId() != g_dispatcher_thread)
        put_dword(u"HandlerOnDispatcher", 0);
    switch (control) {
    case SERVICE_CONTROL_STOP:
        report(SERVICE_STOP_PENDING);
        SetEvent(g_stop);
        break;
    case SERVICE_CONTROL_PAUSE:
        report(SERVICE_PAUSED);
        break;
    case SERVICE_CONTROL_CONTINUE:
        report(SERVICE_RUNNING);
        break;
    case 201:
        ExitProcess(7);
    default:
        break;
    }
    return NO_ERROR;
}

void WINAPI service_main(DWORD argc, LPWSTR* argv)
{
    g_name = argc > 0 ? argv[0] : u"unnamed";
    std::u16string all;
    for (DWORD i = 0; i < argc; ++i) {
        all += argv[i];
        all += u'\0';
    }
    all += u'\0';
    put(u"Arguments", REG_MULTI_SZ, all.data(), static_cast<DWORD>(all.size() * sizeof(WCHAR)));
    put_dword(u"HandlerOnDispatcher", 1);
    g_status_handle = RegisterServiceCtrlHandlerExW(g_name.c_str(), handler, nullptr);
    report(SERVICE_START_PENDING);
    if (g_mode == u"stall") {
        Sleep(INFINITE);
        return;
    }
    if (g_mode == u"die")
        ExitProcess(5);
    if (g_mode == u"fail") {
        g_status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        g_status.dwServiceSpecificExitCode = 42;
        report(SERVICE_STOPPED);
        return;
    }
    report(SERVICE_RUNNING);
    WaitForSingleObject(g_stop, INFINITE);
    report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, WCHAR** argv)
{
    g_mode = argc > 1 ? argv[1] : u"";
    if (g_mode == u"exit")
        return 3;
    if (g_mode == u"hang") {
        Sleep(INFINITE);
        return 0;
    }
    if (g_mode == u"lock-db" && argc > 2) {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!manager || !LockServiceDatabase(manager))
            return 1;
        HANDLE locked = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
        SetEvent(locked);
        Sleep(INFINITE);
        return 0;
    }
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_dispatcher_thread = GetCurrentThreadId();
    WCHAR name[] = u"SvcTest";
    SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    BOOL returned = StartServiceCtrlDispatcherW(table);
    if (!g_name.empty())
        put_dword(u"DispatcherReturned", returned ? 1 : 0);
    return returned ? 0 : 2;
}
