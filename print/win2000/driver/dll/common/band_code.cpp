// Band code: encoder of a row, of a band in chunks, of white bands and of the
// engine manager's blocks; the streaming decoder of a sheet.
//
// Both directions work on words, not bytes. The encoder builds, for a row
// that differs from the one above, bit masks of the whole row (bytes that
// differ, bytes no literal run takes, pairs) 32 bytes a step where the
// processor has AVX2 (chosen at run time), else sixteen, and codes the runs
// of a 56-byte window from mask words: the short literal runs of text one
// after the other without testing bytes, the others by the full rules.
// Rows wider than the masks hold are scanned sixteen bytes a step instead.
// The decoder takes every code that lies wholly in its input in one go: the
// short literal and run codes of text rows from a table of code lengths
// built for 64 code positions at a time, with one eight-byte store each;
// it falls back to a byte-at-a-time state machine only for a code that a
// piece boundary cuts. Output bytes are the same either way.
#include "band_code.h"

#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define BANDCODE_AVX2 1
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

// Rows up to this width are coded from masks of the whole row; each code
// then reads its skip, literal count and kind from mask words instead of
// testing bytes.
constexpr uint32_t kMaskRowBytes = 4096;
constexpr uint32_t kMaskWords = kMaskRowBytes / 64 + 3;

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

// 56 mask bits from bit `k` on, in one load; the bits above them are
// zero or the next ones.
constexpr uint64_t kLow56 = (1ull << 56) - 1;

inline uint64_t Bits56(const uint64_t* m, uint32_t k)
{
    if constexpr (std::endian::native == std::endian::little) {
        return Load8(reinterpret_cast<const uint8_t*>(m) + (k >> 3)) >> (k & 7);
    } else {
        return Bits(m, k) & kLow56;
    }
}

// The masks of one word of 64 bytes at p (reading p[0..66) and, with an
// above row, u[0..65)): p[k] differs from u[k]; no literal run takes p[k]
// (a 0x43, the start of three equal bytes, or a byte equal to the one above
// whose next byte is equal to its own above or starts a pair); p[k] equals
// p[k + 1].
struct MaskWord {
    uint64_t diff, stop, pair;
};

template <bool kAbove>
inline MaskWord PortableWord(const uint8_t* p, const uint8_t* u)
{
    MaskWord m{kAbove ? 0 : ~0ull, 0, 0};
    for (uint32_t k = 0; k < 64; ++k) {
        const bool pair = p[k] == p[k + 1], pairNext = p[k + 1] == p[k + 2];
        bool stop = p[k] == BANDCODE_C_BYTE || (pair && pairNext);
        if (kAbove) {
            const bool same = p[k] == u[k];
            m.diff |= static_cast<uint64_t>(!same) << k;
            stop = stop || (same && (p[k + 1] == u[k + 1] || pairNext));
        }
        m.stop |= static_cast<uint64_t>(stop) << k;
        m.pair |= static_cast<uint64_t>(pair) << k;
    }
    return m;
}

#if defined(__SSE2__)
// Sixteen bytes: the masks of diff (inverted), stop and pair.
template <bool kAbove>
inline void Sse2Lanes(const uint8_t* p, const uint8_t* u, uint32_t& same, uint32_t& stop, uint32_t& pair)
{
    const __m128i a = Load16(p), a1 = Load16(p + 1), a2 = Load16(p + 2);
    const __m128i pr = _mm_cmpeq_epi8(a, a1), prNext = _mm_cmpeq_epi8(a1, a2);
    __m128i st = _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(BANDCODE_C_BYTE))),
                              _mm_and_si128(pr, prNext));
    if (kAbove) {
        const __m128i sm = _mm_cmpeq_epi8(a, Load16(u)), smNext = _mm_cmpeq_epi8(a1, Load16(u + 1));
        st = _mm_or_si128(st, _mm_and_si128(sm, _mm_or_si128(smNext, prNext)));
        same = static_cast<uint32_t>(_mm_movemask_epi8(sm));
    }
    stop = static_cast<uint32_t>(_mm_movemask_epi8(st));
    pair = static_cast<uint32_t>(_mm_movemask_epi8(pr));
}

