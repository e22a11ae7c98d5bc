// The .res parser: well-formed images from windres and by hand, and a table
// of damaged ones, which must be rejected without reading out of bounds.
#include "loader/resources.h"
#include "loader_test_support.h"
#include "resource_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace {

using vnx2::loader::parse_res;
using vnx2::loader::ResourceId;

using Id = std::variant<WORD, std::u16string>;

// One resource before encoding. The alternative held by type and name decides whether it is
// written as a number or as a string, and data may hold zero bytes because its length comes from
// the string object.
struct Record {
    Id type;
    Id name;
    WORD language;
    std::string data;
};

// Writes the low byte first, so 0x0419 becomes 19 04. Bits above the low 16 are dropped without
// notice, so a wider value must go through put32.
void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Pads by the length of the buffer itself, which is right only if the buffer starts on a DWORD
// boundary of the image. That holds for the ids, which begin 8 bytes into a header, and for the
// whole image.
void pad4(std::vector<uint8_t>& out)
{
    while (out.size() % 4)
        out.push_back(0);
}
void put_id(std::vector<uint8_t>& out, const Id& id)
{
    // The unit 0xFFFF marks a number in place of a string, so type 10 is written as FF FF 0A 00.
    if (auto* number = std::get_if<WORD>(&id)) {
        put16(out, 0xFFFF);
        put16(out, *number);
        return;
    }
    for (char16_t c : std::get<std::u16string>(id))
        put16(out, c);
    // The zero unit ends the name and counts towards its size: "entry" takes 12 bytes.
    put16(out, 0);
}

// A .res image as windres writes it: the empty marker record, then each
// record's header and data on DWORD boundaries.
std::vector<uint8_t> build_res(const std::vector<Record>& records, bool marker = true)
{
    std::vector<uint8_t> out;
    auto write = [&](const Record& r) {
        // The ids are built apart because the header size, which depends on their padded length,
        // has to be written before them.
        std::vector<uint8_t> ids;
        put_id(ids, r.type);
        put_id(ids, r.name);
        pad4(ids);
        // The size is that of the data without padding: 5 for "first", although 8 bytes follow the
        // header.
        put32(out, static_cast<uint32_t>(r.data.size()));
        // 8 bytes for the two sizes, then the padded ids, then 16 for the fixed fields below. Two
        // numeric ids give 8 + 8 + 16 = 32. "Custom" and "entry" take 14 + 12 = 26 bytes, padded
        // to 28, which gives 52.
        put32(out, static_cast<uint32_t>(8 + ids.size() + 16));
        out.insert(out.end(), ids.begin(), ids.end());
        put32(out, 0);       // DataVersion
        put16(out, 0x1030);  // MemoryFlags
        put16(out, r.language);
        put32(out, 0);  // Version
        put32(out, 0);  // Characteristics
        out.insert(out.end(), r.data.begin(), r.data.end());
        pad4(out);
    };
    if (marker)
        write(Record{WORD{0}, WORD{0}, 0, ""});
    for (const auto& r : records)
        write(r);
    return out;
}

const std::vector<Record> kTwoRecords{
    {WORD{10}, WORD{1}, 0x0419, "first"},
    {std::u16string(u"Custom"), std::u16string(u"entry"), 0x0409, "second!"},
};
constexpr size_t kMarker = 32;           // the leading empty record
constexpr size_t kFirstRecord = 32 + 8;  // a 32-byte header and 5 bytes of data, padded

// The damage function edits a freshly built image in place and may change its length.
struct DamageCase {
    const char* behaviour;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool accepted;
    size_t entries;  // when accepted
};

class DamagedRes : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRes, IsRejectedOrReadWithinBounds)
{
    auto image = build_res(kTwoRecords);
    GetParam().damage(image);
    // A copy of exactly the damaged size, so that AddressSanitizer sees any overrun.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[image.size() + 1]);
    std::copy(image.begin(), image.end(), exact.get());
    auto directory = parse_res(exact.get(), image.size());
    ASSERT_EQ(directory.has_value(), GetParam().accepted);
    // The count is compared only for an accepted image; a rejected one has no directory to read.
    if (directory) {
        EXPECT_EQ(directory->entries().size(), GetParam().entries);
    }
}

// Overwrites four existing bytes, low byte first, and does not grow the image, so at + 3 must lie
// inside it.
void set32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// 32 + 40 = 72. From there the second record has its data size at 72, its header size at 76, its
// type name at 80 and its data at 124. With 7 bytes of data and one of padding the image ends at
// 132.
const size_t kSecondRecord = kMarker + kFirstRecord;

