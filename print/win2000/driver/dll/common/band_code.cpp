// Band code: encoder of a row, of a band in chunks, of white bands and of the
// engine manager's blocks; the streaming decoder of a sheet.
//
// Both directions work on words, not bytes. The encoder builds, for a row
// that differs from the one above, bit masks of the whole row (bytes that
// differ, bytes no literal run takes, pairs) sixteen bytes a step, and reads
// skips, literal runs and whole groups of short codes from mask words;
// rows wider than the masks hold are scanned sixteen bytes a step instead.
// The decoder takes every code that lies wholly in its input in one go and
// falls back to a byte-at-a-time state machine only for a code that a
// piece boundary cuts. Output bytes are the same either way.
#include "band_code.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A run of the 0x43 byte after a skip of b bytes: the run code alone, with
// the skip as a code of its own before it.
inline uint8_t* PutCByteRun(uint8_t* o, uint32_t b, uint32_t j)
{
    if (b > 0)
        *o++ = static_cast<uint8_t>(0xC0 + b);
    if (j <= 7) {
        *o++ = static_cast<uint8_t>(0xC0 + j * 8);
        return o;
    }
    o[0] = static_cast<uint8_t>(0xA0 + j / 8);
    o[1] = static_cast<uint8_t>((j & 7) * 8);
    return o + 2;
}

// A run of v after a skip of b bytes in one code (with a prefix for a long
// run).
inline uint8_t* PutRun(uint8_t* o, uint32_t b, uint32_t j, uint8_t v)
{
    if (j > 7) {
        o[0] = static_cast<uint8_t>(0xA0 + j / 8);
        o[1] = static_cast<uint8_t>(0x80 + (j & 7) * 8 + b);
        o[2] = v;
        return o + 3;
    }
    o[0] = static_cast<uint8_t>(0x40 + j * 8 + b);
    o[1] = v;
    return o + 2;
}

// The header of a run and its literals in one code: type 10 for many
// literals, else type 11 (with a prefix for a long run).
inline uint8_t* PutRunWithLiterals(uint8_t* o, uint32_t j, uint32_t l, uint8_t v)
{
    if (l > 7) {
        o[0] = static_cast<uint8_t>(0xA0 + l / 8);
        o[1] = static_cast<uint8_t>(0x40 + j * 8 + (l & 7));
        o[2] = v;
        return o + 3;
    }
    if (j > 7) {
        o[0] = static_cast<uint8_t>(0xA0 + j / 8);
        o[1] = static_cast<uint8_t>((j & 7) * 8 + l);
        o[2] = v;
        return o + 3;
    }
    o[0] = static_cast<uint8_t>(0xC0 + j * 8 + l);
    o[1] = v;
    return o + 2;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;

inline uint64_t Load8(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store8(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

inline uint32_t Load4(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store4(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

inline uint32_t Ctz(uint32_t v)
{
    return static_cast<uint32_t>(__builtin_ctz(v));
}

inline uint32_t Ctz64(uint64_t v)
{
    return static_cast<uint32_t>(__builtin_ctzll(v));
}

// Byte masks of 16 bytes from p (and q): bit j for byte j.
#if defined(__SSE2__)
inline __m128i Load16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline uint32_t EqualMask(const uint8_t* p, const uint8_t* q)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(p), Load16(q))));
}

inline uint32_t ValueMask(const uint8_t* p, uint8_t v)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(p), _mm_set1_epi8(static_cast<char>(v)))));
}

// Masks of 16 bytes from p: 0x43 bytes, bytes equal to the next one (the
// last lane is not valid) and, with an above row, bytes equal to the byte
// above.
struct Lanes {
    uint32_t cByte, pair, same;
};

inline Lanes LanesAt(const uint8_t* p, const uint8_t* u)
{
    __m128i a = Load16(p);
    Lanes l;
    l.cByte = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_set1_epi8(BANDCODE_C_BYTE))));
    l.pair = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_srli_si128(a, 1)))) & 0x7FFF;
    l.same = u ? static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, Load16(u)))) : 0;
    return l;
}
#else
inline uint32_t EqualMask(const uint8_t* p, const uint8_t* q)
{
    uint32_t m = 0;
    for (uint32_t j = 0; j < 16; ++j)
        m |= static_cast<uint32_t>(p[j] == q[j]) << j;
    return m;
}

inline uint32_t ValueMask(const uint8_t* p, uint8_t v)
{
    uint32_t m = 0;
    for (uint32_t j = 0; j < 16; ++j)
        m |= static_cast<uint32_t>(p[j] == v) << j;
    return m;
}

struct Lanes {
    uint32_t cByte, pair, same;
};

inline Lanes LanesAt(const uint8_t* p, const uint8_t* u)
{
    Lanes l{ValueMask(p, BANDCODE_C_BYTE), 0, u ? EqualMask(p, u) : 0};
    for (uint32_t j = 0; j < 15; ++j)
        l.pair |= static_cast<uint32_t>(p[j] == p[j + 1]) << j;
    return l;
}
#endif

// ---------------------------------------------------------------- encoder

// Bytes from `x` equal to the row above.
inline uint32_t SameAsAbove(const uint8_t* p, const uint8_t* u, uint32_t x, uint32_t w)
{
    const uint32_t start = x;
    for (; x + 64 <= w; x += 64) {
        uint32_t m = EqualMask(p + x, u + x) & EqualMask(p + x + 16, u + x + 16) & EqualMask(p + x + 32, u + x + 32) &
                     EqualMask(p + x + 48, u + x + 48);
        if (m != 0xFFFF)
            break;
    }
    for (; x + 16 <= w; x += 16) {
        uint32_t m = ~EqualMask(p + x, u + x) & 0xFFFF;
        if (m)
            return x + Ctz(m) - start;
    }
    if (x == w)
        return x - start;
    if (w >= 16) {
        // The last bytes, read as the row's last sixteen.
        uint32_t shift = x - (w - 16);
        uint32_t m = (~EqualMask(p + w - 16, u + w - 16) & 0xFFFF) >> shift;
        return m ? x + Ctz(m) - start : w - start;
    }
    while (x < w && p[x] == u[x])
        ++x;
    return x - start;
}

