// The metafile reader: what it accepts, and the error it gives for each kind
// of damaged file.
#include "gdi/metafile/wmf_reader.h"

#include "wmf_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using vnx2::gdi::wmf::Error;
using vnx2::test::packed_dib;
using vnx2::test::WmfBuilder;
namespace fs = std::filesystem;

// Feeds byte vectors straight to the metafile parser, without a device context, and looks at the
// result it returns. Good input, from sample files, fuzz seeds and WmfBuilder, must give a
// metafile whose header, records and bits are then checked. Damaged input, made by cutting or
// patching built files or by writing wrong counts into records, must give a particular Error and a
// message that names the fault. The result tests as true on success, and only then do the tests
// follow its metafile pointer.
std::vector<uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A missing directory gives an empty list, where iterating over it would throw. An empty extension
// takes every entry, which suits seeds without a common suffix.
std::vector<fs::path> files_in(const fs::path& dir, const std::string& extension)
{
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (auto& entry : fs::directory_iterator(dir))
            if (extension.empty() || entry.path().extension() == extension)
                out.push_back(entry.path());
    return out;
}

TEST(WmfReader, AcceptsEverySampleAndSeed)
{
    auto files = files_in(fs::path(VNX2_SOURCE_DIR) / "samples", ".wmf");
    auto seeds = files_in(fs::path(VNX2_SOURCE_DIR) / "fuzz/corpus/wmf", "");
    files.insert(files.end(), seeds.begin(), seeds.end());
    // Either directory may be absent, but with both empty the loop would check nothing and the
    // test would pass.
    ASSERT_FALSE(files.empty());
    for (auto& path : files) {
        auto data = read_file(path);
        auto result = vnx2::gdi::wmf::parse(data);
        EXPECT_TRUE(result) << path << ": " << result.message;
        if (result) {
            EXPECT_FALSE(result.metafile->records.empty()) << path;
        }
    }
}

TEST(WmfReader, PlaceableHeaderIsReadAndItsChecksumReported)
{
    WmfBuilder b;
    b.record(META_SETBKMODE, {TRANSPARENT});
    struct Case {
        const char* behaviour;
        bool good_checksum;
    } cases[] = {{"a right checksum is reported right", true}, {"a wrong checksum is accepted and reported", false}};
    // Both cases build the same file apart from the checksum. A wrong one must not fail the parse;
    // it only shows in checksum_ok.
    for (const Case& c : cases) {
        auto data = b.build_placeable(2000, 1000, 1440, c.good_checksum);
        auto result = vnx2::gdi::wmf::parse(data);
        ASSERT_TRUE(result) << c.behaviour << ": " << result.message;
        ASSERT_TRUE(result.metafile->placeable) << c.behaviour;
        const auto& ph = *result.metafile->placeable;
        EXPECT_EQ(ph.right, 2000) << c.behaviour;
        EXPECT_EQ(ph.bottom, 1000) << c.behaviour;
        EXPECT_EQ(ph.units_per_inch, 1440) << c.behaviour;
        EXPECT_EQ(ph.checksum_ok, c.good_checksum) << c.behaviour;
        // The bits start at the METAHEADER, as GetMetaFileBitsEx gives them.
        EXPECT_EQ(result.metafile->bits.size(), data.size() - 22) << c.behaviour;
        // The first byte is the low byte of the header type, 1 here. Bits that still began with
        // the placeable header would show its key instead.
        EXPECT_EQ(result.metafile->bits[0], 1) << c.behaviour;
    }
}

TEST(WmfReader, RecordsComeInOrderWithTheirParameters)
{
    WmfBuilder b(1);
    // Parameters keep the order of the file: s16(0) of the window extent is 100, the height, and
    // s16(3) of the rectangle is 10, its left side.
    b.record(META_SETWINDOWEXT, {100, 200})
        .record(META_RECTANGLE, {40, 30, 20, 10})
        .record(0x0777, {1, 2, 3})  // unknown: kept, skipped when played
        .record(META_SELECTOBJECT, {0});
    auto data = b.build();
    auto result = vnx2::gdi::wmf::parse(data);
    ASSERT_TRUE(result) << result.message;
    const auto& records = result.metafile->records;
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].function, META_SETWINDOWEXT);
    EXPECT_EQ(records[0].s16(0), 100);
    EXPECT_EQ(records[0].s16(1), 200);
    EXPECT_EQ(records[1].function, META_RECTANGLE);
    EXPECT_EQ(records[1].words(), 4u);
    EXPECT_EQ(records[1].s16(3), 10);
    EXPECT_EQ(records[2].function, 0x0777);
    // Numbers start at 0 and the unknown record takes one too, so the numbers in error messages
    // match positions in the file.
    EXPECT_EQ(records[3].number, 3u);
    EXPECT_EQ(records[1].raw()->rdFunction, META_RECTANGLE);
    // The raw size counts the whole record in words: two for the size, one for the function and
    // four parameters make 7.
    EXPECT_EQ(records[1].raw()->rdSize, 7u);
    EXPECT_EQ(result.metafile->header.mtNoObjects, 1);
}

