// The whole printing path on a machine with the driver installed and a
// printer on FILE:: an application's GDI calls for 20 pages of text and 20
// pages of a vector drawing (the content of gdi_bench.cpp), the graphics
// engine, VNX2K.DLL, the render engine stand-in, the band code and the job
// stream the spooler writes to a file. Against, in the same run and on the
// same content as PostScript: Ghostscript rendering it to a 600-dpi 1-bit
// raster alone (-sDEVICE=pbmraw), and Ghostscript's raster compressed with
// JBIG by pbmtojbg, the usual Linux path for host-based printers.
// Counters: CPU seconds of each side for the 20 pages (ours: every process
// of the machine), the ratios (aims: at most 2 against Ghostscript alone, at
// most 0.1 against Ghostscript + JBIG), and the driver process's peak memory
// growth for 5 and for 20 pages, which must not grow with the pages.
#include "spooler_fixture.h"

#include <benchmark/benchmark.h>
#include <windows.h>
#include <winspool.h>

#include "devmode.h"
#include "job_stream.h"

#include "bench_pages.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace bench_pages;
using vnx2::test::SpoolerMachine;

constexpr int kFewPages = 5;

constexpr char16_t kPrinter[] = u"VNX2 Printer";
constexpr char16_t kModel[] = u"Orvel QUILLON JVQ-4170";
constexpr char16_t kOutput[] = u"C:\\out\\bench.prn";

// ---- CPU time and memory -----------------------------------------------------

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

double own_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

double children_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// CPU seconds of the machine's other processes (its server, the spooler
// and what they start), with the children they have waited for.
double machine_cpu_seconds(const std::string& root)
{
    const std::string mark = "VNX2_MACHINE=" + root;
    const long ticks = sysconf(_SC_CLK_TCK);
    double total = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end || pid <= 0 || pid == getpid())
            continue;
        std::string base = std::string("/proc/") + entry->d_name;
        std::ifstream env(base + "/environ", std::ios::binary);
        std::string vars((std::istreambuf_iterator<char>(env)), {});
        bool ours = false;
        for (size_t at = 0; at < vars.size() && !ours; at = vars.find('\0', at) + 1) {
            ours = vars.compare(at, mark.size() + 1, mark + '\0') == 0 ||
                   (vars.compare(at, mark.size(), mark) == 0 && at + mark.size() == vars.size());
            if (vars.find('\0', at) == std::string::npos)
                break;
        }
        if (!ours)
            continue;
        std::ifstream stat(base + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0, cutime = 0, cstime = 0;
        // Fields from the state (3rd): utime is the 14th, cstime the 17th.
        for (int n = 3; n <= 17 && fields >> field; ++n) {
            if (n == 14) utime = std::stod(field);
            if (n == 15) stime = std::stod(field);
            if (n == 16) cutime = std::stod(field);
            if (n == 17) cstime = std::stod(field);
        }
        total += (utime + stime + cutime + cstime) / static_cast<double>(ticks);
    }
    closedir(proc);
    return total;
}

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
long status_kb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

// Starts measuring the peak resident size again from the current one.
bool reset_peak_memory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// ---- The machine and the printer --------------------------------------------

