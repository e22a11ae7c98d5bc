// PNG files through libpng. libpng reports errors by longjmp: every object
// with a destructor is made before setjmp, so nothing is skipped.
#include "png.h"
#include <png.h>
#include <zlib.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>
#include "pixel_rows.h"

namespace vnx2::raster {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool is_black_white(const Surface& s) {
    if (s.palette.empty()) return true;
    return s.palette.size() >= 2 && (s.palette[0] & 0xFFFFFF) == 0 && (s.palette[1] & 0xFFFFFF) == 0xFFFFFF;
}

// Errors end the call with a failure, not a message on stderr.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Runs body with libpng's error jump set; false when libpng failed. The
// body keeps no objects with destructors of its own.
template <class F>
bool guarded(png_structp png, F&& body) {
    if (setjmp(png_jmpbuf(png))) return false;
    body();
    return true;
}

struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Writer() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// ---- Rows of up to 8 bits a pixel, compressed in strips side by side ----
//
// A 600-dpi sheet is 4 MB of rows, and one deflate stream over them was
// most of the virtual printer's time. Each strip of rows is a deflate
// stream of its own ended on a byte boundary (a sync flush), so that the
// strips one after another are one zlib stream; their Adler-32 sums combine.

constexpr int kLevel = 3;                      // pages are large and mostly white: fast is plenty
constexpr size_t kStripBytes = size_t{1} << 19;  // rows worth a thread of their own
constexpr unsigned kMostStrips = 8;
constexpr uint32_t kMostSide = 1000000;        // libpng's own limit, kept for the same files
constexpr size_t kChunkBytes = size_t{1} << 20;

struct Strip {
    int32_t first = 0, end = 0;
    std::vector<uint8_t> code;
    uLong adler = 1;
    uLong raw = 0;  // bytes before compression, for combining the sums
    bool ok = false;
};

// Deflates rows [first, end) with their filter bytes (none); the last
// strip finishes the stream, the others flush to a byte boundary.
void deflate_strip(const Surface& s, size_t row_bytes, bool last, Strip& strip) {
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    std::vector<uint8_t> line(row_bytes + 1, 0);
    strip.code.resize(static_cast<size_t>(strip.end - strip.first) * (row_bytes + 1) / 8 + 4096);
    size_t produced = 0;
    bool ok = true;
    for (int32_t y = strip.first; y < strip.end && ok; ++y) {
        std::copy_n(s.row(y), row_bytes, line.begin() + 1);
        strip.adler = adler32(strip.adler, line.data(), static_cast<uInt>(line.size()));
        strip.raw += line.size();
        z.next_in = line.data();
        z.avail_in = static_cast<uInt>(line.size());
        int flush = y + 1 < strip.end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        do {
            if (produced == strip.code.size()) strip.code.resize(strip.code.size() * 2);
            z.next_out = strip.code.data() + produced;
            z.avail_out = static_cast<uInt>(strip.code.size() - produced);
            int rc = deflate(&z, flush);
            produced = strip.code.size() - z.avail_out;
            ok = rc != Z_STREAM_ERROR;  // Z_BUF_ERROR: nothing left to do for now
        } while (ok && z.avail_out == 0);
    }
    deflateEnd(&z);
    strip.code.resize(produced);
    strip.ok = ok;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

bool write_chunk(FILE* file, const char type[4], const uint8_t* data, size_t length) {
    std::vector<uint8_t> head;
    put_be32(head, static_cast<uint32_t>(length));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, head.data() + 4, 4);
    if (length) crc = crc32(crc, data, static_cast<uInt>(length));
    std::vector<uint8_t> tail;
    put_be32(tail, static_cast<uint32_t>(crc));
    return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
           (!length || std::fwrite(data, 1, length, file) == length) &&
           std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

// 1, 4 and 8 bpp: one-bit grey or indexed by `palette`.
bool write_packed_png(const Surface& s, FILE* file, bool grey, const std::vector<png_color>& palette) {
    if (static_cast<uint32_t>(s.width) > kMostSide || static_cast<uint32_t>(s.height) > kMostSide) return false;
    const size_t row_bytes = (static_cast<size_t>(s.width) * static_cast<size_t>(s.bpp) + 7) / 8;
    const size_t total = (row_bytes + 1) * static_cast<size_t>(s.height);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Every strip has rows: the last one must finish the stream.
    auto count = static_cast<int32_t>(std::clamp<size_t>(total / kStripBytes, 1, std::min(cores, kMostStrips)));
    count = std::min(count, s.height);
    std::vector<Strip> strips(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        strips[static_cast<size_t>(i)].first = static_cast<int32_t>(int64_t{s.height} * i / count);
        strips[static_cast<size_t>(i)].end = static_cast<int32_t>(int64_t{s.height} * (i + 1) / count);
    }
    {
        std::vector<std::jthread> helpers;
        for (size_t i = 1; i < strips.size(); ++i) {
            auto work = [&, i] { deflate_strip(s, row_bytes, i + 1 == strips.size(), strips[i]); };
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                work();  // no thread to be had: this one does it
            }
        }
        deflate_strip(s, row_bytes, strips.size() == 1, strips[0]);
    }

    std::vector<uint8_t> stream = {0x78, 0x01};  // deflate, 32 KB window
    uLong adler = 1;
    for (const Strip& strip : strips) {
        if (!strip.ok) return false;
        stream.insert(stream.end(), strip.code.begin(), strip.code.end());
        adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.raw));
    }
    put_be32(stream, static_cast<uint32_t>(adler));

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_be32(header, static_cast<uint32_t>(s.width));
    put_be32(header, static_cast<uint32_t>(s.height));
    header.insert(header.end(), {static_cast<uint8_t>(s.bpp), static_cast<uint8_t>(grey ? 0 : 3), 0, 0, 0});
    std::vector<uint8_t> colours;
    for (const png_color& c : palette) colours.insert(colours.end(), {c.red, c.green, c.blue});
    bool ok = std::fwrite(signature, 1, sizeof signature, file) == sizeof signature &&
              write_chunk(file, "IHDR", header.data(), header.size()) &&
              (grey || write_chunk(file, "PLTE", colours.data(), colours.size()));
    for (size_t at = 0; ok && at < stream.size(); at += kChunkBytes)
        ok = write_chunk(file, "IDAT", stream.data() + at, std::min(kChunkBytes, stream.size() - at));
    return ok && write_chunk(file, "IEND", nullptr, 0);
}

}  // namespace

