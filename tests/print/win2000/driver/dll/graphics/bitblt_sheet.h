// A sheet for the bitmap tests: a document over the installed render engine
// stand-in with a chosen row count, turn and page slot, one-bit source
// bitmaps made from a pixel rule, the sheet decoded back into pixels, and a
// reader of the commands a band list holds.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "band_output_fixture.h"
#include "bitmaps_into_bands.h"
#include "gdi/engine/ddi_objects.h"

namespace blittest {

using bandtest::Bytes;

constexpr LONG kSheetWidth = bandtest::kTurnWidth + 1;  // 100 dots

struct SheetSetup {
    SHORT rows = bandtest::kTurnLength;  // E
    bool turned = false;
    WORD slotFlags = 0;
    SHORT slotX = 0, slotY = 0;
};

// A one-bit bitmap with rows `stride` bytes apart; `ink(x, y)` pixels are
// black (bit 0 for blits, bit 1 for glyphs).
struct Bitmap {
    LONG width = 0, height = 0, stride = 0;
    Bytes bits;
    std::function<bool(LONG, LONG)> ink;

    Bitmap(LONG w, LONG h, std::function<bool(LONG, LONG)> rule, bool blit = true) : width(w), height(h), ink(rule)
    {
        stride = ((w + 31) / 32) * 4;
        bits.assign(static_cast<size_t>(stride) * h, blit ? 0xFF : 0x00);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                if (ink(x, y)) bits[y * stride + x / 8] ^= static_cast<BYTE>(0x80 >> (x % 8));
    }
    BitmapView View() const { return {width, height, bits.data(), stride}; }
};

// A clip object of the engine's own kind with the given rectangles; any
// complexity may be claimed.
class ClipObjectFake {
public:
    ClipObjectFake(BYTE complexity, const std::vector<RECTL>& rects)
    {
        std::vector<vnx2::raster::Rect> area;
        for (const RECTL& r : rects) area.push_back({r.left, r.top, r.right, r.bottom});
        clip_.set_complex(vnx2::raster::Region::from_rects(area), 7);
        clip_.co.iDComplexity = complexity;
        if (!rects.empty()) {
            const vnx2::raster::Rect& b = clip_.region.bounds();
            clip_.co.rclBounds = {b.left, b.top, b.right, b.bottom};
        }
    }
    CLIPOBJ* get() { return &clip_.co; }

private:
    vnx2::gdi::engine::ClipObject clip_;
};

class Sheet {
public:
    explicit Sheet(const SheetSetup& setup = {}) : setup_(setup)
    {
        DeviceState* d = doc.device;
        d->TurnLength = setup.rows;
        d->Turned = setup.turned;
        // The page: as wide as the sheet, or across it when turned.
        d->DocumentPaper.PrintableWidth = static_cast<WORD>(setup.turned ? setup.rows : kSheetWidth);
        d->DocumentPaper.PrintableLength = static_cast<WORD>(setup.turned ? kSheetWidth : setup.rows);
        EXPECT_NE(d->Output->RenderModule, nullptr) << "the stand-in is installed";
        EXPECT_TRUE(CreateSheetBandList(d));
        if (d->SheetBands) {
            d->SheetBands->SlotFlags = setup.slotFlags;
            d->SheetBands->SlotX = setup.slotX;
            d->SheetBands->SlotY = setup.slotY;
        }
    }

    DeviceState* device() const { return doc.device; }
    SheetBandList* bands() const { return doc.device->SheetBands; }

    // The rendered sheet, pixel (x, y) black; empty when it does not decode.
    std::vector<std::vector<bool>> Render()
    {
        EXPECT_TRUE(RenderSheet(bands()));
        FlushOutput(&doc.device->Output->Job);
        Bytes rows = bandtest::DecodeRows(doc.capture.bytes, bandtest::kBytesPerRow,
                                          setup_.rows + SHEET_TRAILING_WHITE_ROWS);
        std::vector<std::vector<bool>> out;
        if (rows.empty()) return out;
        out.assign(setup_.rows, std::vector<bool>(kSheetWidth));
        for (LONG y = 0; y < setup_.rows; ++y)
            for (LONG x = 0; x < kSheetWidth; ++x) out[y][x] = bandtest::Pixel(rows, bandtest::kBytesPerRow, x, y);
        return out;
    }

