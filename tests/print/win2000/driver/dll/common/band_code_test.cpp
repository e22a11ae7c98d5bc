// Band code: exact codes of the documented rows, round trips over every row
// width, chunking of bands and engine blocks, and the decoder on bad data.
#include "band_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t v, size_t n)
{
    return Bytes(n, v);
}

// Nested brace lists convert to Bytes, so an expected code can be written as its type bytes, its
// literals and its next type bytes in reading order.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 600 bytes that differ from their neighbours, none 0x43.
Bytes DistinctRow(size_t n)
{
    Bytes row(n);
    for (size_t i = 0; i < n; ++i) {
        row[i] = static_cast<uint8_t>(i * 3);
        if (row[i] == 0x43)
            row[i] = 0x10;
    }
    return row;
}

// Codes one row against the row above, where a null pointer means the band's first row. The buffer
// is 64 bytes larger than the bound, so a code that breaks the bound still comes back with its
// real length. In a buffer of exactly the bound it would come back as the empty result that stands
// for a lack of room.
Bytes EncodeRow(const Bytes& row, const Bytes* above)
{
    Bytes out(BandRowCodeBound(static_cast<uint32_t>(row.size())) + 64);
    size_t n = EncodeBandRow(row.data(), above ? above->data() : nullptr, static_cast<uint32_t>(row.size()), out.data(),
                             out.size());
    out.resize(n);
    return out;
}

// After a failed decode, rows still holds the rows finished before the error. The chunk tests
// divide its size by the row width to learn how many whole rows a piece of code contains.
struct DecodeResult {
    bool ok;
    Bytes rows;
    uint64_t cBytesAsData;
    std::string error;
};

// Feeds the whole code in one call and gathers the rows through the sink, whose context is the
// result's own vector. The status is read from the finish call alone, because only there does
// input that stops inside a row or before the last one become an error.
DecodeResult Decode(const Bytes& code, uint32_t bytesPerLine, uint32_t rows)
{
    DecodeResult r{};
    Bytes row(bytesPerLine);
    BandDecoder d;
    BandDecoderInit(
        &d, row.data(), bytesPerLine, 0, rows,
        [](void* context, uint32_t, const uint8_t* bytes, uint32_t n) {
            auto* out = static_cast<Bytes*>(context);
            out->insert(out->end(), bytes, bytes + n);
            return true;
        },
        &r.rows);
    // The feed result is dropped on purpose of reading one verdict: an error met here is still
    // reported by the finish call and by the decoder's Error text.
    BandDecoderFeed(&d, code.data(), code.size(), nullptr);
    r.ok = BandDecoderFinish(&d) == BAND_DECODE_DONE;
    r.cBytesAsData = d.CBytesAsData;
    r.error = d.Error ? d.Error : "";
    return r;
}

// Comparing hex text instead of vectors makes a failed expectation print both codes readably. Each
// byte takes two digits, a space and the terminator, which fills the four-byte buffer.
std::string Hex(const Bytes& b)
{
    std::string s;
    char buf[4];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

struct RowCase {
    const char* behaviour;
    Bytes above;  // empty: the band's first row
    Bytes row;
    Bytes code;
};

TEST(BandCode, RowsCodeExactlyAsDocumented)
{
    const Bytes distinct = DistinctRow(600);
    // Counts up to 7 fit in a type byte. Larger ones put count / 8 in a prefix 0xA0 + n and the
    // low three bits in the type byte after it. So 255 is 31 * 8 + 7 and gives 0xBF with low bits
    // 7, and 90 is 11 * 8 + 2 and gives 0xAB with low bits 2. A skip of 596 bytes is 248 + 248 +
    // 96 + 4: 0x9F, 0x9F, 0x8C, and 4 in the low bits of 0x24.
    const RowCase cases[] = {
        {"a row equal to the row above codes as the single byte A", Repeat(7, 20), Repeat(7, 20), {0x41}},
        {"a row of 0x43 bytes codes with the 0x43 forms only", {}, Repeat(0x43, 600),
         {0xBF, 0x38, 0xBF, 0x38, 0xAB, 0x10}},
        {"600 distinct bytes code as literal runs of 255, 255 and 90", {}, distinct,
         Cat({{0xBF, 0xF8}, Bytes(distinct.begin(), distinct.begin() + 255), {0xBF, 0xF8},
              Bytes(distinct.begin() + 255, distinct.begin() + 510), {0xAB, 0xD0},
              Bytes(distinct.begin() + 510, distinct.end())})},
        {"twelve equal bytes and three literals use the prefix and one type byte", {},
         Cat({Repeat(0x55, 12), {1, 2, 3}}), {0xA1, 0x23, 0x55, 1, 2, 3}},
        {"a short run with a long literal run is one type-10 code", {},
         Cat({Repeat(9, 3), DistinctRow(20)}),
         Cat({{0xA2, 0x40 + 3 * 8 + 4, 9}, DistinctRow(20)})},
        {"a run reaching the row end without literals is type 01", {}, Repeat(0x20, 5), {0x40 + 5 * 8, 0x20}},
        {"a long run without literals takes the prefix and type 01", {}, Repeat(0x20, 40), {0xA5, 0x80, 0x20}},
        {"a single byte row is one literal", {}, {5}, {0x08, 5}},
        {"a lone 0x43 takes the literals after it", {}, {0x43, 1, 2}, {0xCA, 1, 2}},
        {"a lone 0x43 at the row end codes alone", {}, {1, 0x43}, {0x08, 1, 0xC8}},
        {"a lone 0x43 with many literals behind it uses type 10", {}, Cat({{0x43}, DistinctRow(10)}),
         Cat({{0xA1, 0x48 + 2}, DistinctRow(10)})},
        {"bytes equal to the row above are skipped in eights then in the type byte", Repeat(0, 11),
         Cat({Repeat(0, 9), {4, 6}}), {0x81, 0x11, 4, 6}},
        {"a 0x43 run behind skipped bytes skips with the plain skip form", Repeat(9, 5),
         {9, 9, 0x43, 0x43, 0x43}, {0xC2, 0xC0 + 3 * 8}},
        {"a run behind skipped bytes carries the skip in its type byte", Repeat(9, 6), {9, 5, 5, 5, 5, 9},
         {0x40 + 4 * 8 + 1, 5, 0x41}},
        {"a long literal run stops before a last byte equal to the one above", Repeat(0, 12),
         Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0},
         Cat({{0xA1, 0xD8}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0x41}})},
        {"long stretches equal to the row above take several skips", Repeat(1, 600),
         Cat({Repeat(1, 596), {2, 3, 4, 5}}), {0x9F, 0x9F, 0x8C, 0x24, 2, 3, 4, 5}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // An empty vector has to become a null pointer here, since the encoder tells a first row
        // by the missing row above and then may not use skips or the byte A.
        const Bytes* above = c.above.empty() ? nullptr : &c.above;
        Bytes code = EncodeRow(c.row, above);
        EXPECT_EQ(Hex(code), Hex(c.code));
        // Decoded after the row above, the code gives the row back.
        Bytes stream = above ? Cat({EncodeRow(c.above, nullptr), code}) : code;
        // A code that refers to the row above means nothing alone, so the stream starts with that
        // row coded as a first row and two rows are asked for.
        DecodeResult d = Decode(stream, static_cast<uint32_t>(c.row.size()), above ? 2 : 1);
        ASSERT_TRUE(d.ok) << d.error;
        // Only the last row is compared; with two rows in the stream, the first is just the
        // reference row.
        EXPECT_EQ(Bytes(d.rows.end() - static_cast<long>(c.row.size()), d.rows.end()), c.row);
        // The encoder has special forms for 0x43, so a correct code never carries that value as a
        // literal or as a run value.
        EXPECT_EQ(d.cBytesAsData, 0u);
    }
}