// Most damage is aimed at the second record, so the parser has already read a good one when it
// meets the fault. Cutting to 80 bytes leaves just the two sizes, cutting to 86 leaves three
// letters of "Custom", and dropping the last 4 bytes leaves 4 of the 7 data bytes. Among the
// header sizes, 16 is less than the smallest header of 32 and 45 is no multiple of four.
INSTANTIATE_TEST_SUITE_P(
    ResParser, DamagedRes,
    testing::Values(
        DamageCase{"an undamaged image has both records", [](auto&) {}, true, 2},
        DamageCase{"an empty image is an empty directory", [](auto& i) { i.clear(); }, true, 0},
        DamageCase{"the marker alone is an empty directory", [](auto& i) { i.resize(kMarker); }, true, 0},
        DamageCase{"an image without the marker is read", [](auto& i) { i.erase(i.begin(), i.begin() + kMarker); },
                   true, 2},
        DamageCase{"zero padding after the last record is accepted",
                   [](auto& i) { i.insert(i.end(), 4, 0); }, true, 2},
        DamageCase{"bytes after the last record are rejected", [](auto& i) { i.insert(i.end(), {'x', 'y', 'z'}); },
                   false, 0},
        DamageCase{"a header cut after its sizes is rejected", [](auto& i) { i.resize(kSecondRecord + 8); }, false, 0},
        DamageCase{"a header cut in the middle of a name is rejected",
                   [](auto& i) { i.resize(kSecondRecord + 14); }, false, 0},
        DamageCase{"data cut short is rejected", [](auto& i) { i.resize(i.size() - 4); }, false, 0},
        DamageCase{"a header size below the minimum is rejected", [](auto& i) { set32(i, kSecondRecord + 4, 16); },
                   false, 0},
        DamageCase{"a header size that is not whole DWORDs is rejected",
                   [](auto& i) { set32(i, kSecondRecord + 4, 45); }, false, 0},
        DamageCase{"a header size past the end is rejected",
                   [](auto& i) { set32(i, kSecondRecord + 4, 0xFFFFFFF0u); }, false, 0},
        DamageCase{"a data size past the end is rejected", [](auto& i) { set32(i, kSecondRecord, 0xFFFFFFFFu); },
                   false, 0},
        DamageCase{"a name without its terminator inside the header is rejected",
                   [](auto& i) {
                       // Letters from the type up to the end of the header (52 bytes).
                       for (size_t at = kSecondRecord + 8; at < kSecondRecord + 52; at += 2)
                           i[at] = 'A', i[at + 1] = 0;
                   },
                   false, 0},
        DamageCase{"an empty type name is rejected", [](auto& i) { i[kSecondRecord + 8] = 0, i[kSecondRecord + 9] = 0; },
                   false, 0}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST(ResParser, NamesAreKeptInUpperCaseAndIdsAsNumbers)
{
    // The image is a temporary that is gone after this statement, so the data() call below relies
    // on the directory keeping the bytes itself.
    auto directory = parse_res(build_res(kTwoRecords));
    ASSERT_TRUE(directory);
    const auto& entries = directory->entries();
    ASSERT_EQ(entries.size(), 2u);
    // The entries are expected in the order of the image, number 10 before CUSTOM, unlike types(),
    // which lists named types first.
    EXPECT_EQ(entries[0].type, ResourceId::number(10));
    EXPECT_EQ(entries[0].language, 0x0419);
    EXPECT_EQ(entries[1].type, ResourceId::text(u"CUSTOM"));
    EXPECT_EQ(entries[1].name.name, u"ENTRY");
    auto data = directory->data(entries[1]);
    // Resource data carries no terminator of its own, so the string is built from the range. It
    // must have 7 characters, without the padding byte.
    EXPECT_EQ(std::string(data.begin(), data.end()), "second!");
}

TEST(ResParser, ARepeatedResourceIsFoundAsItsFirstCopy)
{
    // Type, name and language are equal in both records, so only the data can tell which copy was
    // found.
    auto directory = parse_res(build_res({{WORD{10}, WORD{1}, 0x0419, "one"}, {WORD{10}, WORD{1}, 0x0419, "two"}}));
    ASSERT_TRUE(directory);
    DWORD error = 0;
    const auto* entry = directory->find(ResourceId::number(10), ResourceId::number(1), 0x0419, &error);
    ASSERT_NE(entry, nullptr);
    auto data = directory->data(*entry);
    EXPECT_EQ(std::string(data.begin(), data.end()), "one");
}

// The resources windres compiled for LDRRESA.DLL.
std::vector<uint8_t> windres_image()
{
    std::string bytes = ldrtest::read_host_file(LDRTEST_RES_A);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(ResParser, ReadsWhatWindresWrites)
{
    auto directory = parse_res(windres_image());
    ASSERT_TRUE(directory);
    DWORD error = 0;
    // Type 6 is RT_STRING, whose resources are blocks of 16 strings; block 1 holds the string ids
    // 0 to 15.
    const auto* strings = directory->find(ResourceId::number(6), ResourceId::number(1), 0x0419, &error);
    ASSERT_NE(strings, nullptr);
    const auto* custom = directory->find(ResourceId::number(RT_TEST_CUSTOM), ResourceId::number(IDR_CUSTOM_SECOND),
                                         0x0419, &error);
    ASSERT_NE(custom, nullptr);
    auto data = directory->data(*custom);
    // The parentheses around the expected vector keep the preprocessor from taking the commas in
    // its braces as macro argument separators.
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()),
              (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    // windres keeps names in upper case, and named types sort first.
    auto types = directory->types();
    // A fatal check, because front() on an empty vector is undefined.
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), ResourceId::text(u"CONFIG"));
}

TEST(ResParser, EveryTruncationOfARealImageIsHandled)
{
    auto full = windres_image();
    auto complete = parse_res(full);
    ASSERT_TRUE(complete);
    // A cut that falls between two records leaves a well-formed shorter image, so success is
    // allowed here. What must hold is that no cut yields more entries than the full image.
    for (size_t size = 0; size < full.size(); ++size) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size + 1]);
        std::copy_n(full.begin(), size, exact.get());
        auto part = parse_res(exact.get(), size);
        if (part) {
            EXPECT_LE(part->entries().size(), complete->entries().size()) << "size " << size;
        }
    }
}