class PrintingMachine {
public:
    PrintingMachine() : machine_({.time_scale = 1})
    {
        machine_.install_binary("VNX2K.DLL", u"C:\\src\\VNX2K.DLL");
        machine_.install_binary("VNX2RDN.DLL", u"C:\\src\\VNX2RDN.DLL");
        machine_.install_binary("VNX2HT.BIN", u"C:\\src\\VNX2HT.BIN");
        std::u16string name = kModel, path = u"C:\\src\\VNX2K.DLL", type = u"RAW";
        std::u16string dependent =
            std::u16string(u"C:\\src\\VNX2HT.BIN") + u'\0' + u"C:\\src\\VNX2RDN.DLL" + u'\0' + u'\0';
        DRIVER_INFO_3W driver{};
        driver.cVersion = 3;
        driver.pName = name.data();
        driver.pDriverPath = path.data();
        driver.pDataFile = path.data();
        driver.pConfigFile = path.data();
        driver.pDependentFiles = dependent.data();
        driver.pDefaultDataType = type.data();
        if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) {
            error_ = "AddPrinterDriverW failed: " + std::to_string(GetLastError());
            return;
        }
        std::u16string printer = kPrinter, port = u"FILE:";
        PRINTER_INFO_2W info{};
        info.pPrinterName = printer.data();
        info.pDriverName = name.data();
        info.pPortName = port.data();
        info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
        HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        if (!added) {
            error_ = "AddPrinterW failed: " + std::to_string(GetLastError());
            return;
        }
        ClosePrinter(added);
        module_ = LoadLibraryW(u"C:\\src\\VNX2K.DLL");
        if (!module_ || !BuildDefaultDevmode(module_, &devmode_, kPrinter, TRUE)) {
            error_ = "no driver devmode";
            return;
        }
        devmode_.Public.dmPaperSize = DMPAPER_A4;
        devmode_.Public.dmOrientation = DMORIENT_PORTRAIT;
        devmode_.Public.dmPrintQuality = kDpi;
        devmode_.Public.dmYResolution = kDpi;
        devmode_.Public.dmFields |= DM_PAPERSIZE | DM_ORIENTATION | DM_PRINTQUALITY | DM_YRESOLUTION;
        CreateDirectoryW(u"C:\\out", nullptr);
        ready_ = true;
    }
    ~PrintingMachine()
    {
        if (module_)
            FreeLibrary(module_);
    }

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    SpoolerMachine& machine() { return machine_; }

    // Prints `pages` pages drawn by `draw` and waits until the spooler has
    // written the job stream; false with a message on failure.
    bool print(int pages, const std::function<void(HDC, int)>& draw, std::string& error)
    {
        DeleteFileW(kOutput);
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, &devmode_.Public);
        if (!dc) {
            error = "CreateDCW failed: " + std::to_string(GetLastError());
            return false;
        }
        // The content is laid out on the sheet from its corner.
        SetViewportOrgEx(dc, -GetDeviceCaps(dc, PHYSICALOFFSETX), -GetDeviceCaps(dc, PHYSICALOFFSETY), nullptr);
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = u"print path benchmark";
        info.lpszOutput = kOutput;
        int job = StartDocW(dc, &info);
        bool ok = job > 0;
        for (int page = 0; ok && page < pages; ++page) {
            ok = StartPage(dc) > 0;
            if (ok)
                draw(dc, page);
            ok = ok && EndPage(dc) > 0;
        }
        ok = ok && EndDoc(dc) > 0;
        DWORD code = GetLastError();
        DeleteDC(dc);
        if (!ok) {
            error = "the document failed: " + std::to_string(code);
            return false;
        }
        if (!wait_for_job(static_cast<DWORD>(job))) {
            error = "job " + std::to_string(job) + " was not written";
            return false;
        }
        return true;
    }

    // The job stream last written, read back: its sheets and their ink.
    bool check_job(int pages, std::string& error)
    {
        std::ifstream in(machine_.host_path(kOutput), std::ios::binary);
        std::vector<BYTE> stream((std::istreambuf_iterator<char>(in)), {});
        struct Count {
            int sheets = 0;
            uint64_t ink = 0;
        } count;
        JobStreamVisitor visitor{};
        visitor.Context = &count;
        visitor.OnSheetStart = [](void* c, const JobSheetInfo*) {
            ++static_cast<Count*>(c)->sheets;
            return TRUE;
        };
        visitor.OnSheetRow = [](void* c, const JobSheetInfo* s, DWORD, const BYTE* row) {
            for (DWORD i = 0; i < s->Setup.BytesPerLine; ++i)
                static_cast<Count*>(c)->ink += static_cast<uint64_t>(__builtin_popcount(row[i]));
            return TRUE;
        };
        JobStreamSummary summary{};
        JobStreamError failure{};
        if (!ReadJobStream(stream.data(), stream.size(), &visitor, &summary, &failure)) {
            error = "the job stream does not read at " + std::to_string(failure.Offset) + ": " + failure.Message;
            return false;
        }
        if (count.sheets != pages || count.ink == 0) {
            error = std::to_string(count.sheets) + " sheets with " + std::to_string(count.ink) + " ink dots";
            return false;
        }
        bytes_ = stream.size();
        return true;
    }
    size_t job_bytes() const { return bytes_; }