// Length of the run of p[x] from x, at most 255 (p[x + 1] is known equal).
inline uint32_t RunLength(const uint8_t* p, uint32_t x, uint32_t w)
{
    const uint32_t max = w - x < 255 ? w - x : 255;
    const uint8_t v = p[x];
    uint32_t j = 2;
    for (; j + 16 <= max; j += 16) {
        uint32_t m = ~ValueMask(p + x + j, v) & 0xFFFF;
        if (m)
            return j + Ctz(m);
    }
    if (j < max && w >= 16) {
        // The rest, from sixteen bytes that stay within the row.
        uint32_t m;
        if (x + j + 16 <= w)
            m = ~ValueMask(p + x + j, v);
        else
            m = (~ValueMask(p + w - 16, v) & 0xFFFF) >> (x + j - (w - 16));
        m &= (1u << (max - j)) - 1;
        return m ? j + Ctz(m) : max;
    }
    while (j < max && p[x + j] == v)
        ++j;
    return j;
}

// Bytes from `k` that go into one literal run, one byte at a time: for rows
// too narrow for the masks.
uint32_t LiteralRunBytes(const uint8_t* p, const uint8_t* above, uint32_t k, uint32_t w, uint32_t limit)
{
    uint32_t count = 0;
    for (; k < w && count < limit; ++k, ++count) {
        uint8_t v = p[k];
        if (v == BANDCODE_C_BYTE)
            break;
        if (k + 1 < w && p[k + 1] == v && (count == 0 || (k + 2 < w && p[k + 2] == v)))
            break;
        // A byte equal to the one above is better skipped unless it sits
        // alone inside a long literal run.
        if (above && v == above[k] &&
            (count < 8 || k + 1 == w || p[k + 1] == above[k + 1] || (k + 2 < w && p[k + 1] == p[k + 2])))
            break;
    }
    return count;
}

// Bytes from `x0` that go into one literal run (at most `limit`). A run
// stops before a 0x43, before three equal bytes, before a byte equal to the
// one above when the byte after it is equal to its own above or starts a
// pair, or at the row's end; its first byte also may not start a pair, and
// its first eight may not equal the bytes above. Sixteen bytes a step, of
// which the first fourteen are decided (the pair of the last two needs
// bytes past the step).
uint32_t LiteralRun(const uint8_t* p, const uint8_t* u, uint32_t x0, uint32_t w, uint32_t limit)
{
    if (w < 16)
        return LiteralRunBytes(p, u, x0, w, limit);
    for (uint32_t k = x0;;) {
        uint32_t stop;
        Lanes l;
        if (k + 16 <= w) {
            l = LanesAt(p + k, u ? u + k : nullptr);
            stop = l.cByte | (l.pair & (l.pair >> 1)) | (l.same & ((l.same >> 1) | (l.pair >> 1)));
            stop &= 0x3FFF;
        } else {
            // The row's last sixteen bytes hold k; the byte after the row
            // is a stop.
            uint32_t shift = k - (w - 16);
            l = LanesAt(p + w - 16, u ? u + w - 16 : nullptr);
            stop = l.cByte | (l.pair & (l.pair >> 1)) | (l.same & ((l.same >> 1) | (l.pair >> 1) | 0x8000));
            stop = (stop >> shift) | (1u << (16 - shift));
            l.same >>= shift;
            l.pair >>= shift;
        }
        if (k == x0)
            stop |= (l.same & 0xFF) | (l.pair & 1);
        if (stop) {
            uint32_t n = k - x0 + Ctz(stop);
            return n < limit ? n : limit;
        }
        k += 14;
        if (k - x0 >= limit)
            return limit;
    }
}

// Copies n literals (n at most 255); the code buffer may take bytes past
// them when it has room, the row is only read within itself.
inline void PutLiterals(uint8_t* o, const uint8_t* end, const uint8_t* src, const uint8_t* srcEnd, uint32_t n)
{
    if (n <= 16 && end - o >= 16 && srcEnd - src >= 16) {
        std::memcpy(o, src, 16);
    } else {
        std::memcpy(o, src, n);
    }
}