TEST(BandCode, WhiteBandsCodeAsDocumented)
{
    // A white first row is cut into zero runs of at most 255 bytes, and the rows after it are one
    // 0x41 each. For 592 bytes that is 255 + 255 + 82, with 82 = 10 * 8 + 2 giving 0xAA 0x90 0x00.
    // With the leading 0x40 and 103 copies the band has 113 bytes, so one more 0x40 makes the
    // length even.
    struct Case {
        const char* behaviour;
        uint32_t bytesPerRow, rows;
        Bytes code;
    } const cases[] = {
        {"600-dpi A4 band of 104 rows of 592 bytes", 592, 104,
         Cat({{0x40, 0xBF, 0xB8, 0x00, 0xBF, 0xB8, 0x00, 0xAA, 0x90, 0x00}, Repeat(0x41, 103), {0x40}})},
        {"remainder of 2 to 7 bytes is one short run", 4, 2, {0x40, 0x60, 0x00, 0x41}},
        {"remainder of one byte is one literal zero", 256, 1, {0x40, 0xBF, 0xB8, 0x00, 0x08, 0x00}},
        {"a whole number of 255-byte runs has no remainder code", 255, 3, {0x40, 0xBF, 0xB8, 0x00, 0x41, 0x41}},
        {"odd length is padded with @", 4, 3, {0x40, 0x60, 0x00, 0x41, 0x41, 0x40}},
        {"a band without rows yields nothing", 592, 0, {}},
        {"a band without width yields nothing", 0, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Bytes buffer(BAND_COMPRESS_BUFFER_SIZE);
        uint32_t n = BuildWhiteBand(buffer.data(), BAND_COMPRESS_BUFFER_SIZE, c.bytesPerRow, c.rows);
        buffer.resize(n);
        EXPECT_EQ(Hex(buffer), Hex(c.code));
        // The bands without rows or width yield no code at all, so there is nothing to decode for
        // them.
        if (n) {
            DecodeResult d = Decode(buffer, c.bytesPerRow, c.rows);
            ASSERT_TRUE(d.ok) << d.error;
            EXPECT_EQ(d.rows, Bytes(static_cast<size_t>(c.bytesPerRow) * c.rows, 0));
        }
    }
    // The band needs 114 bytes. With room for 10 the answer must be zero, not a shortened code.
    Bytes small(10);
    EXPECT_EQ(BuildWhiteBand(small.data(), small.size(), 592, 104), 0u) << "a buffer too small gives no code";
}

// Rasters of several kinds, each byte value biased to the code's corners.
enum Kind { NOISE, BIASED, TEXT, RUNS, STRIPES };

// Fills the raster row by row, and each kind sees the row above through up, which is null in row
// 0. Equal arguments and an equal generator state give the same raster, so a failure can be
// repeated.
Bytes MakeRaster(Kind kind, uint32_t w, uint32_t rows, std::mt19937& rng)
{
    Bytes r(static_cast<size_t>(w) * rows);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 99);
    // These values are 0x43, which has its own code forms, the single-byte codes 0x40 to 0x42, and
    // the first bytes of the 0x80, 0xA0 and 0xC0 groups. As pixel data they show whether the
    // decoder confuses data with codes.
    static const uint8_t corner[] = {0x43, 0x00, 0xFF, 0x40, 0x41, 0x42, 0x80, 0xA0, 0xC0};
    // The lengths lie around the places where the code changes: 7 is the last count without a
    // prefix, 8 the first with one, 255 the longest single run, and 256 and 300 have to be split.
    static const int runLengths[] = {2, 7, 8, 9, 255, 256, 300};
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* p = &r[static_cast<size_t>(y) * w];
        const uint8_t* up = y ? p - w : nullptr;
        for (uint32_t x = 0; x < w;) {
            int choice = pick(rng);
            switch (kind) {
            case NOISE:
                p[x++] = static_cast<uint8_t>(byte(rng));
                break;
            case BIASED:
                if (up && choice < 30) {
                    // Copies 1 to 40 bytes from the row above, enough for skips that fit in the
                    // type byte and for skips that first need steps of eight.
                    uint32_t n = 1 + static_cast<uint32_t>(byte(rng)) % 40;
                    for (; n && x < w; --n, ++x)
                        p[x] = up[x];
                } else if (choice < 60) {
                    p[x++] = corner[static_cast<size_t>(byte(rng)) % sizeof corner];
                } else {
                    p[x++] = static_cast<uint8_t>(byte(rng));
                }
                break;
            // Below the first row about half the bytes copy the row above, 40 in 100 are white and
            // 10 in 100 are random. The first row has nothing to copy and is about 90 percent
            // white.
            case TEXT:
                // Mostly white, short dark strokes, rows often like the one above.
                if (up && choice < 50) {
                    p[x] = up[x];
                    ++x;
                } else {
                    p[x++] = choice < 90 ? 0 : static_cast<uint8_t>(byte(rng));
                }
                break;
            case RUNS: {
                uint8_t v = corner[static_cast<size_t>(byte(rng)) % sizeof corner];
                uint32_t n = static_cast<uint32_t>(runLengths[static_cast<size_t>(byte(rng)) % 7]);
                // The run is cut at the row end, so a drawn length of 300 in a narrow raster gives
                // a row of one value.
                for (; n && x < w; --n)
                    p[x++] = v;
                break;
            }
            // The pattern changes every 3 rows and every 5 bytes. Two rows out of three therefore
            // equal the one above and code as a single 0x41, while the third changes everywhere
            // except at some bytes.
            case STRIPES:
                p[x] = static_cast<uint8_t>((y / 3 + x / 5) & 1 ? 0xFF : (x % 7 == 0 ? 0x43 : 0));
                ++x;
                break;
            }
        }
    }
    return r;
}

