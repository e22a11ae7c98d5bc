// The driver's printer data values and the printer and driver queries.
#include "printer_data.h"

#include "papers.h"
#include "settings_helpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A blob is kept as two printer data values, a DWORD with its byte count and the bytes themselves,
// and one entry names both.
struct ValuePair {
    const char16_t* size;
    const char16_t* data;
};
// The order must match PRINTER_DATA_FONT_SUBSTITUTES (0), PRINTER_DATA_TRAY_FORMS (1) and
// PRINTER_DATA_RECORD (2), which callers pass as the index.
constexpr ValuePair kValuePairs[] = {
    {u"TTFontSubTableSize", u"TTFontSubTable"},
    {u"TrayFormSize", u"TrayFormTable"},
    {u"PrinterDataSize", u"PrinterData"},
};

// No value the package stores comes near this; a larger size value is damage.
constexpr DWORD kMaxBlobSize = 0x10000;

// The printer data calls take a non-const name although they only read it, so the const of the
// literal is dropped here.
LPWSTR value_name(const char16_t* name) { return const_cast<LPWSTR>(name); }

// Succeeds only when exactly four bytes came back. The value's type is not compared, so
// "PrinterHT", which StorePrinterData writes as REG_BINARY, still reads as a number.
bool read_dword(HANDLE printer, const char16_t* name, DWORD* value)
{
    DWORD type = 0, needed = 0;
    *value = 0;
    return GetPrinterDataW(printer, value_name(name), &type, reinterpret_cast<LPBYTE>(value), sizeof *value,
                           &needed) == ERROR_SUCCESS &&
           needed == sizeof *value;
}

BYTE* heap_block(DWORD size) { return static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size)); }

}  // namespace

BYTE* ReadPrinterDataBlob(HANDLE printer, DWORD* size, INT index)
{
    if (size)
        *size = 0;
    if (index < 0 || index >= INT(sizeof kValuePairs / sizeof kValuePairs[0]))
        return nullptr;
    DWORD stored = 0;
    // A stored size of 0 counts as missing, and the upper limit is tested before the size reaches
    // the allocation.
    if (!read_dword(printer, kValuePairs[index].size, &stored) || stored == 0 || stored > kMaxBlobSize)
        return nullptr;
    BYTE* block = heap_block(stored);
    if (!block)
        return nullptr;
    DWORD type = 0, needed = 0;
    // Data longer than the stored size makes the call fail. Shorter data succeeds: the rest of the
    // block stays zero and the caller still gets the stored size.
    if (GetPrinterDataW(printer, value_name(kValuePairs[index].data), &type, block, stored, &needed) !=
        ERROR_SUCCESS) {
        HeapFree(GetProcessHeap(), 0, block);
        return nullptr;
    }
    if (size)
        *size = stored;
    return block;
}

BOOL WritePrinterDataBlob(HANDLE printer, const void* data, DWORD size, INT index)
{
    // Null data is accepted only together with a size of 0.
    if (index < 0 || index >= INT(sizeof kValuePairs / sizeof kValuePairs[0]) || (!data && size))
        return FALSE;
    // When the size cannot be written the function stops here and the data value stays as it was.
    if (SetPrinterDataW(printer, value_name(kValuePairs[index].size), REG_DWORD, reinterpret_cast<LPBYTE>(&size),
                        sizeof size) != ERROR_SUCCESS)
        return FALSE;
    return SetPrinterDataW(printer, value_name(kValuePairs[index].data), REG_BINARY,
                           static_cast<LPBYTE>(const_cast<void*>(data)), size) == ERROR_SUCCESS;
}

void BuildDefaultPrinterData(HANDLE printer, PrinterData* record)
{
    if (!record)
        return;
    std::memset(record, 0, sizeof *record);
    record->Version = PRINTER_DATA_VERSION;
    record->Size = PRINTER_DATA_SIZE;
    DWORD halftone = 0;
    // A missing or unreadable "PrinterHT" leaves the halftone flag off.
    if (read_dword(printer, u"PrinterHT", &halftone) && halftone)
        record->Flags |= PRINTER_DATA_HALFTONE;
    if (IsMetricLocale())
        record->Flags |= PRINTER_DATA_METRIC;
}