// The row coder for rows too wide for the masks: every code checks its
// whole length against the room once.
size_t EncodeRowLanes(const uint8_t* p, const uint8_t* u, uint32_t w, uint8_t* out, size_t room)
{
    uint8_t* o = out;
    uint8_t* const end = out + room;
    const uint8_t* const rowEnd = p + w;
    uint32_t x = 0;
    while (x < w) {
        uint32_t b = 0;
        if (u) {
            b = SameAsAbove(p, u, x, w);
            x += b;
            if (x == w) {
                if (o == end)
                    return 0;
                *o++ = BANDCODE_SAME_ROW;
                break;
            }
            while (b > 7) {
                uint32_t n = b / 8 < 31 ? b / 8 : 31;
                if (o == end)
                    return 0;
                *o++ = static_cast<uint8_t>(0x80 + n);
                b -= n * 8;
            }
        }
        const uint8_t v = p[x];
        if (x + 1 < w && p[x + 1] == v) {
            uint32_t j = RunLength(p, x, w);
            x += j;
            if (v == BANDCODE_C_BYTE) {
                size_t need = (b > 0) + (j <= 7 ? 1 : 2);
                if (static_cast<size_t>(end - o) < need)
                    return 0;
                o = PutCByteRun(o, b, j);
                continue;
            }
            uint32_t l = b == 0 && x < w ? LiteralRun(p, u, x, w, j <= 7 ? 255 : 7) : 0;
            if (l > 0) {
                size_t need = (l > 7 || j > 7 ? 3 : 2) + l;
                if (static_cast<size_t>(end - o) < need)
                    return 0;
                o = PutRunWithLiterals(o, j, l, v);
                PutLiterals(o, end, p + x, rowEnd, l);
                o += l;
                x += l;
            } else {
                size_t need = j > 7 ? 3 : 2;
                if (static_cast<size_t>(end - o) < need)
                    return 0;
                o = PutRun(o, b, j, v);
            }
            continue;
        }
        uint32_t l = LiteralRun(p, u, x, w, 255);
        if (l > 0) {
            size_t need = (l > 7 ? 2 : 1) + l;
            if (static_cast<size_t>(end - o) < need)
                return 0;
            if (l > 7) {
                o[0] = static_cast<uint8_t>(0xA0 + l / 8);
                o[1] = static_cast<uint8_t>(0xC0 + (l & 7) * 8 + b);
                o += 2;
            } else {
                *o++ = static_cast<uint8_t>(l * 8 + b);
            }
            PutLiterals(o, end, p + x, rowEnd, l);
            o += l;
            x += l;
            continue;
        }
        // A lone 0x43, with the literals after it.
        uint32_t n = x + 1 < w ? LiteralRun(p, u, x + 1, w, 255) : 0;
        size_t need = (b > 0) + (n > 7 ? 2 : 1) + n;
        if (static_cast<size_t>(end - o) < need)
            return 0;
        if (b > 0)
            *o++ = static_cast<uint8_t>(0xC0 + b);
        if (n > 7) {
            o[0] = static_cast<uint8_t>(0xA0 + n / 8);
            o[1] = static_cast<uint8_t>(0x48 + (n & 7));
            o += 2;
        } else {
            *o++ = static_cast<uint8_t>(0xC8 + n);
        }
        if (n > 0)
            PutLiterals(o, end, p + x + 1, rowEnd, n);
        o += n;
        x += 1 + n;
    }
    return static_cast<size_t>(o - out);
}

// Rows up to this width are coded from masks of the whole row, built
// sixteen bytes a step; each code then reads its skip, literal count and
// kind from two mask words instead of testing bytes.
constexpr uint32_t kMaskRowBytes = 4096;
constexpr uint32_t kMaskWords = kMaskRowBytes / 64 + 2;

struct RowMasks {
    uint64_t diff[kMaskWords];  // p[k] differs from the byte above; set from the row end on
    uint64_t stop[kMaskWords];  // no literal run takes p[k] whatever its count; set from the row end on
    uint64_t pair[kMaskWords];  // p[k] equals p[k + 1]
};

// 64 mask bits from bit `k` on.
inline uint64_t Bits(const uint64_t* m, uint32_t k)
{
    const uint32_t i = k >> 6, s = k & 63;
    return (m[i] >> s) | ((m[i + 1] << 1) << (63 - s));
}

// Masks of one word of 64 bytes from 64 * word: bytes equal to the byte
// above, to the next byte, and 0x43 bytes; nothing past the row end.
struct WordMasks {
    uint64_t same, pair, cByte;
};

template <bool kAbove>
inline void AddChunk(WordMasks& m, const uint8_t* p, const uint8_t* next, const uint8_t* u, uint32_t shift)
{
    m.pair |= static_cast<uint64_t>(EqualMask(p, next)) << shift;
    m.cByte |= static_cast<uint64_t>(ValueMask(p, BANDCODE_C_BYTE)) << shift;
    if (kAbove)
        m.same |= static_cast<uint64_t>(EqualMask(p, u)) << shift;
}

// A word whose bytes and the byte after them lie in the row.
template <bool kAbove>
inline WordMasks FullWord(const uint8_t* p, const uint8_t* u)
{
    WordMasks m{0, 0, 0};
    AddChunk<kAbove>(m, p, p + 1, u, 0);
    AddChunk<kAbove>(m, p + 16, p + 17, u + 16, 16);
    AddChunk<kAbove>(m, p + 32, p + 33, u + 32, 32);
    AddChunk<kAbove>(m, p + 48, p + 49, u + 48, 48);
    return m;
}

// The word at the row's end, from copies; bits past the end are cleared.
template <bool kAbove>
WordMasks EndWord(const uint8_t* p, const uint8_t* u, uint32_t w, uint32_t word)
{
    WordMasks m{0, 0, 0};
    const uint32_t first = word * 64;
    if (first >= w)
        return m;
    const uint32_t n = w - first;
    uint8_t tp[80] = {}, tu[64] = {};
    std::memcpy(tp, p + first, n);
    if (kAbove)
        std::memcpy(tu, u + first, n);
    for (uint32_t c = 0; c < 64; c += 16)
        AddChunk<kAbove>(m, tp + c, tp + c + 1, tu + c, c);
    const uint64_t valid = n < 64 ? (1ull << n) - 1 : ~0ull;
    m.same &= valid;
    m.cByte &= valid;
    m.pair &= valid >> 1;
    return m;
}

