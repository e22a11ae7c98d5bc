// vnx2 printers | vnx2 jobs: what the machine's spooler holds, as an
// administrator sees it in the printers folder.
#include "commands.h"

#include "common/utf.h"
#include "machine/client/connection.h"

#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vnx2::tool {
namespace {

// The machine's printers, level 2, or an error message.
bool local_printers(std::vector<BYTE>& buffer, DWORD& count, std::string& error)
{
    DWORD needed = 0;
    count = 0;
    // Called without a buffer just to learn the size: needed receives the bytes for the structures
    // and their strings together, and the second call fills the list in.
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    // With nothing to list, needed is 0; one byte is kept so that the second call still gets a
    // real buffer.
    buffer.assign(needed ? needed : 1, 0);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count)) {
        DWORD code = GetLastError();
        error = code == RPC_S_SERVER_UNAVAILABLE ? "the spooler of the machine is not running"
                                                  : "the spooler refused (error " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

// String pointers in the spooler's structures may be null; such a field prints as an empty column.
std::string text(LPCWSTR s) { return s ? to_utf8(s) : std::string(); }

// The printers of the command's machine; false after printing why.
bool machine_printers(const Args& all, const char* command, std::vector<BYTE>& buffer, DWORD& count)
{
    Args args = all;
    if (!join_machine(args, command))
        return false;
    std::string error;
    if (!local_printers(buffer, count, error)) {
        // The value fail returns is dropped here, because the callers turn false into exit code 1
        // themselves.
        fail(error);
        return false;
    }
    return true;
}

}  // namespace

int printers_command(const Args& all)
{
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!machine_printers(all, "printers", buffer, count))
        return 1;
    // The structures lie at the front of the buffer and their strings further back in the same
    // block, so the buffer must stay alive and unchanged until the last row is printed.
    auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    std::printf("%-32s %-8s %-32s %-10s %s\n", "PRINTER", "PORT", "DRIVER", "STATUS", "JOBS");
    for (DWORD i = 0; i < count; ++i) {
        const auto& p = printers[i];
        std::printf("%-32s %-8s %-32s 0x%08X %u\n", text(p.pPrinterName).c_str(), text(p.pPortName).c_str(),
                    text(p.pDriverName).c_str(), p.Status, p.cJobs);
    }
    return 0;
}

// Asks one printer after the other for its queue, so the jobs come out grouped by printer, and a
// printer without jobs adds no row.
int jobs_command(const Args& all)
{
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!machine_printers(all, "jobs", buffer, count))
        return 1;
    auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    std::printf("%-6s %-32s %-32s %-10s %s\n", "JOB", "PRINTER", "DOCUMENT", "STATUS", "PAGES");
    for (DWORD i = 0; i < count; ++i) {
        HANDLE printer = nullptr;
        // A printer that cannot be opened, for example because it was deleted since the listing,
        // is passed over; the others are still shown and the exit code stays 0.
        if (!OpenPrinterW(printers[i].pPrinterName, &printer, nullptr))
            continue;
        DWORD needed = 0, jobs = 0;
        // Sizes the buffer in the same two steps as the printer list. Starting at job 0 with the
        // largest possible count asks for the whole queue.
        EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &jobs);
        std::vector<BYTE> job_buffer(needed ? needed : 1);
        if (EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, job_buffer.data(), static_cast<DWORD>(job_buffer.size()), &needed, &jobs)) {
            auto* list = reinterpret_cast<JOB_INFO_1W*>(job_buffer.data());
            for (DWORD j = 0; j < jobs; ++j)
                std::printf("%-6u %-32s %-32s 0x%08X %u\n", list[j].JobId, text(printers[i].pPrinterName).c_str(),
                            text(list[j].pDocument).c_str(), list[j].Status, list[j].TotalPages);
        }
        ClosePrinter(printer);
    }
    return 0;
}

}  // namespace vnx2::tool