bool write_png(const Surface& s, const std::string& path) {
    if (!s.scan0 || s.width <= 0 || s.height <= 0) return false;
    int bpp = s.bpp;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;

    bool grey = bpp == 1 && is_black_white(s);
    bool indexed = bpp <= 8 && !grey;
    std::vector<png_color> palette;
    if (indexed) {
        size_t n = size_t{1} << bpp;
        palette.resize(n);
        for (size_t i = 0; i < n; ++i) {
            uint32_t c = rows::colour_of(s, static_cast<uint32_t>(i));
            palette[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
        }
    }
    if (bpp <= 8) return write_packed_png(s, file.get(), grey, palette) && std::fflush(file.get()) == 0;
    std::vector<png_byte> rgb(bpp > 8 ? static_cast<size_t>(s.width) * 3 : 0);
    Writer w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    bool ok = guarded(w.png, [&] {
        png_init_io(w.png, file.get());
        int colour_type = grey ? PNG_COLOR_TYPE_GRAY : (indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB);
        int depth = bpp <= 8 ? bpp : 8;
        png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), depth,
                     colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (indexed) png_set_PLTE(w.png, w.info, palette.data(), static_cast<int>(palette.size()));
        // Pages are large and mostly white: fast compression is plenty.
        png_set_compression_level(w.png, 3);
        png_write_info(w.png, w.info);
        for (int32_t y = 0; y < s.height; ++y) {
            const uint8_t* row = s.row(y);
            if (bpp <= 8) {
                png_write_row(w.png, const_cast<png_bytep>(row));
                continue;
            }
            for (int32_t x = 0; x < s.width; ++x) {
                uint32_t c = rows::colour_of(s, rows::get_px(row, bpp, x));
                rgb[3 * x] = static_cast<png_byte>(c >> 16);
                rgb[3 * x + 1] = static_cast<png_byte>(c >> 8);
                rgb[3 * x + 2] = static_cast<png_byte>(c);
            }
            png_write_row(w.png, rgb.data());
        }
        png_write_end(w.png, nullptr);
    });
    if (!ok) return false;
    return std::fflush(file.get()) == 0;
}

std::optional<OwnedSurface> read_png(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    png_byte sig[8];
    if (std::fread(sig, 1, 8, file.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) return std::nullopt;

    std::optional<OwnedSurface> out;
    std::vector<png_bytep> row_pointers;
    std::vector<uint32_t> palette;
    bool done = false;
    Reader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!r.png) return std::nullopt;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return std::nullopt;
    bool ok = guarded(r.png, [&] {
        png_init_io(r.png, file.get());
        png_set_sig_bytes(r.png, 8);
        png_set_user_limits(r.png, 1 << 16, 1 << 16);
        png_read_info(r.png, r.info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colour_type = 0;
        png_get_IHDR(r.png, r.info, &width, &height, &depth, &colour_type, nullptr, nullptr, nullptr);
        // Bound the memory an outside file can ask for.
        if (static_cast<uint64_t>(width) * height > (uint64_t{1} << 28)) return;

        int bpp = 24;
        if (depth == 16) png_set_strip_16(r.png);
        if (colour_type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(r.png);
        if (colour_type == PNG_COLOR_TYPE_PALETTE) {
            png_colorp entries = nullptr;
            int count = 0;
            png_get_PLTE(r.png, r.info, &entries, &count);
            bpp = depth == 1 ? 1 : depth == 4 ? 4 : 8;
            if (depth == 2) png_set_packing(r.png);
            for (int i = 0; i < count && i < (1 << bpp); ++i)
                palette.push_back((uint32_t{entries[i].red} << 16) | (uint32_t{entries[i].green} << 8) | entries[i].blue);
        } else if (colour_type == PNG_COLOR_TYPE_GRAY && depth == 1) {
            bpp = 1;
            palette = {0x000000, 0xFFFFFF};
        } else if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
            bpp = 8;
            if (depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
            for (uint32_t g = 0; g < 256; ++g) palette.push_back((g << 16) | (g << 8) | g);
        } else {
            png_set_bgr(r.png);
        }
        png_set_interlace_handling(r.png);
        png_read_update_info(r.png, r.info);
        if (png_get_rowbytes(r.png, r.info) > static_cast<size_t>(dib_stride(static_cast<int32_t>(width), bpp)))
            return;
        out.emplace(static_cast<int32_t>(width), static_cast<int32_t>(height), bpp);
        out->surface().palette = palette;
        row_pointers.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) row_pointers[y] = out->surface().row(static_cast<int32_t>(y));
        png_read_image(r.png, row_pointers.data());
        png_read_end(r.png, nullptr);
        done = true;
    });
    if (!ok || !done) return std::nullopt;
    return out;
}

}  // namespace vnx2::raster
