// The halftone data file: every malformed header field and offset, set and
// matrix selection, the generated VNX2HT.BIN, loading from a machine's disk
// and the path beside the driver's data file.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "halftone_file.h"
#include "test_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores v least significant byte first, so 0x10000000 becomes the bytes 00 00 00 10. The index
// isn't checked: at + 4 must not pass the end of b, so callers patch only words inside an image
// that is already built.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Set k filled with k + 1; matrix blocks of the given lengths, the n-th
// block's bytes equal to 0x10 * (n + 1) + index (8 x 8 ones within 0..64).
Bytes Image(const std::vector<size_t>& blockLengths = {256, 64, 256, 64})
{
    std::vector<Bytes> sets;
    // Sets 0 and 2 take 72 records and sets 1 and 3 take 264, which makes 9648 and 35376 bytes.
    // The fill value k + 1 lets a test tell from a single loaded byte which set was copied.
    for (uint32_t k = 0; k < 4; ++k) sets.emplace_back(HalftoneRecordsOfSet(k) * HALFTONE_RECORD_BYTES, k + 1);
    std::vector<Bytes> blocks;
    for (size_t n = 0; n < blockLengths.size(); ++n) {
        Bytes b(blockLengths[n]);
        // The remainder by 65 keeps an 8 x 8 value within 0 to 64: in block 1, byte 57 is (7 + 57)
        // % 65 = 64 and byte 58 starts again at 0. Other blocks wrap at 256 through the cast, so a
        // 256-byte block holds each byte value once.
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(blockLengths[n] == 64 ? (n * 7 + i) % 65 : 0x10 * (n + 1) + i);
        blocks.push_back(b);
    }
    // The block count follows from the blocks handed over, which is how Image({256, 64, 256})
    // yields a file whose count is three.
    return WriteHalftoneFile(sets, blocks);
}

// The set count, four table entries of eight bytes and 672 records of 134 bytes give 36 + 90048 =
// 90084. This holds only for four full sets laid end to end, so a change to the record counts has
// to be made here too.
constexpr size_t kSetsEnd = 4 + 4 * 8 + 2 * (72 + 264) * 134;  // where the block count lies

struct MalformedCase {
    // Becomes the last part of the test's name, where GoogleTest accepts no spaces or punctuation.
    const char* name;
    // Called in the test body, so the images, each about 90 KB, aren't all built and kept when the
    // cases are registered.
    std::function<Bytes()> make;
    uint32_t set;
    HalftoneFileError expected;
};

// GoogleTest finds this by argument lookup and prints the case name on failure instead of the raw
// bytes of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class HalftoneFileCheck : public testing::TestWithParam<MalformedCase> {};

// Runs the check alone and then the whole loader on the same bytes, so the two can't drift apart:
// an error kind other than None must come back from the loader as FALSE with ERROR_INVALID_DATA.
TEST_P(HalftoneFileCheck, ReportsTheFirstWrongField)
{
    const MalformedCase& c = GetParam();
    Bytes image = c.make();
    HalftoneFileView view{};
    EXPECT_EQ(CheckHalftoneFile(image.data(), image.size(), c.set, &view), c.expected);
    HalftoneTables tables{};
    HANDLE heap = GetProcessHeap();
    // Cleared so that an ERROR_INVALID_DATA left by an earlier case can't satisfy the expectation
    // below.
    SetLastError(0);
    BOOL loaded = ReadHalftoneImage(image.data(), image.size(), c.set, heap, &tables);
    EXPECT_EQ(loaded, c.expected == HalftoneFileError::None);
    if (!loaded) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_EQ(tables.HalftoneData, nullptr) << "nothing is copied from a malformed file";
    }
    // Reached after a failed load as well, so freeing has to cope with tables whose HalftoneData
    // is still null.
    FreeHalftoneTables(heap, &tables);
}

// The default argument is evaluated on each call and b is a copy, so each case patches a fresh
// image and no change leaks into the next.
Bytes With(std::function<void(Bytes&)> change, Bytes b = Image())
{
    change(b);
    return b;
}

