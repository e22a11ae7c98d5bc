// A machine with the whole package installed as people install it
// (`vnx2 install`): the printer "Orvel QUILLON JVQ-4170" on LPT1: through
// the language monitor and the engine manager to a virtual printer, and the
// printer "To File" on FILE:, whose job streams `vnx2 decode-job` turns into
// the sheets they carry. Tests print the same document on both and compare
// the sheets that came out of the printer with the decoded ones.
#pragma once

#include "print_queue.h"
#include "spooler_fixture.h"

#include "gdi/raster/png.h"
#include "status_record.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace package_test {

namespace fs = std::filesystem;
using Sheet = vnx2::raster::OwnedSurface;

constexpr char16_t kPrinter[] = u"Orvel QUILLON JVQ-4170";
constexpr char kPrinterName[] = "Orvel QUILLON JVQ-4170";
constexpr char kFilePrinter[] = "To File";

inline std::string samples() { return std::string(VNX2_SOURCE_DIR) + "/samples/"; }

class PackageMachine {
public:
    PackageMachine()
    {
        installed_ = vnx2("install") == 0 && vnx2("install --printer \"To File\" --port FILE:") == 0;
    }
    ~PackageMachine() { vnx2("printer stop"); }

    bool installed() const { return installed_; }
    vnx2::test::SpoolerMachine& machine() { return machine_; }
    const std::string& last_output() const { return output_; }

    // Runs the vnx2 tool on this machine (or, for host files, on none);
    // its exit code (output kept).
    int vnx2(const std::string& arguments, bool on_machine = true)
    {
        std::string log = machine_.root() + "/vnx2-output.txt";
        std::string line = vnx2::test::TestMachine::bin_dir() + "/vnx2 " + arguments +
                           (on_machine ? " -m " + machine_.root() : std::string()) + " >" + log + " 2>&1";
        int status = std::system(line.c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        output_ = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The sheets the virtual printer delivered, in order.
    std::vector<std::string> sheet_files() const
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(machine_.root() + "/devices/LPT1/out", ec))
            if (entry.path().extension() == ".png")
                files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    std::vector<Sheet> sheets_from(size_t first) const
    {
        std::vector<Sheet> out;
        auto files = sheet_files();
        for (size_t i = first; i < files.size(); ++i)
            if (auto s = vnx2::raster::read_png(files[i]))
                out.push_back(std::move(*s));
        return out;
    }

    // The sheets of a job stream on the host, decoded by vnx2 decode-job.
    std::vector<Sheet> decoded(const std::string& stream)
    {
        std::string folder = stream + ".sheets";
        fs::remove_all(folder);
        std::vector<Sheet> out;
        if (vnx2("decode-job " + stream + " --out " + folder, false) != 0)
            return out;
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            if (auto s = vnx2::raster::read_png(f))
                out.push_back(std::move(*s));
        return out;
    }

    // Prints host files with vnx2 print settings to the FILE: printer and
    // returns the decoded sheets.
    std::vector<Sheet> reference(const std::string& settings, const std::string& files)
    {
        std::string stream = machine_.root() + "/reference-" + std::to_string(++references_) + ".prn";
        if (vnx2("print --printer \"" + std::string(kFilePrinter) + "\" --to-file " + stream + " " + settings + " " +
                 files) != 0)
            return {};
        return decoded(stream);
    }

    // Jobs queued on the package's printer.
    DWORD queued_jobs() { return vnx2::test::queued_jobs(kPrinter); }

    // Waits (real time, bounded) until the printer's queue is empty.
    bool wait_idle(int seconds = 90)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (queued_jobs() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The engine's latest status record, through the language monitor.
    std::optional<StatusRecordWire> engine_status()
    {
        HANDLE h = nullptr;
        std::u16string name = kPrinter, value = u"LastStatus";
        if (!OpenPrinterW(name.data(), &h, nullptr))
            return std::nullopt;
        std::vector<BYTE> flat(4096);
        DWORD type = 0, needed = 0;
        DWORD rc = GetPrinterDataW(h, value.data(), &type, flat.data(), static_cast<DWORD>(flat.size()), &needed);
        ClosePrinter(h);
        if (rc != ERROR_SUCCESS || needed < sizeof(StatusRecordWire))
            return std::nullopt;
        StatusRecordWire r{};
        std::memcpy(&r, flat.data(), sizeof r);
        return r;
    }

    // Waits until the engine's status has `bits` of its printer status.
    bool wait_printer_status(DWORD bits, int seconds = 30)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            auto s = engine_status();
            if (s && (s->PrinterStatus & bits))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // What the engine and the printer say, for failure messages.
    std::string describe()
    {
        std::string text;
        if (vnx2("engine status --printer \"" + std::string(kPrinterName) + "\"") == 0)
            text += output_;
        if (vnx2("printer status") == 0)
            text += output_;
        return text;
    }

    // Waits until at least `count` sheets are out.
    bool wait_sheets(size_t count, int seconds = 60)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (sheet_files().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    vnx2::test::SpoolerMachine machine_;
    bool installed_ = false;
    std::string output_;
    int references_ = 0;
};

inline bool black(const vnx2::raster::Surface& s, int32_t x, int32_t y)
{
    uint32_t v = s.pixel(x, y);
    uint32_t rgb = s.bpp <= 8 && v < s.palette.size() ? s.palette[v] : v;
    return (rgb & 0xFFFFFF) == 0;
}

// Two sheets are the same pixel for pixel; a sheet the engine turned (its
// width the other's height) is compared turned back: its line j is the
// other's column W-1-j.
inline bool same_sheet(const Sheet& printed, const Sheet& decoded)
{
    const auto& a = printed.surface();
    const auto& b = decoded.surface();
    if (a.width == b.width && a.height == b.height) {
        if (a.bpp == b.bpp && a.palette == b.palette) {
            size_t bytes = static_cast<size_t>(a.width) * a.bpp / 8;
            int tail = static_cast<int>(static_cast<size_t>(a.width) * a.bpp % 8);
            for (int32_t y = 0; y < a.height; ++y) {
                if (std::memcmp(a.row(y), b.row(y), bytes) != 0)
                    return false;
                if (tail && ((a.row(y)[bytes] ^ b.row(y)[bytes]) & (0xFF00 >> tail) & 0xFF))
                    return false;
            }
            return true;
        }
        for (int32_t y = 0; y < a.height; ++y)
            for (int32_t x = 0; x < a.width; ++x)
                if (black(a, x, y) != black(b, x, y))
                    return false;
        return true;
    }
    if (a.width == b.height && a.height == b.width) {
        for (int32_t j = 0; j < a.height; ++j)
            for (int32_t i = 0; i < a.width; ++i)
                if (black(a, i, j) != black(b, b.width - 1 - j, i))
                    return false;
        return true;
    }
    return false;
}

// The sheets a printer delivers for a decoded set with copies.
inline std::vector<const Sheet*> with_copies(const std::vector<Sheet>& set, int copies, bool collate)
{
    std::vector<const Sheet*> out;
    if (collate) {
        for (int c = 0; c < copies; ++c)
            for (const Sheet& s : set) out.push_back(&s);
    } else {
        for (const Sheet& s : set)
            for (int c = 0; c < copies; ++c) out.push_back(&s);
    }
    return out;
}

}  // namespace package_test
