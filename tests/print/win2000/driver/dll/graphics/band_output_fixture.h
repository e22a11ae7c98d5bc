// A document for the band-list and render-binding tests: a device state
// with a small sheet, its page object table and output context, the job
// stream captured through the WritePrinter seam, and the decoding of the
// captured band data back into the sheet's rows.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "band_code.h"
#include "band_lists.h"
#include "device_state.h"
#include "page_objects.h"
#include "render_binding.h"
#include "halftone_format.h"
#include "test_machine.h"

namespace bandtest {

using Bytes = std::vector<BYTE>;

// What the job output wrote; a write from `failFrom` on fails.
struct JobCapture {
    Bytes bytes;
    int writes = 0;
    int failFrom = -1;
    int attemptsAfterFailure = 0;
};

inline BOOL WINAPI CaptureWritePrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written)
{
    auto* capture = static_cast<JobCapture*>(printer);
    if (capture->failFrom >= 0 && capture->writes >= capture->failFrom) {
        if (capture->writes > capture->failFrom) ++capture->attemptsAfterFailure;
        ++capture->writes;
        if (written) *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    ++capture->writes;
    auto* p = static_cast<const BYTE*>(buffer);
    capture->bytes.insert(capture->bytes.end(), p, p + size);
    if (written) *written = size;
    return TRUE;
}

// The band code of every band data record, in order; false when the
// stream holds anything else.
inline bool BandCode(const Bytes& stream, Bytes* code)
{
    size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        WORD kind = static_cast<WORD>(stream[pos] | (stream[pos + 1] << 8));
        WORD length = static_cast<WORD>(stream[pos + 2] | (stream[pos + 3] << 8));
        if (kind != JOBREC_BAND_DATA || length < 4 || pos + length > stream.size()) return false;
        code->insert(code->end(), stream.begin() + pos + 4, stream.begin() + pos + length);
        pos += length;
    }
    return pos == stream.size();
}

// The sheet's rows decoded from the captured stream; empty on bad data.
inline Bytes DecodeRows(const Bytes& stream, DWORD bytesPerRow, DWORD rows)
{
    Bytes code;
    if (!BandCode(stream, &code)) return {};
    Bytes row(bytesPerRow), out(static_cast<size_t>(bytesPerRow) * rows);
    const char* error = nullptr;
    if (!DecodeSheet(code.data(), code.size(), bytesPerRow, 0, 0, bytesPerRow, rows, row.data(), out.data(), &error))
        return {};
    return out;
}

// A fake render engine that records every call and fills each raster with
// bytes that depend on the execute count, row and column.
struct EngineCall {
    char kind;  // 'o'pen, 'w'rite, 'x'ecute, 'c'lose
    DWORD handle;
    WORD type;     // of a written block
    WORD id;       // low half of a written block's identifier
    Bytes header;  // entry 0 of a written block
    Bytes pieces;  // the further entries, one after the other
};

struct FakeEngine {
    std::vector<EngineCall> calls;
    DWORD nextHandle = 7;
    UINT listAnswer = 0;  // uiHREWrite's answer for band lists
    int executes = 0;

    int Count(char kind, WORD type = 0xFFFF) const
    {
        int n = 0;
        for (const EngineCall& c : calls) n += c.kind == kind && (type == 0xFFFF || c.type == type);
        return n;
    }
};
inline FakeEngine* g_engine = nullptr;

inline BYTE FakeRasterByte(int execute, DWORD row, DWORD column)
{
    return static_cast<BYTE>(execute * 0x31 + row * 3 + column);
}

inline DWORD WINAPI FakeOpen(DWORD)
{
    g_engine->calls.push_back({'o', g_engine->nextHandle, 0, 0, {}, {}});
    return g_engine->nextHandle++;
}
inline UINT WINAPI FakeWrite(DWORD handle, RenderWriteEntry* block, UINT entries)
{
    EngineCall call{'w', handle, 0, 0, {}, {}};
    if (entries) {
        call.header.assign(block[0].Data, block[0].Data + block[0].Length);
        if (block[0].Length >= 6) {
            call.type = GetBigEndian16(block[0].Data + 4);
            call.id = GetBigEndian16(block[0].Data + 2);
        }
        for (UINT i = 1; i < entries; ++i) call.pieces.insert(call.pieces.end(), block[i].Data, block[i].Data + block[i].Length);
    }
    g_engine->calls.push_back(call);
    return call.type == DISPLAY_OBJECT_BAND_LIST ? g_engine->listAnswer : 0;
}
inline UINT WINAPI FakeExecute(DWORD handle, BandBitmap* bitmap, BYTE*)
{
    ++g_engine->executes;
    auto* bits = static_cast<BYTE*>(bitmap->Bitmap.bmBits);
    for (LONG row = 0; row < bitmap->Bitmap.bmHeight; ++row)
        for (LONG column = 0; column < bitmap->Bitmap.bmWidthBytes; ++column)
            bits[row * bitmap->Bitmap.bmWidthBytes + column] = FakeRasterByte(g_engine->executes, row, column);
    g_engine->calls.push_back({'x', handle, 0, 0, {}, {}});
    return 0;
}
inline UINT WINAPI FakeClose(DWORD handle)
{
    g_engine->calls.push_back({'c', handle, 0, 0, {}, {}});
    return 0;
}

