// Raster operations: the ROP3 byte is the truth table of pattern (0xF0),
// source (0xCC) and destination (0xAA), applied bit by bit.
#include "pixel_rows.h"

namespace vnx2::raster {

// The two terms reduce the operation to one AND and one XOR: b is the result where a destination
// bit is 0, and a marks the bits where the destination changes it. For 0x5A (pattern XOR
// destination) a is all ones and b is the pattern.
uint32_t apply_rop3(uint8_t rop3, uint32_t dst, uint32_t src, uint32_t pat) {
    rows::RopTerms t = rows::rop_terms(rop3);
    uint64_t a = rows::eval2(t.a, pat, src);
    uint64_t b = rows::eval2(t.b, pat, src);
    return static_cast<uint32_t>((dst & a) ^ b);
}

// Values outside 1..16 give 0xAA, which leaves the destination as it is.
uint8_t rop2_to_rop3(int rop2) {
    // R2_BLACK (1) .. R2_WHITE (16): rop2 - 1 is the truth table over
    // (pen, destination) with index pen * 2 + destination.
    if (rop2 < 1 || rop2 > 16) return 0xAA;
    unsigned table = static_cast<unsigned>(rop2 - 1);
    uint8_t rop3 = 0;
    for (unsigned i = 0; i < 8; ++i) {
        unsigned p = (i >> 2) & 1, d = i & 1;
        // Bit 1 of i, the source, is ignored, so each table entry lands in two places. R2_COPYPEN
        // (13) gives table 1100b, which sets bits 4 to 7: 0xF0.
        if ((table >> (p * 2 + d)) & 1) rop3 = static_cast<uint8_t>(rop3 | (1u << i));
    }
    return rop3;
}

// The shift lines up truth table entries that differ only in the source bit; any difference means
// the source matters. The two tests below do the same for pattern and destination.
bool rop3_uses_source(uint8_t rop3) { return ((rop3 >> 2) ^ rop3) & 0x33; }
bool rop3_uses_pattern(uint8_t rop3) { return ((rop3 >> 4) ^ rop3) & 0x0F; }
bool rop3_uses_destination(uint8_t rop3) { return ((rop3 >> 1) ^ rop3) & 0x55; }

namespace rows {
namespace {

// memcpy allows any alignment, and byte order is irrelevant because the operations are purely
// bitwise.
inline uint64_t load(const uint8_t* q) {
    uint64_t v;
    std::memcpy(&v, q, 8);
    return v;
}
inline void store(uint8_t* q, uint64_t v) { std::memcpy(q, &v, 8); }

template <bool HasP, bool HasS, bool HasM>
void combine(uint8_t* d, size_t n, const uint8_t* p, const uint8_t* s, const uint8_t* m, const RopTerms& fore,
             const RopTerms& back) {
    auto one = [&](uint64_t P, uint64_t S, uint64_t M, uint64_t D) {
        uint64_t a = eval2(fore.a, P, S), b = eval2(fore.b, P, S);
        // Set mask bits take the foreground operation, clear ones the background operation.
        if constexpr (HasM) {
            a = (a & M) | (eval2(back.a, P, S) & ~M);
            b = (b & M) | (eval2(back.b, P, S) & ~M);
        }
        return (D & a) ^ b;
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t P = HasP ? load(p + i) : 0, S = HasS ? load(s + i) : 0, M = HasM ? load(m + i) : ~0ull;
        store(d + i, one(P, S, M, load(d + i)));
    }
    for (; i < n; ++i) {
        uint64_t P = HasP ? p[i] : 0, S = HasS ? s[i] : 0, M = HasM ? m[i] : 0xFF;
        d[i] = static_cast<uint8_t>(one(P, S, M, d[i]));
    }
}

}  // namespace

void combine_row(uint8_t* d, size_t n, const uint8_t* p, const uint8_t* s, const uint8_t* m, const RopTerms& fore,
                 const RopTerms& back, uint8_t first, uint8_t last) {
    if (n == 0) return;
    // The kernels overwrite whole bytes, so the edge bytes are saved first and their unselected
    // bits put back afterwards.
    uint8_t d0 = d[0], dn = d[n - 1];
    int k = (p ? 4 : 0) | (s ? 2 : 0) | (m ? 1 : 0);
    switch (k) {
    case 0: combine<false, false, false>(d, n, p, s, m, fore, back); break;
    case 1: combine<false, false, true>(d, n, p, s, m, fore, back); break;
    case 2: combine<false, true, false>(d, n, p, s, m, fore, back); break;
    case 3: combine<false, true, true>(d, n, p, s, m, fore, back); break;
    case 4: combine<true, false, false>(d, n, p, s, m, fore, back); break;
    case 5: combine<true, false, true>(d, n, p, s, m, fore, back); break;
    case 6: combine<true, true, false>(d, n, p, s, m, fore, back); break;
    default: combine<true, true, true>(d, n, p, s, m, fore, back); break;
    }
    if (n == 1) {
        // With one byte both edges fall in it: 0x1F and 0xF8 leave 0x18 writable.
        uint8_t keep = static_cast<uint8_t>(first & last);
        d[0] = static_cast<uint8_t>((d[0] & keep) | (d0 & ~keep));
    } else {
        d[0] = static_cast<uint8_t>((d[0] & first) | (d0 & ~first));
        d[n - 1] = static_cast<uint8_t>((d[n - 1] & last) | (dn & ~last));
    }
}

}  // namespace rows
}  // namespace vnx2::raster