private:
    bool wait_for_job(DWORD job)
    {
        HANDLE printer = nullptr;
        std::u16string name = kPrinter;
        if (!OpenPrinterW(name.data(), &printer, nullptr))
            return false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            DWORD needed = 0;
            GetJobW(printer, job, 1, nullptr, 0, &needed);
            if (needed == 0)
                break;
            std::vector<BYTE> buffer(needed);
            if (!GetJobW(printer, job, 1, buffer.data(), needed, &needed))
                break;
            DWORD status = reinterpret_cast<JOB_INFO_1W*>(buffer.data())->Status;
            if (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_DELETED))
                done = true;
            else if (status & JOB_STATUS_ERROR)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ClosePrinter(printer);
        // A job that has left the queue is written too.
        return done || GetFileAttributesW(kOutput) != INVALID_FILE_ATTRIBUTES;
    }

    SpoolerMachine machine_;
    HMODULE module_ = nullptr;
    DriverDevmode devmode_{};
    bool ready_ = false;
    std::string error_;
    size_t bytes_ = 0;
};

PrintingMachine& printing()
{
    // Stopped by main() with its spooler, so that no machine outlives the run.
    static auto& p = *new PrintingMachine;
    return p;
}

// ---- Ghostscript's side -------------------------------------------------------

bool run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Reference {
    double gs = -1, gs_jbig = -1;  // CPU seconds, best of three; negative when it cannot run
};

