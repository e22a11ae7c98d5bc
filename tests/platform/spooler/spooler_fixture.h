// A machine with its spooler running, for the spooler's tests.
#pragma once

#include "test_machine.h"

#include "spooler/client/spooler_connection.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace vnx2::test {

class SpoolerMachine : public TestMachine {
public:
    explicit SpoolerMachine(MachineOptions options = {}) : TestMachine(options) { start_spooler(); }
    ~SpoolerMachine() { stop_spooler(); }

    // Starts SPOOLSV.EXE as a program of the machine and waits until it answers.
    void start_spooler()
    {
        if (!spooler_installed_) {
            install_binary("system32/SPOOLSV.EXE", u"C:\\WINDOWS\\system32\\spoolsv.exe");
            spooler_installed_ = true;
        }
        std::u16string line = u"C:\\WINDOWS\\system32\\spoolsv.exe /standalone";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // Detached: a spooler left behind by a crashed test must not hold
        // the test's output open.
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si,
                            &pi))
            return;
        CloseHandle(pi.hThread);
        spooler_ = pi.hProcess;
        for (int i = 0; i < 500; ++i) {
            if (vnx2::spooler::call<vnx2::spooler::protocol::Ping>({}).status == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Kills the spooler as a crash would.
    void stop_spooler()
    {
        if (!spooler_)
            return;
        TerminateProcess(spooler_, 1);
        WaitForSingleObject(spooler_, INFINITE);
        CloseHandle(spooler_);
        spooler_ = nullptr;
    }

private:
    HANDLE spooler_ = nullptr;
    bool spooler_installed_ = false;
};

}  // namespace vnx2::test