template <bool kAbove>
inline MaskWord Sse2Word(const uint8_t* p, const uint8_t* u)
{
    uint32_t same[4] = {0, 0, 0, 0}, stop[4], pair[4];
    for (uint32_t k = 0; k < 4; ++k)
        Sse2Lanes<kAbove>(p + 16 * k, kAbove ? u + 16 * k : nullptr, same[k], stop[k], pair[k]);
    auto join = [](const uint32_t* v) {
        return v[0] | static_cast<uint64_t>(v[1]) << 16 | static_cast<uint64_t>(v[2]) << 32 |
               static_cast<uint64_t>(v[3]) << 48;
    };
    return MaskWord{~join(same), join(stop), join(pair)};
}
#endif

#if defined(BANDCODE_AVX2)
__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 32 bytes: the masks of diff (inverted), stop and pair.
template <bool kAbove>
__attribute__((target("avx2"))) inline void Avx2Lanes(const uint8_t* p, const uint8_t* u, uint64_t& same,
                                                       uint64_t& stop, uint64_t& pair)
{
    const __m256i a = Load32(p), a1 = Load32(p + 1), a2 = Load32(p + 2);
    const __m256i pr = _mm256_cmpeq_epi8(a, a1), prNext = _mm256_cmpeq_epi8(a1, a2);
    __m256i st = _mm256_or_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(static_cast<char>(BANDCODE_C_BYTE))),
                                 _mm256_and_si256(pr, prNext));
    if (kAbove) {
        const __m256i sm = _mm256_cmpeq_epi8(a, Load32(u)), smNext = _mm256_cmpeq_epi8(a1, Load32(u + 1));
        st = _mm256_or_si256(st, _mm256_and_si256(sm, _mm256_or_si256(smNext, prNext)));
        same = static_cast<uint32_t>(_mm256_movemask_epi8(sm));
    }
    stop = static_cast<uint32_t>(_mm256_movemask_epi8(st));
    pair = static_cast<uint32_t>(_mm256_movemask_epi8(pr));
}

template <bool kAbove>
__attribute__((target("avx2"))) inline MaskWord Avx2Word(const uint8_t* p, const uint8_t* u)
{
    uint64_t same0 = 0, stop0, pair0, same1 = 0, stop1, pair1;
    Avx2Lanes<kAbove>(p, u, same0, stop0, pair0);
    Avx2Lanes<kAbove>(p + 32, kAbove ? u + 32 : nullptr, same1, stop1, pair1);
    return MaskWord{~(same0 | same1 << 32), stop0 | stop1 << 32, pair0 | pair1 << 32};
}
#endif

// Words of a row whose 64 bytes and the two after them lie in the row.
inline uint32_t FullMaskWords(uint32_t w)
{
    return w >= 2 ? (w - 2) / 64 : 0;
}

// The row's last bytes, from word `last` = FullMaskWords(w) on (at most 65
// bytes), as copies in `bp` and `bu` (256 bytes each): the byte after the
// row differs from the row's last byte, so that neither starts a pair.
// Returns the copy of byte 64 * last.
inline const uint8_t* TailCopy(const uint8_t* row, uint32_t w, uint32_t last, uint8_t* buf, bool pad)
{
    const uint32_t r = w - last * 64;
    uint8_t* t;
    if (w >= 96) {
        std::memcpy(buf, row + w - 96, 96);
        t = buf + 96 - r;
    } else {
        std::memcpy(buf, row, w);
        t = buf + last * 64;
    }
    std::memset(t + r, 0, 64);
    if (pad)
        t[r] = static_cast<uint8_t>(~t[r - 1]);
    return t;
}

// Ends the masks at the row end: for the word at 64 * i holding bytes up to
// w, bits from w on are differing stops without pairs, and the row's last
// byte is a stop when it equals the one above.
inline MaskWord EndMaskWord(MaskWord m, uint32_t i, uint32_t w)
{
    const uint32_t first = i * 64;
    const uint64_t valid = w - first >= 64 ? ~0ull : (1ull << (w - first)) - 1;
    const uint64_t last = w - 1 - first < 64 ? 1ull << (w - 1 - first) : 0;
    m.stop |= (~m.diff & last) | ~valid;
    m.diff |= ~valid;
    m.pair &= valid;
    return m;
}