// Table entry k holds a set's offset at 4 + 8k and its size at 8 + 8k, so byte 12 is the offset of
// set 1 and byte 32 the size of set 3. The wrapping case puts set 1 at 0xFFFFFFF0: adding 35376 in
// 32 bits gives 35360, which would look like a place inside the file. Two cases damage a set that
// isn't asked for, because any set outside the file fails the load. Bounds come before kinds: a
// block length of 0xFFFFFFFF is BlockOutside, not BlockLength.
INSTANTIATE_TEST_SUITE_P(
    Halftone, HalftoneFileCheck,
    testing::Values(
        MalformedCase{"AWellFormedFileLoadsEverySet", [] { return Image(); }, 3, HalftoneFileError::None},
        MalformedCase{"AFileEndingExactlyAtItsLastBlockLoads", [] { return Image(); }, 0, HalftoneFileError::None},
        MalformedCase{"BytesAfterTheLastBlockAreIgnored", [] { return With([](Bytes& b) { b.push_back(0); }); }, 1,
                      HalftoneFileError::None},
        MalformedCase{"AnEmptyFile", [] { return Bytes{}; }, 0, HalftoneFileError::HeaderOutside},
        MalformedCase{"ACountOfZero", [] { return With([](Bytes& b) { Put32(b, 0, 0); }); }, 0,
                      HalftoneFileError::NoSets},
        MalformedCase{"ASetTablePassingTheEnd", [] { return With([](Bytes& b) { Put32(b, 0, 0x10000000); }); }, 0,
                      HalftoneFileError::HeaderOutside},
        MalformedCase{"ThreeSetsAtSixHundredDpiWithModeTwo", [] { return With([](Bytes& b) { Put32(b, 0, 3); }); },
                      3, HalftoneFileError::SetMissing},
        MalformedCase{"ASetOffsetPastTheEnd",
                      [] { return With([](Bytes& b) { Put32(b, 12, static_cast<uint32_t>(b.size())); }); }, 1,
                      HalftoneFileError::SetOutside},
        MalformedCase{"ASetWhoseOffsetAndSizeWrap", [] { return With([](Bytes& b) { Put32(b, 12, 0xFFFFFFF0u); }); },
                      0, HalftoneFileError::SetOutside},
        MalformedCase{"AnOtherSetOutsideTheFileToo",
                      [] { return With([](Bytes& b) { Put32(b, 32, 0x7FFFFFFFu); }); }, 0,
                      HalftoneFileError::SetOutside},
        MalformedCase{"ASetOverlappingTheTable", [] { return With([](Bytes& b) { Put32(b, 4, 8); }); }, 0,
                      HalftoneFileError::SetOutside},
        MalformedCase{"ASetOfSizeZero", [] { return With([](Bytes& b) { Put32(b, 16, 0); }); }, 1,
                      HalftoneFileError::SetSize},
        MalformedCase{"ASetOneRecordShort", [] { return With([](Bytes& b) { Put32(b, 16, 263 * 134); }); }, 1,
                      HalftoneFileError::SetSize},
        MalformedCase{"AThreeHundredDpiSetHoldingSixHundredDpiRecords",
                      [] { return With([](Bytes& b) { Put32(b, 8, 264 * 134); }); }, 0, HalftoneFileError::SetSize},
        MalformedCase{"BlockCountThree", [] { return With([](Bytes& b) { Put32(b, kSetsEnd, 3); }); }, 0,
                      HalftoneFileError::BlockCount},
        MalformedCase{"BlockCountPastTheEnd", [] { return With([](Bytes& b) { b.resize(kSetsEnd + 2); }); }, 0,
                      HalftoneFileError::BlockCountOutside},
        MalformedCase{"ThreeBlocksOf256Bytes", [] { return Image({256, 256, 256, 64}); }, 0,
                      HalftoneFileError::ExtraBlock},
        MalformedCase{"ThreeBlocksOf64Bytes", [] { return Image({64, 64, 256, 64}); }, 0,
                      HalftoneFileError::ExtraBlock},
        MalformedCase{"ABlockOf100Bytes", [] { return Image({256, 100, 256, 64}); }, 0,
                      HalftoneFileError::BlockLength},
        MalformedCase{"ATruncatedLastBlock", [] { return With([](Bytes& b) { b.pop_back(); }); }, 0,
                      HalftoneFileError::BlockOutside},
        MalformedCase{"ABlockLengthWordPastTheEnd",
                      [] { return With([](Bytes& b) { b.resize(kSetsEnd + 4 + 3 * 4 + 256 + 64 + 256 + 2); }); }, 0,
                      HalftoneFileError::BlockOutside},
        MalformedCase{"ABlockLengthThatWraps", [] { return With([](Bytes& b) { Put32(b, kSetsEnd + 4, 0xFFFFFFFFu); }); },
                      0, HalftoneFileError::BlockOutside},
        MalformedCase{"OnlyThreeBlocksWritten", [] { return Image({256, 64, 256}); }, 0,
                      HalftoneFileError::BlockCount}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(Halftone, TheSetFollowsResolutionAndHalftoneMode)
{
    struct Case {
        LONG dpi;
        SHORT mode;
        DWORD set;
    };
    // Only mode 2 selects the upper pair of sets, and modes 0 and 1 share the lower one. Within a
    // pair the 600 dpi set follows the 300 dpi set, so 600 dpi in mode 2 is 1 + 2 = 3.
    const Case cases[] = {{600, 2, 3}, {600, 1, 1}, {600, 0, 1}, {300, 2, 2}, {300, 1, 0}, {300, 0, 0}};
    Bytes image = Image();
    for (const Case& c : cases) {
        DWORD set = HalftoneSetIndex(c.dpi, c.mode);
        EXPECT_EQ(set, c.set) << c.dpi << " dpi, mode " << c.mode;
        HalftoneTables tables{};
        // An assertion rather than an expectation, since the lines below read through
        // HalftoneData.
        ASSERT_TRUE(ReadHalftoneImage(image.data(), image.size(), set, GetProcessHeap(), &tables));
        EXPECT_EQ(tables.HalftoneDataSize, HalftoneRecordsOfSet(set) * 134u);
        EXPECT_EQ(tables.PatternCount, HalftoneRecordsOfSet(set));
        EXPECT_EQ(tables.HalftoneData[0], set + 1) << "a copy of set " << set;
        // The last byte shows that the copy runs to the end of the set and not into its neighbour,
        // which is filled with another value.
        EXPECT_EQ(tables.HalftoneData[tables.HalftoneDataSize - 1], set + 1);
        FreeHalftoneTables(GetProcessHeap(), &tables);
    }
}

TEST(Halftone, MatrixBlocksLoadTheSameInAnyOrder)
{
    std::vector<Bytes> sets;
    // Records of zeros are enough here, because loading checks the sizes of the sets and not what
    // the records contain.
    for (uint32_t k = 0; k < 4; ++k) sets.emplace_back(HalftoneRecordsOfSet(k) * HALFTONE_RECORD_BYTES, 0);
    const Bytes big1(256, 0x11), big2(256, 0x22), small1(64, 5), small2(64, 9);
    Bytes a = WriteHalftoneFile(sets, {big1, big2, small1, small2});
    // The sizes are interleaved differently, but big1 still precedes big2 and small1 precedes
    // small2. That relative order decides between set 1 and set 2, so swapping two blocks of one
    // size would change the result.
    Bytes b = WriteHalftoneFile(sets, {small1, big1, small2, big2});
    HalftoneTables ta{}, tb{};
    ASSERT_TRUE(ReadHalftoneImage(a.data(), a.size(), 0, GetProcessHeap(), &ta));
    ASSERT_TRUE(ReadHalftoneImage(b.data(), b.size(), 0, GetProcessHeap(), &tb));
    EXPECT_EQ(ta.Matrix16Set1[0], 0x11) << "the first block of a size belongs to set 1";
    EXPECT_EQ(ta.Matrix16Set2[0], 0x22);
    EXPECT_EQ(ta.Matrix8Set1[0], ScaleMatrix8Value(5));
    EXPECT_EQ(ta.Matrix8Set2[0], ScaleMatrix8Value(9));
    // Joins the four matrices by content, since the two loads own separate buffers whose pointers
    // can't be compared.
    auto matrices = [](const HalftoneTables& t) {
        Bytes all(t.Matrix16Set1, t.Matrix16Set1 + 256);
        all.insert(all.end(), t.Matrix16Set2, t.Matrix16Set2 + 256);
        all.insert(all.end(), t.Matrix8Set1, t.Matrix8Set1 + 64);
        all.insert(all.end(), t.Matrix8Set2, t.Matrix8Set2 + 64);
        return all;
    };
    EXPECT_EQ(matrices(ta), matrices(tb));
    FreeHalftoneTables(GetProcessHeap(), &ta);
    FreeHalftoneTables(GetProcessHeap(), &tb);
}

TEST(Halftone, EightByEightValuesScaleToFullRange)
{
    struct Case {
        uint8_t stored;
        uint8_t kept;
    };
    // The expected values are stored * 255 / 64 rounded down and held at 255: 32 gives 127.5 and
    // so 127, 63 gives 251, and 65 would give 258 but stays 255. Values above 64 are accepted, not
    // treated as malformed.
    const Case cases[] = {{0, 0}, {1, 3}, {32, 127}, {63, 251}, {64, 255}, {65, 255}, {255, 255}};
    Bytes image = Image();
    // Skips the block count, the length word and 256 bytes of the first block, and the length word
    // of the second, which is the first 8 x 8 block in the default image.
    size_t firstMatrix8 = kSetsEnd + 4 + 4 + 256 + 4;
    for (size_t i = 0; i < std::size(cases); ++i) image[firstMatrix8 + i] = cases[i].stored;
    HalftoneTables tables{};
    ASSERT_TRUE(ReadHalftoneImage(image.data(), image.size(), 0, GetProcessHeap(), &tables));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(tables.Matrix8Set1[i], cases[i].kept) << "stored " << int(cases[i].stored);
    FreeHalftoneTables(GetProcessHeap(), &tables);
}

// A file that can't be opened gives an empty vector and no error, so the caller has to test for
// emptiness before using the bytes.
Bytes GeneratedFile()
{
    std::ifstream in(VNX2_HALFTONE_FILE, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Counts the set bits of one record's bitmap. The 6 bytes before it are skipped and the remaining
// 128 hold 1024 pixels, which accounts for the record's 134 bytes.
int BlackPixels(const uint8_t* record)
{
    int n = 0;
    for (int i = 0; i < 128; ++i) n += __builtin_popcount(record[6 + i]);
    return n;
}

TEST(Halftone, TheGeneratedFileHoldsGraysFromWhiteToBlackAndSixHatches)
{
    Bytes file = GeneratedFile();
    ASSERT_FALSE(file.empty()) << VNX2_HALFTONE_FILE;
    for (uint32_t set = 0; set < 4; ++set) {
        HalftoneFileView view{};
        ASSERT_EQ(CheckHalftoneFile(file.data(), file.size(), set, &view), HalftoneFileError::None) << set;
        uint32_t records = HalftoneRecordsOfSet(set);
        // 72 records leave 64 steps and 264 leave 256. Record 7 is darkness 0 with no black pixel,
        // and the last record reaches darkness equal to levels, which is all 1024 pixels. One step
        // adds 16 pixels in the small sets and 4 in the large ones.
        int levels = static_cast<int>(records) - 8;  // records 7 .. records - 1
        for (uint32_t r = 0; r < records; ++r) {
            const auto* rec = reinterpret_cast<const HalftoneRecord*>(view.Set + r * 134);
            EXPECT_EQ(rec->Index, r);
            if (r >= 1 && r <= 6) {
                EXPECT_EQ(rec->Kind, HALFTONE_RECORD_HATCH);
                EXPECT_GT(BlackPixels(view.Set + r * 134), 0);
            } else if (r >= 7) {
                int d = static_cast<int>(r) - 7;
                EXPECT_EQ(rec->Kind, HALFTONE_RECORD_GRAY);
                EXPECT_EQ(BlackPixels(view.Set + r * 134), d * 1024 / levels) << "set " << set << " darkness " << d;
            }
        }
        // Horizontal hatch: whole black rows; vertical: whole black columns.
        const uint8_t* horizontal = view.Set + 1 * 134 + 6;
        // A row takes 4 bytes, so offset 4 * 3 is the start of row 3, which has to be empty
        // between the hatch lines.
        EXPECT_EQ(horizontal[0], 0xFF);
        EXPECT_EQ(horizontal[4 * 3], 0x00);
        const uint8_t* vertical = view.Set + 2 * 134 + 6;
        // The same top bit is set in row 0 and in row 5, as a column running down the pattern
        // requires.
        EXPECT_EQ(vertical[0] & 0x80, 0x80);
        EXPECT_EQ(vertical[4 * 5] & 0x80, 0x80);
    }
    HalftoneFileView view{};
    ASSERT_EQ(CheckHalftoneFile(file.data(), file.size(), 0, &view), HalftoneFileError::None);
    // Sorting must give exactly 0 to 255, so a repeated threshold fails as surely as a missing
    // one.
    for (const uint8_t* m : {view.Matrix16[0], view.Matrix16[1]}) {
        Bytes values(m, m + 256);
        std::sort(values.begin(), values.end());
        for (int i = 0; i < 256; ++i) ASSERT_EQ(values[i], i) << "every threshold once";
    }
    // These are the values as stored, 1 to 64, before loading scales them to the full byte range.
    for (const uint8_t* m : {view.Matrix8[0], view.Matrix8[1]}) {
        Bytes values(m, m + 64);
        std::sort(values.begin(), values.end());
        for (int i = 0; i < 64; ++i) ASSERT_EQ(values[i], i + 1);
    }
    EXPECT_NE(Bytes(view.Matrix16[0], view.Matrix16[0] + 256), Bytes(view.Matrix16[1], view.Matrix16[1] + 256))
        << "ordered dither and clustered dots differ";
}

class HalftoneOnDisk : public testing::Test {
protected:
    void WriteHostFile(std::u16string_view path, const Bytes& bytes)
    {
        std::filesystem::path host = machine.host_path(path);
        std::filesystem::create_directories(host.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the driver code opens the file. With empty input it still creates a file of length zero,
        // which the EMPTY.BIN case needs.
        std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    vnx2::test::TestMachine machine;
};

TEST_F(HalftoneOnDisk, TheInstalledFileLoadsUnderTheLock)
{
    machine.copy_in(VNX2_HALFTONE_FILE, u"C:\\DRV\\3\\VNX2HT.BIN");
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    HalftoneTables tables{};
    // The path is in lower case while the file was copied in under upper case, so this also relies
    // on the lookup ignoring case.
    ASSERT_TRUE(LoadHalftoneFileFromPath(u"c:\\drv\\3\\vnx2ht.bin", 3, GetProcessHeap(), &lock, &tables));
    EXPECT_EQ(tables.PatternCount, 264);
    EXPECT_EQ(tables.Matrix8Set1[0], ScaleMatrix8Value(1)) << "the ordered 8 x 8 matrix starts at 1";
    FreeHalftoneTables(GetProcessHeap(), &tables);
    DeleteCriticalSection(&lock);
}

TEST_F(HalftoneOnDisk, FailuresLeaveTheLockAndTheTables)
{
    Bytes bad = Image();
    Put32(bad, kSetsEnd, 3);
    WriteHostFile(u"C:\\DRV\\3\\BAD.BIN", bad);
    WriteHostFile(u"C:\\DRV\\3\\EMPTY.BIN", {});
    struct Case {
        const char16_t* path;
        DWORD error;
    };
    // MISSING.BIN lies in a folder that the two writes above created, so only the file itself is
    // absent.
    const Case cases[] = {
        {u"C:\\DRV\\3\\BAD.BIN", ERROR_INVALID_DATA},
        {u"C:\\DRV\\3\\EMPTY.BIN", ERROR_INVALID_DATA},
        {u"C:\\DRV\\3\\MISSING.BIN", ERROR_FILE_NOT_FOUND},
    };
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    for (const Case& c : cases) {
        HalftoneTables tables{};
        SetLastError(0);
        EXPECT_FALSE(LoadHalftoneFileFromPath(c.path, 0, GetProcessHeap(), &lock, &tables));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(tables.HalftoneData, nullptr);
        bool taken = false;
        // The attempt has to come from another thread: a critical section lets its owner enter
        // again, so trying on this thread would succeed even if the load had kept the lock. The
        // join comes before taken is read.
        std::thread other([&] {
            taken = TryEnterCriticalSection(&lock);
            if (taken) LeaveCriticalSection(&lock);
        });
        other.join();
        EXPECT_TRUE(taken) << "another thread gets the lock after a failed load";
    }
    DeleteCriticalSection(&lock);
}

TEST_F(HalftoneOnDisk, ThePathIsBuiltBesideTheDriversDataFile)
{
    machine.install_binary("HTNAMES.DLL", u"C:\\TEST\\HTNAMES.DLL");
    HMODULE names = LoadLibraryW(u"C:\\TEST\\HTNAMES.DLL");
    ASSERT_NE(names, nullptr);
    struct Case {
        UINT id;
        const char16_t* subfolder;
        const char16_t* dataFile;
        // Capacity in characters, terminator included. The path C:\D\MODEL.BIN has 14 characters,
        // so 15 is just enough and 14 fails.
        DWORD chars;
        const char16_t* path;  // null: FALSE
        DWORD error;
    };
    // The folder is whatever precedes the last backslash of the data file's path, so a path ending
    // in a backslash works and a bare file name is refused. A null and an empty subfolder mean the
    // same. Ids 101 and 102 name files in the module; 103 gives none.
    const Case cases[] = {
        {101, nullptr, u"C:\\WINDOWS\\DRV\\3\\VNX2K.DLL", MAX_PATH, u"C:\\WINDOWS\\DRV\\3\\MODEL.BIN", 0},
        {102, nullptr, u"C:\\WINDOWS\\DRV\\3\\VNX2K.DLL", MAX_PATH, u"C:\\WINDOWS\\DRV\\3\\OTHER.BIN", 0},
        {101, u"HT", u"C:\\D\\VNX2K.DLL", MAX_PATH, u"C:\\D\\HT\\MODEL.BIN", 0},
        {101, u"", u"C:\\D\\VNX2K.DLL", MAX_PATH, u"C:\\D\\MODEL.BIN", 0},
        {101, nullptr, u"C:\\D\\", MAX_PATH, u"C:\\D\\MODEL.BIN", 0},
        {101, nullptr, u"C:\\D\\X", 15, u"C:\\D\\MODEL.BIN", 0},  // exactly room for the terminator
        {101, nullptr, u"C:\\D\\X", 14, nullptr, ERROR_INSUFFICIENT_BUFFER},
        {101, nullptr, u"VNX2K.DLL", MAX_PATH, nullptr, ERROR_INVALID_PARAMETER},
        {101, nullptr, u"", MAX_PATH, nullptr, ERROR_INVALID_PARAMETER},
        {101, nullptr, nullptr, MAX_PATH, nullptr, ERROR_INVALID_PARAMETER},
        {103, nullptr, u"C:\\D\\X", MAX_PATH, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // The array is always MAX_PATH long; the tight cases limit the call only through the size
        // passed to it.
        WCHAR path[MAX_PATH] = u"unchanged";
        SetLastError(0);
        BOOL ok = BuildHalftoneFilePath(names, c.id, c.subfolder, c.dataFile, path, c.chars);
        const char* data = c.dataFile ? "data file" : "no data file";
        if (c.path) {
            EXPECT_TRUE(ok) << data << " id " << c.id;
            EXPECT_EQ(std::u16string(path), c.path);
        } else {
            EXPECT_FALSE(ok) << data << " id " << c.id;
            EXPECT_EQ(GetLastError(), c.error) << data << " id " << c.id;
        }
    }
    FreeLibrary(names);
}

}  // namespace