struct Chunks {
    std::vector<Bytes> list;
    // The default can't be reached by the list size, so the sink takes every chunk unless a test
    // sets a lower number.
    size_t refuseAt = SIZE_MAX;
};

// The sink copies each chunk, because the encoder builds the next one in the same caller's buffer.
// The test for refusal comes before the append: with refuseAt at 1 the first chunk is kept and the
// second is turned away.
bool Collect(void* context, const uint8_t* bytes, uint32_t n)
{
    auto* c = static_cast<Chunks*>(context);
    if (c->list.size() == c->refuseAt)
        return false;
    c->list.emplace_back(bytes, bytes + n);
    return true;
}

Bytes Joined(const Chunks& c)
{
    Bytes out;
    for (const Bytes& b : c.list)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(BandCode, BandsOfEveryRowWidthDecodeToTheirRows)
{
    std::mt19937 rng(1107);
    const Kind kinds[] = {NOISE, BIASED, TEXT, RUNS, STRIPES};
    Bytes buffer(BAND_COMPRESS_BUFFER_SIZE);
    for (uint32_t w = 1; w <= 608; ++w) {
        for (Kind kind : kinds) {
            // The band height cycles from 1 to 5 rows, so some widths are tried with a first row
            // alone and others with rows that refer to the one above.
            uint32_t rows = 1 + w % 5;
            Bytes raster = MakeRaster(kind, w, rows, rng);
            Chunks chunks;
            ASSERT_EQ(EncodeBand(raster.data(), w, rows, buffer.data(), BAND_COMPRESS_BUFFER_SIZE, Collect, &chunks),
                      rows);
            // The chunks are decoded as one stream, since a row may refer to the row above even
            // when that row lies in an earlier chunk.
            Bytes code = Joined(chunks);
            DecodeResult d = Decode(code, w, rows);
            ASSERT_TRUE(d.ok) << "width " << w << " kind " << kind << ": " << d.error;
            ASSERT_EQ(d.rows, raster) << "width " << w << " kind " << kind;
            ASSERT_EQ(d.cBytesAsData, 0u) << "0x43 sent as data, width " << w << " kind " << kind;
            // Every row stays within its bound.
            for (uint32_t y = 0; y < rows; ++y) {
                Bytes row(raster.begin() + static_cast<long>(y * w), raster.begin() + static_cast<long>((y + 1) * w));
                Bytes above;
                if (y)
                    above.assign(raster.begin() + static_cast<long>((y - 1) * w), raster.begin() + static_cast<long>(y * w));
                size_t n = EncodeRow(row, y ? &above : nullptr).size();
                ASSERT_LE(n, BandRowCodeBound(w)) << "width " << w << " kind " << kind;
                // 0x43 can't be a literal and so cuts literal runs short. Without it a row costs
                // at most its own bytes, two code bytes for every started 255 bytes, and two more:
                // 600 bytes may take 600 + 6 + 2 = 608.
                if (std::find(row.begin(), row.end(), 0x43) == row.end()) {
                    ASSERT_LE(n, w + 2 * ((w + 254) / 255) + 2) << "width " << w << " kind " << kind;
                }
            }
        }
    }
}

// The coding rules one byte at a time: the reference for the encoder, which
// scans masks of whole words and row ends.
uint32_t RulesLiteralRun(const Bytes& p, const uint8_t* u, uint32_t k, uint32_t limit)
{
    const uint32_t w = static_cast<uint32_t>(p.size());
    uint32_t count = 0;
    for (; k < w && count < limit; ++k, ++count) {
        const uint8_t v = p[k];
        // A pair ends the run only at its very first byte, where it would be coded as a run.
        // Further on, two equal bytes stay literals and only three in a row stop the count. The
        // bounds come first in each condition so that nothing is read behind the row.
        if (v == 0x43 || (count == 0 && k + 1 < w && p[k + 1] == v) || (k + 2 < w && p[k + 1] == v && p[k + 2] == v))
            break;
        // During the first eight literals, a byte equal to the one above ends the run at once.
        // After that a single such byte is carried along as a literal, unless it is the row's last
        // byte, the next byte also equals the one above, or the next two bytes form a pair. In a
        // 12-byte row whose last byte alone matches, 11 literals are counted and 0x41 finishes the
        // row.
        if (u && v == u[k] && (count < 8 || k + 1 == w || p[k + 1] == u[k + 1] || (k + 2 < w && p[k + 1] == p[k + 2])))
            break;
    }
    return count;
}

// Each pass first measures the skip b, then codes a run, literals or a lone 0x43 at x, and moves x
// past what it coded. A row that ends exactly behind such a code needs nothing more; the byte 0x41
// appears only when the remaining bytes all equal the row above.
Bytes RulesRow(const Bytes& p, const Bytes* above)
{
    const uint8_t* u = above ? above->data() : nullptr;
    const uint32_t w = static_cast<uint32_t>(p.size());
    Bytes out;
    auto literals = [&](uint32_t from, uint32_t n) { out.insert(out.end(), p.begin() + from, p.begin() + from + n); };
    for (uint32_t x = 0; x < w;) {
        uint32_t b = 0;
        if (u) {
            while (x < w && p[x] == u[x])
                ++x, ++b;
            // The skip reached the row end, so the counted bytes are dropped and the single 0x41
            // stands for all of them, however many there are.
            if (x == w) {
                out.push_back(0x41);
                break;
            }
            // One skip byte covers at most 31 * 8 = 248 bytes. The loop leaves b between 0 and 7,
            // which is what the three low bits of a type byte can hold.
            for (; b > 7; b -= std::min(b / 8, 31u) * 8)
                out.push_back(static_cast<uint8_t>(0x80 + std::min(b / 8, 31u)));
        }
        const uint8_t v = p[x];
        // A run has at least two bytes. That leaves a count of 1 unused by ordinary runs, and the
        // forms for a lone 0x43 take it over.
        if (x + 1 < w && p[x + 1] == v) {
            uint32_t j = 1;
            // A longer stretch is split at 255: 300 equal bytes give a run of 255, and the
            // remaining 45 go through the loop again, where they may turn into a skip if they
            // equal the row above.
            while (j < 255 && x + j < w && p[x + j] == v)
                ++j;
            x += j;
            // The value is implied by the form, so no value byte follows. The form has no field
            // for a skip either, which is why a remaining b goes out first as 0xC0 + b. Two
            // skipped bytes and three 0x43 bytes become 0xC2 0xD8.
            if (v == 0x43) {
                if (b > 0)
                    out.push_back(static_cast<uint8_t>(0xC0 + b));
                if (j <= 7)
                    out.push_back(static_cast<uint8_t>(0xC0 + j * 8));
                else
                    out.insert(out.end(), {static_cast<uint8_t>(0xA0 + j / 8), static_cast<uint8_t>((j & 7) * 8)});
                continue;
            }
            // A type byte has two three-bit fields, so a run with a skip has no room for literals.
            // The prefix can extend just one count, so a run above 7 takes at most 7 literals,
            // while a shorter run may take up to 255.
            const uint32_t l = b == 0 ? RulesLiteralRun(p, u, x, j <= 7 ? 255 : 7) : 0;
            // Here the prefix belongs to the literals and the run stays in the type byte. Three
            // bytes of 9 and 20 literals give 0xA2 (20 / 8), 0x40 + 3 * 8 + 4 = 0x5C, the value 9,
            // and then the literals.
            if (l > 7)
                out.insert(out.end(), {static_cast<uint8_t>(0xA0 + l / 8), static_cast<uint8_t>(0x40 + j * 8 + (l & 7)), v});
            else if (l > 0 && j > 7)
                out.insert(out.end(), {static_cast<uint8_t>(0xA0 + j / 8), static_cast<uint8_t>((j & 7) * 8 + l), v});
            else if (l > 0)
                out.insert(out.end(), {static_cast<uint8_t>(0xC0 + j * 8 + l), v});
            else if (j > 7)
                out.insert(out.end(), {static_cast<uint8_t>(0xA0 + j / 8), static_cast<uint8_t>(0x80 + (j & 7) * 8 + b), v});
            else
                out.insert(out.end(), {static_cast<uint8_t>(0x40 + j * 8 + b), v});
            literals(x, l);
            x += l;
            continue;
        }
        // The byte at x differs from the one above and from its right neighbour, so a count of
        // zero can only mean that it is a 0x43.
        const uint32_t l = RulesLiteralRun(p, u, x, 255);
        if (l > 0) {
            // Literals, unlike runs of 0x43, carry the skip in their own type byte. Eleven
            // literals without a skip give 0xA1 0xD8; two literals behind one skipped byte give
            // 0x11.
            if (l > 7)
                out.insert(out.end(), {static_cast<uint8_t>(0xA0 + l / 8), static_cast<uint8_t>(0xC0 + (l & 7) * 8 + b)});
            else
                out.push_back(static_cast<uint8_t>(l * 8 + b));
            literals(x, l);
            x += l;
            continue;
        }
        if (b > 0)
            out.push_back(static_cast<uint8_t>(0xC0 + b));
        // The literals are counted from the byte behind the 0x43. At the row end that position
        // lies just outside the row, the count is 0, and the lone form 0xC8 results.
        const uint32_t n = RulesLiteralRun(p, u, x + 1, 255);
        // The run field is 1 in both forms and no value byte follows, which tells the decoder to
        // put a 0x43 before the literals. Ten literals give 0xA1 0x4A.
        if (n > 7)
            out.insert(out.end(), {static_cast<uint8_t>(0xA0 + n / 8), static_cast<uint8_t>(0x48 + (n & 7))});
        else
            out.push_back(static_cast<uint8_t>(0xC8 + n));
        literals(x + 1, n);
        x += 1 + n;
    }
    return out;
}

// Rows of short pieces (bytes as above, single changed bytes, pairs, runs,
// 0x43 bytes, long literals, some with bytes as above inside) so that every
// kind of code starts and ends on and beside the 64-byte and 16-byte
// boundaries and the row end.
Bytes PiecedRow(const Bytes& above, uint32_t w, std::mt19937& rng)
{
    Bytes row(w);
    std::uniform_int_distribution<int> kind(0, 9), len(1, 11), byte(0, 255);
    for (uint32_t x = 0; x < w;) {
        const int k = kind(rng);
        // Most pieces have 1 to 11 bytes. Kinds 8 and 9 are twelve times as long, up to 132 bytes,
        // so their literals cross a 64-byte boundary at many different offsets.
        uint32_t n = static_cast<uint32_t>(len(rng)) * (k >= 8 ? 12 : 1);
        const uint8_t v = k == 5 ? 0x43 : static_cast<uint8_t>(byte(rng));
        for (uint32_t i = 0; i < n && x < w; ++i, ++x) {
            // The XOR with 1, 2 or 3 is never zero, so this byte is certain to differ from the one
            // above it.
            const uint8_t other = static_cast<uint8_t>(above.empty() ? byte(rng) : above[x] ^ (1 + i % 3));
            switch (k) {
            case 0: case 1: case 2: row[x] = above.empty() ? 0 : above[x]; break;
            case 3: row[x] = i == 0 ? other : (above.empty() ? 0 : above[x]); break;
            case 4: case 5: row[x] = v; break;
            // Every fifth byte equals the one above and stands alone, which exercises the rule
            // that such a byte ends a young literal run but is carried along in a longer one.
            case 8: row[x] = i % 5 == 4 && !above.empty() ? above[x] : other; break;
            default: row[x] = other; break;
            }
        }
    }
    return row;
}

TEST(BandCode, RowsCodeAsTheRulesReadByteByByteAtEveryBoundary)
{
    std::mt19937 rng(6400);
    const uint32_t widths[] = {15, 16, 17, 18, 31, 63, 64, 65, 66, 127, 128, 129, 130, 200, 592, 608, 4095, 4096, 4097, 5000};
    Bytes buffer(BAND_COMPRESS_BUFFER_SIZE);
    for (uint32_t w : widths) {
        SCOPED_TRACE("width " + std::to_string(w));
        // Every position of every row is checked against the reference below, so the wide rows get
        // fewer repetitions.
        const uint32_t rows = w > 1000 ? 12 : 40;
        Bytes raster;
        Bytes above;
        for (uint32_t y = 0; y < rows; ++y) {
            Bytes row = PiecedRow(above, w, rng);
            // The smallest width is 15, so w - 12 can't wrap below zero. Eleven bytes are replaced
            // and the twelfth is copied from above, which reaches the row-end condition for
            // literal runs of more than eight bytes.
            if (y + 1 == rows) {
                // A long literal run up to a last byte equal to the one above.
                for (uint32_t x = w - 12; x + 1 < w; ++x)
                    row[x] = static_cast<uint8_t>(0x10 + x % 13 * 16 + x % 7);
                row[w - 1] = above[w - 1];
            }
            ASSERT_EQ(Hex(EncodeRow(row, y ? &above : nullptr)), Hex(RulesRow(row, y ? &above : nullptr))) << "row " << y;
            for (uint32_t k = 0; k < w; ++k) {
                // These are the two limits the row coder uses: 7 behind a run that already takes
                // the prefix, and 255 elsewhere.
                for (uint32_t limit : {7u, 255u}) {
                    uint32_t expected = RulesLiteralRun(row, y ? above.data() : nullptr, k, limit);
                    // LiteralRunLength gets a raster and a row number instead of a pointer to the
                    // row above, so both rows have to lie one behind the other in memory.
                    Bytes band = y ? Cat({above, row}) : row;
                    ASSERT_EQ(LiteralRunLength(band.data(), k, y ? 1 : 0, w, limit), expected)
                        << "row " << y << " position " << k << " limit " << limit;
                }
            }
            raster.insert(raster.end(), row.begin(), row.end());
            above = row;
        }
        // The band decodes whole and in pieces that cut codes anywhere.
        Chunks chunks;
        ASSERT_EQ(EncodeBand(raster.data(), w, rows, buffer.data(), buffer.size(), Collect, &chunks), rows);
        const Bytes code = Joined(chunks);
        // The first size feeds everything at once; the others leave codes and literal stretches
        // cut at shifting places.
        for (size_t piece : {code.size(), size_t{5}, size_t{23}, size_t{250}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            Bytes row(w), out;
            BandDecoder d;
            BandDecoderInit(
                &d, row.data(), w, 0, rows,
                [](void* context, uint32_t, const uint8_t* bytes, uint32_t n) {
                    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + n);
                    return true;
                },
                &out);
            for (size_t at = 0; at < code.size(); at += piece)
                BandDecoderFeed(&d, code.data() + at, std::min(piece, code.size() - at), nullptr);
            ASSERT_EQ(BandDecoderFinish(&d), BAND_DECODE_DONE) << d.Error;
            EXPECT_EQ(out, raster);
            EXPECT_EQ(d.CBytesAsData, 0u);
        }
    }
}

// Rows like those of printed text: stretches equal to the row above, and
// short changes of one to nine bytes (new ink, ink ending as pairs of zero
// bytes, full bytes, the odd 0x43), now and then a long one.
Bytes StrokeRow(const Bytes& above, uint32_t w, std::mt19937& rng)
{
    Bytes row(w);
    std::uniform_int_distribution<int> gap(1, 40), change(1, 9), pick(0, 99), byte(0, 255);
    for (uint32_t x = 0; x < w;) {
        for (int n = gap(rng); n > 0 && x < w; --n, ++x)
            row[x] = above.empty() ? 0 : above[x];
        const int kind = pick(rng);
        // One stretch in twenty gets 9 to 17 bytes and so needs a prefix for its literals or its
        // run; the others have at most 9.
        int n = kind < 5 ? 8 + change(rng) : change(rng);
        for (; n > 0 && x < w; --n, ++x) {
            const int b = pick(rng);
            row[x] = static_cast<uint8_t>(kind < 20 ? 0 : b < 3 ? 0x43 : b < 15 ? 0xFF : byte(rng));
            // A changed byte that happens to equal the one above would lengthen the skip, so it is
            // altered. White over white becomes 0x11.
            if (!above.empty() && row[x] == above[x])
                row[x] = static_cast<uint8_t>(row[x] ^ 0x11);
        }
    }
    return row;
}

// Restores the best vector level when a test leaves.
struct VectorLevel {
    ~VectorLevel() { BandCodeVectorLevel(2); }
};

TEST(BandCode, EveryVectorLevelCodesRowsOfEveryWidthAsTheRules)
{
    VectorLevel restore;
    std::vector<uint32_t> widths;
    for (uint32_t w = 1; w <= 700; ++w)
        widths.push_back(w);
    for (uint32_t w : {1000u, 4030u, 4031u, 4032u, 4095u, 4096u, 4097u})
        widths.push_back(w);
    for (int level = 0; level <= 2; ++level) {
        // The call returns the level really in force. A different answer means the asked level is
        // unavailable, and testing it would only repeat another one.
        if (BandCodeVectorLevel(level) != level)
            continue;  // the processor lacks it
        SCOPED_TRACE("vector level " + std::to_string(level));
        std::mt19937 rng(1107 + level);
        for (uint32_t w : widths) {
            Bytes above;
            for (int y = 0; y < 8; ++y) {
                // Row 6 repeats the row above and must give the single byte 0x41. Rows 1 and 5 are
                // made of pieces and the rest are strokes.
                Bytes row = y % 4 == 1 ? PiecedRow(above, w, rng) : y == 6 ? above : StrokeRow(above, w, rng);
                const Bytes* up = y ? &above : nullptr;
                const Bytes expected = RulesRow(row, up);
                ASSERT_EQ(Hex(EncodeRow(row, up)), Hex(expected)) << "width " << w << " row " << y;
                // Room for exactly the code, one byte less, and a little more.
                for (size_t room : {expected.size(), expected.size() - 1, expected.size() + 7, expected.size() + 159}) {
                    // The extra byte lies just behind the room given to the encoder and keeps the
                    // value 0xEE unless something is written too far.
                    Bytes out(room + 1, 0xEE);
                    size_t n = EncodeBandRow(row.data(), up ? up->data() : nullptr, w, out.data(), room);
                    // A code that doesn't fit is reported as 0, not as a partial length, so a
                    // caller can tell it from success.
                    if (room < expected.size()) {
                        ASSERT_EQ(n, 0u) << "width " << w << " row " << y << " room " << room;
                    } else {
                        ASSERT_EQ(Hex(Bytes(out.begin(), out.begin() + static_cast<long>(n))), Hex(expected))
                            << "width " << w << " row " << y << " room " << room;
                    }
                    ASSERT_EQ(out[room], 0xEE) << "wrote past the room, width " << w << " row " << y;
                }
                above = row;
            }
        }
    }
}

TEST(BandCode, BandsCloseChunksAfterTheRowThatReachesTheLimit)
{
    std::mt19937 rng(31456);
    const uint32_t w = 592, rows = 200;
    Bytes raster = MakeRaster(NOISE, w, rows, rng);
    Bytes buffer(BAND_COMPRESS_BUFFER_SIZE);
    Chunks chunks;
    ASSERT_EQ(EncodeBand(raster.data(), w, rows, buffer.data(), BAND_COMPRESS_BUFFER_SIZE, Collect, &chunks), rows);
    ASSERT_GE(chunks.list.size(), 3u);
    size_t rowStart = 0;
    Bytes sofar;
    for (size_t i = 0; i < chunks.list.size(); ++i) {
        const Bytes& c = chunks.list[i];
        SCOPED_TRACE("chunk " + std::to_string(i));
        EXPECT_EQ(c[0], 0x40);
        EXPECT_EQ(c.size() % 2, 0u);
        EXPECT_LE(c.size(), BAND_COMPRESS_BUFFER_SIZE);
        // The chunks so far hold whole rows: the code ends at a row end.
        sofar.insert(sofar.end(), c.begin(), c.end());
        // Each step decodes from the first chunk on, because a chunk's rows may depend on the rows
        // of the chunk before.
        DecodeResult d = Decode(sofar, w, rows);
        size_t total = d.rows.size() / w;
        // This message means that the input stopped between rows. A chunk cut in the middle of a
        // row would report "inside a row" instead.
        if (i + 1 < chunks.list.size()) {
            EXPECT_NE(d.error.find("before the sheet's last row"), std::string::npos) << d.error;
        } else {
            EXPECT_TRUE(d.ok) << d.error;
        }
        size_t n = total - rowStart;
        // The check below reads the last two rows of the chunk, so there must be at least two.
        ASSERT_GE(n, 2u);
        EXPECT_EQ(Bytes(raster.begin(), raster.begin() + static_cast<long>(total * w)), d.rows);
        if (i + 1 < chunks.list.size()) {
            EXPECT_GE(c.size(), BAND_CHUNK_LIMIT);
            // Without its last row the chunk was still below the limit.
            Bytes last(raster.begin() + static_cast<long>((total - 1) * w), raster.begin() + static_cast<long>(total * w));
            Bytes above(raster.begin() + static_cast<long>((total - 2) * w),
                        raster.begin() + static_cast<long>((total - 1) * w));
            // The single byte taken off allows for the 0x40 that may pad the chunk to an even
            // length. What remains without the last row's code has to be below the limit,
            // otherwise the chunk should have closed one row earlier.
            EXPECT_LT(c.size() - 1 - EncodeRow(last, &above).size(), BAND_CHUNK_LIMIT);
        }
        rowStart = total;
    }
    EXPECT_EQ(rowStart, rows);
}

TEST(BandCode, BandEncoderEdgeCases)
{
    Bytes buffer(BAND_COMPRESS_BUFFER_SIZE);
    {
        SCOPED_TRACE("an empty band is the chunk @@");
        Chunks chunks;
        // No row is read, so a null raster is allowed. The sink is still called once, and the
        // return value 0 counts rows, not chunks.
        EXPECT_EQ(EncodeBand(nullptr, 592, 0, buffer.data(), BAND_COMPRESS_BUFFER_SIZE, Collect, &chunks), 0u);
        ASSERT_EQ(chunks.list.size(), 1u);
        EXPECT_EQ(chunks.list[0], (Bytes{0x40, 0x40}));
    }
    std::mt19937 rng(7);
    Bytes raster = MakeRaster(NOISE, 600, 120, rng);
    {
        SCOPED_TRACE("a refused chunk stops the band and its rows do not count");
        Chunks chunks;
        // The first chunk is accepted and the second refused. The returned count must then match
        // the rows that the accepted chunk decodes to, so that a caller knows where to go on.
        chunks.refuseAt = 1;
        uint32_t done = EncodeBand(raster.data(), 600, 120, buffer.data(), BAND_COMPRESS_BUFFER_SIZE, Collect, &chunks);
        ASSERT_EQ(chunks.list.size(), 1u);
        DecodeResult d = Decode(chunks.list[0], 600, 120);
        EXPECT_EQ(done, d.rows.size() / 600);
        EXPECT_LT(done, 120u);
    }
    {
        SCOPED_TRACE("rows that do not fit behind others open the next chunk early");
        // Noise hardly shrinks, so a buffer of 1500 bytes holds two rows of 600 but not three. Ten
        // rows therefore need at least five chunks, although none reaches the normal limit.
        Bytes small(1500);
        Chunks chunks;
        EXPECT_EQ(EncodeBand(raster.data(), 600, 10, small.data(), small.size(), Collect, &chunks), 10u);
        EXPECT_GE(chunks.list.size(), 5u);
        for (const Bytes& c : chunks.list)
            EXPECT_LE(c.size(), small.size());
        DecodeResult d = Decode(Joined(chunks), 600, 10);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.rows, Bytes(raster.begin(), raster.begin() + 6000));
    }
    {
        SCOPED_TRACE("a row too long for the buffer fails the band instead of overrunning it");
        // One row of noise alone needs more than 400 bytes, so starting a new chunk doesn't help.
        // The call returns 0 and the sink never sees a partial chunk.
        Bytes small(400);
        Chunks chunks;
        EXPECT_EQ(EncodeBand(raster.data(), 600, 2, small.data(), small.size(), Collect, &chunks), 0u);
        EXPECT_TRUE(chunks.list.empty());
    }
}