// The masks of the words from `fromWord` to the row end, and the guard
// words after it (all differing stops), with one instruction set's words.
// Always inlined, so that the words are built with the caller's
// instruction set.
template <bool kAbove, MaskWord (*Word)(const uint8_t*, const uint8_t*)>
__attribute__((always_inline)) inline void RowMasksWith(const uint8_t* p, const uint8_t* u, uint32_t w,
                                                        uint32_t fromWord, RowMasks& r)
{
    const uint32_t full = FullMaskWords(w);
    for (uint32_t i = fromWord; i < full; ++i) {
        const MaskWord m = Word(p + i * 64, kAbove ? u + i * 64 : nullptr);
        r.diff[i] = m.diff;
        r.stop[i] = m.stop;
        r.pair[i] = m.pair;
    }
    uint8_t bp[256], bu[256];
    const uint8_t* tp = TailCopy(p, w, full, bp, true);
    const uint8_t* tu = kAbove ? TailCopy(u, w, full, bu, false) : nullptr;
    // The row's last 2 to 65 bytes: one word, and rarely one more byte.
    const uint32_t words = w - full * 64 > 64 ? 2 : 1;
    for (uint32_t i = full; i < full + words; ++i) {
        const uint32_t k = (i - full) * 64;
        const MaskWord m = EndMaskWord(Word(tp + k, kAbove ? tu + k : nullptr), i, w);
        r.diff[i] = m.diff;
        r.stop[i] = m.stop;
        r.pair[i] = m.pair;
    }
    for (uint32_t i = full + words; i <= full + 2; ++i) {
        r.diff[i] = ~0ull;
        r.stop[i] = ~0ull;
        r.pair[i] = 0;
    }
}

// Per instruction set: the first byte that differs from the row above (w
// when none does), and the masks of a row from word `fromWord` on.
struct RowScanner {
    uint32_t (*firstDifference)(const uint8_t* p, const uint8_t* u, uint32_t w);
    void (*rowMasks)(const uint8_t* p, const uint8_t* u, uint32_t w, uint32_t fromWord, RowMasks& r);
};

uint32_t FirstDifferencePortable(const uint8_t* p, const uint8_t* u, uint32_t w)
{
    uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        if (Load8(p + x) != Load8(u + x)) {
            for (; p[x] == u[x]; ++x) {
            }
            return x;
        }
    }
    while (x < w && p[x] == u[x])
        ++x;
    return x;
}

void RowMasksPortable(const uint8_t* p, const uint8_t* u, uint32_t w, uint32_t fromWord, RowMasks& r)
{
    if (u)
        RowMasksWith<true, PortableWord<true>>(p, u, w, fromWord, r);
    else
        RowMasksWith<false, PortableWord<false>>(p, u, w, fromWord, r);
}

#if defined(__SSE2__)
uint32_t FirstDifferenceSse2(const uint8_t* p, const uint8_t* u, uint32_t w)
{
    return SameAsAbove(p, u, 0, w);
}

void RowMasksSse2(const uint8_t* p, const uint8_t* u, uint32_t w, uint32_t fromWord, RowMasks& r)
{
    if (u)
        RowMasksWith<true, Sse2Word<true>>(p, u, w, fromWord, r);
    else
        RowMasksWith<false, Sse2Word<false>>(p, u, w, fromWord, r);
}
#endif

#if defined(BANDCODE_AVX2)
__attribute__((target("avx2"))) inline uint64_t Avx2Equal64(const uint8_t* p, const uint8_t* q)
{
    const uint32_t lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(p), Load32(q))));
    const uint32_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(p + 32), Load32(q + 32))));
    return lo | static_cast<uint64_t>(hi) << 32;
}

// Equal rows are the most common ones: 128 bytes a step, with one test.
__attribute__((target("avx2"))) uint32_t FirstDifferenceAvx2(const uint8_t* p, const uint8_t* u, uint32_t w)
{
    uint32_t x = 0;
    for (; x + 128 <= w; x += 128) {
        __m256i d = _mm256_setzero_si256();
        for (uint32_t k = 0; k < 128; k += 32)
            d = _mm256_or_si256(d, _mm256_xor_si256(Load32(p + x + k), Load32(u + x + k)));
        if (!_mm256_testz_si256(d, d))
            break;
    }
    for (; x + 64 <= w; x += 64) {
        const uint64_t m = ~Avx2Equal64(p + x, u + x);
        if (m)
            return x + Ctz64(m);
    }
    if (x == w)
        return w;
    if (w >= 64) {
        const uint64_t m = ~Avx2Equal64(p + w - 64, u + w - 64) >> (x - (w - 64));
        return m ? x + Ctz64(m) : w;
    }
    return FirstDifferencePortable(p, u, w);
}

