// A 100-page text document from `vnx2 print` to the last sheet out of the
// virtual printer on LPT1: at unlimited speed (the spooler, the language
// monitor, the engine manager, the printer's decoding and its PNG sheets),
// against the same document rendered to a file alone on the FILE: printer,
// the path the graphics work was measured on, in the same run.
// Counters: median wall seconds of each path and their ratio x_to_file (aim:
// at most 1.5), and the peak resident memory of the spooler and of the
// printer over a 20-page and a 100-page job, which must not grow with the
// pages.
#include "print_queue.h"
#include "spooler_fixture.h"

#include <benchmark/benchmark.h>
#include <windows.h>
#include <winspool.h>

#include "bench_pages.h"

#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vnx2::test::SpoolerMachine;

constexpr int kPages = 100;
constexpr int kFewPages = 20;
constexpr char16_t kPrinter[] = u"Orvel QUILLON JVQ-4170";
constexpr char kPrinterName[] = "Orvel QUILLON JVQ-4170";
constexpr char kFilePrinter[] = "To File";
// vnx2 print lays out 59 lines of 77 columns of its 10-point text on the
// printer's sheet; less keeps every page of the document on one sheet.
constexpr size_t kLinesPerPage = 55, kColumns = 72;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- Processes of the machine ------------------------------------------------

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The first process whose program name ends with `image` (any case) and
// whose environment or command line names the machine's folder; 0 if none.
long find_process(const std::string& root, const std::string& image)
{
    auto lower = [](std::string s) {
        for (auto& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = lower(image), mark = "VNX2_MACHINE=" + root;
    long found = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end || pid <= 0)
            continue;
        std::string base = std::string("/proc/") + entry->d_name;
        std::string line = read_all(base + "/cmdline");
        std::string program = lower(line.substr(0, line.find('\0')));
        if (program.size() < wanted.size() || program.compare(program.size() - wanted.size(), wanted.size(), wanted))
            continue;
        std::string env = read_all(base + "/environ");
        bool ours = line.find(std::string(1, '\0') + root + '\0') != std::string::npos;
        for (size_t at = 0; !ours && at < env.size(); at = env.find('\0', at) + 1) {
            size_t stop = env.find('\0', at);
            ours = env.compare(at, (stop == std::string::npos ? env.size() : stop) - at, mark) == 0;
            if (stop == std::string::npos)
                break;
        }
        if (ours) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

// Kilobytes of a line of /proc/PID/status ("VmHWM:"); -1 if none.
long status_kb(long pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

// Starts measuring a process's peak resident size again from its current one.
bool reset_peak(long pid)
{
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// ---- The machine with the package -------------------------------------------

class PackageMachine {
public:
    PackageMachine() : machine_({.time_scale = 1})
    {
        document_ = machine_.root() + "/../document-100.txt";
        few_ = machine_.root() + "/../document-20.txt";
        write_document(document_, kPages);
        write_document(few_, kFewPages);
        if (vnx2("install") != 0 || vnx2("install --printer \"" + std::string(kFilePrinter) + "\" --port FILE:") != 0) {
            error_ = "vnx2 install failed: " + output_;
            return;
        }
        if (vnx2("printer speed 0") != 0) {
            error_ = "vnx2 printer speed 0 failed: " + output_;
            return;
        }
        ready_ = true;
    }
    ~PackageMachine() { stop(); }

    void stop()
    {
        if (stopped_)
            return;
        stopped_ = true;
        vnx2("printer stop");
        machine_.stop_spooler();
        machine_.stop();
        // The machine object outlives main(): its folder goes here.
        std::error_code ec;
        fs::remove_all(fs::path(root()).parent_path(), ec);
    }

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    const std::string& root() const { return machine_.root(); }

    // The whole path: printed on LPT1: and waited for until the queue is
    // empty, when the last sheet is out. False with a message on failure.
    bool print_to_printer(int pages, std::string& error)
    {
        if (vnx2("print --printer \"" + std::string(kPrinterName) + "\" " + document(pages)) != 0) {
            error = "vnx2 print failed: " + output_;
            return false;
        }
        if (!wait_idle()) {
            error = "the job did not leave the queue";
            return false;
        }
        auto sheets = sheet_names();
        if (sheets.size() != static_cast<size_t>(pages)) {
            error = std::to_string(sheets.size()) + " sheets came out for " + std::to_string(pages) + " pages (" +
                    (sheets.empty() ? "" : sheets.front() + " to " + sheets.back()) + ")";
            return false;
        }
        return true;
    }

    // The same document rendered into a job stream file alone; vnx2 print
    // returns when the spooler has written it.
    bool print_to_file(int pages, std::string& error)
    {
        std::error_code ec;
        const std::string stream = stream_path();
        if (vnx2("print --printer \"" + std::string(kFilePrinter) + "\" --to-file " + stream + " " + document(pages)) !=
            0) {
            error = "vnx2 print --to-file failed: " + output_;
            return false;
        }
        if (fs::file_size(stream, ec) == 0 || ec) {
            error = "no job stream in " + stream;
            return false;
        }
        return true;
    }

    // What earlier jobs left (sheets, the job stream), removed before a
    // measured one: the disk holds one job's output and nobody's deletes are
    // timed.
    void clear_output() const
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(out_folder(), ec))
            if (entry.path().extension() == ".png")
                fs::remove(entry.path(), ec);
        fs::remove(stream_path(), ec);
    }

private:
    std::string stream_path() const { return root() + "/drive_c/to-file.prn"; }  // written in place, no copy

    // Pages of running text, a form feed between them.
    static void write_document(const std::string& path, int pages)
    {
        std::ofstream out(path, std::ios::binary);
        for (int p = 0; p < pages; ++p) {
            if (p)
                out << '\f';
            auto lines = bench_pages::text_lines(p);
            lines.resize(std::min(lines.size(), kLinesPerPage));
            for (auto& line : lines) {
                line.resize(std::min(line.size(), kColumns));
                out << line << '\n';
            }
        }
    }

    const std::string& document(int pages) const { return pages == kPages ? document_ : few_; }

    int vnx2(const std::string& arguments)
    {
        std::string log = root() + "/../vnx2-output.txt";
        std::string line = vnx2::test::TestMachine::bin_dir() + "/vnx2 " + arguments + " -m " + root() + " >" + log +
                           " 2>&1";
        int status = std::system(line.c_str());
        output_ = read_all(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out_folder() const { return root() + "/devices/LPT1/out"; }

    std::vector<std::string> sheet_names() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(out_folder(), ec))
            if (entry.path().extension() == ".png")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    DWORD queued_jobs() { return vnx2::test::queued_jobs(kPrinter); }

    bool wait_idle()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        while (std::chrono::steady_clock::now() < deadline) {
            if (queued_jobs() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    SpoolerMachine machine_;
    std::string document_, few_, output_, error_;
    bool ready_ = false, stopped_ = false;
};

PackageMachine& package()
{
    // Stopped by main(), so that no machine outlives the run.
    static auto& p = *new PackageMachine;
    return p;
}

// ---- The benchmark ---------------------------------------------------------------

// Peak resident megabytes of the spooler and the printer over one job.
struct Peaks {
    double spooler = -1, printer = -1;
};

Peaks peaks_over(int pages, long spooler, long printer, std::string& error)
{
    package().clear_output();
    if (!reset_peak(spooler) || !reset_peak(printer)) {
        error = "no peak memory figure (/proc/PID/clear_refs)";
        return {};
    }
    if (!package().print_to_printer(pages, error))
        return {};
    return {static_cast<double>(status_kb(spooler, "VmHWM:")) / 1024.0,
            static_cast<double>(status_kb(printer, "VmHWM:")) / 1024.0};
}

void BM_TextPagesToTheLastSheet(benchmark::State& state)
{
    PackageMachine& p = package();
    if (!p.ready()) {
        state.SkipWithError(p.error().c_str());
        return;
    }
    std::string error;
    // A first document of each warms the machine up and shows that both print.
    p.clear_output();
    if (!p.print_to_printer(kPages, error) || !p.print_to_file(kPages, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> printer_s, file_s;
    bool printer_first = true;
    for (auto _ : state) {
        // Alternated, so that neither path always runs on a warmer machine.
        for (int side = 0; side < 2; ++side) {
            bool to_printer = (side == 0) == printer_first;
            p.clear_output();
            auto start = std::chrono::steady_clock::now();
            bool ok = to_printer ? p.print_to_printer(kPages, error) : p.print_to_file(kPages, error);
            if (!ok) {
                state.SkipWithError(error.c_str());
                return;
            }
            (to_printer ? printer_s : file_s).push_back(seconds_since(start));
        }
        printer_first = !printer_first;
    }
    double printer = median(printer_s), file = median(file_s);
    state.counters["printer_s"] = printer;
    state.counters["to_file_s"] = file;
    state.counters["x_to_file"] = printer / file;

    long spooler_pid = find_process(p.root(), "spoolsv.exe"), printer_pid = find_process(p.root(), "VNX2PRN");
    if (spooler_pid <= 0 || printer_pid <= 0) {
        state.SetLabel("the spooler or the printer process was not found");
        return;
    }
    Peaks few = peaks_over(kFewPages, spooler_pid, printer_pid, error);
    Peaks many = peaks_over(kPages, spooler_pid, printer_pid, error);
    if (few.spooler < 0 || many.spooler < 0) {
        state.SetLabel(error);
        return;
    }
    state.counters["spooler_peak_MB_20_pages"] = few.spooler;
    state.counters["spooler_peak_MB_100_pages"] = many.spooler;
    state.counters["printer_peak_MB_20_pages"] = few.printer;
    state.counters["printer_peak_MB_100_pages"] = many.printer;
}

BENCHMARK(BM_TextPagesToTheLastSheet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    package().stop();
    return 0;
}