    bandtest::Document doc{bandtest::Engine::Installed};

private:
    SheetSetup setup_;
};

// Pixels that differ from `expected(x, y)`, with the first few named.
inline int CountWrong(const std::vector<std::vector<bool>>& sheet, const std::function<bool(LONG, LONG)>& expected,
                      const char* name)
{
    if (sheet.empty()) {
        ADD_FAILURE() << name << ": the sheet does not decode";
        return -1;
    }
    int wrong = 0;
    for (LONG y = 0; y < static_cast<LONG>(sheet.size()); ++y)
        for (LONG x = 0; x < kSheetWidth; ++x)
            if (sheet[y][x] != expected(x, y) && ++wrong <= 4)
                ADD_FAILURE() << name << ": sheet pixel (" << x << ", " << y << ") should be "
                              << (expected(x, y) ? "black" : "white");
    return wrong;
}

// One command of a band list: its opcode, the bytes after it in the opcode
// stream and its operands.
struct Command {
    BYTE opcode;
    Bytes bytes;
    std::vector<WORD> operands;
};

// The commands of a list, read with the operand counts of each opcode.
inline std::vector<Command> Commands(const BandDisplayList* list)
{
    std::vector<Command> out;
    if (!list) return out;
    const BYTE* op = list->Opcodes.Buffer;
    size_t n = list->Opcodes.Used, i = 0, k = 0;
    auto operand = [&]() -> WORD {
        const BYTE* p = list->Operands.Buffer + 2 * k++;
        return static_cast<WORD>(p[0] << 8 | p[1]);
    };
    struct Shape {
        int bytes, operands;
    };
    const std::map<BYTE, Shape> shapes = {
        {0x00, {0, 1}}, {0x01, {1, 0}}, {0x02, {0, 1}}, {0x03, {1, 0}}, {0x04, {0, 1}}, {0x05, {1, 0}},
        {0x11, {0, 1}}, {0x12, {1, 0}}, {0x13, {0, 0}}, {0x14, {0, 0}}, {0x15, {1, 0}}, {0x16, {1, 0}},
        {0x19, {1, 1}}, {0x20, {0, 2}}, {0x22, {2, 0}}, {0x24, {2, 6}}, {0x30, {0, 0}}, {0x31, {2, 0}},
        {0x40, {2, 0}}, {0x41, {0, 2}}, {0x50, {2, 2}}, {0x51, {0, 0}}, {0x52, {1, 1}},
    };
    while (i < n) {
        Command c{op[i++], {}, {}};
        auto shape = shapes.find(c.opcode);
        if (shape == shapes.end()) {
            ADD_FAILURE() << "unknown opcode " << int(c.opcode);
            break;
        }
        for (int b = 0; b < shape->second.bytes && i < n; ++b) c.bytes.push_back(op[i++]);
        for (int o = 0; o < shape->second.operands; ++o) c.operands.push_back(operand());
        if (c.opcode == 0x52) {
            size_t bits = (c.bytes[0] + c.operands[0] + 7) / 8;
            c.bytes.insert(c.bytes.end(), op + i, op + i + bits);
            i += bits;
        }
        out.push_back(c);
    }
    return out;
}

inline int CountOpcode(const BandDisplayList* list, BYTE opcode)
{
    int n = 0;
    for (const Command& c : Commands(list)) n += c.opcode == opcode;
    return n;
}

// The ROP bytes a list sets, in order.
inline Bytes RopsSet(const BandDisplayList* list)
{
    Bytes rops;
    for (const Command& c : Commands(list))
        if (c.opcode == 0x15 || c.opcode == 0x19) rops.push_back(c.bytes[0]);
    return rops;
}

}  // namespace blittest