__attribute__((target("avx2"))) void RowMasksAvx2(const uint8_t* p, const uint8_t* u, uint32_t w,
                                                   uint32_t fromWord, RowMasks& r)
{
    if (u)
        RowMasksWith<true, Avx2Word<true>>(p, u, w, fromWord, r);
    else
        RowMasksWith<false, Avx2Word<false>>(p, u, w, fromWord, r);
}
#endif

const RowScanner kPortableScanner{FirstDifferencePortable, RowMasksPortable};
#if defined(__SSE2__)
const RowScanner kSse2Scanner{FirstDifferenceSse2, RowMasksSse2};
#endif
#if defined(BANDCODE_AVX2)
const RowScanner kAvx2Scanner{FirstDifferenceAvx2, RowMasksAvx2};
#endif

// The best level the processor has, at most `level`.
const RowScanner* PickRowScanner(int level)
{
#if defined(BANDCODE_AVX2)
    if (level >= 2 && __builtin_cpu_supports("avx2"))
        return &kAvx2Scanner;
#endif
#if defined(__SSE2__)
    if (level >= 1)
        return &kSse2Scanner;
#endif
    (void)level;
    return &kPortableScanner;
}

// Chosen once per process (the processor does not change under us); tests
// may ask for a lower level to exercise the other paths.
std::atomic<const RowScanner*>& ScannerSlot()
{
    static std::atomic<const RowScanner*> slot{PickRowScanner(2)};
    return slot;
}