TEST(WmfReader, EndsOfTheRecordStream)
{
    struct Case {
        const char* behaviour;
        std::vector<uint8_t> data;
        size_t records;
    };
    WmfBuilder b;
    b.record(META_SETBKMODE, {OPAQUE});
    auto junk_after_eof = b.build();
    // Three bytes are less than a record header, so a reader that went on past META_EOF would
    // report an error here.
    junk_after_eof.insert(junk_after_eof.end(), {0xFF, 0xFF, 0xFF});
    auto after_eof = WmfBuilder().record(META_SAVEDC, {}).build();
    // These bytes announce a META_RECTANGLE of 5 words but hold only 3. Reading them would fail
    // the parse, so success shows that the reader stopped.
    after_eof.insert(after_eof.end(), {5, 0, 0, 0, 0x1B, 0x04});  // past EOF: never read
    Case cases[] = {
        {"META_EOF ends the records", b.build(), 1},
        {"a stream ending at a record boundary without META_EOF is complete", b.build(false), 1},
        {"bytes after META_EOF are ignored", junk_after_eof, 1},
        {"a record after META_EOF is not read", after_eof, 1},
        {"an empty metafile has no records", WmfBuilder().build(), 0},
    };
    for (const Case& c : cases) {
        auto result = vnx2::gdi::wmf::parse(c.data);
        ASSERT_TRUE(result) << c.behaviour << ": " << result.message;
        EXPECT_EQ(result.metafile->records.size(), c.records) << c.behaviour;
    }
}

TEST(WmfReader, TransferRecordsWithAndWithoutBitmap)
{
    auto dib = packed_dib(2, 2, 24, {}, std::vector<uint8_t>(16, 0x80));
    // Eight fixed words precede the bitmap. The form without one has nine, with an unused word
    // before the height, and has_bitmap gets only the function and the word count to tell them
    // apart.
    std::vector<uint16_t> with{0x0020, 0x00CC, 0, 0, 2, 2, 0, 0};
    auto words = WmfBuilder::byte_words(dib);
    with.insert(with.end(), words.begin(), words.end());
    WmfBuilder b;
    b.record(META_DIBBITBLT, {0x0021, 0x00F0, 0, 0, 0, 5, 5, 0, 0})  // PATCOPY, no bitmap
        .record(META_DIBBITBLT, with);
    auto data = b.build();
    auto result = vnx2::gdi::wmf::parse(data);
    ASSERT_TRUE(result) << result.message;
    EXPECT_FALSE(vnx2::gdi::wmf::has_bitmap(META_DIBBITBLT, result.metafile->records[0].words()));
    EXPECT_TRUE(vnx2::gdi::wmf::has_bitmap(META_DIBBITBLT, result.metafile->records[1].words()));
}

// The fixed words are taken by value, so one list such as stretchdib can be joined with several
// bitmaps without growing from case to case.
std::vector<uint16_t> dib_record_words(std::vector<uint16_t> fixed, const std::vector<uint8_t>& dib)
{
    auto words = WmfBuilder::byte_words(dib);
    fixed.insert(fixed.end(), words.begin(), words.end());
    return fixed;
}

