// Service programs across processes: the manager starts SVCTEST.EXE, its
// dispatcher runs ServiceMain with the start arguments and hands controls
// to the handler, and auto-start services come up with the machine.
#include "service_fixture.h"

#include <fstream>
#include <sstream>

namespace {

using namespace svctest;

// Start-up waits run on the machine clock: 30 s take 1.5 s here.
vnx2::test::MachineOptions program_machine()
{
    vnx2::test::MachineOptions options;
    options.time_scale = 20;
    return options;
}

// Names the key where SVCTEST.EXE records what it saw: arguments, controls and whether its
// dispatcher returned. The tests read it back because they cannot look into the other process; one
// key per service keeps services that share the program apart.
std::u16string record_key(const std::u16string& service) { return u"SOFTWARE\\SvcTest\\" + service; }

// The clock options go through the constructor because the base class holds the machine, which
// exists before SetUp runs.
class ServiceProgramTest : public ServiceTest {
protected:
    ServiceProgramTest() : ServiceTest(program_machine()) {}
    void SetUp() override
    {
        machine_.install_binary("SVCTEST.EXE", kProgram);
        // The second copy sits under a path with spaces for the image path test; the copy at
        // kProgram serves the other tests.
        machine_.install_binary("SVCTEST.EXE", u"C:\\Program Files\\Svc Test\\SVCTEST.EXE");
    }
};

// One service goes through its whole life here. The control rows depend on each other: each starts
// in the state the row before it left, and stop has to come last.
TEST_F(ServiceProgramTest, AServiceStartsWithItsArgumentsTakesControlsAndStops)
{
    SC_HANDLE h = create(u"SvcTest");
    ASSERT_NE(h, nullptr);
    LPCWSTR arguments[] = {u"alpha", u"beta gamma"};
    ASSERT_TRUE(StartServiceW(h, 2, arguments)) << GetLastError();
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(h, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING) << "StartServiceW returns once the service runs";
    EXPECT_EQ(status.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);
    EXPECT_EQ(read_multi(record_key(u"SvcTest"), u"Arguments"),
              (std::vector<std::u16string>{u"SvcTest", u"alpha", u"beta gamma"}))
        << "ServiceMain gets the service's name, then the start arguments";
    EXPECT_EQ(error_of(StartServiceW(h, 0, nullptr)), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

    struct Row {
        const char* behaviour;
        DWORD control;
        DWORD state_after;
    } rows[] = {
        {"pause reaches the handler", SERVICE_CONTROL_PAUSE, SERVICE_PAUSED},
        {"continue reaches the handler", SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING},
        {"a user-defined control reaches the handler", 200, SERVICE_RUNNING},
        {"interrogate answers the status", SERVICE_CONTROL_INTERROGATE, SERVICE_RUNNING},
        {"stop returns once the service stopped", SERVICE_CONTROL_STOP, SERVICE_STOPPED},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(ControlService(h, row.control, &status)) << row.behaviour << ": " << GetLastError();
        EXPECT_EQ(status.dwCurrentState, row.state_after) << row.behaviour;
    }
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    // The handler's own record in order of arrival: pause is 2, continue 3, then the user-defined
    // 200, interrogate 4 and stop 1. Interrogate is in the list, so it was delivered to the
    // handler too.
    EXPECT_EQ(read_string(record_key(u"SvcTest"), u"Controls"), u"2,3,200,4,1");
    EXPECT_EQ(read_dword(record_key(u"SvcTest"), u"HandlerOnDispatcher"), 1u)
        << "controls run on the thread that called the dispatcher";
    EXPECT_EQ(error_of(ControlService(h, SERVICE_CONTROL_STOP, &status)), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));

    // The dispatcher returns once its service stopped, and the service can start again.
    for (int i = 0; i < 100 && read_dword(record_key(u"SvcTest"), u"DispatcherReturned") != 1u; ++i)
        Sleep(50);
    // The service can be stopped before its dispatcher has returned, so the flag may lag behind
    // the last ControlService. The loop above polls up to 100 times at 50 ms, about 5 s, instead
    // of checking once.
    EXPECT_EQ(read_dword(record_key(u"SvcTest"), u"DispatcherReturned"), 1u);
    ASSERT_TRUE(StartServiceW(h, 0, nullptr)) << GetLastError();
    // The second run replaces the record: no start arguments this time, so the list shrinks to the
    // service name.
    EXPECT_EQ(read_multi(record_key(u"SvcTest"), u"Arguments"), std::vector<std::u16string>{u"SvcTest"});
    ASSERT_TRUE(ControlService(h, SERVICE_CONTROL_STOP, &status));
}

TEST_F(ServiceProgramTest, AServiceWhoseProcessEndsIsStoppedWithProcessAborted)
{
    SC_HANDLE h = create(u"SvcTest");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(StartServiceW(h, 0, nullptr)) << GetLastError();
    SERVICE_STATUS status{};
    // The result is not checked, because the process may be gone before it can answer. The state
    // that follows is what counts, and it is polled until the end of the process has been noticed.
    ControlService(h, 201, &status);  // the handler ends the process
    ASSERT_TRUE(wait_for_state(h, SERVICE_STOPPED));
    ASSERT_TRUE(QueryServiceStatus(h, &status));
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
    EXPECT_TRUE(StartServiceW(h, 0, nullptr)) << "it can start again: " << GetLastError();
    EXPECT_TRUE(ControlService(h, SERVICE_CONTROL_STOP, &status));
}

TEST_F(ServiceProgramTest, TheImagePathIsExpandedAndItsProgramFound)
{
    struct Row {
        const char* behaviour;
        std::u16string image;
    } rows[] = {
        {"environment strings", u"%SystemRoot%\\system32\\SVCTEST.EXE"},
        {"a quoted path with spaces and an argument", u"\"C:\\Program Files\\Svc Test\\SVCTEST.EXE\" run"},
        {"an unquoted path with spaces", u"C:\\Program Files\\Svc Test\\SVCTEST.EXE"},
    };
    int n = 0;
    for (const auto& row : rows) {
        std::u16string name = u"Image" + std::u16string(1, static_cast<char16_t>(u'A' + n++));
        // Without quotes, a space may end the path or belong to it: C:\Program is the shortest
        // reading, the full path to SVCTEST.EXE the one that names the program. In the quoted row
        // the path ends at the closing quote, and run is left as an argument.
        SC_HANDLE h = create(name, row.image);
        ASSERT_NE(h, nullptr) << row.behaviour;
        EXPECT_TRUE(StartServiceW(h, 0, nullptr)) << row.behaviour << ": " << GetLastError();
        SERVICE_STATUS status{};
        EXPECT_TRUE(ControlService(h, SERVICE_CONTROL_STOP, &status)) << row.behaviour;
    }
}

TEST_F(ServiceProgramTest, AStartFailsAsWindowsReportsIt)
{
    struct Row {
        const char* behaviour;
        std::u16string mode;
        DWORD expected;
    } rows[] = {
        {"a program that ends before its dispatcher connects", u"exit", ERROR_SERVICE_REQUEST_TIMEOUT},
        {"a program that never connects", u"hang", ERROR_SERVICE_REQUEST_TIMEOUT},
        {"a service that never reports running", u"stall", ERROR_SERVICE_REQUEST_TIMEOUT},
        {"a service that stops with its own error", u"fail", ERROR_SERVICE_SPECIFIC_ERROR},
        {"a service process that ends while it starts", u"die", ERROR_PROCESS_ABORTED},
    };
    for (const auto& row : rows) {
        // The mode follows the path as a command-line argument and picks how the program
        // misbehaves. It is part of the service name as well, so no row inherits another's state.
        SC_HANDLE h = create(u"Failing-" + row.mode, std::u16string(kProgram) + u" " + row.mode);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(error_of(StartServiceW(h, 0, nullptr)), row.expected) << row.behaviour;
        EXPECT_TRUE(wait_for_state(h, SERVICE_STOPPED)) << row.behaviour << ": the service is stopped afterwards";
        if (row.mode == u"fail") {
            SERVICE_STATUS status{};
            ASSERT_TRUE(QueryServiceStatus(h, &status));
            // ERROR_SERVICE_SPECIFIC_ERROR says only that the real code is in this second field.
            EXPECT_EQ(status.dwServiceSpecificExitCode, 42u);
        }
    }
}

TEST_F(ServiceProgramTest, AStartingServiceTakesNoControls)
{
    SC_HANDLE h = create(u"Stalling", std::u16string(kProgram) + u" stall");
    ASSERT_NE(h, nullptr);
    struct Start {
        SC_HANDLE service;
        DWORD error = 0;
    } start{h};
    // StartServiceW blocks until the start succeeds or fails, so it runs on a second thread while
    // this one watches the pending state. error_of is called on that thread because the last error
    // is kept per thread.
    HANDLE starter = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* s = static_cast<Start*>(p);
            s->error = error_of(StartServiceW(s->service, 0, nullptr));
            return 0;
        },
        &start, 0, nullptr);
    ASSERT_NE(starter, nullptr);
    ASSERT_TRUE(wait_for_state(h, SERVICE_START_PENDING));
    SERVICE_STATUS status{};
    EXPECT_EQ(error_of(ControlService(h, SERVICE_CONTROL_STOP, &status)),
              static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    EXPECT_EQ(status.dwCurrentState, SERVICE_START_PENDING) << "the status comes back with the refusal";
    EXPECT_EQ(error_of(StartServiceW(h, 0, nullptr)), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    // start lives on this stack and the other thread writes error into it, so the value is read
    // only after that thread has ended.
    WaitForSingleObject(starter, INFINITE);
    CloseHandle(starter);
    EXPECT_EQ(start.error, static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
}

TEST_F(ServiceProgramTest, StartServiceRefusesWhileAnotherProcessHoldsTheLock)
{
    SC_HANDLE drv = create(u"LockDrv", u"C:\\lockdrv.sys", SERVICE_KERNEL_DRIVER);
    ASSERT_NE(drv, nullptr);
    // A manual-reset event shared by name: the child gets svctest-locked on its command line and
    // signals it once it holds the lock. Waiting for it keeps the checks below from running too
    // early.
    HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, u"svctest-locked");
    std::u16string line = u"svctest lock-db svctest-locked";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(kProgram, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(locked, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(error_of(StartServiceW(drv, 0, nullptr)), static_cast<DWORD>(ERROR_SERVICE_DATABASE_LOCKED));
    EXPECT_EQ(error_of(LockServiceDatabase(manager()) != nullptr), static_cast<DWORD>(ERROR_SERVICE_DATABASE_LOCKED));
    // The child is killed without releasing the lock. The short sleep after its end leaves time
    // for the lock to be dropped.
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    Sleep(100);
    EXPECT_TRUE(StartServiceW(drv, 0, nullptr)) << "the lock ends with its process: " << GetLastError();
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(locked);
}

TEST_F(ServiceProgramTest, AutoStartServicesRunAfterARestartInGroupOrder)
{
    // Zulu's group comes first in ServiceGroupOrder, so it starts before Alpha.
    HKEY order = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ServiceGroupOrder", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &order, nullptr),
              ERROR_SUCCESS);
    // Early, its null, Late, its null and the literal's own terminator make 12 characters or 24
    // bytes, with the double null a REG_MULTI_SZ needs. sizeof counts them all.
    const char16_t list[] = u"Early\0Late\0";
    RegSetValueExW(order, u"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof list);
    RegCloseKey(order);
    // Alpha comes first both in creation order and by name, so neither of these can explain a
    // start order with Zulu ahead.
    ASSERT_NE(create(u"Alpha", kProgram, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, nullptr, u"Late"), nullptr);
    ASSERT_NE(create(u"Zulu", kProgram, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, nullptr, u"Early"), nullptr);
    ASSERT_NE(create(u"Absent", u"C:\\WINDOWS\\system32\\ABSENT.EXE", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START),
              nullptr);
    ASSERT_NE(create(u"Manual", kProgram), nullptr);
    machine_.restart();
    // Handles from before the restart no longer apply; with manager_ null, manager() opens a new
    // one in the loop.
    handles_.clear();
    manager_ = nullptr;
    for (const char16_t* name : {u"Alpha", u"Zulu"}) {
        SC_HANDLE h = keep(OpenServiceW(manager(), name, SERVICE_ALL_ACCESS));
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(wait_for_state(h, SERVICE_RUNNING)) << "started by the machine's boot";
        EXPECT_EQ(read_multi(record_key(name), u"Arguments"), std::vector<std::u16string>{name});
        SERVICE_STATUS status{};
        EXPECT_TRUE(ControlService(h, SERVICE_CONTROL_STOP, &status));
        EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    }
    SC_HANDLE manual = keep(OpenServiceW(manager(), u"Manual", SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(manual, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED) << "a demand-start service waits to be asked";

    std::ifstream log(machine_.root() + "/logs/services.log");
    std::stringstream text;
    text << log.rdbuf();
    std::string lines = text.str();
    EXPECT_NE(lines.find("Absent"), std::string::npos) << "a missing program is logged and skipped";
    // Compares positions in the log. A missing text gives npos, the largest value, so an absent
    // Zulu line fails; for Alpha the loop above has already shown that it started.
    EXPECT_LT(lines.find("started Zulu"), lines.find("started Alpha")) << lines;
}

}  // namespace