// Builds the masks of the words from `fromWord` to the row end (and one
// more, for reads across it).
template <bool kAbove>
void BuildMasks(const uint8_t* p, const uint8_t* u, uint32_t w, uint32_t fromWord, RowMasks& r)
{
    const uint32_t lastWord = w / 64;
    WordMasks words[kMaskWords];
    uint32_t i = fromWord;
    for (; i * 64 + 65 <= w; ++i)
        words[i] = FullWord<kAbove>(p + i * 64, kAbove ? u + i * 64 : p);
    for (; i <= lastWord + 1; ++i)
        words[i] = EndWord<kAbove>(p, u, w, i);
    for (i = fromWord; i <= lastWord; ++i) {
        const WordMasks& cur = words[i];
        const WordMasks& next = words[i + 1];
        const uint32_t first = i * 64;
        const uint64_t beyond = first + 64 > w ? ~((1ull << (w - first)) - 1) : 0;
        const uint64_t last = w - 1 - first < 64 ? 1ull << (w - 1 - first) : 0;
        // Bit k: byte k + 1 equals its next one / its byte above.
        const uint64_t pairNext = (cur.pair >> 1) | (next.pair << 63);
        uint64_t stop = cur.cByte | (cur.pair & pairNext) | beyond;
        if (kAbove) {
            const uint64_t sameNext = (cur.same >> 1) | (next.same << 63);
            stop |= cur.same & (sameNext | pairNext | last);
        }
        r.diff[i] = ~cur.same;
        r.stop[i] = stop;
        r.pair[i] = cur.pair;
    }
    r.diff[lastWord + 1] = ~0ull;
    r.pair[lastWord + 1] = 0;
    r.stop[lastWord + 1] = ~0ull;
}

// Bytes from `k` that go into one literal run (at most `limit`), from the
// masks: the first byte may not start a pair, the first eight may not equal
// the bytes above.
template <bool kAbove>
inline uint32_t MaskedLiteralRun(const RowMasks& r, const uint8_t* p, uint32_t k, uint32_t w, uint32_t limit)
{
    if (k >= w)
        return 0;
    uint64_t s = Bits(r.stop, k) | (k + 1 < w && p[k] == p[k + 1]);
    if (kAbove)
        s |= ~Bits(r.diff, k) & 0xFF;
    uint32_t n = 0;
    while (!s && n < limit) {
        n += 64;
        s = Bits(r.stop, k + n);
    }
    n += s ? Ctz64(s) : 0;
    return n < limit ? n : limit;
}

// Codes, from x on, the runs of bytes that differ from the row above and
// code as plain literals behind a skip: shorter than eight, no byte a stop,
// the first not starting a pair. Such a run is exactly one literal code
// (every byte after it is equal to the one above), so the runs of one mask
// window are coded one after the other without testing bytes. Returns
// where it stopped: before a run that needs the full rules.
inline uint32_t CodePlainRuns(const RowMasks& r, const uint8_t* p, uint32_t w, uint32_t x, uint8_t*& o,
                              const uint8_t* end)
{
    for (;;) {
        const uint64_t diff = Bits(r.diff, x), stop = Bits(r.stop, x), pair = Bits(r.pair, x);
        uint64_t starts = diff & ~(diff << 1);
        uint32_t done = 0;
        while (starts) {
            const uint32_t s = Ctz64(starts);
            const uint64_t after = ~diff & (~0ull << s);
            if (!after)
                break;
            const uint32_t e = Ctz64(after), l = e - s;
            if (l > 7 || ((stop >> s) & ((1ull << l) - 1)) || ((pair >> s) & 1) || x + s + 16 > w || end - o < 32)
                break;
            const uint32_t b = s - done;
            o[0] = static_cast<uint8_t>(0x80 + (b >> 3));
            o += b > 7;
            o[0] = static_cast<uint8_t>(l * 8 + (b & 7));
            std::memcpy(o + 1, p + x + s, 16);
            o += 1 + l;
            done = e;
            starts &= starts - 1;
        }
        if (done == 0)
            return x;
        x += done;
    }
}