TEST(WmfReader, DamagedFilesGiveTheirError)
{
    struct Case {
        const char* behaviour;
        std::vector<uint8_t> data;
        Error error;
        const char* message_part;  // the record number and what is wrong
    };
    // One good record comes first, so the damaged one is number 1 and a reader that always
    // reported 0 would be caught. The builder declares two objects, which makes 0 and 1 the valid
    // indexes.
    auto prefix = [] { return WmfBuilder(2).record(META_SETBKMODE, {1}); };
    auto header = WmfBuilder().build();
    // The METAHEADER has 18 bytes and the placeable header 22. The cuts leave 10 bytes of the
    // first, 16 of the second, and a whole placeable header followed by 8 bytes of METAHEADER.
    std::vector<uint8_t> truncated_header(header.begin(), header.begin() + 10);
    auto placeable = WmfBuilder().build_placeable(100, 100, 1440);
    std::vector<uint8_t> truncated_placeable(placeable.begin(), placeable.begin() + 16);
    std::vector<uint8_t> placeable_no_header(placeable.begin(), placeable.begin() + 30);
    auto bad_type = header;
    // The patched bytes are the low byte of the type at offset 0, the low byte of the header size
    // at 2, which should be 9 words, and the high byte of the version at 4, turning 0x0300 into
    // 0x0200.
    bad_type[0] = 3;
    auto bad_size = header;
    bad_size[2] = 8;
    auto bad_version = header;
    bad_version[5] = 0x02;
    // Leaving out META_EOF makes the rectangle the last record, so dropping 2 bytes takes its
    // final parameter while its size still says 7 words.
    auto cut_record = prefix().record(META_RECTANGLE, {4, 3, 2, 1}).build(false);
    cut_record.resize(cut_record.size() - 2);
    auto tail = prefix().build(false);
    // Four bytes hold a record size but no function word; a record header needs six.
    tail.insert(tail.end(), {4, 0, 0, 0});

    // A row is 4 * 3 = 12 bytes and needs no padding, so four rows take 48 bytes and 46 fall just
    // short.
    auto dib_4x4 = packed_dib(4, 4, 24, {}, std::vector<uint8_t>(46, 0));  // 48 bytes of rows needed
    auto dib_cut_header = std::vector<uint8_t>(dib_4x4.begin(), dib_4x4.begin() + 20);
    auto dib_cut_table = packed_dib(2, 2, 8, {}, {});
    // Offset 32 is the low byte of biClrUsed. Sixteen entries of 4 bytes would need 64 bytes
    // behind the header.
    dib_cut_table[32] = 16;  // 16 colours announced, none present
    auto dib_long_table = packed_dib(1, 1, 1, {0, 0, 0}, {0, 0, 0, 0});  // 3 colours for 1 bit
    // Raster operation in two words, colour usage, source height, width, y and x, then the same
    // four for the destination: eleven words before the bitmap.
    std::vector<uint16_t> stretchdib{0x0020, 0x00CC, DIB_RGB_COLORS, 4, 4, 0, 0, 4, 4, 0, 0};

    // Each count asks for more than its record holds. Five polygon points need 10 words and have
    // 4; two polygons of 3 points need 12 and have 4; 0xFFFF is a count of -1. The escape
    // announces 40 bytes and has 2, and the palette announces 4 entries of two words and has one.
    // The old bitmap has 8 rows of 2 bytes, 16 in all, with one word present. Where "record 1 " is
    // expected, the space at its end keeps it from matching record 10 or higher.
    Case cases[] = {
        {"a file shorter than the header", truncated_header, Error::Truncated, "header is truncated"},
        {"a placeable header cut short", truncated_placeable, Error::Truncated, "placeable"},
        {"a placeable header without a METAHEADER", placeable_no_header, Error::Truncated, "header is truncated"},
        {"a placeable header with a bad key",
         WmfBuilder().build_placeable(100, 100, 1440, true, 0x9AC6CDD8), Error::BadPlaceableKey, "key"},
        {"header type 3", bad_type, Error::BadHeader, "type 3"},
        {"header size 8 words", bad_size, Error::BadHeader, "header size"},
        {"version 0x0200", bad_version, Error::BadHeader, "version"},
        {"record size 0", prefix().raw_record(0, META_LINETO, {1, 1}).build(), Error::RecordTooSmall,
         "record 1 "},
        {"record size 1", prefix().raw_record(1, META_LINETO, {1, 1}).build(), Error::RecordTooSmall,
         "record 1 "},
        {"record size 2", prefix().raw_record(2, META_LINETO, {1, 1}).build(), Error::RecordTooSmall,
         "record 1 "},
        {"a record size past the end", prefix().raw_record(500, META_LINETO, {1, 1}).build(),
         Error::RecordPastEnd, "record 1 "},
        {"a record cut by the end of the data", cut_record, Error::RecordPastEnd, "record 1 "},
        {"bytes too few for a record header", tail, Error::RecordPastEnd, "record 1 "},
        {"a rectangle with three parameters", prefix().record(META_RECTANGLE, {1, 2, 3}).build(),
         Error::ParamsTooShort, "META_RECTANGLE"},
        {"a polygon count past the record", prefix().record(META_POLYGON, {5, 0, 0, 10, 10}).build(),
         Error::CountPastRecord, "5 points"},
        {"a negative polyline count", prefix().record(META_POLYLINE, {0xFFFF}).build(), Error::CountPastRecord,
         "record 1 "},
        {"polygon counts past the record", prefix().record(META_POLYPOLYGON, {3, 1}).build(),
         Error::CountPastRecord, "META_POLYPOLYGON"},
        {"polygon points past the record", prefix().record(META_POLYPOLYGON, {2, 3, 3, 0, 0, 1, 1}).build(),
         Error::CountPastRecord, "6 points"},
        {"a text length past the record", prefix().record(META_TEXTOUT, {9, 0x4241, 0, 0}).build(),
         Error::CountPastRecord, "META_TEXTOUT"},
        {"an opaque text rectangle missing", prefix().record(META_EXTTEXTOUT, {0, 0, 2, ETO_OPAQUE, 0x4241}).build(),
         Error::CountPastRecord, "META_EXTTEXTOUT"},
        {"escape data past the record", prefix().record(META_ESCAPE, {0x17, 40, 0}).build(), Error::CountPastRecord,
         "META_ESCAPE"},
        {"palette entries past the record", prefix().record(META_CREATEPALETTE, {0x300, 4, 0, 0}).build(),
         Error::CountPastRecord, "palette"},
        {"a region scan past the record",
         prefix().record(META_CREATEREGION, {0, 6, 0, 0, 0, 1, 2, 0, 0, 5, 5, 8, 0, 5}).build(),
         Error::CountPastRecord, "scan 0"},
        {"a DIB whose rows exceed the record", prefix().record(META_STRETCHDIB, dib_record_words(stretchdib, dib_4x4)).build(),
         Error::DibOverrun, "pixel data is truncated"},
        {"a DIB whose header exceeds the record",
         prefix().record(META_STRETCHDIB, dib_record_words(stretchdib, dib_cut_header)).build(), Error::DibOverrun,
         "header is truncated"},
        {"a DIB whose colour table exceeds the record",
         prefix().record(META_DIBCREATEPATTERNBRUSH, dib_record_words({BS_DIBPATTERNPT, DIB_RGB_COLORS}, dib_cut_table)).build(),
         Error::DibOverrun, "colour table"},
        {"a DIB with more colours than its bit count has",
         prefix().record(META_STRETCHDIB, dib_record_words(stretchdib, dib_long_table)).build(), Error::DibOverrun,
         "3 entries for 1 bits"},
        {"a DIB blit whose bitmap exceeds the record",
         prefix().record(META_DIBBITBLT, dib_record_words({0x0020, 0x00CC, 0, 0, 4, 4, 0, 0}, dib_4x4)).build(),
         Error::DibOverrun, "META_DIBBITBLT"},
        {"an old bitmap whose rows exceed the record",
         prefix().record(META_BITBLT, {0x0020, 0x00CC, 0, 0, 8, 8, 0, 0, 0, 8, 8, 2, 0x0101, 0xFFFF}).build(),
         Error::DibOverrun, "META_BITBLT"},
        {"selecting an object index beyond mtNoObjects", prefix().record(META_SELECTOBJECT, {2}).build(),
         Error::ObjectIndex, "object index 2"},
        {"deleting an object index beyond mtNoObjects", prefix().record(META_DELETEOBJECT, {7}).build(),
         Error::ObjectIndex, "record 1 "},
        {"a region fill whose brush index is beyond mtNoObjects", prefix().record(META_FILLREGION, {0, 2}).build(),
         Error::ObjectIndex, "META_FILLREGION"},
        {"a clip region index beyond mtNoObjects", prefix().record(META_SELECTCLIPREGION, {5}).build(),
         Error::ObjectIndex, "META_SELECTCLIPREGION"},
    };
    // The error code and the text are checked separately, since many cases share a code and only
    // the message tells which check refused the file.
    for (const Case& c : cases) {
        auto result = vnx2::gdi::wmf::parse(c.data);
        EXPECT_FALSE(result) << c.behaviour;
        EXPECT_EQ(result.error, c.error) << c.behaviour << ": " << result.message;
        EXPECT_NE(result.message.find(c.message_part), std::string::npos)
            << c.behaviour << ": \"" << result.message << "\" lacks \"" << c.message_part << "\"";
    }
}

}  // namespace
