// Shared by the engine instance tests: a test machine (its clock runs fast,
// so 1-second polls take milliseconds), the printer's spooler key, the
// virtual printer in process behind a port monitor table, an instance
// opened through the function table with a status callback that keeps
// every record's states, and a language monitor's steps for one job.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine_instance.h"
#include "engine_settings.h"
#include "job_control.h"
#include "printer_port.h"
#include "printer_test_pages.h"
#include "test_machine.h"

namespace instance_test {

using Bytes = std::vector<BYTE>;
using namespace vnx2::printer;

constexpr WCHAR kPrinter[] = u"Test Printer";
constexpr WCHAR kPort[] = u"USB001";
constexpr WCHAR kDriver[] = u"Orvel QUILLON JVQ-4170";

inline void SetDriverName(LPCWSTR printer, LPCWSTR driver)
{
    std::u16string key = std::u16string(SPOOLER_PRINTERS_KEY) + u"\\" + printer;
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    size_t n = 0;
    while (driver[n]) ++n;
    ASSERT_EQ(RegSetValueExW(h, u"Printer Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver),
                             static_cast<DWORD>((n + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

using printer_test::PageBuffer;

// Waits on the host clock for a condition the engine's threads bring about.
inline bool WaitFor(const std::function<bool()>& condition, int seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Every status record the callback saw.
struct StatusLog {
    std::mutex Mutex;
    std::vector<std::pair<DWORD, DWORD>> States;  // printer, job
    std::atomic<int> Calls{0};

    static BOOL WINAPI Callback(LPVOID context, const StatusRecord* record)
    {
        auto* log = static_cast<StatusLog*>(context);
        std::lock_guard<std::mutex> lock(log->Mutex);
        log->States.emplace_back(record->PrinterStatus, record->JobStatus);
        ++log->Calls;
        return TRUE;
    }
    bool SawPrinter(DWORD bits)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        for (auto& s : States)
            if ((s.first & bits) == bits) return true;
        return false;
    }
    bool SawJob(DWORD bits)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        for (auto& s : States)
            if ((s.second & bits) == bits) return true;
        return false;
    }
};

class InstanceTest : public ::testing::Test {
protected:
    InstanceTest() : machine_({.time_scale = 100}) {}

    void SetUp() override
    {
        SetDriverName(kPrinter, kDriver);
        ASSERT_TRUE(EMON_Init(nullptr, &table_));
    }

    // The printer and its port; `options` before the first use.
    void MakePrinter(DWORD portType = 1)
    {
        PrinterOptions o;
        o.port_type = portType;
        printer_ = std::make_unique<PrinterCore>(o);
        PortBehaviour b;
        b.port_type = portType;
        port_ = std::make_unique<InProcessPort>(*printer_, b);
    }

    HANDLE Open(LPVOID context = nullptr)
    {
        if (!printer_) MakePrinter();
        HANDLE h = nullptr;
        EXPECT_TRUE(table_.pfnOpen(const_cast<LPWSTR>(kPort), port_->handle(), port_->table(), &h,
                                   context ? context : &log_, StatusLog::Callback, const_cast<LPWSTR>(kPrinter)))
            << std::hex << GetLastError();
        return h;
    }

    // EMON_AllocPageMemory, the page copied in, EMON_Write.
    BOOL WritePage(HANDLE h, const Bytes& buffer)
    {
        auto* memory =
            static_cast<BYTE*>(table_.pfnAllocPageMemory(h, nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!memory) return FALSE;
        std::memcpy(memory, buffer.data(), buffer.size());
        BOOL ok = table_.pfnWrite(h, memory, static_cast<DWORD>(buffer.size()));
        // A refused page stays the caller's.
        if (!ok) {
            DWORD error = GetLastError();
            table_.pfnFreePageMemory(h, memory, 0, MEM_RELEASE);
            SetLastError(error);
        }
        return ok;
    }

    BOOL StartJob(HANDLE h, DWORD total)
    {
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Test document"), nullptr, const_cast<LPWSTR>(u"RAW")};
        if (!table_.pfnStartDoc(h, const_cast<LPWSTR>(kPrinter), 7, 1, reinterpret_cast<LPBYTE>(&doc)))
            return FALSE;
        static BYTE jobStart[24] = {1, 0, 24, 0};
        return table_.pfnSetJobInfo(h, total, nullptr, jobStart);
    }

    DWORD JobStatus(HANDLE h) { return static_cast<EngineInstance*>(h)->JobStatus; }
    DWORD PrinterStatus(HANDLE h) { return static_cast<EngineInstance*>(h)->PrinterStatus; }

    vnx2::test::TestMachine machine_;
    EngineFunctionTable table_{};
    std::unique_ptr<PrinterCore> printer_;
    std::unique_ptr<InProcessPort> port_;
    StatusLog log_;
};

}  // namespace instance_test