TEST(BandCode, EngineBlocksStayWithinTheirLimitAndEndWithB)
{
    std::mt19937 rng(32510);
    struct Case {
        const char* behaviour;
        Kind kind;
        uint32_t w, rows;
        bool last;
    } const cases[] = {
        {"noise over several blocks, last of page", NOISE, 600, 170, true},
        {"noise over several blocks, more to come", NOISE, 600, 170, false},
        {"a text page fits in one block", TEXT, 592, 300, true},
        {"an odd-width raster", BIASED, 77, 900, true},
    };
    Bytes buffer(ENGINE_BLOCK_BUFFER_SIZE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Bytes raster = MakeRaster(c.kind, c.w, c.rows, rng);
        Chunks blocks;
        ASSERT_EQ(EncodeEngineBlocks(raster.data(), c.w, c.rows, c.last, buffer.data(), Collect, &blocks), c.rows);
        for (size_t i = 0; i < blocks.list.size(); ++i) {
            const Bytes& b = blocks.list[i];
            EXPECT_EQ(b.size() % 2, 0u);
            // Only the final block of a page's last call ends with 0x42. It may be two bytes
            // longer than the limit, which leaves space for that byte and the padding to an even
            // length.
            bool lastBlock = c.last && i + 1 == blocks.list.size();
            EXPECT_LE(b.size(), lastBlock ? ENGINE_BLOCK_LIMIT + 2 : ENGINE_BLOCK_LIMIT);
            EXPECT_EQ(b.back() == 0x42, lastBlock);
        }
        EXPECT_NE(blocks.list[0][0], 0x40) << "a block starts without @";
        // The decoder has all its rows before it meets the closing 0x42, so that byte is no error
        // here; ahead of the asked rows it would be one.
        DecodeResult d = Decode(Joined(blocks), c.w, c.rows);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.rows, raster);
    }
    Chunks blocks;
    // The 0x40 in front of the 0x42 keeps even this minimal block at an even length.
    EXPECT_EQ(EncodeEngineBlocks(nullptr, 600, 0, true, buffer.data(), Collect, &blocks), 0u);
    ASSERT_EQ(blocks.list.size(), 1u);
    EXPECT_EQ(blocks.list[0], (Bytes{0x40, 0x42})) << "a page's last call without rows still ends the data";
}