// Ghostscript to a 600-dpi 1-bit raster alone, and with every page
// compressed by pbmtojbg (pages as files in memory, /dev/shm).
Reference ghostscript_seconds(const std::string& postscript, int pages)
{
    Reference r;
    char folder[] = "/dev/shm/print_path_bench_XXXXXX";
    if (!mkdtemp(folder))
        return r;
    const std::string dir = folder, source = dir + "/pages.ps";
    std::ofstream(source, std::ios::binary) << postscript;
    auto best = [](double& slot, double t) { slot = slot < 0 ? t : std::min(slot, t); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        double before = children_cpu_seconds();
        if (!run({"/usr/bin/gs", "-sDEVICE=pbmraw", "-r600", "-dNOPAUSE", "-dBATCH", "-q", "-sOutputFile=/dev/null",
                  source}))
            break;
        best(r.gs, children_cpu_seconds() - before);

        before = children_cpu_seconds();
        bool ok = run({"/usr/bin/gs", "-sDEVICE=pbmraw", "-r600", "-dNOPAUSE", "-dBATCH", "-q",
                       "-sOutputFile=" + dir + "/page%03d.pbm", source});
        for (int p = 1; ok && p <= pages; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "/page%03d", p);
            ok = run({"/usr/bin/pbmtojbg", dir + name + ".pbm", dir + name + ".jbg"});
        }
        if (ok)
            best(r.gs_jbig, children_cpu_seconds() - before);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

// ---- The benchmarks -------------------------------------------------------------

// This process's peak resident memory over one document, in MB: all of
// it, and above what it held before the document.
struct Peak {
    double total = -1, growth = -1;
};
Peak peak_megabytes(int pages, const std::function<void(HDC, int)>& draw, std::string& error)
{
    long base = status_kb("VmRSS:");
    if (!reset_peak_memory() || base < 0) {
        error = "no peak memory figure (/proc/self/clear_refs)";
        return {};
    }
    if (!printing().print(pages, draw, error))
        return {};
    long peak = status_kb("VmHWM:");
    return {static_cast<double>(peak) / 1024.0, static_cast<double>(peak - base) / 1024.0};
}

void measure(benchmark::State& state, const std::function<std::string(int)>& postscript,
             const std::function<void(HDC, int)>& draw)
{
    PrintingMachine& p = printing();
    if (!p.ready()) {
        state.SkipWithError(p.error().c_str());
        return;
    }
    std::string error;
    // A first document warms the machine up and shows that the path prints.
    if (!p.print(kPages, draw, error) || !p.check_job(kPages, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double ours = 0, app = 0, wall = 0;
    int64_t runs = 0;
    const std::string& root = p.machine().root();
    for (auto _ : state) {
        double own = own_cpu_seconds(), others = machine_cpu_seconds(root);
        auto start = std::chrono::steady_clock::now();
        if (!p.print(kPages, draw, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double own_used = own_cpu_seconds() - own;
        app += own_used;
        ours += own_used + machine_cpu_seconds(root) - others;
        ++runs;
    }
    ours /= static_cast<double>(runs);
    app /= static_cast<double>(runs);
    state.counters["ours_cpu_s"] = ours;
    state.counters["app_cpu_s"] = app;
    state.counters["ours_wall_s"] = wall / static_cast<double>(runs);
    state.counters["job_MB"] = static_cast<double>(p.job_bytes()) / (1 << 20);

    // The driver runs in this process; what it holds must not grow with
    // the pages of a document.
    Peak few = peak_megabytes(kFewPages, draw, error), many = peak_megabytes(kPages, draw, error);
    if (few.total >= 0 && many.total >= 0) {
        state.counters["peak_MB_5_pages"] = few.total;
        state.counters["peak_MB_20_pages"] = many.total;
        state.counters["peak_growth_MB_5_pages"] = few.growth;
        state.counters["peak_growth_MB_20_pages"] = many.growth;
    }

    Reference ref = ghostscript_seconds(postscript(kPages), kPages);
    if (ref.gs > 0) {
        state.counters["gs_cpu_s"] = ref.gs;
        state.counters["ratio_gs"] = ours / ref.gs;
    }
    if (ref.gs_jbig > 0) {
        state.counters["gs_jbig_cpu_s"] = ref.gs_jbig;
        state.counters["ratio_gs_jbig"] = ours / ref.gs_jbig;
    }
    if (ref.gs <= 0 || ref.gs_jbig <= 0)
        state.SetLabel("ghostscript (/usr/bin/gs) or pbmtojbg (/usr/bin/pbmtojbg) did not run");
}

void BM_TextPagesPrinted(benchmark::State& state)
{
    std::vector<std::vector<std::u16string>> pages;
    for (int p = 0; p < kPages; ++p) {
        std::vector<std::u16string> lines;
        for (const auto& l : text_lines(p))
            lines.emplace_back(l.begin(), l.end());
        pages.push_back(lines);
    }
    measure(state, text_postscript, [&](HDC dc, int page) { draw_text_page(dc, pages[static_cast<size_t>(page)]); });
}

void BM_VectorPagesPrinted(benchmark::State& state)
{
    std::vector<Shapes> pages;
    for (int p = 0; p < kPages; ++p)
        pages.push_back(shapes(p));
    measure(state, vector_postscript,
            [&](HDC dc, int page) { draw_vector_page(dc, pages[static_cast<size_t>(page)]); });
}

BENCHMARK(BM_TextPagesPrinted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VectorPagesPrinted)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printing().machine().stop_spooler();
    printing().machine().stop();
    return 0;
}
