// Objects of one handle and the band display-list interpreter.
#include "band_renderer.h"

#include <algorithm>
#include <cstring>

#include "gdi/raster/paint.h"
#include "line_slices.h"

namespace vnx2::render {
namespace {

// Turns blocks of render data into pixels of a 1-bit band, where a set bit is black.
// BandRenderer::write checks and copies each block, keeping drawing objects by id and one pending
// band list; execute then runs that list over the caller's bitmap through an Interpreter and
// forgets both, so the objects a list names must be written before execute. The Interpreter
// decodes opcodes into lines, fills and bit copies, which share one cached table of byte
// operations built from the current ROP and pattern. Positions in a list are sheet positions,
// turned into band rows just before drawing.
constexpr uint32_t kSlicePixelLimit = 131072;

// The ROP3 on band bits (1 = black) that acts as `rop` does on colours (1 = white).
uint8_t BandRop(uint8_t rop)
{
    // Inverting all three inputs turns truth table index i into 7 - i, hence the mirrored bits;
    // inverting the result gives the final complement. For example 0x88 (d & s on colours) mirrors
    // to 0x11 and becomes 0xEE, d | s on ink bits, while 0xCC (copy the source) stays 0xCC.
    uint8_t reversed = 0;
    for (int i = 0; i < 8; ++i)
        if (rop & (1u << i)) reversed = static_cast<uint8_t>(reversed | (0x80u >> i));
    return static_cast<uint8_t>(~reversed);
}

// A band ROP on whole bytes: d = (d & A) ^ B, where A and B are bitwise
// functions of the pattern and source bits. Per pattern byte, A0/B0 hold
// them where the source is 0 and A1/B1 where it is 1.
struct ByteRop {
    uint8_t a0, a1, b0, b1;
};

ByteRop ByteRopOf(uint8_t rop, uint8_t p)
{
    // Truth table index p * 4 + s * 2 + d, as raster::apply_rop3 reads it.
    auto bits = [&](int s, int d) {
        // Evaluates the ROP for eight pixels at once with s and d held constant; only the pattern
        // bit differs from pixel to pixel.
        uint8_t out = 0;
        for (int i = 0; i < 8; ++i) {
            int pb = (p >> i) & 1;
            if ((rop >> (pb * 4 + s * 2 + d)) & 1) out = static_cast<uint8_t>(out | (1u << i));
        }
        return out;
    };
    // d' = d ? v1 : v0 = (d & (v0 ^ v1)) ^ v0
    uint8_t s0d0 = bits(0, 0), s0d1 = bits(0, 1), s1d0 = bits(1, 0), s1d1 = bits(1, 1);
    // For 0xEE (d | s) the four results are 0, FF, FF, FF, which gives a0 = FF, b0 = 0 (source 0
    // keeps d) and a1 = 0, b1 = FF (source 1 sets it), whatever the pattern byte is.
    return {static_cast<uint8_t>(s0d0 ^ s0d1), static_cast<uint8_t>(s1d0 ^ s1d1), s0d0, s1d0};
}

// What a (pattern, ROP) pair does to every byte of a band row, by the
// row's pattern row (sheet row mod 32) and the byte's phase in it (byte
// mod 4: patterns are 32 pixels wide and repeat from x = 0).
struct PaintTables {
    ByteRop op[32][4];
    bool ink_only = false;  // every op is d | s (black text and the like)
};

void FillPaintTables(PaintTables& t, uint8_t rop, const uint8_t* pattern, uint8_t solid)
{
    // Starts true and is cleared by the first op that differs from d | s, so blit may take the ink
    // path only when all 128 entries agree. A pattern is read as 32 rows of 4 bytes without gaps.
    t.ink_only = true;
    for (int y = 0; y < 32; ++y)
        for (int k = 0; k < 4; ++k) {
            ByteRop op = ByteRopOf(rop, pattern ? pattern[y * 4 + k] : solid);
            t.op[y][k] = op;
            t.ink_only = t.ink_only && op.a0 == 0xFF && op.a1 == 0 && op.b0 == 0 && op.b1 == 0xFF;
        }
}

inline uint8_t Apply(const ByteRop& op, uint8_t d, uint8_t s)
{
    // Picks A bit by bit: where s is 0 the xor term vanishes and a0 remains, where s is 1 it turns
    // a0 into a1. B is picked the same way.
    uint8_t a = static_cast<uint8_t>(op.a0 ^ ((op.a0 ^ op.a1) & s));
    uint8_t b = static_cast<uint8_t>(op.b0 ^ ((op.b0 ^ op.b1) & s));
    return static_cast<uint8_t>((d & a) ^ b);
}

inline uint8_t Keep(uint8_t old, uint8_t now, uint8_t mask)
{
    // Takes the new bits under the mask and the old ones elsewhere, so that the edge bytes of a
    // run leave neighbouring pixels as they were.
    return static_cast<uint8_t>((now & mask) | (old & ~mask));
}

// Pixels [x0, x1) of a band row (already clipped to it) without a source.
void FillRow(uint8_t* row, int x0, int x1, const ByteRop* ops)
{
    // Needs x0 < x1, which the callers check. The masks cover the run's part of its first and last
    // byte: for [3, 6) first is 0x1F and last is 0xFC, and as both ends share byte 0 their
    // intersection 0x1C holds pixels 3, 4 and 5.
    int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    uint8_t first = static_cast<uint8_t>(0xFF >> (x0 & 7));
    uint8_t last = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
    if (b0 == b1) {
        row[b0] = Keep(row[b0], Apply(ops[b0 & 3], row[b0], 0), static_cast<uint8_t>(first & last));
        return;
    }
    row[b0] = Keep(row[b0], Apply(ops[b0 & 3], row[b0], 0), first);
    int k = b0 + 1;
    // Goes bytewise up to a multiple of 4, so that the words below start at pattern phase 0 and
    // one pair of masks fits every word.
    for (; k < b1 && (k & 3); ++k) row[k] = Apply(ops[k & 3], row[k], 0);
    if (k + 4 <= b1) {
        // Whole pattern periods as 32-bit words.
        uint8_t ab[8];
        for (int i = 0; i < 4; ++i) {
            ab[i] = ops[i].a0;
            ab[4 + i] = ops[i].b0;
        }
        uint32_t a, b;
        // Masks and row data are both copied in memory order, so the machine's byte order doesn't
        // matter, and memcpy allows rows at any alignment.
        std::memcpy(&a, ab, 4);
        std::memcpy(&b, ab + 4, 4);
        // With A zero the result doesn't depend on the old pixels, as in a plain pattern copy, so
        // the row need not be read.
        if (a == 0) {
            for (; k + 4 <= b1; k += 4) std::memcpy(row + k, &b, 4);
        } else {
            for (; k + 4 <= b1; k += 4) {
                uint32_t d;
                std::memcpy(&d, row + k, 4);
                d = (d & a) ^ b;
                std::memcpy(row + k, &d, 4);
            }
        }
    }
    for (; k < b1; ++k) row[k] = Apply(ops[k & 3], row[k], 0);
    row[b1] = Keep(row[b1], Apply(ops[b1 & 3], row[b1], 0), last);
}

// Eight source bits from bit `o` of a row of `n` bytes; bits outside the
// row read as 0.
inline uint8_t SourceByteGuarded(const uint8_t* src, int n, int o)
{
    // A negative offset is normal at the left edge: o = -3 gives q = -1 and r = 5, so the result
    // is src[0] >> 3 with three zero bits in front. The second byte is left unread when r is 0.
    int q = o >> 3, r = o & 7;
    unsigned hi = (q >= 0 && q < n) ? src[q] : 0;
    unsigned lo = (r && q + 1 >= 0 && q + 1 < n) ? src[q + 1] : 0;
    return static_cast<uint8_t>((hi << r) | (r ? lo >> (8 - r) : 0));
}

// BlitRow for ops that are all d | s.
void InkRow(uint8_t* row, int x0, int x1, const uint8_t* src, int n, int shift)
{
    int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    uint8_t first = static_cast<uint8_t>(0xFF >> (x0 & 7));
    uint8_t last = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
    if (b0 == b1) {
        // A zero source bit changes nothing under OR, so masking the source is enough and Keep
        // isn't needed.
        row[b0] = static_cast<uint8_t>(row[b0] | (SourceByteGuarded(src, n, 8 * b0 - shift) & first & last));
        return;
    }
    row[b0] = static_cast<uint8_t>(row[b0] | (SourceByteGuarded(src, n, 8 * b0 - shift) & first));
    int o = 8 * (b0 + 1) - shift;
    int q = o >> 3, r = o & 7;
    // The aligned case is separate because the other loop reads src[q + 1], which may lie past the
    // end of the row when the bits start on a byte boundary.
    if (r == 0) {
        for (int k = b0 + 1; k < b1; ++k, ++q) row[k] = static_cast<uint8_t>(row[k] | src[q]);
    } else {
        for (int k = b0 + 1; k < b1; ++k, ++q)
            row[k] = static_cast<uint8_t>(row[k] | (src[q] << r) | (src[q + 1] >> (8 - r)));
    }
    row[b1] = static_cast<uint8_t>(row[b1] | (SourceByteGuarded(src, n, 8 * b1 - shift) & last));
}

// Pixels [x0, x1) of a band row (clipped to it) with source bit X - shift
// under pixel X; the bits needed lie inside the row of `n` bytes.
void BlitRow(uint8_t* row, int x0, int x1, const uint8_t* src, int n, int shift, const ByteRop* ops)
{
    int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    uint8_t first = static_cast<uint8_t>(0xFF >> (x0 & 7));
    uint8_t last = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
    if (b0 == b1) {
        // An edge byte may cover pixels outside the clipped run, whose source bits can lie before
        // or after the row; the guarded read makes them 0 and the mask then discards them.
        uint8_t s = SourceByteGuarded(src, n, 8 * b0 - shift);
        row[b0] = Keep(row[b0], Apply(ops[b0 & 3], row[b0], s), static_cast<uint8_t>(first & last));
        return;
    }
    row[b0] = Keep(row[b0], Apply(ops[b0 & 3], row[b0], SourceByteGuarded(src, n, 8 * b0 - shift)), first);
    int o = 8 * (b0 + 1) - shift;  // whole bytes in between: every bit they take is in the row
    int q = o >> 3, r = o & 7;
    if (r == 0) {
        for (int k = b0 + 1; k < b1; ++k, ++q) row[k] = Apply(ops[k & 3], row[k], src[q]);
    } else {
        for (int k = b0 + 1; k < b1; ++k, ++q) {
            uint8_t s = static_cast<uint8_t>((src[q] << r) | (src[q + 1] >> (8 - r)));
            row[k] = Apply(ops[k & 3], row[k], s);
        }
    }
    row[b1] = Keep(row[b1], Apply(ops[b1 & 3], row[b1], SourceByteGuarded(src, n, 8 * b1 - shift)), last);
}

raster::OwnedSurface PatternSurface(const uint8_t* bits)
{
    raster::OwnedSurface s(32, 32, 1);
    for (int y = 0; y < 32; ++y) std::memcpy(s.surface().row(y), bits + y * 4, 4);
    return s;
}

// Copies the data, so the caller's buffers need not live until execute.
std::vector<uint8_t> Bytes(const RenderWriteEntry& e) { return {e.Data, e.Data + e.Length}; }

struct Step {
    int x = 0;
    int y = 0;
};

// The run-slice form of a line, as the band lists carry it.
struct Slice {
    int start_x = 0, start_y = 0;
    Step run, extra;
    int error = 0, adjust_down = 0, adjust_up = 0;
    int initial = 0, final_run = 0, full_runs = 0, whole = 0;
};

Slice LineSlice(int x0, int y0, int x1, int y1)
{
    const LineSlices l = ComputeLineSlices(x0, y0, x1, y1);
    Slice s;
    s.start_x = l.StartX;
    s.start_y = l.StartY;
    s.run = {l.Run.x, l.Run.y};
    s.extra = {l.Extra.x, l.Extra.y};
    s.error = l.ErrorTerm;
    s.adjust_down = l.AdjustDown;
    s.adjust_up = l.AdjustUp;
    s.initial = l.InitialRun;
    s.final_run = l.FinalRun;
    s.full_runs = l.FullRuns;
    s.whole = l.WholeStep;
    return s;
}

// Holds the state of one run over one list. Opcodes with their byte arguments, 16-bit operands and
// inline bitmap data come from three separate streams, each with its own cursor, so a command must
// consume exactly its share of each or all later ones go out of step. A command with a missing
// argument ends the run.
class Interpreter {
public:
    Interpreter(raster::Surface& band, const PendingList& list,
                const std::unordered_map<uint16_t, RenderObject>& objects)
        : band_(band), list_(list), objects_(objects)
    {
    }