TEST(BandCode, DecoderTakesPiecesAtAnyBoundary)
{
    std::mt19937 rng(99);
    Bytes raster = MakeRaster(BIASED, 64, 40, rng);
    Bytes buffer(BAND_COMPRESS_BUFFER_SIZE);
    Chunks chunks;
    ASSERT_EQ(EncodeBand(raster.data(), 64, 40, buffer.data(), buffer.size(), Collect, &chunks), 40u);
    Bytes code = Joined(chunks);
    // At one byte per call, a prefix, its type byte, the run value and each literal all arrive
    // separately, so the decoder has to keep its whole state between calls.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{255}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        Bytes row(64), out;
        BandDecoder d;
        BandDecoderInit(
            &d, row.data(), 64, 0, 40,
            [](void* context, uint32_t, const uint8_t* bytes, uint32_t n) {
                static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + n);
                return true;
            },
            &out);
        for (size_t at = 0; at < code.size(); at += piece)
            BandDecoderFeed(&d, code.data() + at, std::min(piece, code.size() - at), nullptr);
        ASSERT_EQ(BandDecoderFinish(&d), BAND_DECODE_DONE) << d.Error;
        EXPECT_EQ(out, raster);
    }
}

// The end state of a decoder after the whole code, fed at once or in
// pieces of `piece` bytes.
struct DecoderEnd {
    BandDecodeStatus status;
    std::string error;
    uint64_t errorOffset, codeOffset, cBytes;
    uint32_t rowsDone, position;
    Bytes rows;