// The geometry of the test sheets: 100 dots (16 bytes a row) by 250 rows,
// three bands of 104, 104 and 42 rows at 600 dpi.
constexpr SHORT kTurnWidth = 99;
constexpr SHORT kTurnLength = 250;
constexpr DWORD kBytesPerRow = 16;
constexpr DWORD kSheetRows = kTurnLength + SHEET_TRAILING_WHITE_ROWS;

// Which render engine the document prints with: the recorder in place of
// whatever loaded, the stand-in installed in the driver directory, or none.
enum class Engine { Fake, Installed, Missing };

inline std::u16string RenderEnginePath()
{
    WCHAR path[MAX_PATH];
    if (!GetRenderEnginePath(path, MAX_PATH)) return {};
    return path;
}

class Document {
public:
    explicit Document(Engine kind, WORD resolution = 600)
    {
        if (kind == Engine::Installed) machine.install_binary("VNX2RDN.DLL", RenderEnginePath());
        bool withFakeEngine = kind == Engine::Fake;
        device = NewDeviceState(nullptr, nullptr);
        device->Resolution = resolution;
        device->BandHeight = resolution == 600 ? BAND_HEIGHT_600 : BAND_HEIGHT_300;
        device->TurnWidth = kTurnWidth;
        device->TurnLength = kTurnLength;
        device->PageCount = 1;
        device->HalftoneRecordCount = resolution == 600 ? 264 : 72;
        device->HalftoneData = static_cast<BYTE*>(
            AllocDeviceMemory(device->Heap, device->HalftoneRecordCount * HALFTONE_RECORD_BYTES, device));
        for (WORD r = 0; r < device->HalftoneRecordCount; ++r)
            std::memset(device->HalftoneData + r * HALFTONE_RECORD_BYTES + 6, r, 128);
        device->Output = CreateOutputContext(&capture, CaptureWritePrinter);
        if (withFakeEngine && device->Output) {
            g_engine = &engine;
            OutputContext* o = device->Output;
            o->pfnOpen = FakeOpen;
            o->pfnWrite = FakeWrite;
            o->pfnExecute = FakeExecute;
            o->pfnClose = FakeClose;
            o->RenderHandle = FakeOpen(RENDER_OPEN_MODE);
        }
        CreatePageObjectTable(device);
    }
    ~Document()
    {
        FreeSheetBandList(device);
        DestroyPageObjectTable(device);
        DestroyOutputContext(device);
        DestroyDeviceState(device);
        if (g_engine == &engine) g_engine = nullptr;
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    PageObjectTable* table() const { return device->PageObjects; }
    SheetBandList* sheet() const { return device->SheetBands; }

    // A black rectangle in sheet coordinates, in the band that holds y1.
    void Rect(LONG y1, LONG x1, LONG y2, LONG x2, WORD pattern = PATTERN_ID_BLACK)
    {
        BandDisplayList* list = BandListForBand(sheet(), static_cast<WORD>(y1 / device->BandHeight));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(SetRopAndPattern(list, 0xF0, pattern));
        ASSERT_TRUE(EmitRect(list, y1, x1, y2, x2));
    }

    // The captured sheet decoded; empty when the code is bad or short.
    Bytes Rows()
    {
        FlushOutput(&device->Output->Job);
        return DecodeRows(capture.bytes, kBytesPerRow, kSheetRows);
    }

    vnx2::test::TestMachine machine;
    JobCapture capture;
    FakeEngine engine;
    DeviceState* device = nullptr;
};

inline bool Pixel(const Bytes& rows, DWORD bytesPerRow, DWORD x, DWORD y)
{
    return (rows[y * bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace bandtest
