// Small metafiles for tests, written record by record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace vnx2::test {

// Record calls append to `body_` and return the builder for chaining; the build methods are const
// and work out the headers from what has gathered, so one builder can be built repeatedly. Sizes
// in the format count 16-bit words, and values are stored low byte first.
class WmfBuilder {
public:
    // The object count goes into the header as given; it is not checked against the records that
    // create objects.
    explicit WmfBuilder(uint16_t objects = 0) : objects_(objects) {}

    // A record of the given words.
    WmfBuilder& record(uint16_t function, std::initializer_list<uint16_t> words)
    {
        return record(function, std::vector<uint16_t>(words));
    }
    WmfBuilder& record(uint16_t function, const std::vector<uint16_t>& words)
    {
        // The size counts its own two words and the function word as well: five parameter words
        // give 8.
        put32(body_, uint32_t(3 + words.size()));
        put16(body_, function);
        for (uint16_t w : words)
            put16(body_, w);
        max_record_ = std::max<uint32_t>(max_record_, uint32_t(3 + words.size()));
        return *this;
    }
    // A record whose size field says `size` words whatever follows.
    WmfBuilder& raw_record(uint32_t size, uint16_t function, std::initializer_list<uint16_t> words)
    {
        // `max_record_` is left alone here, so the header's largest-record field does not reflect
        // this size. A size of 100 with one parameter word still writes only 8 bytes.
        put32(body_, size);
        put16(body_, function);
        for (uint16_t w : words)
            put16(body_, w);
        return *this;
    }
    WmfBuilder& bytes(const std::vector<uint8_t>& raw)
    {
        // Appended without a size or function word and without padding. An odd number of bytes
        // leaves later records off word alignment, and the header's word count rounds down.
        body_.insert(body_.end(), raw.begin(), raw.end());
        return *this;
    }

    std::vector<uint8_t> build(bool with_eof = true) const
    {
        // The EOF record goes into a copy; appended to `body_` itself, it would pile up with each
        // build.
        std::vector<uint8_t> body = body_;
        if (with_eof) {
            put32(body, 3);
            put16(body, 0);
        }
        std::vector<uint8_t> out;
        put16(out, 1);
        put16(out, 9);
        put16(out, 0x0300);
        // The file size in words includes the 9-word header: 36 bytes of records give 9 + 18 = 27.
        put32(out, uint32_t(9 + body.size() / 2));
        put16(out, objects_);
        put32(out, max_record_);
        put16(out, 0);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

    // The same with a placeable header in front (checksum right unless told).
    std::vector<uint8_t> build_placeable(int16_t right, int16_t bottom, uint16_t inch, bool good_checksum = true,
                                         uint32_t key = 0x9AC6CDD7) const
    {
        std::vector<uint8_t> out;
        put32(out, key);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, uint16_t(right));
        put16(out, uint16_t(bottom));
        put16(out, inch);
        put32(out, 0);
        uint16_t sum = 0;
        // The checksum is the XOR of the ten words before it, so it can be computed only once
        // those 20 bytes are written.
        for (size_t i = 0; i < 20; i += 2)
            sum ^= uint16_t(out[i] | (out[i + 1] << 8));
        // XOR with a nonzero constant changes the sum whatever it was, so the bad checksum can
        // never match by chance.
        put16(out, good_checksum ? sum : uint16_t(sum ^ 0x5555));
        auto rest = build();
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }

    // Words of an 8-bit string, padded to a whole word.
    static std::vector<uint16_t> string_words(std::string_view text)
    {
        std::vector<uint16_t> words;
        // The first character is the low byte: "abc" gives 0x6261, 0x0063. The uint8_t casts keep
        // characters above 0x7F from sign-extending into the other half.
        for (size_t i = 0; i < text.size(); i += 2)
            words.push_back(uint16_t(uint8_t(text[i]) | (i + 1 < text.size() ? uint8_t(text[i + 1]) << 8 : 0)));
        return words;
    }
    // Words of raw bytes (an embedded bitmap), padded to a whole word.
    static std::vector<uint16_t> byte_words(const std::vector<uint8_t>& bytes)
    {
        // The explicit length carries zero bytes through; they do not end the data.
        return string_words(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

private:
    static void put16(std::vector<uint8_t>& v, uint16_t w)
    {
        v.push_back(uint8_t(w));
        v.push_back(uint8_t(w >> 8));
    }
    static void put32(std::vector<uint8_t>& v, uint32_t d)
    {
        put16(v, uint16_t(d));
        put16(v, uint16_t(d >> 16));
    }

    uint16_t objects_;
    // Starts at 3 words, the size of the EOF record, which is the largest when no longer one is
    // added through record().
    uint32_t max_record_ = 3;
    std::vector<uint8_t> body_;
};

// A packed DIB: BITMAPINFOHEADER, colour table (0x00RRGGBB), rows as given.
inline std::vector<uint8_t> packed_dib(int32_t width, int32_t height, uint16_t bits,
                                       const std::vector<uint32_t>& colours, const std::vector<uint8_t>& rows,
                                       uint32_t compression = 0, uint32_t size_image = 0)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t d) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(d >> (8 * i)));
    };
    put32(40);
    put32(uint32_t(width));
    // A negative height, meaning top-down rows, keeps its bit pattern through the cast.
    put32(uint32_t(height));
    out.push_back(1);
    out.push_back(0);
    out.push_back(uint8_t(bits));
    out.push_back(uint8_t(bits >> 8));
    put32(compression);
    put32(size_image);
    put32(0);
    put32(0);
    put32(uint32_t(colours.size()));
    put32(0);
    // Written low byte first, 0x00RRGGBB lands in RGBQUAD order: 0xFF0000 becomes 00 00 FF 00. The
    // mask keeps the reserved byte zero.
    for (uint32_t c : colours)
        put32(c & 0xFFFFFF);
    // Rows are not padded or reordered, so the caller supplies them already aligned to 4 bytes and
    // in the order the height's sign implies.
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

}  // namespace vnx2::test
