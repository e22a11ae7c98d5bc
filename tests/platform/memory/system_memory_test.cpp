// GlobalMemoryStatus(Ex), GetSystemInfo and the memory macros.
#include <windows.h>

#include "kernel/memory/memory_status.h"

#include <gtest/gtest.h>

#include "behaviour_table.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using vnx2::kernel::HostMemory;
using vnx2::kernel::narrow_memory_status;
using vnx2::kernel::parse_meminfo;

// Both units are uint64_t, so products such as 128 * 1024 * kGB (2^47) are computed in 64 bits and
// do not overflow an int.
constexpr uint64_t kMB = 1024 * 1024;
constexpr uint64_t kGB = 1024 * kMB;
// The value is 4294967295, not SIZE_T(-1): where SIZE_T has 64 bits the upper half stays zero, so
// comparing a size against it is a real check.
constexpr SIZE_T kMinus1Of32Bits = 0xFFFFFFFF;

// Reads the total straight from the kernel's text, without parse_meminfo, so the expected value
// does not come from the code under test. The result is in bytes, or 0 when there is no MemTotal
// line.
uint64_t meminfo_total()
{
    std::ifstream file("/proc/meminfo");
    std::string name;
    uint64_t kb = 0;
    // Extraction splits at white space, so the colon stays part of the name. The loop ends at the
    // end of the file or at the first line whose second field is not a number.
    while (file >> name >> kb) {
        if (name == "MemTotal:")
            return kb * 1024;
        // Skips the rest of the line, unit included. Otherwise the next round would read "kB" as
        // the name and then fail on the number.
        file.ignore(1 << 10, '\n');
    }
    return 0;
}

TEST(GlobalMemoryStatusEx, ReportsTheHostsMemory)
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullTotalPhys, meminfo_total());
    // Only the total can be compared exactly. Available memory changes between two readings, so it
    // gets bounds instead.
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    EXPECT_GT(status.ullAvailPhys, 0u);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    // The page file figures count physical memory plus swap, so even a host without swap reports
    // at least its physical size.
    EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys);
    EXPECT_LE(status.ullAvailPageFile, status.ullTotalPageFile);
    EXPECT_LE(status.ullAvailVirtual, status.ullTotalVirtual);
    EXPECT_EQ(status.ullAvailExtendedVirtual, 0u);
}

