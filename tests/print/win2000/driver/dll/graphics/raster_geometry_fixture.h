// A sheet for the drawing-code tests: a device state with its page object
// table and an open sheet band list, whose band lists are drawn by the
// render engine stand-in's interpreter into one sheet raster.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "band_lists.h"
#include "band_renderer.h"
#include "device_state.h"
#include "page_objects.h"

namespace geomtest {

struct SheetShape {
    LONG width = 64;       // sheet dots (TurnWidth + 1)
    LONG rows = 64;        // sheet rows (TurnLength, E)
    WORD bandHeight = 16;
    LONG pageWidth = 64;   // the drawing surface (page clip)
    LONG pageHeight = 64;
    bool turned = false;
    SHORT slotX = 0;       // page offset on the sheet, when nonzero
    SHORT slotY = 0;
};

// A raster of `width` x `rows`, one byte a pixel (1 = black).
struct Raster {
    LONG width = 0, rows = 0;
    std::vector<BYTE> pixels;
    bool at(LONG x, LONG y) const
    {
        return x >= 0 && y >= 0 && x < width && y < rows && pixels[static_cast<size_t>(y) * width + x];
    }
    LONG ink() const
    {
        LONG n = 0;
        for (BYTE p : pixels) n += p;
        return n;
    }
    bool operator==(const Raster&) const = default;
    std::string picture() const
    {
        std::string s;
        for (LONG y = 0; y < rows; ++y) {
            for (LONG x = 0; x < width; ++x) s += at(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
};

class Sheet {
public:
    explicit Sheet(const SheetShape& shape = {}) : shape_(shape)
    {
        device = NewDeviceState(nullptr, nullptr);
        device->Resolution = 600;
        device->StyleStep = 1;
        device->BandHeight = shape.bandHeight;
        device->TurnWidth = static_cast<SHORT>(shape.width - 1);
        device->TurnLength = static_cast<SHORT>(shape.rows);
        device->DocumentPaper.PrintableWidth = static_cast<SHORT>(shape.pageWidth);
        device->DocumentPaper.PrintableLength = static_cast<SHORT>(shape.pageHeight);
        device->Turned = shape.turned ? 1 : 0;
        device->PageCount = 1;
        EXPECT_TRUE(CreatePageObjectTable(device));
        EXPECT_TRUE(CreateSheetBandList(device));
        if (device->SheetBands && (shape.slotX || shape.slotY)) {
            device->SheetBands->SlotFlags = (shape.slotX ? SLOT_ADD_X : 0) | (shape.slotY ? SLOT_ADD_Y : 0);
            device->SheetBands->SlotX = shape.slotX;
            device->SheetBands->SlotY = shape.slotY;
        }
    }
    ~Sheet()
    {
        FreeSheetBandList(device);
        DestroyPageObjectTable(device);
        DestroyDeviceState(device);
    }
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    BandDisplayList* list(WORD band) const
    {
        return device->SheetBands && band < device->SheetBands->BandCount ? device->SheetBands->Bands[band] : nullptr;
    }
    WORD bands() const { return device->SheetBands ? device->SheetBands->BandCount : 0; }

    // How often `opcode` stands in the band's opcode stream, read command by command.
    int count(WORD band, BYTE opcode) const
    {
        BandDisplayList* l = list(band);
        if (!l) return 0;
        int n = 0;
        const BYTE* op = l->Opcodes.Buffer;
        for (size_t i = 0; i < l->Opcodes.Used;) {
            BYTE code = op[i];
            n += code == opcode;
            i += 1 + OperandBytes(code, op + i + 1);
        }
        return n;
    }

    // Every band list drawn by the stand-in's interpreter (ends the lists:
    // draw nothing afterwards).
    Raster render() const
    {
        Raster out{shape_.width, shape_.rows, std::vector<BYTE>(static_cast<size_t>(shape_.width) * shape_.rows)};
        for (WORD band = 0; band < bands(); ++band) {
            BandDisplayList* l = list(band);
            if (!l) continue;
            LONG first = band * shape_.bandHeight;
            LONG height = std::min<LONG>(shape_.bandHeight, shape_.rows - first);
            RenderWriteBlock scratch{};
            DWORD bytes = 0;
            BYTE* record = BuildRenderObjectRecord(&l->Common, &scratch, &bytes);
            EXPECT_NE(record, nullptr);
            if (!record) continue;
            RenderWriteEntry entries[8];
            UINT pieces = RecordToWriteBlock(record, bytes, entries, 8, nullptr, nullptr);
            vnx2::render::BandRenderer renderer;
            EXPECT_EQ(renderer.write(entries, pieces), 0u);
            std::vector<BYTE> bits(BandRowBytes(shape_.width) * height);
            BandBitmap bm{};
            bm.Bitmap = {0, shape_.width, height, static_cast<LONG>(BandRowBytes(shape_.width)), 1, 1, bits.data()};
            RenderOutputArea area = renderer.execute(&bm);
            EXPECT_EQ(area.Result, RENDER_DRAWN) << "band " << band;
            GlobalFree(record);
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < shape_.width; ++x)
                    out.pixels[static_cast<size_t>(first + y) * shape_.width + x] =
                        (bits[y * bm.Bitmap.bmWidthBytes + x / 8] >> (7 - x % 8)) & 1;
        }
        return out;
    }

    DeviceState* device = nullptr;

private:
    // Bytes that follow an opcode in the opcode stream.
    static size_t OperandBytes(BYTE code, const BYTE* next)
    {
        switch (code) {
        case OP_ADD_Y: case OP_ADD_X: case OP_ADD_X2: case OP_SELECT_ID8: case OP_SET_ROP:
        case OP_SET_FILL_MODE: case OP_SET_ROP_PATTERN: return 1;
        case OP_LINE_BY: case OP_SLICE: case OP_SPAN_BY: case OP_RECT8: case OP_INLINE_BITMAP: return 2;
        case OP_BIT_COLUMN: return 1;  // the bit bytes are not walked: tests here draw none
        default: (void)next; return 0;
        }
    }
    SheetShape shape_;
};

}  // namespace geomtest
