// The jobs queued on a printer of the machine this process has joined, for
// tests and benchmarks that wait for a printer to finish.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

namespace vnx2::test {

inline DWORD queued_jobs(const std::u16string& printer)
{
    HANDLE h = nullptr;
    std::u16string name = printer;
    if (!OpenPrinterW(name.data(), &h, nullptr))
        return 0;
    DWORD needed = 0, count = 0;
    EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    EnumJobsW(h, 0, 100, 1, buffer.data(), needed, &needed, &count);
    ClosePrinter(h);
    return count;
}

}  // namespace vnx2::test