    RenderOutputArea run()
    {
        RenderOutputArea out{RENDER_DRAWN, 0, 0, 0};
        for (;;) {
            // Remembers where the opcode starts, since its arguments move pc_ on; a failed run
            // thus reports the command, not the missing byte. Running out of opcodes before
            // OP_END_LIST is bad data too, and what was drawn until then stays in the band.
            size_t at = pc_;
            uint8_t op;
            if (!byte(op)) return stopped(out, at);
            if (op == OP_END_LIST) {
                out.StopOffset = static_cast<DWORD>(at);
                return out;
            }
            if (!command(op)) return stopped(out, at);
            ++out.Commands;
        }
    }

private:
    static RenderOutputArea stopped(RenderOutputArea out, size_t at)
    {
        out.Result = RENDER_BAD_DATA;
        out.StopOffset = static_cast<DWORD>(at);
        return out;
    }

    bool byte(uint8_t& v)
    {
        if (pc_ >= list_.opcodes.size()) return false;
        v = list_.opcodes[pc_++];
        return true;
    }
    bool sbyte(int& v)
    {
        uint8_t b;
        if (!byte(b)) return false;
        // The sign is extended, so byte 0xFF moves a position by -1.
        v = static_cast<int8_t>(b);
        return true;
    }
    bool operand(uint16_t& v)
    {
        // Operands are big-endian; a lone last byte counts as missing, and a failed read leaves
        // the cursor where it was.
        if (operand_ + 2 > list_.operands.size()) return false;
        v = static_cast<uint16_t>((list_.operands[operand_] << 8) | list_.operands[operand_ + 1]);
        operand_ += 2;
        return true;
    }
    bool soperand(int& v)
    {
        uint16_t u;
        if (!operand(u)) return false;
        v = static_cast<int16_t>(u);
        return true;
    }
    // Positions wrap as 16-bit registers do: 32767 + 1 becomes -32768.
    static int16_t wrap(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

    bool command(uint8_t op)
    {
        int a = 0, b = 0;
        uint8_t u = 0;
        uint16_t w = 0;
        switch (op) {
        // The comma expression makes the result depend only on the read having worked, so that
        // setting a position to 0 isn't taken for a failure.
        case OP_SET_Y: return soperand(a) && (y_ = wrap(a), true);
        case OP_ADD_Y: return sbyte(a) && (y_ = wrap(y_ + a), true);
        case OP_SET_X: return soperand(a) && (x_ = wrap(a), true);
        case OP_ADD_X: return sbyte(a) && (x_ = wrap(x_ + a), true);
        case OP_SET_X2: return soperand(a) && (x2_ = wrap(a), true);
        case OP_ADD_X2: return sbyte(a) && (x2_ = wrap(x2_ + a), true);
        case OP_SELECT_ID16: return operand(w) && (select(w), true);
        case OP_SELECT_ID8: return byte(u) && (select(u), true);
        case OP_FILLER: return true;
        case OP_SET_ROP: return byte(rop_);
        case OP_SET_FILL_MODE: return byte(fill_mode_);
        case OP_SET_ROP_PATTERN: return byte(rop_) && operand(w) && (select(w), true);
        case OP_LINE_TO:
            // The y value precedes x in the list, here and in OP_LINE_BY; the rectangles likewise
            // put height before width.
            if (!soperand(b) || !soperand(a)) return false;
            line(x_, y_, a, b);
            return true;
        case OP_LINE_BY:
            if (!sbyte(b) || !sbyte(a)) return false;
            line(x_, y_, x_ + a, y_ + b);
            return true;
        case OP_SLICE: return slice();
        case OP_SPAN:
            span();
            return true;
        case OP_SPAN_BY:
            if (!sbyte(a) || !sbyte(b)) return false;
            x_ = wrap(x_ + a);
            x2_ = wrap(x2_ + b);
            span();
            return true;
        case OP_RECT8: {
            uint8_t h, wd;
            if (!byte(h) || !byte(wd)) return false;
            rect(h, wd);
            return true;
        }
        case OP_RECT16: {
            uint16_t h, wd;
            if (!operand(h) || !operand(wd)) return false;
            rect(h, wd);
            return true;
        }
        case OP_INLINE_BITMAP: return inline_bitmap();
        case OP_DRAW_OBJECT:
            draw_object();
            return true;
        case OP_BIT_COLUMN: return bit_column();
        default: return false;
        }
    }

    // The typed id register.
    void select(uint16_t id)
    {
        // One register serves both drawing and filling. Ids from 0x8000 up always become the fill
        // pattern, while a stored object does so only if it isn't a bitmap. Selecting a bitmap
        // therefore leaves the pattern as it was, and the bitmap can be drawn through it.
        object_id_ = id;
        if (id >= 0x8000) {
            pattern_id_ = id;
            return;
        }
        auto it = objects_.find(id);
        if (it != objects_.end() && it->second.type != DISPLAY_OBJECT_BITMAP) pattern_id_ = id;
    }

    // The fill pattern as a brush; false for "no pattern".
    bool brush(raster::Brush& out) const
    {
        out = {};
        out.origin = {0, -static_cast<int32_t>(list_.first_row)};
        if (pattern_id_ == PATTERN_ID_WHITE) return true;
        if (pattern_id_ == PATTERN_ID_BLACK) {
            out.solid = 1;
            return true;
        }
        // Other high ids name no stored object, so only a ROP that ignores the pattern can draw
        // with them.
        if (pattern_id_ >= 0x8000) return false;
        auto it = objects_.find(pattern_id_);
        if (it == objects_.end() || !it->second.pattern) return false;
        out.pattern = &it->second.pattern->surface();
        return true;
    }

    // The byte tables of the current ROP and fill pattern, kept while
    // neither changes; null when the ROP needs a pattern there is none of.
    const PaintTables* paint()
    {
        // Comparing the two registers is enough, because the stored objects don't change while a
        // list runs. A failure is remembered as well.
        if (paint_known_ && paint_rop_ == rop_ && paint_pattern_ == pattern_id_) return paint_ok_ ? &paint_ : nullptr;
        paint_known_ = true;
        paint_rop_ = rop_;
        paint_pattern_ = pattern_id_;
        uint8_t rop = BandRop(rop_);
        raster::Brush b;
        // brush() has to run first, since it fills b. When it fails but the ROP ignores the
        // pattern, b is still blank and the tables are built from pattern byte 0, which then makes
        // no difference.
        paint_ok_ = brush(b) || !raster::rop3_uses_pattern(rop);
        if (paint_ok_) FillPaintTables(paint_, rop, b.pattern ? b.pattern->scan0 : nullptr, b.solid ? 0xFF : 0);
        return paint_ok_ ? &paint_ : nullptr;
    }

    // With first_row 256, sheet row 260 is band row 4. The result may lie outside the band, so
    // each drawing method clips afterwards.
    int band_y(int sheet_y) const { return sheet_y - list_.first_row; }

    // The ops of band row y's bytes: its sheet row's pattern row.
    const ByteRop* row_ops(const PaintTables& t, int y) const { return t.op[(y + list_.first_row) & 31]; }

    // Clips each pixel on its own, so lines and bit columns may run out of the band and come back.
    // The op works on the whole byte, and Keep lets one bit of it through.
    void plot(int x, int sheet_y, uint32_t source, const PaintTables& t)
    {
        int y = band_y(sheet_y);
        if (x < 0 || y < 0 || x >= band_.width || y >= band_.height) return;
        uint8_t* at = band_.row(y) + (x >> 3);
        uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
        *at = Keep(*at, Apply(row_ops(t, y)[(x >> 3) & 3], *at, source ? 0xFF : 0), bit);
    }

    // Draws an initial run, the full runs and a final run, with the extra step between them. From
    // (0, 0) with run (1, 0), extra (0, 1), initial 2, one full run of 3 and final 2, it plots x
    // 0-1 on row 0, 2-4 on row 1 and 5-6 on row 2.
    void walk(const Slice& s, uint32_t limit)
    {
        const PaintTables* t = paint();
        if (!t) return;
        int x = s.start_x, y = s.start_y, error = s.error;
        bool between = false;
        uint32_t drawn = 0;
        auto run = [&](int n) {
            // An empty run is skipped together with its extra step, so a line without an initial
            // run begins exactly at its start.
            if (n <= 0) return;
            if (between) {
                x += s.extra.x;
                y += s.extra.y;
            }
            // The count goes on across runs and includes pixels that plot() clips away, so the
            // limit bounds the work and not just the visible ink.
            for (int i = 0; i < n && drawn < limit; ++i, ++drawn) {
                plot(x, y, 0, *t);
                x += s.run.x;
                y += s.run.y;
            }
            between = true;
        };
        run(s.initial);
        for (int r = 0; r < s.full_runs && drawn < limit; ++r) {
            // The sign is tested before the term is adjusted: zero or more gives this run the
            // extra pixel.
            if (error >= 0) {
                run(s.whole + 1);
                error += s.adjust_down;
            } else {
                run(s.whole);
                error += s.adjust_up;
            }
        }
        run(s.final_run);
    }

    void line(int x0, int y0, int x1, int y1)
    {
        walk(LineSlice(x0, y0, x1, y1), UINT32_MAX);
        // The end point becomes the current position even when nothing could be drawn, so
        // connected lines can follow one another.
        x_ = wrap(x1);
        y_ = wrap(y1);
    }

    bool slice()
    {
        uint8_t directions, full;
        int v[6];
        if (!byte(directions) || !byte(full)) return false;
        // All six values are read before anything is drawn, so a truncated command leaves no
        // partial line. Unlike line(), this leaves the current position alone.
        for (int& value : v)
            if (!soperand(value)) return false;
        Slice s;
        s.start_x = x_;
        s.start_y = y_;
        // Each step is two bits less one: 0 is -1, 1 is 0 and 2 is +1. For example 0x96 (10 01 01
        // 10) means run (1, 0) and extra (0, 1).
        s.run = {((directions >> 6) & 3) - 1, ((directions >> 4) & 3) - 1};
        s.extra = {((directions >> 2) & 3) - 1, (directions & 3) - 1};
        s.error = v[0];
        s.adjust_down = v[1];
        s.adjust_up = v[2];
        s.initial = v[3];
        s.final_run = v[4];
        s.whole = v[5];
        s.full_runs = full;
        // The run lengths come straight from the list, and 255 full runs of up to 32768 pixels
        // would make over eight million; the limit stops such a walk early.
        walk(s, kSlicePixelLimit);
        return true;
    }

    // Rows [top, top + height) and pixels [left, right) of the band, cut to it.
    void fill(int top, int height, int left, int right)
    {
        const PaintTables* t = paint();
        if (!t) return;
        int x0 = std::max(left, 0), x1 = std::min(right, band_.width);
        int y0 = std::max(top, 0), y1 = std::min(top + height, band_.height);
        // FillRow needs at least one pixel; an empty range of rows simply ends the loop.
        if (x0 >= x1) return;
        for (int y = y0; y < y1; ++y) FillRow(band_.row(y), x0, x1, row_ops(*t, y));
    }

    void span()
    {
        // x2_ is exclusive, and an empty or reversed span draws nothing. The row advances
        // regardless, so a shape can be given as one span after another: 10 to 20 followed by a
        // step of (-1, 1) fills pixels 9 to 20 of the next row.
        if (x2_ > x_) fill(band_y(y_), 1, x_, x2_);
        y_ = wrap(y_ + 1);
    }

    void rect(int height, int width)
    {
        if (height <= 0 || width <= 0) return;
        fill(band_y(y_), height, x_, x_ + width);
    }

    // Bits [start, start + width) of `rows` rows of `stride` bytes, drawn from (x + start, y).
    void blit(const uint8_t* bits, uint32_t stride, int start, int width, int rows, int x, int sheet_y)
    {
        if (width <= 0 || rows <= 0) return;
        const PaintTables* t = paint();
        if (!t) return;
        int top = band_y(sheet_y);
        // x is where bit 0 of the row would fall, not the first pixel drawn: x = 100, start = 3
        // and width = 10 paint pixels 103 to 112. That is why x itself serves as the shift, and
        // why this clipping keeps the unguarded reads of the row functions inside the source.
        int x0 = std::max(x + start, 0), x1 = std::min(x + start + width, band_.width);
        int y0 = std::max(top, 0), y1 = std::min(top + rows, band_.height);
        if (x0 >= x1) return;
        int n = static_cast<int>(stride);
        if (t->ink_only) {
            // y - top skips the source rows that were cut off above the band.
            for (int y = y0; y < y1; ++y) InkRow(band_.row(y), x0, x1, bits + static_cast<size_t>(y - top) * stride, n, x);
            return;
        }
        for (int y = y0; y < y1; ++y)
            BlitRow(band_.row(y), x0, x1, bits + static_cast<size_t>(y - top) * stride, n, x, row_ops(*t, y));
    }

    bool inline_bitmap()
    {
        uint8_t reserved, start;
        uint16_t rows, width;
        if (!byte(reserved) || !byte(start) || !operand(rows) || !operand(width)) return false;
        // Rows are padded to 32 bits with the start bits counted in: start 3 and width 30 need 33
        // bits, hence 8 bytes.
        size_t stride = (static_cast<size_t>(start) + width + 31) / 32 * 4;
        size_t bytes = stride * rows;
        if (data_ + bytes > list_.data.size()) return false;
        blit(list_.data.data() + data_, static_cast<uint32_t>(stride), start, width, rows, x_, y_);
        // Moves on even if the bitmap was clipped away or had no usable pattern, since the next
        // inline bitmap starts right behind it.
        data_ += bytes;
        return true;
    }

    void draw_object()
    {
        auto it = objects_.find(object_id_);
        // An id without an object draws nothing and doesn't end the run.
        if (it == objects_.end() || object_id_ >= 0x8000) return;
        const RenderObject& o = it->second;
        if (o.type == DISPLAY_OBJECT_BITMAP) {
            blit(o.bits.data(), o.bytes_per_row, o.start_bit, o.width, o.rows, x_, y_);
        } else if (o.pattern) {
            // A pattern object can also be a source: its 32 x 32 cell is drawn once at the current
            // position, through the current ROP and fill pattern.
            const raster::Surface& p = o.pattern->surface();
            blit(p.scan0, static_cast<uint32_t>(p.stride), 0, 32, 32, x_, y_);
        }
    }

    bool bit_column()
    {
        uint8_t start;
        uint16_t count;
        if (!byte(start) || !operand(count)) return false;
        // The bits sit in the opcode stream right behind the arguments: start 2 and count 7 take 2
        // bytes. They must be stepped over even when nothing can be drawn, or they would be run as
        // opcodes.
        size_t bytes = (static_cast<size_t>(start) + count + 7) / 8;
        if (pc_ + bytes > list_.opcodes.size()) return false;
        const uint8_t* bits = list_.opcodes.data() + pc_;
        pc_ += bytes;
        if (const PaintTables* t = paint()) {
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t bit = start + i;
                uint32_t s = (bits[bit / 8] >> (7 - bit % 8)) & 1;
                // The column goes upwards from the current row. Zero bits are plotted too, because
                // a ROP may change pixels where the source is 0.
                plot(x_, y_ - static_cast<int>(i), s, *t);
            }
        }
        // Leaves the position one pixel to the left, ready for the next column.
        x_ = wrap(x_ - 1);
        return true;
    }