template <bool kAbove>
size_t EncodeRowMasked(const uint8_t* p, const uint8_t* u, uint32_t w, uint8_t* out, size_t room)
{
    uint8_t* o = out;
    uint8_t* const end = out + room;
    uint32_t x = 0;
    if (kAbove) {
        x = SameAsAbove(p, u, 0, w);
        if (x == w) {
            if (room == 0)
                return 0;
            *o = BANDCODE_SAME_ROW;
            return 1;
        }
    }
    RowMasks r;
    BuildMasks<kAbove>(p, u, w, x / 64, r);
    // Each round codes from x on, after b bytes equal to the row above.
    for (bool first = true;; first = false) {
        uint32_t b = first ? x : 0;
        if (!first && x >= w)
            break;
        if (kAbove && !first) {
            x = CodePlainRuns(r, p, w, x, o, end);
            const uint32_t x0 = x;
            uint64_t d = Bits(r.diff, x);
            while (!d) {
                x += 64;
                d = Bits(r.diff, x);
            }
            x += Ctz64(d);
            b = x - x0;
            if (x == w) {
                if (o == end)
                    return 0;
                *o++ = BANDCODE_SAME_ROW;
                break;
            }
        }
        const uint8_t v = p[x];
        const bool pair = x + 1 < w && p[x + 1] == v;
        if (!pair && v != BANDCODE_C_BYTE) {
            // The common code: skip b, copy l literals.
            uint64_t s = Bits(r.stop, x);
            if (kAbove)
                s |= ~Bits(r.diff, x) & 0xFF;
            uint32_t l = 0;
            while (!s && l < 255) {
                l += 64;
                s = Bits(r.stop, x + l);
            }
            l += s ? Ctz64(s) : 0;
            l = l < 255 ? l : 255;
            const bool big = l > 7;
            if (b < 256 && l <= 16 && x + 16 <= w && static_cast<size_t>(end - o) >= 19 + l) {
                // Room for everything: no test per byte. The skip code
                // and the second header byte are written anyway and kept
                // when due; the literals go as sixteen bytes.
                o[0] = static_cast<uint8_t>(0x80 + (b >> 3));
                o += b > 7;
                b &= 7;
                o[0] = static_cast<uint8_t>(big ? 0xA0 + l / 8 : l * 8 + b);
                o[1] = static_cast<uint8_t>(0xC0 + (l & 7) * 8 + b);
                o += 1 + big;
                std::memcpy(o, p + x, 16);
                o += l;
                x += l;
                continue;
            }
            const size_t need = (b > 7 ? (b / 8 + 30) / 31 : 0) + (big ? 2 : 1) + l;
            if (static_cast<size_t>(end - o) < need)
                return 0;
            for (; b > 7; b -= b / 8 < 31 ? b / 8 * 8 : 31 * 8)
                *o++ = static_cast<uint8_t>(0x80 + (b / 8 < 31 ? b / 8 : 31));
            if (big) {
                o[0] = static_cast<uint8_t>(0xA0 + l / 8);
                o[1] = static_cast<uint8_t>(0xC0 + (l & 7) * 8 + b);
                o += 2;
            } else {
                *o++ = static_cast<uint8_t>(l * 8 + b);
            }
            std::memcpy(o, p + x, l);
            o += l;
            x += l;
            continue;
        }
        while (b > 7) {
            uint32_t n = b / 8 < 31 ? b / 8 : 31;
            if (o == end)
                return 0;
            *o++ = static_cast<uint8_t>(0x80 + n);
            b -= n * 8;
        }
        if (pair) {
            uint32_t j = RunLength(p, x, w);
            x += j;
            if (v == BANDCODE_C_BYTE) {
                size_t need = (b > 0) + (j <= 7 ? 1 : 2);
                if (static_cast<size_t>(end - o) < need)
                    return 0;
                o = PutCByteRun(o, b, j);
                continue;
            }
            uint32_t l = b == 0 ? MaskedLiteralRun<kAbove>(r, p, x, w, j <= 7 ? 255 : 7) : 0;
            if (l > 0) {
                size_t need = (l > 7 || j > 7 ? 3 : 2) + l;
                if (static_cast<size_t>(end - o) < need)
                    return 0;
                o = PutRunWithLiterals(o, j, l, v);
                std::memcpy(o, p + x, l);
                o += l;
                x += l;
            } else {
                size_t need = j > 7 ? 3 : 2;
                if (static_cast<size_t>(end - o) < need)
                    return 0;
                o = PutRun(o, b, j, v);
            }
            continue;
        }
        // A lone 0x43, with the literals after it.
        uint32_t n = MaskedLiteralRun<kAbove>(r, p, x + 1, w, 255);
        size_t need = (b > 0) + (n > 7 ? 2 : 1) + n;
        if (static_cast<size_t>(end - o) < need)
            return 0;
        if (b > 0)
            *o++ = static_cast<uint8_t>(0xC0 + b);
        if (n > 7) {
            o[0] = static_cast<uint8_t>(0xA0 + n / 8);
            o[1] = static_cast<uint8_t>(0x48 + (n & 7));
            o += 2;
        } else {
            *o++ = static_cast<uint8_t>(0xC8 + n);
        }
        std::memcpy(o, p + x + 1, n);
        o += n;
        x += 1 + n;
    }
    return static_cast<size_t>(o - out);
}

}  // namespace

uint32_t LiteralRunLength(const uint8_t* rows, uint32_t position, uint32_t rowIndex, uint32_t bytesPerRow,
                          uint32_t limit)
{
    if (!rows)
        return 0;
    const uint8_t* row = rows + static_cast<size_t>(rowIndex) * bytesPerRow;
    const uint8_t* above = rowIndex > 0 ? row - bytesPerRow : nullptr;
    if (position >= bytesPerRow)
        return 0;
    return LiteralRun(row, above, position, bytesPerRow, limit);
}

size_t EncodeBandRow(const uint8_t* p, const uint8_t* u, uint32_t w, uint8_t* out, size_t room)
{
    if (!out || !p || w == 0)
        return 0;
    if (w > kMaskRowBytes)
        return EncodeRowLanes(p, u, w, out, room);
    return u ? EncodeRowMasked<true>(p, u, w, out, room) : EncodeRowMasked<false>(p, nullptr, w, out, room);
}

uint32_t EncodeBand(const uint8_t* rows, uint32_t bytesPerRow, uint32_t rowCount, uint8_t* buffer,
                    uint32_t bufferSize, BandChunkSink sink, void* context)
{
    if (!buffer || !sink || bufferSize < 4 || (rowCount > 0 && (!rows || bytesPerRow == 0)))
        return 0;
    uint32_t length = 1;
    uint32_t rowsInChunk = 0;
    uint32_t done = 0;
    buffer[0] = BANDCODE_NOP;
    auto close = [&]() {
        if (length & 1)
            buffer[length++] = BANDCODE_NOP;
        bool ok = sink(context, buffer, length);
        if (ok)
            done += rowsInChunk;
        buffer[0] = BANDCODE_NOP;
        length = 1;
        rowsInChunk = 0;
        return ok;
    };
    for (uint32_t r = 0; r < rowCount; ++r) {
        const uint8_t* row = rows + static_cast<size_t>(r) * bytesPerRow;
        const uint8_t* above = r > 0 ? row - bytesPerRow : nullptr;
        // One byte stays free for the padding.
        size_t n = EncodeBandRow(row, above, bytesPerRow, buffer + length, bufferSize - length - 1);
        if (n == 0 && rowsInChunk > 0) {
            // The row does not fit behind the others: it opens the next chunk.
            if (!close())
                return done;
            n = EncodeBandRow(row, above, bytesPerRow, buffer + length, bufferSize - length - 1);
        }
        if (n == 0)
            return done;
        length += static_cast<uint32_t>(n);
        ++rowsInChunk;
        if (length >= BAND_CHUNK_LIMIT && !close())
            return done;
    }
    close();
    return done;
}