    bool operator==(const DecoderEnd&) const = default;
};

// The decoder's fields are read after the finish call, since that call can still turn an
// unfinished row into an error.
DecoderEnd DecodeInPieces(const Bytes& code, uint32_t w, uint32_t rows, size_t piece)
{
    DecoderEnd e{};
    Bytes row(w);
    BandDecoder d;
    BandDecoderInit(
        &d, row.data(), w, 1, rows,
        [](void* context, uint32_t, const uint8_t* bytes, uint32_t n) {
            static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + n);
            return true;
        },
        &e.rows);
    for (size_t at = 0; at < code.size(); at += piece)
        BandDecoderFeed(&d, code.data() + at, std::min(piece, code.size() - at), nullptr);
    e.status = BandDecoderFinish(&d);
    e.error = d.Error ? d.Error : "";
    e.errorOffset = d.ErrorOffset;
    e.codeOffset = d.CodeOffset;
    e.cBytes = d.CBytesAsData;
    e.rowsDone = d.RowsDone;
    e.position = d.Position;
    return e;
}

TEST(BandCode, DecoderReadsCodesInOneGoAsByteByByte)
{
    // Good code of text-like bands, the same with damaged bytes, and short
    // codes that carry 0x43 as literals and as run values.
    std::mt19937 rng(2105);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Stream {
        Bytes code;
        uint32_t w, rows;
    };
    std::vector<Stream> streams;
    Bytes buffer(BAND_COMPRESS_BUFFER_SIZE);
    // The widths sit around 8, 16, 64 and 4096 bytes, where a decoder that works on many bytes at
    // once changes its path.
    for (uint32_t w : {1u, 7u, 8u, 9u, 16u, 17u, 63u, 64u, 65u, 100u, 592u, 608u, 4096u, 4097u}) {
        const uint32_t rows = w > 1000 ? 6 : 30;
        Bytes raster, above;
        for (uint32_t y = 0; y < rows; ++y) {
            above = y % 5 == 2 ? PiecedRow(above, w, rng) : StrokeRow(above, w, rng);
            raster.insert(raster.end(), above.begin(), above.end());
        }
        Chunks chunks;
        ASSERT_EQ(EncodeBand(raster.data(), w, rows, buffer.data(), buffer.size(), Collect, &chunks), rows);
        streams.push_back({Joined(chunks), w, rows});
        for (int k = 0; k < 6; ++k) {
            // The copy is taken from the stream added last, so damage builds up: the first round
            // changes one byte, the second two more on top of it, and the sixth copy has had 21
            // writes.
            Bytes damaged = streams.back().code;
            // A draw covers only 0 to 255. Multiplying it by 7919 before the remainder spreads the
            // damaged places over codes longer than that.
            for (int n = 0; n < 1 + k; ++n)
                damaged[static_cast<size_t>(byte(rng)) * 7919 % damaged.size()] = static_cast<uint8_t>(byte(rng));
            streams.push_back({damaged, w, rows});
        }
    }
    // Short codes with 0x43 as literals and as a run value, and type bytes
    // 0x43 (a skip of 3, no repeats) between them, which are code, not data.
    Bytes cCodes{0x40};
    // One group covers 15 bytes of the row: 0x19 skips 1 and takes the literals 0x43 0x10 0x43,
    // 0x50 repeats 0x43 twice, 0x81 skips 8, and 0x08 takes one literal 0x43. Each half ends with
    // the type byte 0x43, which skips 3 and has 0x10 as its unused repeat value.
    for (int half = 0; half < 2; ++half) {
        for (int k = 0; k < 20; ++k)
            cCodes.insert(cCodes.end(), {0x19, 0x43, 0x10, 0x43, 0x50, 0x43, 0x81, 0x08, 0x43});
        cCodes.insert(cCodes.end(), {0x43, 0x10});
    }
    // The forty groups and two extra skips reach byte 40 * 15 + 2 * 3 = 606 of 1000. The first
    // 0x41 completes that row and the second gives the other row.
    cCodes.insert(cCodes.end(), {0x41, 0x41});
    streams.push_back({cCodes, 1000, 2});
    for (const Stream& s : streams) {
        // The damaged streams are compared as well. Whether they decode or fail isn't asserted,
        // only that the result doesn't depend on how the input was cut.
        const DecoderEnd whole = DecodeInPieces(s.code, s.w, s.rows, s.code.size());
        for (size_t piece : {size_t{1}, size_t{5}, size_t{97}}) {
            const DecoderEnd pieces = DecodeInPieces(s.code, s.w, s.rows, piece);
            ASSERT_TRUE(whole == pieces) << "width " << s.w << ", pieces of " << piece << ": " << whole.error << " at "
                                         << whole.errorOffset << " / " << pieces.error << " at " << pieces.errorOffset;
        }
    }
    const DecoderEnd c = DecodeInPieces(cCodes, 1000, 2, cCodes.size());
    EXPECT_EQ(c.status, BAND_DECODE_DONE) << c.error;
    // A group counts four: two 0x43 among its three literals, one as the run value however often
    // it repeats, and one as the single literal. The type bytes 0x43 add nothing.
    EXPECT_EQ(c.cBytes, 40u * 4) << "each 0x43 sent as a literal or a run value counts once";
}

