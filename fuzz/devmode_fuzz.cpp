// The devmode merge with any application devmode, and the same bytes as the
// printer's stored devmode. After either, every field the driver reads must
// be in its range: holding it again changes nothing, and the paper rows keep
// the raster inside 608 bytes a row and 80 bands.
//
// Input: one byte of choices (bit 0 the interface library, bit 1 the
// target's flags, bit 2 metric, bit 3 inch default target), then the
// devmode's bytes.
#include "devmode.h"
#include "papers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void check_held(HMODULE module, const DriverDevmode& dm, DriverKind kind)
{
    DriverDevmode again = dm;
    HoldDevmodeToRange(module, &again, kind);
    check(std::memcmp(&again, &dm, sizeof dm) == 0);
    SHORT q = dm.Public.dmPrintQuality;
    check(q == 300 || q == 600 || (q >= -4 && q <= -1));
    check(dm.Public.dmCopies >= 1 && dm.Public.dmCopies <= 999);
    check(dm.Private.NupMode >= 0 && dm.Private.NupMode <= 4);
    check(dm.Private.OutputPaperIndex >= 0 && dm.Private.OutputPaperIndex < PAPER_ROW_COUNT);
    check(dm.Private.ScalePercent >= 10 && dm.Private.ScalePercent <= 400);
    PaperSizeTable table;
    if (LoadPaperRows(module, &table, &dm)) {
        for (const PaperRow& row : table.Rows) {
            int width = row.PrintableWidth * 2 - 1, length = row.PrintableLength * 2 - 1;
            check(row.PrintableWidth > 0 && row.PrintableLength > 0);
            check((((width + 32) >> 3) & 0xFFFC) <= 608);
            check((length + 103) / 104 <= 80);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + offsetof(DEVMODEW, dmFields) + 4)
        return 0;
    uint8_t choices = data[0];
    ++data;
    --size;
    DriverKind kind = (choices & 1) ? DRIVER_INTERFACE : DRIVER_GRAPHICS;
    HMODULE module = GetModuleHandleW(nullptr);

    // The merge: its caller guarantees the sizes the header names.
    std::vector<uint8_t> bytes(data, data + size);
    DEVMODEW header;
    std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
    size_t declared = size_t(header.dmSize) + header.dmDriverExtra;
    if (bytes.size() < declared)
        bytes.resize(declared, 0);
    bytes.resize(bytes.size() + 8, 0);  // some devmodes have a little room behind them
    DriverDevmode target;
    BuildDefaultDevmode(module, &target, u"Fuzz", !(choices & 8), kind);
    DriverDevmode before = target;
    auto* input = reinterpret_cast<const DEVMODEW*>(bytes.data());
    if (MergeDevmode(module, &target, input, (choices & 2) != 0, kind))
        check_held(module, target, kind);
    else
        check(std::memcmp(&target, &before, sizeof target) == 0);

    // The stored devmode: only the bytes there are.
    std::vector<uint8_t> stored(data, data + size);
    DriverDevmode working;
    TakeStoredDevmode(module, &working, reinterpret_cast<const DEVMODEW*>(stored.data()), stored.size(), u"Fuzz",
                      (choices & 4) != 0, kind);
    check_held(module, working, kind);
    INT percent = NupReductionPercent(module, &working);
    (void)percent;
    return 0;
}