uint32_t BuildWhiteBand(uint8_t* buffer, uint32_t bufferSize, uint32_t bytesPerRow, uint32_t rowCount)
{
    if (!buffer || bytesPerRow == 0 || rowCount == 0)
        return 0;
    uint64_t need = 1 + 3ull * (bytesPerRow / 255 + 1) + (rowCount - 1) + 1;
    if (need > bufferSize)
        return 0;
    uint32_t n = 0;
    buffer[n++] = BANDCODE_NOP;
    for (uint32_t k = 0; k < bytesPerRow / 255; ++k) {
        buffer[n++] = 0xBF;
        buffer[n++] = 0xB8;
        buffer[n++] = 0x00;
    }
    uint32_t rest = bytesPerRow % 255;
    if (rest >= 8) {
        buffer[n++] = static_cast<uint8_t>(0xA0 + rest / 8);
        buffer[n++] = static_cast<uint8_t>(0x80 + (rest & 7) * 8);
        buffer[n++] = 0x00;
    } else if (rest >= 2) {
        buffer[n++] = static_cast<uint8_t>(0x40 + rest * 8);
        buffer[n++] = 0x00;
    } else if (rest == 1) {
        buffer[n++] = 0x08;
        buffer[n++] = 0x00;
    }
    std::memset(buffer + n, BANDCODE_SAME_ROW, rowCount - 1);
    n += rowCount - 1;
    if (n & 1)
        buffer[n++] = BANDCODE_NOP;
    return n;
}

uint32_t EncodeEngineBlocks(const uint8_t* rows, uint32_t bytesPerRow, uint32_t rowCount, bool lastOfPage,
                            uint8_t* buffer, BandChunkSink sink, void* context)
{
    if (!buffer || !sink || (rowCount > 0 && (!rows || bytesPerRow == 0)))
        return 0;
    uint32_t length = 0;
    uint32_t rowsInBlock = 0;
    uint32_t done = 0;
    auto close = [&](bool last) {
        if (last) {
            if (!(length & 1))
                buffer[length++] = BANDCODE_NOP;
            buffer[length++] = BANDCODE_END;
        } else if (length & 1) {
            buffer[length++] = BANDCODE_NOP;
        }
        bool ok = sink(context, buffer, length);
        if (ok)
            done += rowsInBlock;
        length = 0;
        rowsInBlock = 0;
        return ok;
    };
    for (uint32_t r = 0; r < rowCount; ++r) {
        const uint8_t* row = rows + static_cast<size_t>(r) * bytesPerRow;
        const uint8_t* above = r > 0 ? row - bytesPerRow : nullptr;
        size_t n = EncodeBandRow(row, above, bytesPerRow, buffer + length, ENGINE_BLOCK_LIMIT - length);
        if (n == 0 && rowsInBlock > 0) {
            if (!close(false))
                return done;
            n = EncodeBandRow(row, above, bytesPerRow, buffer, ENGINE_BLOCK_LIMIT);
        }
        if (n == 0)
            return done;
        length += static_cast<uint32_t>(n);
        ++rowsInBlock;
    }
    if (rowsInBlock > 0 || lastOfPage)
        close(lastOfPage);
    return done;
}

