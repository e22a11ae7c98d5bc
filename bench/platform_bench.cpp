// The platform's cross-process costs, against a local baseline measured in
// the same run: a registry read, a named event's set-to-wake between two
// processes, and starting a small program until it exits.
#include "test_machine.h"

#include <benchmark/benchmark.h>
#include <windows.h>

#include <memory>

namespace {

using vnx2::test::TestMachine;

// Times single Win32 operations, most of them on one TestMachine that is built at the first
// machine() call and then shared. The benchmarks that need it call machine() before their loop,
// which keeps its construction and the installing of BCHILD.EXE out of the measured time. The
// critical section benchmark does without it and gives the in-process baseline. main deletes the
// machine after the last benchmark, and machine() must not be used after that.
TestMachine& machine()
{
    static auto* m = [] {
        auto* t = new TestMachine({.time_scale = 1});
        t->install_binary("BCHILD.EXE", u"C:\\WINDOWS\\system32\\BCHILD.EXE");
        return t;
    }();
    return *m;
}

// Baseline: a lock that stays in the process.
void BM_LocalCriticalSection(benchmark::State& state)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    for (auto _ : state) {
        EnterCriticalSection(&cs);
        LeaveCriticalSection(&cs);
    }
    DeleteCriticalSection(&cs);
}
BENCHMARK(BM_LocalCriticalSection);

// The floor under every cross-process call: one request the server answers
// without work (a wait that is satisfied at once).
void BM_ServerRoundTrip(benchmark::State& state)
{
    machine();
    // Manual-reset and already set, so every wait succeeds at once; an auto-reset event would be
    // used up by the first one.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(WaitForSingleObject(event, 0));
    CloseHandle(event);
}
// Real time, because CPU time of this process would leave out the time spent waiting for another.
BENCHMARK(BM_ServerRoundTrip)->UseRealTime();

void BM_RegQueryValueEx(benchmark::State& state)
{
    machine();
    HKEY key;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Orvel\\VNX2\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD value = 42;
    RegSetValueExW(key, u"StatusSense", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
    for (auto _ : state) {
        // size is both input and output of the query, so it is set again in each pass.
        DWORD data = 0, size = sizeof data, type = 0;
        if (RegQueryValueExW(key, u"StatusSense", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) {
            state.SkipWithError("RegQueryValueExW failed");
            break;
        }
        benchmark::DoNotOptimize(data);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegQueryValueEx)->UseRealTime();

// One iteration is a round trip: two set-to-wake hops.
void BM_NamedEventRoundTripAcrossProcesses(benchmark::State& state)
{
    machine();
    // Both events exist before the child starts, since it opens them by name and quits if one is
    // missing. They reset themselves, so an old signal cannot satisfy a later wait. A ping set
    // before the child is waiting stays set until it does.
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, u"bench-ping");
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, u"bench-pong");
    std::u16string line = u"bchild pong bench-ping bench-pong";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        state.SkipWithError("cannot start BCHILD.EXE");
        return;
    }
    for (auto _ : state) {
        SetEvent(ping);
        if (WaitForSingleObject(pong, 10000) != WAIT_OBJECT_0) {
            state.SkipWithError("no answer");
            break;
        }
    }
    // The child would otherwise wait up to 10 seconds for another ping. Waiting for its end keeps
    // it from taking a ping meant for the child of the next run.
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(ping);
    CloseHandle(pong);
}
BENCHMARK(BM_NamedEventRoundTripAcrossProcesses)->UseRealTime();

void BM_CreateProcessToExit(benchmark::State& state)
{
    machine();
    for (auto _ : state) {
        // Built anew in each pass because CreateProcessW may write to the command line.
        std::u16string line = u"bchild exit";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            state.SkipWithError("cannot start BCHILD.EXE");
            break;
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
}
BENCHMARK(BM_CreateProcessToExit)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If a filter left out every benchmark that uses the machine, this call builds one just to
    // delete it.
    delete &machine();
    return 0;
}