void GetPrinterDataRecord(HANDLE printer, PrinterData* record)
{
    if (!record)
        return;
    DWORD size = 0;
    BYTE* blob = ReadPrinterDataBlob(printer, &size, PRINTER_DATA_RECORD);
    WORD version = 0;
    // A blob of one byte leaves version at 0, which never equals PRINTER_DATA_VERSION, so the
    // defaults are built.
    if (blob && size >= sizeof(WORD))
        std::memcpy(&version, blob, sizeof version);
    // A short record is not one: its callers read all 92 bytes.
    if (blob && size >= PRINTER_DATA_SIZE && version == PRINTER_DATA_VERSION)
        std::memcpy(record, blob, sizeof *record);
    else
        BuildDefaultPrinterData(printer, record);
    if (blob)
        HeapFree(GetProcessHeap(), 0, blob);
}

// All three writes are tried even after one fails, and the result is TRUE only if each succeeded.
// "PrinterHT" repeats the halftone flag outside the record, which lets BuildDefaultPrinterData
// recover it when the record cannot be used.
BOOL StorePrinterData(HANDLE printer, const PrinterData* record, DWORD size)
{
    if (!record)
        return FALSE;
    DWORD freeMem = 0;
    BOOL ok = SetPrinterDataW(printer, value_name(u"FreeMem"), REG_DWORD, reinterpret_cast<LPBYTE>(&freeMem),
                              sizeof freeMem) == ERROR_SUCCESS;
    DWORD halftone = (record->Flags & PRINTER_DATA_HALFTONE) ? 1 : 0;
    // The call stands left of the && so that it runs even when ok is already FALSE.
    ok = SetPrinterDataW(printer, value_name(u"PrinterHT"), REG_BINARY, reinterpret_cast<LPBYTE>(&halftone),
                         sizeof halftone) == ERROR_SUCCESS &&
         ok;
    return WritePrinterDataBlob(printer, record, size, PRINTER_DATA_RECORD) && ok;
}

BYTE* QueryPrinterInfo(HANDLE printer, DWORD level)
{
    DWORD needed = 0;
    // The call without a buffer is expected to fail and report the size. Any other outcome,
    // success included, means there is nothing to fetch.
    if (GetPrinterW(printer, level, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed)
        return nullptr;
    BYTE* block = heap_block(needed);
    // The strings of the structure lie in the same block, so one HeapFree releases everything. The
    // information can grow between the two calls, in which case this one fails and the result is
    // NULL.
    if (block && !GetPrinterW(printer, level, block, needed, &needed)) {
        HeapFree(GetProcessHeap(), 0, block);
        block = nullptr;
    }
    return block;
}

BYTE* QueryDriverInfo(HANDLE printer, DWORD level)
{
    DWORD needed = 0;
    // The null environment asks for the driver of the current platform. The size is found as in
    // QueryPrinterInfo.
    if (GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed)
        return nullptr;
    BYTE* block = heap_block(needed);
    if (block && !GetPrinterDriverW(printer, nullptr, level, block, needed, &needed)) {
        HeapFree(GetProcessHeap(), 0, block);
        block = nullptr;
    }
    return block;
}

LONG ReadPrinterDataNumber(HANDLE printer, LPCWSTR valueName, LONG defaultValue)
{
    // The array has 65 characters (130 bytes) but only 128 bytes are read, so the last one stays 0
    // and the text ends even if the stored value has no terminator. A value longer than 128 bytes
    // fails and gives the default.
    WCHAR text[64 + 1] = {};
    DWORD type = 0, needed = 0;
    if (!valueName ||
        GetPrinterDataW(printer, const_cast<LPWSTR>(valueName), &type, reinterpret_cast<LPBYTE>(text), 128, &needed) !=
            ERROR_SUCCESS)
        return defaultValue;
    // Blanks, a sign and decimal digits; a text without digits is no number
    // and keeps the default rather than reading as 0.
    const WCHAR* p = text;
    while (*p == u' ' || *p == u'\t')
        ++p;
    bool negative = *p == u'-';
    if (*p == u'-' || *p == u'+')
        ++p;
    if (*p < u'0' || *p > u'9')
        return defaultValue;
    long long value = 0;
    // The limit is applied at each digit, so the 64-bit product cannot overflow: "99999999999"
    // gives 2147483647, with a minus sign -2147483647. Reading stops at the first other character,
    // so "12ab" gives 12.
    for (; *p >= u'0' && *p <= u'9'; ++p)
        value = std::min<long long>(value * 10 + (*p - u'0'), 0x7FFFFFFF);
    return static_cast<LONG>(negative ? -value : value);
}

void ReadDriverPrinterData(HANDLE printer, DriverDevmode* devmode)
{
    if (!devmode)
        return;
    // Each value falls back to its own default, so one missing value does not affect the other
    // two.
    devmode->Private.Bidi = static_cast<DWORD>(ReadPrinterDataNumber(printer, u"BIDI", DEFAULT_BIDI));
    devmode->Private.Model = static_cast<SHORT>(ReadPrinterDataNumber(printer, u"MODEL", DEFAULT_MODEL));
    devmode->Private.DriverHalftone = static_cast<DWORD>(ReadPrinterDataNumber(printer, u"HALFTONE", DEFAULT_HALFTONE));
}

WORD ReadOverheadFactor(HANDLE printer)
{
    // Widened before the multiplication so that a large value cannot overflow. A stored 100 gives
    // 256 and the default of 1 gives 2; negative values end as 0, and 25600 or more as 0xFFFF.
    long long factor = static_cast<long long>(ReadPrinterDataNumber(printer, u"OVERHEAD", DEFAULT_OVERHEAD)) * 256 / 100;
    return static_cast<WORD>(std::clamp<long long>(factor, 0, 0xFFFF));
}

BOOL ReadDevHTInfo(HANDLE printer, DevHtInfo* info)
{
    if (!info)
        return FALSE;
    // Read into a local first, so the caller's structure is untouched when the result is FALSE.
    DevHtInfo read{};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, value_name(u"CurDevHTInfo"), &type, reinterpret_cast<LPBYTE>(&read), sizeof read,
                        &needed) != ERROR_SUCCESS ||
        needed != sizeof read)
        return FALSE;
    if (read.HTPatternSize > MAX_HT_PATTERN_SIZE)
        read.HTPatternSize = FALLBACK_HT_PATTERN_SIZE;
    *info = read;
    return TRUE;
}

