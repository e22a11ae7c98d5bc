// Any bytes as the halftone data file, for every pattern set.
#include <windows.h>

#include "halftone_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (DWORD set = 0; set < HALFTONE_SET_COUNT + 1; ++set) {
        HalftoneTables tables{};
        if (ReadHalftoneImage(data, size, set, GetProcessHeap(), &tables)) {
            // Touch every byte of the copy: it must hold all its records.
            volatile uint8_t sum = 0;
            for (DWORD i = 0; i < tables.HalftoneDataSize; ++i) sum = static_cast<uint8_t>(sum + tables.HalftoneData[i]);
            (void)sum;
        }
        FreeHalftoneTables(GetProcessHeap(), &tables);
    }
    return 0;
}
