// WritePrinter against a plain local file write: 64 MB in 4096-byte pieces
// each, measured in the same run. WritePrinter writes the job's spool file
// directly, so it should stay within a small factor of the baseline
// (the goal: at most 3 times).
#include "spooler_fixture.h"

#include <benchmark/benchmark.h>
#include <windows.h>
#include <winspool.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using vnx2::test::SpoolerMachine;

constexpr size_t kTotal = 64u << 20;
constexpr size_t kPiece = 4096;

SpoolerMachine& machine()
{
    // Stopped by main() with its spooler, so that no machine outlives the run.
    static auto& m = *new SpoolerMachine({.time_scale = 1});
    static bool ready = [] {
        // A paused printer: nothing despools while the benchmark writes.
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Bench", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
        auto set = [&](const char16_t* name, const std::u16string& value) {
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * 2));
        };
        set(u"Name", u"Bench");
        set(u"Port", u"NUL:");
        set(u"Printer Driver", u"Bench Driver");
        DWORD paused = 1;
        RegSetValueExW(key, u"Status", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&paused), sizeof paused);
        RegCloseKey(key);
        return true;
    }();
    (void)ready;
    return m;
}

const std::vector<uint8_t>& piece()
{
    static std::vector<uint8_t> bytes(kPiece, 0x5A);
    return bytes;
}

// Baseline: the same pieces into a file of the host with write().
void BM_LocalFileWrite(benchmark::State& state)
{
    std::string path = machine().root() + "/bench-local.bin";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (size_t done = 0; done < kTotal; done += kPiece)
            if (::write(fd, piece().data(), kPiece) != static_cast<ssize_t>(kPiece))
                state.SkipWithError("write failed");
        ::close(fd);
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_LocalFileWrite)->Unit(benchmark::kMillisecond);

// A whole document: StartDocPrinter, 64 MB of WritePrinter, EndDocPrinter.
void BM_WritePrinter(benchmark::State& state)
{
    machine();
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(const_cast<LPWSTR>(u"Bench"), &printer, &defaults)) {
        state.SkipWithError("OpenPrinterW failed");
        return;
    }
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"bench"), nullptr, const_cast<LPWSTR>(u"RAW")};
    for (auto _ : state) {
        DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
        if (!job) {
            state.SkipWithError("StartDocPrinterW failed");
            break;
        }
        DWORD written = 0;
        for (size_t done = 0; done < kTotal; done += kPiece)
            if (!WritePrinter(printer, const_cast<uint8_t*>(piece().data()), kPiece, &written))
                state.SkipWithError("WritePrinter failed");
        EndDocPrinter(printer);
        state.PauseTiming();
        SetJobW(printer, job, 0, nullptr, JOB_CONTROL_DELETE);
        state.ResumeTiming();
    }
    ClosePrinter(printer);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_WritePrinter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    machine().stop_spooler();
    machine().stop();
    return 0;
}