inline const RowScanner& Scanner()
{
    return *ScannerSlot().load(std::memory_order_relaxed);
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

// A window's run at `hold` that starts with a pair, holds a stop or is
// long, after b bytes equal to the row above, coded by the full rules when
// the bytes it needs lie in the window (a run of 2 to 7 bytes other than
// 0x43, at most 16 literals); `next` is the position after it. False
// leaves it to the caller.
inline bool CodeWindowRun(const RowMasks& r, const uint8_t* p, uint32_t w, uint32_t x, uint64_t diff, uint32_t hold,
                          uint32_t b, uint8_t*& out, uint32_t& next)
{
    const uint8_t v = p[x + hold];
    if (v == BANDCODE_C_BYTE || hold > 40)
        return false;
    const uint64_t pairs = Bits56(r.pair, x), pr = pairs >> hold;
    uint32_t j = 0, from = hold, l = 0;
    if (pr & 1) {
        if (!(~pr & 0x7E))
            return false;
        j = 1 + Ctz64(~pr);
        from = hold + j;
    }
    if (!j || !(b & 7)) {
        // The literals: after a run only when no skip is left over.
        const uint64_t stops = (Bits56(r.stop, x) >> from) | ((~diff >> from) & 0xFF) | ((pairs >> from) & 1) |
                               (1ull << (56 - from));
        l = Ctz64(stops);
        if (l > 16 || from + l > 55 || (l && x + from + 16 > w))
            return false;
    }
    uint8_t* o = out;
    o[0] = static_cast<uint8_t>(0x80 + (b >> 3));
    o += b > 7;
    const uint32_t rest = b & 7;
    if (j && rest) {
        o = PutRun(o, rest, j, v);
    } else if (j) {
        o = l > 0 ? PutRunWithLiterals(o, j, l, v) : PutRun(o, 0, j, v);
    } else if (l > 7) {
        o[0] = static_cast<uint8_t>(0xA0 + l / 8);
        o[1] = static_cast<uint8_t>(0xC0 + (l & 7) * 8 + rest);
        o += 2;
    } else {
        *o++ = static_cast<uint8_t>(l * 8 + rest);
    }
    if (l)
        std::memcpy(o, p + x + from, 16);
    out = o + l;
    next = x + from + l;
    return true;
}

// Codes, from x on, the runs of bytes that differ from the row above and
// code as plain literals behind a skip: shorter than eight, no byte a stop,
// the first not starting a pair. Such a run is exactly one literal code
// (every byte after it is equal to the one above), so all such runs of a
// mask window before the first that needs the full rules are coded one
// after the other without testing bytes; stretches of a whole window equal
// to the row above become skip codes. Returns where it stopped: before the
// bytes equal to the row above that precede a run needing the full rules,
// or the row's end.
inline uint32_t CodePlainRuns(const RowMasks& r, const uint8_t* p, uint32_t w, uint32_t x, uint8_t*& out,
                              const uint8_t* end)
{
    // A local pointer: stores through a byte pointer could otherwise alias it.
    uint8_t* o = out;
    // A window's codes take at most 160 bytes, the last literals written as 16.
    while (x < w && end - o >= 160) {
        // A window of 56 bytes; the bits above it count as one differing
        // run that may go on, so no run reaching them is coded here.
        const uint64_t diff = Bits56(r.diff, x) | ~kLow56;
        if (diff == ~kLow56) {
            // Skip codes up to the next differing byte, unless the row ends first.
            uint32_t d = x + 56;
            uint64_t m;
            while (!(m = Bits56(r.diff, d) & kLow56))
                d += 56;
            d += Ctz64(m);
            if (d >= w) {
                *o++ = BANDCODE_SAME_ROW;
                x = w;
                break;
            }
            for (uint32_t b = d - x; b > 7;) {
                const uint32_t n = b / 8 < 31 ? b / 8 : 31;
                *o++ = static_cast<uint8_t>(0x80 + n);
                b -= n * 8;
                x += n * 8;
            }
            continue;
        }
        const uint64_t starts = diff & ~(diff << 1);
        uint64_t ends = diff & ~(diff >> 1);
        // Marks in the runs that need the full rules: stops, a pair at the
        // start, eight bytes or more, the window's top, and runs too near
        // the row end for 16-byte reads. The runs before the one holding
        // the first mark are coded.
        const uint64_t d2 = diff & (diff >> 1), d4 = d2 & (d2 >> 2);
        uint64_t bad = (Bits56(r.stop, x) & diff) | (Bits56(r.pair, x) & starts) | (d4 & (d4 >> 4));
        if (x + 56 + 15 > w) {
            const int t = static_cast<int>(w) - static_cast<int>(x) - 15;
            bad |= starts & (t > 0 ? ~0ull << t : ~0ull);
        }
        const uint64_t upTo = starts & ((2ull << Ctz64(bad)) - 1);
        const uint32_t hold = 63 - static_cast<uint32_t>(__builtin_clzll(upTo));
        uint64_t good = upTo & ~(1ull << hold);
        uint32_t done = 0;
        while (good) {
            const uint32_t s = Ctz64(good), e = Ctz64(ends) + 1, l = e - s, b = s - done;
            o[0] = static_cast<uint8_t>(0x80 + (b >> 3));
            o += b > 7;
            o[0] = static_cast<uint8_t>(l * 8 + (b & 7));
            std::memcpy(o + 1, p + x + s, 16);
            o += 1 + l;
            done = e;
            good &= good - 1;
            ends &= ends - 1;
        }
        // The run at `hold`: the bytes past the row end (the rest of the row
        // equals the row above), a run that goes on past the window, a
        // short run of equal bytes behind a skip, or one for the full rules.
        const uint32_t b = hold - done;
        if (x + hold >= w) {
            *o++ = BANDCODE_SAME_ROW;
            x = w;
            break;
        }
        if (!(~diff >> hold)) {
            if (done == 0 && b < 8)
                break;
            if (done == 0) {
                *o++ = static_cast<uint8_t>(0x80 + (b >> 3));
                done = b & ~7u;
            }
            x += done;
            continue;
        }
        // Otherwise a run that starts with a pair, holds a stop or is long.
        uint32_t next;
        if (CodeWindowRun(r, p, w, x, diff, hold, b, o, next)) {
            x = next;
            continue;
        }
        x += done;
        break;
    }
    out = o;
    return x;
}

template <bool kAbove>
size_t EncodeRowMasked(const uint8_t* p, const uint8_t* u, uint32_t w, uint8_t* out, size_t room)
{
    uint8_t* o = out;
    uint8_t* const end = out + room;
    uint32_t x = 0;
    if (kAbove) {
        x = Scanner().firstDifference(p, u, w);
        if (x == w) {
            if (room == 0)
                return 0;
            *o = BANDCODE_SAME_ROW;
            return 1;
        }
    }
    RowMasks r;
    Scanner().rowMasks(p, kAbove ? u : nullptr, w, x / 64, r);
    if (kAbove) {
        // The skip codes of the bytes before the first difference; the
        // rest of them goes into the next code.
        uint32_t b = x;
        for (; b > 7; b -= b / 8 < 31 ? b / 8 * 8 : 31 * 8) {
            if (o == end)
                return 0;
            *o++ = static_cast<uint8_t>(0x80 + (b / 8 < 31 ? b / 8 : 31));
        }
        x -= b;
    }
    // Each round codes from x on, after b bytes equal to the row above.
    while (x < w) {
        uint32_t b = 0;
        if (kAbove) {
            x = CodePlainRuns(r, p, w, x, o, end);
            if (x >= w)
                break;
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

int BandCodeVectorLevel(int level)
{
    const RowScanner* s = PickRowScanner(level);
    ScannerSlot().store(s, std::memory_order_relaxed);
#if defined(BANDCODE_AVX2)
    if (s == &kAvx2Scanner)
        return 2;
#endif
#if defined(__SSE2__)
    if (s == &kSse2Scanner)
        return 1;
#endif
    return 0;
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

// Set bits, without a library call where the processor has no popcnt.
inline uint32_t PopCount64(uint64_t v)
{
#if defined(__POPCNT__)
    return static_cast<uint32_t>(__builtin_popcountll(v));
#else
    uint32_t n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
#endif
}

// Rows up to this width decode their short codes with eight-byte stores.
constexpr uint32_t kShortCodeRowBytes = 4096;

// 0x43 bytes among n bytes, of which `readable` may be read.
inline uint64_t CountCBytes(const uint8_t* s, size_t n, size_t readable)
{
    uint64_t count = 0;
    size_t k = 0;
    for (; k + 16 <= n; k += 16)
        count += PopCount64(ValueMask(s + k, BANDCODE_C_BYTE));
    if (k < n) {
        if (readable - k >= 16) {
            uint32_t m = ValueMask(s + k, BANDCODE_C_BYTE) & ((1u << (n - k)) - 1);
            count += PopCount64(m);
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

// The short codes of text rows: an optional skip code, then a type byte of
// top bits 00 or 01 with C of 1 to 7 (literals or a run) and S of 0 to 7.
// For a block of code positions their parts are found sixteen at a time,
// as if a code started at each position, so that stepping from one code to
// the next costs one load.
constexpr size_t kShortBlock = 64;
// The block's last code may run up to nine bytes past it (its 0x43 bytes
// are looked up in the block) and read eight more; the block reads 80.
constexpr size_t kShortBlockCBytes = kShortBlock + 16;
constexpr size_t kShortBlockReach = kShortBlock + 32;

struct ShortCodeBlock {
    uint8_t step[kShortBlock];   // code length from this position; 0: not a short code
    uint8_t skip[kShortBlock];   // D advances by this before the bytes
    uint8_t count[kShortBlock];  // bytes written (C)
    uint8_t data[kShortBlock];   // offset of the literals or of the run's value
    uint8_t run[kShortBlock];    // 1 for a run
    uint64_t cByte[2];           // code bytes 0x43, from the block's start (80 of them)
};

// For a short code of n bytes: the bytes of a store it keeps; for a run
// (index 1), its value spread over the store.
constexpr uint64_t kKeepBytes[8] = {~0ull, ~0ull << 8, ~0ull << 16, ~0ull << 24,
                                    ~0ull << 32, ~0ull << 40, ~0ull << 48, ~0ull << 56};
constexpr uint64_t kRunMask[2] = {~0ull, 0xFF};
constexpr uint64_t kRunSpread[2] = {1, kOnes};

inline void ReadShortCodes(const uint8_t* c, ShortCodeBlock& b)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), seven = _mm_set1_epi8(7);
    const __m128i cb = _mm_set1_epi8(static_cast<char>(BANDCODE_C_BYTE));
    for (size_t k = 0; k < kShortBlock; k += 16) {
        const __m128i b0 = Load16(c + k), b1 = Load16(c + k + 1);
        const __m128i folded = _mm_cmpeq_epi8(_mm_and_si128(b0, _mm_set1_epi8(static_cast<char>(0xE0))),
                                              _mm_set1_epi8(static_cast<char>(0x80)));
        const __m128i t = _mm_or_si128(_mm_and_si128(folded, b1), _mm_andnot_si128(folded, b0));
        const __m128i n = _mm_and_si128(_mm_srli_epi16(t, 3), seven);
        const __m128i run = _mm_and_si128(_mm_srli_epi16(t, 6), one);
        const __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(n, zero), _mm_cmplt_epi8(t, zero));
        const __m128i data = _mm_sub_epi8(one, folded);
        // Literals take C bytes of code, a run its value only.
        const __m128i body = _mm_add_epi8(n, _mm_and_si128(_mm_cmpeq_epi8(run, one), _mm_sub_epi8(one, n)));
        // The skip code's count times eight (at most 248) and S.
        const __m128i eights = _mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi8(0x1F)), 3);
        const __m128i skip = _mm_add_epi8(_mm_and_si128(folded, eights), _mm_and_si128(t, seven));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.step + k), _mm_andnot_si128(bad, _mm_add_epi8(data, body)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.skip + k), skip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.count + k), n);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.data + k), data);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.run + k), run);
    }
    uint64_t m[2] = {0, 0};
    for (size_t k = 0; k < kShortBlockCBytes; k += 16)
        m[k / 64] |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(c + k), cb))))
                     << (k % 64);
    b.cByte[0] = m[0];
    b.cByte[1] = m[1];