void GetBuiltinDevHTInfo(DWORD resolution, DevHtInfo* info)
{
    if (!info)
        return;
    std::memset(info, 0, sizeof *info);
    info->HTPatternSize = GetHalftonePatternSize(resolution, resolution);
    COLORINFO& c = info->ColorInfo;
    // COLORINFO numbers carry four implied decimals: 6380 is 0.6380 and the gamma of 12500 is
    // 1.25.
    c.Red = {6380, 3350, 0};
    c.Green = {2345, 6075, 0};
    c.Blue = {1410, 932, 0};
    c.Cyan = {2000, 2450, 0};
    c.Magenta = {5210, 2100, 0};
    c.Yellow = {4750, 5100, 0};
    c.AlignmentWhite = {3127, 3290, 0};
    c.RedGamma = c.GreenGamma = c.BlueGamma = 12500;
    c.MagentaInCyanDye = 585;
    c.YellowInCyanDye = 120;
    c.MagentaInYellowDye = 10000;
}

INT AnsiToWide(WCHAR* out, LPCSTR text, INT chars)
{
    if (!out || !text)
        return 0;
    int length = lstrlenA(text);
    if (chars <= 0)
        chars = length + 1;
    // The conversion call rejects a length of 0, so an empty text skips it and yields only the
    // terminator.
    int needed = length ? MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0) : 0;
    std::vector<WCHAR> wide(static_cast<size_t>(needed) + 1);
    if (needed)
        MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), needed);
    // The whole text was converted first because a direct conversion into a short buffer would
    // fail instead of cutting. With chars = 4, "Letter" becomes "Let" and the result is 3.
    int copied = std::min(needed, chars - 1);
    std::memcpy(out, wide.data(), static_cast<size_t>(copied) * sizeof(WCHAR));
    out[copied] = 0;
    return copied;
}

INT WideToAnsi(CHAR* out, LPCWSTR text, INT bytes)
{
    if (!out || !text)
        return 0;
    int length = lstrlenW(text);
    if (bytes <= 0)
        bytes = length + 1;
    // This counts bytes, which in a double-byte code page can exceed the number of characters.
    int needed = length ? WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    std::vector<CHAR> narrow(static_cast<size_t>(needed) + 1);
    if (needed)
        WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), needed, nullptr, nullptr);
    int copied = std::min(needed, bytes - 1);
    std::memcpy(out, narrow.data(), static_cast<size_t>(copied));
    out[copied] = 0;
    return copied;
}