    raster::Surface& band_;
    const PendingList& list_;
    const std::unordered_map<uint16_t, RenderObject>& objects_;
    size_t pc_ = 0, operand_ = 0, data_ = 0;
    int16_t x_ = LIST_START_POSITION, y_ = LIST_START_POSITION, x2_ = LIST_START_POSITION;
    uint8_t rop_ = LIST_START_ROP;
    uint8_t fill_mode_ = LIST_START_FILL_MODE;
    uint16_t pattern_id_ = LIST_START_PATTERN;
    // Lies in the range that draw_object ignores, so drawing before any selection does nothing.
    uint16_t object_id_ = 0xFFFF;
    PaintTables paint_;
    bool paint_known_ = false, paint_ok_ = false;
    uint8_t paint_rop_ = 0;
    uint16_t paint_pattern_ = 0;
};

}  // namespace

// Returns 0 when the block is taken. Every check comes before anything is stored, so a refused
// block leaves the earlier objects and the pending list as they were.
UINT BandRenderer::write(const RenderWriteEntry* entries, UINT count)
{
    if (!entries || count == 0 || count > RENDER_WRITE_ENTRIES) return RENDER_BAD_BLOCK;
    for (UINT i = 0; i < count; ++i)
        if (entries[i].Length && !entries[i].Data) return RENDER_BAD_BLOCK;
    const RenderWriteEntry& head = entries[0];
    // Six bytes hold the id and the type, which must be readable before the type can tell the full
    // header length.
    if (head.Length < 6) return RENDER_BAD_BLOCK;
    const BYTE* h = head.Data;
    uint16_t id = static_cast<uint16_t>(GetBigEndian32(h) & 0xFFFF);
    uint16_t type = GetBigEndian16(h + 4);
    RenderObject o;
    o.type = type;
    switch (type) {
    case DISPLAY_OBJECT_SOLID: {
        if (count != 1 || head.Length != SOLID_HEADER_BYTES) return RENDER_BAD_BLOCK;
        o.black = GetBigEndian16(h + 6) != 0;
        uint8_t bits[PATTERN_BYTES];
        // A solid becomes a uniform pattern, so filling and drawing need no separate case for it.
        std::memset(bits, o.black ? 0xFF : 0, sizeof bits);
        o.pattern.emplace(PatternSurface(bits));
        break;
    }
    case DISPLAY_OBJECT_PATTERN:
        if (count != 2 || head.Length != PATTERN_HEADER_BYTES || entries[1].Length != PATTERN_BYTES)
            return RENDER_BAD_BLOCK;
        o.pattern.emplace(PatternSurface(entries[1].Data));
        break;
    case DISPLAY_OBJECT_BITMAP: {
        if (count != 2 || head.Length != BITMAP_HEADER_BYTES) return RENDER_BAD_BLOCK;
        o.start_bit = h[7];
        o.rows = GetBigEndian16(h + 8);
        o.width = GetBigEndian16(h + 10);
        o.bytes_per_row = BandRowBytes(static_cast<DWORD>(o.start_bit) + o.width);
        // Surplus data is accepted, but too little would let blit read past the end of the copy.
        if (entries[1].Length < static_cast<size_t>(o.bytes_per_row) * o.rows) return RENDER_BAD_BLOCK;
        o.bits = Bytes(entries[1]);
        break;
    }
    case DISPLAY_OBJECT_BAND_LIST: {
        if (count != 4 || head.Length != BAND_LIST_HEADER_BYTES) return RENDER_BAD_BLOCK;
        PendingList list;
        list.first_row = GetBigEndian16(h + 6);
        list.last_row = GetBigEndian16(h + 8);
        // The header counts the streams in their own units: 4 bytes for data, 2 for operands and 1
        // for opcodes, so 3 operands mean 6 bytes. The lengths must match exactly.
        if (list.last_row < list.first_row || entries[1].Length != 4u * GetBigEndian16(h + 10) ||
            entries[2].Length != 2u * GetBigEndian16(h + 12) || entries[3].Length != GetBigEndian16(h + 14))
            return RENDER_BAD_BLOCK;
        list.data = Bytes(entries[1]);
        list.operands = Bytes(entries[2]);
        list.opcodes = Bytes(entries[3]);
        // A band list isn't filed under its id; it replaces any list still pending.
        list_ = std::move(list);
        return 0;
    }
    default: return RENDER_BAD_TYPE;
    }
    // Writing an id again replaces its object, even with one of another type.
    objects_.insert_or_assign(id, std::move(o));
    return 0;
}

RenderOutputArea BandRenderer::execute(BandBitmap* bitmap)
{
    RenderOutputArea out{RENDER_NO_LIST, 0, 0, 0};
    // A bad bitmap returns before the cleanup below, so the objects and the list remain for
    // another call.
    if (!bitmap) {
        out.Result = RENDER_BAD_BITMAP;
        return out;
    }
    const BITMAP& bm = bitmap->Bitmap;
    if (!bm.bmBits || bm.bmWidth <= 0 || bm.bmHeight <= 0 || bm.bmPlanes != 1 || bm.bmBitsPixel != 1 ||
        bm.bmWidthBytes < static_cast<LONG>(BandRowBytes(static_cast<DWORD>(bm.bmWidth)))) {
        out.Result = RENDER_BAD_BITMAP;
        return out;
    }
    if (list_) {
        raster::Surface band;
        band.width = bm.bmWidth;
        // last_row is inclusive: rows 256 to 511 make 256. A shorter bitmap cuts the band, and
        // rows beyond the list's range stay untouched.
        band.height = std::min<int32_t>(bm.bmHeight, list_->last_row - list_->first_row + 1);
        band.bpp = 1;
        // Drawing goes straight into the caller's bits without clearing them first, so the ROPs
        // combine with what is already there.
        band.scan0 = static_cast<uint8_t*>(bm.bmBits);
        band.stride = bm.bmWidthBytes;
        band.palette = {0xFFFFFF, 0x000000};
        out = Interpreter(band, *list_, objects_).run();
    }
    // Objects serve one execute only, whether the run succeeded, failed or found no list, and have
    // to be written again for the next band.
    objects_.clear();
    list_.reset();
    return out;
}

}  // namespace vnx2::render
