// What the service manager's tests share: a machine, a manager handle, and
// reading the services key of the registry the way setup reads it.
#pragma once

#include "test_machine.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace svctest {

constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";
constexpr const char16_t* kProgram = u"C:\\WINDOWS\\system32\\SVCTEST.EXE";

// The result of a call that fails: its last error, or 0 when it succeeded.
inline DWORD error_of(bool succeeded) { return succeeded ? 0 : GetLastError(); }

// A registry value of HKLM; `type` gets its type (0: no such value).
std::vector<BYTE> read_value(const std::u16string& key, const std::u16string& name, DWORD* type = nullptr);
std::u16string read_string(const std::u16string& key, const std::u16string& name, DWORD* type = nullptr);
DWORD read_dword(const std::u16string& key, const std::u16string& name);
std::vector<std::u16string> read_multi(const std::u16string& key, const std::u16string& name);
bool key_exists(const std::u16string& key);

// Waits (machine time) until the service reaches `state`.
bool wait_for_state(SC_HANDLE service, DWORD state, DWORD machine_ms = 60000);

class ServiceTest : public ::testing::Test {
protected:
    explicit ServiceTest(vnx2::test::MachineOptions options = {});
    void TearDown() override;

    // SC_MANAGER_ALL_ACCESS on this machine.
    SC_HANDLE manager();
    // A demand-start own-process service (closed at the end of the test).
    SC_HANDLE create(const std::u16string& name, const std::u16string& image = kProgram,
                     DWORD type = SERVICE_WIN32_OWN_PROCESS, DWORD start = SERVICE_DEMAND_START,
                     const char16_t* display = nullptr, const char16_t* group = nullptr,
                     const char16_t* dependencies = nullptr);
    SC_HANDLE keep(SC_HANDLE handle);

    vnx2::test::TestMachine machine_;
    SC_HANDLE manager_ = nullptr;
    std::vector<SC_HANDLE> handles_;
};

}  // namespace svctest