TEST(GlobalMemoryStatusEx, AWrongLengthFailsWithErrorInvalidParameter)
{
    MEMORYSTATUSEX status{};
    // dwLength tells the call which record it was given, so the size of the other record has to be
    // refused.
    status.dwLength = sizeof(MEMORYSTATUS);
    SetLastError(0);
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

TEST(GlobalMemoryStatus, FillsTheRecordWithItsLength)
{
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_LE(status.dwMemoryLoad, 100u);
    EXPECT_GT(status.dwTotalPhys, 0u);
    EXPECT_LE(status.dwTotalPhys, kMinus1Of32Bits);
    EXPECT_LE(status.dwAvailPageFile, kMinus1Of32Bits);
    // 0x7FFE0000 is 2 GB less 128 KB, a fixed answer that does not depend on the host's address
    // space.
    EXPECT_EQ(status.dwTotalVirtual, SIZE_T{0x7FFE0000});
    EXPECT_LE(status.dwAvailVirtual, status.dwTotalVirtual);
}

struct NarrowCase {
    const char* behaviour;
    uint64_t physical;
    // Expected for both physical fields. The page file fields follow another rule, which the test
    // works out itself.
    SIZE_T reported;
};
VNX2_BEHAVIOUR_ROW(NarrowCase)

const NarrowCase kNarrowCases[] = {
    {"Less than 2 GB is reported as it is", 1536 * kMB, SIZE_T(1536 * kMB)},
    {"Exactly 2 GB is reported as it is", 2 * kGB, SIZE_T(2 * kGB)},
    {"Between 2 and 4 GB is reported as 2 GB", 3 * kGB, SIZE_T(2 * kGB)},
    {"4 GB and more is reported as -1 of 32 bits", 4 * kGB, kMinus1Of32Bits},
    {"Much more than 4 GB is reported as -1 of 32 bits", 64 * kGB, kMinus1Of32Bits},
};

class GlobalMemoryStatusNarrowingTest : public testing::TestWithParam<NarrowCase> {};

TEST_P(GlobalMemoryStatusNarrowingTest, CapsAsThe32BitCallDoes)
{
    const NarrowCase& c = GetParam();
    MEMORYSTATUSEX wide{};
    wide.dwLength = sizeof wide;
    // With available equal to total, a recomputed load would be 0, so 37 shows that the field is
    // carried over.
    wide.dwMemoryLoad = 37;
    wide.ullTotalPhys = c.physical;
    wide.ullAvailPhys = c.physical;
    wide.ullTotalPageFile = c.physical;
    wide.ullAvailPageFile = c.physical;
    // Both virtual sizes lie far above 0x7FFE0000, so the total and the available figure are each
    // capped to it.
    wide.ullTotalVirtual = 128 * 1024 * kGB;
    wide.ullAvailVirtual = 100 * 1024 * kGB;
    MEMORYSTATUS narrow = narrow_memory_status(wide);
    EXPECT_EQ(narrow.dwMemoryLoad, 37u);
    EXPECT_EQ(narrow.dwTotalPhys, c.reported);
    EXPECT_EQ(narrow.dwAvailPhys, c.reported);
    // Page file sizes have no 2 GB step: 3 GB stays 3 GB here, while the physical fields report 2
    // GB. From 4 GB on, both give 0xFFFFFFFF.
    EXPECT_EQ(narrow.dwTotalPageFile, c.physical >= 4 * kGB ? kMinus1Of32Bits : SIZE_T(c.physical));
    EXPECT_EQ(narrow.dwTotalVirtual, SIZE_T{0x7FFE0000}) << "a 32-bit process's 2 GB of user addresses";
    EXPECT_EQ(narrow.dwAvailVirtual, SIZE_T{0x7FFE0000});
}

INSTANTIATE_TEST_SUITE_P(Table, GlobalMemoryStatusNarrowingTest, testing::ValuesIn(kNarrowCases),
                         vnx2::test::BehaviourName());

TEST(GlobalMemoryStatusEx, ReadsMeminfoInKilobytes)
{
    HostMemory host = parse_meminfo("MemTotal:        8000000 kB\n"
                                    "MemFree:          100000 kB\n"
                                    "MemAvailable:    2000000 kB\n"
                                    "SwapTotal:       1000000 kB\n"
                                    "SwapFree:         500000 kB\n");
    EXPECT_EQ(host.total_physical, 8000000ull * 1024);
    // Available memory comes from MemAvailable, not from the much smaller MemFree.
    EXPECT_EQ(host.available_physical, 2000000ull * 1024);
    EXPECT_EQ(host.total_swap, 1000000ull * 1024);
    EXPECT_EQ(host.free_swap, 500000ull * 1024);
    MEMORYSTATUSEX status = vnx2::kernel::memory_status_from(host, 0);
    // (8000000 - 2000000) / 8000000 is 75 percent in use. Counting from MemFree would give 98.
    EXPECT_EQ(status.dwMemoryLoad, 75u);
    // Physical plus swap: 8000000 + 1000000 kB in total, and 2000000 + 500000 kB available.
    EXPECT_EQ(status.ullTotalPageFile, 9000000ull * 1024);
    EXPECT_EQ(status.ullAvailPageFile, 2500000ull * 1024);
}

TEST(GetSystemInfo, DescribesAnX86MachineWithTheHostsProcessors)
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(info.dwPageSize, 4096u);
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_NE(info.dwActiveProcessorMask, 0u);
    EXPECT_EQ(info.dwProcessorType, DWORD{PROCESSOR_INTEL_PENTIUM});
    EXPECT_EQ(info.lpMinimumApplicationAddress, reinterpret_cast<void*>(0x10000));
    EXPECT_LT(info.lpMinimumApplicationAddress, info.lpMaximumApplicationAddress);

    // The granularity is what VirtualAlloc aligns reservations to.
    void* p = VirtualAlloc(nullptr, 1, MEM_RESERVE, PAGE_NOACCESS);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % info.dwAllocationGranularity, 0u);
    VirtualFree(p, 0, MEM_RELEASE);
}

struct MacroCase {
    const char* behaviour;
    // MoveMemory(b + 2, b, 5) must give "0101234789"; a plain forward byte copy would read bytes
    // it had already overwritten and give "0101010789".
    void (*apply)(char* buffer);  // on "0123456789"
    // Compared as a C string, so rows that clear bytes expect just the digits before the first
    // zero.
    const char* result;
};
VNX2_BEHAVIOUR_ROW(MacroCase)

const MacroCase kMacroCases[] = {
    {"CopyMemory copies bytes", [](char* b) { CopyMemory(b, "abc", 3); }, "abc3456789"},
    {"MoveMemory handles overlapping ranges", [](char* b) { MoveMemory(b + 2, b, 5); }, "0101234789"},
    {"FillMemory takes the length before the byte", [](char* b) { FillMemory(b + 1, 3, 'x'); }, "0xxx456789"},
    {"ZeroMemory clears bytes", [](char* b) { ZeroMemory(b + 4, 6); }, "0123"},
    {"SecureZeroMemory clears bytes", [](char* b) { SecureZeroMemory(b + 2, 8); }, "01"},
    {"RtlCopyMemory is CopyMemory", [](char* b) { RtlCopyMemory(b + 7, "xyz", 3); }, "0123456xyz"},
};

class MemoryMacroTest : public testing::TestWithParam<MacroCase> {};

TEST_P(MemoryMacroTest, Behaves)
{
    // Ten digits and the terminator, set up anew for each row because the macros write in place.
    char buffer[11] = "0123456789";
    GetParam().apply(buffer);
    EXPECT_STREQ(buffer, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryMacroTest, testing::ValuesIn(kMacroCases),
                         vnx2::test::BehaviourName());

}  // namespace