#else
    for (size_t k = 0; k < kShortBlock; ++k) {
        const uint32_t folded = (c[k] & 0xE0) == 0x80;
        const uint32_t t = folded ? c[k + 1] : c[k];
        const uint32_t n = (t >> 3) & 7, run = (t >> 6) & 1;
        b.step[k] = static_cast<uint8_t>(t < 0x80 && n ? 1 + folded + (run ? 1 : n) : 0);
        b.skip[k] = static_cast<uint8_t>((folded ? (c[k] & 0x1F) * 8 : 0) + (t & 7));
        b.count[k] = static_cast<uint8_t>(n);
        b.data[k] = static_cast<uint8_t>(1 + folded);
        b.run[k] = static_cast<uint8_t>(run);
    }
    b.cByte[0] = b.cByte[1] = 0;
    for (size_t k = 0; k < kShortBlockCBytes; ++k)
        b.cByte[k / 64] |= static_cast<uint64_t>(c[k] == BANDCODE_C_BYTE) << (k % 64);
#endif
}

// 0x43 bytes among the code bytes [from, to) of a block (to at most 80).
inline uint64_t BlockCBytes(const ShortCodeBlock& b, size_t from, size_t to)
{
    if (!(b.cByte[0] | b.cByte[1]))
        return 0;
    uint64_t n = 0;
    for (size_t k = from; k < to; ++k)
        n += (b.cByte[k / 64] >> (k % 64)) & 1;
    return n;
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
    // The row as it was before its codes, for the short codes' eight-byte
    // stores: the bytes past their literals come from here, never from the
    // row just written, so no load waits on an overlapping store. Copied at
    // the first short code of a row; only bytes from D on are read.
    uint8_t before[kShortCodeRowBytes];
    bool haveBefore = false;
    const bool shortCodes = w <= kShortCodeRowBytes && w >= 8 && length >= kShortBlockReach;
    const uint32_t lastShortAt = w - 8;
    ShortCodeBlock block;
    size_t blockStart = ~size_t{0};
    while (i < length) {
        // Short codes whose eight bytes from D lie in the row are written
        // with one eight-byte store each, without a branch on their kind or
        // length. Every 0x43 byte among their code bytes is data (their
        // header bytes never are 0x43): counted per stretch.
        while (shortCodes && i <= length - kShortBlockReach) {
            if (i < blockStart || i - blockStart >= kShortBlock) {
                blockStart = i;
                ReadShortCodes(code + i, block);
            }
            const size_t from = i;
            for (;;) {
                const size_t k = i - blockStart;
                if (k >= kShortBlock)
                    break;
                const uint32_t step = block.step[k];
                const uint32_t at = pos + block.skip[k];
                if (step == 0)
                    break;
                if (at > lastShortAt)
                    break;
                if (!haveBefore) {
                    std::memcpy(before + pos, row + pos, w - pos);
                    haveBefore = true;
                }
                const uint32_t n = block.count[k], run = block.run[k];
                const uint64_t keep = kKeepBytes[n];
                const uint64_t v = (Load8(code + i + block.data[k]) & kRunMask[run]) * kRunSpread[run];
                Store8(row + at, (v & ~keep) | (Load8(before + at) & keep));
                pos = at + n;
                i += step;
            }
            cBytes += BlockCBytes(block, from - blockStart, i - blockStart);
            if (i - blockStart < kShortBlock)
                break;
        }
        if (i >= length)
            break;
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
            haveBefore = false;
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
