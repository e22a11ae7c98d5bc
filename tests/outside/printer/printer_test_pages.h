// Pages for the virtual printer's tests and the engine's: a raster, its page
// records (setup, start, band data as the driver or the engine codes it,
// end) and the sheet the printer must print from them.
#pragma once

#include <windows.h>

#include <cstring>
#include <random>
#include <vector>

#include "band_code.h"
#include "job_stream.h"
#include "printer_protocol.h"

namespace printer_test {

using Bytes = std::vector<BYTE>;

struct TestPage {
    PageSetupRecord Setup{};
    Bytes Raster;                // Lines rows of BytesPerLine bytes
    std::vector<Bytes> Records;  // setup, start, band data..., end
};

inline Bytes Record(WORD code, const BYTE* payload, size_t length)
{
    Bytes r(4 + length);
    WORD total = static_cast<WORD>(4 + length);
    std::memcpy(r.data(), &code, 2);
    std::memcpy(r.data() + 2, &total, 2);
    if (length) std::memcpy(r.data() + 4, payload, length);
    return r;
}

// A portrait sheet of 192 x 240 dots whose raster fills it from its corner, so the
// printed sheet's bits are the raster's. `engineBlocks` codes the band data
// as the engine re-codes pages (blocks without "@", the last ending "B").
inline TestPage MakeTestPage(unsigned seed, bool engineBlocks = false, BYTE paperCode = 2, BYTE pageWait = 0)
{
    TestPage page;
    PageSetupValues v{};
    v.Width = 192;
    v.Length = 240;
    v.PrintableWidth = 167;
    v.PrintableLength = 237;
    v.Resolution = 300;
    BuildPageSetupRecord(&page.Setup, &v);
    page.Setup.EnginePaperCode = paperCode;
    page.Setup.PageWait = pageWait;
    const DWORD bpl = page.Setup.BytesPerLine, lines = page.Setup.Lines;
    std::mt19937 rng(seed);
    page.Raster.assign(static_cast<size_t>(bpl) * lines, 0);
    for (DWORD y = 0; y < lines; ++y) {
        BYTE* row = &page.Raster[static_cast<size_t>(y) * bpl];
        switch (rng() % 4) {
        case 0:
            break;
        case 1:
            if (y) std::memcpy(row, row - bpl, bpl);
            row[rng() % bpl] ^= 0x81;
            break;
        case 2:
            for (DWORD x = 0; x < bpl; ++x) row[x] = static_cast<BYTE>(rng());
            break;
        default:
            std::memset(row + rng() % bpl, rng() % 2 ? 0x43 : 0xFF, 1 + rng() % 3);
            break;
        }
    }
    page.Records.push_back(Record(PAGEREC_SETUP, reinterpret_cast<const BYTE*>(&page.Setup) + 4,
                                  sizeof(PageSetupRecord) - 4));
    page.Records.push_back(Record(PAGEREC_START, nullptr, 0));
    struct Sink {
        std::vector<Bytes>* records;
    } sink{&page.Records};
    auto take = [](void* context, const uint8_t* bytes, uint32_t length) {
        static_cast<Sink*>(context)->records->push_back(Record(PAGEREC_BAND_DATA, bytes, length));
        return true;
    };
    if (engineBlocks) {
        std::vector<uint8_t> buffer(ENGINE_BLOCK_BUFFER_SIZE);
        EncodeEngineBlocks(page.Raster.data(), bpl, lines, true, buffer.data(), take, &sink);
    } else {
        std::vector<uint8_t> buffer(BAND_COMPRESS_BUFFER_SIZE);
        EncodeBand(page.Raster.data(), bpl, lines, buffer.data(), static_cast<uint32_t>(buffer.size()), take, &sink);
        const BYTE mark[2] = {BANDCODE_NOP, BANDCODE_END};
        page.Records.push_back(Record(PAGEREC_BAND_DATA, mark, 2));
    }
    page.Records.push_back(Record(PAGEREC_END, nullptr, 0));
    return page;
}

// The printed sheet's rows (DIB rows of 192 dots are 24 bytes, as the
// raster's) against the raster.
template <typename Surface>
bool SheetEqualsRaster(const Surface& s, const TestPage& page)
{
    const DWORD bpl = page.Setup.BytesPerLine;
    if (s.width != 192 || s.height != 240) return false;
    for (int y = 0; y < s.height; ++y)
        if (std::memcmp(s.row(y), &page.Raster[static_cast<size_t>(y) * bpl], bpl) != 0) return false;
    return true;
}

// A page buffer as the language monitor hands it to the engine: page
// information (A4, `copies` times), the page's records, the trailer.
inline Bytes PageBuffer(const TestPage& page, DWORD copies)
{
    PageInfoRecord info;
    PageInfoValues v{9, u"A4", 1};
    BuildPageInfoRecord(&info, &v);
    info.RepeatCount = copies;
    const BYTE* ib = reinterpret_cast<const BYTE*>(&info);
    Bytes buffer(ib, ib + sizeof(info));
    for (const Bytes& r : page.Records) buffer.insert(buffer.end(), r.begin(), r.end());
    PageTrailerRecord trailer;
    BuildPageTrailerRecord(&trailer, FALSE);
    const BYTE* tb = reinterpret_cast<const BYTE*>(&trailer);
    buffer.insert(buffer.end(), tb, tb + sizeof(trailer));
    return buffer;
}

}  // namespace printer_test