TEST(ResParser, EveryDamagedByteOfARealImageIsHandled)
{
    auto full = windres_image();
    for (size_t at = 0; at < full.size(); ++at) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x81}}) {
            // Each round starts from a new copy, so exactly one position is overwritten at a time.
            auto damaged = full;
            damaged[at] = value;
            std::unique_ptr<uint8_t[]> exact(new uint8_t[damaged.size()]);
            std::copy(damaged.begin(), damaged.end(), exact.get());
            auto directory = parse_res(exact.get(), damaged.size());
            // Both outcomes are allowed: a changed data byte leaves the structure intact, and the
            // new value may equal the old one. An accepted image must still keep each entry within
            // its bounds.
            if (!directory)
                continue;
            for (const auto& entry : directory->entries())
                EXPECT_LE(entry.offset + entry.size, damaged.size());
        }
    }
}

struct ParamCase {
    const char* behaviour;
    // Holds either a string pointer or a small integer cast to a pointer, so it must not be
    // dereferenced before the two are told apart.
    LPCWSTR param;
    std::optional<ResourceId> expected;
};

class ResourceParam : public testing::TestWithParam<ParamCase> {};

TEST_P(ResourceParam, NamesTheDocumentedResource)
{
    EXPECT_EQ(ResourceId::from_param(GetParam().param), GetParam().expected);
}

// An integer id has to fit in a WORD. That is why #258 becomes a number while #70000 stays a name,
// its pound sign included. Names are compared in upper case, so #12a is expected as #12A.
INSTANTIATE_TEST_SUITE_P(
    ResourceNames, ResourceParam,
    testing::Values(ParamCase{"MAKEINTRESOURCE is an integer id", MAKEINTRESOURCEW(200), ResourceId::number(200)},
                    ParamCase{"a pound sign and digits are an integer id", u"#258", ResourceId::number(258)},
                    ParamCase{"a pound number above 65535 is a name", u"#70000", ResourceId::text(u"#70000")},
                    ParamCase{"a pound sign with letters is a name", u"#12a", ResourceId::text(u"#12A")},
                    ParamCase{"a name ignores case", u"Settings", ResourceId::text(u"SETTINGS")},
                    ParamCase{"NULL names nothing", nullptr, std::nullopt},
                    ParamCase{"an empty name names nothing", u"", std::nullopt}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

}  // namespace