TEST(BandCode, DecoderTreatsBadCodeAsBadData)
{
    // The lengths follow from the type bytes. 0x18 announces three literals, 0x68 a run of 5 in a
    // row of 4, 0xD8 three 0x43 bytes in a row of 2, and 0x0C a skip of 4 and one literal in a row
    // of 4. A skip is treated differently: 0x9F passes 248 bytes and simply completes the row.
    struct Case {
        const char* behaviour;
        Bytes code;
        uint32_t w, rows;
        bool done;
        const char* error;
    } const cases[] = {
        {"B before the asked rows", {0x40, 0x42}, 4, 1, false, "end of the sheet's data"},
        {"B after an incomplete row", {0x08, 1, 0x42}, 4, 1, false, "end of the sheet's data"},
        {"input ending inside literals", {0x18, 1, 2}, 3, 1, false, "inside a row"},
        {"input ending before the last row", {0x18, 1, 2, 3}, 3, 2, false, "before the sheet's last row"},
        {"a prefix at the end of the input", {0xA1}, 16, 1, false, "inside a row"},
        {"a repeat value missing at the end of the input", {0x50}, 16, 1, false, "inside a row"},
        {"literals running past the row end", {0x18, 1, 2, 3}, 2, 1, false, "past the end of the row"},
        {"a run past the row end", {0x68, 7}, 4, 1, false, "past the end of the row"},
        {"a 0x43 run past the row end", {0xD8}, 2, 1, false, "past the end of the row"},
        {"a skip and a literal past the row end", {0x0C, 9}, 4, 1, false, "past the end of the row"},
        {"a long prefixed literal run past the row end", Cat({{0xBF, 0xF8}, Repeat(1, 255)}), 254, 1, false,
         "past the end of the row"},
        {"literals crossing into the next row", {0x18, 1, 2, 3, 0x08, 4}, 2, 2, false, "past the end of the row"},
        {"skips that pass the row end complete it", {0x9F}, 4, 1, true, nullptr},
        {"codes behind the asked rows are not read", {0x41, 0x41, 0x18}, 4, 2, true, nullptr},
        {"padding between codes has no effect", {0x40, 0x40, 0x08, 1, 0x40, 0x41}, 1, 2, true, nullptr},
        {"no input for a row", {}, 4, 1, false, "before the sheet's last row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        DecodeResult d = Decode(c.code, c.w, c.rows);
        EXPECT_EQ(d.ok, c.done);
        // Only a part of the message is matched, which is enough to tell the kinds of failure
        // apart.
        if (c.error) {
            EXPECT_NE(d.error.find(c.error), std::string::npos) << d.error;
        }
        // Bad code may deliver fewer rows than asked, but more would run over a caller's buffer
        // sized for the request.
        EXPECT_LE(d.rows.size(), static_cast<size_t>(c.w) * c.rows);
    }
}

TEST(BandCode, DecodeSheetDeliversAByteRangeFromAFirstRow)
{
    Bytes raster;
    for (uint8_t y = 0; y < 6; ++y)
        for (uint8_t x = 0; x < 8; ++x)
            raster.push_back(static_cast<uint8_t>(y * 16 + x + 1));
    Bytes buffer(BAND_COMPRESS_BUFFER_SIZE);
    Chunks chunks;
    ASSERT_EQ(EncodeBand(raster.data(), 8, 6, buffer.data(), buffer.size(), Collect, &chunks), 6u);
    Bytes code = Joined(chunks);
    // The row buffer must hold the full 8 bytes even though only 4 are wanted, because later rows
    // refer to complete rows above. The output takes the three ranges closely packed.
    Bytes row(8), out(3 * 4);
    const char* error = nullptr;
    ASSERT_TRUE(DecodeSheet(code.data(), code.size(), 8, 3, 2, 6, 6, row.data(), out.data(), &error)) << error;
    Bytes expected;
    // The range is half open: bytes 2 to 5 of rows 3 to 5 are expected. Rows 0 to 2 are still
    // decoded, since the following rows build on them, but they don't reach the output.
    for (int y = 3; y < 6; ++y)
        expected.insert(expected.end(), raster.begin() + y * 8 + 2, raster.begin() + y * 8 + 6);
    EXPECT_EQ(out, expected);
    // The range from 4 to 9 ends one byte behind a row of 8, so the call has to fail although the
    // code itself is good.
    EXPECT_FALSE(DecodeSheet(code.data(), code.size(), 8, 0, 4, 9, 6, row.data(), out.data(), &error))
        << "a range past the row end is refused";
}

}  // namespace