// Decoder states between code bytes.
namespace {

enum : uint8_t { READ_CODE, READ_TYPE, READ_VALUE, READ_LITERALS };

BandDecodeStatus Bad(BandDecoder* d, const char* why, uint64_t at)
{
    d->Status = BAND_DECODE_BAD;
    d->Error = why;
    d->ErrorOffset = at;
    return d->Status;
}

// After every code but "@": a row reaching its end is complete.
bool EndOfCode(BandDecoder* d)
{
    if (d->Position < d->BytesPerLine)
        return true;
    if (d->RowsDone >= d->FirstRow && d->Sink &&
        !d->Sink(d->SinkContext, d->RowsDone, d->Row, d->BytesPerLine)) {
        Bad(d, "stopped by the reader", d->CodeOffset);
        return false;
    }
    ++d->RowsDone;
    d->Position = 0;
    if (d->RowsDone >= d->RowCount)
        d->Status = BAND_DECODE_DONE;
    return true;
}

// What a type byte (after the XOR of a prefix) stands for, with H from
// the prefix.
struct TypeCode {
    uint32_t skip, cBytes, repeat, literals;
    bool takesValue;
};

inline TypeCode ReadType(uint8_t t, uint32_t h)
{
    const uint32_t c = (t >> 3) & 7, s = t & 7;
    TypeCode k{0, 0, 0, 0, false};
    switch (t >> 6) {
    case 0:
        k.skip = s;
        k.literals = c + h;
        break;
    case 1:
        k.skip = s;
        k.repeat = c + h;
        break;
    case 3:
        if (h == 0 && c == 0) {
            k.skip = s;
        } else if (h == 0 && c == 1 && s > 0) {
            k.cBytes = 1;
            k.literals = s;
        } else if (s == 0) {
            k.cBytes = c + h;
        } else {
            k.repeat = c + h;
            k.literals = s;
        }
        break;
    default:
        if (h > 0 && c == 1) {
            k.cBytes = 1;
            k.literals = s + h;
        } else {
            k.repeat = c;
            k.literals = s + h;
        }
        break;
    }
    // Type 01 always takes its value byte, even for no repeats.
    k.takesValue = (t >> 6) == 1 || k.repeat > 0;
    return k;
}

// The high bit of every zero byte of x.
inline uint64_t ZeroBytes(uint64_t x)
{
    constexpr uint64_t low7 = kOnes * 0x7F;
    return ~(((x & low7) + low7) | x | low7);
}

// 0x43 bytes among n bytes, of which `readable` may be read.
inline uint64_t CountCBytes(const uint8_t* s, size_t n, size_t readable)
{
    uint64_t count = 0;
    size_t k = 0;
    for (; k + 16 <= n; k += 16)
        count += static_cast<uint32_t>(__builtin_popcount(ValueMask(s + k, BANDCODE_C_BYTE)));
    if (k < n) {
        if (readable - k >= 16) {
            uint32_t m = ValueMask(s + k, BANDCODE_C_BYTE) & ((1u << (n - k)) - 1);
            count += static_cast<uint32_t>(__builtin_popcount(m));
        } else {
            for (; k < n; ++k)
                count += s[k] == BANDCODE_C_BYTE;
        }
    }
    return count;
}

// Copies and fills that write exactly n bytes (the row buffer's bytes past
// them keep the row before), without a call for the short ones.
inline void CopyExact(uint8_t* d, const uint8_t* s, size_t n)
{
    if (n >= 8 && n <= 16) {
        uint64_t a = Load8(s), b = Load8(s + n - 8);
        Store8(d, a);
        Store8(d + n - 8, b);
    } else if (n >= 4 && n < 8) {
        uint32_t a = Load4(s), b = Load4(s + n - 4);
        Store4(d, a);
        Store4(d + n - 4, b);
    } else if (n < 4) {
        for (size_t k = 0; k < n; ++k)
            d[k] = s[k];
    } else {
        std::memcpy(d, s, n);
    }
}

inline void FillExact(uint8_t* d, uint8_t v, size_t n)
{
    if (n >= 8 && n <= 16) {
        uint64_t a = kOnes * v;
        Store8(d, a);
        Store8(d + n - 8, a);
    } else if (n < 8) {
        for (size_t k = 0; k < n; ++k)
            d[k] = v;
    } else {
        std::memset(d, v, n);
    }
}

// Decodes, from code[i], every code that lies wholly in the input, while the
// decoder reads whole codes; returns where it stopped: at the end of the
// input, at a code the input cuts (for the byte-at-a-time path), or at the
// end of the rows or of good data.
size_t DecodeWholeCodes(BandDecoder* d, const uint8_t* code, size_t length, size_t i)
{
    const uint32_t w = d->BytesPerLine;
    const uint64_t base = d->CodeOffset - i;
    uint8_t* const row = d->Row;
    uint32_t pos = d->Position;
    uint64_t cBytes = 0;
    while (i < length) {
        if (length - i >= 24) {
            // The common code of a text row: an optional skip code, then a
            // type byte of one to seven literals with a skip of its own.
            // Eight row bytes are blended in one store (the bytes past the
            // literals keep the row before).
            uint8_t b = code[i];
            const uint32_t skip = (b & 0x1Fu) * 8;
            const bool folded = (b & 0xE0) == 0x80 && pos + skip < w;
            pos += folded ? skip : 0;
            i += folded;
            b = code[i];
            const uint32_t at = pos + (b & 7u);
            if (b >= 0x08 && b < 0x40 && at + 8 <= w) {
                const uint32_t l = b >> 3;
                const uint64_t keep = ~0ull << (8 * l);
                const uint64_t literals = Load8(code + i + 1);
                Store8(row + at, (literals & ~keep) | (Load8(row + at) & keep));
                cBytes += static_cast<uint32_t>(__builtin_popcountll(ZeroBytes((literals ^ (kOnes * BANDCODE_C_BYTE)) | keep)));
                pos = at + l;
                i += 1 + l;
                continue;
            }
        }
        const size_t start = i;
        const uint8_t b = code[i];
        if (b == BANDCODE_NOP) {
            ++i;
            continue;
        }
        if (b == BANDCODE_SAME_ROW) {
            ++i;
            pos = w;
        } else if (b == BANDCODE_END) {
            ++i;
            d->CodeOffset = base + i;
            d->Position = pos;
            d->CBytesAsData += cBytes;
            Bad(d, "end of the sheet's data before its last row", base + start);
            return i;
        } else if (b >= 0x80 && b <= 0x9F) {
            ++i;
            pos += (b & 0x1F) * 8u;
        } else {
            uint32_t h = 0;
            uint8_t t = b;
            if (b >= 0xA0 && b <= 0xBF) {
                if (length - i < 2)
                    break;
                h = (b & 0x1Fu) * 8;
                t = static_cast<uint8_t>(code[i + 1] ^ 0xC0);
                d->Prefix = static_cast<uint16_t>(h);
                i += 2;
            } else {
                ++i;
            }
            const TypeCode k = ReadType(t, h);
            const uint32_t writes = k.cBytes + k.repeat + k.literals;
            if (writes > 0 && static_cast<uint64_t>(pos) + k.skip + writes > w) {
                d->CodeOffset = base + i;
                d->Position = pos;
                d->CBytesAsData += cBytes;
                Bad(d, "code runs past the end of the row", base + start);
                return i;
            }
            if (length - i < static_cast<size_t>(k.takesValue) + k.literals) {
                i = start;
                break;
            }
            pos += k.skip;
            if (k.cBytes) {
                FillExact(row + pos, BANDCODE_C_BYTE, k.cBytes);
                pos += k.cBytes;
            }
            if (k.takesValue) {
                const uint8_t v = code[i++];
                cBytes += v == BANDCODE_C_BYTE;
                if (k.repeat) {
                    FillExact(row + pos, v, k.repeat);
                    pos += k.repeat;
                }
            }
            if (k.literals) {
                cBytes += CountCBytes(code + i, k.literals, length - i);
                CopyExact(row + pos, code + i, k.literals);
                pos += k.literals;
                i += k.literals;
            }
        }
        if (pos >= w) {
            d->Position = pos;
            d->CodeOffset = base + i;
            if (!EndOfCode(d) || d->Status != BAND_DECODE_MORE) {
                d->CBytesAsData += cBytes;
                return i;
            }
            pos = 0;
        }
    }
    d->Position = pos;
    d->CodeOffset = base + i;
    d->CBytesAsData += cBytes;
    return i;
}

}  // namespace

