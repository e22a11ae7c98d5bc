// GetSystemInfo: the page size and allocation granularity of the virtual
// memory functions, and the host's processors shown as an x86 machine's.
#include <windows.h>

#include "kernel/memory/virtual_memory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The defaults remain for whatever /proc/cpuinfo does not supply.
struct ProcessorModel {
    unsigned family = 6;
    unsigned model = 0;
    unsigned stepping = 0;
};

ProcessorModel read_processor_model()
{
    ProcessorModel cpu;
    FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (!file)
        return cpu;
    char line[512];
    // Each flag makes the first match count and lets the loop end early once all three are found.
    bool family = false, model = false, stepping = false;
    // The first processor's lines are enough.
    while ((!family || !model || !stepping) && std::fgets(line, sizeof line, file)) {
        const char* colon = std::strchr(line, ':');
        if (!colon)
            continue;
        unsigned value = static_cast<unsigned>(std::strtoul(colon + 1, nullptr, 10));
        if (!family && std::strncmp(line, "cpu family", 10) == 0) {
            cpu.family = value;
            family = true;
        } else if (!model && std::strncmp(line, "model", 5) == 0 && (line[5] == ' ' || line[5] == '\t')) {
            // A "model name" line passes the same test, but it follows the "model" line, and by
            // then the flag keeps it from overwriting the number.
            cpu.model = value;
            model = true;
        } else if (!stepping && std::strncmp(line, "stepping", 8) == 0) {
            cpu.stepping = value;
            stepping = true;
        }
    }
    std::fclose(file);
    return cpu;
}

}  // namespace

extern "C" void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    if (!lpSystemInfo)
        return;
    // Read from the file once, on the first call; the processor count below is asked for every
    // time.
    static const ProcessorModel cpu = read_processor_model();
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure; at least one processor is reported.
    DWORD processors = online > 0 ? static_cast<DWORD>(online) : 1;

    SYSTEM_INFO info{};
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info.dwPageSize = static_cast<DWORD>(vnx2::kernel::kPageSize);
    info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(vnx2::kernel::kMinimumApplicationAddress);
    info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(vnx2::kernel::kMaximumApplicationAddress);
    // One bit per processor: 4 give 0xF. From 64 up the shift would be undefined, so all bits are
    // set directly.
    info.dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << processors) - 1;
    info.dwNumberOfProcessors = processors;
    info.dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    info.dwAllocationGranularity = static_cast<DWORD>(vnx2::kernel::kAllocationGranularity);
    info.wProcessorLevel = static_cast<WORD>(cpu.family);
    // Model in the high byte, stepping in the low one: model 158 (0x9E) with stepping 10 gives
    // 0x9E0A.
    info.wProcessorRevision = static_cast<WORD>(((cpu.model & 0xFF) << 8) | (cpu.stepping & 0xFF));
    *lpSystemInfo = info;
}

// Reports the same x86 view as GetSystemInfo, not the host's own architecture.
extern "C" void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { GetSystemInfo(lpSystemInfo); }