void BandDecoderInit(BandDecoder* decoder, uint8_t* rowBuffer, uint32_t bytesPerLine, uint32_t firstRow,
                     uint32_t rowCount, BandRowSink sink, void* context)
{
    if (!decoder)
        return;
    *decoder = BandDecoder{};
    decoder->Row = rowBuffer;
    decoder->BytesPerLine = bytesPerLine;
    decoder->FirstRow = firstRow;
    decoder->RowCount = rowCount;
    decoder->Sink = sink;
    decoder->SinkContext = context;
    decoder->Status = rowCount == 0 ? BAND_DECODE_DONE : BAND_DECODE_MORE;
    if (rowCount > 0 && (!rowBuffer || bytesPerLine == 0)) {
        Bad(decoder, "no row buffer", 0);
        return;
    }
    if (rowBuffer)
        std::memset(rowBuffer, 0, bytesPerLine);
}

BandDecodeStatus BandDecoderFeed(BandDecoder* d, const uint8_t* code, size_t length, size_t* used)
{
    size_t i = 0;
    if (!d) {
        if (used)
            *used = 0;
        return BAND_DECODE_BAD;
    }
    if (!code)
        length = 0;
    const uint32_t w = d->BytesPerLine;
    while (d->Status == BAND_DECODE_MORE && i < length) {
        if (d->State == READ_CODE) {
            i = DecodeWholeCodes(d, code, length, i);
            if (d->Status != BAND_DECODE_MORE || i == length)
                break;
        }
        // One byte of a code that the end of the input cuts.
        uint64_t at = d->CodeOffset;
        if (d->State == READ_LITERALS) {
            size_t n = length - i < d->LiteralsLeft ? length - i : d->LiteralsLeft;
            d->CBytesAsData += CountCBytes(code + i, n, length - i);
            std::memcpy(d->Row + d->Position, code + i, n);
            d->Position += static_cast<uint32_t>(n);
            d->LiteralsLeft = static_cast<uint16_t>(d->LiteralsLeft - n);
            i += n;
            d->CodeOffset += n;
            if (d->LiteralsLeft == 0) {
                d->State = READ_CODE;
                if (!EndOfCode(d))
                    break;
            }
            continue;
        }
        uint8_t b = code[i++];
        ++d->CodeOffset;
        if (d->State == READ_VALUE) {
            d->CBytesAsData += b == BANDCODE_C_BYTE;
            std::memset(d->Row + d->Position, b, d->RepeatLeft);
            d->Position += d->RepeatLeft;
            d->RepeatLeft = 0;
            d->State = d->LiteralsLeft ? READ_LITERALS : READ_CODE;
            if (d->State == READ_CODE && !EndOfCode(d))
                break;
            continue;
        }
        uint32_t h = 0;
        uint8_t t;
        if (d->State == READ_TYPE) {
            h = d->Prefix;
            t = static_cast<uint8_t>(b ^ 0xC0);
            at = d->CodeOffset - 2;
            d->State = READ_CODE;
        } else if (b == BANDCODE_NOP) {
            continue;
        } else if (b == BANDCODE_SAME_ROW) {
            d->Position = w;
            if (!EndOfCode(d))
                break;
            continue;
        } else if (b == BANDCODE_END) {
            Bad(d, "end of the sheet's data before its last row", at);
            break;
        } else if (b >= 0x80 && b <= 0x9F) {
            d->Position += (b & 0x1F) * 8u;
            if (!EndOfCode(d))
                break;
            continue;
        } else if (b >= 0xA0 && b <= 0xBF) {
            d->Prefix = static_cast<uint16_t>((b & 0x1F) * 8);
            d->State = READ_TYPE;
            continue;
        } else {
            t = b;
        }
        const TypeCode k = ReadType(t, h);
        uint32_t writes = k.cBytes + k.repeat + k.literals;
        if (writes > 0 && static_cast<uint64_t>(d->Position) + k.skip + writes > w) {
            Bad(d, "code runs past the end of the row", at);
            break;
        }
        d->Position += k.skip;
        if (k.cBytes) {
            std::memset(d->Row + d->Position, BANDCODE_C_BYTE, k.cBytes);
            d->Position += k.cBytes;
        }
        d->LiteralsLeft = static_cast<uint16_t>(k.literals);
        if (k.takesValue) {
            d->RepeatLeft = static_cast<uint16_t>(k.repeat);
            d->State = READ_VALUE;
        } else if (k.literals > 0) {
            d->State = READ_LITERALS;
        } else if (!EndOfCode(d)) {
            break;
        }
    }
    if (used)
        *used = i;
    return d->Status;
}

BandDecodeStatus BandDecoderFinish(BandDecoder* decoder)
{
    if (!decoder)
        return BAND_DECODE_BAD;
    if (decoder->Status == BAND_DECODE_MORE)
        Bad(decoder, decoder->State == READ_CODE && decoder->Position == 0 ? "code ends before the sheet's last row"
                                                                             : "code ends inside a row",
            decoder->CodeOffset);
    return decoder->Status;
}

namespace {

struct RangeCopy {
    uint8_t* out;
    uint32_t from, to;
};

bool CopyRange(void* context, uint32_t, const uint8_t* row, uint32_t)
{
    auto* c = static_cast<RangeCopy*>(context);
    std::memcpy(c->out, row + c->from, c->to - c->from);
    c->out += c->to - c->from;
    return true;
}

}  // namespace

bool DecodeSheet(const uint8_t* code, size_t length, uint32_t bytesPerLine, uint32_t firstRow, uint32_t fromByte,
                 uint32_t toByte, uint32_t rowCount, uint8_t* rowBuffer, uint8_t* out, const char** error)
{
    if (fromByte > toByte || toByte > bytesPerLine || (!out && toByte > fromByte)) {
        if (error)
            *error = "byte range outside the row";
        return false;
    }
    RangeCopy copy{out, fromByte, toByte};
    BandDecoder d;
    BandDecoderInit(&d, rowBuffer, bytesPerLine, firstRow, rowCount, CopyRange, &copy);
    BandDecoderFeed(&d, code, length, nullptr);
    BandDecoderFinish(&d);
    if (error)
        *error = d.Error;
    return d.Status == BAND_DECODE_DONE;
}
